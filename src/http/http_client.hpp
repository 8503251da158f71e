// The HTTP exchange as the rest of quorvex sees it: Request, Response, streaming bodies in
// both directions, and the one HttpClient interface (Do) that transports and decorators
// (authentication, retries, time limits, cookies) implement.
#pragma once

#include "core/error.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::http {

// "content-type" -> "Content-Type": the form header names are kept in.
std::string CanonicalHeaderKey(std::string_view name);

// Header names are compared in canonical form; a name may carry several values.
class Headers {
public:
    void Set(std::string_view name, std::string value);
    void Add(std::string_view name, std::string value);
    void Del(std::string_view name);
    // The first value, or "" when absent.
    std::string Get(std::string_view name) const;
    const std::vector<std::string>* Values(std::string_view name) const;

    bool Has(std::string_view name) const { return Values(name) != nullptr; }

    const std::map<std::string, std::vector<std::string>>& All() const { return m_values; }

private:
    std::map<std::string, std::vector<std::string>> m_values;
};

// Where an upload's bytes come from. Read fills up to buf.size() bytes and returns how many;
// 0 means the end. It may block (a pipe fed by another thread).
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual Result<size_t> Read(std::span<char> buf) = 0;
};

// A body held in memory.
class StringBody final : public BodySource {
public:
    explicit StringBody(std::string bytes) : m_bytes(std::move(bytes)) {}

    Result<size_t> Read(std::span<char> buf) override;

    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    size_t m_pos = 0;
};

// Reads a source to its end.
Result<std::string> ReadAllFrom(BodySource& source);

// A response body as it arrives; downloads read it in pieces. Reading after Close fails.
class ResponseBody {
public:
    virtual ~ResponseBody() = default;
    virtual Result<size_t> Read(std::span<char> buf) = 0;
    virtual void Close() = 0;
};

// Reads at most limit bytes of body (all when limit is SIZE_MAX).
Result<std::string> ReadAll(ResponseBody& body, size_t limit = SIZE_MAX);

struct Request {
    std::string Method = "GET";
    std::string URL;
    Headers Header;
    // Shared with copies of the request, as a decorator's copy still sends the same bytes.
    std::shared_ptr<BodySource> Body;
    // -1: unknown, sent in chunked encoding.
    int64_t ContentLength = -1;
    // Limit for the whole exchange including reading the body; zero means none.
    std::chrono::milliseconds Timeout{0};
    // Whether sending the request twice does no harm; unset: as its method says (see
    // Resendable). Reads sent as POST (searches) set it.
    std::optional<bool> SafeToResend;
};

// A request that may be sent again after it reached the site: GET, HEAD, PUT, DELETE and
// OPTIONS, or one marked SafeToResend. A POST that creates something is not: its first
// copy may be stored although no answer came back.
bool Resendable(const Request& req);

// A request whose body is the given bytes (length known).
Request NewRequest(std::string method, std::string url, std::string body = {});

struct Response {
    int StatusCode = 0;
    // Code and reason, "404 Not Found".
    std::string Status;
    Headers Header;
    // Never null for a response handed out by a client.
    std::unique_ptr<ResponseBody> Body;
};

// Typed detail on errors caused by an HTTP answer, so callers test the status without
// parsing text.
struct StatusDetail {
    StatusDetail(int statusCode = 0, std::string status = {}, std::string bodySnippet = {})
        : StatusCode(statusCode), Status(std::move(status)), BodySnippet(std::move(bodySnippet)) {}

    int StatusCode = 0;
    std::string Status;
    // The start of the answer's body as the status check read it (the body is closed by
    // then), for callers that show Jira's own words.
    std::string BodySnippet;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends req and returns the answer whatever its status; an error means no answer.
    virtual Result<Response> Do(const Request& req) = 0;
};

// A body already in memory, for answers made up by decorators and tests.
std::unique_ptr<ResponseBody> MemoryBody(std::string bytes);

// "Not Found" for 404; "" for codes without a standard reason.
std::string_view StatusText(int code);

} // namespace quorvex::http
