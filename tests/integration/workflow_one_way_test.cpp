// Whole pushIssues runs that move the target's workflow status after its source, one way,
// between two jira-sim sites whose statuses and transitions have different ids.
#include "support/status_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::pushtest {
namespace {

// Six source tasks run against five existing targets; SRC-6 has no target and gets one created.
// Each pair takes one path of the status step: a transition chosen by the target's current status
// (TGT-1), one from the entry's transitions (TGT-2), an ignored source status (SRC-3), a target
// already in place (TGT-4), a transition its status does not offer (TGT-5), and a new issue
// (SRC-6).
TEST(WorkflowStatus, OneWayMovesEachTargetByItsCurrentStatus) {
    StatusRun run({StatusTask("SRC-1", "One", "3", 1),
                   StatusTask("SRC-2", "Two", "10000", 2),
                   StatusTask("SRC-3", "Three", "4", 3),
                   StatusTask("SRC-4", "Four", "3", 4),
                   StatusTask("SRC-5", "Five", "10000", 5),
                   StatusTask("SRC-6", "Six", "3", 6)},
                  {StatusTask("TGT-1", "One (SRC-1)", "101", 1),
                   StatusTask("TGT-2", "Two (SRC-2)", "103", 2),
                   StatusTask("TGT-3", "Three (SRC-3)", "101", 3),
                   StatusTask("TGT-4", "Four (SRC-4)", "103", 4),
                   StatusTask("TGT-5", "Five (SRC-5)", "101", 5)},
                  "one-way");
    // Stops here if either site failed to start, since the run needs both.
    ASSERT_TRUE(run.from && run.to);
    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const jirasim::Site& to = *run.to;

    // From Open the mapping names Start; from Doing the key "default" beats the entry's own.
    EXPECT_EQ(StatusOf(to, "TGT-1"), "Doing");
    EXPECT_EQ(Logged(result, "Current status: Open, Target Transition ID: 711").size(), 1u);
    EXPECT_EQ(StatusOf(to, "TGT-2"), "Closed");
    EXPECT_EQ(Logged(result, "TGT-2 has successfully been transitioned to (721)").size(), 1u);

    EXPECT_EQ(StatusOf(to, "TGT-3"), "Open");
    // Logged yields entries as "level: message". Exactly one entry is expected here, at info
    // level, and SRC-3's target keeps its status.
    EXPECT_EQ(Logged(result, "Ignoring sync transition for SRC-3"),
              std::vector<std::string>{"info: Ignoring sync transition for SRC-3"});

    EXPECT_EQ(StatusOf(to, "TGT-4"), "Doing");
    // TGT-4 already sits where transition 712 leads, so the move is skipped and no transition is
    // posted.
    EXPECT_EQ(Logged(result,
                     "skipping transition. Target transition (712) with target status (Doing). "
                     "TGT-4 is already in status (Doing)")
                  .size(),
              1u);
    EXPECT_EQ(Requests(to, "POST", "/issue/TGT-4/transitions"), 0u);

    EXPECT_EQ(StatusOf(to, "TGT-5"), "Open");
    // A transition the target does not offer is only a warning. TGT-5 stays Open, and the run
    // still ended with status 0 as asserted above.
    EXPECT_EQ(Logged(result,
                     "error in workflowStatusSync: cannot get Jira Transition with Transition ID: "
                     "721. Check the workflow transitions - the transition might not be available "
                     "for this issue with status: Open"),
              std::vector<std::string>{
                  "warning: error in workflowStatusSync: cannot get Jira Transition with "
                  "Transition ID: 721. Check the workflow transitions - the transition might not "
                  "be available for this issue with status: Open"});

    const auto created = KeysWithSummary(to, "TGT", "Six (SRC-6)");
    ASSERT_EQ(created.size(), 1u);
    // The new issue takes 711, the transition logged for Open at TGT-1, and reaches Doing in the
    // same way.
    EXPECT_EQ(StatusOf(to, created[0]), "Doing");
    EXPECT_EQ(
        Logged(result, "Transitioning new issue " + created[0] + " with Transition ID: 711").size(),
        1u);
    // The id locates the single read of the new issue that is counted at the end.
    const std::string createdId = to.Issue(created[0]).value()["id"];

    // One way keeps no state, and costs the target one read of the transition offered plus
    // the move itself; a new issue is read once more for the status it starts in.
    for (const std::string key : {"SRC-1", "SRC-2", "SRC-3", "SRC-4", "SRC-5", "SRC-6"}) {
        EXPECT_FALSE(run.from->Property(key, kWorkflowProperty)) << key;
    }
    EXPECT_TRUE(to.Journal("PUT", std::string("/properties/") + kWorkflowProperty).empty());
    // TGT-1 costs one transitions read plus the move; TGT-4 costs the read only, since its move
    // was skipped.
    EXPECT_EQ(StatusRequests(to, "TGT-1"), 2u);
    EXPECT_EQ(StatusRequests(to, "TGT-4"), 1u);
    // Five reads: TGT-1, TGT-2, TGT-4, TGT-5 and the new issue.
    EXPECT_EQ(Requests(to, "GET", "/transitions"), 5u) << "none for the ignored SRC-3";
    // Three moves: TGT-1, TGT-2 and the new issue. TGT-4 was skipped and TGT-5 found no
    // transition.
    EXPECT_EQ(Requests(to, "POST", "/transitions"), 3u);
    EXPECT_EQ(Requests(to, "GET", "/rest/api/2/issue/" + createdId), 1u);
}

// With the newer status settings disabled, serverFrom.syncWorkflowStatus and its mapping decide
// instead. A source status id maps straight to one transition id, here 3 to 711 (given as a
// number) and 4 to _ignore_, whatever the target's current status is.
TEST(WorkflowStatus, TheOlderMappingNamesOneTransitionPerSourceStatus) {
    StatusRun run({StatusTask("SRC-1", "One", "3", 1), StatusTask("SRC-2", "Two", "4", 2)},
                  {StatusTask("TGT-1", "One (SRC-1)", "101", 1),
                   StatusTask("TGT-2", "Two (SRC-2)", "101", 2)},
                  "one-way");
    ASSERT_TRUE(run.from && run.to);
    run.config["syncSettings"]["workflowStatus"]["enabled"] = false;
    run.config["serverFrom"]["syncWorkflowStatus"] = true;
    run.config["serverFrom"]["workflowStatusFieldMapping"] = {
        {"mapping", {{"3", 711}, {"4", "_ignore_"}}}};
    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(StatusOf(*run.to, "TGT-1"), "Doing");
    EXPECT_EQ(Logged(result, "Mapped field (status) value = 3 is mapped to value = 711").size(),
              1u);
    EXPECT_EQ(StatusOf(*run.to, "TGT-2"), "Open");
    EXPECT_EQ(Logged(result, "Ignoring sync transition for SRC-2").size(), 1u);
}

// SRC-2's status 5 has no mapping. The first run, with ignoreUnmappedTransitions off, must end at
// SRC-2; the second, with it on, must log a warning and handle all three issues.
TEST(WorkflowStatus, AnUnmappedStatusEndsTheRunUnlessIgnored) {
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignored" : "fatal");
        StatusRun run({StatusTask("SRC-1", "One", "3", 1),
                       StatusTask("SRC-2", "Two", "5", 2),
                       StatusTask("SRC-3", "Three", "3", 3)},
                      {StatusTask("TGT-1", "One (SRC-1)", "101", 1)},
                      "one-way");
        ASSERT_TRUE(run.from && run.to);
        run.config["syncSettings"]["workflowStatus"]["ignoreUnmappedTransitions"] = ignore;
        // The issue after the one that ends the run must not have begun: one at a time.
        run.config["syncSettings"]["jobs"] = 1;
        const testing::RunResult result = run.Push();
        const jirasim::Site& to = *run.to;
        // SRC-1 is handled fully before SRC-2 in both runs.
        EXPECT_EQ(StatusOf(to, "TGT-1"), "Doing");
        const auto second = KeysWithSummary(to, "TGT", "Two (SRC-2)");
        ASSERT_EQ(second.size(), 1u) << "the issue is created before its status is looked at";
        // The target is created in Open and left there, since no transition was chosen for it.
        EXPECT_EQ(StatusOf(to, second[0]), "Open");
        const auto third = KeysWithSummary(to, "TGT", "Three (SRC-3)");
        if (!ignore) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(Logged(result,
                             "getting workflow status - transition mapped value error: no mapping "
                             "found for source status '5'"),
                      std::vector<std::string>{
                          "fatal: getting workflow status - transition mapped value error: no "
                          "mapping found for source status '5'"});
            // SRC-1 finished and got its sync record; SRC-2 failed before its record was written.
            EXPECT_TRUE(run.from->Property("SRC-1", "mirrantIssueProperty"));
            EXPECT_FALSE(run.from->Property("SRC-2", "mirrantIssueProperty"));
            // The target's property travels in its create body; the source's, which records
            // the sync, is written once the issue is done.
            EXPECT_TRUE(to.Property(second[0], "mirrantIssueProperty"));
            EXPECT_TRUE(third.empty());
            const auto searches = to.Journal("POST", "/search");
            // A search on the target would mention SRC-3 only if the third issue had been begun.
            EXPECT_TRUE(std::none_of(searches.begin(), searches.end(), [](const auto& e) {
                return e.body.find("SRC-3") != std::string::npos;
            })) << "the next issue is not touched";
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(Logged(result,
                         "Ignore transition status is enabled. Skipping the transition for the "
                         "source status '5'"),
                  std::vector<std::string>{
                      "warning: Ignore transition status is enabled. Skipping the transition for "
                      "the source status '5'"});
        EXPECT_TRUE(to.Property(second[0], "mirrantIssueProperty"));
        // With the unmapped status skipped, the run goes on, and SRC-3's new target reaches Doing.
        ASSERT_EQ(third.size(), 1u);
        EXPECT_EQ(StatusOf(to, third[0]), "Doing");
    }
}

} // namespace
} // namespace quorvex::pushtest
