/*
 * Builds the HTTP stacks for a Jira site from its Server settings and assembles them into
 * MirrantAuth bundles, Jira clients and the report's Mirrant. A transport is prepared first with
 * its proxy and extra certificate authorities. It is then wrapped, from the inside out, in an
 * optional write guard, authentication, a per-attempt time limit and a retry client whose policy
 * ends the run on a refused first login or a CAPTCHA demand. New gives the REST and attachment
 * clients their own clones of the transport, while NewMirrantAuth authenticates straight over it.
 * NewMirrant checks URLs, then project keys, then transports, then one client per side, and stops
 * at the first failure.
 */
#include "jira/connection.hpp"

#include "config/urls.hpp"
#include "core/text.hpp"
#include "http/client.hpp"
#include "http/transport.hpp"
#include "jira/base_client.hpp"
#include "jira/client.hpp"
#include "jira/first_login.hpp"
#include "log/logger.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace quorvex::jira {
namespace {

using namespace std::chrono_literals;

// The time limit of the inner client under the retry client, so it bounds each try separately
// rather than the whole retried exchange.
constexpr std::chrono::seconds kAttemptLimit = 10s;
// Used when attachmentTimeoutMinutes is 0, so an unset value gives a 30-minute limit instead of
// none.
constexpr std::int64_t kDefaultAttachmentMinutes = 30;

void stderrLine(const ConnectionEnv& env, std::string_view text) {
    // The timestamp comes from env.clock, so a test that supplies a fixed clock gets lines it can
    // compare exactly.
    env.Stderr() << http::StderrTimestamp(env.clock->Now()) << text << '\n';
    // Flushed at once so the line shows up before any slower output that follows it.
    env.Stderr().flush();
}

// Bearer when a token is configured, else basic; never both. In a plan, whatever could write
// stops right below.
std::shared_ptr<http::HttpClient> authTransport(const config::Auth& auth,
                                                std::shared_ptr<http::HttpClient> next,
                                                const ConnectionEnv& env) {
    // The guard wraps the bare transport before authentication is added, so the chain is auth,
    // then guard, then transport, and a refused write never reaches the network.
    if (env.refusedWrites) {
        next = std::make_shared<http::WriteGuard>(std::move(next), env.refusedWrites);
    }
    // A non-empty personal access token wins; username and password are then ignored even if they
    // are set.
    if (!auth.personalAccessToken.empty()) {
        return std::make_shared<http::PATAuthTransport>(auth.personalAccessToken, std::move(next));
    }
    return std::make_shared<http::BasicAuthTransport>(
        auth.username, auth.password, std::move(next));
}

// site is the transport the requests go through (or a clone of it): a refused login before
// it has accepted any request ends the run at once.
std::shared_ptr<http::RetryClient> retryingOver(std::shared_ptr<http::HttpClient> inner,
                                                std::shared_ptr<const http::Transport> site,
                                                std::string siteName,
                                                const config::Auth& auth,
                                                const ConnectionEnv& env,
                                                std::shared_ptr<http::SiteCounters> counters) {
    // The log is copied out of env and captured by value below, so the retry policy keeps no
    // reference to env after this call returns.
    http::ErrorLog log = env.ErrorLog();
    http::RetryOptions options;
    options.Counters = std::move(counters);
    return std::make_shared<http::RetryClient>(
        std::move(inner),
        GuardFirstLogin(
            [log](const http::Response* r, const quorvex::Error* e) {
                return http::customRetryPolicy(r, e, log);
            },
            std::move(site),
            std::move(siteName),
            auth),
        *env.clock,
        env.Stderr(),
        options,
        [](std::string_view message) { log::Warning(message); });
}

quorvex::Status prepareProxy(const config::Server& server,
                             http::Transport& transport,
                             std::string_view side,
                             std::string_view wrapText,
                             const ConnectionEnv& env) {
    // An empty proxyServer gives an empty optional, not an error, so a site without a proxy passes
    // through without a line on standard error.
    auto proxy = getProxyURL(server.proxyServer);
    if (!proxy) {
        return Fail(Wrap(wrapText, proxy.error()));
    }
    if (*proxy) {
        // Redacted leaves out any user:password in the proxy URL, so credentials never appear on
        // standard error.
        stderrLine(env, fmt::format("ProxyServer is set on {}: {}", side, (*proxy)->Redacted()));
        transport.SetProxy(**proxy);
    }
    return {};
}

// The site's own certificate authorities (caFile), trusted besides the usual ones.
quorvex::Status
prepareTrust(const config::Server& server, http::Transport& transport, std::string_view wrapText) {
    // No caFile leaves the transport with only its usual authorities.
    if (server.caFile.empty()) {
        return {};
    }
    // The whole file is read as bytes into one string and handed over as PEM text. The stream
    // state is checked after the read, so errno names the failure on open or read.
    std::ifstream in(server.caFile, std::ios::binary);
    std::ostringstream pem;
    pem << in.rdbuf();
    if (!in) {
        return Fail(
            Wrap(wrapText,
                 quorvex::Error(Sprintf("caFile %s: %s", server.caFile, std::strerror(errno)))));
    }
    if (auto added = transport.AddTrustedCAs(pem.str()); !added) {
        return Fail(
            Wrap(wrapText, quorvex::Error(Sprintf("caFile %s: %s", server.caFile, added.error()))));
    }
    return {};
}

// The Jira client is built over the bundle's retrying REST client, at the URL assembled from
// server; the attachment client is not passed on.
Result<std::unique_ptr<Client>> jiraClientFor(const config::Server& server,
                                              const MirrantAuth& bundle) {
    return NewClient(bundle.Client, config::BuildURL(server).String());
}

} // namespace

std::ostream& ConnectionEnv::Stderr() const {
    // A null stderrLines falls back to std::cerr, so the default ConnectionEnv writes to the real
    // standard error.
    return stderrLines != nullptr ? *stderrLines : std::cerr;
}

http::ErrorLog ConnectionEnv::ErrorLog() const {
    // A caller-supplied log wins; otherwise errors go to the process logger at error level.
    if (errorLog) {
        return errorLog;
    }
    return [](std::string_view message) { log::Error(message); };
}

// The nested optional keeps apart "no proxy configured" (empty optional) and "proxy text does not
// parse" (error).
Result<std::optional<http::Url>> getProxyURL(const std::string& proxyServer) {
    if (proxyServer.empty()) {
        return std::optional<http::Url>();
    }
    auto url = http::Url::Parse(proxyServer);
    if (!url) {
        return Fail(Wrap("getProxyURL parsing proxy url", url.error()));
    }
    return std::optional<http::Url>(std::move(*url));
}

quorvex::Status PrepareClientTransport(const config::Config& conf,
                                       const std::shared_ptr<http::Transport>& fromTransport,
                                       const std::shared_ptr<http::Transport>& toTransport,
                                       const ConnectionEnv& env) {
    // Checked first because both transports are dereferenced below.
    if (!fromTransport || !toTransport) {
        return Fail("transport cannot be nil");
    }
    // Both proxies are set before either trust file is read. A failure stops at once and leaves
    // the settings already applied on the transports.
    QUORVEX_TRY(prepareProxy(
        conf.serverFrom, *fromTransport, "ServerFrom", "prepareTransport fromProxyURL", env));
    QUORVEX_TRY(
        prepareProxy(conf.serverTo, *toTransport, "ServerTo", "prepareTransport toProxyURL", env));
    QUORVEX_TRY(prepareTrust(conf.serverFrom, *fromTransport, "prepareTransport fromCAFile"));
    QUORVEX_TRY(prepareTrust(conf.serverTo, *toTransport, "prepareTransport toCAFile"));
    return {};
}

Result<std::shared_ptr<http::RetryClient>>
configureRetryClient(const config::Auth& auth,
                     const std::shared_ptr<http::Transport>& transport,
                     const ConnectionEnv& env,
                     std::string siteName) {
    // The retry stack runs over a clone, so the caller's transport and the attachment client's
    // clone keep their own state. The clone's counters and its record of accepted requests are the
    // ones the retry client reports and the login guard checks.
    auto clone = QUORVEX_TRY(http::safeCloneTransport(transport));
    auto inner = std::make_shared<http::Client>(authTransport(auth, clone, env), kAttemptLimit);
    auto counters = clone->Counters();
    return retryingOver(std::move(inner), clone, std::move(siteName), auth, env, counters);
}

Result<std::shared_ptr<http::Client>>
configureAttachmentClient(const config::Auth& auth,
                          const std::shared_ptr<http::Transport>& transport,
                          std::int64_t minutes,
                          const ConnectionEnv& env) {
    // Zero is taken as unset. For example, minutes 0 becomes 30, while 5 stays a 5-minute limit
    // for the whole transfer.
    if (minutes == 0) {
        minutes = kDefaultAttachmentMinutes;
    }
    // This clone is separate from the one configureRetryClient makes, and this client has no retry
    // wrapper.
    auto clone = QUORVEX_TRY(http::safeCloneTransport(transport));
    return std::make_shared<http::Client>(authTransport(auth, clone, env),
                                          std::chrono::minutes(minutes));
}

Result<std::unique_ptr<MirrantAuth>> New(const config::Server* server,
                                         const std::shared_ptr<http::Transport>& transport,
                                         const ConnectionEnv& env) {
    // Checked before any clone or client is made, so no half-built bundle is returned.
    if (server == nullptr) {
        return Fail("server is required");
    }
    // The REST client is built first; if the attachment client then fails, the retry client is
    // simply dropped.
    auto retry = configureRetryClient(server->auth, transport, env, SiteName(*server));
    if (!retry) {
        return Fail(Wrap("failed to configure retry client", retry.error()));
    }
    auto attachment =
        configureAttachmentClient(server->auth, transport, server->attachmentTimeoutMinutes, env);
    if (!attachment) {
        return Fail(Wrap("failed to configure attachment client", attachment.error()));
    }
    auto bundle = std::make_unique<MirrantAuth>();
    bundle->Server = *server;
    // The bundle's Client is a fresh http::Client built from the retry client, so REST calls
    // through the bundle go through retries and the login guard.
    bundle->Client = std::make_shared<http::Client>(*retry);
    bundle->AttachmentClient = *attachment;
    return bundle;
}

Result<std::unique_ptr<MirrantAuth>>
NewMirrantAuth(const config::Server* server,
               const std::shared_ptr<http::Transport>& transport,
               const ConnectionEnv& env) {
    if (server == nullptr) {
        // Same check as New, but the error is wrapped under "New MirrantAuth".
        return Fail(Wrap("New MirrantAuth", quorvex::Error("server is required")));
    }
    // No clone is made here; authentication sits directly on the given transport, and any state
    // that transport holds is shared with the caller.
    auto inner =
        std::make_shared<http::Client>(authTransport(server->auth, transport, env), kAttemptLimit);
    auto bundle = std::make_unique<MirrantAuth>();
    bundle->Server = *server;
    bundle->Client = std::make_shared<http::Client>(
        retryingOver(std::move(inner),
                     transport,
                     SiteName(*server),
                     server->auth,
                     env,
                     transport ? transport->Counters() : nullptr));
    return bundle;
}

Result<std::unique_ptr<Client>>
CreateCustomJiraClient(config::Server server,
                       const std::shared_ptr<http::Transport>& transport,
                       const ConnectionEnv& env) {
    auto bundle = New(&server, transport, env);
    if (!bundle) {
        // The error is logged at info level before being returned, which the session variant below
        // does not do.
        log::Info(bundle.error().text());
        return Fail(bundle.error());
    }
    return jiraClientFor(server, **bundle);
}

Result<std::unique_ptr<Client>>
CreateCustomJiraClientWithSession(config::Server server,
                                  const std::shared_ptr<http::Transport>& transport,
                                  const ConnectionEnv& env) {
    auto bundle = QUORVEX_TRY(New(&server, transport, env));
    // The cookie jar goes on the bundle's REST client before the Jira client is built over it, so
    // every request of that client shares the session cookies.
    bundle->Client->SetCookieJar(std::make_shared<http::CookieJar>());
    return jiraClientFor(server, *bundle);
}

http::Url BuildServerURL(const config::Server& server, const ConnectionEnv& env) {
    http::Url u;
    u.HasAuthority = true;
    u.Host = server.host;
    // Port 0 means none. For example, host "jira.example" with port 8443 gives
    // "jira.example:8443", and with port 0 just "jira.example".
    if (server.port != 0) {
        u.Host += ":" + std::to_string(server.port);
    }
    u.Path = server.path;
    // The configured scheme holds for Cloud sites too, as it does for the push: a site
    // behind a plain-http gateway is reached as the file says.
    if (server.scheme.empty()) {
        // Cloud sites get https silently; only non-Cloud sites get a warning for the missing
        // scheme.
        if (!server.isCloud) {
            stderrLine(env,
                       fmt::format("Scheme for server ({}) was not set. Defaulting to https",
                                   server.host));
        }
        u.Scheme = "https";
    } else {
        u.Scheme = server.scheme;
    }
    return u;
}

Result<http::Url> GetAndValidateServerURL(const config::Server& server, const ConnectionEnv& env) {
    http::Url built = BuildServerURL(server, env);
    // The built URL is turned to text and parsed back to catch settings that make an invalid URL.
    // The built value is returned, not the parsed one.
    auto parsed = http::Url::Parse(built.String());
    if (!parsed) {
        return Fail(Wrap("Server configuration is not valid.", parsed.error()));
    }
    // A URL can parse yet have no host; that case is rejected as well.
    if (parsed->Host.empty()) {
        return Fail("Server configuration is not valid.");
    }
    return built;
}

Result<ValidatedServerURLs> ValidateAndLoadServerURLs(const config::Config& conf,
                                                      const ConnectionEnv& env) {
    // Empty hosts are caught here with a message naming the side, before URL building would warn
    // about a scheme for a host that is not there.
    if (conf.serverFrom.host.empty()) {
        return Fail("Please re-check your (FROM) server configuration (Host, Scheme)");
    }
    if (conf.serverTo.host.empty()) {
        return Fail("Please re-check your (TO) server configuration (Host, Scheme)");
    }
    ValidatedServerURLs urls;
    // FROM is validated before TO, so with both wrong only the FROM error is reported.
    urls.FromURL = QUORVEX_TRY(GetAndValidateServerURL(conf.serverFrom, env));
    urls.ToURL = QUORVEX_TRY(GetAndValidateServerURL(conf.serverTo, env));
    return urls;
}

quorvex::Status ValidateProjectConfig(const config::Config& conf) {
    if (conf.serverFrom.projectkey.empty()) {
        return Fail("Please re-check your (FROM) project key");
    }
    if (conf.serverTo.projectkey.empty()) {
        return Fail("Please re-check your (TO) project key");
    }
    return {};
}

namespace {

// One site's report bundle and base client; errors carry the side's wrap texts.
quorvex::Status connectReportSide(const config::Server& server,
                                  const std::shared_ptr<http::Transport>& transport,
                                  const http::Url& url,
                                  std::string_view authWrap,
                                  std::string_view clientWrap,
                                  std::shared_ptr<BaseClient>& out,
                                  const ConnectionEnv& env) {
    auto bundle = NewMirrantAuth(&server, transport, env);
    if (!bundle) {
        return Fail(Wrap(authWrap, bundle.error()));
    }
    auto base = BaseClient::New((*bundle)->Client, url.String());
    if (!base) {
        return Fail(Wrap(clientWrap, base.error()));
    }
    out = *base;
    return {};
}

} // namespace

Result<std::unique_ptr<Mirrant>> NewMirrant(const config::Settings& loaded,
                                            const ConnectionEnv& env) {
    config::Config conf;
    // The settings are decoded into a fresh Config here; a decode failure stops before any URL or
    // network setup.
    if (auto st = config::LoadConfig(conf, loaded); !st) {
        return Fail(Wrap("Problem loading configuration file.", st.error()));
    }
    return NewMirrant(std::move(conf), env);
}

Result<std::unique_ptr<Mirrant>> NewMirrant(config::Config conf, const ConnectionEnv& env) {
    auto m = std::make_unique<Mirrant>();
    m->Config = std::move(conf);
    auto urls = ValidateAndLoadServerURLs(m->Config, env);
    if (!urls) {
        return Fail(Wrap("Problem validating server and urls", urls.error()));
    }
    // Copies both validated URLs into the Mirrant's ValidatedServerURLs base in one assignment.
    static_cast<ValidatedServerURLs&>(*m) = *urls;
    if (auto st = ValidateProjectConfig(m->Config); !st) {
        return Fail(Wrap("Problem validating project config", st.error()));
    }
    // Each side gets its own transport, so proxy and certificate settings of one site never apply
    // to the other.
    auto fromTransport = std::make_shared<http::Transport>();
    auto toTransport = std::make_shared<http::Transport>();
    if (auto st = PrepareClientTransport(m->Config, fromTransport, toTransport, env); !st) {
        return Fail(Wrap("Problem preparing client transport.", st.error()));
    }
    // connectReportSide writes m->FromClient only on success, so on failure the field stays empty
    // and the partly built Mirrant is discarded.
    QUORVEX_TRY(connectReportSide(m->Config.serverFrom,
                                  fromTransport,
                                  m->FromURL,
                                  "Problem generating (FROM) Auth",
                                  "Problem creating (FROM) http client",
                                  m->FromClient,
                                  env));
    QUORVEX_TRY(connectReportSide(m->Config.serverTo,
                                  toTransport,
                                  m->ToURL,
                                  "Problem creating (TO) http client",
                                  "Problem creating (TO) http client",
                                  m->ToClient,
                                  env));
    // The custom clients are built last, from the base clients set just above, so both base
    // clients exist by this point.
    m->FromCustomClient = NewCustomClient(m->FromClient);
    m->ToCustomClient = NewCustomClient(m->ToClient);
    return m;
}

} // namespace quorvex::jira
