// Whole pushIssues runs that keep the workflow statuses of a pair in step both ways, with
// conflict rules, between two jira-sim sites whose statuses and transitions have different
// ids.
#include "core/text.hpp"
#include "support/status_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::pushtest {
namespace {

// Pairs that have had a status sync on 1 January 2024 unless said otherwise. The source site
// writes times at +0100, the target site at -0500.
TEST(WorkflowStatus, TwoWayFollowsTheSideAPersonMoved) {
    const std::string old = "2023-12-01T10:00:00.000+0000";
    const std::string sourceFeb1 = "2024-02-01T10:00:00.000+0100"; // 09:00 UTC
    const std::string targetFeb1 = "2024-02-01T05:00:00.000-0500"; // 10:00 UTC
    StatusRun run(
        {
            // Only the source moved: the target follows.
            SyncedTask("SRC-1", "One", "3", 1, {StatusChange("alice", sourceFeb1, "1", "3")}),
            // Only the target moved (the source's change is older than the last sync).
            SyncedTask("SRC-2", "Two", "1", 2, {StatusChange("alice", old, "3", "1")}),
            // The target moved, but by the tool's own user.
            SyncedTask("SRC-3", "Three", "1", 3),
            // The source moved at the very instant of the last sync, written in another zone.
            SyncedTask("SRC-4",
                       "Four",
                       "3",
                       4,
                       {StatusChange("alice", "2024-01-01T01:00:00.000+0100", "1", "3")}),
            // Both moved; the target's change (10:00 UTC) is the later one.
            SyncedTask("SRC-5", "Five", "3", 5, {StatusChange("alice", sourceFeb1, "1", "3")}),
            // Both moved at the same instant, written in two zones: the source wins.
            SyncedTask("SRC-6",
                       "Six",
                       "3",
                       6,
                       {StatusChange("alice", "2024-02-01T11:00:00.000+0100", "1", "3")}),
            // An old pair that never had a status sync; only the source has status history.
            WithHistory(StatusTask("SRC-7", "Seven", "3", 7),
                        {StatusChange("alice", old, "1", "3")}),
            // An old pair without any status history.
            StatusTask("SRC-8", "Eight", "1", 8),
            // No target yet.
            StatusTask("SRC-9", "Nine", "3", 9),
        },
        {
            SyncedTask("TGT-1", "One (SRC-1)", "101", 1),
            SyncedTask(
                "TGT-2", "Two (SRC-2)", "110", 2, {StatusChange("bob", targetFeb1, "103", "110")}),
            SyncedTask("TGT-3",
                       "Three (SRC-3)",
                       "103",
                       3,
                       {StatusChange("sync", targetFeb1, "101", "103")}),
            SyncedTask("TGT-4", "Four (SRC-4)", "101", 4),
            SyncedTask(
                "TGT-5", "Five (SRC-5)", "110", 5, {StatusChange("bob", targetFeb1, "103", "110")}),
            SyncedTask(
                "TGT-6", "Six (SRC-6)", "110", 6, {StatusChange("bob", targetFeb1, "103", "110")}),
            StatusTask("TGT-7", "Seven (SRC-7)", "101", 7),
            StatusTask("TGT-8", "Eight (SRC-8)", "101", 8),
        },
        "two-way");
    ASSERT_TRUE(run.from && run.to);
    run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
        {"latestStatusChangePriority", {{"enabled", true}}}};
    const jirasim::Site& from = *run.from;
    const jirasim::Site& to = *run.to;

    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    enum class Property { Rewritten, AsSeeded, None };

    struct Pair {
        const char* source;
        const char* target;
        const char* sourceStatus;
        const char* targetStatus;
        Property property; // on both issues after the run
    };

    const Pair pairs[] = {
        {"SRC-1", "TGT-1", "In Progress", "Doing", Property::Rewritten},
        {"SRC-2", "TGT-2", "Done", "Closed", Property::Rewritten},
        {"SRC-3", "TGT-3", "To Do", "Doing", Property::AsSeeded},
        {"SRC-4", "TGT-4", "In Progress", "Open", Property::AsSeeded},
        {"SRC-5", "TGT-5", "Done", "Closed", Property::Rewritten},
        {"SRC-6", "TGT-6", "In Progress", "Doing", Property::Rewritten},
        {"SRC-7", "TGT-7", "In Progress", "Doing", Property::Rewritten},
        {"SRC-8", "TGT-8", "To Do", "Open", Property::None},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.source);
        EXPECT_EQ(StatusOf(from, p.source), p.sourceStatus);
        EXPECT_EQ(StatusOf(to, p.target), p.targetStatus);
        for (const Json& property : {PropertyOf(from, p.source), PropertyOf(to, p.target)}) {
            switch (p.property) {
            case Property::Rewritten:
                ASSERT_TRUE(property.is_object());
                EXPECT_NE(property["lastSyncAtStatus"], kSeededSync);
                break;
            case Property::AsSeeded:
                EXPECT_EQ(property, Json({{"lastSyncAtStatus", kSeededSync}}));
                break;
            case Property::None:
                EXPECT_TRUE(property.is_null());
                break;
            }
        }
    }
    const auto created = KeysWithSummary(to, "TGT", "Nine (SRC-9)");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(StatusOf(to, created[0]), "Doing");
    EXPECT_TRUE(PropertyOf(from, "SRC-9").is_object());
    EXPECT_TRUE(PropertyOf(to, created[0]).is_object());
    EXPECT_EQ(Requests(to, "PUT", "/issue/" + created[0] + "/properties/" + kWorkflowProperty), 2u)
        << "a new issue's property is seeded, then rewritten after its transition";

    EXPECT_EQ(Logged(result, "conflict detected for syncing issue statuses.").size(), 2u);
    EXPECT_EQ(Logged(result,
                     "Target status change (2024-02-01 05:00:00 -0500 -0500) is after source "
                     "(2024-02-01 10:00:00 +0100 +0100). Using target status.")
                  .size(),
              1u);
    EXPECT_EQ(Logged(result,
                     "Source status change (2024-02-01 11:00:00 +0100 +0100) is after target "
                     "(2024-02-01 05:00:00 -0500 -0500). Using source status.")
                  .size(),
              1u);
    EXPECT_EQ(Logged(result,
                     "both issues source (SRC-7) and target (TGT-7) have not yet initiated a "
                     "workflow sync"),
              std::vector<std::string>{"warning: both issues source (SRC-7) and target (TGT-7) "
                                       "have not yet initiated a workflow sync"});
    EXPECT_EQ(Logged(result, "no status change history found for both issues.").size(), 1u);

    // A pair that moved costs a property read on each side, the transition read and move,
    // and a property write on each side; a pair that did not move only the two reads.
    EXPECT_EQ(StatusRequests(from, "SRC-1"), 2u);
    EXPECT_EQ(StatusRequests(to, "TGT-1"), 4u);
    EXPECT_EQ(StatusRequests(from, "SRC-3"), 1u);
    EXPECT_EQ(StatusRequests(to, "TGT-3"), 1u);

    // What this run wrote is dated after its own transitions: the next run moves nothing, also
    // when it looks at every pair.
    const Json before = PropertyOf(to, "TGT-1");
    run.from->ClearJournal();
    run.to->ClearJournal();
    const testing::RunResult again = run.Push({"--full"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(from.Journal("POST", "/transitions").empty());
    EXPECT_TRUE(to.Journal("POST", "/transitions").empty());
    EXPECT_TRUE(to.Journal("PUT", std::string("/properties/") + kWorkflowProperty).empty());
    EXPECT_EQ(PropertyOf(to, "TGT-1"), before);
}

TEST(WorkflowStatus, ServerPriorityDecidesWhenBothSidesMoved) {
    for (const std::string winner : {"source", "target"}) {
        SCOPED_TRACE(winner);
        StatusRun run(
            {SyncedTask("SRC-1",
                        "One",
                        "3",
                        1,
                        {StatusChange("alice", "2024-03-01T10:00:00.000+0100", "1", "3")})},
            {SyncedTask("TGT-1",
                        "One (SRC-1)",
                        "110",
                        1,
                        {StatusChange("bob", "2024-02-01T05:00:00.000-0500", "103", "110")})},
            "two-way");
        ASSERT_TRUE(run.from && run.to);
        run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
            {"serverPriority", {{"enabled", true}, {"server", winner}}}};
        const testing::RunResult result = run.Push();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(
            Logged(result, "Conflict resolution: Prioritizing " + winner + " issue status.").size(),
            1u);
        EXPECT_EQ(StatusOf(*run.from, "SRC-1"), winner == "source" ? "In Progress" : "Done");
        EXPECT_EQ(StatusOf(*run.to, "TGT-1"), winner == "source" ? "Doing" : "Closed");
    }
}

// On a Cloud site the change log is its own paged resource, and people are named by account.
TEST(WorkflowStatus, TwoWayReadsACloudChangeLogPageByPage) {
    std::vector<Json> longHistory;
    for (int n = 0; n < 250; ++n) {
        const std::string created = Sprintf("2024-02-%02dT10:00:00.000+0000", 1 + n / 10);
        longHistory.push_back(n == 120 ? StatusChange("bob", created, "103", "110")
                                       : Json{{"author", "sync"},
                                              {"created", created},
                                              {"items",
                                               {{{"field", "labels"},
                                                 {"fieldtype", "jira"},
                                                 {"toString", Sprintf("l%d", n)}}}}});
    }
    StatusRun run(
        {SyncedTask("SRC-1", "One", "1", 1), SyncedTask("SRC-2", "Two", "1", 2)},
        {SyncedTask("TGT-1", "One (SRC-1)", "110", 1, longHistory),
         SyncedTask("TGT-2",
                    "Two (SRC-2)",
                    "103",
                    2,
                    {StatusChange("sync", "2024-02-01T05:00:00.000-0500", "101", "103")})},
        "two-way",
        true);
    ASSERT_TRUE(run.from && run.to);
    run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
        {"latestStatusChangePriority", {{"enabled", true}}}};
    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    EXPECT_EQ(StatusOf(*run.from, "SRC-1"), "Done");
    std::vector<std::string> pages;
    for (const auto& call : run.to->Journal("GET", "/issue/TGT-1/changelog")) {
        pages.push_back(call.query);
    }
    EXPECT_EQ(pages,
              (std::vector<std::string>{"startAt=0&maxResults=100",
                                        "startAt=100&maxResults=100",
                                        "startAt=200&maxResults=100"}));
    EXPECT_EQ(StatusOf(*run.from, "SRC-2"), "To Do") << "the tool's own move does not count";
    EXPECT_EQ(PropertyOf(*run.to, "TGT-2"), Json({{"lastSyncAtStatus", kSeededSync}}));
}

TEST(WorkflowStatus, AFailedTwoWayReadEndsTheRunBeforeTheSyncProperties) {
    StatusRun run({SyncedTask("SRC-1", "One", "3", 1), StatusTask("SRC-2", "Two", "3", 2)},
                  {SyncedTask("TGT-1", "Old one (SRC-1)", "101", 1),
                   StatusTask("TGT-2", "Two (SRC-2)", "101", 2)},
                  "two-way");
    ASSERT_TRUE(run.from && run.to);
    run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
        {"latestStatusChangePriority", {{"enabled", true}}}};
    jirasim::Fault refused;
    refused.method = "GET";
    refused.pathPattern = "/issue/TGT-1/properties/";
    refused.status = 403;
    refused.times = 0;
    run.to->AddFault(refused);
    // The issue after the one that ends the run must not have begun: one at a time.
    run.config["syncSettings"]["jobs"] = 1;
    const testing::RunResult result = run.Push();
    EXPECT_EQ(result.status, 1);
    const auto fatal = LogLines(result, "problem getting workflow issue property on target server");
    ASSERT_EQ(fatal.size(), 1u) << result.out;
    EXPECT_EQ(fatal[0]["level"], "fatal");
    EXPECT_TRUE(fatal[0]["msg"].get<std::string>().starts_with(
        "problem getting workflow issue property on target server: failed to get issue property: "))
        << fatal[0]["msg"];
    EXPECT_FALSE(run.from->Property("SRC-1", "mirrantIssueProperty"));
    // The target's property travels in its edit body (its old title makes one), sent before
    // the status step.
    EXPECT_TRUE(run.to->Property("TGT-1", "mirrantIssueProperty"));
    const auto searches = run.to->Journal("POST", "/search");
    EXPECT_TRUE(std::none_of(searches.begin(), searches.end(), [](const auto& e) {
        return e.body.find("SRC-2") != std::string::npos;
    })) << "the next issue is not touched";
}

} // namespace
} // namespace quorvex::pushtest
