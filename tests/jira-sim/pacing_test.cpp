// What paces a client: Jira Cloud's burst limits (429 with Retry-After, X-RateLimit-Reset and
// RateLimit-Reason), latency per request, the site's own clock with its skew, the journal's
// receive times, connection counts, and Jira Server's CAPTCHA after failed logins.
#include "sim_test_util.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::jirasim::testing {
namespace {

TEST(PacingTest, BurstLimitCountsEachResourceAndMethodOnTheSitesClock) {
    ManualClock clock;
    Json seed = CloudSeed();
    seed["burstLimit"] = 2;
    auto site = StartSite(seed, clock);
    auto client = ClientFor(*site);
    auto getIssue = [&](const char* key) {
        return client->Get((std::string("/rest/api/2/issue/") + key).c_str());
    };
    EXPECT_EQ(getIssue("CLD-1")->status, 200);
    clock.Advance(std::chrono::milliseconds(400));
    EXPECT_EQ(getIssue("CLD-2")->status, 200) << "another issue, the same resource";
    auto limited = getIssue("CLD-3");
    ASSERT_EQ(limited->status, 429);
    EXPECT_EQ(limited->get_header_value("RateLimit-Reason"), "jira-burst-based");
    EXPECT_EQ(limited->get_header_value("Retry-After"), "1");
    EXPECT_EQ(limited->get_header_value("X-RateLimit-Reset"), "2024-03-05T10:00:01.000Z")
        << "when the first request leaves the window";
    EXPECT_FALSE(BodyOf(limited)["errorMessages"].empty());
    EXPECT_EQ(client->Get("/rest/api/2/myself")->status, 200) << "another resource";
    EXPECT_EQ(
        client->Put("/rest/api/2/issue/CLD-1", R"({"fields":{}})", "application/json")->status, 204)
        << "another method";

    clock.Advance(std::chrono::milliseconds(600));
    EXPECT_EQ(getIssue("CLD-3")->status, 200) << "the first request left the window";
    EXPECT_EQ(getIssue("CLD-3")->status, 429);
    const auto journal = site->Journal("GET", "/issue/CLD-3");
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].status, 429);
    EXPECT_EQ(journal[2].status, 429);

    site->SetBurstLimits(0, 0);
    EXPECT_EQ(getIssue("CLD-3")->status, 200);
}

TEST(PacingTest, WritesToOneIssueHaveTheirOwnLimit) {
    ManualClock clock;
    auto site = StartSite(ServerSeed(), clock);
    site->SetBurstLimits(0, 2);
    auto client = ClientFor(*site);
    auto comment = [&](const std::string& key) {
        return client->Post(Path(*site, "/rest/api/2/issue/" + key + "/comment").c_str(),
                            R"({"body":"x"})",
                            "application/json");
    };
    EXPECT_EQ(comment("ABC-1")->status, 201);
    const std::string id = (*site->Issue("ABC-1"))["id"];
    EXPECT_EQ(client
                  ->Put(Path(*site, "/rest/api/2/issue/" + id).c_str(),
                        R"({"fields":{"summary":"by id"}})",
                        "application/json")
                  ->status,
              204);
    auto limited = comment("ABC-1");
    ASSERT_EQ(limited->status, 429) << "the key and the id name one issue";
    EXPECT_EQ(limited->get_header_value("RateLimit-Reason"), "jira-per-issue-on-write");
    EXPECT_EQ(site->Comments("ABC-1").size(), 1u) << "a refused write is not done";
    EXPECT_EQ(comment("ABC-2")->status, 201) << "another issue";
    EXPECT_EQ(client->Get(Path(*site, "/rest/api/2/issue/ABC-1").c_str())->status, 200)
        << "reads are not writes";
    clock.Advance(std::chrono::seconds(1));
    EXPECT_EQ(comment("ABC-1")->status, 201);
}

TEST(PacingTest, LatencyWaitsThroughTheSitesSleep) {
    auto waits = std::make_shared<std::vector<std::chrono::milliseconds>>();
    auto mutex = std::make_shared<std::mutex>();
    SiteOptions options;
    options.latency = std::chrono::milliseconds(50);
    options.sleep = [waits, mutex](std::chrono::milliseconds d) {
        std::lock_guard lock(*mutex);
        waits->push_back(d);
    };
    Json seed = ServerSeed();
    seed["latencyMs"] = 5; // the option wins
    auto site = StartSite(seed, options);
    auto client = ClientFor(*site);
    EXPECT_EQ(client->Get(Path(*site, "/rest/api/2/myself").c_str())->status, 200);
    site->SetLatency(std::chrono::milliseconds(0));
    EXPECT_EQ(client->Get(Path(*site, "/rest/api/2/myself").c_str())->status, 200);
    std::lock_guard lock(*mutex);
    EXPECT_EQ(*waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(50)}));
    EXPECT_EQ(site->Dump()["latencyMs"], 0);
}

TEST(PacingTest, TheSitesClockWithItsSkewStampsEverything) {
    ManualClock clock;
    SiteOptions options;
    options.clock = clock.Fn();
    options.clockSkew = std::chrono::seconds(-30);
    Json seed = CloudSeed(); // zone +0000
    auto site = StartSite(seed, options);
    auto client = ClientFor(*site);
    auto created = client->Post("/rest/api/2/issue",
                                R"({"fields":{"project":{"key":"CLD"},"issuetype":{"name":"Task"},
                                    "summary":"skewed"}})",
                                "application/json");
    ASSERT_EQ(created->status, 201);
    const std::string key = BodyOf(created)["key"];
    clock.Advance(std::chrono::seconds(10));
    ASSERT_TRUE(site->EditIssue(key, {{"fields", {{"summary", "later"}}}}));
    const Json fields = (*site->Issue(key))["fields"];
    EXPECT_EQ(fields["created"], "2024-03-05T09:59:30.000+0000");
    EXPECT_EQ(fields["updated"], "2024-03-05T09:59:40.000+0000");
    EXPECT_EQ(site->Changelog(key)[0]["created"], "2024-03-05T09:59:40.000+0000");
    EXPECT_EQ(site->Now(),
              std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.Ms() - 30000)));
    const JournalEntry post = site->Journal("POST", "/issue")[0];
    EXPECT_EQ(post.received,
              std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.Ms() - 40000)))
        << "received on the site's clock";
    EXPECT_EQ(site->Dump()["clockSkewSeconds"], -30);
    seed["clockSkewSeconds"] = 45;
    auto ahead = StartSite(seed, clock);
    EXPECT_EQ(ahead->Now(),
              std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.Ms() + 45000)));
}

// A connection of its own that sends one request and leaves the connection open.
int openAndAsk(int port, const std::string& path) {
    const int fd = ConnectTo(port);
    if (fd < 0) {
        return -1;
    }
    // Give up on an answer that does not come instead of hanging the test.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string request = "GET " + path
                                + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Authorization: Basic YWxpY2U6YWxpY2UtcHc=\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

TEST(PacingTest, SeventeenKeptAliveConnectionsAreServedAtOnceAndCounted) {
    auto site = StartSite(ServerSeed());
    std::vector<int> fds;
    for (int n = 0; n < 17; ++n) {
        fds.push_back(openAndAsk(site->Port(), Path(*site, "/rest/api/2/myself")));
        ASSERT_GE(fds.back(), 0);
    }
    int answered = 0;
    for (int fd : fds) {
        char buf[64] = {0};
        if (recv(fd, buf, sizeof buf - 1, 0) > 0 && std::string(buf).starts_with("HTTP/1.1 200")) {
            ++answered;
        }
    }
    EXPECT_EQ(answered, 17) << "every connection served while all stay open";
    EXPECT_EQ(site->OpenConnections(), 17);
    EXPECT_EQ(site->PeakConnections(), 17);
    for (int fd : fds) {
        close(fd);
    }
    EXPECT_EQ(site->PeakConnections(), 17) << "the peak stays when connections close";
    site->ResetPeakConnections();
    EXPECT_LE(site->PeakConnections(), 17);
}

TEST(PacingTest, ServerLoginsNeedACaptchaAfterTooManyFailures) {
    Json seed = ServerSeed();
    seed["captchaAfterFailedLogins"] = 2;
    auto site = StartSite(seed);
    const std::string path = Path(*site, "/rest/api/2/myself");
    auto as = [&](const char* user, const char* password) {
        httplib::Client c("127.0.0.1", site->Port());
        c.set_basic_auth(user, password);
        return c.Get(path.c_str());
    };
    EXPECT_EQ(as("alice", "wrong")->status, 401);
    EXPECT_EQ(as("alice", "alice-pw")->status, 200) << "a good login resets the count";
    auto first = as("alice", "wrong");
    EXPECT_EQ(first->status, 401);
    EXPECT_EQ(first->get_header_value("X-Seraph-LoginReason"), "AUTHENTICATED_FAILED");
    EXPECT_EQ(as("alice", "wrong")->status, 401);
    for (const char* password : {"wrong", "alice-pw"}) {
        SCOPED_TRACE(password);
        auto denied = as("alice", password);
        ASSERT_EQ(denied->status, 403);
        EXPECT_EQ(denied->get_header_value("X-Seraph-LoginReason"), "AUTHENTICATION_DENIED");
        EXPECT_TRUE(denied->get_header_value("X-Authentication-Denied-Reason")
                        .starts_with("CAPTCHA_CHALLENGE; login-url="));
    }
    EXPECT_EQ(as("bob", "bob-pw")->status, 200) << "per user";
    httplib::Client bearer("127.0.0.1", site->Port());
    bearer.set_bearer_token_auth("alice-token");
    EXPECT_EQ(bearer.Get(path.c_str())->status, 200) << "tokens need no CAPTCHA";
    EXPECT_EQ(site->Dump()["users"][0]["failedLogins"], 2);

    site->ClearFailedLogins("alice");
    EXPECT_EQ(as("alice", "alice-pw")->status, 200);

    Json cloud = CloudSeed();
    cloud["captchaAfterFailedLogins"] = 1;
    auto cloudSite = StartSite(cloud);
    for (int n = 0; n < 3; ++n) {
        httplib::Client c("127.0.0.1", cloudSite->Port());
        c.set_basic_auth("alice@example.com", "wrong");
        EXPECT_EQ(c.Get("/rest/api/2/myself")->status, 401) << "Cloud has no CAPTCHA";
    }
}

} // namespace
} // namespace quorvex::jirasim::testing
