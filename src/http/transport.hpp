// The bottom of every HTTP client: Transport sends one request with libcurl, through the
// proxy given to it (never one from the environment, unless asked), verifying certificates,
// and over connections kept in a share that clones of the transport keep using.
#pragma once

#include "http/http_client.hpp"
#include "http/url.hpp"

#include <memory>
#include <optional>

namespace quorvex::http {

// DNS cache, TLS sessions and the connection cache of one site, shared by every client
// made over transports cloned from the same one.
class ConnectionShare;

class Transport final : public HttpClient {
public:
    Transport();
    ~Transport() override;

    // Same settings and the same connection share: the many clients the push makes per page
    // and per issue reuse the site's open connections instead of opening new ones.
    std::shared_ptr<Transport> Clone() const;

    // Every request goes through proxy; nullopt sends directly.
    void SetProxy(std::optional<Url> proxy) { m_proxy = std::move(proxy); }

    const std::optional<Url>& Proxy() const { return m_proxy; }

    // Only the reachability probe honours the environment's proxy variables.
    void SetUseEnvironmentProxy(bool use) { m_environmentProxy = use; }

    // Trust anchors other than the system's (a test's own authority).
    void SetCAFile(std::string path) { m_caFile = std::move(path); }

    // Sends the request; the answer's body is read as the caller reads it.
    Result<Response> Do(const Request& req) override;

    // TCP connections this transport and its clones have opened so far.
    long ConnectionsOpened() const;

private:
    std::shared_ptr<ConnectionShare> m_share;
    std::optional<Url> m_proxy;
    bool m_environmentProxy = false;
    std::string m_caFile;
};

// An absent transport is the error "transport cannot be nil".
Result<std::shared_ptr<Transport>> safeCloneTransport(const std::shared_ptr<Transport>& t);

} // namespace quorvex::http
