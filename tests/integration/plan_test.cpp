// pushIssues --plan: both sites are read, nothing is written, and what a run would write is
// printed per issue; the run after it then does just that.
#include "support/status_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::pushtest {
namespace {

// Requests that could have written something: anything but reads and searches.
std::vector<std::string> writes(const jirasim::Site& site) {
    std::vector<std::string> out;
    for (const auto& e : site.Journal()) {
        const bool search = e.method == "POST" && e.path.ends_with("/search");
        if (e.method != "GET" && e.method != "HEAD" && !search) {
            out.push_back(e.method + " " + e.path);
        }
    }
    return out;
}

bool printed(const testing::RunResult& run, const std::string& line) {
    const auto lines = run.OutLines();
    return std::ranges::find(lines, line) != lines.end();
}

TEST(Plan, ListsWhatTheNextRunWritesAndWritesNothing) {
    // SRC-1 has its twin TGT-1, under its old title, in another status and without the new
    // comment and file;
    // SRC-2 has none; SRC-3 is a Bug, whose type is not mapped.
    StatusRun run({StatusTask("SRC-1", "One", "3", 1),
                   StatusTask("SRC-2", "Two", "1", 2),
                   SeedIssue("Bug", "Crash", {{"key", "SRC-3"}})},
                  {StatusTask("TGT-1", "Old one (SRC-1)", "101", 1)},
                  "one-way");
    ASSERT_TRUE(run.from && run.to);
    ASSERT_TRUE(run.from->AddComment("SRC-1", "Looks good"));
    ASSERT_TRUE(run.from->AddAttachment("SRC-1", "notes.txt", "hello"));
    run.config["serverFrom"]["syncComments"] = "one-way";
    run.config["serverFrom"]["syncAttachments"] = "one-way";
    run.from->ClearJournal();
    run.to->ClearJournal();

    const testing::RunResult plan = run.Push({"--plan"});
    EXPECT_EQ(plan.status, 2) << plan.out << plan.err;
    EXPECT_EQ(writes(*run.from), std::vector<std::string>{});
    EXPECT_EQ(writes(*run.to), std::vector<std::string>{});
    EXPECT_FALSE(run.to->Journal().empty()) << "the plan reads the target";
    for (const char* line : {"SRC-1:",
                             "  copy a comment to target TGT-1",
                             "  copy a file to target TGT-1",
                             "  move target TGT-1 by transition 711",
                             "SRC-2:",
                             "  create an issue on the target: Two (SRC-2)",
                             "SRC-3: skipped: issue type 'Bug' is not mapped",
                             "Plan: 1 issues to create, 1 to change, 0 with nothing to write, 1 "
                             "skipped, 0 failing; nothing was written"}) {
        EXPECT_TRUE(printed(plan, line)) << line << "\nin:\n" << plan.out;
    }
    const auto lines = plan.OutLines();
    const auto edit = std::ranges::find_if(
        lines, [](const std::string& l) { return l.starts_with("  edit target TGT-1: "); });
    ASSERT_NE(edit, lines.end()) << plan.out;
    EXPECT_NE(edit->find("summary"), std::string::npos) << *edit;

    // The run after the plan does what it listed.
    const testing::RunResult real = run.Push();
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Two (SRC-2)").size(), 1u);
    EXPECT_EQ(run.to->Comments("TGT-1").size(), 1u);
    EXPECT_EQ(run.to->Attachments("TGT-1").size(), 1u);
    EXPECT_EQ(StatusOf(*run.to, "TGT-1"), "Doing");
    EXPECT_TRUE(KeysWithSummary(*run.to, "TGT", "Crash (SRC-3)").empty());
}

TEST(Plan, ASelectionWithNothingToWriteExitsZero) {
    StatusRun run({StatusTask("SRC-1", "One", "3", 1)}, {}, "one-way");
    ASSERT_TRUE(run.from && run.to);
    const testing::RunResult plan = run.Push({"--plan", "--jql", "summary ~ \"Nothing here\""});
    EXPECT_EQ(plan.status, 0) << plan.out << plan.err;
    EXPECT_TRUE(printed(plan,
                        "Plan: 0 issues to create, 0 to change, 0 with nothing to write, 0 "
                        "skipped, 0 failing; nothing was written"))
        << plan.out;
    EXPECT_EQ(writes(*run.to), std::vector<std::string>{});
}

} // namespace
} // namespace quorvex::pushtest
