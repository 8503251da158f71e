// Whole pushIssues runs with custom fields, versions, labels, components and security
// between two jira-sim sites: both sites and the log afterwards, and a second run that
// changes nothing.
#include "core/text.hpp"
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace quorvex::pushtest {
namespace {

// Prefixes a short type name such as "select" with the Jira custom-field type namespace, giving
// the full schema key that both the field definitions and the expected truncation log line use.
std::string typeKey(const std::string& name) {
    return "com.atlassian.jira.plugin.system.customfieldtypes:" + name;
}

// Builds one custom-field definition for a simulated site. The display name drops the 12-character
// "customfield_" prefix, so "customfield_20001" becomes "Field 20001". Allowed values are attached
// only when given; the default null leaves text and date fields without them.
Json customField(const std::string& id, const std::string& type, Json allowed = nullptr) {
    Json field = {{"id", id},
                  {"name", "Field " + id.substr(12)},
                  {"schema", {{"type", "string"}, {"custom", typeKey(type)}}}};
    if (!allowed.is_null()) {
        field["allowedValues"] = std::move(allowed);
    }
    return field;
}

// The seed's own fields followed by extra ones.
Json fieldsWith(bool cloud, std::vector<Json> extra) {
    // Starts from the field list of the default seed for that kind of site (cloud or server), so
    // the standard fields stay present and the extra custom fields are appended after them.
    Json fields = MakeSeed({cloud, "X", {}})["fields"];
    for (Json& f : extra) {
        fields.push_back(std::move(f));
    }
    return fields;
}

// Each target issue's fields as the site shows them, without the edit time.
std::map<std::string, Json> targetState(const jirasim::Site& site) {
    std::map<std::string, Json> state;
    // Lists the target project's issues through the site's search, so the snapshot covers every
    // TGT issue, including any created by mistake on the second run.
    const std::vector<std::string> keys = site.Search("project = TGT").value();
    for (const std::string& key : keys) {
        Json fields = site.Issue(key).value()["fields"];
        // The edit time is dropped so the snapshot compares field values only. Writes that leave
        // values equal are caught separately by historyCount.
        fields.erase("updated");
        state[key] = fields;
    }
    return state;
}

// Sums the changelog entries of every TGT issue. An unchanged total after a rerun shows that the
// run recorded no field change on the target.
size_t historyCount(const jirasim::Site& site) {
    size_t count = 0;
    const std::vector<std::string> keys = site.Search("project = TGT").value();
    for (const std::string& key : keys) {
        count += site.Changelog(key).size();
    }
    return count;
}

// ---- custom fields ----

struct CustomScenario {
    const char* name;
    bool sourceCloud;
    bool targetCloud;
    // The base URL of the source site. When it is set, the issue-key field gets a wiki-style link
    // to /browse/<key> instead of the bare key.
    std::string issueLinkURL; // empty: the key is written plain
};

// Parameterised over the direction between server and cloud, so the same expectations are checked
// with each site kind as source.
class CustomFieldRun : public ::testing::TestWithParam<CustomScenario> {};

TEST_P(CustomFieldRun, ConvertsMappedFieldsWritesDefaultsOnCreateAndKeepsThemOnTheNextRun) {
    const CustomScenario scenario = GetParam();
    // 254 ASCII bytes, then characters of two bytes: the cut at 255 bytes falls inside one.
    const std::string longText = std::string(254, 'n') + "\xc3\xa9\xc3\xa9 tail";
    const std::string areaText(400, 'a');
    const Json sourceFields = fieldsWith(
        scenario.sourceCloud,
        {customField("customfield_20001", "select", Json::parse(R"([{"id":"1","value":"High"}])")),
         customField("customfield_20002",
                     "multiselect",
                     Json::parse(R"([{"id":"3","value":"A"},{"id":"4","value":"B"}])")),
         customField(
             "customfield_20003",
             "cascadingselect",
             Json::parse(R"([{"id":"5","value":"EU","children":[{"id":"6","value":"DE"}]}])")),
         customField("customfield_20004", "textarea"),
         customField("customfield_20005", "textarea"),
         customField("customfield_20006", "textfield"),
         customField(
             "customfield_20007", "select", Json::parse(R"([{"id":"7","value":"Gold"}])"))});
    const Json targetFields = fieldsWith(
        scenario.targetCloud,
        {customField("customfield_30001", "textfield"),
         customField("customfield_30002", "textarea"),
         customField("customfield_30003", "textfield"),
         customField("customfield_30004", "textfield"),
         customField("customfield_30005", "textarea"),
         customField("customfield_30006", "textfield"),
         customField("customfield_30007", "select", Json::parse(R"([{"id":"70","value":"Gold"}])")),
         customField("customfield_30008", "textfield"),
         customField("customfield_30009", "textarea"),
         customField("customfield_30010", "textfield"),
         customField("customfield_30011", "textfield"),
         customField("customfield_30013",
                     "select",
                     Json::parse(R"([{"id":"100","value":"Low"},{"id":"101","value":"High"}])")),
         customField("customfield_30014",
                     "select",
                     Json::parse(R"([{"id":"100","value":"Low"},{"id":"101","value":"High"}])")),
         customField("customfield_30015", "datepicker"),
         customField("customfield_30016", "datetime")});
    // Cloud and server seeds name the person differently. The expectations below show that a cloud
    // source resolves it to the display name "Sync Robot".
    const std::string assignee = scenario.sourceCloud ? "acc-sync" : "sync";
    PushRun run(
        scenario.sourceCloud,
        {SeedIssue("Task",
                   "Fields",
                   {{"key", "SRC-1"},
                    {"created", "2024-03-05T19:07:00.000+0000"},
                    {"duedate", "2024-03-09"},
                    {"assignee", assignee},
                    {"reporter", assignee},
                    {"customfields",
                     {{"customfield_20001", {{"id", "1"}, {"value", "High"}}},
                      {"customfield_20002",
                       {{{"id", "3"}, {"value", "A"}}, {{"id", "4"}, {"value", "B"}}}},
                      {"customfield_20003",
                       {{"id", "5"}, {"value", "EU"}, {"child", {{"id", "6"}, {"value", "DE"}}}}},
                      {"customfield_20004", longText},
                      {"customfield_20005", areaText},
                      {"customfield_20006", "plain"},
                      {"customfield_20007", {{"id", "7"}, {"value", "Gold"}}}}}})},
        scenario.targetCloud,
        {},
        {{"timeZone", "-0500"}, {"fields", sourceFields}},
        {{"fields", targetFields}});
    // Both simulated sites must have started before the configuration is touched; otherwise
    // run.from or run.to is null.
    ASSERT_TRUE(run.from && run.to);
    // A reference into the run's configuration. Changes made through it take effect on the next
    // Push, including the second run further down.
    Json& from = run.config["serverFrom"];
    from["syncCustomFields"] = true;
    from["issueLinkURL"] = scenario.issueLinkURL;
    // "mapping" copies source fields (custom ones and the system fields created, duedate,
    // assignee, reporter, plus the issue key) into target fields. "mappingWithDefaultValue" fills
    // target fields on create. Field 30013 gets "high", matched against the option "High". Field
    // 30014 gets 101, matched by option id. The date fields get "today" and "now".
    from["customFieldMapping"] = {{"mapping",
                                   {{"customfield_20001", "customfield_30001"},
                                    {"customfield_20002", "customfield_30002"},
                                    {"customfield_20003", "customfield_30003"},
                                    {"customfield_20004", "customfield_30004"},
                                    {"customfield_20005", "customfield_30005"},
                                    {"customfield_20006", "customfield_30006"},
                                    {"customfield_20007", "customfield_30007"},
                                    {"created", "customfield_30008"},
                                    {"duedate", "customfield_30009"},
                                    {"assignee", "customfield_30010"},
                                    {"reporter", "customfield_30011"},
                                    {"IssueKey", kIssueKeyField}}},
                                  {"mappingWithDefaultValue",
                                   {{"customfield_30013", "high"},
                                    {"customfield_30014", 101},
                                    {"customfield_30015", "today"},
                                    {"customfield_30016", "now"}}}};
    // Makes the target look up existing issues through the issue-key custom field. This is what
    // lets the second run find the created issue instead of making another.
    run.config["serverTo"]["getIssueByIssuekeyCustomfield"] = true;
    // Fixes the run's clock at 13:07:09.123 UTC so "today" and "now" give predictable values.
    run.runner.Env("QUORVEX_TEST_NOW", "2024-03-05T13:07:09.123+0000");
    // A POSIX TZ string for a local offset of +01:30. The "now" default is written in this offset:
    // 13:07:09 UTC becomes 14:37:09+0130.
    run.runner.Env("TZ", "<+0130>-1:30");

    const testing::RunResult first = run.Push();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // The created target's summary is the source summary followed by the source key in
    // parentheses.
    const auto created = KeysWithSummary(*run.to, "TGT", "Fields (SRC-1)");
    ASSERT_EQ(created.size(), 1u);
    const std::string key = created[0];
    // The source page carried the custom fields: the source issue is not read again.
    EXPECT_EQ(IssueReads(*run.from), std::vector<std::string>{});
    // Reads one field of the created target issue.
    auto field = [&](const std::string& id) { return Field(*run.to, key, id); };
    EXPECT_EQ(field("customfield_30001"), "High");
    // Multiselect options are joined with ", " and cascading selects as "parent - child" when
    // written into text fields.
    EXPECT_EQ(field("customfield_30002"), "A, B");
    EXPECT_EQ(field("customfield_30003"), "EU - DE");
    // Truncation works on bytes. A cut at 255 would land inside the first two-byte character, so
    // the whole character is dropped and 254 bytes remain.
    EXPECT_EQ(field("customfield_30004"), std::string(254, 'n'));
    // The 400-character text lands whole in the textarea target; the 255-byte limit in the log
    // line is tied to the textfield type.
    EXPECT_EQ(field("customfield_30005"), areaText);
    EXPECT_TRUE(field("customfield_30006").is_null()) << "a text field source is not converted";
    EXPECT_TRUE(field("customfield_30007").is_null()) << "a select target takes no text";
    // Creation time 19:07 +0000, shown in the source's configured zone -0500, is 14:07. It is
    // written as "05/Mar/24 2:07 PM".
    EXPECT_EQ(field("customfield_30008"), "05/Mar/24 2:07 PM");
    EXPECT_EQ(field("customfield_30009"), "09/Mar/24");
    // The reporter shows the display name when either site is cloud. The assignee, checked on the
    // next line, shows it only when the source is cloud.
    const std::string person = scenario.sourceCloud || scenario.targetCloud ? "Sync Robot" : "sync";
    EXPECT_EQ(field("customfield_30010"), scenario.sourceCloud ? "Sync Robot" : "sync");
    EXPECT_EQ(field("customfield_30011"), person);
    EXPECT_EQ(field(kIssueKeyField),
              scenario.issueLinkURL.empty()
                  ? Json("SRC-1")
                  : Json("[SRC-1|" + scenario.issueLinkURL + "/browse/SRC-1]"));
    EXPECT_EQ(field("customfield_30013")["value"], "High");
    EXPECT_EQ(field("customfield_30014")["id"], "101");
    // The run's UTC time 13:07 is 14:37 at +01:30, still 5 March, so "today" is 2024-03-05.
    EXPECT_EQ(field("customfield_30015"), "2024-03-05");
    EXPECT_EQ(field("customfield_30016"), "2024-03-05T14:37:09.123+0130");

    // One issue gives exactly one truncation warning, naming the source field and the target's
    // textfield type.
    EXPECT_EQ(LogLines(first,
                       "customfield_20004 value exceeds maximum length of 255 for custom field - "
                           + typeKey("textfield") + ". Truncating value to fit maximum limit.")
                  .size(),
              1u);
    // The conversion of a select into a text field is logged once.
    EXPECT_EQ(LogLines(first,
                       "Mapping custom field value to customfield_30001. custom field type - "
                       "textfield/textarea")
                  .size(),
              1u);
    // A pair of types that is not converted is named once, at the start, not at each issue.
    for (const auto& [source, target, type] :
         {std::tuple{"customfield_20006", "customfield_30006", "textfield"},
          std::tuple{"customfield_20007", "customfield_30007", "select"}}) {
        // One line per unconverted source field, even though the field is mapped for every issue.
        const auto lines = LogLines(first, source);
        ASSERT_EQ(lines.size(), 1u) << source;
        EXPECT_EQ(lines[0]["level"], "warning");
        EXPECT_EQ(lines[0]["msg"],
                  Sprintf("custom field %s (%s) into %s (%s) is not copied: only select, "
                          "multiselect, cascadingselect and textarea fields are converted, into "
                          "textfield or textarea fields",
                          source,
                          type,
                          target,
                          type));
    }
    // A new issue costs one edit-meta read, of the source issue.
    EXPECT_EQ(run.from->Journal("GET", "/editmeta").size(), 1u);
    // A new target issue is created, not edited, so the target's edit metadata is not read on the
    // first run.
    EXPECT_TRUE(run.to->Journal("GET", "/editmeta").empty());

    // Defaults belong to new issues: a value changed on the target since stays.
    ASSERT_TRUE(run.to->EditIssue(key, {{"fields", {{"customfield_30013", {{"value", "Low"}}}}}}));
    const auto before = targetState(*run.to);
    const size_t historyBefore = historyCount(*run.to);
    // Clearing both journals leaves only the second run's requests to count.
    run.from->ClearJournal();
    run.to->ClearJournal();
    const testing::RunResult second = run.Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    // Field values and history must both be unchanged, so the rerun found nothing to write.
    EXPECT_EQ(targetState(*run.to), before);
    EXPECT_EQ(historyCount(*run.to), historyBefore);
    // Lookup by the issue-key field finds the existing target, so no duplicate is created.
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 1u);
    // An edit costs one edit-meta read on each side.
    EXPECT_EQ(run.from->Journal("GET", "/editmeta").size(), 1u);
    EXPECT_EQ(run.to->Journal("GET", "/editmeta").size(), 1u);
}

// Each scenario's name becomes the suffix of its test name. Only the cloud-to-server case sets a
// link URL, so both forms of the issue-key field are covered.
INSTANTIATE_TEST_SUITE_P(Sites,
                         CustomFieldRun,
                         ::testing::Values(CustomScenario{"ServerToCloud", false, true, ""},
                                           CustomScenario{
                                               "CloudToServer", true, false, "http://src.example"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- versions, labels, components, security ----

struct SystemScenario {
    const char* name;
    bool sourceCloud;
    bool overrideLabels;
};

class SystemFieldRun : public ::testing::TestWithParam<SystemScenario> {};

// SRC-1 merges versions and labels into TGT-1. SRC-2's security level has no mapping, so it fails.
// SRC-3 has no level, so TGT-2's level is cleared.
TEST_P(SystemFieldRun, MergesVersionsAndLabelsMapsSecurityAndFailsOnlyTheUnmappedIssue) {
    const SystemScenario scenario = GetParam();
    // Source versions carry details (description, dates, released flag) that must be copied to any
    // version created on the target.
    const Json sourcePatch = {
        {"securityLevels",
         {{{"id", "10100"}, {"name", "Internal"}}, {{"id", "10101"}, {"name", "Secret"}}}},
        {"projects",
         {{{"key", "SRC"},
           {"name", "SRC project"},
           {"components", {"Backend", "Frontend"}},
           {"versions",
            {{{"id", "500"},
              {"name", "1.0"},
              {"description", "First"},
              {"releaseDate", "2024-03-01"},
              {"startDate", "2024-02-01"},
              {"released", true}},
             {{"id", "501"}, {"name", "2.0"}, {"description", "Second"}},
             {{"id", "502"}, {"name", "3.0"}}}}}}}};
    // The target already has 3.0 and 4.0, and it has "Internal" under a different id, which
    // mapping must not reach by name alone.
    const Json targetPatch = {
        {"securityLevels",
         {{{"id", "20100"}, {"name", "Confidential"}}, {{"id", "20101"}, {"name", "Internal"}}}},
        {"projects",
         {{{"key", "TGT"},
           {"name", "TGT project"},
           {"components", {"Frontend", "Backend"}},
           {"versions", {"3.0", "4.0"}}}}}};
    // As text "9999" sorts after "10000"; as a number it is older, so 3.0 was removed last.
    const Json history = {ChangeEntry("9999", "Fix Version", nullptr, "3.0"),
                          ChangeEntry("10000", "Fix Version", "3.0", nullptr),
                          ChangeEntry("10002", "labels", "a b c", "a b")};
    PushRun run(
        scenario.sourceCloud,
        {SeedIssue("Task",
                   "Versions",
                   {{"key", "SRC-1"},
                    {"fixVersions", {"1.0", "2.0"}},
                    {"versions", {"2.0"}},
                    {"labels", {"a", "b"}},
                    {"components", {"Backend"}},
                    {"security", "Internal"},
                    {"changelog", history}}),
         SeedIssue("Story",
                   "Secret",
                   {{"key", "SRC-2"}, {"fixVersions", {"1.0"}}, {"security", "Secret"}}),
         SeedIssue("Task", "Open", {{"key", "SRC-3"}, {"labels", {"z"}}})},
        false,
        {SeedIssue("Task",
                   "Versions (SRC-1)",
                   {{"key", "TGT-1"}, {"fixVersions", {"3.0", "4.0"}}, {"labels", {"b", "c"}}}),
         SeedIssue("Task", "Open (SRC-3)", {{"key", "TGT-2"}, {"security", "Internal"}})},
        sourcePatch,
        targetPatch);
    ASSERT_TRUE(run.from && run.to);
    Json& from = run.config["serverFrom"];
    from["syncOtherSystemFields"] = true;
    from["syncOtherSystemFieldsList"] = {
        {"fixVersion", true},
        {"affectsVersion", true},
        {"security", true},
        {"component", true},
        {"labels", true},
        {"labelsOptions", {{"overrideTargetLabels", scenario.overrideLabels}}}};
    // The key "internal" matches the source level "Internal" and sends it to "Confidential". There
    // is no entry for "Secret", which is what fails SRC-2.
    from["otherSystemFieldMapping"] = {{"securityMapping", {{"internal", "Confidential"}}}};

    const testing::RunResult first = run.Push();
    // Exit status 1 because one issue failed. The other issues are still synced, as the checks
    // below show.
    EXPECT_EQ(first.status, 1) << first.out << first.err;
    jirasim::Site& to = *run.to;
    // 1.0 and 2.0 come from the source. 3.0 is dropped because the history removes it last. 4.0
    // exists only on the target and is kept.
    EXPECT_EQ(Names(Field(to, "TGT-1", "fixVersions")),
              (std::vector<std::string>{"1.0", "2.0", "4.0"}));
    EXPECT_EQ(Names(Field(to, "TGT-1", "versions")), std::vector<std::string>{"2.0"});
    // "c" is gone because the history removed it from the source. In merge mode target-only labels
    // stay unless that history removes them.
    EXPECT_EQ(Field(to, "TGT-1", "labels"), (Json{"a", "b"}));
    EXPECT_EQ(Names(Field(to, "TGT-1", "components")), std::vector<std::string>{"Backend"});
    EXPECT_EQ(Field(to, "TGT-1", "security")["name"], "Confidential");
    // SRC-3 has no security level, so the "Internal" level seeded on TGT-2 is removed.
    EXPECT_TRUE(Field(to, "TGT-2", "security").is_null())
        << "no level on the source clears the target's";
    EXPECT_EQ(Field(to, "TGT-2", "labels"), (Json{"z"}));
    // The failed issue was never created.
    EXPECT_TRUE(KeysWithSummary(to, "TGT", "Secret (SRC-2)").empty());

    // 1.0 (wanted by two issues) and 2.0 (in both lists) are created once, with their details.
    const auto createdVersions = to.Journal("POST", "/version");
    // 1.0 is wanted by SRC-1 and SRC-2, and 2.0 appears in both fixVersions and versions. Each is
    // created once, so there are two creations in all.
    ASSERT_EQ(createdVersions.size(), 2u);
    std::map<std::string, Json> versions;
    const Json dump = to.Dump();
    // Indexes the target project's versions by name. This relies on TGT being the first project in
    // the dump.
    for (const Json& v : dump["projects"][0]["versions"]) {
        versions[v["name"]] = v;
    }
    EXPECT_EQ(versions["1.0"]["description"], "First");
    EXPECT_EQ(versions["1.0"]["releaseDate"], "2024-03-01");
    EXPECT_EQ(versions["1.0"]["startDate"], "2024-02-01");
    EXPECT_EQ(versions["1.0"]["released"], true);
    EXPECT_EQ(versions["2.0"]["description"], "Second");
    EXPECT_EQ(LogLines(first, "creating version '1.0' on target project").size(), 1u);
    // The target's version list is read once for the whole run, not once per issue.
    EXPECT_EQ(to.Journal("GET", "/project/TGT/versions").size(), 1u);

    const auto failed = LogLines(first,
                                 "MIRRANT ERROR - Generating New Issue Error: syncSecurityFields: "
                                 "security name mapping for 'Secret' not found");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["level"], "error");
    // SRC-3 is logged once as having no security value.
    EXPECT_EQ(LogLines(first, "no security field value found for this issue.").size(), 1u);
    const auto summary = LogLines(first, "Push finished:");
    ASSERT_EQ(summary.size(), 1u);
    // SRC-1 and SRC-3 are updated, and SRC-2 fails on create.
    EXPECT_EQ(summary[0]["msg"],
              "Push finished: 0 issues created, 2 updated, 0 unchanged, 0 skipped, 1 failed");
    // The Fix Version history is read only from a cloud source. A single read covers SRC-1, the
    // one edited issue with versions.
    if (scenario.sourceCloud) {
        // Read once, for the one edited issue with versions; its labels are overridden.
        EXPECT_EQ(run.from->Journal("GET", "/changelog").size(), 1u);
    }

    const auto before = targetState(to);
    const size_t historyBefore = historyCount(to);
    to.ClearJournal();
    const testing::RunResult second = run.Push();
    // SRC-2 still fails, so the status stays 1. The other pairs must be left untouched and no
    // version created again.
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_EQ(targetState(to), before);
    EXPECT_EQ(historyCount(to), historyBefore);
    EXPECT_TRUE(to.Journal("POST", "/version").empty());
}

// One case is a server source with merged labels, the other a cloud source with overridden labels,
// so each label mode runs on each site kind.
INSTANTIATE_TEST_SUITE_P(Sites,
                         SystemFieldRun,
                         ::testing::Values(SystemScenario{"ServerSourceMergedLabels", false, false},
                                           SystemScenario{
                                               "CloudSourceOverriddenLabels", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SystemFieldRun, DefaultComponentsOfTheWrongShapeFailEachIssueAndTheRunGoesOn) {
    // A malformed default for components, the log lines it must produce and the error that fails
    // each issue.
    struct Case {
        const char* name;
        Json components;
        std::vector<std::string> lines;
        std::string error;
    } cases[] = {
        {"a text",
         "component1",
         {"The 'components' field must be an array. Please structure it like:",
          "components:",
          "  - name: component1",
          "  - name: component2"},
         "SyncWithDefaultValue: unable to decode default components"},
        {"an element without id or name",
         {{{"name", "Backend"}}, {{"lead", "sync"}}},
         {"Each component must have at least 'id' or 'name'. Please correct the component: "
          "map[lead:sync]"},
         "SyncWithDefaultValue: invalid component structure"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh sites with two source issues, so each failure is counted
        // once per issue.
        PushRun run(false,
                    {SeedIssue("Task", "One", {{"key", "SRC-1"}}),
                     SeedIssue("Task", "Two", {{"key", "SRC-2"}})});
        ASSERT_TRUE(run.from && run.to);
        run.config["serverFrom"]["syncOtherSystemFields"] = true;
        // The malformed default is applied to components when creating issues, which fails every
        // create.
        run.config["serverFrom"]["otherSystemFieldMapping"] = {
            {"mappingWithDefaultValue", {{"components", c.components}}}};
        const testing::RunResult result = run.Push();
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        // Neither issue is created, yet the run reaches its summary instead of stopping at the
        // first failure.
        EXPECT_EQ(IssueCount(*run.to, "TGT"), 0u);
        for (const std::string& line : c.lines) {
            const auto logged = LogLines(result, line);
            // Each hint line appears twice, once per failed issue.
            ASSERT_EQ(logged.size(), 2u) << line;
            EXPECT_EQ(logged[0]["level"], "error");
        }
        EXPECT_EQ(LogLines(result, "MIRRANT ERROR - Generating New Issue Error: " + c.error).size(),
                  2u);
        // Both issues count as failed and none as created.
        EXPECT_EQ(LogLines(result, "Push finished:")[0]["msg"],
                  "Push finished: 0 issues created, 0 updated, 0 unchanged, 0 skipped, 2 failed");
    }
}

} // namespace
} // namespace quorvex::pushtest

namespace quorvex::pushtest {
namespace {

// The create-screen field lists a run read, by site.
size_t fieldListReads(const jirasim::Site& site, const std::string& project) {
    // Counts requests for per-issue-type create-screen field lists. The trailing slash keeps the
    // project's issue-type list, checked separately in the test, out of this count.
    return site.Journal("GET", "/createmeta/" + project + "/issuetypes/").size();
}

TEST(FieldLists, AreReadForTheIssueTypesThePairsUseOnly) {
    // One new task, no custom-field mapping: only the field list the create needs should be read.
    PushRun run(false, {SeedIssue("Task", "Login", {{"key", "SRC-1"}})});
    ASSERT_TRUE(run.from && run.to);
    const testing::RunResult first = run.Push();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // The new issue is a task: the target's list of tasks alone; the source's none.
    EXPECT_EQ(fieldListReads(*run.to, "TGT"), 1u);
    EXPECT_EQ(fieldListReads(*run.from, "SRC"), 0u);

    run.from->ClearJournal();
    run.to->ClearJournal();
    // The rerun finds the pair unchanged and creates nothing, so no field list is needed.
    const testing::RunResult rerun = run.Push();
    ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    // The pair is unchanged: no list at all, while the issue types are read as at every start.
    EXPECT_EQ(fieldListReads(*run.to, "TGT"), 0u);
    EXPECT_EQ(fieldListReads(*run.from, "SRC"), 0u);
    EXPECT_EQ(run.to->Journal("GET", "/createmeta/TGT/issuetypes").size(), 1u);

    // A mapping of custom fields is weighed against every type's create screen at start: the
    // lists of all types of both projects are read.
    run.config["serverFrom"]["syncCustomFields"] = true;
    run.config["serverFrom"]["customFieldMapping"] = {
        {"mapping", {{"customfield_10200", "customfield_20200"}}}};
    run.from->ClearJournal();
    run.to->ClearJournal();
    // --full forces every pair to sync, so the run cannot skip its work because nothing changed.
    const testing::RunResult mapped = run.Push({"--full"});
    ASSERT_EQ(mapped.status, 0) << mapped.out << mapped.err;
    // More than one list per project means the lists of several issue types were read, not only
    // the task's.
    EXPECT_GT(fieldListReads(*run.to, "TGT"), 1u);
    EXPECT_GT(fieldListReads(*run.from, "SRC"), 1u);
}

TEST(FieldLists, AFailedReadEndsTheRunAsAtStart) {
    // Both server and cloud targets are covered, since their errors name the project differently.
    for (const bool cloud : {false, true}) {
        SCOPED_TRACE(cloud ? "Cloud target" : "Server target");
        PushRun run(false, {SeedIssue("Task", "Login", {{"key", "SRC-1"}})}, cloud);
        ASSERT_TRUE(run.from && run.to);
        // A fault on the target's per-type field-list request makes it answer 400 with an error
        // body.
        jirasim::Fault refused;
        refused.method = "GET";
        refused.pathPattern = "/createmeta/TGT/issuetypes/";
        refused.status = 400;
        refused.times = 0;
        refused.body = R"({"errorMessages":["No metadata"],"errors":{}})";
        run.to->AddFault(refused);
        const testing::RunResult r = run.Push();
        // The failed read ends the run with status 1 before any issue is written.
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string expected =
            cloud ? "error getting create meta projects get create meta issue fields failed for "
                    "cloud project: TGT"
                  : "error getting create meta projects get create meta issue fields failed for "
                    "project: TGT";
        const auto lines = LogLines(r, expected);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        // The error is logged at level fatal, as start-up failures are, and its message begins
        // with the expected text.
        EXPECT_EQ(lines[0].value("level", ""), "fatal") << lines[0].dump();
        EXPECT_TRUE(lines[0].value("msg", "").starts_with(expected)) << lines[0].dump();
        // No target issue exists, so the failure came before any create.
        EXPECT_EQ(IssueCount(*run.to, "TGT"), 0u);
    }
}

} // namespace
} // namespace quorvex::pushtest
