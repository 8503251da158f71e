#include "jira/base_client.hpp"
#include "jira/catalogue_service.hpp"
#include "jira/meta_service.hpp"
#include "jira/project_service.hpp"
#include "support/service_fixture.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

using testing::OnlyRequest;

// A base client of the report logged in to a jira-sim site.
struct BaseSite {
    std::unique_ptr<jirasim::Site> site;
    std::shared_ptr<BaseClient> base;
};

BaseSite startBaseSite(const Json& seed, const char* user, const char* password) {
    BaseSite s;
    auto started = jirasim::Site::Start(seed);
    if (!started) {
        ADD_FAILURE() << started.error().text();
        return s;
    }
    s.site = std::move(*started);
    auto auth = std::make_shared<http::BasicAuthTransport>(user, password);
    auto base = BaseClient::New(auth->Client(), s.site->BaseURL());
    EXPECT_TRUE(base);
    s.base = base ? *base : nullptr;
    return s;
}

BaseSite cloudSite() {
    Json seed = testing::CloudSeed();
    seed["projects"].push_back({{"key", "TWO"}, {"id", "10101"}, {"name", "Second"}});
    return startBaseSite(seed, "alice@example.com", "api-token-1");
}

TEST(CatalogueService, WithoutBaseClientTheReadsFailAndSendNothing) {
    auto client = NewClient(nullptr, "http://127.0.0.1:1/");
    ASSERT_TRUE(client);
    const MetaService& meta = (*client)->MetaService; // a push client has no base client

    struct Case {
        std::optional<quorvex::Error> err;
        const char* text;
    };

    const Case cases[] = {
        {meta.GetBaseCreateMetaIssueTypes("ABC").err,
         "BaseClient is not set. GetBaseCreateMetaIssueTypes cannot be called."},
        {meta.GetBaseCreateMetaIssueTypeFields("ABC", "1").err,
         "BaseClient is not set. GetBaseCreateMetaIssueTypeFields cannot be called."},
        {meta.GetBaseEditMetaIssueFields("ABC-1").err,
         "BaseClient is not set. GetBaseEditMetaIssueFields cannot be called."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(c.err);
        EXPECT_EQ(c.err->text(), c.text);
    }
}

TEST(CatalogueService, CloudReadsSendTheirPathsAndQueries) {
    BaseSite s = cloudSite();
    ASSERT_TRUE(s.base);
    jirasim::Site& site = *s.site;
    BaseClient* base = s.base.get();

    auto schemes =
        WorkflowSchemeService{base}.CloudGetWorkflowSchemeProjectAssociations({"10100", "10101"});
    ASSERT_FALSE(schemes.err) << schemes.err->text();
    EXPECT_EQ(OnlyRequest(site, "GET", "/workflowscheme/").query, "projectId=10100,10101");
    ASSERT_EQ(schemes.value.Values.size(), 1u);
    EXPECT_EQ(schemes.value.Values[0].ProjectIDs, (std::vector<std::string>{"10100", "10101"}));
    EXPECT_EQ(schemes.value.Values[0].WorkflowScheme.DefaultWorkflow, "jira-sim workflow");

    auto meta = NewCustomClient(s.base)->MetaService.CloudGetBaseCreateMeta("CLD");
    ASSERT_FALSE(meta.err) << meta.err->text();
    EXPECT_EQ(OnlyRequest(site, "GET", "/issue/createmeta").query,
              "expand=projects.issuetypes.fields&projectKeys=CLD");
    ASSERT_EQ(meta.value.Projects.size(), 1u);
    EXPECT_FALSE(meta.value.Projects[0].IssueTypes.empty());
    EXPECT_FALSE(meta.value.Projects[0].IssueTypes[0].Fields.empty());

    CloudSearchStatusesOptions statusOptions;
    statusOptions.ProjectId = "10100";
    statusOptions.MaxResults = 200;
    statusOptions.Expand = "usages";
    auto statuses = StatusService{base}.CloudGetAllStatusesWithContext(&statusOptions);
    ASSERT_FALSE(statuses.err) << statuses.err->text();
    EXPECT_EQ(OnlyRequest(site, "GET", "/statuses/search").query,
              "expand=usages&maxResults=200&projectId=10100");
    ASSERT_FALSE(statuses.value.Values.empty());
    ASSERT_EQ(statuses.value.Values[0].Usages.size(), 1u);
    EXPECT_EQ(statuses.value.Values[0].Usages[0].Project.ID, "10100");

    // Options replace the whole query, the one written into the path too.
    CloudSearchProjectOptions projectOptions;
    projectOptions.Expand = "x";
    projectOptions.Properties = {"a", "b"};
    (void)ProjectService{nullptr, base}.CloudGetProjectUsers("CLD", &projectOptions);
    EXPECT_EQ(OnlyRequest(site, "GET", "/multiProjectSearch").query,
              "Expand=x&Properties=a&Properties=b");
    auto users = ProjectService{nullptr, base}.CloudGetProjectUsers("CLD");
    ASSERT_FALSE(users.err) << users.err->text();
    ASSERT_FALSE(users.value.empty());
    EXPECT_EQ(users.value[0].AccountID, "5b10a2844c20165700ede21g");
}

TEST(CatalogueService, FailuresAreWordedPerOperation) {
    BaseSite s = cloudSite();
    ASSERT_TRUE(s.base);
    BaseClient* base = s.base.get();
    const size_t before = s.site->Journal().size();

    auto noKey = ProjectService{nullptr, base}.CloudGetProject("");
    ASSERT_TRUE(noKey.err);
    EXPECT_EQ(noKey.err->text(), "project id or key is required to request the project details");
    auto noIDs = WorkflowSchemeService{base}.CloudGetWorkflowSchemeProjectAssociations({});
    ASSERT_TRUE(noIDs.err);
    EXPECT_EQ(noIDs.err->text(),
              "problem requesting for the workflow scheme project association. project id/s is "
              "required");
    EXPECT_EQ(s.site->Journal().size(), before) << "nothing is sent";

    const MetaService meta{nullptr, base};
    auto types = meta.GetBaseCreateMetaIssueTypes("NOPE");
    ASSERT_TRUE(types.err);
    EXPECT_TRUE(types.err->text().starts_with(
        "problem retrieving meta issues types: request failed with status code 404."))
        << types.err->text();
    EXPECT_NE(types.err->text().find("No project could be found with key 'NOPE'."),
              std::string::npos);
    EXPECT_EQ(StatusCodeOf(*types.err), 404);
    auto scheme = ProjectService{nullptr, base}.GetBaseProjectPriorityScheme("NOPE");
    ASSERT_TRUE(scheme.err);
    EXPECT_TRUE(scheme.err->text().starts_with(
        "problem retrieving priority scheme : request failed with status code 404."))
        << scheme.err->text();
    auto project = ProjectService{nullptr, base}.CloudGetProject("NOPE");
    ASSERT_TRUE(project.err);
    EXPECT_TRUE(project.err->text().starts_with("request failed with status code 404."))
        << project.err->text();
}

} // namespace
} // namespace quorvex::jira
