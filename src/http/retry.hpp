// The retrying client of REST calls: up to RetryMax retries with exponential back-off,
// Retry-After honoured on 503 and 429, waits taken on the injected clock, request bodies held
// in memory so they can be sent again, and its "[DEBUG]"/"[ERR]" lines on standard error.
#pragma once

#include "core/clock.hpp"
#include "http/http_client.hpp"
#include "http/site_counters.hpp"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace quorvex::http {

// Receives the policy's error-level log entries ("500s error codes"); the caller routes
// them to its logger.
using ErrorLog = std::function<void(std::string_view message)>;

// Decides whether an attempt is tried again; resp or err is set (or neither).
using RetryPolicy = std::function<bool(const Response* resp, const Error* err)>;

// Retries failed attempts (except a rejected certificate or a port that does not speak TLS),
// 5xx, 401 and 429; logs "500s error codes" / "400s error codes". Whatever it says,
// RetryClient sends a request that is not Resendable again only when it surely was not acted
// on: it never left, or the answer was 401, 429, or 503 with Retry-After.
bool customRetryPolicy(const Response* resp, const Error* err, const ErrorLog& log);

// Whether the site may have acted on a request that got this outcome although the caller
// got no usable answer: a 2xx answer that could not be read, a 5xx other than 503 with
// Retry-After, or a failure after the request began to leave (a dropped connection, a cut
// answer, a time-out). False for an answer that refused it and a failure before sending.
bool MayHaveActed(const Response* resp, const Error* err);

struct RetryOptions {
    int RetryMax = 10;
    std::chrono::seconds WaitMin{1};
    std::chrono::seconds WaitMax{30};
    // The longest wait a Retry-After header gets: a build-server job must not hang for the
    // day a site may ask for.
    std::chrono::seconds RetryAfterMax{300};
    // Where the retries are counted, when anywhere.
    std::shared_ptr<SiteCounters> Counters;
};

// The wait before retry number attempt (0 for the first): WaitMin * 2^attempt capped at
// WaitMax; on 503 Retry-After seconds instead; on 429 the larger of Retry-After and that.
// A Retry-After wait never exceeds RetryAfterMax.
Clock::Duration RetryBackoff(const RetryOptions& o, int attempt, const Response* resp);

// Go-style duration text: "1s", "30s", "2m0s", "500ms", "0s".
std::string FormatDuration(Clock::Duration d);

// "2024/03/05 14:07:09 " in local time, the prefix of plain lines on standard error.
std::string StderrTimestamp(Clock::TimePoint t);

class RetryClient final : public HttpClient {
public:
    // warn receives the notice that a site asked for a longer wait than RetryAfterMax.
    RetryClient(std::shared_ptr<HttpClient> inner,
                RetryPolicy policy,
                Clock& clock,
                std::ostream& log,
                RetryOptions options = {},
                ErrorLog warn = {});

    Result<Response> Do(const Request& req) override;

private:
    void line(std::string_view text);
    // The outcome of a write that reached the site without a usable answer, returned as it
    // is (an answer) or with that said (a failure), and noted on both logs.
    Result<Response> notResent(const std::string& where, Result<Response> attempt);
    void noteLongRetryAfter(const Response& resp, std::string_view where, Clock::Duration wait);

    std::shared_ptr<HttpClient> m_inner;
    RetryPolicy m_policy;
    Clock& m_clock;
    std::ostream& m_log;
    RetryOptions m_options;
    ErrorLog m_warn;
};

} // namespace quorvex::http
