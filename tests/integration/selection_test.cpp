// pushIssues --issue and --jql: the issues the command line selects are pushed by the rules of
// the configured pushJQL (parents and epics first), and a selection that cannot be right ends
// the run before any request.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

namespace quorvex::pushtest {
namespace {

// A Task, an Epic, and a Story in that epic.
std::vector<Json> sourceIssues() {
    return {SeedIssue("Task", "Fix login", {{"key", "SRC-1"}}),
            SeedIssue("Epic",
                      "Billing",
                      {{"key", "SRC-2"}, {"customfields", {{kEpicNameField, "Billing"}}}}),
            SeedIssue("Story",
                      "Invoice PDF",
                      {{"key", "SRC-3"}, {"customfields", {{kEpicLinkField, "SRC-2"}}}})};
}

TEST(CommandLineSelection, PushesTheSelectedIssuesWithTheirEpicsFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* epic;                // target summary of the epic created first; nullptr: none
        std::vector<std::string> others; // target summaries of the issues created after it
    };

    const Case cases[] = {
        {"one key", {"--issue", "SRC-3"}, "Billing (epic:SRC-2)", {"Invoice PDF (SRC-3)"}},
        {"two keys, any case",
         {"--issue", "src-1", "--issue", "SRC-3"},
         "Billing (epic:SRC-2)",
         {"Fix login (SRC-1)", "Invoice PDF (SRC-3)"}},
        {"a query", {"--jql", "summary ~ \"Fix login\""}, nullptr, {"Fix login (SRC-1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRun run(false, sourceIssues());
        ASSERT_TRUE(run.from && run.to);
        // The command line wins over the configured selection and over the bookmark.
        run.config["pushJQL"] = "key = SRC-2";
        run.config["bookmark"] = {{"from", run.config["serverFrom"]["host"]},
                                  {"to", run.config["serverTo"]["host"]},
                                  {"startAt", "50"}};
        const testing::RunResult result = run.Push(c.args);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(IssueCount(*run.to, "TGT"), c.others.size() + (c.epic ? 1 : 0));
        if (c.epic) {
            EXPECT_EQ(KeysWithSummary(*run.to, "TGT", c.epic), std::vector<std::string>{"TGT-1"});
        }
        // The issues after the epic may be synced at once, their keys in either order.
        for (const std::string& summary : c.others) {
            EXPECT_EQ(KeysWithSummary(*run.to, "TGT", summary).size(), 1u) << summary;
        }
    }
}

TEST(CommandLineSelection, AWrongSelectionEndsTheRunBeforeAnyRequest) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string said; // on standard error (a usage error) or in the log
    };

    const Case cases[] = {
        {"not a key",
         {"--issue", "SRC-1", "--issue", "SRC 2\" OR project = X"},
         "--issue: \"SRC 2\\\" OR project = X\" is not an issue key (a project key, a dash and a "
         "number, such as SRC-12)"},
        {"no number", {"--issue", "SRC-"}, "--issue: \"SRC-\" is not an issue key"},
        {"another project",
         {"--issue", "OTHER-1"},
         "--issue OTHER-1 is not an issue of the source project SRC (serverFrom.projectkey)"},
        {"both ways",
         {"--issue", "SRC-1", "--jql", "project = SRC"},
         "--issue and --jql select the issues two ways: give one of them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRun run(false, sourceIssues());
        ASSERT_TRUE(run.from && run.to);
        const testing::RunResult result = run.Push(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE((result.out + result.err).find(c.said), std::string::npos)
            << result.out << result.err;
        EXPECT_TRUE(run.from->Journal().empty());
        EXPECT_TRUE(run.to->Journal().empty());
    }
}

} // namespace
} // namespace quorvex::pushtest
