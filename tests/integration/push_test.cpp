// Whole pushIssues runs of the real binary against two jira-sim sites, checking both sites
// and the log afterwards.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::pushtest {
namespace {

// The source project of the main scenario: a Task, an Epic, a Story in that epic, a
// Sub-task of the Story, and a Bug, whose type is not mapped.
std::vector<Json> scenarioIssues(bool cloud) {
    // The story's link to its epic SRC-2 takes the source's form: the parent member on a cloud
    // source, the Epic Link custom field on a server source.
    Json story = {{"key", "SRC-3"}};
    if (cloud) {
        story["parent"] = "SRC-2";
    } else {
        story["customfields"] = {{kEpicLinkField, "SRC-2"}};
    }
    // Only a server epic carries an Epic Name custom field, set here to the same text as its
    // summary.
    Json epic = {{"key", "SRC-2"}};
    if (!cloud) {
        epic["customfields"] = {{kEpicNameField, "Billing"}};
    }
    return {SeedIssue("Task", "Fix login", {{"key", "SRC-1"}, {"description", "Users see 500"}}),
            SeedIssue("Epic", "Billing", epic),
            SeedIssue("Story", "Invoice PDF", story),
            SeedIssue("Sub-task", "Render header", {{"key", "SRC-4"}, {"parent", "SRC-3"}}),
            SeedIssue("Bug", "Crash on start", {{"key", "SRC-5"}})};
}

// Parameterised by Flavours: fromCloud and toCloud choose the cloud or server form of each site.
class PushScenario : public ::testing::TestWithParam<Flavours> {};

// The first run creates the four mapped issues with their hierarchy, remote links and pair
// properties; a second full run creates nothing and puts an edit only where the source changed.
TEST_P(PushScenario, CreatesEveryMappedIssueThenEditsThemOnTheNextRun) {
    const Flavours flavours = GetParam();
    PushRun run(flavours.fromCloud, scenarioIssues(flavours.fromCloud), flavours.toCloud);
    ASSERT_TRUE(run.from && run.to);
    // Asks for a remote link on the target back to its source; the checks below expect one link on
    // each side.
    run.config["serverFrom"]["createTargetRemoteLink"] = true;

    const testing::RunResult first = run.Push();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    jirasim::Site& to = *run.to;
    jirasim::Site& from = *run.from;

    const auto task = KeysWithSummary(to, "TGT", "Fix login (SRC-1)");
    // An epic's target summary carries "epic:" before the source key, unlike the other issues.
    const auto epic = KeysWithSummary(to, "TGT", "Billing (epic:SRC-2)");
    const auto story = KeysWithSummary(to, "TGT", "Invoice PDF (SRC-3)");
    const auto subtask = KeysWithSummary(to, "TGT", "Render header (SRC-4)");
    ASSERT_EQ(task.size(), 1u);
    ASSERT_EQ(epic.size(), 1u);
    ASSERT_EQ(story.size(), 1u);
    ASSERT_EQ(subtask.size(), 1u);
    EXPECT_EQ(IssueCount(to, "TGT"), 4u) << "the unmapped Bug must not be created";
    // The target starts empty, so whichever issue is created first gets TGT-1; finding the epic
    // there shows epics go first.
    EXPECT_EQ(epic[0], "TGT-1") << "epics are pushed before every other issue";

    // The story's link to its epic arrives in the target's form, whatever the source's form:
    // parent on cloud, Epic Link field on server.
    if (flavours.toCloud) {
        EXPECT_EQ(Field(to, story[0], "parent")["key"], epic[0]);
    } else {
        EXPECT_EQ(Field(to, story[0], kEpicLinkField), epic[0]);
    }
    EXPECT_EQ(Field(to, subtask[0], "parent")["key"], story[0]);

    // The target's link points to the source's browse page and is titled with the source key and
    // summary.
    const auto backLinks = to.RemoteLinks(task[0]);
    ASSERT_EQ(backLinks.size(), 1u);
    EXPECT_EQ(backLinks[0]["object"]["url"], from.BaseURL() + "/browse/SRC-1");
    EXPECT_EQ(backLinks[0]["object"]["title"], "SRC-1 - Fix login");

    const auto sourceLinks = from.RemoteLinks("SRC-1");
    ASSERT_EQ(sourceLinks.size(), 1u);
    EXPECT_EQ(sourceLinks[0]["object"]["url"], to.BaseURL() + "/browse/" + task[0]);

    // Each side's property points to the other: the target's names the source key, while the
    // source's names the target's id, not its key.
    auto sourceProperty = from.Property("SRC-1", "mirrantIssueProperty");
    auto targetProperty = to.Property(task[0], "mirrantIssueProperty");
    ASSERT_TRUE(sourceProperty && targetProperty);
    EXPECT_EQ((*targetProperty)["referenceIssue"], "SRC-1");
    EXPECT_EQ((*sourceProperty)["referenceIssue"], to.Issue(task[0]).value()["id"]);
    EXPECT_TRUE((*sourceProperty).contains("startOfChanges"));
    EXPECT_TRUE((*sourceProperty).contains("lastSync"));

    EXPECT_EQ(LogLines(first, "SRC-5 will be skipped - issuetype 'Bug' is not mapped").size(), 1u);
    // The epic, met by both passes, counts once.
    const auto firstSummary = LogLines(first, "Push finished:");
    ASSERT_EQ(firstSummary.size(), 1u);
    EXPECT_EQ(firstSummary[0]["msg"],
              "Push finished: 4 issues created, 0 updated, 0 unchanged, 1 skipped, 0 failed");

    // A full run syncs every pair (an incremental one would find them unchanged) and edits
    // the target whose source changed; the others hold what an edit would send.
    ASSERT_TRUE(from.EditIssue("SRC-1", {{"fields", {{"description", "Users see 502"}}}}));
    // Clearing the journal leaves only the second run's requests for the checks below.
    to.ClearJournal();
    const testing::RunResult second = run.Push({"--full"});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(IssueCount(to, "TGT"), 4u) << "a second run creates nothing";
    const auto posts = to.Journal("POST", "/rest/api/latest/issue");
    // The filtered journal may hold POSTs to paths under an issue; only one ending at the create
    // path itself would mean a new issue.
    EXPECT_TRUE(std::none_of(posts.begin(), posts.end(), [](const jirasim::JournalEntry& e) {
        return e.path.ends_with("/rest/api/latest/issue");
    }));
    EXPECT_FALSE(to.Journal("PUT", "/rest/api/latest/issue/" + task[0]).empty());
    EXPECT_EQ(Field(to, task[0], "description"), "Users see 502");
    // The sub-task's target already holds what an edit would send, so it gets no PUT, yet the
    // closing line still counts it among the 4 updated.
    EXPECT_TRUE(to.Journal("PUT", "/rest/api/latest/issue/" + subtask[0]).empty());
    EXPECT_EQ(from.RemoteLinks("SRC-1").size(), 1u) << "the source link is added once";
    EXPECT_EQ(to.RemoteLinks(task[0]).size(), 1u);
    const auto summary = LogLines(second, "Push finished:");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["msg"],
              "Push finished: 0 issues created, 4 updated, 0 unchanged, 1 skipped, 0 failed");
}

// One instance per entry of AllFlavours, each named by FlavoursName.
INSTANTIATE_TEST_SUITE_P(Flavours,
                         PushScenario,
                         ::testing::ValuesIn(AllFlavours()),
                         [](const auto& flavour) { return FlavoursName(flavour.param); });

// TGT-1's summary ends with (SRC-70), which begins with the text SRC-7; pushing SRC-7 must leave
// it untouched, log it as filtered out and create its own target.
TEST(Push, NeverTakesTheTargetOfALongerKey) {
    PushRun run(false,
                {SeedIssue("Task", "Short key", {{"key", "SRC-7"}})},
                false,
                {SeedIssue("Task", "Somebody else's (SRC-70)", {{"key", "TGT-1"}})});
    ASSERT_TRUE(run.from && run.to);
    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(Field(*run.to, "TGT-1", "summary"), "Somebody else's (SRC-70)");
    // An empty journal for PUTs to TGT-1 shows that no edit reached it.
    EXPECT_TRUE(run.to->Journal("PUT", "/issue/TGT-1").empty());
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Short key (SRC-7)").size(), 1u);
    EXPECT_FALSE(LogLines(result, "Issue (TGT-1) was filtered out").empty());
}

// Sixty newer issues of longer keys answer the text search for SRC-1 before its own target
// does (searches without an order list the newest first); the second run must still find
// that target on a later page and not copy SRC-1 again.
TEST(Push, FindsItsTargetBehindAFullPageOfLongerKeys) {
    for (const bool toCloud : {false, true}) {
        SCOPED_TRACE(toCloud ? "Cloud target" : "Server target");
        PushRun run(false, {SeedIssue("Task", "Short key", {{"key", "SRC-1"}})}, toCloud);
        ASSERT_TRUE(run.from && run.to);
        ASSERT_EQ(run.Push().status, 0);
        // Keys SRC-100 to SRC-159 all begin with SRC-1, so each of these sixty summaries also
        // holds the text a search for SRC-1 looks for.
        for (int i = 0; i < 60; ++i) {
            const std::string other = "SRC-" + std::to_string(100 + i);
            ASSERT_TRUE(run.to->CreateIssue(
                SeedIssue("Task", "Somebody else's (" + other + ")", {{"project", "TGT"}})));
        }
        // A pair synced before pair states were recorded: the identity search finds it.
        ASSERT_TRUE(run.from->SetProperty("SRC-1", "mirrantIssueProperty", Json::object()));
        const testing::RunResult second = run.Push();
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Short key (SRC-1)").size(), 1u);
        // 61 is the one real target plus the sixty others, so no second copy was made.
        EXPECT_EQ(IssueCount(*run.to, "TGT"), 61u);
        const auto summary = LogLines(second, "Push finished:");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0]["msg"],
                  "Push finished: 0 issues created, 1 updated, 0 unchanged, 0 skipped, 0 failed");
    }
}

// With getIssueByIssuekeyCustomfield, targets are looked up by the issue key custom field: TGT-1
// holds SRC-70 and must be left alone, while TGT-2 holds SRC-7 in link markup and must be the one
// edited.
TEST(Push, IssueKeyCustomFieldFormKeepsOnlyTheExactKey) {
    PushRun run(
        false,
        {SeedIssue("Task", "Short key", {{"key", "SRC-7"}})},
        false,
        {SeedIssue(
             "Task", "Seventy", {{"key", "TGT-1"}, {"customfields", {{kIssueKeyField, "SRC-70"}}}}),
         SeedIssue(
             "Task",
             "Seven",
             {{"key", "TGT-2"},
              {"customfields", {{kIssueKeyField, "[SRC-7|http://src.example/browse/SRC-7]"}}}})});
    ASSERT_TRUE(run.from && run.to);
    run.config["serverTo"]["getIssueByIssuekeyCustomfield"] = true;
    run.config["serverFrom"]["syncCustomFields"] = true;
    // Maps the issuekey to kIssueKeyField, the field the target lookup reads.
    run.config["serverFrom"]["customFieldMapping"] = {{"mapping", {{"issuekey", kIssueKeyField}}}};
    const testing::RunResult result = run.Push();
    EXPECT_TRUE(run.to->Journal("PUT", "/issue/TGT-1").empty()) << result.out << result.err;
    EXPECT_FALSE(run.to->Journal("PUT", "/issue/TGT-2").empty()) << result.out << result.err;
    // Two issues still means SRC-7 matched TGT-2 and no new target was created.
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 2u);
}

TEST(Push, ARefusedCreateFailsTheRunButNotTheOtherIssues) {
    PushRun run(false,
                {SeedIssue("Task", "Refused", {{"key", "SRC-1"}}),
                 SeedIssue("Story", "Accepted", {{"key", "SRC-2"}})});
    ASSERT_TRUE(run.from && run.to);
    jirasim::Fault refuse;
    refuse.method = "POST";
    refuse.pathPattern = "/rest/api/latest/issue$";
    // times = 1 refuses only the first matching create, so SRC-2's create goes through.
    refuse.times = 1;
    refuse.status = 400;
    // A 400 answer with a field error, the way Jira refuses a create it will not accept.
    refuse.body = R"({"errorMessages":[],"errors":{"summary":"You must specify a summary."}})";
    run.to->AddFault(refuse);
    // The fault meets the first create: the first issue's, when one issue goes at a time.
    run.config["syncSettings"]["jobs"] = 1;
    const testing::RunResult result = run.Push();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Accepted (SRC-2)").size(), 1u);
    EXPECT_TRUE(KeysWithSummary(*run.to, "TGT", "Refused (SRC-1)").empty());
    EXPECT_FALSE(LogLines(result, "MIRRANT ERROR - Posting Issue Error:").empty());
    const auto summary = LogLines(result, "Push finished:");
    ASSERT_EQ(summary.size(), 1u);
    // The refused issue counts as failed, not skipped, and this is what makes the exit status 1.
    EXPECT_EQ(summary[0]["msg"],
              "Push finished: 1 issues created, 0 updated, 0 unchanged, 0 skipped, 1 failed");
}

// syncIssueKeyOnSummary appends RAZido(<target key>) to the source's summary; a second run must
// not append it again, and the target's summary never carries the marker.
TEST(Push, SyncBackMarkerIsWrittenOnce) {
    PushRun run(false, {SeedIssue("Task", "Fix login", {{"key", "SRC-1"}})});
    ASSERT_TRUE(run.from && run.to);
    run.config["serverFrom"]["syncIssueKeyOnSummary"] = true;
    ASSERT_EQ(run.Push().status, 0);
    EXPECT_EQ(Field(*run.from, "SRC-1", "summary"), "Fix login RAZido(TGT-1)");
    const testing::RunResult second = run.Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(Field(*run.from, "SRC-1", "summary"), "Fix login RAZido(TGT-1)");
    EXPECT_EQ(Field(*run.to, "TGT-1", "summary"), "Fix login (SRC-1)");
}

TEST(Push, BookmarkAndResetChooseTheStart) {
    struct Case {
        const char* name;
        const char* startAt;
        bool sameHosts;
        bool reset;
        size_t wantCreated;
        const char* wantLine; // nullptr: no bookmark line
    };

    // With three source issues, startAt 2 gives 1 created; -r ignores the bookmark; "two" is read
    // as 0 and logged as such; a bookmark naming another source host is not used at all.
    const Case cases[] = {
        {"bookmark used", "2", true, false, 1, "Using bookmarked startAt: 2"},
        {"reset ignores it", "2", true, true, 3, nullptr},
        {"not a number", "two", true, false, 3, "Using bookmarked startAt: 0"},
        {"other hosts", "2", false, false, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRun run(false,
                    {SeedIssue("Task", "One", {{"key", "SRC-1"}}),
                     SeedIssue("Task", "Two", {{"key", "SRC-2"}}),
                     SeedIssue("Task", "Three", {{"key", "SRC-3"}})});
        ASSERT_TRUE(run.from && run.to);
        run.config["bookmark"] = {{"startAt", c.startAt},
                                  {"from", c.sameHosts ? "127.0.0.1" : "jira.example.test"},
                                  {"to", "127.0.0.1"}};
        const testing::RunResult result =
            run.Push(c.reset ? std::vector<std::string>{"-r"} : std::vector<std::string>{});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(IssueCount(*run.to, "TGT"), c.wantCreated);
        // A null wantLine means no line starting "Using bookmarked startAt" at all, not merely a
        // different value.
        EXPECT_EQ(LogLines(result, "Using bookmarked startAt").size(), c.wantLine ? 1u : 0u);
        if (c.wantLine != nullptr) {
            EXPECT_EQ(LogLines(result, c.wantLine).size(), 1u);
        }
    }
}

TEST(Push, CustomJQLPushesRootsFirstThenFiveIssues) {
    PushRun run(false, SeedEpicTree());
    ASSERT_TRUE(run.from && run.to);
    // Selects only sub-tasks, so the epic and story get pushed only as the roots it needs.
    run.config["pushJQL"] = "project = SRC AND issuetype = Sub-task ORDER BY created ASC";
    testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // The sub-task needs its story, which needs its epic: both come first, in creation order.
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Billing (epic:SRC-1)"),
              std::vector<std::string>{"TGT-1"});
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Invoice PDF (SRC-2)"),
              std::vector<std::string>{"TGT-2"});
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Render header (SRC-3)"),
              std::vector<std::string>{"TGT-3"});

    run.config["pushJQL"] = "project = SRC AND issuetype = Task ORDER BY created ASC";
    result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Eight is the three issues of the first run plus five tasks, the limit that the log line
    // reports.
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 8u) << "three roots, then five of the seven tasks";
    EXPECT_EQ(
        LogLines(result, "Current issue sync is limited to five issues excluding root issues.")
            .size(),
        1u);
    EXPECT_TRUE(KeysWithSummary(*run.to, "TGT", "Task 10 (SRC-10)").empty());
}

TEST(Push, AQuoteInAnEpicLinkCannotReachAnotherProject) {
    // The x(...)x delimiter lets the value hold a closing parenthesis and quote after SRC-9,
    // followed by JQL naming project OTHER; if pasted into a search unquoted, it would widen that
    // search.
    const std::string hostile = R"x(SRC-9)" or project = "OTHER" or summary ~ "(x)x";
    // The target site holds another project with an issue whose summary would pass the
    // suffix filter if the search reached it.
    Json otherSeed = MakeSeed({false, "TGT", {}});
    otherSeed["projects"].push_back({{"key", "OTHER"}, {"name", "Other project"}});
    // OTHER-1's summary ends with "(epic:" plus that same value, the form an epic's target takes,
    // so only the project keeps it from matching.
    otherSeed["issues"] = Json::array({SeedIssue(
        "Epic", "Victim (epic:" + hostile + ")", {{"key", "OTHER-1"}, {"project", "OTHER"}})});
    const Json sourceSeed =
        MakeSeed({false,
                  "SRC",
                  {SeedIssue("Story",
                             "Sneaky",
                             {{"key", "SRC-1"}, {"customfields", {{kEpicLinkField, hostile}}}})}});
    // Built from a SeedPair of whole seeds, so the target site holds both the TGT and OTHER
    // projects.
    PushRun run(SeedPair{sourceSeed, otherSeed});
    ASSERT_TRUE(run.from && run.to);
    const Json before = run.to->Issue("OTHER-1").value();

    const testing::RunResult result = run.Push();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // Neither OTHER-1's fields nor its journal may show any change, so no write reached the other
    // project.
    EXPECT_EQ(run.to->Issue("OTHER-1").value()["fields"], before["fields"]);
    EXPECT_TRUE(run.to->Journal("PUT", "/issue/OTHER-1").empty());
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 0u) << "the story's epic is not on the target";
}

} // namespace
} // namespace quorvex::pushtest
