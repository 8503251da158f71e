// Authentication, the request journal, fault injection and the seed/dump round trip.
#include "core/json.hpp"
#include "sim_test_util.hpp"

#include <algorithm>
#include <chrono>

namespace quorvex::jirasim::testing {
namespace {

TEST(SiteTest, AuthenticatesBasicBearerAndRefusesOthers) {
    auto site = StartSite(ServerSeed());
    const std::string path = Path(*site, "/rest/api/2/myself");

    struct Case {
        const char* name;
        std::function<void(httplib::Client&)> setup;
        int status;
    } cases[] = {
        {"no credentials", [](httplib::Client&) {}, 401},
        {"wrong password", [](httplib::Client& c) { c.set_basic_auth("alice", "nope"); }, 401},
        {"user without password", [](httplib::Client& c) { c.set_basic_auth("nobody", ""); }, 401},
        {"basic", [](httplib::Client& c) { c.set_basic_auth("alice", "alice-pw"); }, 200},
        {"bearer", [](httplib::Client& c) { c.set_bearer_token_auth("alice-token"); }, 200},
        {"wrong bearer", [](httplib::Client& c) { c.set_bearer_token_auth("bob-pw"); }, 401},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        httplib::Client client("127.0.0.1", site->Port());
        tc.setup(client);
        auto r = client.Get(path.c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, tc.status);
        if (tc.status == 401) {
            EXPECT_EQ(
                BodyOf(r)["errorMessages"][0],
                "You are not authenticated. Authentication required to perform this operation.");
        } else {
            EXPECT_EQ(BodyOf(r)["name"], "alice");
        }
    }
}

TEST(SiteTest, CloudUsersLogInByEmailAndAreKnownByAccountId) {
    auto site = StartSite(CloudSeed());
    auto r = ClientFor(*site)->Get("/rest/api/3/myself");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    Json me = BodyOf(r);
    EXPECT_EQ(me["accountId"], "5b10a2844c20165700ede21g");
    EXPECT_FALSE(me.contains("name"));
}

TEST(SiteTest, JournalRecordsRequestsWithoutCredentials) {
    auto site = StartSite(ServerSeed());
    auto client = ClientFor(*site);
    client->set_default_headers({{"Cookie", "JSESSIONID=secret"}});
    auto r = client->Put(Path(*site, "/rest/api/2/issue/ABC-2?notifyUsers=false").c_str(),
                         R"({"fields":{"summary":"New"}})",
                         "application/json");
    ASSERT_TRUE(r);
    auto entries = site->Journal("PUT", "/issue/ABC-2");
    ASSERT_EQ(entries.size(), 1u);
    const JournalEntry& e = entries[0];
    EXPECT_EQ(e.path, "/jira/rest/api/2/issue/ABC-2");
    EXPECT_EQ(e.query, "notifyUsers=false");
    EXPECT_EQ(e.body, R"({"fields":{"summary":"New"}})");
    EXPECT_EQ(e.status, 204);
    EXPECT_EQ(e.user, "alice");
    for (const auto& [name, value] : e.headers) {
        EXPECT_FALSE(EqualFold(name, "authorization"));
        EXPECT_FALSE(EqualFold(name, "cookie"));
        EXPECT_EQ(value.find("alice-pw"), std::string::npos);
    }
}

TEST(SiteTest, UnknownPathsAnswerLikeJira) {
    auto site = StartSite(ServerSeed());
    auto client = ClientFor(*site);
    auto outside = client->Get("/rest/api/2/myself"); // without the context path
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
    auto unknown = client->Get(Path(*site, "/rest/api/2/nothing/here").c_str());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(BodyOf(unknown)["errorMessages"][0],
              "null for uri: " + site->BaseURL() + "/rest/api/2/nothing/here");
}

TEST(SiteTest, StatusFaultsApplyToTheNextMatchesOnly) {
    auto site = StartSite(ServerSeed());
    Fault f;
    f.method = "GET";
    f.pathPattern = "/issue/ABC-1$";
    f.skip = 1;
    f.times = 2;
    f.status = 503;
    f.retryAfter = 7;
    f.body = "busy";
    site->AddFault(f);
    auto client = ClientFor(*site);
    const std::string path = Path(*site, "/rest/api/2/issue/ABC-1");
    std::vector<int> seen;
    for (int n = 0; n < 4; ++n) {
        auto r = client->Get(path.c_str());
        ASSERT_TRUE(r);
        seen.push_back(r->status);
        if (r->status == 503) {
            EXPECT_EQ(r->get_header_value("Retry-After"), "7");
            EXPECT_EQ(r->body, "busy");
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{200, 503, 503, 200}));
    auto other = client->Get(Path(*site, "/rest/api/2/issue/ABC-2").c_str());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
}

TEST(SiteTest, DroppedConnectionGivesTheClientNoAnswer) {
    auto site = StartSite(ServerSeed());
    Fault f;
    f.pathPattern = "/myself";
    f.dropConnection = true;
    site->AddFault(f);
    auto client = ClientFor(*site);
    auto dropped = client->Get(Path(*site, "/rest/api/2/myself").c_str());
    EXPECT_FALSE(dropped);
    auto next = client->Get(Path(*site, "/rest/api/2/myself").c_str());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(site->Journal("GET", "/myself")[0].status, 0);
}

TEST(SiteTest, CutBodyAnnouncesTheWholeLengthThenClosesOrStalls) {
    auto site = StartSite(ServerSeed());
    const std::string body = R"({"key":"ABC-1","fields":{"summary":"a summary"}})";
    Fault f;
    f.pathPattern = "/myself";
    f.status = 200;
    f.body = body;
    f.cutBodyAt = 10;
    site->AddFault(f);
    std::string answer =
        RawExchange(site->Port(), "GET /jira/rest/api/2/myself HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos)
        << answer;
    ASSERT_NE(answer.find("\r\n\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), body.substr(0, 10));

    // A stall holds the connection until the client gives up; stopping the site ends it.
    f.stall = true;
    site->AddFault(f);
    auto client = ClientFor(*site);
    client->set_read_timeout(0, 100000);
    auto stalled = client->Get(Path(*site, "/rest/api/2/myself").c_str());
    EXPECT_FALSE(stalled);
    site->Stop();
}

TEST(SiteTest, LatencyDelaysTheAnswer) {
    auto site = StartSite(ServerSeed());
    Fault f;
    f.pathPattern = "/myself";
    f.latency = std::chrono::milliseconds(30);
    site->AddFault(f);
    auto start = std::chrono::steady_clock::now();
    auto r = ClientFor(*site)->Get(Path(*site, "/rest/api/2/myself").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// The faults a run of requests met, in order ("" for none).
std::vector<std::string> faultsMet(const Site& site) {
    std::vector<std::string> kinds;
    for (const JournalEntry& e : site.Journal()) {
        kinds.push_back(e.fault);
    }
    return kinds;
}

TEST(SiteTest, RandomFaultsRepeatForTheSameSeed) {
    auto draw = [](std::uint64_t seed) {
        auto site = StartSite(ServerSeed());
        RandomFaults faults;
        faults.seed = seed;
        faults.rate = 0.3;
        faults.kinds = {FaultKind::Status500, FaultKind::Status503, FaultKind::Status429};
        faults.pathPattern = "/issue/";
        site->SetRandomFaults(faults);
        auto client = ClientFor(*site);
        for (int n = 0; n < 60; ++n) {
            EXPECT_TRUE(client->Get(Path(*site, "/rest/api/2/issue/ABC-1").c_str()));
        }
        EXPECT_TRUE(client->Get(Path(*site, "/rest/api/2/myself").c_str()));
        auto met = faultsMet(*site);
        EXPECT_EQ(met.back(), "") << "a path outside the pattern meets no fault";
        for (const JournalEntry& e : site->Journal()) {
            const int want = e.fault.empty() ? 200 : std::stoi(e.fault);
            EXPECT_EQ(e.status, want) << e.fault;
        }
        site->ClearFaults();
        EXPECT_TRUE(client->Get(Path(*site, "/rest/api/2/issue/ABC-1").c_str()));
        EXPECT_EQ(site->Journal().back().fault, "") << "cleared";
        return met;
    };
    const auto first = draw(7);
    EXPECT_EQ(draw(7), first);
    EXPECT_NE(draw(8), first);
    const auto faulted =
        std::count_if(first.begin(), first.end(), [](const std::string& k) { return !k.empty(); });
    EXPECT_GT(faulted, 0);
    EXPECT_LT(faulted, 60);
}

TEST(SiteTest, RandomFaultKindsStoreTheWriteOnlyWhenTheAnswerIsLost) {
    struct Case {
        FaultKind kind;
        bool stored;
        int status; // seen by the client; 0: no complete answer
        bool retryAfter = false;
    };

    const Case cases[] = {
        {FaultKind::Status500, false, 500},
        {FaultKind::Status502, false, 502},
        {FaultKind::Status503, false, 503, true},
        {FaultKind::Status429, false, 429, true},
        {FaultKind::Dropped, false, 0},
        {FaultKind::Latency, true, 201},
        {FaultKind::LostDropped, true, 0},
        {FaultKind::Lost502, true, 502},
        {FaultKind::Lost504, true, 504},
        {FaultKind::LostCut, true, 0},
    };
    for (const Case& c : cases) {
        const std::string name(FaultKindName(c.kind));
        SCOPED_TRACE(name);
        auto site = StartSite(ServerSeed());
        RandomFaults faults;
        faults.rate = 1;
        faults.kinds = {c.kind};
        faults.latency = std::chrono::milliseconds(1);
        faults.retryAfter = 4;
        site->SetRandomFaults(faults);
        const Json body = {{"body", "from the fault test"}};
        auto r = ClientFor(*site)->Post(Path(*site, "/rest/api/latest/issue/ABC-1/comment").c_str(),
                                        body.dump(),
                                        "application/json");
        EXPECT_EQ(r ? r->status : 0, c.status);
        if (r && c.retryAfter) {
            EXPECT_EQ(r->get_header_value("Retry-After"), "4");
        }
        site->ClearFaults();
        const auto comments = site->Comments("ABC-1");
        const bool stored = std::any_of(comments.begin(), comments.end(), [](const Json& comment) {
            return comment["body"] == "from the fault test";
        });
        EXPECT_EQ(stored, c.stored);
        const JournalEntry e = site->Journal("POST", "/comment").at(0);
        EXPECT_EQ(e.fault, name);
        if (c.stored) {
            EXPECT_EQ(e.body, body.dump()) << "a handled request is journaled whole";
        }
    }
}

TEST(SiteTest, DumpStartsAnEqualSite) {
    auto site = StartSite(ServerSeed());
    ASSERT_TRUE(site->EditIssue("ABC-2", {{"fields", {{"labels", {"ui", "new"}}}}}));
    ASSERT_TRUE(site->AddComment("ABC-2", "second"));
    ASSERT_TRUE(site->AddAttachment("ABC-2", "notes.txt", "hello"));
    ASSERT_TRUE(site->SetProperty("ABC-2", "sync", {{"at", 1}}));
    Json dump = site->Dump();
    auto copy = StartSite(dump);
    ASSERT_TRUE(copy);
    Json again = copy->Dump();
    EXPECT_EQ(again["issues"], dump["issues"]);
    EXPECT_EQ(again["projects"], dump["projects"]);
    for (const auto& u : dump["users"]) {
        EXPECT_FALSE(u.contains("password"));
    }
}

TEST(SiteTest, TlsSitesServeHttpsWithASharedAuthority) {
    SiteOptions options;
    options.tls = true;
    auto first = Site::Start(CloudSeed(), options);
    auto second = Site::Start(ServerSeed(), options);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE((*first)->BaseURL().starts_with("https://127.0.0.1:"));
    EXPECT_FALSE((*first)->CAFile().empty());
    EXPECT_EQ((*first)->CAFile(), (*second)->CAFile());

    httplib::SSLClient trusted("127.0.0.1", (*first)->Port());
    trusted.set_ca_cert_path((*first)->CAFile().c_str());
    trusted.enable_server_certificate_verification(true);
    trusted.set_basic_auth("alice@example.com", "api-token-1");
    auto me = trusted.Get("/rest/api/3/myself");
    ASSERT_TRUE(me) << httplib::to_string(me.error());
    EXPECT_EQ(BodyOf(me)["self"],
              (*first)->BaseURL() + "/rest/api/3/user?accountId=5b10a2844c20165700ede21g");

    httplib::SSLClient untrusted("127.0.0.1", (*first)->Port());
    untrusted.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusted.Get("/rest/api/3/myself")) << "a client must trust the site's authority";
    httplib::Client plain("127.0.0.1", (*first)->Port());
    auto refused = plain.Get("/rest/api/3/myself");
    EXPECT_TRUE(!refused || refused->status >= 400) << "no plain http on a TLS site";
    EXPECT_TRUE(ClientFor(*StartSite(CloudSeed()))->Get("/rest/api/3/myself"))
        << "plain stays plain";
}

TEST(SiteTest, RefusesBadSeeds) {
    const char* bad[] = {
        R"({"flavour": "mainframe"})",
        R"({"projects": [{"name": "no key"}]})",
        R"({"projects": [{"key": "A"}], "issues": [{"key": "A-1", "issuetype": "Nope"}]})",
        R"({"flavour": "cloud", "users": [{"name": "x"}]})",
        R"({"projects": [{"key": "A"}], "issues": [{"key": "A-1", "parent": "A-9"}]})",
        R"({"issues": )",
    };
    for (const char* seed : bad) {
        SCOPED_TRACE(seed);
        EXPECT_FALSE(Site::Start(std::string_view(seed)));
    }
}

} // namespace
} // namespace quorvex::jirasim::testing
