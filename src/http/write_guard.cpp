#include "http/write_guard.hpp"

#include "http/url.hpp"

namespace quorvex::http {

bool ReadsOnly(const Request& req) {
    return req.Method == "GET" || req.Method == "HEAD"
           || (req.Method == "POST" && req.SafeToResend.value_or(false));
}

bool IsRefusedWrite(const Error& err) {
    return err.Find<RefusedWrite>() != nullptr;
}

Result<Response> WriteGuard::Do(const Request& req) {
    if (ReadsOnly(req)) {
        return m_next->Do(req);
    }
    // A body in memory is read from a copy of its bytes; a streamed one (an upload fed by
    // a download) is not started at all.
    std::string body;
    if (const auto* held = dynamic_cast<const StringBody*>(req.Body.get())) {
        body = held->Bytes();
    }
    if (m_sink) {
        m_sink(req, body);
    }
    return Error(req.Method + " " + RedactURL(req.URL) + ": not sent: a plan writes nothing",
                 RefusedWrite{});
}

} // namespace quorvex::http
