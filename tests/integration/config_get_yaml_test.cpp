// `config get --format yaml` before any mapping is written: a configuration that holds only
// the two sites (and the options a user sets by hand) gets the printed sections merged in, and
// a push with it succeeds: for a Server source into a company-managed and a team-managed Cloud
// project, and between two service desks.
#include "config/config.hpp"
#include "support/push_run.hpp"

#include <gtest/gtest.h>

namespace quorvex::pushtest {
namespace {

// The configuration as a user starts it: sites, project keys and credentials only.
Json sitesOnly(const Json& config) {
    // Works on a copy, so `run.config` keeps its mappings. On both sides it strips every section
    // that `config get` is expected to print, plus the account id under auth.
    Json sites = config;
    for (const char* side : {"serverFrom", "serverTo"}) {
        sites[side].erase("customFields");
        sites[side].erase("issueTypes");
        sites[side]["auth"].erase("accountId");
    }
    return sites;
}

// The file's keys folded as the tool folds them, so that merging a section finds its key.
Json folded(const std::string& yaml) {
    // The lookup callback answers every name with nullopt, so nothing is resolved from outside the
    // text while the keys are folded.
    auto settings = config::Settings::Parse(yaml, [](std::string_view) { return std::nullopt; });
    // A parse failure is recorded together with the offending YAML. The test then goes on with an
    // empty object, which leaves the other side of the merge unchanged.
    EXPECT_TRUE(settings) << settings.error().text() << "\n" << yaml;
    return settings ? settings->Document() : Json::object();
}

// One push per scenario. The patches and issue lists seed the source and target sites, `options`
// is laid over the sites-only configuration before `config get` runs, and `verify` checks the
// target and the printed YAML afterwards.
struct Scenario {
    const char* name;
    bool targetCloud;
    Json sourcePatch;
    Json targetPatch;
    std::vector<Json> sourceIssues;
    std::vector<Json> targetIssues;
    // Options a user sets by hand (not mappings).
    Json options;
    std::function<void(const jirasim::Site& to, const std::string& sections)> verify;
};

// What a user of the team-managed project sees: issue types of the project's own, no epic
// fields.
Json teamManaged() {
    // Issue types 10020 to 10022 belong to project TGT. Bug exists on the site but is not in the
    // project's list, and the only field is the issue key field, so no epic name or epic link
    // field can be found.
    return {{"issueTypes",
             {{{"id", "10020"}, {"name", "Epic"}, {"hierarchyLevel", 1}},
              {{"id", "10021"}, {"name", "Task"}},
              {{"id", "10022"}, {"name", "Subtask"}, {"subtask", true}},
              {{"id", "10004"}, {"name", "Bug"}}}},
            {"fields", Json::array({{{"id", kIssueKeyField}, {"name", "Source Key"}}})},
            {"projects",
             {{{"key", "TGT"},
               {"name", "TGT project"},
               {"style", "next-gen"},
               {"issueTypes", {"10020", "10021", "10022"}}}}}};
}

// The request type field is added to both desks' fields, so each side has a field of the service
// desk request type schema.
const Json kRequestTypeField = {
    {"id", "customfield_10050"},
    {"name", "Customer Request Type"},
    {"schema",
     {{"type", "sd-customerrequesttype"}, {"custom", "com.atlassian.servicedesk:vp-origin"}}}};

// The push seed of a project without issues supplies the fields, and the request type field is
// added to them. The project is marked as a service desk, and one service desk with the given id
// carries the request types.
Json desk(bool cloud, const std::string& project, const std::string& id, Json types) {
    Json fields = MakeSeed({cloud, project, {}})["fields"];
    fields.push_back(kRequestTypeField);
    return {
        {"fields", fields},
        {"projects",
         {{{"key", project}, {"name", project + " desk"}, {"projectTypeKey", "service_desk"}}}},
        {"serviceDesks", {{{"id", id}, {"project", project}, {"requestTypes", std::move(types)}}}}};
}

// An epic with its epic name, a task in progress, a sub-task of SRC-2, and a story linked to the
// epic SRC-1 exercise type, workflow, sub-task and epic mappings at once.
std::vector<Json> softwareIssues() {
    return {SeedIssue("Epic",
                      "Billing",
                      {{"key", "SRC-1"}, {"customfields", {{kEpicNameField, "Billing"}}}}),
            SeedIssue("Task", "Fix login", {{"key", "SRC-2"}, {"status", "In Progress"}}),
            SeedIssue("Sub-task", "Check form", {{"key", "SRC-3"}, {"parent", "SRC-2"}}),
            SeedIssue("Story",
                      "Invoice PDF",
                      {{"key", "SRC-4"}, {"customfields", {{kEpicLinkField, "SRC-1"}}}})};
}

TEST(ConfigGetYaml, SectionsMergedIntoAConfigurationOfTheSitesMakeAPushSucceed) {
    const Scenario scenarios[] = {
        {"Server into a company-managed Cloud project",
         true,
         Json::object(),
         Json::object(),
         softwareIssues(),
         {},
         Json::object(),
         [](const jirasim::Site& to, const std::string& sections) {
             // In the company-managed project the printed epic link mapping names
             // `customfield_10014`.
             EXPECT_NE(sections.find("epicLink: \"customfield_10014\""), std::string::npos);
             const auto task = KeysWithSummary(to, "TGT", "Fix login (SRC-2)");
             ASSERT_EQ(task.size(), 1u);
             EXPECT_EQ(Field(to, task[0], "status")["name"], "In Progress")
                 << "moved by the workflow mapping";
             const auto story = KeysWithSummary(to, "TGT", "Invoice PDF (SRC-4)");
             ASSERT_EQ(story.size(), 1u);
             // On the Cloud target the story's epic link arrives as its parent: the target issue
             // whose summary marks it as the epic of SRC-1.
             EXPECT_EQ(Field(to, story[0], "parent")["key"],
                       KeysWithSummary(to, "TGT", "Billing (epic:SRC-1)").at(0));
             // All four source issues arrive and the target had none before.
             EXPECT_EQ(IssueCount(to, "TGT"), 4u);
         }},
        {"Server into a team-managed Cloud project",
         true,
         Json::object(),
         teamManaged(),
         softwareIssues(),
         // The transitions of a team-managed project are read from its issues.
         {SeedIssue("Task", "Already there", {{"key", "TGT-1"}})},
         Json::object(),
         [](const jirasim::Site& to, const std::string& sections) {
             // The search starts at `serverTo:`, so epic fields printed for the source section do
             // not count.
             EXPECT_EQ(sections.find("epicName", sections.find("serverTo:")), std::string::npos)
                 << "no epic fields there";
             // Story has no partner on the target, so its mapping line is printed commented out
             // rather than omitted.
             EXPECT_NE(sections.find("# story: \"10001\""), std::string::npos)
                 << "no Story on the target: left commented";
             const auto sub = KeysWithSummary(to, "TGT", "Check form (SRC-3)");
             ASSERT_EQ(sub.size(), 1u);
             EXPECT_EQ(Field(to, sub[0], "issuetype")["id"], "10022");
             const auto task = KeysWithSummary(to, "TGT", "Fix login (SRC-2)");
             ASSERT_EQ(task.size(), 1u);
             EXPECT_EQ(Field(to, task[0], "status")["name"], "In Progress");
             // Four is the issue already there plus the epic, task and sub-task; without a partner
             // type the Story is not created.
             EXPECT_EQ(IssueCount(to, "TGT"), 4u) << "the Story has no partner type";
         }},
        {"a service desk into a service desk",
         false,
         desk(false,
              "SRC",
              "1",
              {{{"id", "21"}, {"name", "Get IT help"}, {"issueType", "Task"}},
               {{"id", "22"}, {"name", "Report a bug"}, {"issueType", "Task"}}}),
         desk(false,
              "TGT",
              "2",
              {{{"id", "31"}, {"name", "Get IT Help"}, {"issueType", "Task"}},
               {{"id", "32"}, {"name", "Other"}, {"issueType", "Task"}}}),
         {SeedIssue("Task", "Printer jam", {{"key", "SRC-1"}, {"requestType", "Get IT help"}})},
         {},
         {{"pushJQL", "project = SRC ORDER BY key ASC"}},
         [](const jirasim::Site& to, const std::string& sections) {
             // "Get IT help" on the source matches "Get IT Help" on the target, so the printed key
             // is `getithelp` and it maps to request type 31, not to "Other".
             EXPECT_NE(sections.find("getithelp: \"31\""), std::string::npos) << sections;
             const auto keys = to.Search("project = TGT").value();
             ASSERT_EQ(keys.size(), 1u);
             EXPECT_NE(Field(to, keys[0], "summary").get<std::string>().find("Printer jam"),
                       std::string::npos);
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        PushRun run(
            false, s.sourceIssues, s.targetCloud, s.targetIssues, s.sourcePatch, s.targetPatch);
        ASSERT_TRUE(run.from && run.to);
        // A fixed clock keeps what the run records about time the same from run to run.
        run.runner.Env("QUORVEX_TEST_NOW", "2024-03-05T13:07:09.123+0000");
        Json config = sitesOnly(run.config);
        // `update` replaces top-level keys, so a hand-set option such as `pushJQL` overrides what
        // the sites-only configuration holds.
        config.update(s.options);
        const auto path = WriteConfig(run.runner.Dir().Path(), config);
        const testing::RunResult get =
            run.runner.Run({"config", "get", "--format", "yaml", "--config", path.string()});
        ASSERT_EQ(get.status, 0) << get.out << get.err;
        // `config get` only reads: the target journal shows no POST and the source none PUT, on
        // any path.
        EXPECT_TRUE(run.to->Journal("POST", "").empty() && run.from->Journal("PUT", "").empty());

        // Both documents are folded the same way, so a printed section lands on the key of the
        // existing one. `merge_patch` then adds or replaces keys recursively, per JSON merge
        // patch.
        Json merged = folded(config.dump());
        merged.merge_patch(folded(get.out));
        run.config = merged;
        const testing::RunResult push = run.Push();
        // The printed sections are shown too, since a push failure most likely traces back to
        // them.
        ASSERT_EQ(push.status, 0) << get.out << push.out << push.err;
        s.verify(*run.to, get.out);
    }
}

} // namespace
} // namespace quorvex::pushtest
