/*
 * Tests IssueService against jira-sim, checking the exact request each call sends (path, query,
 * JSON body, headers) and how answers and failures come back. Most tests run on a fresh
 * Server-seeded site whose REST paths sit under /jira, and a few use Cloud seeds. Faults added to
 * the site replace its answer with a fixed status and body, or drop the connection. Most calls
 * return a record of err, resp and value, where resp is null when no HTTP answer arrived and value
 * stays empty on failure.
 */
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "support/service_fixture.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

using testing::OnlyRequest;

// Both booleans follow byKeys, so one flag turns on fieldsByKeys and updateHistory together.
GetQueryOptions queryOptions(std::string fields, std::string expand, bool byKeys = false) {
    GetQueryOptions o;
    o.Fields = std::move(fields);
    o.Expand = std::move(expand);
    o.FieldsByKeys = byKeys;
    o.UpdateHistory = byKeys;
    return o;
}

// Fields and Expand default to empty, so a request built without them leaves those keys out of the
// body.
SearchRequest searchRequest(std::string jql,
                            int maxResults,
                            int startAt,
                            std::vector<std::string> fields = {},
                            std::vector<std::string> expand = {}) {
    SearchRequest r;
    r.Jql = std::move(jql);
    r.MaxResults = maxResults;
    r.StartAt = startAt;
    r.Fields = std::move(fields);
    r.Expand = std::move(expand);
    return r;
}

// Builds a fault that answers matching requests with the given status and body instead of the
// site's own answer.
jirasim::Fault
answerWith(std::string method, std::string pathPattern, int status, std::string body) {
    jirasim::Fault f;
    f.method = std::move(method);
    f.pathPattern = std::move(pathPattern);
    f.status = status;
    f.body = std::move(body);
    return f;
}

class IssueServiceTest : public ::testing::Test {
protected:
    // Each test starts a new site, so journals, edits and faults never carry over between tests.
    void SetUp() override { sim = testing::StartSimSite(testing::ServerSeed()); }

    const IssueService& issues() const { return sim.client->IssueService; }

    jirasim::Site& site() { return *sim.site; }

    testing::SimSite sim;
};

TEST_F(IssueServiceTest, GetIssueWithoutKeySendsNothing) {
    // An empty key is refused before any request is built, so resp stays null and the journal
    // stays empty.
    auto r = issues().GetIssue("");
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->text(), "issue id or key is required to get a jira issue");
    EXPECT_EQ(r.resp, nullptr);
    EXPECT_TRUE(site().Journal().empty());
}

TEST_F(IssueServiceTest, GetIssuePutsOptionsIntoTheQueryInKeyOrder) {
    struct Case {
        const char* name;
        GetQueryOptions options;
        const char* query;
    };

    // Query keys come out in alphabetical order and commas are encoded as %2C. Booleans appear
    // only when true, and empty strings are left out, so setting nothing gives an empty query.
    const Case cases[] = {
        {"fields and expand",
         queryOptions("summary,status", "changelog"),
         "expand=changelog&fields=summary%2Cstatus"},
        {"booleans written as true",
         queryOptions("", "", true),
         "fieldsByKeys=true&updateHistory=true"},
        {"nothing set", queryOptions("", ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site().ClearJournal();
        auto r = issues().GetIssue("ABC-1", &c.options);
        ASSERT_FALSE(r.err) << r.err->text();
        EXPECT_EQ(r.value.Key, "ABC-1");
        auto call = OnlyRequest(site(), "GET", "/issue/");
        EXPECT_EQ(call.path, "/jira/rest/api/2/issue/ABC-1");
        EXPECT_EQ(call.query, c.query);
        // Content-Type is application/json even on this GET.
        EXPECT_EQ(testing::HeaderOf(call, "Content-Type"), "application/json");
    }
}

TEST_F(IssueServiceTest, GetIssueOfUnknownKeyCarriesTheStatus) {
    auto r = issues().GetIssue("ABC-99");
    ASSERT_TRUE(r.err);
    ASSERT_NE(r.resp, nullptr);
    EXPECT_EQ(r.resp->StatusCode, 404);
    // StatusCodeOf reads the 404 back out of the error, so a caller holding only the error can
    // still branch on the status.
    EXPECT_EQ(StatusCodeOf(*r.err), 404);
    EXPECT_TRUE(r.err->text().starts_with("request failed with status code 404.")) << r.err->text();
    // On failure the value stays default-constructed, so its Key is empty.
    EXPECT_EQ(r.value.Key, "");
}

TEST_F(IssueServiceTest, KeysCannotReachAnotherResource) {
    // Escaped as one path segment, a key holding "/", "?" or ".." names no other resource.
    for (const char* key : {"../../project/ABC", "ABC-1?fields=x"}) {
        SCOPED_TRACE(key);
        site().ClearJournal();
        auto r = issues().GetIssue(key);
        ASSERT_TRUE(r.err);
        ASSERT_NE(r.resp, nullptr);
        EXPECT_EQ(r.resp->StatusCode, 404);
        auto calls = site().Journal();
        ASSERT_EQ(calls.size(), 1U);
        // Exactly one request is sent, and its decoded path ends with the whole key and its query
        // is empty. This shows the escaped "/" and "?" stayed inside one segment, and the 404
        // follows because no issue has that literal key.
        EXPECT_EQ(calls[0].path, std::string("/jira/rest/api/2/issue/") + key);
        EXPECT_EQ(calls[0].query, "");
    }
}

TEST_F(IssueServiceTest, SearchGetLeavesOutZeroValues) {
    SearchOptions options;
    // Only MaxResults and Fields are set; zero or empty options are left out. The JQL is encoded
    // with "+" for spaces and %3D for "=".
    options.MaxResults = 50;
    options.Fields = "summary,labels";
    auto r = issues().SearchGet("project = ABC ORDER BY key", &options);
    ASSERT_FALSE(r.err) << r.err->text();
    auto call = OnlyRequest(site(), "GET", "/search");
    EXPECT_EQ(call.path, "/jira/rest/api/latest/search");
    EXPECT_EQ(call.query, "fields=summary%2Clabels&jql=project+%3D+ABC+ORDER+BY+key&maxResults=50");
    ASSERT_EQ(r.value.Issues.size(), 2U);
    EXPECT_EQ(r.value.Issues[0].Key, "ABC-1");
    // Jira's "startAt"/"maxResults" fill the record's "startat"/"maxresults".
    EXPECT_EQ(r.value.MaxResults, 50);
    // Total counts both seeded ABC issues.
    EXPECT_EQ(r.value.Total, 2);
}

TEST_F(IssueServiceTest, SearchPostSendsOnlyTheSetKeys) {
    struct Case {
        const char* name;
        SearchRequest request;
        Json body;
    };

    // StartAt 0 and empty fields or expand are dropped from the body, while maxResults always
    // stays. Set fields and expand are sent as JSON arrays.
    const Case cases[] = {
        {"start index zero, no fields, no expand",
         searchRequest("project = ABC", 50, 0),
         {{"jql", "project = ABC"}, {"maxResults", 50}}},
        {"everything",
         searchRequest("project = ABC", 1, 1, {"summary"}, {"changelog"}),
         {{"jql", "project = ABC"},
          {"fields", {"summary"}},
          {"maxResults", 1},
          {"startAt", 1},
          {"expand", {"changelog"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site().ClearJournal();
        auto r = issues().SearchPost(c.request);
        ASSERT_FALSE(r.err) << r.err->text();
        auto call = OnlyRequest(site(), "POST", "/search");
        EXPECT_EQ(call.path, "/jira/rest/api/latest/search");
        EXPECT_EQ(Json::parse(call.body), c.body);
        EXPECT_FALSE(r.value.Issues.empty());
    }
}

TEST(IssueServiceCloud, SearchJQLPagesByTokenWithTheEnhancedShape) {
    Json seed = testing::CloudSeed();
    seed["searchApi"] = "enhanced";
    seed["issues"].push_back({{"key", "CLD-2"}, {"issuetype", "Task"}, {"summary", "Two"}});
    auto sim = testing::StartSimSite(seed);
    const IssueService& issues = sim.client->IssueService;
    SearchJQLRequest request;
    request.Jql = "project = CLD ORDER BY key ASC";
    request.MaxResults = 1;
    request.Fields = {"summary"};
    request.Expand = "changelog";
    request.ReconcileIssues = {10001};
    // With MaxResults 1 over the two CLD issues, the first page holds only CLD-1 and returns a
    // token for the next page. In this shape expand is a single string and reconcileIssues is a
    // list of numbers.
    auto first = issues.SearchJQL(request);
    ASSERT_FALSE(first.err) << first.err->text();
    auto call = OnlyRequest(*sim.site, "POST", "/search");
    EXPECT_EQ(call.path, "/rest/api/2/search/jql");
    EXPECT_EQ(Json::parse(call.body),
              Json::parse(R"({"jql":"project = CLD ORDER BY key ASC","maxResults":1,
                  "fields":["summary"],"expand":"changelog","reconcileIssues":[10001]})"));
    ASSERT_EQ(first.value.Issues.size(), 1u);
    EXPECT_EQ(first.value.Issues[0].Fields->Summary, "One");
    EXPECT_FALSE(first.value.IsLast);
    ASSERT_FALSE(first.value.NextPageToken.empty());

    // Sending the returned token fetches the next page. The last page sets IsLast and carries no
    // token.
    request.NextPageToken = first.value.NextPageToken;
    auto second = issues.SearchJQL(request);
    ASSERT_FALSE(second.err) << second.err->text();
    ASSERT_EQ(second.value.Issues.size(), 1u);
    EXPECT_EQ(second.value.Issues[0].Key, "CLD-2");
    EXPECT_TRUE(second.value.IsLast);
    EXPECT_TRUE(second.value.NextPageToken.empty());
}

TEST_F(IssueServiceTest, SearchWithBadJqlFails) {
    // The doubled "=" makes the JQL invalid, so the site answers 400 and the error keeps the
    // response.
    auto r = issues().SearchPost(searchRequest("project = = ABC", 0, 0));
    ASSERT_TRUE(r.err);
    ASSERT_NE(r.resp, nullptr);
    EXPECT_EQ(r.resp->StatusCode, 400);
}

TEST_F(IssueServiceTest, GetCustomFieldsKeepsOnlyCustomFieldsWithTheirNulls) {
    // Nulling customfield_10020 checks that a null custom field, if returned, stays null rather
    // than taking a value.
    ASSERT_TRUE(site().EditIssue("ABC-2", {{"fields", {{"customfield_10020", nullptr}}}}));
    auto r = issues().GetCustomFields("ABC-2");
    ASSERT_FALSE(r.err) << r.err->text();
    ASSERT_TRUE(r.value.contains("customfield_10014"));
    EXPECT_EQ(r.value.at("customfield_10014"), Json("ABC-1"));
    // Every kept key contains "customfield", so standard fields such as summary are filtered out.
    for (const auto& [id, value] : r.value) {
        EXPECT_NE(id.find("customfield"), std::string::npos) << id;
    }
    EXPECT_FALSE(r.value.contains("summary"));
    if (r.value.contains("customfield_10020")) {
        EXPECT_TRUE(r.value.at("customfield_10020").is_null());
    }
    // The read is a single GET on the latest REST path.
    EXPECT_EQ(OnlyRequest(site(), "GET", "/issue/").path, "/jira/rest/api/latest/issue/ABC-2");
}

// A search asking for "*all" carries the same custom fields as the issue read; an issue
// from such a search is not read again, any other issue is.
TEST_F(IssueServiceTest, CustomFieldsOfAnIssueFromAnAllFieldsSearchNeedNoRead) {
    ASSERT_TRUE(site().EditIssue("ABC-2", {{"fields", {{"customfield_10020", nullptr}}}}));
    auto read = issues().GetCustomFields("ABC-2");
    ASSERT_FALSE(read.err) << read.err->text();
    SearchRequest request;
    request.Jql = "key = ABC-2";
    // "*all" asks for every field, so the found issue already holds the same custom fields that
    // the direct read returned.
    request.Fields = {"summary", "*all"};
    auto page = issues().SearchPost(request);
    ASSERT_FALSE(page.err) << page.err->text();
    ASSERT_EQ(page.value.Issues.size(), 1u);
    Issue found = page.value.Issues.front();
    EXPECT_EQ(IssueFieldsOf(found).Custom, read.value);

    site().ClearJournal();
    // With AllCustomFields set, CustomFieldsOf takes the fields from the issue itself and sends
    // nothing.
    found.AllCustomFields = true;
    auto fromPage = issues().CustomFieldsOf(found);
    ASSERT_FALSE(fromPage.err);
    EXPECT_EQ(fromPage.value, read.value);
    EXPECT_TRUE(site().Journal().empty());

    // With the flag cleared, the same issue is read again from the site with one GET.
    found.AllCustomFields = false;
    auto reread = issues().CustomFieldsOf(found);
    ASSERT_FALSE(reread.err) << reread.err->text();
    EXPECT_EQ(reread.value, read.value);
    EXPECT_EQ(OnlyRequest(site(), "GET", "/issue/").path, "/jira/rest/api/latest/issue/ABC-2");
}

TEST_F(IssueServiceTest, GetCustomFieldsOfAnAnswerWithoutFieldsWarns) {
    struct Case {
        const char* name;
        const char* body;
        std::vector<std::string> messages;
    };

    // A missing fields member logs a warning that names the issue, while a non-object fields value
    // logs nothing. Both give an empty map and no error.
    const Case cases[] = {
        {"no fields member", R"({"key":"ABC-2"})", {"no fields found for issue id (ABC-2)"}},
        {"fields not an object", R"({"fields":[1]})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared for each case, so only this case's answer applies.
        site().ClearFaults();
        site().AddFault(answerWith("GET", "/issue/ABC-2", 200, c.body));
        // The capture collects the log messages written while it lives, which the case compares at
        // the end.
        log::ScopedCapture capture;
        auto r = issues().GetCustomFields("ABC-2");
        EXPECT_FALSE(r.err);
        EXPECT_TRUE(r.value.empty());
        EXPECT_EQ(capture.Messages(), c.messages);
    }
}

TEST_F(IssueServiceTest, DoTransitionSendsOnlyTheTransitionId) {
    auto r = issues().DoTransition("ABC-2", "11");
    ASSERT_FALSE(r.err) << r.err->text();
    // A 204 with no body counts as success, and transition 11 moves ABC-2 to In Progress on the
    // site.
    EXPECT_EQ(r.resp->StatusCode, 204);
    auto call = OnlyRequest(site(), "POST", "/transitions");
    EXPECT_EQ(call.path, "/jira/rest/api/2/issue/ABC-2/transitions");
    EXPECT_EQ(Json::parse(call.body), Json::parse(R"({"transition":{"id":"11"}})"));
    EXPECT_EQ((*site().Issue("ABC-2"))["fields"]["status"]["name"], "In Progress");
}

TEST_F(IssueServiceTest, RefusedTransitionLogsJirasAnswerAndKeepsTheError) {
    site().AddFault(answerWith(
        "POST",
        "/transitions",
        400,
        R"({"errorMessages":["It seems that you have tried to perform a workflow operation that is not valid."]})"));
    log::ScopedCapture capture;
    auto r = issues().DoTransition("ABC-2", "99");
    ASSERT_TRUE(r.err);
    ASSERT_NE(r.resp, nullptr);
    EXPECT_EQ(r.resp->StatusCode, 400);
    EXPECT_TRUE(r.err->text().starts_with("request failed with status code 400."));
    // The raw Jira body is logged once, verbatim, while the returned error keeps the status text.
    EXPECT_EQ(
        capture.Messages(),
        std::vector<std::string>{
            R"({"errorMessages":["It seems that you have tried to perform a workflow operation that is not valid."]})"});
}

TEST_F(IssueServiceTest, GetTransitionAsksForTheOneTransition) {
    auto r = issues().GetTransition("ABC-2", "11");
    ASSERT_FALSE(r.err) << r.err->text();
    auto call = OnlyRequest(site(), "GET", "/transitions");
    // The transition id goes into the transitionId query parameter, so only that one transition
    // comes back.
    EXPECT_EQ(call.query, "transitionId=11");
    ASSERT_EQ(r.value.Transitions.size(), 1U);
    EXPECT_EQ(r.value.Transitions[0].ID, "11");
    EXPECT_EQ(r.value.Transitions[0].Status->Name, "In Progress");
}

TEST_F(IssueServiceTest, AddCommentSendsOnlyTheBody) {
    Comment comment;
    comment.ID = "777";
    comment.Name = "n";
    comment.Author.Name = "bob";
    comment.Visibility.Type = "role";
    comment.Body = "Hello <b>&";
    auto r = issues().AddComment("ABC-2", comment);
    ASSERT_FALSE(r.err) << r.err->text();
    auto call = OnlyRequest(site(), "POST", "/comment");
    EXPECT_EQ(call.path, "/jira/rest/api/latest/issue/ABC-2/comment");
    EXPECT_EQ(call.body, "{\"body\":\"Hello \\u003cb\\u003e\\u0026\"}\n");
    EXPECT_EQ(r.value.Body, "Hello <b>&");
    // The site assigns its own id and records the signed-in user as author, whatever id and author
    // were given.
    EXPECT_NE(r.value.ID, "777");
    EXPECT_EQ(r.value.Author.Name, "alice");
}

TEST_F(IssueServiceTest, UpdateCommentSendsOnlyTheBodyToThatComment) {
    const std::string id = site().AddComment("ABC-2", "Draft").value();
    Comment comment;
    comment.ID = id;
    comment.Author.Name = "bob";
    comment.Body = "Final \u00fc";
    auto r = issues().UpdateComment("ABC-2", comment);
    ASSERT_FALSE(r.err) << r.err->text();
    auto call = OnlyRequest(site(), "PUT", "/comment/");
    // The comment's ID picks the URL, and only the body is sent.
    EXPECT_EQ(call.path, "/jira/rest/api/latest/issue/ABC-2/comment/" + id);
    EXPECT_EQ(Json::parse(call.body), Json::parse(R"({"body":"Final \u00fc"})"));
    EXPECT_EQ(r.value.Body, "Final \u00fc");

    // Id 1 names no comment on ABC-2, so the PUT is answered 404.
    comment.ID = "1";
    auto missing = issues().UpdateComment("ABC-2", comment);
    ASSERT_TRUE(missing.err);
    EXPECT_EQ(missing.resp->StatusCode, 404);
}

TEST_F(IssueServiceTest, GetAllCommentsFollowsTheSitesPagesToTheTotal) {
    Json seed = testing::ServerSeed();
    // With a site page size of 2, five comments arrive in three pages even though the client asks
    // for 5000. startAt advances by the count received (0, 2, 4) until the total is reached.
    seed["commentPageSize"] = 2;
    testing::SimSite paged = testing::StartSimSite(seed);
    std::vector<std::string> want;
    for (int n = 0; n < 5; ++n) {
        want.push_back("comment " + std::to_string(n));
        ASSERT_TRUE(paged.site->AddComment("ABC-2", want.back()));
    }
    auto all = paged.client->IssueService.GetAllComments("ABC-2");
    ASSERT_FALSE(all.err) << all.err->text();
    std::vector<std::string> bodies;
    for (const Comment& c : all.value) {
        bodies.push_back(c.Body);
    }
    EXPECT_EQ(bodies, want);
    std::vector<std::string> queries;
    for (const auto& call : paged.site->Journal("GET", "/comment")) {
        queries.push_back(call.query);
    }
    EXPECT_EQ(queries,
              (std::vector<std::string>{"maxResults=5000&startAt=0",
                                        "maxResults=5000&startAt=2",
                                        "maxResults=5000&startAt=4"}));

    // A 500 on the comment pages fails the whole call and returns an empty list.
    paged.site->AddFault(answerWith("GET", "/comment", 500, "{}"));
    auto failed = paged.client->IssueService.GetAllComments("ABC-2");
    EXPECT_TRUE(failed.err);
    EXPECT_TRUE(failed.value.empty()) << "a failed read is never a partial list";
}

TEST_F(IssueServiceTest, UpdateIssueSendsTheMapAndReturnsDoErrorsUnchanged) {
    auto ok = issues().UpdateIssue("ABC-2", {{"fields", {{"summary", "Card form v2"}}}});
    ASSERT_FALSE(ok.err) << ok.err->text();
    EXPECT_EQ(ok.resp->StatusCode, 204);
    auto call = OnlyRequest(site(), "PUT", "/issue/");
    EXPECT_EQ(call.path, "/jira/rest/api/latest/issue/ABC-2");
    EXPECT_EQ(Json::parse(call.body), Json::parse(R"({"fields":{"summary":"Card form v2"}})"));
    EXPECT_EQ((*site().Issue("ABC-2"))["fields"]["summary"], "Card form v2");

    // An unknown field is refused with 400, and the error text carries a snippet of the answer
    // body.
    auto refused = issues().UpdateIssue("ABC-2", {{"fields", {{"nosuchfield", 1}}}});
    ASSERT_TRUE(refused.err);
    EXPECT_EQ(refused.resp->StatusCode, 400);
    EXPECT_TRUE(refused.err->text().starts_with("request failed with status code 400. Please "
                                                "analyze the request body for more details. "
                                                "Body snippet: {"))
        << refused.err->text();
}

TEST_F(IssueServiceTest, RemoteLinksRoundTrip) {
    // Only url and title are set, so the posted object holds just those two members.
    RemoteLink link;
    link.Object.URL = "https://other.example/browse/SRC-7";
    link.Object.Title = "SRC-7";
    auto added = issues().AddRemoteLink("ABC-2", link);
    ASSERT_FALSE(added.err) << added.err->text();
    EXPECT_EQ(
        Json::parse(OnlyRequest(site(), "POST", "/remotelink").body),
        Json::parse(R"({"object":{"url":"https://other.example/browse/SRC-7","title":"SRC-7"}})"));
    auto links = issues().GetRemoteLinks("ABC-2");
    ASSERT_FALSE(links.err) << links.err->text();
    ASSERT_EQ(links.value.size(), 1U);
    EXPECT_EQ(links.value[0].Object.URL, "https://other.example/browse/SRC-7");

    // Adding a link to an unknown issue fails with 404 and leaves the returned link empty.
    auto missing = issues().AddRemoteLink("ABC-99", link);
    ASSERT_TRUE(missing.err);
    EXPECT_EQ(missing.resp->StatusCode, 404);
    EXPECT_EQ(missing.value.Object.URL, "");
}

TEST_F(IssueServiceTest, IssuePropertiesWrapTheirFailuresWithThePropertyKeyFirst) {
    // The property's JSON value is stored and read back unchanged under the key named in the URL
    // path.
    Json value = {{"lastSync", "2024-03-05"}, {"n", 3}};
    auto set = issues().SetIssueProperty("ABC-2", "mirrantIssueProperty", value);
    ASSERT_FALSE(set.err) << set.err->text();
    EXPECT_EQ(OnlyRequest(site(), "PUT", "/properties/").path,
              "/jira/rest/api/2/issue/ABC-2/properties/mirrantIssueProperty");
    auto got = issues().GetIssueProperty("ABC-2", "mirrantIssueProperty");
    ASSERT_FALSE(got.err) << got.err->text();
    EXPECT_EQ(got.value.Key, "mirrantIssueProperty");
    EXPECT_EQ(got.value.Value, value);

    auto missing = issues().GetIssueProperty("ABC-2", "nothere");
    ASSERT_TRUE(missing.err);
    // Get failures are wrapped with the property key and then the issue, yet StatusCodeOf still
    // finds the 404 inside.
    EXPECT_TRUE(missing.err->text().starts_with(
        "getting issue property with key: (nothere) from issue (ABC-2): request failed with "
        "status code 404."))
        << missing.err->text();
    ASSERT_NE(missing.resp, nullptr);
    EXPECT_EQ(missing.resp->StatusCode, 404);
    EXPECT_EQ(StatusCodeOf(*missing.err), 404);

    // Set failures use their own wrapper text, again naming the key before the issue.
    auto setMissing = issues().SetIssueProperty("ABC-99", "p", 1);
    ASSERT_TRUE(setMissing.err);
    EXPECT_TRUE(setMissing.err->text().starts_with(
        "problem setting issue property with key: (p) on issue (ABC-99): request failed with "
        "status code 404."))
        << setMissing.err->text();
}

TEST_F(IssueServiceTest, TransportFailureComesBackWithoutResponse) {
    jirasim::Fault drop;
    drop.pathPattern = "/issue/ABC-1";
    drop.times = 0;
    // A dropped connection gives no HTTP answer, so resp is null and the error starts with "No
    // response returned: ".
    drop.dropConnection = true;
    site().AddFault(drop);
    auto r = issues().GetIssue("ABC-1");
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.resp, nullptr);
    EXPECT_TRUE(r.err->text().starts_with("No response returned: ")) << r.err->text();
}

TEST(IssueServiceCloud, ChangeLogPageOrTheJiraErrorOnly) {
    auto sim = testing::StartSimSite(testing::CloudSeed());
    // This update adds one change-log entry to CLD-1, for its labels.
    ASSERT_FALSE(
        sim.client->IssueService.UpdateIssue("CLD-1", {{"fields", {{"labels", {"uno"}}}}}).err);
    // startAt and maxResults are passed as strings and written into the query in that order.
    auto page = sim.client->IssueService.CloudGetIssueChangeLogs("CLD-1", "0", "100");
    ASSERT_TRUE(page) << page.error().text();
    auto call = OnlyRequest(*sim.site, "GET", "/changelog");
    EXPECT_EQ(call.path, "/rest/api/2/issue/CLD-1/changelog");
    EXPECT_EQ(call.query, "startAt=0&maxResults=100");
    ASSERT_EQ(page->Values.size(), 1U);
    ASSERT_FALSE(page->Values[0].Items.empty());
    EXPECT_EQ(page->Values[0].Items[0].Field, "labels");

    auto missing = sim.client->IssueService.CloudGetIssueChangeLogs("CLD-99", "0", "100");
    ASSERT_FALSE(missing);
    // On failure the result holds only the Jira error and no page.
    EXPECT_TRUE(missing.error().text().starts_with("request failed with status code 404."));
}

} // namespace
} // namespace quorvex::jira
