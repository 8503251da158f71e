// The target index: a run that looks up the targets of many source issues reads the target
// project once and finds each target there as the identity search would (summary suffix, the
// issue-key field, epics, several matches, what the run itself created on a lagging Cloud
// search); a run of a few issues still searches for each.
#include "core/text.hpp"
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvex::pushtest {
namespace {

// The JQL of each search the site answered, in order.
std::vector<std::string> indexTestSearchJQL(const jirasim::Site& site) {
    std::vector<std::string> out;
    for (const auto& e : site.Journal()) {
        if (e.path.find("/search") == std::string::npos || e.body.empty()) {
            continue;
        }
        const Json body = Json::parse(e.body, nullptr, false);
        if (body.is_object() && body.contains("jql")) {
            out.push_back(body["jql"].get<std::string>());
        }
    }
    return out;
}

size_t indexTestCount(const std::vector<std::string>& jqls, const std::string& part) {
    return static_cast<size_t>(std::ranges::count_if(
        jqls, [&](const std::string& jql) { return jql.find(part) != std::string::npos; }));
}

// Edits of the issue key (PUT .../issue/KEY), and reads of it alone (its custom fields).
size_t indexTestRequests(const jirasim::Site& site, const char* method, const std::string& key) {
    const auto calls = site.Journal(method, "/issue/" + key);
    return static_cast<size_t>(std::ranges::count_if(
        calls, [&](const jirasim::JournalEntry& e) { return e.path.ends_with("/issue/" + key); }));
}

std::string indexTestSummary(const testing::RunResult& run) {
    const auto lines = LogLines(run, "Push finished:");
    return lines.size() == 1 ? lines[0]["msg"].get<std::string>() : std::string("none");
}

Json targetTask(const std::string& key, const std::string& summary, const Json& extra = {}) {
    Json issue = SeedIssue("Task", summary, extra);
    issue["key"] = key;
    return issue;
}

// Eight source tasks against a target that already holds issues made from some of them (as a
// run before pair states were recorded left them): the first run looks up eight targets and
// reads the index for them; what it finds is what each identity search would have found.
TEST(TargetIndex, FindsTargetsAsTheIdentitySearchFinds) {
    struct Case {
        const char* name;
        std::vector<Json> targets;
        bool byKeyField;
        // Target key edited for each source; the others are created.
        std::vector<std::pair<std::string, std::string>> edited;
        size_t created;
    };

    const Case cases[] = {
        {"summary suffix, never a longer key's",
         {targetTask("TGT-1", "Old one (SRC-1)"),
          targetTask("TGT-2", "Somebody else's (SRC-10)"),
          targetTask("TGT-3", "Not ours (XSRC-2)"),
          targetTask("TGT-4", "Mentions (SRC-3) in the middle")},
         false,
         {{"SRC-1", "TGT-1"}},
         7},
        {"epic form and spaces around the suffix",
         {targetTask("TGT-1", "Was an epic (epic:SRC-4)"), targetTask("TGT-2", "Spaced (SRC-5)  ")},
         false,
         {{"SRC-4", "TGT-1"}, {"SRC-5", "TGT-2"}},
         6},
        // Searches without an order list the newest first: the identity search takes that one.
        {"several matches: the newest",
         {targetTask("TGT-1", "First copy (SRC-6)"), targetTask("TGT-2", "Second copy (SRC-6)")},
         false,
         {{"SRC-6", "TGT-2"}},
         7},
        {"issue-key field, plain and as a link, never a longer key's",
         {targetTask("TGT-1", "Seventy", {{"customfields", {{kIssueKeyField, "SRC-70"}}}}),
          targetTask(
              "TGT-2",
              "Seven",
              {{"customfields", {{kIssueKeyField, "[SRC-7|http://src.example/browse/SRC-7]"}}}}),
          targetTask("TGT-3", "Eight", {{"customfields", {{kIssueKeyField, "SRC-8"}}}}),
          targetTask("TGT-4", "Summary only (SRC-2)")},
         true,
         {{"SRC-7", "TGT-2"}, {"SRC-8", "TGT-3"}},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRun run(false, SeedTasks(1, 8), false, c.targets);
        ASSERT_TRUE(run.from && run.to);
        if (c.byKeyField) {
            run.config["serverTo"]["getIssueByIssuekeyCustomfield"] = true;
            run.config["serverFrom"]["syncCustomFields"] = true;
            run.config["serverFrom"]["customFieldMapping"] = {
                {"mapping", {{"issuekey", kIssueKeyField}}}};
        }
        const testing::RunResult result = run.Push();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(indexTestSummary(result),
                  Sprintf("Push finished: %d issues created, %d updated, 0 unchanged, 0 skipped, "
                          "0 failed",
                          c.created,
                          c.edited.size()));
        for (const auto& [source, target] : c.edited) {
            SCOPED_TRACE(source);
            EXPECT_EQ(indexTestRequests(*run.to, "PUT", target), 1u);
        }
        for (const Json& target : c.targets) {
            const std::string key = target["key"];
            const bool edited =
                std::ranges::any_of(c.edited, [&](const auto& pair) { return pair.second == key; });
            if (!edited) {
                EXPECT_EQ(indexTestRequests(*run.to, "PUT", key), 0u) << key;
            }
            EXPECT_EQ(indexTestRequests(*run.to, "GET", key), 0u) << key;
        }
        EXPECT_EQ(IssueCount(*run.to, "TGT"), c.targets.size() + c.created);
        // One index page, no identity search, no read of a hit's custom fields.
        const auto jqls = indexTestSearchJQL(*run.to);
        EXPECT_EQ(indexTestCount(jqls, "project = \"TGT\" ORDER BY key DESC"), 1u);
        EXPECT_EQ(indexTestCount(jqls, " ~ "), 0u);
        EXPECT_EQ(LogLines(result, "Target project TGT read in 1 pages").size(), 1u);
    }
}

// An epic and its stories, sub-tasks under a story, and more tasks, pushed to a Cloud target
// whose search does not see fresh issues yet: the second pass meets the epic again and the
// stories and sub-tasks look up the epic and the parent the run created moments before.
TEST(TargetIndex, FindsWhatTheRunCreatedOnALaggingCloudSearch) {
    PushRun run(false, SeedEpicTree(), true);
    ASSERT_TRUE(run.from && run.to);
    run.to->SetSearchLag(1000);

    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(indexTestSummary(result),
              "Push finished: 10 issues created, 0 updated, 0 unchanged, 0 skipped, 0 failed");
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 10u);
    const auto epic = KeysWithSummary(*run.to, "TGT", "Billing (epic:SRC-1)");
    ASSERT_EQ(epic.size(), 1u);
    const auto story = KeysWithSummary(*run.to, "TGT", "Invoice PDF (SRC-2)");
    ASSERT_EQ(story.size(), 1u);
    EXPECT_EQ(Field(*run.to, story[0], "parent")["key"], epic[0]);
    const auto subtask = KeysWithSummary(*run.to, "TGT", "Render header (SRC-3)");
    ASSERT_EQ(subtask.size(), 1u);
    EXPECT_EQ(Field(*run.to, subtask[0], "parent")["key"], story[0]);
    // The epic pass looks up its one target by an identity search; the second pass reads
    // the index and searches no more.
    const auto jqls = indexTestSearchJQL(*run.to);
    EXPECT_EQ(indexTestCount(jqls, " ~ "), 1u);
    EXPECT_EQ(indexTestCount(jqls, "ORDER BY key DESC"), 1u);
}

// A run that looks up at most a few targets searches for each, as before: reading a large
// target project would cost more.
TEST(TargetIndex, ARunOfAFewIssuesSearchesForEach) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* pushJQL;
        size_t searched;
    };

    const Case cases[] = {
        {"--issue", {"--issue", "SRC-2", "--issue", "SRC-5"}, nullptr, 2},
        {"pushJQL", {}, "project = SRC AND key in (SRC-1, SRC-2, SRC-3)", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> targets;
        for (int i = 1; i <= 120; ++i) {
            targets.push_back(targetTask("TGT-" + std::to_string(i),
                                         "Elsewhere (OTHER-" + std::to_string(i) + ")"));
        }
        PushRun run(false, SeedTasks(1, 8), false, targets);
        ASSERT_TRUE(run.from && run.to);
        if (c.pushJQL != nullptr) {
            run.config["pushJQL"] = c.pushJQL;
        }
        const testing::RunResult result = run.Push(c.args);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(IssueCount(*run.to, "TGT"), targets.size() + c.searched);
        const auto jqls = indexTestSearchJQL(*run.to);
        EXPECT_EQ(indexTestCount(jqls, "summary ~ "), c.searched);
        EXPECT_EQ(indexTestCount(jqls, "ORDER BY key DESC"), 0u);
    }
}

// A run that looks up fewer targets than the target project has index pages searches for each
// after the first page told how many there are; a run whose searches would cost as much as the
// pages reads them all and searches no more.
TEST(TargetIndex, IsReadWhenTheSearchesWouldCostAsMuch) {
    std::vector<Json> targets;
    for (int i = 1; i <= 1000; ++i) {
        targets.push_back(
            targetTask("TGT-" + std::to_string(i), "Elsewhere (OTHER-" + std::to_string(i) + ")"));
    }
    PushRun run(false, SeedTasks(1, 8), false, targets);
    ASSERT_TRUE(run.from && run.to);
    // Eight look-ups against ten pages.
    testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    auto jqls = indexTestSearchJQL(*run.to);
    EXPECT_EQ(indexTestCount(jqls, "summary ~ "), 8u);
    EXPECT_EQ(indexTestCount(jqls, "ORDER BY key DESC"), 1u);

    // A page of 42 new source issues: the eleven pages (1,008 issues) are read.
    for (const Json& task : SeedTasks(9, 60)) {
        ASSERT_TRUE(run.from->CreateIssue(task));
    }
    run.to->ClearJournal();
    result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(indexTestSummary(result),
              "Push finished: 52 issues created, 0 updated, 8 unchanged, 0 skipped, 0 failed");
    jqls = indexTestSearchJQL(*run.to);
    EXPECT_EQ(indexTestCount(jqls, "summary ~ "), 0u);
    EXPECT_EQ(indexTestCount(jqls, "ORDER BY key DESC"), 11u);
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 1060u);
}

} // namespace
} // namespace quorvex::pushtest
