/*
 * Tests SitePacer, which names each request by its method and path (issue key or id replaced by
 * {}) and by its issue, lets a per-second budget through and then spaces requests, and holds
 * requests after a 429 or 503 according to the answer's headers. The unit tests call BeforeRequest
 * and AfterAnswer directly on a FakeClock whose Now moves by each sleep, so a wait is read as a
 * clock difference. The PacedSite tests share one pacer across transport clones on several
 * threads. They run against a simulated site stamped by the same FakeClock and check its journal
 * of received times.
 */
#include "http/client.hpp"
#include "http/site_pacer.hpp"
#include "http/transport.hpp"
#include "jira_sim.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace quorvex::http {
namespace {

using namespace std::chrono_literals;

// Only method and URL are set, since these are what ResourceOf, IssueOf and the holds read.
Request pacerRequest(std::string method, std::string url) {
    Request req;
    req.Method = std::move(method);
    req.URL = std::move(url);
    return req;
}

// Builds an answer carrying only the status and headers that AfterAnswer reads.
Response pacerAnswer(int status, std::vector<std::pair<std::string, std::string>> headers) {
    Response resp;
    resp.StatusCode = status;
    for (auto& [name, value] : headers) {
        resp.Header.Add(name, value);
    }
    return resp;
}

TEST(SitePacer, NamesTheResourceAndTheIssueOfARequest) {
    struct Case {
        const char* method;
        const char* url;
        const char* resource;
        const char* issue;
    };

    // The resource is the method plus the path without host or query, with the segment after
    // issue/ or request/ replaced by {}. Words such as createmeta or a bare issue path stay as
    // they are and give an empty issue.
    const Case cases[] = {
        {"GET",
         "http://127.0.0.1:8080/rest/api/2/issue/SRC-12/comment?startAt=0",
         "GET rest/api/2/issue/{}/comment",
         "SRC-12"},
        {"POST", "https://h/jira/rest/api/latest/issue", "POST jira/rest/api/latest/issue", ""},
        {"PUT",
         "https://h/rest/api/3/issue/10042/properties/p",
         "PUT rest/api/3/issue/{}/properties/p",
         "10042"},
        {"POST",
         "https://h/rest/servicedeskapi/request/HD-3/comment",
         "POST rest/servicedeskapi/request/{}/comment",
         "HD-3"},
        {"GET", "https://h/rest/api/2/search/jql", "GET rest/api/2/search/jql", ""},
        {"GET", "https://h/rest/api/2/issue/createmeta", "GET rest/api/2/issue/createmeta", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Request req = pacerRequest(c.method, c.url);
        EXPECT_EQ(SitePacer::ResourceOf(req), c.resource);
        EXPECT_EQ(SitePacer::IssueOf(req), c.issue);
    }
}

TEST(SitePacer, LetsASecondsBudgetThroughAtOnceThenSpacesTheRest) {
    FakeClock clock;
    // A budget of 10 a second: 30 requests give 10 free, then 20 sleeps of 100 ms, so 2 s in all.
    SitePacer pacer(clock, 10);
    const auto start = clock.Now();
    for (int i = 0; i < 30; ++i) {
        pacer.BeforeRequest(pacerRequest("GET", "http://h/rest/api/2/myself"));
    }
    // Ten at once, then one every 100 ms.
    EXPECT_EQ(clock.Now() - start, 2s);
    const auto sleeps = clock.Sleeps();
    ASSERT_EQ(sleeps.size(), 20u);
    EXPECT_TRUE(std::ranges::all_of(sleeps, [](auto d) { return d == 100ms; }));
}

TEST(SitePacer, HoldsWhatTheSiteSaidWasLimitedUntilTheTimeItNamed) {
    struct Case {
        const char* name;
        Request limited;
        Response answer;
        Request next;
        Clock::Duration held;
    };

    const auto at = [](const char* method, const char* path) {
        return pacerRequest(method, std::string("http://h") + path);
    };
    // Read only because no Retry-After comes with it; the expected hold is its distance from the
    // clock's start, 4.5 s.
    const std::string reset = "2024-03-05T00:00:04.500Z"; // FakeClock starts at midnight
    // With no RateLimit-Reason the whole site is held. jira-burst-based holds only the same method
    // and resource, and jira-per-issue-on-write holds only that issue. A Retry-After of 86400 s is
    // cut to five minutes.
    const Case cases[] = {
        {"429 without a reason: the site",
         at("GET", "/rest/api/2/issue/S-1"),
         pacerAnswer(429, {{"Retry-After", "3"}}),
         at("POST", "/rest/api/2/search"),
         3s},
        {"503 with Retry-After: the site",
         at("GET", "/rest/api/2/issue/S-1"),
         pacerAnswer(503, {{"Retry-After", "2"}}),
         at("GET", "/rest/api/2/myself"),
         2s},
        {"503 without Retry-After: nothing held",
         at("GET", "/rest/api/2/issue/S-1"),
         pacerAnswer(503, {}),
         at("GET", "/rest/api/2/issue/S-1"),
         0s},
        {"burst limit: the same resource and method",
         at("GET", "/rest/api/2/issue/S-1/comment"),
         pacerAnswer(429, {{"Retry-After", "3"}, {"RateLimit-Reason", "jira-burst-based"}}),
         at("GET", "/rest/api/2/issue/S-9/comment"),
         3s},
        {"burst limit: another method goes",
         at("GET", "/rest/api/2/issue/S-1/comment"),
         pacerAnswer(429, {{"Retry-After", "3"}, {"RateLimit-Reason", "jira-burst-based"}}),
         at("POST", "/rest/api/2/issue/S-1/comment"),
         0s},
        {"burst limit: another resource goes",
         at("GET", "/rest/api/2/issue/S-1/comment"),
         pacerAnswer(429, {{"Retry-After", "3"}, {"RateLimit-Reason", "jira-burst-based"}}),
         at("GET", "/rest/api/2/issue/S-1"),
         0s},
        {"writes to one issue: that issue",
         at("PUT", "/rest/api/2/issue/T-3"),
         pacerAnswer(429, {{"Retry-After", "1"}, {"RateLimit-Reason", "jira-per-issue-on-write"}}),
         at("POST", "/rest/api/2/issue/T-3/comment"),
         1s},
        {"writes to one issue: another issue goes",
         at("PUT", "/rest/api/2/issue/T-3"),
         pacerAnswer(429, {{"Retry-After", "1"}, {"RateLimit-Reason", "jira-per-issue-on-write"}}),
         at("PUT", "/rest/api/2/issue/T-4"),
         0s},
        {"the reset time when no Retry-After came",
         at("GET", "/rest/api/2/myself"),
         pacerAnswer(429, {{"X-RateLimit-Reset", reset}}),
         at("GET", "/rest/api/2/myself"),
         4500ms},
        {"no longer than five minutes",
         at("GET", "/rest/api/2/myself"),
         pacerAnswer(429, {{"Retry-After", "86400"}}),
         at("GET", "/rest/api/2/myself"),
         5min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        // A fresh clock and pacer per case keep one case's hold from reaching the next. A budget
        // of 0 adds no spacing, as the 0s cases show.
        SitePacer pacer(clock, 0);
        pacer.AfterAnswer(c.limited, c.answer);
        const auto start = clock.Now();
        pacer.BeforeRequest(c.next);
        EXPECT_EQ(clock.Now() - start, c.held);
    }
}

TEST(SitePacer, PacesAResourceAtTheRateItsBurstLimitNamed) {
    FakeClock clock;
    SitePacer pacer(clock, 0);
    const Request comments = pacerRequest("GET", "http://h/rest/api/2/issue/S-1/comment");
    // X-RateLimit-Limit 20 sets the rate the comments resource is paced at once the 1 s hold ends.
    pacer.AfterAnswer(comments,
                      pacerAnswer(429,
                                  {{"Retry-After", "1"},
                                   {"RateLimit-Reason", "jira-burst-based"},
                                   {"X-RateLimit-Limit", "20"}}));
    const auto start = clock.Now();
    for (int i = 0; i < 20; ++i) {
        pacer.BeforeRequest(comments);
    }
    // The hold, then twenty at a little under twenty a second.
    EXPECT_GE(clock.Now() - start, 1s + 19 * 50ms);
    // A different resource is neither held nor paced, so the clock does not move.
    const auto other = clock.Now();
    pacer.BeforeRequest(pacerRequest("GET", "http://h/rest/api/2/issue/S-1"));
    EXPECT_EQ(clock.Now(), other);
}

TEST(SitePacer, EndedRequestsThrowUntilResumed) {
    FakeClock clock;
    SitePacer pacer(clock, 0);
    const Request req = pacerRequest("GET", "http://h/rest/api/2/myself");
    // After EndRequests every BeforeRequest throws RequestsEnded until ResumeRequests is called.
    pacer.EndRequests();
    EXPECT_THROW(pacer.BeforeRequest(req), RequestsEnded);
    pacer.ResumeRequests();
    EXPECT_NO_THROW(pacer.BeforeRequest(req));
}

// One site, its clock the test's, and a transport per worker cloned from one paced
// transport, as the workers of a run have.
struct PacedSite {
    PacedSite() {
        jirasim::SiteOptions options;
        // The site stamps its journal with the test's FakeClock, so received times compare
        // directly with the pacer's waits.
        options.clock = [this] { return clock.Now(); };
        site = jirasim::Site::Start(
                   std::string_view(
                       R"({"flavour": "server", "users": [{"name": "alice", "password": "pw"}]})"),
                   options)
                   .value();
        // Clones taken later carry this one pacer, which is how one worker's 429 reaches the
        // others.
        transport->SetPacer(std::make_shared<SitePacer>(clock, 0));
    }

    Result<Response> Get(Transport& t, const std::string& path) const {
        // The no-op deleter lets the client borrow t without owning it, so t must outlive the
        // client.
        Client c(std::make_shared<BasicAuthTransport>(
                     "alice", "pw", std::shared_ptr<HttpClient>(&t, [](HttpClient*) {})),
                 10s);
        auto resp = c.Do(NewRequest("GET", site->BaseURL() + path));
        // The body is read up to 1 MiB and closed before returning; what was read is dropped.
        if (resp && resp->Body) {
            (void)ReadAll(*resp->Body, 1 << 20);
            resp->Body->Close();
        }
        return resp;
    }

    // Every worker sends its requests at once.
    void FromWorkers(int workers, const std::vector<std::string>& paths) {
        // Each jthread joins when the vector is destroyed, so FromWorkers returns only after every
        // worker has finished.
        std::vector<std::jthread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([this, &paths] {
                auto own = transport->Clone();
                for (const std::string& path : paths) {
                    auto resp = Get(*own, path);
                    // A failed ASSERT here returns only from this worker's lambda, not from the
                    // test.
                    ASSERT_TRUE(resp) << resp.error().text();
                }
            });
        }
    }

    FakeClock clock;
    std::unique_ptr<jirasim::Site> site;
    std::shared_ptr<Transport> transport = std::make_shared<Transport>();
};

TEST(SitePacer, A429OnOneWorkerHoldsEveryWorkersNextRequestToTheSite) {
    PacedSite s;
    jirasim::Fault limited;
    limited.pathPattern = "/myself";
    limited.status = 429;
    limited.retryAfter = 2;
    s.site->AddFault(limited);
    // This request gets the fault's 429 with Retry-After 2, which the shared pacer records.
    auto first = s.Get(*s.transport->Clone(), "/rest/api/2/myself");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->StatusCode, 429);
    const auto limitedAt = s.site->Journal().back().received;

    s.FromWorkers(4, {"/rest/api/2/myself", "/rest/api/2/serverInfo", "/rest/api/2/project"});

    const auto journal = s.site->Journal();
    // One limited request plus 4 workers times 3 paths gives 13 entries; entry 0 is the 429 and is
    // skipped below.
    ASSERT_EQ(journal.size(), 13u);
    for (size_t i = 1; i < journal.size(); ++i) {
        SCOPED_TRACE(journal[i].method + " " + journal[i].path);
        EXPECT_GE(journal[i].received, limitedAt + 2s) << "a request before the time named";
        EXPECT_NE(journal[i].status, 429);
    }
}

TEST(SitePacer, ABurstLimitHoldsOnlyItsResourceAndThenPacesIt) {
    PacedSite s;
    // The loop of four serverInfo requests expects this setting to make the site answer at least
    // one with 429.
    s.site->SetBurstLimits(3, 0);
    std::optional<std::chrono::system_clock::time_point> resetAt;
    for (int i = 0; i < 4; ++i) {
        auto resp = s.Get(*s.transport, "/rest/api/2/serverInfo");
        ASSERT_TRUE(resp);
        if (resp->StatusCode == 429) {
            EXPECT_EQ(resp->Header.Get("RateLimit-Reason"), "jira-burst-based");
            // The expected reset is one second after the limited request was received.
            resetAt = s.site->Journal().back().received + 1s;
        }
    }
    ASSERT_TRUE(resetAt) << "the site's burst limit did not answer 429";
    const auto before = s.clock.Now();
    // A different resource goes at once, so the site receives it at the same clock time.
    ASSERT_TRUE(s.Get(*s.transport->Clone(), "/rest/api/2/myself"));
    EXPECT_EQ(s.site->Journal().back().received, before) << "another resource is not held";

    // One after the other: a test clock adds up the waits of threads that wait side by side.
    auto first = s.transport->Clone();
    auto second = s.transport->Clone();
    // The eight requests alternate between two clones, and both are held by the pacer they share.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(s.Get(i % 2 == 0 ? *first : *second, "/rest/api/2/serverInfo"));
    }
    int held = 0;
    for (const jirasim::JournalEntry& e : s.site->Journal()) {
        if (e.path.ends_with("serverInfo") && e.received > before) {
            ++held;
            EXPECT_GE(e.received, *resetAt);
            EXPECT_NE(e.status, 429) << "the resource is paced at the limit the site named";
        }
    }
    // All eight later serverInfo requests are counted, each at or after the reset and none limited
    // again.
    EXPECT_EQ(held, 8);
}

} // namespace
} // namespace quorvex::http
