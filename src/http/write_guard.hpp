// The guard of a plan: a client that sends only requests that cannot write (GET, HEAD, and
// searches sent as POST, which are marked safe to resend) and refuses every other one before
// it leaves the process, handing it to whoever keeps the plan instead. A plan goes through
// the same code as a real run, so this one place is what keeps it from writing.
#pragma once

#include "http/http_client.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex::http {

// Detail of the error a refused request returns.
struct RefusedWrite {};

// Receives each refused request with its body (empty when the body is streamed).
using WriteSink = std::function<void(const Request& req, std::string_view body)>;

// Whether a request may go out during a plan.
bool ReadsOnly(const Request& req);

// Whether err (or its cause) is a request the guard refused.
bool IsRefusedWrite(const Error& err);

class WriteGuard final : public HttpClient {
public:
    WriteGuard(std::shared_ptr<HttpClient> next, WriteSink sink)
        : m_next(std::move(next)), m_sink(std::move(sink)) {}

    Result<Response> Do(const Request& req) override;

private:
    std::shared_ptr<HttpClient> m_next;
    WriteSink m_sink;
};

} // namespace quorvex::http
