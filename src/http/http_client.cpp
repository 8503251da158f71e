/*
 * Implements the shared HTTP building blocks. Header names are folded to canonical form on every
 * Set, Add, Del and lookup, so differently cased names reach one map entry. In-memory bodies read
 * forward from a stored position. One 16 KiB drain loop serves both ReadAllFrom and ReadAll.
 * NewRequest, Resendable and StatusText build and classify requests and answers.
 */
#include "http/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quorvex::http {

// Uppercases the first character and each one after a dash, and lowercases the rest:
// "x-RATELIMIT-limit" becomes "X-Ratelimit-Limit". An empty name stays empty.
std::string CanonicalHeaderKey(std::string_view name) {
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
        upper = c == '-';
    }
    return out;
}

void Headers::Set(std::string_view name, std::string value) {
    // Replaces all earlier values of the name with this single one, unlike Add, which appends.
    m_values[CanonicalHeaderKey(name)] = {std::move(value)};
}

void Headers::Add(std::string_view name, std::string value) {
    m_values[CanonicalHeaderKey(name)].push_back(std::move(value));
}

void Headers::Del(std::string_view name) {
    m_values.erase(CanonicalHeaderKey(name));
}

std::string Headers::Get(std::string_view name) const {
    const auto* v = Values(name);
    // An absent name and an empty value list both give "".
    return v == nullptr || v->empty() ? std::string() : v->front();
}

const std::vector<std::string>* Headers::Values(std::string_view name) const {
    auto it = m_values.find(CanonicalHeaderKey(name));
    return it == m_values.end() ? nullptr : &it->second;
}

Result<size_t> StringBody::Read(std::span<char> buf) {
    // m_pos never passes m_bytes.size(), so the subtraction cannot wrap. Once everything is read,
    // n is 0, which marks the end, and later calls keep returning 0.
    size_t n = std::min(buf.size(), m_bytes.size() - m_pos);
    std::memcpy(buf.data(), m_bytes.data() + m_pos, n);
    m_pos += n;
    return n;
}

namespace {

constexpr size_t kChunk = 16 * 1024;

// Each read asks for no more than the bytes still allowed, so the result never exceeds limit. With
// limit 40000 the reads ask for 16384, 16384, then 7232. A limit of 0 returns "" without reading.
template <class Source> Result<std::string> drain(Source& source, size_t limit) {
    std::string out;
    char buf[kChunk];
    while (out.size() < limit) {
        size_t want = std::min(sizeof buf, limit - out.size());
        size_t n = QUORVEX_TRY(source.Read(std::span<char>(buf, want)));
        if (n == 0) {
            break;
        }
        out.append(buf, n);
    }
    return out;
}

// Adds the Close state that ResponseBody requires to a StringBody, so reading after Close fails
// instead of returning bytes.
class memoryBody final : public ResponseBody {
public:
    explicit memoryBody(std::string bytes) : m_source(std::move(bytes)) {}

    Result<size_t> Read(std::span<char> buf) override {
        if (m_closed) {
            return Fail("read on closed response body");
        }
        return m_source.Read(buf);
    }

    void Close() override { m_closed = true; }

private:
    StringBody m_source;
    bool m_closed = false;
};

} // namespace

Result<std::string> ReadAllFrom(BodySource& source) {
    // SIZE_MAX means no limit: the loop ends only when the source returns 0.
    return drain(source, SIZE_MAX);
}

Result<std::string> ReadAll(ResponseBody& body, size_t limit) {
    return drain(body, limit);
}

std::unique_ptr<ResponseBody> MemoryBody(std::string bytes) {
    return std::make_unique<memoryBody>(std::move(bytes));
}

// An empty body leaves Body null with ContentLength 0, a known zero length rather than the default
// -1 (chunked).
Request NewRequest(std::string method, std::string url, std::string body) {
    Request r;
    r.Method = std::move(method);
    r.URL = std::move(url);
    if (!body.empty()) {
        r.ContentLength = static_cast<int64_t>(body.size());
        r.Body = std::make_shared<StringBody>(std::move(body));
    } else {
        r.ContentLength = 0;
    }
    return r;
}

// An explicit SafeToResend wins both ways, so a DELETE marked false is not resendable. Otherwise
// the method must match exactly, in uppercase.
bool Resendable(const Request& req) {
    if (req.SafeToResend) {
        return *req.SafeToResend;
    }
    for (std::string_view method : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"}) {
        if (req.Method == method) {
            return true;
        }
    }
    return false;
}

// Only the listed codes have text; any other code gives "".
std::string_view StatusText(int code) {
    switch (code) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Request Entity Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}

} // namespace quorvex::http
