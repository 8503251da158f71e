/*
 * Paces one site's requests and holds them back while the site reports a rate limit. BeforeRequest
 * first waits out any hold on the whole site, on the request's resource (its method plus path,
 * with ids and keys replaced by "{}") or on its issue. It then takes a slot from the site pace and
 * from any pace of that resource. AfterAnswer turns 429 answers, and 503 answers with Retry-After,
 * into holds and resource paces. One mutex guards the holds, paces and ended flag, and all
 * sleeping happens outside it.
 */
#include "http/site_pacer.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace quorvex::http {
namespace {

using namespace std::chrono;

// A sleeping worker looks at least this often whether the run's requests were ended.
constexpr Clock::Duration kLongestNap = seconds(1);

// A resource paced at the rate its burst limit names goes this much slower, so that the
// answers' own jitter does not tip a second over the limit.
constexpr double kBelowLimit = 1.25;

// Accepts only decimal digits filling the whole text. "", "-3", "12s" and values too large for
// long long all give nullopt.
std::optional<long long> wholeNumber(std::string_view text) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0) {
        return std::nullopt;
    }
    return n;
}

// "2024-03-05T13:07:09Z" or "2024-03-05T13:07:09.123Z", the form of X-RateLimit-Reset.
std::optional<Clock::TimePoint> utcTime(std::string_view text) {
    // Only the separator positions and the final Z are checked here; wholeNumber checks the digit
    // fields below.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text.back() != 'Z') {
        return std::nullopt;
    }
    const auto y = wholeNumber(text.substr(0, 4));
    const auto mo = wholeNumber(text.substr(5, 2));
    const auto d = wholeNumber(text.substr(8, 2));
    const auto h = wholeNumber(text.substr(11, 2));
    const auto mi = wholeNumber(text.substr(14, 2));
    const auto s = wholeNumber(text.substr(17, 2));
    if (!y || !mo || !d || !h || !mi || !s) {
        return std::nullopt;
    }
    const year_month_day date{year(static_cast<int>(*y)),
                              month(static_cast<unsigned>(*mo)),
                              day(static_cast<unsigned>(*d))};
    // Second 60 is allowed for a leap second. date.ok() rejects days such as February 30.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) {
        return std::nullopt;
    }
    milliseconds fraction{0};
    // rest is what lies between the seconds and the Z: empty for whole seconds, otherwise a dot
    // and digits. Only the first three digits count, and shorter runs are padded: ".5" gives 500
    // ms, ".123456" gives 123 ms.
    if (std::string_view rest = text.substr(19, text.size() - 20); !rest.empty()) {
        if (rest.front() != '.' || rest.size() < 2) {
            return std::nullopt;
        }
        std::string digits(rest.substr(1, 3));
        digits.resize(3, '0');
        const auto ms = wholeNumber(digits);
        if (!ms) {
            return std::nullopt;
        }
        fraction = milliseconds(*ms);
    }
    return time_point_cast<Clock::Duration>(sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s)
                                            + fraction);
}

// The path of a URL without its query.
std::string_view pathOf(std::string_view url) {
    if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const size_t slash = url.find('/');
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    return url.substr(0, url.find_first_of("?#"));
}

// Empty segments from leading, doubled or trailing slashes are dropped: "/rest//api/" gives "rest"
// and "api".
std::vector<std::string_view> segmentsOf(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        if (slash != 0) {
            parts.push_back(path.substr(0, slash));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// An id (digits) or an issue key (PROJ-12): what varies between requests to one resource.
bool namesOneThing(std::string_view segment) {
    if (segment.empty()) {
        return false;
    }
    if (std::ranges::all_of(segment,
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return true;
    }
    // A key starts with a letter and has digits only after its last dash. "PROJ-12" and "A-B-7"
    // qualify; "PROJ-", "-12" and "1A-2" do not.
    const size_t dash = segment.rfind('-');
    return dash != std::string_view::npos && dash > 0 && dash + 1 < segment.size()
           && std::isalpha(static_cast<unsigned char>(segment.front()))
           && std::all_of(segment.begin() + static_cast<std::ptrdiff_t>(dash) + 1,
                          segment.end(),
                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

} // namespace

// The slot is due at next or at now, whichever is later, and next moves one interval past it. The
// caller waits only until tolerance before the slot. With interval 100 ms, tolerance 900 ms and
// next 1 s ahead, the wait is 100 ms.
Clock::Duration SitePacer::Pace::Take(Clock::TimePoint now) {
    const Clock::TimePoint due = std::max(next, now);
    next = due + interval;
    const Clock::TimePoint start = due - tolerance;
    return start > now ? start - now : Clock::Duration::zero();
}

// A rate of zero or below leaves m_site empty, so only holds and resource paces apply.
SitePacer::SitePacer(Clock& clock, int requestsPerSecond, Clock::Duration longestHold)
    : m_clock(clock), m_perSecond(std::max(0, requestsPerSecond)), m_longestHold(longestHold) {
    if (m_perSecond > 0) {
        // At 10 per second the interval is 100 ms and the tolerance 900 ms. From idle, ten
        // requests go at once, then one every 100 ms.
        const Clock::Duration interval = duration_cast<Clock::Duration>(seconds(1)) / m_perSecond;
        // A second's worth at once: a run that pauses (a page read, a long answer) may catch
        // up, but never goes faster than the budget over any longer stretch.
        m_site = Pace{interval, interval * (m_perSecond - 1), {}};
    }
}

std::string SitePacer::ResourceOf(const Request& req) {
    std::string resource = req.Method + " ";
    const std::vector<std::string_view> parts = segmentsOf(pathOf(req.URL));
    for (size_t i = 0; i < parts.size(); ++i) {
        // The version of an interface ("api/2") is part of the resource's name.
        const bool version = i > 0 && parts[i - 1] == "api";
        resource += i == 0 ? "" : "/";
        resource += namesOneThing(parts[i]) && !version ? std::string_view("{}") : parts[i];
    }
    return resource;
}

// Finds "issue" two segments after "api" (rest/api/2/issue/KEY) or "request" right after
// "servicedeskapi", and returns the next segment if it names one thing; otherwise "". Starting at
// i = 2 keeps parts[i - 2] in range.
std::string SitePacer::IssueOf(const Request& req) {
    const std::vector<std::string_view> parts = segmentsOf(pathOf(req.URL));
    for (size_t i = 2; i + 1 < parts.size(); ++i) {
        const bool issue = parts[i] == "issue" && parts[i - 2] == "api";
        const bool request = parts[i] == "request" && parts[i - 1] == "servicedeskapi";
        if ((issue || request) && namesOneThing(parts[i + 1])) {
            return std::string(parts[i + 1]);
        }
    }
    return {};
}

// The latest of the site hold, the resource hold and, if an issue is named, the issue hold;
// nullopt when none is set. Expired holds stay in the maps and simply compare earlier than now.
std::optional<Clock::TimePoint> SitePacer::holdOf(const std::string& resource,
                                                  const std::string& issue) const {
    std::optional<Clock::TimePoint> until = m_siteHold;
    auto later = [&](const auto& holds, const std::string& key) {
        if (auto found = holds.find(key); found != holds.end()) {
            until = until ? std::max(*until, found->second) : found->second;
        }
    };
    later(m_resourceHolds, resource);
    if (!issue.empty()) {
        later(m_issueHolds, issue);
    }
    return until;
}

void SitePacer::BeforeRequest(const Request& req) {
    const std::string resource = ResourceOf(req);
    const std::string issue = IssueOf(req);
    // While a hold applies, naps last at most kLongestNap, so EndRequests and any lengthened hold
    // are seen within a second. Once no hold applies, slots are taken and the pace wait is slept
    // without checking again.
    for (;;) {
        Clock::Duration wait{};
        bool held = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_ended) {
                throw RequestsEnded();
            }
            const Clock::TimePoint now = m_clock.Now();
            if (auto hold = holdOf(resource, issue); hold && *hold > now) {
                wait = std::min(*hold - now, kLongestNap);
                held = true;
            } else {
                // The slot is taken now; the wait for it is the request's own.
                if (m_site) {
                    wait = m_site->Take(now);
                }
                if (auto paced = m_resourcePace.find(resource); paced != m_resourcePace.end()) {
                    // The request waits for the slower pace but uses up a slot in both.
                    wait = std::max(wait, paced->second.Take(now));
                }
            }
        }
        if (wait > Clock::Duration::zero()) {
            m_clock.Sleep(wait);
        }
        if (!held) {
            return;
        }
    }
}

// Only 429 answers, and 503 answers with a whole-second Retry-After, set holds.
void SitePacer::AfterAnswer(const Request& req, const Response& resp) {
    const bool limited = resp.StatusCode == 429;
    const auto retryAfter = wholeNumber(resp.Header.Get("Retry-After"));
    if (!limited && !(resp.StatusCode == 503 && retryAfter)) {
        return;
    }
    const Clock::TimePoint now = m_clock.Now();
    std::optional<Clock::TimePoint> until;
    // Retry-After counts from the answer, on any clock; the reset time is the site's.
    if (retryAfter) {
        until = now + duration_cast<Clock::Duration>(seconds(*retryAfter));
    } else if (auto reset = utcTime(resp.Header.Get("X-RateLimit-Reset"))) {
        until = *reset;
    }
    // A 429 with neither usable header changes nothing.
    if (!until) {
        return;
    }
    // No hold lasts past m_longestHold from now: with Retry-After 3600 and a five-minute longest
    // hold, the hold ends in five minutes.
    until = std::min(*until, now + m_longestHold);
    const std::string reason = resp.Header.Get("RateLimit-Reason");
    std::lock_guard lock(m_mutex);
    auto holdAt = [&](auto& holds, const std::string& key) {
        // Holds only grow: a later answer asking for less never shortens one already set.
        auto [entry, added] = holds.try_emplace(key, *until);
        if (!added) {
            entry->second = std::max(entry->second, *until);
        }
    };
    // A burst limit holds just this resource. If X-RateLimit-Limit gives a rate, the resource is
    // also paced at 1.25 times the gap: 20 per second gives 62.5 ms. A new pace starts when the
    // hold ends; an existing pace only slows down.
    if (limited && reason == "jira-burst-based") {
        const std::string resource = ResourceOf(req);
        holdAt(m_resourceHolds, resource);
        if (auto perSecond = wholeNumber(resp.Header.Get("X-RateLimit-Limit"));
            perSecond && *perSecond > 0) {
            const auto interval = duration_cast<Clock::Duration>(
                duration<double>(kBelowLimit / static_cast<double>(*perSecond)));
            auto [pace, added] = m_resourcePace.try_emplace(resource, Pace{interval, {}, *until});
            if (!added) {
                pace->second.interval = std::max(pace->second.interval, interval);
            }
        }
        return;
    }
    // A per-issue write limit holds only that issue. Without an issue it falls through to a site
    // hold, as do 503s and 429s with any other reason.
    if (const std::string issue = IssueOf(req);
        limited && reason == "jira-per-issue-on-write" && !issue.empty()) {
        holdAt(m_issueHolds, issue);
        return;
    }
    m_siteHold = m_siteHold ? std::max(*m_siteHold, *until) : *until;
}

// Workers napping on a hold see this at their next turn and throw. A worker already sleeping for
// its pace slot still goes ahead.
void SitePacer::EndRequests() {
    std::lock_guard lock(m_mutex);
    m_ended = true;
}

// Holds and paces set earlier are kept.
void SitePacer::ResumeRequests() {
    std::lock_guard lock(m_mutex);
    m_ended = false;
}

} // namespace quorvex::http
