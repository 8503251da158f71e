// Clients layered over a Transport: Client adds a time limit for the whole exchange and an
// optional cookie store; BasicAuthTransport and PATAuthTransport put credentials on a copy
// of each request, never on the caller's.
#pragma once

#include "http/http_client.hpp"
#include "http/url.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex::http {

// Session cookies a site sets, sent back on later requests to it.
class CookieJar {
public:
    void Store(const Url& from, const Headers& responseHeader);
    // The "Cookie" header value for a request to u, "" when none applies.
    std::string For(const Url& u) const;

private:
    struct cookie {
        std::string name;
        std::string value;
        std::string domain;
        bool hostOnly = true;
        std::string path;
        bool secure = false;
    };

    mutable std::mutex m_mutex;
    std::vector<cookie> m_cookies;
};

// What the rest of the tool calls an HTTP client: requests go to the transport with the
// client's time limit (zero: none), and through the cookie jar when there is one.
class Client final : public HttpClient {
public:
    explicit Client(std::shared_ptr<HttpClient> transport, std::chrono::milliseconds timeout = {});

    Result<Response> Do(const Request& req) override;

    void SetCookieJar(std::shared_ptr<CookieJar> jar) { m_jar = std::move(jar); }

    const std::shared_ptr<CookieJar>& Jar() const { return m_jar; }

    std::chrono::milliseconds Timeout() const { return m_timeout; }

private:
    std::shared_ptr<HttpClient> m_transport;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<CookieJar> m_jar;
};

// Basic authentication ("Authorization: Basic base64(user:password)") on a copy of each
// request. An absent Transport means a plain transport of its own.
struct BasicAuthTransport final : HttpClient {
    BasicAuthTransport() = default;

    BasicAuthTransport(std::string user,
                       std::string pass,
                       std::shared_ptr<HttpClient> next = nullptr)
        : Username(std::move(user)), Password(std::move(pass)), Transport(std::move(next)) {}

    std::string Username;
    std::string Password;
    std::shared_ptr<HttpClient> Transport;

    Result<Response> Do(const Request& req) override;
    // A client over this transport with a 60-second limit.
    std::shared_ptr<http::Client> Client() const;
};

// Bearer authentication with a personal access token on a copy of each request.
struct PATAuthTransport final : HttpClient {
    PATAuthTransport() = default;

    explicit PATAuthTransport(std::string token, std::shared_ptr<HttpClient> next = nullptr)
        : Token(std::move(token)), Transport(std::move(next)) {}

    std::string Token;
    std::shared_ptr<HttpClient> Transport;

    Result<Response> Do(const Request& req) override;
    // A client over this transport without a time limit.
    std::shared_ptr<http::Client> Client() const;
};

std::string Base64Encode(std::string_view bytes);

} // namespace quorvex::http
