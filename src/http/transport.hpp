// The bottom of every HTTP client: Transport sends one request with libcurl, through the
// proxy given to it (never one from the environment, unless asked), verifying certificates,
// and over connections kept in a share that clones of the transport keep using.
#pragma once

#include "http/http_client.hpp"
#include "http/site_counters.hpp"
#include "http/site_pacer.hpp"
#include "http/url.hpp"

#include <memory>
#include <optional>

namespace quorvex::http {

// DNS cache, TLS sessions and the connection cache of one site, shared by every client
// made over transports cloned from the same one.
class ConnectionShare;

// Certificate authorities a site trusts besides the bundle (parsed once, shared by clones).
class TrustedCAs;

// Marks a transport error as a certificate that was not accepted (unknown authority, a
// name that does not match, an unreadable bundle): trying again cannot change it.
struct CertificateRejected {};

// Marks a transport error that happened before the request was sent, or before its body's
// last byte (no connection, no TLS session, the body's source failed): the site cannot have
// acted on it.
struct RequestNotSent {};

// Marks a TLS handshake that was answered by something that is not TLS (https asked of a
// port that serves plain http): trying again cannot change it, and nothing was sent.
struct NotTLS {};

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

    // The bundle of trusted authorities used in place of the system's. A new transport takes
    // it from CURL_CA_BUNDLE, else SSL_CERT_FILE, as curl and OpenSSL do.
    void SetCAFile(std::string path) { m_caFile = std::move(path); }

    const std::string& CAFile() const { return m_caFile; }

    // Trusts the authorities of a PEM text besides the bundle: a company's own authority in
    // front of its Jira. Verification stays on. An error when the text holds no certificate.
    Status AddTrustedCAs(std::string_view pem);

    // Sends the request; the answer's body is read as the caller reads it.
    Result<Response> Do(const Request& req) override;

    // TCP connections this transport and its clones have opened so far.
    long ConnectionsOpened() const;

    // The requests this transport and its clones sent, and their 429 answers; retry clients
    // over them add their retries.
    const std::shared_ptr<SiteCounters>& Counters() const { return m_counters; }

    // Paces every request of this transport and of the clones made after this call; none:
    // requests go as they come.
    void SetPacer(std::shared_ptr<SitePacer> pacer) { m_pacer = std::move(pacer); }

    const std::shared_ptr<SitePacer>& Pacer() const { return m_pacer; }

    // Whether the site has answered a request of this transport or its clones with 2xx: once
    // it has, the login is known to work and a refusal later is a passing fault.
    bool SiteAccepted() const;

private:
    std::shared_ptr<ConnectionShare> m_share;
    std::shared_ptr<SiteCounters> m_counters = std::make_shared<SiteCounters>();
    std::shared_ptr<SitePacer> m_pacer;
    std::optional<Url> m_proxy;
    bool m_environmentProxy = false;
    std::string m_caFile;
    std::shared_ptr<const TrustedCAs> m_trusted;
};

// An absent transport is the error "transport cannot be nil".
Result<std::shared_ptr<Transport>> safeCloneTransport(const std::shared_ptr<Transport>& t);

} // namespace quorvex::http
