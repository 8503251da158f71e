// Issue resources: read, create, edit with change log, transitions, comments, remote
// links and properties.
#include "sim_test_util.hpp"

namespace quorvex::jirasim::testing {
namespace {

class IssueTest : public ::testing::Test {
protected:
    // Order matters here: the client is built from the running site, so the site has to start
    // first; each test gets a fresh site from the server seed, so writes in one test never reach
    // another.
    void SetUp() override {
        site = StartSite(ServerSeed());
        client = ClientFor(*site);
    }

    // Every helper passes the short REST path through Path, which puts the site's base path in
    // front, so tests can write bare "/rest/api/..." paths.
    httplib::Result get(const std::string& rest) { return client->Get(Path(*site, rest).c_str()); }

    // The Json body is serialised with dump and sent as application/json.
    httplib::Result post(const std::string& rest, const Json& body) {
        return client->Post(Path(*site, rest).c_str(), body.dump(), "application/json");
    }

    // This helper takes a raw string rather than Json, so tests can send malformed JSON, arrays or
    // odd shapes exactly as written.
    httplib::Result put(const std::string& rest, const std::string& body) {
        return client->Put(Path(*site, rest).c_str(), body, "application/json");
    }

    // Declared before client, so destruction runs in reverse order and the client goes before the
    // site it talks to.
    std::unique_ptr<Site> site;
    std::unique_ptr<httplib::Client> client;
};

// Reads the seeded ABC-2 and checks the response shape: self is built from the issue's id, not its
// key, and always under the /rest/api/2 prefix.
TEST_F(IssueTest, ReadsAnIssueInJirasShape) {
    auto r = get("/rest/api/2/issue/ABC-2");
    ASSERT_EQ(r->status, 200);
    Json issue = BodyOf(r);
    EXPECT_EQ(issue["key"], "ABC-2");
    EXPECT_EQ(issue["self"],
              site->BaseURL() + "/rest/api/2/issue/" + issue["id"].get<std::string>());
    const Json& f = issue["fields"];
    EXPECT_EQ(f["issuetype"]["name"], "Story");
    EXPECT_EQ(f["project"]["key"], "ABC");
    EXPECT_EQ(f["status"]["name"], "Open");
    EXPECT_EQ(f["status"]["statusCategory"]["key"], "new");
    EXPECT_EQ(f["assignee"]["name"], "bob");
    EXPECT_EQ(f["assignee"]["key"], "bob");
    EXPECT_EQ(f["created"], "2024-03-05T11:00:00.000+0100");
    EXPECT_EQ(f["fixVersions"][0]["name"], "1.0");
    EXPECT_EQ(f["components"][0]["name"], "Frontend");
    // One custom field holds a bare key string; another is present as null when unset, not left
    // out.
    EXPECT_EQ(f["customfield_10014"], "ABC-1");
    EXPECT_TRUE(f["customfield_10020"].is_null());
    EXPECT_EQ(f["comment"]["comments"][0]["body"], "First!");
    EXPECT_EQ(f["subtasks"][0]["key"], "ABC-3");
    // The changelog is added only when asked for with expand=changelog, as the next test shows.
    EXPECT_FALSE(issue.contains("changelog"));
}

// fields= cuts the fields object down to exactly the two listed fields. ABC-3 is the sub-task of
// ABC-2, so parent resolves to it. An issue that has never been edited shows a changelog total of
// 0.
TEST_F(IssueTest, ReadHonoursFieldsAndExpand) {
    Json issue = BodyOf(get("/rest/api/2/issue/ABC-3?fields=summary,parent&expand=changelog"));
    EXPECT_EQ(issue["fields"].size(), 2u);
    EXPECT_EQ(issue["fields"]["parent"]["key"], "ABC-2");
    EXPECT_EQ(issue["changelog"]["total"], 0);
}

// Each path gets the same 404 message: a missing issue, a sub-resource under an unknown project
// key through /latest, and transitions of a missing issue.
TEST_F(IssueTest, UnknownIssueIs404WithJiraMessages) {
    for (const char* rest : {"/rest/api/2/issue/ABC-99",
                             "/rest/api/latest/issue/NOPE-1/comment",
                             "/rest/api/2/issue/ABC-99/transitions"}) {
        SCOPED_TRACE(rest);
        auto r = get(rest);
        ASSERT_EQ(r->status, 404);
        EXPECT_EQ(BodyOf(r)["errorMessages"][0],
                  "Issue does not exist or you do not have permission to see it.");
    }
}

// Creates through the /latest prefix with the issue type given by id and a parent set, which only
// a sub-task type may carry. The summary holds markup characters that must be stored unescaped.
TEST_F(IssueTest, CreatesAnIssueWith201) {
    auto r = post("/rest/api/latest/issue",
                  {{"fields",
                    {{"project", {{"key", "ABC"}}},
                     {"issuetype", {{"id", "10003"}}},
                     {"parent", {{"key", "ABC-2"}}},
                     {"summary", "Check <expiry> & CVC"},
                     {"priority", {{"name", "High"}}},
                     {"labels", {"a", "b"}},
                     {"customfield_10020", {{"value", "Blue"}}}}}});
    ASSERT_EQ(r->status, 201);
    Json created = BodyOf(r);
    // ABC-1 to ABC-4 are seeded, so the first created issue gets ABC-5.
    EXPECT_EQ(created["key"], "ABC-5");
    EXPECT_EQ(created["self"],
              site->BaseURL() + "/rest/api/2/issue/" + created["id"].get<std::string>());
    // site->Issue reads the store directly, so these checks cover what was stored, not what the
    // response echoed.
    Json issue = *site->Issue("ABC-5");
    EXPECT_EQ(issue["fields"]["summary"], "Check <expiry> & CVC");
    EXPECT_EQ(issue["fields"]["parent"]["key"], "ABC-2");
    EXPECT_EQ(issue["fields"]["priority"]["name"], "High");
    // A reporter is filled in even though the request named none.
    EXPECT_EQ(issue["fields"]["reporter"]["name"], "alice");
    // The select option was given by value, and the stored option also carries its id.
    EXPECT_EQ(issue["fields"]["customfield_10020"]["id"], "10301");
    EXPECT_EQ(issue["fields"]["status"]["name"], "Open");
}

// Each case breaks exactly one rule, and the refusal names the offending field under "errors".
TEST_F(IssueTest, CreateRefusesWhatJiraRefuses) {
    struct Case {
        const char* name;
        Json fields;
        const char* field;
        const char* message;
    } cases[] = {
        {"no project",
         {{"issuetype", {{"name", "Task"}}}, {"summary", "x"}},
         "project",
         "project is required"},
        {"unknown project",
         {{"project", {{"key", "ZZZ"}}}, {"issuetype", {{"name", "Task"}}}, {"summary", "x"}},
         "project",
         "valid project is required"},
        {"unknown type",
         {{"project", {{"key", "ABC"}}}, {"issuetype", {{"id", "999"}}}, {"summary", "x"}},
         "issuetype",
         "valid issue type is required"},
        {"no summary",
         {{"project", {{"key", "ABC"}}}, {"issuetype", {{"name", "Task"}}}},
         "summary",
         "You must specify a summary of the issue."},
        {"sub-task without parent",
         {{"project", {{"key", "ABC"}}}, {"issuetype", {{"name", "Sub-task"}}}, {"summary", "x"}},
         "parent",
         "Issue type is a sub-task but parent issue key or id not specified."},
        {"parent on a standard type",
         {{"project", {{"key", "ABC"}}},
          {"issuetype", {{"name", "Task"}}},
          {"summary", "x"},
          {"parent", {{"key", "ABC-1"}}}},
         "parent",
         "Field 'parent' cannot be set. It is not on the appropriate screen, or unknown."},
        {"required custom field",
         {{"project", {{"key", "ABC"}}}, {"issuetype", {{"name", "Epic"}}}, {"summary", "x"}},
         "customfield_10011",
         "Epic Name is required."},
        {"field of another type",
         {{"project", {{"key", "ABC"}}},
          {"issuetype", {{"name", "Task"}}},
          {"summary", "x"},
          {"customfield_10011", "E"}},
         "customfield_10011",
         "Field 'customfield_10011' cannot be set. It is not on the appropriate screen, or "
         "unknown."},
        {"bad option",
         {{"project", {{"key", "ABC"}}},
          {"issuetype", {{"name", "Task"}}},
          {"summary", "x"},
          {"customfield_10020", {{"value", "Green"}}}},
         "customfield_10020",
         "Option value 'Green' is not valid"},
        {"unknown version",
         {{"project", {{"key", "ABC"}}},
          {"issuetype", {{"name", "Task"}}},
          {"summary", "x"},
          {"fixVersions", {{{"name", "9.9"}}}}},
         "fixVersions",
         "Version name '9.9' is not valid"},
        {"unknown user",
         {{"project", {{"key", "ABC"}}},
          {"issuetype", {{"name", "Task"}}},
          {"summary", "x"},
          {"assignee", {{"name", "zed"}}}},
         "assignee",
         "User 'zed' does not exist."},
        {"label with a blank",
         {{"project", {{"key", "ABC"}}},
          {"issuetype", {{"name", "Task"}}},
          {"summary", "x"},
          {"labels", {"a b"}}},
         "labels",
         "The label 'a b' contains spaces which is invalid."},
    };

    // SCOPED_TRACE tags any failure with the case name.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto r = post("/rest/api/2/issue", {{"fields", tc.fields}});
        ASSERT_EQ(r->status, 400);
        Json body = BodyOf(r);
        // Field errors never go into errorMessages; that key must still be present as an empty
        // array.
        EXPECT_EQ(body["errorMessages"], Json::array());
        EXPECT_EQ(body["errors"][tc.field], tc.message);
    }
    // None of the refused creates stored an issue under the next key.
    EXPECT_FALSE(site->Issue("ABC-5"));
}

// One PUT mixes "fields", which replace values, and "update", which applies an add operation. A
// 204 reply has an empty body.
TEST_F(IssueTest, EditAnswers204AndWritesTheChangeLog) {
    auto r = put(
        "/rest/api/latest/issue/ABC-2",
        R"({"fields":{"labels":["ui","web"],"fixVersions":[{"name":"2.0"}],"summary":"Card form v2"},
                     "update":{"versions":[{"add":{"id":"10400"}}]}})");
    ASSERT_EQ(r->status, 204);
    EXPECT_TRUE(r->body.empty());
    Json issue = *site->Issue("ABC-2");
    EXPECT_EQ(issue["fields"]["summary"], "Card form v2");
    // All changes from one edit go into a single history entry.
    auto log = site->Changelog("ABC-2");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["author"]["name"], "alice");
    // Items follow the order summary, labels, fix versions, versions. Label lists are joined with
    // spaces in fromString and toString, and plain fields keep from and to as null. Version items
    // carry ids. Replacing fix version 1.0 with 2.0 gives two items: one removal with only from
    // set and one addition with only to set.
    Json expected = Json::parse(R"json([
      {"field":"summary","fieldtype":"jira","from":null,"fromString":"Card form (SRC-70)","to":null,"toString":"Card form v2"},
      {"field":"labels","fieldtype":"jira","from":null,"fromString":"ui","to":null,"toString":"ui web"},
      {"field":"Fix Version","fieldtype":"jira","from":"10400","fromString":"1.0","to":null,"toString":null},
      {"field":"Fix Version","fieldtype":"jira","from":null,"fromString":null,"to":"10401","toString":"2.0"},
      {"field":"Version","fieldtype":"jira","from":null,"fromString":null,"to":"10400","toString":"1.0"}])json");
    EXPECT_EQ(log[0]["items"], expected);
    // The stored issue also carries the same items under changelog.histories.
    EXPECT_EQ(issue["changelog"]["histories"][0]["items"], expected);
}

// The label change is valid and the priority is not; the whole edit is refused, so labels stay
// ["ui"] and no history is written.
TEST_F(IssueTest, InvalidEditChangesNothing) {
    auto r = put("/rest/api/2/issue/ABC-2",
                 R"({"fields":{"labels":["x"],"priority":{"name":"Urgent"}}})");
    ASSERT_EQ(r->status, 400);
    EXPECT_EQ(BodyOf(r)["errors"]["priority"], "Priority name 'Urgent' is not valid");
    EXPECT_EQ((*site->Issue("ABC-2"))["fields"]["labels"], Json({"ui"}));
    EXPECT_TRUE(site->Changelog("ABC-2").empty());
}

// From Open, ABC-2 offers two transitions, the first being id 11. Asking with transitionId returns
// that transition if it is offered and an empty list if not. POSTing an id that is not offered is
// refused.
TEST_F(IssueTest, TransitionsFollowTheWorkflow) {
    Json offered = BodyOf(get("/rest/api/2/issue/ABC-2/transitions"));
    ASSERT_EQ(offered["transitions"].size(), 2u);
    EXPECT_EQ(offered["transitions"][0]["id"], "11");
    EXPECT_EQ(offered["transitions"][0]["to"]["name"], "In Progress");
    EXPECT_EQ(
        BodyOf(get("/rest/api/2/issue/ABC-2/transitions?transitionId=21"))["transitions"].size(),
        1u);
    EXPECT_EQ(
        BodyOf(get("/rest/api/2/issue/ABC-2/transitions?transitionId=31"))["transitions"].size(),
        0u);

    auto refused = post("/rest/api/2/issue/ABC-2/transitions", {{"transition", {{"id", "31"}}}});
    ASSERT_EQ(refused->status, 400);
    EXPECT_EQ(BodyOf(refused)["errorMessages"][0],
              "Transition id '31' is not valid for this issue.");

    auto done = post("/rest/api/2/issue/ABC-2/transitions", {{"transition", {{"id", "21"}}}});
    // The status moves to Resolved, and the history records it with status ids in from and to and
    // status names in the strings.
    ASSERT_EQ(done->status, 204);
    EXPECT_EQ((*site->Issue("ABC-2"))["fields"]["status"]["name"], "Resolved");
    auto log = site->Changelog("ABC-2");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["items"][0], Json::parse(R"({"field":"status","fieldtype":"jira","from":"1",
        "fromString":"Open","to":"5","toString":"Resolved"})"));
}

// The comment body is stored verbatim, markup included. Creating a comment gives 201 and updating
// it gives 200; both return the comment.
TEST_F(IssueTest, CommentsAreAddedAndUpdated) {
    auto added = post("/rest/api/latest/issue/ABC-1/comment", {{"body", "Hello <b>"}});
    ASSERT_EQ(added->status, 201);
    Json c = BodyOf(added);
    EXPECT_EQ(c["body"], "Hello <b>");
    EXPECT_EQ(c["author"]["name"], "alice");
    auto updated =
        put("/rest/api/2/issue/ABC-1/comment/" + c["id"].get<std::string>(), R"({"body":"Bye"})");
    ASSERT_EQ(updated->status, 200);
    EXPECT_EQ(BodyOf(updated)["body"], "Bye");
    Json list = BodyOf(get("/rest/api/2/issue/ABC-1/comment"));
    // A total of 1 shows that ABC-1 had no comments before this and that the PUT replaced the body
    // rather than adding a comment.
    EXPECT_EQ(list["total"], 1);
    EXPECT_EQ(list["comments"][0]["body"], "Bye");
    // An empty body is refused.
    EXPECT_EQ(post("/rest/api/2/issue/ABC-1/comment", {{"body", ""}})->status, 400);
    // ABC-1's only comment is the one added above, so an id of 1 that is not that comment's id is
    // a 404.
    EXPECT_EQ(put("/rest/api/2/issue/ABC-1/comment/1", R"({"body":"x"})")->status, 404);
}

// Every body here is the wrong shape: an array, a document object, a number, an extra key, or no
// body at all. Each is refused on both PUT and POST, and the seeded comment is kept.
TEST_F(IssueTest, CommentBodiesOfAnotherShapeAreRefusedAndChangeNothing) {
    const std::string id = site->AddComment("ABC-1", "Kept").value();
    const char* bodies[] = {
        R"(["Bye"])",
        R"({"body":{"type":"doc","version":1,"content":[]}})",
        R"({"body":5})",
        R"({"body":"Bye","text":"Bye"})",
        R"({"visibility":{"type":"role","value":"Users"}})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        auto edited = put("/rest/api/latest/issue/ABC-1/comment/" + id, body);
        ASSERT_EQ(edited->status, 400);
        // Either list may hold the reason, but at least one must not be empty.
        EXPECT_FALSE(BodyOf(edited)["errorMessages"].empty() && BodyOf(edited)["errors"].empty());
        // The raw client call sends the string as written, which the Json-taking post helper could
        // not do.
        EXPECT_EQ(client
                      ->Post(Path(*site, "/rest/api/latest/issue/ABC-1/comment").c_str(),
                             body,
                             "application/json")
                      ->status,
                  400);
    }
    const auto comments = site->Comments("ABC-1");
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0]["body"], "Kept");
}

// Editing through the site rather than over HTTP still moves the updated stamp forward. The check
// uses GE because the clock may not tick between the two calls.
TEST_F(IssueTest, SiteEditOfACommentStampsItsUpdateTime) {
    const std::string id = site->AddComment("ABC-1", "Draft").value();
    const std::string created = site->Comments("ABC-1")[0]["updated"];
    ASSERT_TRUE(site->EditComment("ABC-1", id, "Final"));
    const Json comment = site->Comments("ABC-1")[0];
    EXPECT_EQ(comment["body"], "Final");
    // The comparison is a string comparison, which orders the stamps as long as both have the same
    // fixed format and offset.
    EXPECT_GE(comment["updated"].get<std::string>(), created);
    // An unknown comment id makes EditComment return false.
    EXPECT_FALSE(site->EditComment("ABC-1", "999", "x"));
}

// With commentPageSize set to 2, a request that omits maxResults gets 2. A larger maxResults, such
// as 5000, is capped at 2, and a smaller one is kept.
TEST(IssueComments, AreServedInPagesOfTheSitesSizeWithTheirTotal) {
    Json seed = ServerSeed();
    seed["commentPageSize"] = 2;
    auto site = StartSite(seed);
    auto client = ClientFor(*site);
    for (const char* body : {"one", "two", "three", "four", "five"}) {
        ASSERT_TRUE(site->AddComment("ABC-1", body));
    }

    struct Case {
        const char* query;
        int startAt;
        int maxResults;
        std::vector<std::string> bodies;
    };

    // A startAt past the end returns an empty list but still echoes that startAt, the page size
    // and the total of 5.
    const Case cases[] = {
        {"", 0, 2, {"one", "two"}},
        {"?startAt=2&maxResults=5000", 2, 2, {"three", "four"}},
        {"?startAt=4&maxResults=1", 4, 1, {"five"}},
        {"?startAt=9", 9, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Json page = BodyOf(client->Get(
            Path(*site, std::string("/rest/api/2/issue/ABC-1/comment") + c.query).c_str()));
        EXPECT_EQ(page["startAt"], c.startAt);
        EXPECT_EQ(page["maxResults"], c.maxResults);
        EXPECT_EQ(page["total"], 5);
        std::vector<std::string> bodies;
        for (const Json& comment : page["comments"]) {
            bodies.push_back(comment["body"]);
        }
        EXPECT_EQ(bodies, c.bodies);
    }
    const Json field = (*site->Issue("ABC-1"))["fields"]["comment"];
    EXPECT_EQ(field["comments"].size(), 2u) << "the issue carries the first page only";
    EXPECT_EQ(field["total"], 5);
    // The page size is kept in the dump, so a site restarted from it pages the same way.
    EXPECT_EQ(site->Dump()["commentPageSize"], 2);
}

// With no page size in the seed, 50 is the default, and maxResults=100 returns all 60 comments.
TEST(IssueComments, ComeFiftyToAPageUnlessAskedOtherwise) {
    auto site = StartSite(ServerSeed());
    auto client = ClientFor(*site);
    for (int n = 0; n < 60; ++n) {
        ASSERT_TRUE(site->AddComment("ABC-1", "comment " + std::to_string(n)));
    }
    Json first = BodyOf(client->Get(Path(*site, "/rest/api/2/issue/ABC-1/comment").c_str()));
    EXPECT_EQ(first["comments"].size(), 50u);
    EXPECT_EQ(first["maxResults"], 50);
    Json all =
        BodyOf(client->Get(Path(*site, "/rest/api/2/issue/ABC-1/comment?maxResults=100").c_str()));
    EXPECT_EQ(all["comments"].size(), 60u);
    // Here the issue's own comment field holds all 60 comments, unlike the paged endpoint's
    // default.
    EXPECT_EQ((*site->Issue("ABC-1"))["fields"]["comment"]["comments"].size(), 60u);
}

// A remote link POST returns a numeric id. The list comes back as a bare array, and a link object
// without a url is refused.
TEST_F(IssueTest, RemoteLinksAreAddedAndListed) {
    Json link = {{"object", {{"url", "https://to.example/browse/T-1"}, {"title", "T-1"}}}};
    auto r = post("/rest/api/2/issue/ABC-1/remotelink", link);
    ASSERT_EQ(r->status, 201);
    EXPECT_TRUE(BodyOf(r)["id"].is_number());
    Json list = BodyOf(get("/rest/api/2/issue/ABC-1/remotelink"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["object"]["title"], "T-1");
    EXPECT_EQ(
        post("/rest/api/2/issue/ABC-1/remotelink", {{"object", {{"title", "no url"}}}})->status,
        400);
}

// A property GET gives 404 until the property is written. The first PUT answers 201 and an
// overwrite answers 200. GET returns the key and value wrapped together, and a body that is not
// valid JSON gets 400.
TEST_F(IssueTest, PropertiesAre404UntilWritten) {
    auto missing = get("/rest/api/2/issue/ABC-1/properties/mirrantIssueProperty");
    ASSERT_EQ(missing->status, 404);
    EXPECT_EQ(BodyOf(missing)["errorMessages"][0],
              "The property with key 'mirrantIssueProperty' does not exist.");
    EXPECT_EQ(
        put("/rest/api/2/issue/ABC-1/properties/mirrantIssueProperty", R"({"to":"T-1"})")->status,
        201);
    EXPECT_EQ(
        put("/rest/api/2/issue/ABC-1/properties/mirrantIssueProperty", R"({"to":"T-2"})")->status,
        200);
    Json got = BodyOf(get("/rest/api/2/issue/ABC-1/properties/mirrantIssueProperty"));
    EXPECT_EQ(got, Json::parse(R"({"key":"mirrantIssueProperty","value":{"to":"T-2"}})"));
    EXPECT_EQ(put("/rest/api/2/issue/ABC-1/properties/bad", "{nope")->status, 400);
    const Json longest = std::string(32766, 'x'); // 32768 characters with its quotes
    EXPECT_EQ(put("/rest/api/2/issue/ABC-1/properties/long", longest.dump())->status, 201);
    // One more 'x' makes the serialised value 32769 characters, one over the limit.
    const Json tooLong = std::string(32767, 'x');
    EXPECT_EQ(put("/rest/api/2/issue/ABC-1/properties/long", tooLong.dump())->status, 400);
    // Setting the property through an issue edit's properties array enforces the same limit.
    EXPECT_EQ(put("/rest/api/2/issue/ABC-1",
                  Json{{"properties", {{{"key", "long"}, {"value", tooLong}}}}}.dump())
                  ->status,
              400);
    // Neither refused write replaced the value that was stored first.
    EXPECT_EQ(site->Property("ABC-1", "long"), longest);
}

// A comment's self has the form BaseURL + /rest/api/2/issue/<issue id>/comment/<comment id>. That
// URL must be servable, and the copy embedded in the issue must match it.
TEST_F(IssueTest, CommentSelfIsTheCommentsOwnPath) {
    auto added = post("/rest/api/2/issue/ABC-1/comment", {{"body", "Hello"}});
    ASSERT_EQ(added->status, 201);
    const Json comment = BodyOf(added);
    const std::string issueId = (*site->Issue("ABC-1"))["id"];
    const std::string self = comment["self"];
    EXPECT_EQ(self,
              site->BaseURL() + "/rest/api/2/issue/" + issueId + "/comment/"
                  + comment["id"].get<std::string>());
    // Removing the BaseURL prefix leaves the REST path, which get then puts back under the site's
    // base path.
    auto read = get(self.substr(site->BaseURL().size()));
    ASSERT_EQ(read->status, 200) << self;
    EXPECT_EQ(BodyOf(read)["body"], "Hello");
    EXPECT_EQ((*site->Issue("ABC-1"))["fields"]["comment"]["comments"][0]["self"], self);
}

// Deleting an issue that has sub-tasks is refused, and the message points at the deleteSubtasks
// parameter.
TEST_F(IssueTest, DeleteRemovesTheIssueAndItsKeyIsNotGivenOutAgain) {
    auto refused = client->Delete(Path(*site, "/rest/api/2/issue/ABC-2").c_str());
    ASSERT_EQ(refused->status, 400) << "ABC-2 has a sub-task";
    EXPECT_NE(BodyOf(refused)["errorMessages"][0].get<std::string>().find("deleteSubtasks"),
              std::string::npos);
    ASSERT_TRUE(site->Issue("ABC-2"));

    // The attachment on ABC-4 is deleted along with the issue. A second delete of the same key
    // gives 404.
    const std::string id = site->AddAttachment("ABC-4", "a.txt", "a").value();
    ASSERT_EQ(client->Delete(Path(*site, "/rest/api/2/issue/ABC-4").c_str())->status, 204);
    EXPECT_FALSE(site->Issue("ABC-4"));
    EXPECT_FALSE(site->AttachmentContent(id));
    EXPECT_EQ(get("/rest/api/2/issue/ABC-4")->status, 404);
    EXPECT_EQ(client->Delete(Path(*site, "/rest/api/2/issue/ABC-4").c_str())->status, 404);

    // With deleteSubtasks=true, the parent and its sub-task are removed together.
    ASSERT_EQ(
        client->Delete(Path(*site, "/rest/api/2/issue/ABC-2?deleteSubtasks=true").c_str())->status,
        204);
    EXPECT_FALSE(site->Issue("ABC-2"));
    EXPECT_FALSE(site->Issue("ABC-3")) << "its sub-task went with it";
    auto created = post("/rest/api/2/issue",
                        {{"fields",
                          {{"project", {{"key", "ABC"}}},
                           {"issuetype", {{"name", "Task"}}},
                           {"summary", "after the deletes"}}}});
    // After the deletes only ABC-1 is left, so a key taken from the highest existing key would be
    // ABC-2. ABC-5 shows that a running counter hands out keys.
    EXPECT_EQ(BodyOf(created)["key"], "ABC-5");
    // A new site started from the dump gives ABC-6 next, so the counter is saved in the dump.
    EXPECT_EQ(StartSite(site->Dump())->CreateIssue({{"project", "ABC"}, {"summary", "x"}}).value(),
              "ABC-6")
        << "the counter survives a dump";
}

// Repeated fields parameters are merged, so summary plus description and comment gives 3 fields.
// properties=sync returns only that property.
TEST_F(IssueTest, ReadTakesRepeatedFieldsRenderedFieldsAndProperties) {
    ASSERT_TRUE(site->EditIssue("ABC-2", {{"fields", {{"description", "a < b\n\nnext & last"}}}}));
    ASSERT_TRUE(site->SetProperty("ABC-2", "sync", {{"at", 1}}));
    ASSERT_TRUE(site->SetProperty("ABC-2", "other", 2));
    const Json issue = BodyOf(get("/rest/api/2/issue/ABC-2?fields=summary&fields=description,"
                                  "comment&expand=renderedFields&properties=sync"));
    EXPECT_EQ(issue["fields"].size(), 3u);
    // The blank line splits the description into two paragraphs, and < and & are escaped as HTML
    // entities.
    EXPECT_EQ(issue["renderedFields"]["description"], "<p>a &lt; b</p><p>next &amp; last</p>");
    EXPECT_EQ(issue["renderedFields"]["comment"]["comments"][0]["body"], "<p>First!</p>");
    // Summary is listed in renderedFields but is null there; only the description and comment
    // bodies are rendered.
    EXPECT_TRUE(issue["renderedFields"]["summary"].is_null());
    EXPECT_EQ(issue["properties"], Json({{"sync", {{"at", 1}}}}));
    // *all,-sync selects every property except sync.
    EXPECT_EQ(
        BodyOf(get("/rest/api/2/issue/ABC-2?fields=summary&properties=*all,-sync"))["properties"],
        Json({{"other", 2}}));
    // Without a properties parameter, the key is absent rather than an empty object.
    EXPECT_FALSE(BodyOf(get("/rest/api/2/issue/ABC-2?fields=summary")).contains("properties"));
}

// Both create and edit bodies may carry a properties array of key/value objects, and an edit
// overwrites the stored value.
TEST_F(IssueTest, CreateAndEditBodiesSetProperties) {
    auto created = post("/rest/api/2/issue",
                        {{"fields",
                          {{"project", {{"key", "ABC"}}},
                           {"issuetype", {{"name", "Task"}}},
                           {"summary", "with a property"}}},
                         {"properties", {{{"key", "sync"}, {"value", {{"from", "SRC-1"}}}}}}});
    ASSERT_EQ(created->status, 201);
    EXPECT_EQ(site->Property("ABC-5", "sync"), Json({{"from", "SRC-1"}}));
    ASSERT_EQ(put("/rest/api/2/issue/ABC-5",
                  R"({"fields":{"summary":"edited"},"properties":[{"key":"sync","value":2}]})")
                  ->status,
              204);
    EXPECT_EQ(site->Property("ABC-5", "sync"), Json(2));

    // The refused shapes are: properties as an object instead of an array, a missing value, a
    // missing key, and an extra key.
    const char* bad[] = {
        R"({"properties":{"key":"sync","value":3}})",
        R"({"properties":[{"key":"sync"}]})",
        R"({"properties":[{"value":3}]})",
        R"({"properties":[{"key":"sync","value":3,"extra":1}]})",
    };
    for (const char* body : bad) {
        SCOPED_TRACE(body);
        EXPECT_EQ(put("/rest/api/2/issue/ABC-5", body)->status, 400);
    }
    EXPECT_EQ(site->Property("ABC-5", "sync"), Json(2)) << "a refused edit sets nothing";
}

// The cloud seed pages the changelog endpoint. The three edits give three histories, and the first
// page of 2 has isLast false and a nextPage link. The last page has isLast true and no nextPage.
// Items carry fieldId, and authors are identified by accountId.
TEST(CloudIssueTest, ChangeLogIsPagedWithNextPage) {
    auto site = StartSite(CloudSeed());
    // Each edit sets a different single label, so each one changes the issue and adds one history.
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(
            site->EditIssue("CLD-1", {{"fields", {{"labels", {"l" + std::to_string(n)}}}}}));
    }
    auto client = ClientFor(*site);
    Json first = BodyOf(client->Get("/rest/api/2/issue/CLD-1/changelog?startAt=0&maxResults=2"));
    EXPECT_EQ(first["total"], 3);
    EXPECT_EQ(first["isLast"], false);
    EXPECT_EQ(first["values"].size(), 2u);
    EXPECT_EQ(first["values"][0]["items"][0]["fieldId"], "labels");
    EXPECT_EQ(first["values"][0]["author"]["accountId"], "5b10a2844c20165700ede21g");
    ASSERT_TRUE(first.contains("nextPage"));
    Json second = BodyOf(client->Get("/rest/api/2/issue/CLD-1/changelog?startAt=2&maxResults=2"));
    EXPECT_EQ(second["isLast"], true);
    EXPECT_FALSE(second.contains("nextPage"));
    EXPECT_EQ(second["values"].size(), 1u);
}

// On the cloud seed, a user given by name is refused. The same user given by account id is
// accepted and stored with accountId.
TEST(CloudIssueTest, UsersAreNamedByAccountId) {
    auto site = StartSite(CloudSeed());
    auto client = ClientFor(*site);
    auto byName = client->Put("/rest/api/2/issue/CLD-1",
                              R"({"fields":{"assignee":{"name":"alice"}}})",
                              "application/json");
    EXPECT_EQ(byName->status, 400);
    auto byId = client->Put("/rest/api/2/issue/CLD-1",
                            R"({"fields":{"assignee":{"id":"5b10a2844c20165700ede21g"}}})",
                            "application/json");
    EXPECT_EQ(byId->status, 204);
    EXPECT_EQ((*site->Issue("CLD-1"))["fields"]["assignee"]["accountId"],
              "5b10a2844c20165700ede21g");
}

} // namespace
} // namespace quorvex::jirasim::testing
