// The change log and "updated" as Jira keeps them: an item per changed field for every edit,
// attachment, remote link and transition; resolutions set and cleared by transitions; seeds
// whose "updated" is never older than what happened to the issue.
#include "core/jira_time.hpp"
#include "sim_test_util.hpp"

namespace quorvex::jirasim::testing {
namespace {

// ServerSeed with a workflow whose Resolve transition resolves and Reopen clears.
Json resolvingSeed() {
    // Start from ServerSeed and give its Resolve transition the resolution "Fixed". Its Reopen
    // transition gets null, which clears the resolution.
    Json seed = ServerSeed();
    for (Json& t : seed["workflow"]["transitions"]) {
        if (t["name"] == "Resolve") {
            t["resolution"] = "Fixed";
        } else if (t["name"] == "Reopen") {
            t["resolution"] = nullptr;
        }
    }
    return seed;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The site reads time from the manual clock, so "updated" and "resolutiondate" can be
        // predicted with formatted(clock.Ms()).
        site = StartSite(resolvingSeed(), clock);
        client = ClientFor(*site);
    }

    httplib::Result put(const std::string& rest, const Json& body) {
        return client->Put(Path(*site, rest).c_str(), body.dump(), "application/json");
    }

    httplib::Result post(const std::string& rest, const Json& body) {
        return client->Post(Path(*site, rest).c_str(), body.dump(), "application/json");
    }

    std::string updated(const std::string& key) { return (*site->Issue(key))["fields"]["updated"]; }

    // A time of the manual clock as the site writes it (its zone is +0100).
    static std::string formatted(std::int64_t ms) {
        // Turns milliseconds since the epoch into a Time with a one-hour offset. It formats it the
        // way the site writes its timestamps.
        return Time(Time::Instant(std::chrono::milliseconds(ms)), std::chrono::hours(1)).Format();
    }

    ManualClock clock;
    std::unique_ptr<Site> site;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(HistoryTest, EveryChangedFieldOfAnEditWritesItsItem) {
    struct Case {
        const char* name;
        Json fields;
        Json items;
    };

    // Text fields log strings only, with null from and to. Priority and assignee log their ids and
    // names. A due date's toString gains " 00:00:00.0", and labels are joined with spaces.
    const Case cases[] = {
        {"summary",
         {{"summary", "Card form v2"}},
         Json::parse(R"json([{"field":"summary","fieldtype":"jira","from":null,
            "fromString":"Card form (SRC-70)","to":null,"toString":"Card form v2"}])json")},
        {"description",
         {{"description", "Line one\nLine two"}},
         Json::parse(R"([{"field":"description","fieldtype":"jira","from":null,"fromString":null,
            "to":null,"toString":"Line one\nLine two"}])")},
        {"priority",
         {{"priority", {{"name", "High"}}}},
         Json::parse(R"([{"field":"priority","fieldtype":"jira","from":"3","fromString":"Medium",
            "to":"2","toString":"High"}])")},
        {"assignee",
         {{"assignee", {{"name", "alice"}}}},
         Json::parse(R"([{"field":"assignee","fieldtype":"jira","from":"bob",
            "fromString":"Bob Brown","to":"alice","toString":"Alice Adams"}])")},
        {"unassigned",
         {{"assignee", nullptr}},
         Json::parse(R"([{"field":"assignee","fieldtype":"jira","from":"bob",
            "fromString":"Bob Brown","to":null,"toString":null}])")},
        {"due date",
         {{"duedate", "2024-04-01"}},
         Json::parse(R"([{"field":"duedate","fieldtype":"jira","from":null,"fromString":null,
            "to":"2024-04-01","toString":"2024-04-01 00:00:00.0"}])")},
        {"two fields at once",
         {{"summary", "S"}, {"labels", {"ui", "web"}}},
         Json::parse(R"json([{"field":"summary","fieldtype":"jira","from":null,
            "fromString":"Card form (SRC-70)","to":null,"toString":"S"},
            {"field":"labels","fieldtype":"jira","from":null,"fromString":"ui","to":null,
            "toString":"ui web"}])json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again for each case, replacing site and client. Each case thus edits an
        // untouched ABC-2, and its log holds exactly one entry.
        SetUp();
        ASSERT_EQ(put("/rest/api/2/issue/ABC-2", {{"fields", c.fields}})->status, 204);
        const auto log = site->Changelog("ABC-2");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["items"], c.items);
    }
}

TEST(CloudHistoryTest, ItemsNameTheFieldIdAndUsersByAccountId) {
    Json seed = CloudSeed();
    // Bob is added to the seed so he can be made assignee. In the cloud flavour each user item
    // names the user by accountId, and every item carries a fieldId.
    seed["users"].push_back({{"accountId", "acc-bob"}, {"displayName", "Bob Brown"}});
    auto site = StartSite(seed);
    ASSERT_TRUE(site->EditIssue(
        "CLD-1", {{"fields", {{"summary", "Uno"}, {"assignee", {{"accountId", "acc-bob"}}}}}}));
    const auto log = site->Changelog("CLD-1");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["items"], Json::parse(R"([
      {"field":"summary","fieldId":"summary","fieldtype":"jira","from":null,"fromString":"One",
       "to":null,"toString":"Uno"},
      {"field":"assignee","fieldId":"assignee","fieldtype":"jira","from":null,"fromString":null,
       "to":"acc-bob","toString":"Bob Brown"}])"));
}

TEST_F(HistoryTest, AttachmentsRemoteLinksAndDeletionsWriteTheirItems) {
    // The attachment is added, the remote link is created, and then the attachment is deleted. The
    // three log entries follow that order.
    const std::string id = site->AddAttachment("ABC-1", "notes.txt", "hello").value();
    auto link = post("/rest/api/2/issue/ABC-1/remotelink",
                     {{"object", {{"url", "https://to.example/T-1"}, {"title", "T-1"}}}});
    ASSERT_EQ(link->status, 201);
    // The remote link's id comes back as a number, so it is turned into a string to match the
    // item's "to" value.
    const std::string linkId = std::to_string(BodyOf(link)["id"].get<long long>());
    ASSERT_EQ(client->Delete(Path(*site, "/rest/api/2/attachment/" + id).c_str())->status, 204);
    const auto log = site->Changelog("ABC-1");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["items"],
              Json::parse(R"([{"field":"Attachment","fieldtype":"jira","from":null,
                  "fromString":null,"to":")"
                          + id + R"(","toString":"notes.txt"}])"));
    EXPECT_EQ(log[1]["items"],
              Json::parse(R"([{"field":"RemoteIssueLink","fieldtype":"jira","from":null,
                  "fromString":null,"to":")"
                          + linkId + R"(","toString":"This issue links to \"T-1\""}])"));
    EXPECT_EQ(log[2]["items"],
              Json::parse(R"([{"field":"Attachment","fieldtype":"jira","from":")" + id
                          + R"(","fromString":"notes.txt","to":null,"toString":null}])"));
}

TEST_F(HistoryTest, WritesMoveUpdatedButPropertiesAndEditsThatChangeNothingDoNot) {
    // A comment is added before the cases run so the comment edit and delete cases have a target.
    const std::string comment = site->AddComment("ABC-2", "Draft").value();

    struct Case {
        const char* name;
        std::function<int()> write;
        bool moves;
    };

    // The cases run in order on one issue without resetting. "edit to the same values" depends on
    // the summary "New" set by the previous case and on ABC-2's seeded label "ui".
    const Case cases[] = {
        {"summary edit",
         [&] {
             return put("/rest/api/2/issue/ABC-2", {{"fields", {{"summary", "New"}}}})->status;
         },
         true},
        {"edit to the same values",
         [&] {
             return put("/rest/api/2/issue/ABC-2",
                        {{"fields", {{"summary", "New"}, {"labels", {"ui"}}}}})
                 ->status;
         },
         false},
        {"edit that only writes a property",
         [&] {
             return put("/rest/api/2/issue/ABC-2",
                        {{"properties", {{{"key", "sync"}, {"value", {{"n", 1}}}}}}})
                 ->status;
         },
         false},
        {"property write",
         [&] {
             return client
                 ->Put(Path(*site, "/rest/api/2/issue/ABC-2/properties/sync").c_str(),
                       R"({"n":2})",
                       "application/json")
                 ->status;
         },
         false},
        {"comment",
         [&] {
             return post("/rest/api/2/issue/ABC-2/comment", {{"body", "Hi"}})->status;
         },
         true},
        {"comment edit",
         [&] {
             return put("/rest/api/2/issue/ABC-2/comment/" + comment, {{"body", "Final"}})->status;
         },
         true},
        {"comment delete",
         [&] {
             return client
                 ->Delete(Path(*site, "/rest/api/2/issue/ABC-2/comment/" + comment).c_str())
                 ->status;
         },
         true},
        {"attachment",
         [&] {
             // This header is needed for the attachment upload. It stays on the client for every
             // later case.
             client->set_default_headers({{"X-Atlassian-Token", "no-check"}});
             httplib::MultipartFormDataItems items = {{"file", "x", "x.txt", "text/plain"}};
             return client->Post(Path(*site, "/rest/api/2/issue/ABC-2/attachments").c_str(), items)
                 ->status;
         },
         true},
        {"remote link",
         [&] {
             return post("/rest/api/2/issue/ABC-2/remotelink",
                         {{"object", {{"url", "https://x.example"}, {"title", "X"}}}})
                 ->status;
         },
         true},
        {"transition",
         [&] {
             return post("/rest/api/2/issue/ABC-2/transitions", {{"transition", {{"id", "11"}}}})
                 ->status;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = updated("ABC-2");
        // The clock moves one minute before each write, so a moved "updated" always differs from
        // the earlier value.
        clock.Advance(std::chrono::minutes(1));
        const int status = c.write();
        ASSERT_GE(status, 200);
        ASSERT_LT(status, 300);
        // A write that moves "updated" sets it to the clock's current time. One that does not
        // leaves the exact earlier string.
        EXPECT_EQ(updated("ABC-2"), c.moves ? formatted(clock.Ms()) : before);
    }
    // The property edit stored {"n": 1}, and the later property write replaced it with {"n": 2}.
    EXPECT_EQ(site->Property("ABC-2", "sync"), Json({{"n", 2}}));
}

TEST_F(HistoryTest, ResolvingTransitionsSetTheResolutionAndReopeningClearsIt) {
    Json issue = *site->Issue("ABC-2");
    EXPECT_TRUE(issue["fields"]["resolution"].is_null());
    EXPECT_TRUE(issue["fields"]["resolutiondate"].is_null());

    clock.Advance(std::chrono::minutes(5));
    // Transition 21 moves ABC-2 from Open to Resolved. Through resolvingSeed it sets resolution
    // "Fixed", whose id is 1.
    ASSERT_EQ(post("/rest/api/2/issue/ABC-2/transitions", {{"transition", {{"id", "21"}}}})->status,
              204);
    issue = *site->Issue("ABC-2");
    EXPECT_EQ(issue["fields"]["resolution"]["name"], "Fixed");
    EXPECT_EQ(issue["fields"]["resolution"]["self"], site->BaseURL() + "/rest/api/2/resolution/1");
    EXPECT_EQ(issue["fields"]["resolutiondate"], formatted(clock.Ms()));
    auto log = site->Changelog("ABC-2");
    // The status and resolution changes share a single changelog entry rather than writing two.
    ASSERT_EQ(log.size(), 1u) << "one entry for the whole transition";
    EXPECT_EQ(log[0]["items"], Json::parse(R"([
      {"field":"status","fieldtype":"jira","from":"1","fromString":"Open","to":"5",
       "toString":"Resolved"},
      {"field":"resolution","fieldtype":"jira","from":null,"fromString":null,"to":"1",
       "toString":"Fixed"}])"));
    // Only ABC-2 is resolved, so the remaining issues of ABC stay unresolved.
    ASSERT_EQ(*site->Search("resolution = Unresolved AND project = ABC ORDER BY key"),
              (std::vector<std::string>{"ABC-1", "ABC-3", "ABC-4"}));

    clock.Advance(std::chrono::minutes(5));
    // Transition 31 reopens the issue. The resolution item is the entry's second item, after the
    // status.
    ASSERT_EQ(post("/rest/api/2/issue/ABC-2/transitions", {{"transition", {{"id", "31"}}}})->status,
              204);
    issue = *site->Issue("ABC-2");
    EXPECT_TRUE(issue["fields"]["resolution"].is_null());
    EXPECT_TRUE(issue["fields"]["resolutiondate"].is_null());
    log = site->Changelog("ABC-2");
    EXPECT_EQ(log.back()["items"][1],
              Json::parse(R"({"field":"resolution","fieldtype":"jira","from":"1",
                  "fromString":"Fixed","to":null,"toString":null})"));

    // The transition screen may name another resolution; a non-resolving one has none.
    ASSERT_EQ(post("/rest/api/2/issue/ABC-2/transitions",
                   {{"transition", {{"id", "21"}}},
                    {"fields", {{"resolution", {{"name", "Won't Fix"}}}}}})
                  ->status,
              204);
    EXPECT_EQ((*site->Issue("ABC-2"))["fields"]["resolution"]["name"], "Won't Fix");
    // Transition 11 does not resolve, so naming a resolution is refused with 400, and the status
    // change is not applied either.
    auto refused =
        post("/rest/api/2/issue/ABC-4/transitions",
             {{"transition", {{"id", "11"}}}, {"fields", {{"resolution", {{"name", "Fixed"}}}}}});
    ASSERT_EQ(refused->status, 400);
    EXPECT_TRUE(BodyOf(refused)["errors"].contains("resolution"));
    EXPECT_EQ((*site->Issue("ABC-4"))["fields"]["status"]["name"], "Open") << "nothing done";
}

TEST(ResolutionTest, TheDefaultWorkflowResolvesIntoDoneStatusesAsDone) {
    // The cloud seed's default workflow sets "Done" when an issue moves into a Done status and
    // clears it when the issue moves back out.
    auto site = StartSite(CloudSeed());
    ASSERT_TRUE(site->Transition("CLD-1", "31")); // to Done
    EXPECT_EQ((*site->Issue("CLD-1"))["fields"]["resolution"]["name"], "Done");
    ASSERT_TRUE(site->Transition("CLD-1", "21")); // back to In Progress
    EXPECT_TRUE((*site->Issue("CLD-1"))["fields"]["resolution"].is_null());
    auto client = ClientFor(*site);
    Json resolutions = BodyOf(client->Get("/rest/api/3/resolution"));
    ASSERT_FALSE(resolutions.empty());
    EXPECT_EQ(resolutions[0]["name"], "Done");
    // Resolution 10001 exists in the default set, and 999 gives 404.
    EXPECT_EQ(client->Get("/rest/api/3/resolution/10001")->status, 200);
    EXPECT_EQ(client->Get("/rest/api/3/resolution/999")->status, 404);
}

TEST(SeedUpdatedTest, ASeedGetsOrKeepsAnUpdatedNoOlderThanItsNewestEvent) {
    Json seed = ServerSeed();
    // The seed's events are a comment at 08:00, an attachment at 09:00 and a changelog entry at
    // 07:00. Without its own "updated", the issue takes the newest, 09:00.
    Json& issue = seed["issues"][1]; // ABC-2, created 11:00
    issue["comments"][0]["created"] = "2024-03-06T08:00:00.000+0100";
    issue["attachments"] = {
        {{"filename", "a.txt"}, {"content", "a"}, {"created", "2024-03-06T09:00:00.000+0100"}}};
    issue["changelog"] = {
        {{"author", "bob"}, {"created", "2024-03-06T07:00:00.000+0100"}, {"items", Json::array()}}};
    auto site = StartSite(seed);
    EXPECT_EQ((*site->Issue("ABC-2"))["fields"]["updated"], "2024-03-06T09:00:00.000+0100")
        << "without \"updated\", the newest event's time";

    // An explicit "updated" of 10:00 is newer than every event, so it is kept as given.
    issue["updated"] = "2024-03-06T10:00:00.000+0100";
    EXPECT_EQ((*StartSite(seed)->Issue("ABC-2"))["fields"]["updated"],
              "2024-03-06T10:00:00.000+0100");

    // 08:30 is older than the 09:00 attachment, so Start fails. Its error names the issue and the
    // attachment.
    issue["updated"] = "2024-03-06T08:30:00.000+0100";
    auto refused = Site::Start(seed);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("ABC-2"), std::string::npos) << refused.error().text();
    EXPECT_NE(refused.error().text().find("older than its attachment"), std::string::npos)
        << refused.error().text();
}

TEST(SeedUpdatedTest, ResolutionsRoundTripThroughTheSeed) {
    Json seed = resolvingSeed();
    // Index 3 is ABC-4. The seeded resolution date is its newest event, so "updated" becomes that
    // time too.
    seed["issues"][3]["status"] = "Resolved";
    seed["issues"][3]["resolution"] = "Duplicate";
    seed["issues"][3]["resolutiondate"] = "2024-03-07T09:00:00.000+0100";
    auto site = StartSite(seed);
    const Json fields = (*site->Issue("ABC-4"))["fields"];
    EXPECT_EQ(fields["resolution"]["name"], "Duplicate");
    EXPECT_EQ(fields["resolutiondate"], "2024-03-07T09:00:00.000+0100");
    EXPECT_EQ(fields["updated"], "2024-03-07T09:00:00.000+0100");
    // A site started from another site's Dump must reproduce its issues and workflow exactly.
    auto copy = StartSite(site->Dump());
    EXPECT_EQ(copy->Dump()["issues"], site->Dump()["issues"]);
    EXPECT_EQ(copy->Dump()["workflow"], site->Dump()["workflow"]);

    // A resolution name that the seed does not define makes Start fail.
    seed["issues"][3]["resolution"] = "Nope";
    EXPECT_FALSE(Site::Start(seed));
}

} // namespace
} // namespace quorvex::jirasim::testing
