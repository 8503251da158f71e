// Metadata and catalogue resources on Server and Cloud sites.
#include "sim_test_util.hpp"

namespace quorvex::jirasim::testing {
namespace {

TEST(MetaTest, ServerCreateMetaGivesOnlyTheFirstPage) {
    Json seed = ServerSeed();
    seed["createMetaPageSize"] = 2;
    auto site = StartSite(seed);
    auto client = ClientFor(*site);
    Json types =
        BodyOf(client->Get(Path(*site, "/rest/api/2/issue/createmeta/ABC/issuetypes").c_str()));
    EXPECT_EQ(types["total"], 5);
    EXPECT_EQ(types["isLast"], false);
    ASSERT_EQ(types["values"].size(), 2u);
    EXPECT_EQ(types["values"][0]["name"], "Epic");
    Json more = BodyOf(
        client->Get(Path(*site, "/rest/api/2/issue/createmeta/ABC/issuetypes?startAt=4").c_str()));
    EXPECT_EQ(more["isLast"], true);
    EXPECT_EQ(more["values"][0]["name"], "Bug");
}

TEST(MetaTest, ServerCreateMetaFieldsCarrySchemaRequiredAndAllowedValues) {
    auto site = StartSite(ServerSeed());
    auto client = ClientFor(*site);
    Json page = BodyOf(client->Get(
        Path(*site, "/rest/api/2/issue/createmeta/ABC/issuetypes/10000?maxResults=100").c_str()));
    std::map<std::string, Json> byId;
    for (const auto& f : page["values"]) {
        byId[f["fieldId"]] = f;
    }
    EXPECT_EQ(byId["summary"]["required"], true);
    EXPECT_EQ(byId["customfield_10011"]["required"], true);
    EXPECT_EQ(byId["customfield_10011"]["schema"]["customId"], 10011);
    EXPECT_EQ(byId["customfield_10020"]["allowedValues"][1]["value"], "Blue");
    EXPECT_EQ(byId["priority"]["allowedValues"].size(), 5u);
    EXPECT_EQ(byId["fixVersions"]["allowedValues"][0]["name"], "1.0");
    EXPECT_FALSE(byId.contains("parent"));
    EXPECT_EQ(
        client->Get(Path(*site, "/rest/api/2/issue/createmeta/ZZZ/issuetypes").c_str())->status,
        404);
}

TEST(MetaTest, CloudCreateMetaUsesItsOwnForms) {
    auto site = StartSite(CloudSeed());
    auto client = ClientFor(*site);
    Json types = BodyOf(client->Get("/rest/api/3/issue/createmeta/CLD/issuetypes"));
    EXPECT_TRUE(types.contains("issueTypes"));
    EXPECT_FALSE(types.contains("values"));
    Json fields = BodyOf(client->Get("/rest/api/2/issue/createmeta/CLD/issuetypes/10002"));
    ASSERT_TRUE(fields.contains("fields"));
    EXPECT_EQ(fields["fields"][0]["key"], "summary");
    Json combined = BodyOf(client->Get(
        "/rest/api/3/issue/createmeta?expand=projects.issuetypes.fields&projectKeys=CLD"));
    EXPECT_EQ(combined["projects"][0]["key"], "CLD");
    EXPECT_TRUE(combined["projects"][0]["issuetypes"][0]["fields"].contains("summary"));
}

TEST(MetaTest, DataCenterNineServesOnlyThePerTypeCreateMetadata) {
    Json seed = ServerSeed();
    seed["version"] = "9.12.2";
    auto site = StartSite(seed);
    auto client = ClientFor(*site);
    auto combined = client->Get(
        Path(*site,
             "/rest/api/2/issue/createmeta?projectKeys=ABC&expand=projects.issuetypes.fields")
            .c_str());
    ASSERT_EQ(combined->status, 404);
    EXPECT_EQ(BodyOf(combined)["errorMessages"][0],
              "Issue does not exist or you do not have permission to see it.");
    EXPECT_EQ(client->Get(Path(*site, "/rest/api/2/issue/createmeta/ABC/issuetypes/10002").c_str())
                  ->status,
              200);
    auto eight = StartSite(ServerSeed());
    EXPECT_EQ(ClientFor(*eight)
                  ->Get(Path(*eight, "/rest/api/2/issue/createmeta?projectKeys=ABC").c_str())
                  ->status,
              200);
}

TEST(MetaTest, ServerInfoDescribesTheSiteWithoutCredentials) {
    struct Case {
        const char* name;
        Json seed;
        const char* version;
        std::vector<int> numbers;
        const char* deployment;
    };

    Json nine = ServerSeed();
    nine["version"] = "9.12.2";
    const Case cases[] = {
        {"server", ServerSeed(), "8.20.10", {8, 20, 10}, "Server"},
        {"data center 9", nine, "9.12.2", {9, 12, 2}, "Server"},
        {"cloud", CloudSeed(), "1001.0.0-SNAPSHOT", {1001, 0, 0}, "Cloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto site = StartSite(c.seed, clock);
        site->SetClockSkew(std::chrono::seconds(-30));
        auto anonymous = ClientFor(*site, false);
        auto r = anonymous->Get(Path(*site, "/rest/api/2/serverInfo").c_str());
        ASSERT_EQ(r->status, 200);
        const Json info = BodyOf(r);
        EXPECT_EQ(info["baseUrl"], site->BaseURL());
        EXPECT_EQ(info["version"], c.version);
        EXPECT_EQ(info["versionNumbers"], Json(c.numbers));
        EXPECT_EQ(info["deploymentType"], c.deployment);
        const std::string time = info["serverTime"];
        EXPECT_TRUE(time.starts_with(c.seed.value("timeZone", "+0000") == "+0100"
                                         ? "2024-03-05T10:59:30.000"
                                         : "2024-03-05T09:59:30.000"))
            << time << ": the site's own clock, 30 s behind";

        auto wrong = ClientFor(*site, false);
        wrong->set_basic_auth("alice", "wrong");
        EXPECT_EQ(wrong->Get(Path(*site, "/rest/api/2/serverInfo").c_str())->status, 401)
            << "wrong credentials are refused even here";
        EXPECT_EQ(anonymous->Get(Path(*site, "/rest/api/2/myself").c_str())->status, 401);
    }
    Json bad = ServerSeed();
    bad["version"] = "next";
    EXPECT_FALSE(Site::Start(bad));
}

TEST(MetaTest, ProjectReads) {
    auto site = StartSite(ServerSeed());
    auto client = ClientFor(*site);
    Json project = BodyOf(client->Get(Path(*site, "/rest/api/2/project/ABC").c_str()));
    EXPECT_EQ(project["id"], "10000");
    EXPECT_EQ(project["lead"]["name"], "alice");
    EXPECT_EQ(project["components"].size(), 2u);
    EXPECT_EQ(BodyOf(client->Get(Path(*site, "/rest/api/2/project/SUP").c_str()))["projectTypeKey"],
              "service_desk");
    Json statuses = BodyOf(client->Get(Path(*site, "/rest/api/2/project/ABC/statuses").c_str()));
    EXPECT_EQ(statuses[0]["name"], "Epic");
    EXPECT_EQ(statuses[0]["statuses"][2]["name"], "Resolved");
    Json scheme =
        BodyOf(client->Get(Path(*site, "/rest/api/2/project/ABC/priorityscheme").c_str()));
    EXPECT_EQ(scheme["optionIds"].size(), 5u);
    EXPECT_EQ(scheme["defaultOptionId"], "3");
    EXPECT_EQ(BodyOf(client->Get(Path(*site, "/rest/api/2/priority").c_str())).size(), 5u);
    Json missing = BodyOf(client->Get(Path(*site, "/rest/api/2/project/ZZZ").c_str()));
    EXPECT_EQ(missing["errorMessages"][0], "No project could be found with key 'ZZZ'.");
    Json edit = BodyOf(client->Get(Path(*site, "/rest/api/2/issue/ABC-3/editmeta").c_str()));
    EXPECT_TRUE(edit["fields"].contains("parent"));
    EXPECT_FALSE(edit["fields"].contains("project"));
}

TEST(MetaTest, VersionsAreListedReadAndCreated) {
    auto site = StartSite(ServerSeed());
    auto client = ClientFor(*site);
    EXPECT_EQ(BodyOf(client->Get(Path(*site, "/rest/api/2/project/ABC/versions").c_str())).size(),
              2u);
    EXPECT_EQ(BodyOf(client->Get(Path(*site, "/rest/api/2/version/10400").c_str()))["name"], "1.0");
    auto missing = client->Get(Path(*site, "/rest/api/2/version/1").c_str());
    EXPECT_EQ(missing->status, 404);
    const std::string path = Path(*site, "/rest/api/2/version");
    auto created =
        client->Post(path.c_str(), R"({"name":"3.0","projectId":10000})", "application/json");
    ASSERT_EQ(created->status, 201);
    EXPECT_EQ(BodyOf(created)["projectId"], 10000);
    auto duplicate =
        client->Post(path.c_str(), R"({"name":"3.0","projectId":10000})", "application/json");
    ASSERT_EQ(duplicate->status, 400);
    EXPECT_EQ(BodyOf(duplicate)["errors"]["name"],
              "A version with this name already exists in this project.");
    EXPECT_EQ(BodyOf(client->Get(Path(*site, "/rest/api/2/project/ABC/versions").c_str())).size(),
              3u);
}

TEST(MetaTest, CloudCatalogueReads) {
    auto site = StartSite(CloudSeed());
    auto client = ClientFor(*site);
    Json priorities = BodyOf(client->Get("/rest/api/3/priority/search?maxResults=2"));
    EXPECT_EQ(priorities["total"], 5);
    EXPECT_EQ(priorities["isLast"], false);
    EXPECT_EQ(priorities["values"].size(), 2u);
    Json statuses = BodyOf(client->Get("/rest/api/3/statuses/search?projectId=10100"));
    EXPECT_EQ(statuses["values"][0]["statusCategory"], "TODO");
    EXPECT_EQ(statuses["values"][0]["usages"][0]["project"]["id"], "10100");
    Json workflows = BodyOf(client->Get("/rest/api/3/workflow/search?expand=transitions,statuses"));
    ASSERT_EQ(workflows["values"].size(), 1u);
    EXPECT_EQ(workflows["values"][0]["transitions"][0]["type"], "initial");
    EXPECT_EQ(workflows["values"][0]["statuses"].size(), 3u);
    Json schemes = BodyOf(client->Get("/rest/api/3/workflowscheme/project?projectId=10100"));
    EXPECT_EQ(schemes["values"][0]["projectIds"][0], "10100");
    EXPECT_EQ(schemes["values"][0]["workflowScheme"]["defaultWorkflow"],
              workflows["values"][0]["id"]["name"]);
    Json users =
        BodyOf(client->Get("/rest/api/3/user/assignable/multiProjectSearch?projectKeys=CLD"));
    EXPECT_EQ(users[0]["accountId"], "5b10a2844c20165700ede21g");
    Json project = BodyOf(client->Get("/rest/api/3/project/CLD"));
    EXPECT_EQ(project["style"], "classic");
    EXPECT_FALSE(BodyOf(client->Get("/rest/api/3/field")).empty());
}

TEST(MetaTest, PrioritySchemeNeedsAnAdministrator) {
    Json seed = ServerSeed();
    seed["users"][1]["administrator"] = false;
    auto site = StartSite(seed);
    auto bob = ClientFor(*site, false);
    bob->set_basic_auth("bob", "bob-pw");
    const std::string path = Path(*site, "/rest/api/2/project/ABC/priorityscheme");
    auto denied = bob->Get(path.c_str());
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status, 403);
    EXPECT_FALSE(BodyOf(denied)["errorMessages"].empty());
    EXPECT_EQ(ClientFor(*site)->Get(path.c_str())->status, 200);
    EXPECT_EQ(site->Dump()["users"][1]["administrator"], false);
}

TEST(MetaTest, TeamManagedCloudProjectsHaveNoWorkflowScheme) {
    Json seed = CloudSeed();
    seed["projects"].push_back({{"key", "NG"}, {"id", "10200"}, {"style", "next-gen"}});
    auto site = StartSite(seed);
    auto client = ClientFor(*site);
    Json project = BodyOf(client->Get("/rest/api/3/project/NG"));
    EXPECT_EQ(project["simplified"], true);
    EXPECT_EQ(project["style"], "next-gen");
    EXPECT_EQ(BodyOf(client->Get("/rest/api/3/project/CLD"))["simplified"], false);
    Json none = BodyOf(client->Get("/rest/api/3/workflowscheme/project?projectId=10200"));
    EXPECT_EQ(none["values"], Json::array());
    Json mixed =
        BodyOf(client->Get("/rest/api/3/workflowscheme/project?projectId=10200,10100,999"));
    ASSERT_EQ(mixed["values"].size(), 1u);
    EXPECT_EQ(mixed["values"][0]["projectIds"], Json::array({"10100"}));
    EXPECT_EQ(site->Dump()["projects"][1]["style"], "next-gen");
    EXPECT_FALSE(Site::Start(Json{{"projects", {{{"key", "A"}, {"style", "odd"}}}}}));
}

} // namespace
} // namespace quorvex::jirasim::testing
