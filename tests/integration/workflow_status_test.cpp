// Whole pushIssues runs that move workflow statuses between two jira-sim sites whose statuses
// and transitions have different ids, one way and both ways.
#include "core/text.hpp"
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::pushtest {
namespace {

// Name of the issue property, on both sites, that holds lastSyncAtStatus: the time of the pair's
// last status sync. kSeededSync is the value syncedTask seeds into it, midnight UTC.
constexpr const char* kProperty = "mirrantWorkflowIssueProperty";
constexpr const char* kSeededSync = "2024-01-01T00:00:00Z";

// Source: To Do 1, In Progress 3, Done 10000, Blocked 4, Review 5; transitions 11, 21 and 31
// lead from anywhere to To Do, In Progress and Done.
void addSourceWorkflow(Json& seed) {
    // The source's transitions carry no "from" list, so each is offered whatever the issue's
    // status is. Review (5) is left out of the mappings below.
    seed["statuses"] = Json::parse(R"([
        {"id": "1", "name": "To Do", "category": "new"},
        {"id": "3", "name": "In Progress", "category": "indeterminate"},
        {"id": "10000", "name": "Done", "category": "done"},
        {"id": "4", "name": "Blocked", "category": "indeterminate"},
        {"id": "5", "name": "Review", "category": "indeterminate"}])");
    seed["workflow"] = Json::parse(R"({"initial": "1", "transitions": [
        {"id": "11", "name": "Back to do", "to": "1"},
        {"id": "21", "name": "Start", "to": "3"},
        {"id": "31", "name": "Done", "to": "10000"}]})");
    // The zone the source writes its times in. The two-way test's comparisons in UTC depend on
    // this zone differing from the target's -0500.
    seed["timeZone"] = "+0100";
}

// Target: Open 101, Doing 103, Closed 110. Start (711) only from Open, Finish (721) only
// from Doing; Back to doing (712), Reopen (701) and Close (702) from anywhere.
void addTargetWorkflow(Json& seed) {
    // Unlike the source, Start and Finish list the statuses they leave from. A mapped transition
    // can therefore be unavailable for an issue's current status.
    seed["statuses"] = Json::parse(R"([
        {"id": "101", "name": "Open", "category": "new"},
        {"id": "103", "name": "Doing", "category": "indeterminate"},
        {"id": "110", "name": "Closed", "category": "done"}])");
    seed["workflow"] = Json::parse(R"({"initial": "101", "transitions": [
        {"id": "711", "name": "Start", "from": ["101"], "to": "103"},
        {"id": "721", "name": "Finish", "from": ["103"], "to": "110"},
        {"id": "712", "name": "Back to doing", "to": "103"},
        {"id": "701", "name": "Reopen", "to": "101"},
        {"id": "702", "name": "Close", "to": "110"}]})");
    seed["timeZone"] = "-0500";
}

// alice and bob exist on both sites, with name, accountId and display name, as authors of status
// changes in the change logs below.
void addPeople(Json& seed) {
    seed["users"].push_back(
        {{"name", "alice"}, {"accountId", "acc-alice"}, {"displayName", "Alice"}});
    seed["users"].push_back({{"name", "bob"}, {"accountId", "acc-bob"}, {"displayName", "Bob"}});
}

// The status mappings, keyed by the lower-case issue type name that the file writes.
Json workflowSettings(const std::string& direction) {
    // sourceToTarget is keyed by source status id. Each entry gives a default target transition
    // and optional transitions keyed by the target's current status, and a key "default" there
    // wins over the entry's own default. So source 3 with the target in Open (101) picks 711, and
    // in any other status 712; source 10000 picks 721, never 702; source 4 is skipped.
    // targetToSource maps each target status to the source transition reaching the matching source
    // status. Source status 5 has no entry.
    Json settings = Json::parse(R"({"enabled": true, "mappings": {"workflows": {"tasks": {
        "issueTypes": ["task"],
        "sourceToTarget": {
            "1": {"default": "701"},
            "3": {"default": "712", "transitions": {"101": "711"}},
            "10000": {"default": "702", "transitions": {"default": "721"}},
            "4": {"default": "_ignore_"}},
        "targetToSource": {
            "101": {"default": "11"},
            "103": {"default": "21"},
            "110": {"default": "31"}}}}}})");
    // The tests pass "one-way" or "two-way".
    settings["direction"] = direction;
    return settings;
}

// The day is zero-padded, so day 7 becomes "07" in a created time at 10:00 UTC, a year before the
// seeded last sync.
Json task(const std::string& key, const std::string& summary, const std::string& status, int day) {
    return SeedIssue("Task",
                     summary,
                     {{"key", key},
                      {"status", status},
                      {"created", Sprintf("2023-01-%02dT10:00:00.000+0000", day)}});
}

// A change-log entry that moved the issue from one status to another.
Json statusChange(const std::string& author,
                  const std::string& created,
                  const std::string& from,
                  const std::string& to) {
    // fromString and toString are left empty, so only the status ids in from and to tell where the
    // issue moved.
    return {{"author", author},
            {"created", created},
            {"items",
             {{{"field", "status"},
               {"fieldtype", "jira"},
               {"from", from},
               {"fromString", ""},
               {"to", to},
               {"toString", ""}}}}};
}

// Replaces any change log the issue already had.
Json withHistory(Json issue, std::vector<Json> changes) {
    issue["changelog"] = std::move(changes);
    return issue;
}

// Replaces the whole properties object, leaving kProperty as the issue's only property.
Json withSyncedAt(Json issue, const std::string& lastSync) {
    issue["properties"] = {{kProperty, {{"lastSyncAtStatus", lastSync}}}};
    return issue;
}

// A task whose pair had its last status sync on 1 January 2024, with its change log.
Json syncedTask(const std::string& key,
                const std::string& summary,
                const std::string& status,
                int day,
                std::vector<Json> history = {}) {
    // Applies task, then the history, then the seeded sync time. The issue's own status is not
    // checked against its history.
    return withSyncedAt(withHistory(task(key, summary, status, day), std::move(history)),
                        kSeededSync);
}

// Two sites with the workflows above and a configuration that syncs status.
class StatusRun {
public:
    // The source site is never Cloud; targetCloud decides only the target. Both seeds are complete
    // before StartSite gets them. If either site fails to start, config stays empty, which the
    // tests catch with their ASSERT on from and to.
    StatusRun(std::vector<Json> sourceIssues,
              std::vector<Json> targetIssues,
              const std::string& direction,
              bool targetCloud = false) {
        Json sourceSeed = MakeSeed({false, "SRC", std::move(sourceIssues)});
        Json targetSeed = MakeSeed({targetCloud, "TGT", std::move(targetIssues)});
        addSourceWorkflow(sourceSeed);
        addTargetWorkflow(targetSeed);
        addPeople(sourceSeed);
        addPeople(targetSeed);
        from = StartSite(sourceSeed);
        to = StartSite(targetSeed);
        if (from && to) {
            config = MakeConfig(*from, false, "SRC", *to, targetCloud, "TGT");
            // The whole workflowStatus block is replaced; tests then change single keys in it
            // before Push.
            config["syncSettings"]["workflowStatus"] = workflowSettings(direction);
        }
    }

    // The configuration is written again on each call, so later edits and a second Push both see
    // the current config.
    testing::RunResult Push() {
        const auto path = WriteConfig(runner.Dir().Path(), config);
        return runner.Run({"pushIssues", "--config", path.string()});
    }

    std::unique_ptr<jirasim::Site> from;
    std::unique_ptr<jirasim::Site> to;
    Json config;
    testing::Runner runner;
};

// The status name, or an empty string when the issue's status has no name.
std::string statusOf(const jirasim::Site& site, const std::string& key) {
    return Field(site, key, "status").value("name", "");
}

// A null Json stands for an absent property, which the tests check with is_null.
Json propertyOf(const jirasim::Site& site, const std::string& key) {
    return site.Property(key, kProperty).value_or(Json());
}

// The log entries whose message is exactly text, as "level: message".
std::vector<std::string> logged(const testing::RunResult& run, const std::string& text) {
    // LogLines narrows the entries by text, and only those whose msg equals text exactly are kept.
    // For example, "Ignoring sync transition for SRC-3" logged at info level becomes "info:
    // Ignoring sync transition for SRC-3".
    std::vector<std::string> out;
    for (const Json& entry : LogLines(run, text)) {
        if (entry.value("msg", "") == text) {
            out.push_back(entry.value("level", "") + ": " + text);
        }
    }
    return out;
}

// Counts the journal entries for method that match part. statusRequests passes an empty method so
// that reads and writes of one path count together, as the totals in the two-way test bear out.
size_t requests(const jirasim::Site& site, const std::string& method, const std::string& part) {
    return site.Journal(method, part).size();
}

// What the status step asks of a site about one issue: its workflow property, the
// transitions, and (on Cloud) the change log.
size_t statusRequests(const jirasim::Site& site, const std::string& key) {
    // The trailing slash keeps "/issue/TGT-1/" from also matching TGT-10's paths.
    const std::string issue = "/issue/" + key + "/";
    // The change-log term counts only on Cloud, where the change log is read as its own resource.
    return requests(site, "", issue + "properties/" + kProperty)
           + requests(site, "", issue + "transitions") + requests(site, "", issue + "changelog");
}

// Each pair follows workflowSettings. TGT-1 (Open) takes 711 for source 3. TGT-2 (Doing) takes 721
// for 10000 and reaches Closed. SRC-3's status 4 is _ignore_. TGT-4 is already in Doing, where 712
// leads. TGT-5 in Open is asked for 721, which only Doing offers. SRC-6 gets a new target, which
// starts in Open and takes 711.
TEST(WorkflowStatus, OneWayMovesEachTargetByItsCurrentStatus) {
    StatusRun run({task("SRC-1", "One", "3", 1),
                   task("SRC-2", "Two", "10000", 2),
                   task("SRC-3", "Three", "4", 3),
                   task("SRC-4", "Four", "3", 4),
                   task("SRC-5", "Five", "10000", 5),
                   task("SRC-6", "Six", "3", 6)},
                  {task("TGT-1", "One (SRC-1)", "101", 1),
                   task("TGT-2", "Two (SRC-2)", "103", 2),
                   task("TGT-3", "Three (SRC-3)", "101", 3),
                   task("TGT-4", "Four (SRC-4)", "103", 4),
                   task("TGT-5", "Five (SRC-5)", "101", 5)},
                  "one-way");
    ASSERT_TRUE(run.from && run.to);
    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const jirasim::Site& to = *run.to;

    // From Open the mapping names Start; from Doing the key "default" beats the entry's own.
    EXPECT_EQ(statusOf(to, "TGT-1"), "Doing");
    EXPECT_EQ(logged(result, "Current status: Open, Target Transition ID: 711").size(), 1u);
    EXPECT_EQ(statusOf(to, "TGT-2"), "Closed");
    EXPECT_EQ(logged(result, "TGT-2 has successfully been transitioned to (721)").size(), 1u);

    EXPECT_EQ(statusOf(to, "TGT-3"), "Open");
    EXPECT_EQ(logged(result, "Ignoring sync transition for SRC-3"),
              std::vector<std::string>{"info: Ignoring sync transition for SRC-3"});

    EXPECT_EQ(statusOf(to, "TGT-4"), "Doing");
    EXPECT_EQ(logged(result,
                     "skipping transition. Target transition (712) with target status (Doing). "
                     "TGT-4 is already in status (Doing)")
                  .size(),
              1u);
    // The skipped move posts nothing for TGT-4.
    EXPECT_EQ(requests(to, "POST", "/issue/TGT-4/transitions"), 0u);

    EXPECT_EQ(statusOf(to, "TGT-5"), "Open");
    // A transition the target does not offer is a warning, not a failure: the run still ended with
    // status 0.
    EXPECT_EQ(logged(result,
                     "error in workflowStatusSync: cannot get Jira Transition with Transition ID: "
                     "721. Check the workflow transitions - the transition might not be available "
                     "for this issue with status: Open"),
              std::vector<std::string>{
                  "warning: error in workflowStatusSync: cannot get Jira Transition with "
                  "Transition ID: 721. Check the workflow transitions - the transition might not "
                  "be available for this issue with status: Open"});

    const auto created = KeysWithSummary(to, "TGT", "Six (SRC-6)");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(statusOf(to, created[0]), "Doing");
    EXPECT_EQ(
        logged(result, "Transitioning new issue " + created[0] + " with Transition ID: 711").size(),
        1u);
    // The id locates the single read of the new issue that is counted at the end.
    const std::string createdId = to.Issue(created[0]).value()["id"];

    // One way keeps no state, and costs the target one read of the transition offered plus
    // the move itself; a new issue is read once more for the status it starts in.
    for (const std::string key : {"SRC-1", "SRC-2", "SRC-3", "SRC-4", "SRC-5", "SRC-6"}) {
        EXPECT_FALSE(run.from->Property(key, kProperty)) << key;
    }
    EXPECT_TRUE(to.Journal("PUT", std::string("/properties/") + kProperty).empty());
    // TGT-1 costs a transitions read plus the move; TGT-4 costs the read only. One way reads no
    // property.
    EXPECT_EQ(statusRequests(to, "TGT-1"), 2u);
    EXPECT_EQ(statusRequests(to, "TGT-4"), 1u);
    // Five reads: TGT-1, TGT-2, TGT-4, TGT-5 and the new issue.
    EXPECT_EQ(requests(to, "GET", "/transitions"), 5u) << "none for the ignored SRC-3";
    // Three moves: TGT-1, TGT-2 and the new issue.
    EXPECT_EQ(requests(to, "POST", "/transitions"), 3u);
    EXPECT_EQ(requests(to, "GET", "/rest/api/2/issue/" + createdId), 1u);
}

// With the newer settings disabled, the serverFrom mapping names one transition per source status,
// regardless of the target's current status: 3 to 711, which Open offers, and 4 to _ignore_.
TEST(WorkflowStatus, TheOlderMappingNamesOneTransitionPerSourceStatus) {
    StatusRun run({task("SRC-1", "One", "3", 1), task("SRC-2", "Two", "4", 2)},
                  {task("TGT-1", "One (SRC-1)", "101", 1), task("TGT-2", "Two (SRC-2)", "101", 2)},
                  "one-way");
    ASSERT_TRUE(run.from && run.to);
    run.config["syncSettings"]["workflowStatus"]["enabled"] = false;
    run.config["serverFrom"]["syncWorkflowStatus"] = true;
    run.config["serverFrom"]["workflowStatusFieldMapping"] = {
        {"mapping", {{"3", 711}, {"4", "_ignore_"}}}};
    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(statusOf(*run.to, "TGT-1"), "Doing");
    EXPECT_EQ(logged(result, "Mapped field (status) value = 3 is mapped to value = 711").size(),
              1u);
    EXPECT_EQ(statusOf(*run.to, "TGT-2"), "Open");
    EXPECT_EQ(logged(result, "Ignoring sync transition for SRC-2").size(), 1u);
}

// Status 5 (Review) has no sourceToTarget entry. With ignoreUnmappedTransitions off, the run ends
// at SRC-2; with it on, a warning is logged and SRC-3 is still handled.
TEST(WorkflowStatus, AnUnmappedStatusEndsTheRunUnlessIgnored) {
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignored" : "fatal");
        StatusRun run({task("SRC-1", "One", "3", 1),
                       task("SRC-2", "Two", "5", 2),
                       task("SRC-3", "Three", "3", 3)},
                      {task("TGT-1", "One (SRC-1)", "101", 1)},
                      "one-way");
        ASSERT_TRUE(run.from && run.to);
        run.config["syncSettings"]["workflowStatus"]["ignoreUnmappedTransitions"] = ignore;
        const testing::RunResult result = run.Push();
        const jirasim::Site& to = *run.to;
        // SRC-1 is done before SRC-2 fails.
        EXPECT_EQ(statusOf(to, "TGT-1"), "Doing");
        const auto second = KeysWithSummary(to, "TGT", "Two (SRC-2)");
        ASSERT_EQ(second.size(), 1u) << "the issue is created before its status is looked at";
        // SRC-2's target is created in Open and left there, since no transition was found for it.
        EXPECT_EQ(statusOf(to, second[0]), "Open");
        const auto third = KeysWithSummary(to, "TGT", "Three (SRC-3)");
        if (!ignore) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(logged(result,
                             "getting workflow status - transition mapped value error: no mapping "
                             "found for source status '5'"),
                      std::vector<std::string>{
                          "fatal: getting workflow status - transition mapped value error: no "
                          "mapping found for source status '5'"});
            // Only SRC-1 got its sync record. SRC-2's source and its new target have none after
            // the failure.
            EXPECT_TRUE(run.from->Property("SRC-1", "mirrantIssueProperty"));
            EXPECT_FALSE(run.from->Property("SRC-2", "mirrantIssueProperty"));
            EXPECT_FALSE(to.Property(second[0], "mirrantIssueProperty"));
            EXPECT_TRUE(third.empty());
            // No search on the target names SRC-3, so the third issue was never begun.
            const auto searches = to.Journal("POST", "/search");
            EXPECT_TRUE(std::none_of(searches.begin(), searches.end(), [](const auto& e) {
                return e.body.find("SRC-3") != std::string::npos;
            })) << "the next issue is not touched";
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(logged(result,
                         "Ignore transition status is enabled. Skipping the transition for the "
                         "source status '5'"),
                  std::vector<std::string>{
                      "warning: Ignore transition status is enabled. Skipping the transition for "
                      "the source status '5'"});
        EXPECT_TRUE(to.Property(second[0], "mirrantIssueProperty"));
        ASSERT_EQ(third.size(), 1u);
        // Source 3 with a new target in Open picks 711, which reaches Doing.
        EXPECT_EQ(statusOf(to, third[0]), "Doing");
    }
}

// Pairs that have had a status sync on 1 January 2024 unless said otherwise. The source site
// writes times at +0100, the target site at -0500.
TEST(WorkflowStatus, TwoWayFollowsTheSideAPersonMoved) {
    // Earlier than the seeded last sync, so a change at this time does not count as a move.
    const std::string old = "2023-12-01T10:00:00.000+0000";
    const std::string sourceFeb1 = "2024-02-01T10:00:00.000+0100"; // 09:00 UTC
    const std::string targetFeb1 = "2024-02-01T05:00:00.000-0500"; // 10:00 UTC
    StatusRun run(
        {
            // Only the source moved: the target follows.
            syncedTask("SRC-1", "One", "3", 1, {statusChange("alice", sourceFeb1, "1", "3")}),
            // Only the target moved (the source's change is older than the last sync).
            syncedTask("SRC-2", "Two", "1", 2, {statusChange("alice", old, "3", "1")}),
            // The target moved, but by the tool's own user.
            syncedTask("SRC-3", "Three", "1", 3),
            // The source moved at the very instant of the last sync, written in another zone.
            syncedTask("SRC-4",
                       "Four",
                       "3",
                       4,
                       {statusChange("alice", "2024-01-01T01:00:00.000+0100", "1", "3")}),
            // Both moved; the target's change (10:00 UTC) is the later one.
            syncedTask("SRC-5", "Five", "3", 5, {statusChange("alice", sourceFeb1, "1", "3")}),
            // Both moved at the same instant, written in two zones: the source wins.
            syncedTask("SRC-6",
                       "Six",
                       "3",
                       6,
                       {statusChange("alice", "2024-02-01T11:00:00.000+0100", "1", "3")}),
            // An old pair that never had a status sync; only the source has status history.
            withHistory(task("SRC-7", "Seven", "3", 7), {statusChange("alice", old, "1", "3")}),
            // An old pair without any status history.
            task("SRC-8", "Eight", "1", 8),
            // No target yet.
            task("SRC-9", "Nine", "3", 9),
        },
        {
            syncedTask("TGT-1", "One (SRC-1)", "101", 1),
            syncedTask(
                "TGT-2", "Two (SRC-2)", "110", 2, {statusChange("bob", targetFeb1, "103", "110")}),
            syncedTask("TGT-3",
                       "Three (SRC-3)",
                       "103",
                       3,
                       {statusChange("sync", targetFeb1, "101", "103")}),
            syncedTask("TGT-4", "Four (SRC-4)", "101", 4),
            syncedTask(
                "TGT-5", "Five (SRC-5)", "110", 5, {statusChange("bob", targetFeb1, "103", "110")}),
            syncedTask(
                "TGT-6", "Six (SRC-6)", "110", 6, {statusChange("bob", targetFeb1, "103", "110")}),
            task("TGT-7", "Seven (SRC-7)", "101", 7),
            task("TGT-8", "Eight (SRC-8)", "101", 8),
        },
        "two-way");
    ASSERT_TRUE(run.from && run.to);
    // latestStatusChangePriority: when both sides moved since the last sync, the later change in
    // UTC wins, and equal instants go to the source, as SRC-6 shows.
    run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
        {"latestStatusChangePriority", {{"enabled", true}}}};
    const jirasim::Site& from = *run.from;
    const jirasim::Site& to = *run.to;

    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    // Rewritten means an object whose lastSyncAtStatus differs from the seeded time. AsSeeded
    // means exactly the seeded property. None means no property at all.
    enum class Property { Rewritten, AsSeeded, None };

    struct Pair {
        const char* source;
        const char* target;
        const char* sourceStatus;
        const char* targetStatus;
        Property property; // on both issues after the run
    };

    // SRC-1 follows source 3 from Open with 711. SRC-2 and SRC-5 carry the target's Closed back
    // through targetToSource 31 to Done. SRC-3 and SRC-4 move nothing and keep the seeded
    // property: TGT-3's move is the tool's own, and SRC-4's change at 01:00 +0100 is 00:00 UTC,
    // the instant of the last sync, not after it. SRC-6 ties at 10:00 UTC, so the source wins and
    // TGT-6 leaves Closed by 712. SRC-7 moves TGT-7 to Doing. SRC-8 has nothing to follow.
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
        EXPECT_EQ(statusOf(from, p.source), p.sourceStatus);
        EXPECT_EQ(statusOf(to, p.target), p.targetStatus);
        // The property is checked on both issues of the pair.
        for (const Json& property : {propertyOf(from, p.source), propertyOf(to, p.target)}) {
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
    // The new target starts in Open and takes 711 for source status 3.
    EXPECT_EQ(statusOf(to, created[0]), "Doing");
    EXPECT_TRUE(propertyOf(from, "SRC-9").is_object());
    EXPECT_TRUE(propertyOf(to, created[0]).is_object());
    EXPECT_EQ(requests(to, "PUT", "/issue/" + created[0] + "/properties/" + kProperty), 2u)
        << "a new issue's property is seeded, then rewritten after its transition";

    // Two conflicts: SRC-5, decided for the target, and SRC-6, decided for the source.
    EXPECT_EQ(logged(result, "conflict detected for syncing issue statuses.").size(), 2u);
    EXPECT_EQ(logged(result,
                     "Target status change (2024-02-01 05:00:00 -0500 -0500) is after source "
                     "(2024-02-01 10:00:00 +0100 +0100). Using target status.")
                  .size(),
              1u);
    EXPECT_EQ(logged(result,
                     "Source status change (2024-02-01 11:00:00 +0100 +0100) is after target "
                     "(2024-02-01 05:00:00 -0500 -0500). Using source status.")
                  .size(),
              1u);
    // A pair with no sync record yet only gets a warning, and its status still syncs, as TGT-7
    // reaching Doing shows.
    EXPECT_EQ(logged(result,
                     "both issues source (SRC-7) and target (TGT-7) have not yet initiated a "
                     "workflow sync"),
              std::vector<std::string>{"warning: both issues source (SRC-7) and target (TGT-7) "
                                       "have not yet initiated a workflow sync"});
    // SRC-8: neither side has status history, so nothing moves.
    EXPECT_EQ(logged(result, "no status change history found for both issues.").size(), 1u);

    // A pair that moved costs a property read on each side, the transition read and move,
    // and a property write on each side; a pair that did not move only the two reads.
    EXPECT_EQ(statusRequests(from, "SRC-1"), 2u);
    // On TGT-1, a property read, a transitions read, the move and a property write make four.
    // SRC-1 saw only its property read and write. No change log is requested, since neither site
    // is Cloud here.
    EXPECT_EQ(statusRequests(to, "TGT-1"), 4u);
    // SRC-3 and TGT-3 moved nothing, so each costs one property read.
    EXPECT_EQ(statusRequests(from, "SRC-3"), 1u);
    EXPECT_EQ(statusRequests(to, "TGT-3"), 1u);

    // What this run wrote is dated after its own transitions: the next run moves nothing.
    const Json before = propertyOf(to, "TGT-1");
    // The journals are cleared so that the checks below see only the second run's requests.
    run.from->ClearJournal();
    run.to->ClearJournal();
    const testing::RunResult again = run.Push();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(from.Journal("POST", "/transitions").empty());
    EXPECT_TRUE(to.Journal("POST", "/transitions").empty());
    EXPECT_TRUE(to.Journal("PUT", std::string("/properties/") + kProperty).empty());
    EXPECT_EQ(propertyOf(to, "TGT-1"), before);
}

// Both sides moved since the last sync, the source later, and serverPriority picks the winner
// regardless of time. If the source wins, TGT-1 leaves Closed by 712 to Doing; if the target wins,
// SRC-1 takes 31 to Done.
TEST(WorkflowStatus, ServerPriorityDecidesWhenBothSidesMoved) {
    for (const std::string winner : {"source", "target"}) {
        SCOPED_TRACE(winner);
        StatusRun run(
            {syncedTask("SRC-1",
                        "One",
                        "3",
                        1,
                        {statusChange("alice", "2024-03-01T10:00:00.000+0100", "1", "3")})},
            {syncedTask("TGT-1",
                        "One (SRC-1)",
                        "110",
                        1,
                        {statusChange("bob", "2024-02-01T05:00:00.000-0500", "103", "110")})},
            "two-way");
        ASSERT_TRUE(run.from && run.to);
        run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
            {"serverPriority", {{"enabled", true}, {"server", winner}}}};
        const testing::RunResult result = run.Push();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(
            logged(result, "Conflict resolution: Prioritizing " + winner + " issue status.").size(),
            1u);
        EXPECT_EQ(statusOf(*run.from, "SRC-1"), winner == "source" ? "In Progress" : "Done");
        EXPECT_EQ(statusOf(*run.to, "TGT-1"), winner == "source" ? "Doing" : "Closed");
    }
}

// On a Cloud site the change log is its own paged resource, and people are named by account.
TEST(WorkflowStatus, TwoWayReadsACloudChangeLogPageByPage) {
    std::vector<Json> longHistory;
    // 250 entries, ten per day. Only n = 120, on day 1 + 120 / 10 = 13, is a status change, by bob
    // from Doing to Closed; the rest are label changes by the tool's user.
    for (int n = 0; n < 250; ++n) {
        const std::string created = Sprintf("2024-02-%02dT10:00:00.000+0000", 1 + n / 10);
        longHistory.push_back(n == 120 ? statusChange("bob", created, "103", "110")
                                       : Json{{"author", "sync"},
                                              {"created", created},
                                              {"items",
                                               {{{"field", "labels"},
                                                 {"fieldtype", "jira"},
                                                 {"toString", Sprintf("l%d", n)}}}}});
    }
    // Only the target is Cloud (the last argument), so only its change log is paged.
    StatusRun run(
        {syncedTask("SRC-1", "One", "1", 1), syncedTask("SRC-2", "Two", "1", 2)},
        {syncedTask("TGT-1", "One (SRC-1)", "110", 1, longHistory),
         syncedTask("TGT-2",
                    "Two (SRC-2)",
                    "103",
                    2,
                    {statusChange("sync", "2024-02-01T05:00:00.000-0500", "101", "103")})},
        "two-way",
        true);
    ASSERT_TRUE(run.from && run.to);
    run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
        {"latestStatusChangePriority", {{"enabled", true}}}};
    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    // SRC-1 follows the Closed status found on the second page, through targetToSource 31.
    EXPECT_EQ(statusOf(*run.from, "SRC-1"), "Done");
    std::vector<std::string> pages;
    for (const auto& call : run.to->Journal("GET", "/issue/TGT-1/changelog")) {
        pages.push_back(call.query);
    }
    // Three pages of at most 100 cover the 250 entries. The status change at index 120 sits on the
    // second page, so reading only the first would miss it.
    EXPECT_EQ(pages,
              (std::vector<std::string>{"startAt=0&maxResults=100",
                                        "startAt=100&maxResults=100",
                                        "startAt=200&maxResults=100"}));
    EXPECT_EQ(statusOf(*run.from, "SRC-2"), "To Do") << "the tool's own move does not count";
    // TGT-2 moved nothing that counts, so its property keeps the seeded time.
    EXPECT_EQ(propertyOf(*run.to, "TGT-2"), Json({{"lastSyncAtStatus", kSeededSync}}));
}

// A refused read of TGT-1's workflow property is fatal: neither SRC-1 nor TGT-1 gets a sync
// record, and SRC-2 is never searched for.
TEST(WorkflowStatus, AFailedTwoWayReadEndsTheRunBeforeTheSyncProperties) {
    StatusRun run(
        {syncedTask("SRC-1", "One", "3", 1), task("SRC-2", "Two", "3", 2)},
        {syncedTask("TGT-1", "One (SRC-1)", "101", 1), task("TGT-2", "Two (SRC-2)", "101", 2)},
        "two-way");
    ASSERT_TRUE(run.from && run.to);
    run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
        {"latestStatusChangePriority", {{"enabled", true}}}};
    // The fault answers GET requests on TGT-1's property path with 403.
    jirasim::Fault refused;
    refused.method = "GET";
    refused.pathPattern = "/issue/TGT-1/properties/";
    refused.status = 403;
    refused.times = 0;
    run.to->AddFault(refused);
    const testing::RunResult result = run.Push();
    EXPECT_EQ(result.status, 1);
    const auto fatal = LogLines(result, "problem getting workflow issue property on target server");
    ASSERT_EQ(fatal.size(), 1u) << result.out;
    EXPECT_EQ(fatal[0]["level"], "fatal");
    // The message keeps the underlying error after a fixed prefix; only the prefix is checked.
    EXPECT_TRUE(fatal[0]["msg"].get<std::string>().starts_with(
        "problem getting workflow issue property on target server: failed to get issue property: "))
        << fatal[0]["msg"];
    EXPECT_FALSE(run.from->Property("SRC-1", "mirrantIssueProperty"));
    EXPECT_FALSE(run.to->Property("TGT-1", "mirrantIssueProperty"));
    const auto searches = run.to->Journal("POST", "/search");
    EXPECT_TRUE(std::none_of(searches.begin(), searches.end(), [](const auto& e) {
        return e.body.find("SRC-2") != std::string::npos;
    })) << "the next issue is not touched";
}

} // namespace
} // namespace quorvex::pushtest
