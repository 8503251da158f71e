// The search resources: the old paged one (GET and POST) and Cloud's enhanced search.
#include "sim_test_util.hpp"

#include <fstream>

namespace quorvex::jirasim::testing {
namespace {

std::vector<std::string> keysOf(const Json& page) {
    std::vector<std::string> keys;
    for (const auto& i : page["issues"]) {
        keys.push_back(i.value("key", i.value("id", "")));
    }
    return keys;
}

TEST(SearchTest, GetPagesWithStartAtAndMaxResults) {
    auto site = StartSite(ServerSeed());
    auto client = ClientFor(*site);
    httplib::Params params = {{"jql", "project='ABC' order by created asc"},
                              {"maxResults", "3"},
                              {"fields", "summary,status"}};
    auto first =
        client->Get(Path(*site, "/rest/api/latest/search").c_str(), params, httplib::Headers{});
    ASSERT_EQ(first->status, 200);
    Json page = BodyOf(first);
    EXPECT_EQ(page["startAt"], 0);
    EXPECT_EQ(page["maxResults"], 3);
    EXPECT_EQ(page["total"], 4);
    EXPECT_EQ(keysOf(page), (std::vector<std::string>{"ABC-3", "ABC-1", "ABC-2"}));
    EXPECT_EQ(page["issues"][0]["fields"].size(), 2u);
    params.emplace("startAt", "3");
    Json second = BodyOf(
        client->Get(Path(*site, "/rest/api/latest/search").c_str(), params, httplib::Headers{}));
    EXPECT_EQ(keysOf(second), (std::vector<std::string>{"ABC-4"}));
}

TEST(SearchTest, PostTakesTheBodyAndExpandsTheChangeLog) {
    auto site = StartSite(ServerSeed());
    ASSERT_TRUE(site->Transition("ABC-1", "11"));
    auto client = ClientFor(*site);
    Json body = {{"jql", "issuekey = ABC-1"}, {"maxResults", 50}, {"expand", {"changelog"}}};
    Json page = BodyOf(client->Post(
        Path(*site, "/rest/api/latest/search").c_str(), body.dump(), "application/json"));
    ASSERT_EQ(page["total"], 1);
    EXPECT_EQ(page["issues"][0]["changelog"]["histories"][0]["items"][0]["toString"],
              "In Progress");
}

TEST(SearchTest, BadJqlIs400WithErrorMessages) {
    auto site = StartSite(ServerSeed());
    auto client = ClientFor(*site);
    auto r = client->Post(Path(*site, "/rest/api/latest/search").c_str(),
                          R"({"jql":"project = ZZZ"})",
                          "application/json");
    ASSERT_EQ(r->status, 400);
    EXPECT_EQ(
        BodyOf(r),
        Json::parse(
            R"({"errorMessages":["The value 'ZZZ' does not exist for the field 'project'."],"errors":{}})"));
}

TEST(SearchTest, CloudOldSearchIsGoneUnlessTheSeedKeepsIt) {
    const char* paths[] = {"/rest/api/2/search", "/rest/api/3/search", "/rest/api/latest/search"};
    auto gone = [&](Site& site) {
        auto client = ClientFor(site);
        for (const char* path : paths) {
            SCOPED_TRACE(path);
            auto r = client->Post(path, R"({"jql":"project = CLD"})", "application/json");
            ASSERT_EQ(r->status, 410);
            EXPECT_NE(
                BodyOf(r)["errorMessages"][0].get<std::string>().find("/rest/api/3/search/jql"),
                std::string::npos);
        }
    };
    auto current = StartSite(CloudSeed());
    gone(*current);
    EXPECT_EQ(ClientFor(*current)
                  ->Post("/rest/api/3/search/jql", R"({"jql":"project = CLD"})", "application/json")
                  ->status,
              200);

    Json seed = CloudSeed();
    seed["searchApi"] = "legacy";
    auto older = StartSite(seed);
    for (const char* path : paths) {
        EXPECT_EQ(
            ClientFor(*older)->Post(path, R"({"jql":"project = CLD"})", "application/json")->status,
            200);
    }
    older->SetLegacySearch(false);
    gone(*older);
}

TEST(SearchTest, TheDemoSeedsCloudSiteHasOnlyTheEnhancedSearch) {
    std::ifstream in(QUORVEX_SOURCE_DIR "/examples/demo/jira-sim-seed.json");
    const Json demo = Json::parse(in);
    for (const Json& seed : demo["sites"]) {
        if (seed["flavour"] != "cloud") {
            continue;
        }
        auto site = StartSite(seed);
        httplib::Client client("127.0.0.1", site->Port());
        client.set_basic_auth("sync@example.com", "demo-sync-token");
        EXPECT_EQ(client.Get("/rest/api/2/search?jql=project%3DSHOP")->status, 410);
        EXPECT_EQ(client.Get("/rest/api/3/search/jql?jql=project%3DSHOP")->status, 200);
    }
}

TEST(SearchTest, BothSearchesAnswerTheAskedPropertiesPerIssue) {
    Json seed = CloudSeed();
    seed["searchApi"] = "legacy";
    auto site = StartSite(seed);
    ASSERT_TRUE(site->SetProperty("CLD-1", "sync", {{"to", "T-1"}}));
    ASSERT_TRUE(site->SetProperty("CLD-1", "other", 1));
    auto client = ClientFor(*site);

    struct Case {
        const char* name;
        std::function<httplib::Result()> search;
    };

    const Case cases[] = {
        {"old GET",
         [&] {
             return client->Get(
                 "/rest/api/2/search?jql=key%3DCLD-1&fields=summary&properties=sync,nope");
         }},
        {"old POST",
         [&] {
             return client->Post("/rest/api/2/search",
                                 R"({"jql":"key = CLD-1","fields":["summary"],
                                     "properties":["sync","nope"]})",
                                 "application/json");
         }},
        {"enhanced GET",
         [&] {
             return client->Get("/rest/api/3/search/jql?jql=key%3DCLD-1&fields=summary"
                                "&properties=sync&properties=nope");
         }},
        {"enhanced POST",
         [&] {
             return client->Post("/rest/api/3/search/jql",
                                 R"({"jql":"key = CLD-1","fields":["summary"],
                                     "properties":["sync","nope"]})",
                                 "application/json");
         }},
        {"enhanced POST, ids only",
         [&] {
             return client->Post("/rest/api/3/search/jql",
                                 R"({"jql":"key = CLD-1","properties":["sync"]})",
                                 "application/json");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.search();
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(BodyOf(r)["issues"][0]["properties"], Json({{"sync", {{"to", "T-1"}}}}));
    }
    auto tooMany =
        client->Get("/rest/api/3/search/jql?jql=key%3DCLD-1&properties=a,b,c,d,e,f&fields=summary");
    EXPECT_EQ(tooMany->status, 400);
    EXPECT_FALSE(
        BodyOf(client->Get("/rest/api/2/search?jql=key%3DCLD-1&fields=summary"))["issues"][0]
            .contains("properties"));
}

TEST(SearchTest, RepeatedFieldsParametersAreAllRead) {
    auto site = StartSite(ServerSeed());
    Json page = BodyOf(ClientFor(*site)->Get(
        Path(*site,
             "/rest/api/2/search?jql=key%3DABC-1&fields=summary&fields=status&fields=created")
            .c_str()));
    EXPECT_EQ(page["issues"][0]["fields"].size(), 3u);
}

TEST(SearchTest, EnhancedSearchPagesWithTokens) {
    auto site = StartSite(CloudSeed());
    auto client = ClientFor(*site);
    Json body = {{"jql", "project = CLD order by key asc"}, {"maxResults", 2}};
    Json first = BodyOf(client->Post("/rest/api/3/search/jql", body.dump(), "application/json"));
    EXPECT_FALSE(first.contains("total"));
    EXPECT_EQ(first["isLast"], false);
    ASSERT_EQ(first["issues"].size(), 2u);
    EXPECT_EQ(first["issues"][0], Json({{"id", (*site->Issue("CLD-1"))["id"]}}));
    body["nextPageToken"] = first["nextPageToken"];
    body["fields"] = {"summary"};
    Json second = BodyOf(client->Post("/rest/api/3/search/jql", body.dump(), "application/json"));
    EXPECT_EQ(second["isLast"], true);
    EXPECT_FALSE(second.contains("nextPageToken"));
    ASSERT_EQ(second["issues"].size(), 1u);
    EXPECT_EQ(second["issues"][0]["key"], "CLD-3");
    EXPECT_EQ(second["issues"][0]["fields"], Json::parse(R"({"summary":"Three"})"));

    site->SetEnhancedPageCap(1);
    body.erase("nextPageToken");
    Json capped = BodyOf(client->Post("/rest/api/3/search/jql", body.dump(), "application/json"));
    EXPECT_EQ(capped["issues"].size(), 1u) << "fewer than maxResults when fields are asked for";
    EXPECT_EQ(capped["isLast"], false);

    httplib::Params params = {{"jql", "project = CLD"}, {"nextPageToken", "forged"}};
    EXPECT_EQ(client->Get("/rest/api/3/search/jql", params, httplib::Headers{})->status, 400);
    auto unbounded = client->Get("/rest/api/3/search/jql?jql=order%20by%20key");
    ASSERT_EQ(unbounded->status, 400);
}

TEST(SearchTest, EnhancedSearchRefusesRequestsOutsideItsShape) {
    auto site = StartSite(CloudSeed());
    auto client = ClientFor(*site);
    Json tooMany = Json::array();
    for (int n = 0; n < 51; ++n) {
        tooMany.push_back(10000 + n);
    }

    struct Case {
        const char* name;
        Json body;
        int status;
    };

    const Case cases[] = {
        {"the published members",
         {{"jql", "project = CLD"},
          {"fields", {"summary"}},
          {"expand", "changelog"},
          {"maxResults", 2},
          {"properties", Json::array()},
          {"fieldsByKeys", false},
          {"failFast", false},
          {"reconcileIssues", {10000}}},
         200},
        {"startAt belongs to the old resource", {{"jql", "project = CLD"}, {"startAt", 0}}, 400},
        {"expand is one text here", {{"jql", "project = CLD"}, {"expand", {"changelog"}}}, 400},
        {"fields is a list", {{"jql", "project = CLD"}, {"fields", "summary"}}, 400},
        {"issue ids are numbers", {{"jql", "project = CLD"}, {"reconcileIssues", {"10000"}}}, 400},
        {"at most 50 issues to reconcile",
         {{"jql", "project = CLD"}, {"reconcileIssues", tooMany}},
         400},
        {"not an object", Json::array({"project = CLD"}), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = client->Post("/rest/api/3/search/jql", c.body.dump(), "application/json");
        EXPECT_EQ(r->status, c.status) << r->body;
    }
    auto badId = client->Get("/rest/api/3/search/jql?jql=project%3DCLD&reconcileIssues=x1");
    EXPECT_EQ(badId->status, 400);
    auto ok = client->Get(
        "/rest/api/3/search/jql?jql=project%3DCLD&reconcileIssues=1,2&reconcileIssues=3");
    EXPECT_EQ(ok->status, 200) << ok->body;
}

TEST(SearchTest, EnhancedSearchLagsBehindCreatesUnlessReconciled) {
    Json seed = CloudSeed();
    seed["searchLag"] = 2;
    auto site = StartSite(seed);
    auto client = ClientFor(*site);
    Json create = {
        {"fields",
         {{"project", {{"key", "CLD"}}}, {"issuetype", {{"name", "Task"}}}, {"summary", "Fresh"}}}};
    auto created = client->Post("/rest/api/2/issue", create.dump(), "application/json");
    ASSERT_EQ(created->status, 201) << created->body;
    const std::string id = BodyOf(created)["id"];

    const auto search = [&](bool reconcile) {
        Json body = {{"jql", "summary ~ Fresh"}, {"fields", {"summary"}}};
        if (reconcile) {
            body["reconcileIssues"] = {std::stoll(id)};
        }
        return keysOf(
            BodyOf(client->Post("/rest/api/2/search/jql", body.dump(), "application/json")));
    };
    EXPECT_TRUE(search(false).empty()) << "the first search after the create misses it";
    EXPECT_EQ(search(true), std::vector<std::string>{"CLD-4"}) << "unless it is reconciled";
    EXPECT_EQ(search(false), std::vector<std::string>{"CLD-4"}) << "two searches later";
    EXPECT_EQ(site->Dump()["searchLag"], 2);

    site->SetSearchLag(0);
    ASSERT_EQ(client->Post("/rest/api/2/issue", create.dump(), "application/json")->status, 201);
    EXPECT_EQ(search(false).size(), 2u);
}

TEST(SearchTest, VersionThreeRendersRichTextAsDocuments) {
    auto site = StartSite(CloudSeed());
    ASSERT_TRUE(site->EditIssue("CLD-1", {{"fields", {{"description", "Line one\nLine two"}}}}));
    auto client = ClientFor(*site);
    Json body = {{"jql", "issuekey = CLD-1"}, {"fields", {"description"}}};
    Json v2 = BodyOf(client->Post("/rest/api/2/search/jql", body.dump(), "application/json"));
    EXPECT_EQ(v2["issues"][0]["fields"]["description"], "Line one\nLine two");
    Json v3 = BodyOf(client->Post("/rest/api/3/search/jql", body.dump(), "application/json"));
    const Json& doc = v3["issues"][0]["fields"]["description"];
    EXPECT_EQ(doc["type"], "doc");
    ASSERT_EQ(doc["content"].size(), 2u);
    EXPECT_EQ(doc["content"][1]["content"][0]["text"], "Line two");
}

} // namespace
} // namespace quorvex::jirasim::testing
