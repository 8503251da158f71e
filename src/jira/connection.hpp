// Connections to a Jira site, built from its Server settings: the proxy on a site's
// transport, the authenticated REST client with retries and the attachment client with one
// long time limit (MirrantAuth), Jira clients for the push, and the report's Mirrant value
// with both sites' validated URLs and base clients.
#pragma once

#include "config/config.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "http/retry.hpp"
#include "http/url.hpp"
#include "http/write_guard.hpp"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace quorvex::http {
class Client;
class Transport;
} // namespace quorvex::http

namespace quorvex::jira {

class BaseClient;
class Client;
struct CustomClient;

// Where the set-up writes its plain standard-error lines, how retries wait, and where the
// retry policy's error entries go. Tests swap all three.
struct ConnectionEnv {
    Clock* clock = &SystemClock();
    std::ostream* stderrLines = nullptr; // nullptr: standard error
    http::ErrorLog errorLog;             // empty: the process logger at error level
    // Set for a plan: every request that could write is refused before it is sent and
    // handed here instead (http/write_guard.hpp).
    http::WriteSink refusedWrites;

    std::ostream& Stderr() const;
    http::ErrorLog ErrorLog() const;
};

// The connection bundle of one site.
struct MirrantAuth {
    config::Server Server;
    // REST calls: authenticates, retries under customRetryPolicy, 10 seconds per attempt.
    std::shared_ptr<http::Client> Client;
    // Attachment transfers: authenticates, no retries, one limit for the whole exchange.
    // Absent in bundles made by NewMirrantAuth.
    std::shared_ptr<http::Client> AttachmentClient;
};

struct ValidatedServerURLs {
    http::Url FromURL;
    http::Url ToURL;
};

struct ValidatedServerClients {
    std::shared_ptr<BaseClient> FromClient;
    std::shared_ptr<BaseClient> ToClient;
    std::shared_ptr<CustomClient> FromCustomClient;
    std::shared_ptr<CustomClient> ToCustomClient;
};

struct Mirrant : ValidatedServerURLs, ValidatedServerClients {
    config::Config Config;
};

// Puts each site's proxyServer on its transport and says so on standard error (with any
// user:password left out), and makes each transport trust its site's caFile.
quorvex::Status PrepareClientTransport(const config::Config& conf,
                                       const std::shared_ptr<http::Transport>& fromTransport,
                                       const std::shared_ptr<http::Transport>& toTransport,
                                       const ConnectionEnv& env = {});

Result<std::optional<http::Url>> getProxyURL(const std::string& proxyServer);

// siteName names the site in the line that ends the run when it refuses the login on the
// first request.
Result<std::shared_ptr<http::RetryClient>>
configureRetryClient(const config::Auth& auth,
                     const std::shared_ptr<http::Transport>& transport,
                     const ConnectionEnv& env,
                     std::string siteName = "the site");

Result<std::shared_ptr<http::Client>>
configureAttachmentClient(const config::Auth& auth,
                          const std::shared_ptr<http::Transport>& transport,
                          std::int64_t minutes,
                          const ConnectionEnv& env = {});

// The push bundle. "server is required" without a server.
Result<std::unique_ptr<MirrantAuth>> New(const config::Server* server,
                                         const std::shared_ptr<http::Transport>& transport,
                                         const ConnectionEnv& env = {});

// The report bundle: no attachment client, authentication straight over the transport.
Result<std::unique_ptr<MirrantAuth>>
NewMirrantAuth(const config::Server* server,
               const std::shared_ptr<http::Transport>& transport,
               const ConnectionEnv& env = {});

Result<std::unique_ptr<Client>>
CreateCustomJiraClient(config::Server server,
                       const std::shared_ptr<http::Transport>& transport,
                       const ConnectionEnv& env = {});

// As CreateCustomJiraClient, with a fresh cookie store so Jira's session cookies come back.
Result<std::unique_ptr<Client>>
CreateCustomJiraClientWithSession(config::Server server,
                                  const std::shared_ptr<http::Transport>& transport,
                                  const ConnectionEnv& env = {});

// The configured scheme; https when none is set (then a line on standard error for
// non-Cloud sites).
http::Url BuildServerURL(const config::Server& server, const ConnectionEnv& env = {});

Result<http::Url> GetAndValidateServerURL(const config::Server& server,
                                          const ConnectionEnv& env = {});

Result<ValidatedServerURLs> ValidateAndLoadServerURLs(const config::Config& conf,
                                                      const ConnectionEnv& env = {});

quorvex::Status ValidateProjectConfig(const config::Config& conf);

// Everything the report needs, from the loaded configuration file decoded once more.
Result<std::unique_ptr<Mirrant>> NewMirrant(const config::Settings& loaded,
                                            const ConnectionEnv& env = {});

// The same from a configuration already decoded (config check keeps what decoded when some
// value did not).
Result<std::unique_ptr<Mirrant>> NewMirrant(config::Config conf, const ConnectionEnv& env = {});

} // namespace quorvex::jira
