/*
 * Provides an HTTP client that caps request timeouts and, when it has a cookie jar, sends matching
 * cookies and stores the ones responses set. It also provides transports that add Basic or Bearer
 * authorization before handing the request to a wrapped transport, falling back to a plain
 * Transport when none is given. CookieJar keeps its cookies in a vector guarded by a mutex, so
 * Store and For may be called from several threads.
 */
#include "http/client.hpp"

#include "core/text.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"

#include <algorithm>
#include <cctype>

namespace quorvex::http {
namespace {

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return std::string(s);
}

// hostOnly demands an exact match; otherwise a subdomain matches when a dot precedes the domain.
// Example: "a.example.com" matches "example.com", but "badexample.com" does not.
bool domainMatches(const std::string& host, const std::string& domain, bool hostOnly) {
    if (host == domain) {
        return true;
    }
    return !hostOnly && host.size() > domain.size() && host.ends_with(domain)
           && host[host.size() - domain.size() - 1] == '.';
}

// Example: cookie path "/api" matches "/api" and "/api/x" but not "/apix"; cookie path "/api/"
// matches "/api/x".
bool pathMatches(const std::string& path, const std::string& cookiePath) {
    if (!path.starts_with(cookiePath)) {
        return false;
    }
    return path.size() == cookiePath.size() || cookiePath.ends_with('/')
           || path[cookiePath.size()] == '/';
}

// Directory of the request path: "/rest/api/2" gives "/rest/api", while "/x", "" or a path without
// a slash give "/".
std::string defaultPath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::shared_ptr<HttpClient> orPlainTransport(const std::shared_ptr<HttpClient>& t) {
    return t ? t : std::make_shared<http::Transport>();
}

} // namespace

void CookieJar::Store(const Url& from, const Headers& responseHeader) {
    const auto* lines = responseHeader.Values("Set-Cookie");
    if (lines == nullptr) {
        return;
    }
    std::string host = ToLower(from.Hostname());
    std::lock_guard lock(m_mutex);
    for (const std::string& line : *lines) {
        // The name=value pair is everything before the first ';'. Lines without '=' or with an
        // empty name are dropped.
        std::string_view rest = line;
        size_t semi = rest.find(';');
        std::string_view pair = rest.substr(0, semi);
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos || trim(pair.substr(0, eq)).empty()) {
            continue;
        }
        // Defaults: the domain is the request host with hostOnly set, the path is the request's
        // directory, and the cookie is not secure.
        cookie c{trim(pair.substr(0, eq)),
                 trim(pair.substr(eq + 1)),
                 host,
                 true,
                 defaultPath(from.Path),
                 false};
        bool expired = false;
        bool foreign = false;
        while (semi != std::string_view::npos) {
            rest = rest.substr(semi + 1);
            semi = rest.find(';');
            std::string_view attr = rest.substr(0, semi);
            size_t aeq = attr.find('=');
            std::string key = ToLower(trim(attr.substr(0, aeq)));
            std::string value =
                aeq == std::string_view::npos ? std::string() : trim(attr.substr(aeq + 1));
            if (key == "domain" && !value.empty()) {
                // A leading dot is dropped, so ".example.com" and "example.com" are the same
                // domain.
                std::string d = ToLower(value.front() == '.' ? value.substr(1) : value);
                // A site may only set cookies for itself or a parent domain of itself.
                foreign = !domainMatches(host, d, false);
                c.domain = d;
                c.hostOnly = false;
            } else if (key == "path" && value.starts_with('/')) {
                c.path = value;
            } else if (key == "secure") {
                c.secure = true;
            } else if (key == "max-age") {
                // Only immediate expiry is understood: an empty, negative or zero Max-Age.
                // Positive values and the Expires attribute are not tracked.
                expired = value.empty() || value.front() == '-' || value == "0";
            }
        }
        if (foreign) {
            continue;
        }
        // A cookie with the same name, domain and path is replaced, and an expired one deletes it
        // without being added back.
        std::erase_if(m_cookies, [&](const cookie& o) {
            return o.name == c.name && o.domain == c.domain && o.path == c.path;
        });
        if (!expired) {
            m_cookies.push_back(std::move(c));
        }
    }
}

std::string CookieJar::For(const Url& u) const {
    std::string host = ToLower(u.Hostname());
    std::string path = u.Path.empty() ? "/" : u.Path;
    std::lock_guard lock(m_mutex);
    std::string out;
    // Cookies are joined in stored order as "a=1; b=2", and secure ones are sent only over https.
    for (const cookie& c : m_cookies) {
        if (!domainMatches(host, c.domain, c.hostOnly) || !pathMatches(path, c.path)
            || (c.secure && u.Scheme != "https")) {
            continue;
        }
        if (!out.empty()) {
            out += "; ";
        }
        out += c.name + "=" + c.value;
    }
    return out;
}

Client::Client(std::shared_ptr<HttpClient> transport, std::chrono::milliseconds timeout)
    : m_transport(orPlainTransport(transport)), m_timeout(timeout) {}

Result<Response> Client::Do(const Request& req) {
    Request out = req;
    // The client's timeout caps the request's, and a request without one gets the client's.
    // Example: with a client timeout of 60s, a request of 0 or 90s gets 60s, while a request of
    // 10s stays 10s. A client timeout of 0 changes nothing.
    if (m_timeout.count() > 0 && (out.Timeout.count() == 0 || out.Timeout > m_timeout)) {
        out.Timeout = m_timeout;
    }
    std::optional<Url> url;
    if (m_jar) {
        // The URL is parsed only when a jar is set; a parse failure returns before anything is
        // sent.
        url = QUORVEX_TRY(Url::Parse(req.URL));
        if (std::string cookies = m_jar->For(*url); !cookies.empty()) {
            out.Header.Set("Cookie", cookies);
        }
    }
    auto resp = m_transport->Do(out);
    // Cookies are stored only from a successful result, against the same parsed URL.
    if (resp && m_jar) {
        m_jar->Store(*url, resp->Header);
    }
    return resp;
}

std::string Base64Encode(std::string_view bytes) {
    static constexpr char kTable[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto byte = [&](size_t i) -> unsigned {
        return i < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) : 0u;
    };
    std::string out;
    // Each 3 bytes become 4 characters, and a short last group is padded with '='. Example: "Ma"
    // gives "TWE=".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        size_t left = bytes.size() - i;
        out += kTable[(v >> 18) & 63];
        out += kTable[(v >> 12) & 63];
        out += left > 1 ? kTable[(v >> 6) & 63] : '=';
        out += left > 2 ? kTable[v & 63] : '=';
    }
    return out;
}

Result<Response> BasicAuthTransport::Do(const Request& req) {
    Request copy = req;
    // The header is built from "username:password" anew for each request, on a copy so the
    // caller's request is unchanged.
    copy.Header.Set("Authorization", "Basic " + Base64Encode(Username + ":" + Password));
    return orPlainTransport(Transport)->Do(copy);
}

std::shared_ptr<http::Client> BasicAuthTransport::Client() const {
    // Each call wraps a copy of this transport in a new Client capped at 60 seconds.
    return std::make_shared<http::Client>(std::make_shared<BasicAuthTransport>(*this),
                                          std::chrono::seconds(60));
}

Result<Response> PATAuthTransport::Do(const Request& req) {
    Request copy = req;
    copy.Header.Set("Authorization", "Bearer " + Token);
    return orPlainTransport(Transport)->Do(copy);
}

std::shared_ptr<http::Client> PATAuthTransport::Client() const {
    return std::make_shared<http::Client>(std::make_shared<PATAuthTransport>(*this));
}

} // namespace quorvex::http
