// Pushes against Cloud sites whose startAt-paged search is gone (410): every search goes
// through the enhanced resource, paged by token, while Server sites keep the paged resource.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::pushtest {
namespace {

constexpr std::string_view kEnhanced = "/rest/api/2/search/jql";
constexpr std::string_view kPaged = "/rest/api/latest/search";

// The site's search requests, oldest first.
std::vector<jirasim::JournalEntry> searches(const jirasim::Site& site) {
    std::vector<jirasim::JournalEntry> out;
    for (jirasim::JournalEntry& e : site.Journal()) {
        if (e.path.ends_with("/search") || e.path.ends_with("/search/jql")) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

// Every search of the site went to the one resource its flavour speaks, and succeeded.
void expectOnlyResource(const jirasim::Site& site, bool cloud) {
    const std::string_view want = cloud ? kEnhanced : kPaged;
    const auto calls = searches(site);
    EXPECT_FALSE(calls.empty());
    for (const jirasim::JournalEntry& e : calls) {
        EXPECT_TRUE(e.path.ends_with(want)) << e.method << " " << e.path;
        EXPECT_EQ(e.method, "POST") << e.path;
        EXPECT_EQ(e.status, 200) << e.path << " " << e.body;
    }
}

// The bodies of the site's searches whose JQL contains text and not without.
std::vector<Json>
searchBodies(const jirasim::Site& site, std::string_view text, std::string_view without = {}) {
    std::vector<Json> out;
    for (const jirasim::JournalEntry& e : searches(site)) {
        Json body = Json::parse(e.body);
        const std::string jql = body.value("jql", "");
        if (jql.find(text) != std::string::npos
            && (without.empty() || jql.find(without) == std::string::npos)) {
            out.push_back(std::move(body));
        }
    }
    return out;
}

class AllIssuesPush : public ::testing::TestWithParam<Flavours> {};

// 53 tasks and an epic: the epic pass reads one page, the second pass two pages.
TEST_P(AllIssuesPush, PagesEachSiteThroughItsOwnSearch) {
    const Flavours flavours = GetParam();
    std::vector<Json> issues = SeedTasks(1, 53);
    issues.push_back(SeedIssue(
        "Epic", "Billing", {{"key", "SRC-54"}, {"customfields", {{kEpicNameField, "Billing"}}}}));
    PushRun run(flavours.fromCloud, issues, flavours.toCloud);
    ASSERT_TRUE(run.from && run.to);
    if (flavours.toCloud) {
        // The epic, created first, is met again after 53 newer issues: it must still be found.
        run.to->SetSearchLag(1000);
    }

    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 54u);
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Task 53 (SRC-53)").size(), 1u);
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Billing (epic:SRC-54)").size(), 1u);
    EXPECT_EQ(LogLines(result, "Push finished: 54 issues created, 0 updated").size(), 1u);
    expectOnlyResource(*run.from, flavours.fromCloud);
    expectOnlyResource(*run.to, flavours.toCloud);

    const auto epicPages = searchBodies(*run.from, "issuetype=");
    const auto allPages = searchBodies(*run.from, "order by created asc", "issuetype=");
    // Each pass reads its pages and no more: the paged resource's total tells where it ends,
    // the enhanced one says so on the last page.
    EXPECT_EQ(epicPages.size(), 1u);
    ASSERT_EQ(allPages.size(), 2u);
    for (const Json& page : allPages) {
        EXPECT_EQ(page["maxResults"], 50);
        EXPECT_TRUE(std::ranges::find(page["fields"], "summary") != page["fields"].end());
    }
    if (flavours.fromCloud) {
        EXPECT_FALSE(allPages[0].contains("nextPageToken"));
        EXPECT_TRUE(allPages[1].contains("nextPageToken")) << allPages[1];
        EXPECT_FALSE(allPages[1].contains("startAt"));
    } else {
        EXPECT_EQ(allPages[1]["startAt"], 50);
    }
    // The epic pass looks up one target: an identity search. The second pass looks up 53,
    // in the target project read once (one page: it holds the epic alone) instead of an
    // identity search each; the epic, met again, is found by the key its pair recorded, or,
    // on the lagging Cloud index, among what the run created.
    EXPECT_EQ(searchBodies(*run.to, "summary ~").size(), 1u);
    EXPECT_EQ(searchBodies(*run.to, "ORDER BY key DESC").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Flavours,
                         AllIssuesPush,
                         ::testing::ValuesIn(AllFlavours()),
                         [](const auto& flavour) { return FlavoursName(flavour.param); });

TEST(CloudSearch, CustomJQLCollectsRootsAndLimitsToFive) {
    std::vector<Json> issues = {
        SeedIssue("Epic", "Billing", {{"key", "SRC-1"}}),
        SeedIssue("Story", "Invoice PDF", {{"key", "SRC-2"}, {"parent", "SRC-1"}}),
        SeedIssue("Sub-task", "Render header", {{"key", "SRC-3"}, {"parent", "SRC-2"}})};
    for (Json& task : SeedTasks(4, 9)) {
        issues.push_back(std::move(task));
    }
    PushRun run(true, issues, true);
    ASSERT_TRUE(run.from && run.to);
    run.to->SetSearchLag(1000);
    run.config["pushJQL"] = "project = SRC AND issuetype in (\"Sub-task\", Task) ORDER BY key ASC";

    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto epic = KeysWithSummary(*run.to, "TGT", "Billing (epic:SRC-1)");
    const auto story = KeysWithSummary(*run.to, "TGT", "Invoice PDF (SRC-2)");
    const auto subtask = KeysWithSummary(*run.to, "TGT", "Render header (SRC-3)");
    ASSERT_EQ(epic.size(), 1u);
    ASSERT_EQ(story.size(), 1u);
    ASSERT_EQ(subtask.size(), 1u);
    // Parents created moments earlier are found although the search index lags.
    EXPECT_EQ(Field(*run.to, story[0], "parent")["key"], epic[0]);
    EXPECT_EQ(Field(*run.to, subtask[0], "parent")["key"], story[0]);
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 7u) << "two roots, then five of the seven selected";
    EXPECT_TRUE(KeysWithSummary(*run.to, "TGT", "Task 8 (SRC-8)").empty());
    EXPECT_EQ(
        LogLines(result, "Current issue sync is limited to five issues excluding root issues.")
            .size(),
        1u);
    EXPECT_EQ(
        LogLines(result, "No more issues to sync based on the JQL provided. issue in (").size(),
        1u);
    expectOnlyResource(*run.from, true);
    expectOnlyResource(*run.to, true);
}

// A run creates the epic in its first pass and meets it again in the second, moments later,
// while the target's search index still misses it.
TEST(CloudSearch, IssuesCreatedInTheRunAreFoundDespiteTheLaggingIndex) {
    PushRun run(false,
                {SeedIssue("Epic",
                           "Billing",
                           {{"key", "SRC-1"}, {"customfields", {{kEpicNameField, "Billing"}}}}),
                 SeedIssue("Story",
                           "Invoice PDF",
                           {{"key", "SRC-2"}, {"customfields", {{kEpicLinkField, "SRC-1"}}}})},
                true);
    ASSERT_TRUE(run.from && run.to);
    run.to->SetSearchLag(1000);

    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto epic = KeysWithSummary(*run.to, "TGT", "Billing (epic:SRC-1)");
    ASSERT_EQ(epic.size(), 1u) << "the second pass edits the epic instead of creating it again";
    const auto story = KeysWithSummary(*run.to, "TGT", "Invoice PDF (SRC-2)");
    ASSERT_EQ(story.size(), 1u);
    EXPECT_EQ(Field(*run.to, story[0], "parent")["key"], epic[0]);
    EXPECT_EQ(LogLines(result, "Push finished: 2 issues created, 0 updated").size(), 1u);
    // Epic name and epic link came with the source page, not from reads of each issue.
    EXPECT_EQ(IssueReads(*run.from), std::vector<std::string>{});

    const std::string epicID = run.to->Issue(epic[0]).value()["id"];
    const auto identity = searches(*run.to);
    ASSERT_GE(identity.size(), 3u);
    EXPECT_FALSE(Json::parse(identity.front().body).contains("reconcileIssues"))
        << "nothing created yet";
    for (size_t n = 1; n < identity.size(); ++n) {
        const Json body = Json::parse(identity[n].body);
        const Json ids = body.value("reconcileIssues", Json::array());
        EXPECT_NE(std::ranges::find(ids, Json(std::stoll(epicID))), ids.end()) << body;
    }
    expectOnlyResource(*run.to, true);
}

TEST(CloudSearch, BookmarkSkipsIssuesByReadingTheirIds) {
    PushRun run(true, SeedTasks(1, 53));
    ASSERT_TRUE(run.from && run.to);
    run.config["bookmark"] = {{"startAt", "50"}, {"from", "127.0.0.1"}, {"to", "127.0.0.1"}};
    // Pages with fields hold two issues here: the page of the start index is filled up from
    // the next ones.
    run.from->SetEnhancedPageCap(2);

    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 3u);
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Task 51 (SRC-51)").size(), 1u);
    EXPECT_EQ(LogLines(result, "Using bookmarked startAt: 50").size(), 1u);

    // Each pass reads 50 bare ids first; the epics end there, the second pass goes on from
    // the token it got.
    const auto epicPass = searchBodies(*run.from, "issuetype=");
    ASSERT_EQ(epicPass.size(), 1u);
    EXPECT_EQ(epicPass[0]["fields"], Json::array({"id"}));
    EXPECT_EQ(epicPass[0]["maxResults"], 50);
    const auto allPass = searchBodies(*run.from, "order by", "issuetype=");
    ASSERT_EQ(allPass.size(), 3u);
    EXPECT_EQ(allPass[0]["fields"], Json::array({"id"}));
    EXPECT_FALSE(allPass[0].contains("nextPageToken"));
    EXPECT_TRUE(allPass[1].contains("nextPageToken"));
    EXPECT_EQ(allPass[1]["maxResults"], 50);
    EXPECT_NE(allPass[2]["nextPageToken"], allPass[1]["nextPageToken"]);
    EXPECT_EQ(allPass[2]["maxResults"], 48);
    expectOnlyResource(*run.from, true);
}

} // namespace
} // namespace quorvex::pushtest
