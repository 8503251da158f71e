/*
 * Tests the Jira issue-conversion wizard against jira-sim. The first part checks how the token and
 * guid are pulled from a wizard page's HTML. The rest checks the URL-encoded form each wizard step
 * posts, and a full sub-task conversion on a cookie-keeping client. The session that the first
 * page returns is passed unchanged to every later step. Every form body carries that token and
 * guid.
 */
#include "http/client.hpp"
#include "jira/client.hpp"
#include "jira/issue_conversion_service.hpp"
#include "support/service_fixture.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

using testing::OnlyRequest;

// This is the exact error for any page that is missing the token or the guid. Empty input fails
// with some other text, so the loop does not compare it.
constexpr const char* kNoSession =
    "Cannot find token or guid from the initial page load. Conversion is unable to proceed.";

TEST(IssueConversionSession, ReadFromTheFirstElementsWithTheirIDs) {
    struct Case {
        const char* name;
        const char* html;
        const char* wantToken; // nullptr: the extraction fails
        const char* wantGuid;
    };

    // Together the cases show that the ids must match exactly and tag and attribute names match in
    // any case. Entities such as &amp; are decoded. The first match in document order wins, and an
    // empty guid counts as missing.
    const Case cases[] = {
        {"wizard page",
         R"(<html><head><meta id="atlassian-token" content="T1&amp;x"></head>
            <body><form><input type="hidden" id="guid" value="G1"></form></body></html>)",
         "T1&x",
         "G1"},
        {"two guids: the first in document order",
         R"(<html><head><meta id="atlassian-token" content="T"></head><body>
            <div><div><input id="guid" value="first"></div></div><input id="guid" value="second">
            </body></html>)",
         "T",
         "first"},
        {"unclosed tags and upper-case names",
         R"(<HTML><BODY><P><META ID="atlassian-token" CONTENT="T"><INPUT ID="guid" VALUE="G">)",
         "T",
         "G"},
        {"empty guid",
         R"(<meta id="atlassian-token" content="T"><input id="guid" value="">)",
         nullptr,
         nullptr},
        {"no token (a login page)",
         R"(<html><body><form action="login.jsp"><input id="guid" value="G"></form></body></html>)",
         nullptr,
         nullptr},
        {"names that only contain the ids",
         R"(<meta id="atlassian-token-x" content="T"><input name="guid" value="G">)",
         nullptr,
         nullptr},
        {"not HTML at all", "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = extractIssueConversionSessionData(c.html);
        if (c.wantToken == nullptr) {
            ASSERT_FALSE(session);
            // The error text for empty input is not fixed here, so only the failure itself is
            // checked.
            if (std::string_view(c.html).empty()) {
                continue;
            }
            EXPECT_EQ(session.error().text(), kNoSession);
            continue;
        }
        ASSERT_TRUE(session) << session.error().text();
        EXPECT_EQ(session->Token, c.wantToken);
        EXPECT_EQ(session->Guid, c.wantGuid);
    }
}

// A client that keeps cookies, as the push makes for the conversion.
struct SessionSite {
    testing::SimSite sim;
    std::unique_ptr<Client> client;
};

SessionSite startSessionSite() {
    // The expected paths below start with /jira, the context path carried in this Server site's
    // base URL.
    SessionSite s{testing::StartSimSite(testing::ServerSeed()), nullptr};
    auto auth = std::make_shared<http::BasicAuthTransport>();
    auth->Username = "alice";
    auth->Password = "alice-pw";
    auto http = auth->Client();
    // The cookie jar lets cookies set by one wizard response go out with the next request of the
    // same client.
    http->SetCookieJar(std::make_shared<http::CookieJar>());
    auto client = NewClient(http, s.sim.site->BaseURL());
    EXPECT_TRUE(client);
    // If NewClient fails, the expectation records it and client stays null. Each test then stops
    // at its ASSERT_TRUE(s.client).
    s.client = client ? std::move(*client) : nullptr;
    return s;
}

TEST(IssueConversionService, SendsTheFormsInSortedOrderUnderTheContextPath) {
    SessionSite s = startSessionSite();
    ASSERT_TRUE(s.client);
    const IssueConversionService& pages = s.client->IssueConversionService;

    // The body is URL-encoded with its keys in sorted order (Next, atl_token, guid, id, issuetype,
    // parentIssueKey). ">>" becomes %3E%3E and the space becomes "+".
    ASSERT_TRUE(pages.OpenConvertIssueSetIssueTypePage("10100", "10003", "ABC-1", {"T", "G"}));
    EXPECT_EQ(OnlyRequest(*s.sim.site, "POST", "ConvertIssueSetIssueType").body,
              "Next=Next+%3E%3E&atl_token=T&guid=G&id=10100&issuetype=10003&parentIssueKey=ABC-1");
    ASSERT_TRUE(pages.OpenConvertSubTaskToEpicUpdateFieldsPage(
        "7", {"T", "G"}, {"customfield_10011", "Release 5", "customfield_10012"}));
    const auto epic = OnlyRequest(*s.sim.site, "POST", "ConvertSubTaskUpdateFields");
    EXPECT_EQ(epic.path, "/jira/secure/ConvertSubTaskUpdateFields.jspa");
    EXPECT_EQ(epic.body,
              "Next=Next+%3E%3E&atl_token=T&customfield_10011=Release+5&customfield_10012=-1"
              "&guid=G&id=7");
    EXPECT_EQ(testing::HeaderOf(epic, "Content-Type"), "application/x-www-form-urlencoded");
    ASSERT_TRUE(pages.OpenConvertSubTaskConvert("7", {"T", "G"}));
    EXPECT_EQ(OnlyRequest(*s.sim.site, "POST", "ConvertSubTaskConvert").body,
              "Finish=Finish&atl_token=T&guid=G&id=7");
}

TEST(IssueConversionService, WalksTheSubtaskWizardWithTheSessionOfItsFirstPage) {
    SessionSite s = startSessionSite();
    ASSERT_TRUE(s.client);
    jirasim::Site& site = *s.sim.site;
    // A sub-task under ABC-2 gives the wizard something to convert. The pages take its numeric id,
    // not its key.
    auto created = site.CreateIssue(
        {{"project", "ABC"}, {"issuetype", "Sub-task"}, {"summary", "Child"}, {"parent", "ABC-2"}});
    ASSERT_TRUE(created) << created.error().text();
    const std::string id = site.Issue(*created).value()["id"];
    const IssueConversionService& pages = s.client->IssueConversionService;

    // The session from this GET is reused by each later step, called in wizard order: set issue
    // type, update fields, convert.
    auto session = pages.OpenConvertSubtaskPage(id);
    ASSERT_TRUE(session) << session.error().text();
    EXPECT_EQ(OnlyRequest(site, "GET", "/secure/ConvertSubTask.jspa").query, "id=" + id);
    ASSERT_TRUE(pages.OpenConvertSubtaskSetIssuePage(id, "10002", *session));
    ASSERT_TRUE(pages.OpenConvertSubTaskUpdateFieldsPage(id, *session));
    ASSERT_TRUE(pages.OpenConvertSubTaskConvert(id, *session));
    // After the final step the former sub-task has the issue type Task.
    EXPECT_EQ(site.Issue(*created).value()["fields"]["issuetype"]["name"], "Task");

    // The standard-issue wizard refuses an issue that is already one: no session data.
    auto refused = pages.OpenConvertSubtaskPage(id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), kNoSession);
}

TEST(IssueConversionService, FirstPageFailuresAreWrappedOnlyByTheSubtaskWizard) {
    // No server is expected on port 1 of the loopback address, so both first-page requests fail
    // before any HTML is read.
    auto client = NewClient(nullptr, "http://127.0.0.1:1/jira");
    ASSERT_TRUE(client);
    const IssueConversionService& pages = (*client)->IssueConversionService;
    auto subtask = pages.OpenConvertSubtaskPage("10100");
    ASSERT_FALSE(subtask);
    // Only the sub-task wizard prefixes the failure with its page name and issue id. The
    // standard-issue wizard returns the request error as it is.
    EXPECT_TRUE(subtask.error().text().starts_with(
        "Unable to load the ConvertSubtaskPage for issueId: 10100: "))
        << subtask.error().text();
    auto issue = pages.OpenConvertIssuePage("10100");
    ASSERT_FALSE(issue);
    EXPECT_FALSE(issue.error().text().starts_with("Unable")) << issue.error().text();
}

} // namespace
} // namespace quorvex::jira
