/*
 * Runs MetaService and ProjectService against a simulated site seeded with a server or a cloud
 * layout. Tests check the request path recorded in the site's journal, the decoded answer, and how
 * a failed read is reported. Server paths sit under /jira/rest/api/2. Cloud paths have no /jira
 * part and use api/3 for issue types but api/2 for fields. Each ServerMetaTest starts a fresh
 * site, so journals begin empty and versions created in one test are gone in the next.
 */
#include "jira/client.hpp"
#include "jira/meta_service.hpp"
#include "jira/project_service.hpp"
#include "support/service_fixture.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

using testing::OnlyRequest;

// A MetaService built with no client returns an error naming the method for each read, without
// sending anything.
TEST(MetaService, WithoutClientEveryReadFailsAndSendsNothing) {
    MetaService meta; // as inside the configuration report's bundle

    struct Case {
        std::optional<quorvex::Error> err;
        const char* text;
    };

    // Every call runs while the array is built; the loop only inspects the stored errors.
    const Case cases[] = {
        {meta.GetCreateMetaIssueTypes("ABC").err,
         "NORVANE Jira Client is not set. GetCreateMetaIssueTypes cannot be called."},
        {meta.GetCreateMetaIssueTypeFields("ABC", "1").err,
         "NORVANE Jira Client is not set. GetCreateMetaIssueTypeFields cannot be called."},
        {meta.GetEditMetaIssueFields("ABC-1").err,
         "NORVANE Jira Client is not set. GetEditMetaIssueFields cannot be called."},
        {meta.CloudGetCreateMetaIssueTypeForProject("ABC").err,
         "NORVANE Jira Client is not set. CloudGetCreateMetaIssueTypes cannot be called"},
        {meta.CloudGetCreateMetaIssueTypeFields("ABC", "1").err,
         "NORVANE Jira Client is not set. CloudGetCreateMetaIssueTypeFields cannot be called"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(c.err);
        // The texts are compared exactly, so the period after the server method names and its
        // absence after the cloud ones both matter.
        EXPECT_EQ(c.err->text(), c.text);
    }
}

// Fixture over one simulated server site; meta() and projects() reach the services through that
// site's client.
class ServerMetaTest : public ::testing::Test {
protected:
    void SetUp() override { sim = testing::StartSimSite(testing::ServerSeed()); }

    // The services are members of the client, so they live only as long as sim.
    const MetaService& meta() const { return sim.client->MetaService; }

    const ProjectService& projects() const { return sim.client->ProjectService; }

    jirasim::Site& site() { return *sim.site; }

    testing::SimSite sim;
};

TEST_F(ServerMetaTest, CreateMetaIssueTypesAndTheirFields) {
    auto types = meta().GetCreateMetaIssueTypes("ABC");
    ASSERT_FALSE(types.err) << types.err->text();
    // The server createmeta request puts the project key in the path, under the /jira context.
    EXPECT_EQ(OnlyRequest(site(), "GET", "/createmeta/").path,
              "/jira/rest/api/2/issue/createmeta/ABC/issuetypes");
    // The Story id is taken from the first answer rather than written in, so the second call uses
    // whatever ids the seed hands out.
    std::string storyID;
    for (const auto& t : types.value.Values) {
        if (t.Name == "Story") {
            storyID = t.Id;
        }
    }
    ASSERT_FALSE(storyID.empty());

    auto fields = meta().GetCreateMetaIssueTypeFields("ABC", storyID);
    ASSERT_FALSE(fields.err) << fields.err->text();
    const MetaIssueField* team = nullptr;
    for (const auto& f : fields.value.Values) {
        if (f.FieldId == "customfield_10020") {
            team = &f;
        }
    }
    ASSERT_NE(team, nullptr);
    // The team field is found by fieldId; its select schema and two allowed values come from the
    // seed.
    EXPECT_EQ(team->Schema.Custom, "com.atlassian.jira.plugin.system.customfieldtypes:select");
    ASSERT_EQ(team->AllowedValues.size(), 2U);
    EXPECT_EQ(team->AllowedValues[0].Value, "Red");
}

// A page size of 2 makes the site split the issue types. The service returns that first page as
// is, with Total above 2 and IsLast false.
TEST_F(ServerMetaTest, OnlyTheFirstCreateMetaPageIsRead) {
    Json seed = testing::ServerSeed();
    seed["createMetaPageSize"] = 2;
    auto small = testing::StartSimSite(seed);
    // Uses a second site, `small`, started with the changed seed; the fixture's own site is not
    // touched.
    auto types = small.client->MetaService.GetCreateMetaIssueTypes("ABC");
    ASSERT_FALSE(types.err) << types.err->text();
    EXPECT_EQ(types.value.Values.size(), 2U);
    EXPECT_GT(types.value.Total, 2);
    EXPECT_FALSE(types.value.IsLast);
    // One journalled createmeta request shows that no further page was fetched.
    EXPECT_EQ(small.site->Journal("GET", "/createmeta/").size(), 1U);
}

// Each read names something the site does not have and expects a 404. The service wraps the error
// with a context prefix, and edit meta adds none. StatusCodeOf still finds 404 under the prefix,
// so wrapping keeps the status.
TEST_F(ServerMetaTest, ReadFailuresAreWrappedWithTheirContext) {
    struct Case {
        const char* name;
        std::function<std::optional<quorvex::Error>()> call;
        const char* prefix;
    };

    // The priority-scheme prefix has a space before its colon; the prefix check is exact, so that
    // space is needed.
    const Case cases[] = {
        {"issue types",
         [&] { return meta().GetCreateMetaIssueTypes("NOPE").err; },
         "problem retrieving meta issues types: request failed with status code 404."},
        {"issue type fields",
         [&] { return meta().GetCreateMetaIssueTypeFields("NOPE", "1").err; },
         "problem retrieving meta issues type fields: request failed with status code 404."},
        {"edit meta",
         [&] { return meta().GetEditMetaIssueFields("ABC-99").err; },
         "request failed with status code 404."},
        {"statuses",
         [&] { return projects().GetProjectStatuses("NOPE").err; },
         "problem retrieving project statuses: request failed with status code 404."},
        {"priority scheme",
         [&] { return projects().GetProjectPriorityScheme("NOPE").err; },
         "problem retrieving priority scheme : request failed with status code 404."},
        {"versions",
         [&] {
             // GetProjectVersions returns a value-or-error result rather than a struct with err,
             // so its error is copied into an optional to fit the case's type.
             auto r = projects().GetProjectVersions("NOPE");
             return r ? std::nullopt : std::optional<quorvex::Error>(r.error());
         },
         "problem retrieving project versions: request failed with status code 404."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto err = c.call();
        ASSERT_TRUE(err);
        EXPECT_TRUE(err->text().starts_with(c.prefix)) << err->text();
        EXPECT_EQ(StatusCodeOf(*err), 404);
    }
}

TEST_F(ServerMetaTest, EditMetaOfAnIssue) {
    auto edit = meta().GetEditMetaIssueFields("ABC-2");
    ASSERT_FALSE(edit.err) << edit.err->text();
    EXPECT_EQ(OnlyRequest(site(), "GET", "/editmeta").path,
              "/jira/rest/api/2/issue/ABC-2/editmeta");
    EXPECT_TRUE(edit.value.Fields.contains("summary"));
}

// Checks one read from each project service against project ABC.
TEST_F(ServerMetaTest, ProjectStatusesSchemeAndVersions) {
    auto project = projects().Get("ABC");
    ASSERT_FALSE(project.err) << project.err->text();
    EXPECT_EQ(project.value.Key, "ABC");
    EXPECT_EQ(project.value.ID, "10000");
    auto missing = projects().Get("NOPE");
    ASSERT_TRUE(missing.err);
    // Get also returns the HTTP response, so a missing project shows both an error and a 404
    // status.
    EXPECT_EQ(missing.resp->StatusCode, 404);

    auto statuses = projects().GetProjectStatuses("ABC");
    ASSERT_FALSE(statuses.err) << statuses.err->text();
    ASSERT_FALSE(statuses.value.empty());
    EXPECT_FALSE(statuses.value[0].Statuses.empty());

    auto scheme = projects().GetProjectPriorityScheme("ABC");
    ASSERT_FALSE(scheme.err) << scheme.err->text();
    // A scheme id of zero would mean the id member was not read.
    EXPECT_NE(scheme.value.ID, 0);

    auto versions = projects().GetProjectVersions("ABC");
    ASSERT_TRUE(versions) << versions.error().text();
    ASSERT_EQ(versions->size(), 2U);
    EXPECT_EQ((*versions)[0].Name, "1.0");
    EXPECT_TRUE((*versions)[0].Released);
}

// Looks up one version the seed has and one it does not.
TEST_F(ServerMetaTest, GetVersionReturnsAnEmptyVersionBesideTheError) {
    auto found = projects().GetVersion("10401");
    ASSERT_FALSE(found.err) << found.err->text();
    EXPECT_EQ(found.value.Name, "2.0");
    auto missing = projects().GetVersion("99999");
    ASSERT_TRUE(missing.err);
    EXPECT_TRUE(missing.err->text().starts_with("request failed with status code 404."));
    // On failure the value is left default-built, so Name and ID are empty rather than partly
    // filled.
    EXPECT_EQ(missing.value.Name, "");
    EXPECT_EQ(missing.value.ID, "");
}

// Only Name and ProjectID are set, so the POST body carries only those two keys.
TEST_F(ServerMetaTest, CreateVersionSendsExactlyTheSetKeys) {
    Version v;
    v.Name = "3.0";
    v.ProjectID = 10000;
    ASSERT_TRUE(projects().CreateVersion(v));
    auto call = OnlyRequest(site(), "POST", "/version");
    EXPECT_EQ(call.path, "/jira/rest/api/2/version");
    // The encoder ends its output with a newline, which the exact body comparison includes.
    EXPECT_EQ(call.body, "{\"name\":\"3.0\",\"projectId\":10000}\n");
    auto versions = projects().GetProjectVersions("ABC");
    ASSERT_TRUE(versions);
    // The new version is listed last by the site.
    EXPECT_EQ(versions->back().Name, "3.0");

    // Sending the same name again is refused by the site with a 400.
    Version duplicate = v;
    auto refused = projects().CreateVersion(duplicate);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("request failed with status code 400."))
        << refused.error().text();
}

// Cloud paths have no /jira context. Issue types come from api/3, while the fields of one type
// come from api/2.
TEST(CloudMetaService, CreateMetaIssueTypesAndFields) {
    auto sim = testing::StartSimSite(testing::CloudSeed());
    auto types = sim.client->MetaService.CloudGetCreateMetaIssueTypeForProject("CLD");
    ASSERT_FALSE(types.err) << types.err->text();
    EXPECT_EQ(OnlyRequest(*sim.site, "GET", "/createmeta/").path,
              "/rest/api/3/issue/createmeta/CLD/issuetypes");
    ASSERT_FALSE(types.value.IssueTypes.empty());
    const std::string typeID = types.value.IssueTypes[0].ID;

    auto fields = sim.client->MetaService.CloudGetCreateMetaIssueTypeFields("CLD", typeID);
    ASSERT_FALSE(fields.err) << fields.err->text();
    // The last journalled createmeta request is the fields read, which carries the type id taken
    // from the first answer.
    EXPECT_EQ(sim.site->Journal("GET", "/createmeta/").back().path,
              "/rest/api/2/issue/createmeta/CLD/issuetypes/" + typeID);
    bool hasSummary = false;
    for (const auto& f : fields.value.Fields) {
        hasSummary = hasSummary || f.FieldId == "summary";
    }
    EXPECT_TRUE(hasSummary);

    // A missing cloud project gets its own prefix, "problem retrieving meta issue type".
    auto missing = sim.client->MetaService.CloudGetCreateMetaIssueTypeForProject("NOPE");
    ASSERT_TRUE(missing.err);
    EXPECT_TRUE(missing.err->text().starts_with(
        "problem retrieving meta issue type: request failed with status code 404."))
        << missing.err->text();
}

} // namespace
} // namespace quorvex::jira
