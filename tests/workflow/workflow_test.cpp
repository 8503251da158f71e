/*
 * Tests the workflow status sync: picking a transition id from configured mappings, finding the
 * latest status change in an issue's history, deciding whether a change is newer than the last
 * sync, and resolving conflicts between source and target changes. It also covers reading and
 * writing the issue property that records the last sync, and moving a service desk request on a
 * simulated site. Pure logic is driven by table cases built from YAML config. The site tests run a
 * client against a simulated Server site and check both its stored state and the requests it
 * received.
 */
#include "config/config.hpp"
#include "core/clock.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"
#include "support/loaded_config.hpp"
#include "support/log_capture.hpp"
#include "support/service_fixture.hpp"
#include "workflow/time_text.hpp"
#include "workflow/workflow_helper_service.hpp"
#include "workflow/workflow_property.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quorvex::workflow {
namespace {

using namespace std::chrono_literals;

// A configuration file and the records decoded from it.
std::unique_ptr<quorvex::testing::LoadedConfig> load(const std::string& yaml) {
    // Each call builds a new LoadedConfig from the given yaml.
    return std::make_unique<quorvex::testing::LoadedConfig>(yaml);
}

// Two workflows that both list Task: the first one in the file serves it.
const std::string kMappings = R"(
syncSettings:
  workflowStatus:
    enabled: true
    direction: one-way
    conflictResolution:
      latestStatusChangePriority: {enabled: true}
    mappings:
      workflows:
        zeta:
          issueTypes: [task, Bug]
          sourceToTarget:
            '3': {default: '712', transitions: {'101': '711'}}
            '10000': {default: '702', transitions: {Default: '721', '103': '799'}}
            '5': {transitions: {'101': '703'}}
          targetToSource:
            '110': {default: '31'}
        alpha:
          issueTypes: [Task]
          sourceToTarget:
            '3': {default: '999'}
)";

// Test times are written in Jira's own format; the text must parse, since value() is taken
// unchecked.
Time at(const char* jiraTime) {
    return Time::Parse(jiraTime).value();
}

// A status change by authorName at created, with the field name and field type that the history
// search and the candidate check look for.
FieldChange change(const char* created, std::string authorName = "alice") {
    FieldChange c;
    c.Entry.Created = at(created);
    c.Entry.Author.Name = std::move(authorName);
    c.Item.Field = "status";
    c.Item.FieldType = "jira";
    return c;
}

TEST(WorkflowHelperService, ChoosesTheTransitionByWhereTheIssueStands) {
    struct Case {
        const char* name;
        TransitionIssueDetails details;
        bool targetToSource;
        const char* want; // the id, or the error text
        bool ignoreUnmapped = false;
    };

    // Traced through kMappings: Task, 3, 101 finds zeta first (type names compare without letter
    // case, since zeta lists task) and its entry 3 maps 101 to 711. Bug, 10000, 101 has no 101
    // entry, so the Default key gives 721 ahead of the entry default 702. Task, 5, 110 has neither
    // a match nor a default and fails.
    const Case cases[] = {
        {"the current status beats the default; the first workflow of the file serves Task",
         {"Task", "3", "101"},
         false,
         "711"},
        {"no entry for the current status: the default", {"TASK", "3", "103"}, false, "712"},
        {"the key default comes before the entry's default", {"Bug", "10000", "101"}, false, "721"},
        {"the current status comes before the key default", {"Bug", "10000", "103"}, false, "799"},
        {"the other direction", {"task", "110", "1"}, true, "31"},
        {"neither a match nor a default",
         {"Task", "5", "110"},
         false,
         "no transition ID found for source status '5' and target status '110'"},
        {"an unmapped status",
         {"Task", "7", "101"},
         false,
         "no mapping found for source status '7'"},
        {"an unmapped status, ignored", {"Task", "7", "101"}, false, "_ignore_", true},
        {"a mapping of the other direction does not serve",
         {"Task", "3", "101"},
         true,
         "no mapping found for source status '3'"},
        {"no workflow for the type",
         {"Epic", "3", "101"},
         false,
         "no workflow found for issue type 'Epic'"},
    };
    auto loaded = load(kMappings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // loaded is shared by all cases, so the flag is set on it before meta is built for each
        // case.
        loaded->conf.syncSettings.workflowStatus.ignoreUnmappedTransitions = c.ignoreUnmapped;
        run::SyncMeta meta(loaded->conf, loaded->settings, nullptr, nullptr);
        jira::Issue source;
        WorkflowHelperService service(meta, source, run::TargetIssue{}, SystemClock());
        log::ScopedCapture capture;
        // targetToSource picks the mapping direction; status 3 exists only in sourceToTarget, so
        // the reverse lookup reports it as unmapped.
        auto id = service.GetTransitionID(c.details, c.targetToSource);
        EXPECT_EQ(id ? *id : id.error().text(), c.want);
        // Only the ignored unmapped case logs anything: the warning that status 7 is skipped.
        const std::vector<std::string> warned =
            c.ignoreUnmapped ? std::vector<std::string>{"Ignore transition status is enabled. "
                                                        "Skipping the transition for the source "
                                                        "status '7'"}
                             : std::vector<std::string>{};
        EXPECT_EQ(capture.Messages(), warned);
    }
}

TEST(FindLatestHistoryItemWithField, TakesTheLatestOfJirasOwnField) {
    auto entry = [](const char* id, const char* created, std::vector<jira::HistoryItem> items) {
        jira::History h;
        h.ID = id;
        h.Created = at(created);
        h.Items = std::move(items);
        return h;
    };
    const jira::HistoryItem status{"status", "jira", "1", "To Do", "3", "In Progress"};
    const jira::HistoryItem customStatus{"status", "custom", "", "", "x", "x"};
    const jira::HistoryItem otherCase{"Status", "jira", "", "", "y", "y"};
    const jira::HistoryItem labels{"labels", "jira", "", "", "", "a"};
    jira::HistoryItem back = status;
    back.To = "1";

    // Only items named exactly status with field type jira count. Entry 2 is the latest but holds
    // a custom status and a Status, so it is passed over. Entries 3 and 4 are both 10:00 UTC, and
    // the tie keeps 3, the one listed first; entries 1 and 5 are older.
    const std::vector<jira::History> entries = {
        entry("1", "2024-01-01T10:00:00.000+0000", {labels, status}),
        entry("2", "2024-03-01T10:00:00.000+0000", {customStatus, otherCase}),
        // The same instant written in another zone does not replace the first of the two.
        entry("3", "2024-02-01T11:00:00.000+0100", {status}),
        entry("4", "2024-02-01T05:00:00.000-0500", {back}),
        entry("5", "2023-12-01T10:00:00.000+0000", {back}),
    };
    auto latest = findLatestHistoryItemWithField(entries, "status");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->Entry.ID, "3");
    EXPECT_EQ(latest->Item.To, "3");
    // No item names priority, and an empty history has nothing to find; both give no result.
    EXPECT_FALSE(findLatestHistoryItemWithField(entries, "priority"));
    EXPECT_FALSE(findLatestHistoryItemWithField({}, "status"));
}

TEST(IsIssueCandidateForWorkflowSync, CountsLaterChangesByPeopleOnly) {
    struct Case {
        const char* name;
        std::optional<FieldChange> latest;
        Time lastSync;
        bool want;
    };

    // No user name, only the account id, as a Cloud author appears.
    FieldChange byToolAccount = change("2024-02-01T10:00:00.000+0000", "");
    byToolAccount.Entry.Author.AccountID = "acc-sync";
    const Time lastSync = at("2024-02-01T09:00:00.000+0000");

    // A change counts only if strictly after lastSync and not made by the tool. 10:00+0100 is
    // 09:00 UTC, equal to lastSync and so not later. A default Time means no sync yet, so even a
    // 2001 change counts.
    const Case cases[] = {
        {"no status change", std::nullopt, lastSync, false},
        {"later, by a person", change("2024-02-01T09:00:00.001+0000"), lastSync, true},
        {"the same instant in another zone",
         change("2024-02-01T10:00:00.000+0100"),
         lastSync,
         false},
        {"earlier", change("2024-02-01T08:59:59.999+0000"), lastSync, false},
        {"no sync yet: any change by a person",
         change("2001-01-01T00:00:00.000+0000"),
         Time(),
         true},
        {"by the tool's user name",
         change("2024-02-02T00:00:00.000+0000", "sync"),
         lastSync,
         false},
        {"by the tool's account (Cloud)", byToolAccount, lastSync, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool is named by user name sync and account id acc-sync; matching either one
        // excludes the change.
        EXPECT_EQ(isIssueCandidateForWorkflowSync(c.latest, c.lastSync, {"sync", "acc-sync"}),
                  c.want);
    }
}

TEST(WorkflowHelperService, ResolvesConflictsByTheConfiguredRule) {
    struct Case {
        const char* name;
        std::string rules;
        const char* targetTime;
        const char* sourceTime;
        const char* want; // the decision, or the error text
        std::vector<std::string> logged;
    };

    const std::string latest = "latestStatusChangePriority: {enabled: true}";
    const std::string latestLine =
        "Conflict resolution: Using the issue with the most recent status change.";

    // serverPriority wins over latestStatusChangePriority when both are on, and must name source
    // or target. Under the latest rule the target's 10:00:00.5+0100 is 09:00:00.5 UTC, after the
    // source's 09:00 UTC, so target wins, while equal instants go to the source. With no rule
    // enabled there is no decision.
    const Case cases[] = {
        {"server priority source wins whatever the times",
         "serverPriority: {enabled: true, server: source}, " + latest,
         "2024-02-02T00:00:00.000+0000",
         "2024-02-01T00:00:00.000+0000",
         "source",
         {"Conflict resolution: Prioritizing source issue status."}},
        {"server priority target",
         "serverPriority: {enabled: true, server: target}",
         "2024-02-01T00:00:00.000+0000",
         "2024-02-02T00:00:00.000+0000",
         "target",
         {"Conflict resolution: Prioritizing target issue status."}},
        {"server priority naming neither side",
         "serverPriority: {enabled: true, server: both}",
         "2024-02-01T00:00:00.000+0000",
         "2024-02-02T00:00:00.000+0000",
         "unknown server priority: both",
         {}},
        {"the later target change",
         latest,
         "2024-02-01T10:00:00.5+0100",
         "2024-02-01T09:00:00.000+0000",
         "target",
         {latestLine,
          "Target status change (2024-02-01 10:00:00.5 +0100 +0100) is after source "
          "(2024-02-01 09:00:00 +0000 UTC). Using target status."}},
        {"equal instants in different zones go to the source",
         latest,
         "2024-02-01T04:00:00.000-0500",
         "2024-02-01T10:00:00.000+0100",
         "source",
         {latestLine,
          "Source status change (2024-02-01 10:00:00 +0100 +0100) is after target "
          "(2024-02-01 04:00:00 -0500 -0500). Using source status."}},
        {"no rule enabled",
         "serverPriority: {enabled: false}",
         "2024-02-01T00:00:00.000+0000",
         "2024-02-02T00:00:00.000+0000",
         "conflict resolution strategy not enabled",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads only its conflictResolution block, so every other workflow setting stays
        // at its default.
        auto loaded =
            load("syncSettings:\n  workflowStatus:\n    conflictResolution: {" + c.rules + "}\n");
        run::SyncMeta meta(loaded->conf, loaded->settings, nullptr, nullptr);
        jira::Issue source;
        WorkflowHelperService service(meta, source, run::TargetIssue{}, SystemClock());
        log::ScopedCapture capture;
        // The first argument is the target's change and the second the source's.
        auto decision = service.resolveConflict(change(c.targetTime), change(c.sourceTime));
        EXPECT_EQ(decision ? *decision : decision.error().text(), c.want);
        // The logged times keep the offset they were written with instead of being shown in UTC.
        EXPECT_EQ(capture.Messages(), c.logged);
    }
}

TEST(WorkflowIssuePropertyValue, ReadsRFC3339InAnyOffsetAndWritesUTC) {
    struct Case {
        Json stored;
        const char* want; // the value as written back, or the error text
    };

    // Any RFC 3339 offset is read, and the value is written back in UTC. Fractions beyond six
    // digits are cut, not rounded (.1234567 gives .123456), and trailing zeros are dropped. A key
    // spelled LastSyncAtStatus is accepted too, and a missing value reads as the zero time.
    const Case cases[] = {
        {{{"lastSyncAtStatus", "2024-03-05T13:07:09.1234567Z"}}, "2024-03-05T13:07:09.123456Z"},
        {{{"lastSyncAtStatus", "2024-03-05T14:07:09+01:00"}}, "2024-03-05T13:07:09Z"},
        {{{"LastSyncAtStatus", "2024-03-05T13:07:09.5Z"}}, "2024-03-05T13:07:09.5Z"},
        {Json::object(), "0001-01-01T00:00:00Z"},
        {{{"lastSyncAtStatus", "2024-03-05 13:07:09"}},
         "parsing time \"2024-03-05 13:07:09\" as RFC 3339: no zone"},
        {{{"lastSyncAtStatus", "yesterdayZ"}}, "parsing time \"yesterdayZ\" as RFC 3339"},
        {{{"lastSyncAtStatus", 17}}, "lastSyncAtStatus is not a text"},
        {"2024-03-05T13:07:09Z", "the value is not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        auto value = WorkflowIssuePropertyFromJSON(c.stored);
        // The written text is compared on success and the error text otherwise.
        EXPECT_EQ(value ? ToJSON(*value)["lastSyncAtStatus"].get<std::string>()
                        : value.error().text(),
                  c.want);
    }
}

// The site's own time of what the last status sync saw is what later changes are compared
// with; a value written before it was kept falls back to this machine's time of the sync.
TEST(WorkflowIssuePropertyValue, SiteTimeOfTheLastSyncWinsOverTheMachineTime) {
    struct Case {
        Json stored;
        const char* syncedUntil; // as StatusSyncedUntil gives it, or the error text
        Json written;            // what ToJSON writes back
    };

    // statusSeenUntil, when present and not null, is what StatusSyncedUntil gives, and it is
    // written back in UTC. A null one reads as absent and is left out when written. A missing
    // lastSyncAtStatus reads as the zero time. A statusSeenUntil that isn't text fails the whole
    // read.
    const Case cases[] = {
        {{{"lastSyncAtStatus", "2024-03-05T13:07:09Z"}},
         "2024-03-05T13:07:09Z",
         {{"lastSyncAtStatus", "2024-03-05T13:07:09Z"}}},
        {{{"lastSyncAtStatus", "2024-03-05T13:07:09Z"},
          {"statusSeenUntil", "2024-03-05T14:06:40.5+01:00"}},
         "2024-03-05T13:06:40.5Z",
         {{"lastSyncAtStatus", "2024-03-05T13:07:09Z"},
          {"statusSeenUntil", "2024-03-05T13:06:40.5Z"}}},
        {{{"lastSyncAtStatus", "2024-03-05T13:07:09Z"}, {"statusSeenUntil", nullptr}},
         "2024-03-05T13:07:09Z",
         {{"lastSyncAtStatus", "2024-03-05T13:07:09Z"}}},
        {{{"statusSeenUntil", "0001-01-01T00:00:00Z"}},
         "0001-01-01T00:00:00Z",
         {{"lastSyncAtStatus", "0001-01-01T00:00:00Z"},
          {"statusSeenUntil", "0001-01-01T00:00:00Z"}}},
        {{{"lastSyncAtStatus", "2024-03-05T13:07:09Z"}, {"statusSeenUntil", 3}},
         "statusSeenUntil is not a text",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        auto value = WorkflowIssuePropertyFromJSON(c.stored);
        EXPECT_EQ(value ? RFC3339UTC(StatusSyncedUntil(*value)) : value.error().text(),
                  c.syncedUntil);
        // ToJSON is only checked for values that were read.
        if (value) {
            EXPECT_EQ(ToJSON(*value), c.written);
        }
    }
}

// A Server site with a service desk project, and our client logged in as alice.
class WorkflowSiteTest : public ::testing::Test {
protected:
    // Adds a project SUP whose service desk 2 offers request type 11, Get IT help, for Tasks, and
    // one request SUP-1 of that type, before the site starts.
    void SetUp() override {
        Json seed = jira::testing::ServerSeed();
        seed["projects"].push_back({{"key", "SUP"}, {"id", "10200"}, {"name", "Support"}});
        seed["serviceDesks"] = Json::parse(R"([{"id": "2", "project": "SUP",
            "requestTypes": [{"id": "11", "name": "Get IT help", "issueType": "Task"}]}])");
        seed["issues"].push_back({{"key", "SUP-1"},
                                  {"issuetype", "Task"},
                                  {"summary", "Printer"},
                                  {"requestType", "Get IT help"}});
        sim = jira::testing::StartSimSite(seed);
        // An assertion failing in SetUp stops the test before its body runs.
        ASSERT_TRUE(sim.site && sim.client);
        // Held as a shared pointer so one client can be passed to SyncMeta for both sides.
        client = std::shared_ptr<jira::Client>(std::move(sim.client));
    }

    jirasim::Site& site() { return *sim.site; }

    jira::testing::SimSite sim;
    std::shared_ptr<jira::Client> client;
};

TEST_F(WorkflowSiteTest, PropertyIsAbsentOnlyWhenJiraAnswers404) {
    // ABC-1 has no property yet; that reads as success holding nothing.
    auto absent = GetWorkflowIssueProperty(*client, "ABC-1");
    ASSERT_TRUE(absent) << absent.error().text();
    EXPECT_FALSE(*absent);

    // The clock stands at 2024-03-05 13:07:09.123456 UTC, which becomes lastSyncAtStatus.
    FakeClock clock(std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 13h + 7min + 9s
                    + 123456us);
    log::ScopedCapture capture;
    // 14:06:40.250+0100 is 13:06:40.25 UTC, stored as statusSeenUntil with the trailing zero
    // dropped.
    const Time seen = *Time::Parse("2024-03-05T14:06:40.250+0100");
    auto written = SetWorkflowIssueProperty(*client, "ABC-1", clock, seen);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(capture.Messages(),
              std::vector<std::string>{
                  "setting issue property to (ABC-1) with key (mirrantWorkflowIssueProperty)"});
    EXPECT_EQ(site().Property("ABC-1", "mirrantWorkflowIssueProperty"),
              Json({{"lastSyncAtStatus", "2024-03-05T13:07:09.123456Z"},
                    {"statusSeenUntil", "2024-03-05T13:06:40.25Z"}}));
    auto read = GetWorkflowIssueProperty(*client, "ABC-1");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->LastSyncAtStatus, written->LastSyncAtStatus);
    EXPECT_EQ((*read)->StatusSeenUntil, seen);

    // An array in place of the object makes the read fail, unlike a property that is missing.
    ASSERT_TRUE(site().SetProperty("ABC-2", "mirrantWorkflowIssueProperty", Json::array()));
    auto unreadable = GetWorkflowIssueProperty(*client, "ABC-2");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().text(),
              "problem unmarshalling value for workflowIssuePropertyValue: the value is not an "
              "object");

    // A 403 on a GET matching /properties/ must come back as an error, not as an absent property.
    jirasim::Fault fault;
    fault.method = "GET";
    fault.pathPattern = "/properties/";
    fault.status = 403;
    site().AddFault(fault);
    auto refused = GetWorkflowIssueProperty(*client, "ABC-1");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with(
        "failed to get issue property: getting issue property with key: "
        "(mirrantWorkflowIssueProperty) from issue (ABC-1)"))
        << refused.error().text();
}

TEST_F(WorkflowSiteTest, ServiceDeskRequestMovesOnlyByTheOlderMapping) {
    // The older per-server config maps source status id 3 to transition 11, while the newer
    // workflowStatus block stays off.
    auto loaded = load(R"(
serverFrom:
  syncWorkflowStatus: true
  workflowStatusFieldMapping:
    mapping: {'3': 11}
)");
    run::SyncMeta meta(loaded->conf, loaded->settings, client, client);
    jira::Issue source;
    source.Key = "ABC-9";
    source.Fields.emplace();
    // Status In Progress with id 3, the id the mapping is keyed by.
    source.Fields->Status = jira::Status{"", "", "", "In Progress", "3"};
    jira::SDRequest request;
    request.Key = "SUP-1";
    request.CurrentStatus = jira::CurrentStatus{"Open"};
    // The target is the service desk request SUP-1, passed by pointer, whose current status is
    // Open.
    WorkflowHelperService service(meta, source, &request, SystemClock());
    {
        log::ScopedCapture capture;
        auto synced = service.SyncWorkflowStatus();
        ASSERT_TRUE(synced) << synced.error().text();
        EXPECT_EQ(
            capture.Messages(),
            (std::vector<std::string>{"Mapped field (status) value = 3 is mapped to value = 11",
                                      "Current status: Open, Target Transition ID: 11",
                                      "SUP-1 has successfully been transitioned to (11)"}));
    }
    EXPECT_EQ((*site().Issue("SUP-1"))["fields"]["status"]["name"], "In Progress");
    // The transition went out through the service desk request path, naming transition 11.
    const auto call = jira::testing::OnlyRequest(site(), "POST", "/transition");
    EXPECT_EQ(call.path, "/jira/rest/servicedeskapi/request/SUP-1/transition");
    EXPECT_EQ(Json::parse(call.body), Json({{"id", "11"}}));

    // Moved already, the request has no transition 11 left: Jira's refusal ends the run.
    {
        log::ScopedCapture capture;
        auto refused = service.SyncWorkflowStatus();
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().text().starts_with(
            "error workflowStatusSync - cannot do transition. Error: request failed with status "
            "code 400"))
            << refused.error().text();
    }

    // Turning on the newer workflow config makes the run refuse a service desk target outright.
    loaded->conf.syncSettings.workflowStatus.enabled = true;
    auto refused = service.SyncWorkflowStatus();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "New workflow config is only available for core to core config");
}

} // namespace
} // namespace quorvex::workflow
