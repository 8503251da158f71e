// How fast a run asks one site, whatever thread asks: a budget of requests per second that
// every worker of the run draws from, and the holds the site asked for. A 429, or a 503 with
// Retry-After, holds the next request of every worker until the time the site named: of the
// whole site, or only of one resource and method, or of one issue, as RateLimit-Reason says
// which limit was met. A resource that met its burst limit is paced at the rate the site
// named for it from then on, so one 429 does not become a storm of them.
#pragma once

#include "core/clock.hpp"
#include "http/http_client.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::http {

// Thrown by a request made after the run's requests were ended (a fatal error on another
// worker): the pair that made it stops there, unfinished, and is synced again next run.
struct RequestsEnded : std::exception {
    const char* what() const noexcept override { return "the run's requests were ended"; }
};

class SitePacer {
public:
    // requestsPerSecond 0: no budget, only the holds. A hold never lasts longer than
    // longestHold, the bound of every wait a site may ask for.
    SitePacer(Clock& clock,
              int requestsPerSecond,
              Clock::Duration longestHold = std::chrono::minutes(5));

    // Waits until req may be sent: the holds that cover it have passed and the budget has
    // room. Throws RequestsEnded once EndRequests was called.
    void BeforeRequest(const Request& req);

    // Notes the hold an answer asks for.
    void AfterAnswer(const Request& req, const Response& resp);

    // From now on every request throws RequestsEnded, until ResumeRequests.
    void EndRequests();
    void ResumeRequests();

    int RequestsPerSecond() const { return m_perSecond; }

    // "GET rest/api/2/issue/{}/comment": the method and the path with its ids and keys left
    // out, the unit a burst limit counts.
    static std::string ResourceOf(const Request& req);
    // The issue (key or id) a request's path names, or "".
    static std::string IssueOf(const Request& req);

private:
    // Spacing of requests at a steady rate, with up to `tolerance` of them let through at
    // once.
    struct Pace {
        Clock::Duration interval{};
        Clock::Duration tolerance{};
        Clock::TimePoint next{};
        // The wait before one more request at now, which it reserves.
        Clock::Duration Take(Clock::TimePoint now);
    };

    // The latest hold covering req, when one does.
    std::optional<Clock::TimePoint> holdOf(const std::string& resource,
                                           const std::string& issue) const;

    Clock& m_clock;
    const int m_perSecond;
    const Clock::Duration m_longestHold;

    mutable std::mutex m_mutex;
    bool m_ended = false;
    std::optional<Pace> m_site;
    std::optional<Clock::TimePoint> m_siteHold;
    std::map<std::string, Clock::TimePoint, std::less<>> m_resourceHolds;
    std::map<std::string, Clock::TimePoint, std::less<>> m_issueHolds;
    std::map<std::string, Pace, std::less<>> m_resourcePace;
};

} // namespace quorvex::http
