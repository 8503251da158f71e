#include "config/validate.hpp"
#include "log/logger.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::config {
namespace {

// A valid FROM or TO server block, indented under its key.
std::string server(const std::string& key, const std::string& extra = "") {
    return key
           + ":\n"
             "  host: jira.example\n"
             "  projectkey: P\n"
             "  auth:\n"
             "    username: u\n"
             "    password: p\n"
             "  customFields:\n"
             "    epicName: customfield_1\n"
             "    epicLink: customfield_2\n"
             "  issueTypes:\n"
             "    story: '1'\n"
           + extra;
}

struct Outcome {
    bool answer = false;
    bool fatal = false;
    // "level: message" of every entry, in order.
    std::vector<std::string> lines;
};

Outcome validate(const std::string& yaml, std::string_view mode = "quorvex") {
    auto settings = Settings::Parse(yaml, [](std::string_view) { return std::nullopt; });
    EXPECT_TRUE(settings) << settings.error().text();
    Config cfg;
    EXPECT_TRUE(LoadConfig(cfg, *settings));
    Outcome out;
    log::ScopedCapture capture;
    try {
        out.answer = ValidateConfig(cfg, mode, *settings);
    } catch (const log::FatalExit&) {
        out.fatal = true;
    }
    for (const auto& e : capture.Entries()) {
        out.lines.push_back(e["level"].get<std::string>() + ": " + e["msg"].get<std::string>());
    }
    return out;
}

const std::string kValid = server("serverFrom") + server("serverTo");
const std::string kSyncHeader = "info: Validating sync options..";
const std::string kCommentsDefault =
    "info: syncComments is not defined. this will default to one-way sync.";
const std::string kAttachmentsDefault =
    "info: syncAttachments is not defined. this will default to one-way sync.";

TEST(ValidateConfig, ReportsServerProblemsAndSyncOptions) {
    struct Case {
        std::string name;
        std::string yaml;
        bool answer;
        bool fatal;
        std::vector<std::string> lines;
    };

    const std::vector<std::string> defaults = {kSyncHeader, kCommentsDefault, kAttachmentsDefault};
    auto with = [&](std::vector<std::string> before, std::vector<std::string> after = {}) {
        std::vector<std::string> all = std::move(before);
        all.insert(all.end(), defaults.begin(), defaults.end());
        all.insert(all.end(), after.begin(), after.end());
        return all;
    };
    const Case cases[] = {
        {"a valid file", kValid, true, false, with({})},
        {"an empty FROM server logs four errors and TO is not looked at",
         "serverFrom:\n  isCloud: false\n",
         false,
         false,
         with({"error: FROM Server: Invalid Host, check configuration",
               "error: FROM Server: Invalid Project, check configuration",
               "error: FROM Auth: Invalid username. You need a username unless you will use "
               "Personal access token, check configuration",
               "error: FROM Auth: Invalid password. You need a password unless you will use "
               "Personal access token, check configuration",
               "error: FROM EpicName: Invalid EpicName Custom Field, check configuration",
               "error: FROM EpicLink: Invalid EpicLink Custom Field, check configuration",
               "error: FROM Issuetypes - no issuetypes configured"})},
        {"a personal access token replaces username and password; Cloud needs accountId",
         server("serverFrom")
             + "serverTo:\n  host: h\n  projectkey: P\n  isCloud: true\n  auth:\n"
               "    personalAccessToken: t\n  customFields:\n    epicName: a\n    epicLink: b\n"
               "  issueTypes:\n    story: '2'\n",
         false,
         false,
         with({"error: TO Auth: Cloud Servers need the accountid field, check configuration"})},
        {"a service desk needs its id and request types, not epic fields",
         server("serverFrom")
             + "serverTo:\n  host: h\n  projectkey: P\n  isJiraServiceDesk: true\n"
               "  auth:\n    username: u\n    password: p\n",
         false,
         false,
         with({"error: TO Service Desk Id: Invalid ServiceDesk ID, check configuration",
               "error: TO Service Desk Request Types is empty. Check configuration."})},
        {"sync directions and options in force",
         kValid.substr(0, kValid.find("serverTo:"))
             + "  syncComments: two-way\n  syncAttachments: true\n  syncPriorities: true\n"
               "  syncWorkflowStatus: true\n  syncPeopleFields: {assignee: true, reporter: true}\n"
               "  syncOtherSystemFields: true\n"
               "  syncOtherSystemFieldsList: {fixVersion: true, labels: true}\n"
               "  syncCustomFields: true\n"
             + server("serverTo"),
         true,
         false,
         {kSyncHeader,
          "info: syncComments is set to 'two-way'",
          "info: syncAttachments is set to true",
          "info: syncPriorities is true",
          "info: syncPriorities: will add change priority comments.",
          "info: syncPriorities: prioritiesFieldMapping is empty. priority field will not be "
          "synced",
          "info: syncWorkflowStatus (deprecated) is true",
          "info: syncPeopleFields - Assignee is true. Assignee user will be synced",
          "info: syncPeopleFields - Reporter is true. Reporter user will be synced",
          "info: syncOtherSystemFields is true. Other system fields will be synced",
          "info: syncOtherSystemFields - FixVersions is true. Fix version will be synced",
          "info: syncOtherSystemFields - Labels is true. Labels field will be synced",
          "info: syncCustomFields is true"}},
        {"an unknown comment direction ends the process",
         server("serverFrom", "  syncComments: both\n") + server("serverTo"),
         false,
         true,
         {kSyncHeader, "fatal: Unknown string value for syncComments: both"}},
        {"a quoted true is an unknown comment direction",
         server("serverFrom", "  syncComments: \"true\"\n") + server("serverTo"),
         false,
         true,
         {kSyncHeader, "fatal: Unknown string value for syncComments: true"}},
        {"an unknown attachment direction only warns",
         server("serverFrom", "  syncComments: false\n  syncAttachments: both\n")
             + server("serverTo"),
         true,
         false,
         {kSyncHeader, "warning: Unknown string value for syncAttachments: both"}},
        {"two-way status sync with both conflict rules",
         kValid
             + "syncSettings:\n  workflowStatus:\n    enabled: true\n    direction: two-way\n"
               "    conflictResolution:\n      serverPriority: {enabled: true, server: source}\n"
               "      latestStatusChangePriority: {enabled: true}\n",
         false,
         true,
         with({},
              {"info: syncWorkflowStatus is true",
               "info: syncWorkflowStatus is set to 'two-way'",
               "fatal: conflict resolution configuration error: ServerPriority and "
               "LatestStatusChangePriority are both enabled/disabled. Please only enable/disable "
               "one conflict resolution."})},
        {"server priority must be exactly source or target",
         kValid
             + "syncSettings:\n  workflowStatus:\n    enabled: true\n    direction: two-way\n"
               "    conflictResolution:\n      serverPriority: {enabled: true, server: Source}\n",
         false,
         true,
         with({},
              {"info: syncWorkflowStatus is true",
               "info: syncWorkflowStatus is set to 'two-way'",
               "info: syncWorkflowStatus conflict resolution is set to server priority",
               "fatal: selected server priority is not valid. (Source). Please select from "
               "(source, target)"})},
        {"server priority without a server",
         kValid
             + "syncSettings:\n  workflowStatus:\n    enabled: true\n    direction: two-way\n"
               "    conflictResolution:\n      serverPriority: {enabled: true}\n",
         false,
         true,
         with({},
              {"info: syncWorkflowStatus is true",
               "info: syncWorkflowStatus is set to 'two-way'",
               "info: syncWorkflowStatus conflict resolution is set to server priority",
               "fatal: server for conflict resolution is not set. (source or target)"})},
        {"a valid server priority",
         kValid
             + "syncSettings:\n  workflowStatus:\n    enabled: true\n    direction: two-way\n"
               "    conflictResolution:\n      serverPriority: {enabled: true, server: target}\n",
         true,
         false,
         with({},
              {"info: syncWorkflowStatus is true",
               "info: syncWorkflowStatus is set to 'two-way'",
               "info: syncWorkflowStatus conflict resolution is set to server priority",
               "info: selected server priority is target"})},
        {"an issue type under two workflows is served by the first in the file",
         kValid
             + "syncSettings:\n  workflowStatus:\n    enabled: true\n    direction: one-way\n"
               "    mappings:\n      workflows:\n        zeta: {issueTypes: [Task, Bug]}\n"
               "        alpha: {issueTypes: [task, Story]}\n",
         true,
         false,
         with({},
              {"info: syncWorkflowStatus is true",
               "warning: issue type 'task' is listed under workflows 'zeta' and 'alpha'. "
               "Workflow 'zeta' is used, as it comes first in the file",
               "info: syncWorkflowStatus is set to 'one-way'"})},
        {"an unknown status sync direction",
         kValid + "syncSettings:\n  workflowStatus:\n    enabled: true\n    direction: both\n",
         false,
         true,
         with({}, {"info: syncWorkflowStatus is true", "fatal: unknown workflow sync direction"})},
        {"issue key custom field without the mapping and without custom field sync",
         server("serverFrom")
             + server("serverTo",
                      "  getIssueByIssuekeyCustomfield: true\n  removeIssueKeyFromSummary: true\n"),
         false,
         false,
         with({},
              {"info: getIssueByIssuekeyCustomfield is true",
               "info: getIssueByIssuekeyCustomfield - Issuekey will not be in issue summary",
               "error: getIssueByIssuekeyCustomfield - Issuekey Customfield is not specified in "
               "serverFrom.customFieldMapping.mapping",
               "error: getIssueByIssuekeyCustomfield - syncCustomFields is false, issueKey can not "
               "be synced to target"})},
        {"issue key custom field with the mapping but without custom field sync",
         server("serverFrom",
                "  customFieldMapping:\n    mapping:\n      issuekey: customfield_9\n")
             + server("serverTo", "  getIssueByIssuekeyCustomfield: true\n"),
         false,
         false,
         with({},
              {"info: getIssueByIssuekeyCustomfield is true",
               "error: getIssueByIssuekeyCustomfield - syncCustomFields is false, issueKey can not "
               "be synced to target"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome got = validate(c.yaml);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.fatal, c.fatal);
        if (!c.fatal) {
            EXPECT_EQ(got.answer, c.answer);
        }
    }
}

TEST(ValidateConfig, SitesModeNeedsOnlyWhatReachesBothSites) {
    // No epic fields, issue types or account id: what config get finds is not asked for.
    const std::string sites = "serverFrom:\n  host: a\n  projectkey: A\n  auth: {username: u, "
                              "password: p}\nserverTo:\n  host: b\n  projectkey: B\n  isCloud: "
                              "true\n  auth: {personalAccessToken: t}\n";
    Outcome got = validate(sites, "sites");
    EXPECT_TRUE(got.answer);
    EXPECT_TRUE(got.lines.empty()) << ::testing::PrintToString(got.lines);

    got = validate("serverFrom:\n  host: a\n  projectkey: A\n  auth: {username: u, password: "
                   "p}\nserverTo:\n  host: https://b\n  auth: {username: u}\n",
                   "sites");
    EXPECT_FALSE(got.answer);
    EXPECT_EQ(got.lines,
              (std::vector<std::string>{
                  "error: serverTo.host \"https://b\" holds a scheme (write https under "
                  "serverTo.scheme): write the host name alone there (host: b)",
                  "error: TO Server: Invalid Project, check configuration",
                  "error: TO Auth: Invalid password. You need a password unless you will use "
                  "Personal access token, check configuration"}));
}

TEST(ValidateConfig, ACloudSiteNeedsNoEpicFields) {
    Outcome got = validate(server("serverFrom")
                           + "serverTo:\n  host: h\n  projectkey: P\n  isCloud: true\n  auth: "
                             "{username: u, password: p, accountId: a}\n  issueTypes: {story: "
                             "'2'}\n");
    EXPECT_TRUE(got.answer) << ::testing::PrintToString(got.lines);
}

TEST(ValidateConfig, JobsAndRequestBudgetsOutOfRangeAreErrors) {
    struct Case {
        const char* name;
        std::string yaml;
        std::string error; // "" when valid
    };

    const Case cases[] = {
        {"the defaults", kValid, ""},
        {"one job, no budget",
         server("serverFrom", "  maxRequestsPerSecond: 0\n") + server("serverTo")
             + "syncSettings: {jobs: 1}\n",
         ""},
        {"no job",
         kValid + "syncSettings: {jobs: 0}\n",
         "error: syncSettings.jobs must be a whole number from 1 to 64, not 0"},
        {"too many jobs",
         kValid + "syncSettings: {jobs: 65}\n",
         "error: syncSettings.jobs must be a whole number from 1 to 64, not 65"},
        {"a negative budget",
         server("serverFrom") + server("serverTo", "  maxRequestsPerSecond: -1\n"),
         "error: serverTo.maxRequestsPerSecond must be 0 (no budget) or a whole number up to "
         "100000, not -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = validate(c.yaml);
        EXPECT_EQ(got.answer, c.error.empty());
        const bool named = std::ranges::find(got.lines, c.error) != got.lines.end();
        EXPECT_EQ(named, !c.error.empty()) << ::testing::PrintToString(got.lines);
    }
}

TEST(HostProblem, NamesTheKeyEachPartBelongsUnder) {
    struct Case {
        const char* host;
        const char* want; // "" for a plain host
    };

    const Case cases[] = {
        {"jira.example.com", ""},
        {"jira.example.com:8443", ""},
        {"127.0.0.1/",
         "serverFrom.host \"127.0.0.1/\" holds a path (a host name ends without /): write the "
         "host name alone there (host: 127.0.0.1)"},
        {"http://host",
         "serverFrom.host \"http://host\" holds a scheme (write http under serverFrom.scheme): "
         "write the host name alone there (host: host)"},
        {"host/jira/",
         "serverFrom.host \"host/jira/\" holds a path (write /jira under serverFrom.path): write "
         "the host name alone there (host: host)"},
        {"https://bob:secret@host:8443/jira",
         "serverFrom.host \"https://[redacted]@host:8443/jira\" holds a scheme (write https "
         "under serverFrom.scheme), a path (write /jira under serverFrom.path) and credentials "
         "(they belong under serverFrom.auth): write the host name alone there (host: host:8443)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const auto problem = HostProblem(c.host, "serverFrom");
        EXPECT_EQ(problem.value_or(""), c.want);
    }
}

TEST(ValidateConfig, MigrateAMModeChecksOnlyItsServer) {
    Outcome got = validate("migrateAMServer:\n  host: h\n  projectkey: P\n  auth:\n"
                           "    personalAccessToken: t\n",
                           "migrateAM");
    EXPECT_FALSE(got.answer);
    EXPECT_EQ(got.lines,
              (std::vector<std::string>{
                  "error: MigrateAM Auth: Invalid Employee Link Type, check configuration",
                  "error: MigrateAM Auth: Invalid Error Project Key, check configuration",
                  "error: MigrateAM Dummyusername: invalid dummy user name, check configuration",
                  "error: MigrateAM ActiveTransitionID: invalid active transition id to be used to "
                  "update status, check configuration",
                  "error: MigrateAM ActiveStatusID: invalid active status id to be used to check "
                  "status, check configuration"}));
    EXPECT_TRUE(validate("", "other").answer);
}

} // namespace
} // namespace quorvex::config
