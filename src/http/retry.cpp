#include "http/retry.hpp"

#include "http/transport.hpp"
#include "http/url.hpp"
#include "http/write_guard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <mutex>
#include <optional>
#include <ostream>

namespace quorvex::http {
namespace {

using namespace std::chrono;

// Whole non-negative seconds; anything else (an HTTP date, garbage) is ignored.
std::optional<seconds> retryAfter(const Response& resp) {
    std::string v = resp.Header.Get("Retry-After");
    long long n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < 0) {
        return std::nullopt;
    }
    return seconds(n);
}

// A write that may have been stored is not sent a second time: a copy of an issue, comment
// or link would follow. What it stored is found by its marker on the next run.
bool mayResend(const Request& req, const Response* resp, const Error* err) {
    return Resendable(req) || !MayHaveActed(resp, err);
}

// Answers longer than this are handed on after their first part: the caller sets its own
// bounds on what it reads.
constexpr size_t kHeldAnswer = size_t{64} << 20;

// The held first part of an answer, then whatever the site still sends.
class heldThenRest final : public ResponseBody {
public:
    heldThenRest(std::string held, std::unique_ptr<ResponseBody> rest)
        : m_held(std::move(held)), m_rest(std::move(rest)) {}

    Result<size_t> Read(std::span<char> buf) override {
        if (m_pos < m_held.size()) {
            const size_t n = std::min(buf.size(), m_held.size() - m_pos);
            std::copy_n(m_held.data() + m_pos, n, buf.data());
            m_pos += n;
            return n;
        }
        return m_rest->Read(buf);
    }

    void Close() override { m_rest->Close(); }

private:
    std::string m_held;
    size_t m_pos = 0;
    std::unique_ptr<ResponseBody> m_rest;
};

// The answer with its body read into memory: an answer cut short is a failed attempt like a
// dropped connection, tried again by the same rules, instead of a failure of whoever reads
// the body later. REST answers are small; downloads do not come this way.
Result<Response> wholeAnswer(Result<Response> resp) {
    if (!resp || !resp->Body) {
        return resp;
    }
    auto bytes = ReadAll(*resp->Body, kHeldAnswer + 1);
    if (!bytes) {
        resp->Body->Close();
        return bytes.error();
    }
    if (bytes->size() > kHeldAnswer) {
        resp->Body = std::make_unique<heldThenRest>(std::move(*bytes), std::move(resp->Body));
        return resp;
    }
    resp->Body->Close();
    resp->Body = MemoryBody(std::move(*bytes));
    return resp;
}

void drainAndClose(Response& resp) {
    if (resp.Body) {
        (void)ReadAll(*resp.Body, 4096);
        resp.Body->Close();
    }
}

} // namespace

bool MayHaveActed(const Response* resp, const Error* err) {
    if (resp != nullptr) {
        const int status = resp->StatusCode;
        // 2xx: stored, however unreadable the answer; 401, 429 and 503 with Retry-After say
        // the request was turned away before it was looked at; other 4xx refuse it.
        if (status == 401 || status == 429 || (status == 503 && retryAfter(*resp))) {
            return false;
        }
        return (status >= 200 && status < 300) || status >= 500;
    }
    return err != nullptr && err->Find<RequestNotSent>() == nullptr
           && err->Find<NotTLS>() == nullptr;
}

bool customRetryPolicy(const Response* resp, const Error* err, const ErrorLog& log) {
    if (err != nullptr) {
        // A certificate that was not accepted stays so, as does a port that does not speak
        // TLS: three minutes of retries would only hide the cause. A plan's refusal is final.
        return err->Find<CertificateRejected>() == nullptr && err->Find<NotTLS>() == nullptr
               && err->Find<RefusedWrite>() == nullptr;
    }
    if (resp == nullptr) {
        return false;
    }
    if (resp->StatusCode >= 500) {
        if (log) {
            log("500s error codes");
        }
        return true;
    }
    if (resp->StatusCode == 401) {
        if (log) {
            log("400s error codes");
        }
        return true;
    }
    // Jira Cloud's rate limit: retrying inside the same budget, after the wait it asks for.
    return resp->StatusCode == 429;
}

Clock::Duration RetryBackoff(const RetryOptions& o, int attempt, const Response* resp) {
    Clock::Duration wait = o.WaitMax;
    if (attempt < 62) {
        auto mult =
            duration_cast<Clock::Duration>(o.WaitMin) * (int64_t{1} << std::min(attempt, 40));
        if (attempt <= 40 && mult <= o.WaitMax) {
            wait = mult;
        }
    }
    if (resp != nullptr) {
        if (auto ra = retryAfter(*resp)) {
            const Clock::Duration asked = std::min(*ra, o.RetryAfterMax);
            if (resp->StatusCode == 503) {
                return asked;
            }
            if (resp->StatusCode == 429) {
                return std::max(asked, wait);
            }
        }
    }
    return wait;
}

std::string FormatDuration(Clock::Duration d) {
    if (d == Clock::Duration::zero()) {
        return "0s";
    }
    std::string sign = d < Clock::Duration::zero() ? "-" : "";
    auto a = d < Clock::Duration::zero() ? -d : d;
    if (a < seconds(1)) {
        auto ms = duration<double, std::milli>(a).count();
        return sign + fmt::format("{}ms", ms);
    }
    auto h = duration_cast<hours>(a);
    auto m = duration_cast<minutes>(a - h);
    auto s = duration<double>(a - h - m).count();
    std::string sec = fmt::format("{}s", s);
    if (h.count() > 0) {
        return sign + fmt::format("{}h{}m{}", h.count(), m.count(), sec);
    }
    if (m.count() > 0) {
        return sign + fmt::format("{}m{}", m.count(), sec);
    }
    return sign + sec;
}

std::string StderrTimestamp(Clock::TimePoint t) {
    std::time_t tt = system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char buf[32];
    size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
    return std::string(buf, n);
}

RetryClient::RetryClient(std::shared_ptr<HttpClient> inner,
                         RetryPolicy policy,
                         Clock& clock,
                         std::ostream& log,
                         RetryOptions options,
                         ErrorLog warn)
    : m_inner(std::move(inner)), m_policy(std::move(policy)), m_clock(clock), m_log(log),
      m_options(options), m_warn(std::move(warn)) {}

void RetryClient::line(std::string_view text) {
    // Whole lines, also when the workers of a run share the stream.
    static std::mutex streamMutex;
    std::string whole = StderrTimestamp(m_clock.Now());
    whole += text;
    whole += '\n';
    std::lock_guard lock(streamMutex);
    m_log << whole;
    m_log.flush();
}

void RetryClient::noteLongRetryAfter(const Response& resp,
                                     std::string_view where,
                                     Clock::Duration wait) {
    auto asked = retryAfter(resp);
    if (!asked || *asked <= m_options.RetryAfterMax
        || (resp.StatusCode != 503 && resp.StatusCode != 429)) {
        return;
    }
    std::string text = fmt::format("{}: the site asked to wait {} before trying again (status "
                                   "{}); waiting {}, the longest wait allowed",
                                   where,
                                   FormatDuration(*asked),
                                   resp.StatusCode,
                                   FormatDuration(wait));
    line("[WARN] " + text);
    if (m_warn) {
        m_warn(text);
    }
}

Result<Response> RetryClient::notResent(const std::string& where, Result<Response> attempt) {
    const std::string what =
        attempt ? fmt::format("{} (status: {})", where, attempt->StatusCode) : where;
    const std::string text = fmt::format("{}: not sent again, as the site may have stored it "
                                         "without answering; the next run looks for it",
                                         what);
    line("[ERR] " + text);
    if (m_warn) {
        m_warn(text);
    }
    if (attempt) {
        return attempt;
    }
    return Wrap(fmt::format("{}: the request reached the site but no answer came back; not "
                            "sent again",
                            where),
                attempt.error());
}

Result<Response> RetryClient::Do(const Request& req) {
    // Held in memory: a streamed body could not be sent a second time.
    std::string body;
    if (req.Body) {
        body = QUORVEX_TRY(ReadAllFrom(*req.Body));
    }
    const std::string where = req.Method + " " + RedactURL(req.URL);
    line("[DEBUG] " + where);

    int attempt = 0;
    std::optional<Error> lastError;
    for (int i = 0;; ++i) {
        ++attempt;
        Request copy = req;
        if (req.Body) {
            copy.ContentLength = static_cast<int64_t>(body.size());
            copy.Body = std::make_shared<StringBody>(body);
        }
        auto resp = wholeAnswer(m_inner->Do(copy));
        lastError.reset();
        if (!resp) {
            lastError = resp.error();
            line(fmt::format("[ERR] {} request failed: {}", where, resp.error().text()));
        }
        bool retry = m_policy(resp ? &*resp : nullptr, lastError ? &*lastError : nullptr);
        if (!retry) {
            return resp;
        }
        if (!mayResend(req, resp ? &*resp : nullptr, lastError ? &*lastError : nullptr)) {
            return notResent(where, std::move(resp));
        }
        int remain = m_options.RetryMax - i;
        if (remain <= 0) {
            if (resp) {
                drainAndClose(*resp);
            }
            break;
        }
        Clock::Duration wait = RetryBackoff(m_options, i, resp ? &*resp : nullptr);
        std::string desc = resp ? fmt::format("{} (status: {})", where, resp->StatusCode) : where;
        if (resp) {
            noteLongRetryAfter(*resp, where, wait);
            drainAndClose(*resp);
        }
        line(fmt::format(
            "[DEBUG] {}: retrying in {} ({} left)", desc, FormatDuration(wait), remain));
        m_clock.Sleep(wait);
        if (m_options.Counters) {
            ++m_options.Counters->retries;
        }
    }
    std::string text = fmt::format("{} giving up after {} attempt(s)", where, attempt);
    if (lastError) {
        return Wrap(text, *lastError);
    }
    return Error(text);
}

} // namespace quorvex::http
