// `config check` of the real binary against a jira-sim Server source and a jira-sim Cloud
// target: a right configuration passes, and each fault planted in it is named on its own
// line, failing the check when it would fail a run. The check writes nothing to either site.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quorvex::pushtest {
namespace {

// This is the prefix of the custom field type keys; field() appends the short type. The check's
// messages name only that short part, as in "(select)" or "into textfield".
const std::string kTypes = "com.atlassian.jira.plugin.system.customfieldtypes:";

Json field(const std::string& id, const std::string& name, const std::string& type) {
    return {
        {"id", id}, {"name", name}, {"schema", {{"type", "string"}, {"custom", kTypes + type}}}};
}

// Level and message of each text line of the run's standard output.
std::vector<std::pair<std::string, std::string>> findings(const testing::RunResult& run) {
    // regex_match needs the whole line in this form. INFO lines are dropped, so only warnings and
    // errors count as findings. The greedy message group runs to the last `" file="`.
    static const std::regex form(R"re(time="[^"]*" level=(\w+) msg="(.*)" file="[^"]*")re");
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : run.OutLines()) {
        std::smatch m;
        if (std::regex_match(line, m, form) && m[1] != "INFO") {
            out.emplace_back(m[1], m[2]);
        }
    }
    return out;
}

// Source SRC (Server) with a select field, target TGT (Cloud) with a text field and a select
// field of the same name; both with a security level Internal.
std::unique_ptr<PushRun> checkRun() {
    // Each site is seeded with MakeSeed's field list alone plus its security levels. Both sites
    // have Internal, under different ids.
    Json source = {{"fields", MakeSeed({false, "SRC", {}})["fields"]},
                   {"securityLevels", {{{"id", "10100"}, {"name", "Internal"}}}}};
    source["fields"].push_back(field("customfield_10200", "Severity", "select"));
    Json target = {{"fields", MakeSeed({true, "TGT", {}})["fields"]},
                   {"securityLevels", {{{"id", "20100"}, {"name", "Internal"}}}}};
    // The target's select field shares its name with the source's Severity, but the mapping below
    // points at this text field.
    target["fields"].push_back(field("customfield_20200", "Severity Text", "textfield"));
    target["fields"].push_back(field("customfield_20201", "Severity", "select"));
    auto run = std::make_unique<PushRun>(
        false, std::vector<Json>{}, true, std::vector<Json>{}, source, target);
    // Without both sites the run goes back unconfigured, for the caller's ASSERT to report.
    if (!run->from || !run->to) {
        return run;
    }
    Json& from = run->config["serverFrom"];
    from["syncCustomFields"] = true;
    // A select mapped into a textfield is a pair the push converts, so the base configuration
    // draws no warning.
    from["customFieldMapping"] = {{"mapping", {{"customfield_10200", "customfield_20200"}}}};
    from["syncPriorities"] = true;
    from["prioritiesFieldMapping"] = {
        {"fieldTo", "priority"},
        {"mapping", {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}}}};
    from["syncOtherSystemFields"] = true;
    from["syncOtherSystemFieldsList"] = {{"security", true}};
    // Keys name source levels in lower case. Each value must be a security level of project TGT,
    // checked against "Internal 20100".
    from["otherSystemFieldMapping"] = {{"securityMapping", {{"internal", "Internal"}}}};
    Json& to = run->config["serverTo"];
    to["userMappingEnabled"] = true;
    // acc-sync must be a user on the target; the acc-nobody case shows the error when it is not.
    to["userFieldMapping"] = {
        {"assignee", {{"fieldTo", "assignee"}, {"userMapping", {{"sync", "acc-sync"}}}}}};
    // Source status ids map to target transition ids, and 10000 also maps the transition from 3.
    // The check resolves the keys against SRC's statuses and the values against the target
    // workflow.
    run->config["syncSettings"] = {
        {"workflowStatus",
         {{"enabled", true},
          {"direction", "one-way"},
          {"mappings",
           {{"workflows",
             {{"software",
               {{"issueTypes", {"Task", "Story", "Epic", "Sub-task"}},
                {"sourceToTarget",
                 {{"1", {{"default", "11"}}},
                  {"3", {{"default", "21"}}},
                  {"10000", {{"default", "31"}, {"transitions", {{"3", "31"}}}}}}}}}}}}}}}};
    return run;
}

testing::RunResult check(PushRun& run) {
    // The config is written anew on each call, so plants made on run.config just before are what
    // the binary reads.
    const auto path = WriteConfig(run.runner.Dir().Path(), run.config);
    return run.runner.Run({"config", "check", "--config", path.string()});
}

TEST(ConfigCheck, ARightConfigurationPassesAndNothingIsWritten) {
    auto run = checkRun();
    ASSERT_TRUE(run->from && run->to);
    const testing::RunResult result = check(*run);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(findings(result).empty()) << result.out;
    EXPECT_NE(result.out.find("config check: the configuration fits both sites"),
              std::string::npos);
    // Both sites see only GET requests: the check reads and writes nothing.
    for (const auto* site : {run->from.get(), run->to.get()}) {
        for (const auto& call : site->Journal()) {
            EXPECT_EQ(call.method, "GET") << call.path;
        }
    }
}

TEST(ConfigCheck, EachPlantedFaultIsNamedOnItsOwnLine) {
    // status is the expected exit code: 1 when the finding is an error, 0 when it is only a
    // warning.
    struct Case {
        const char* name;
        std::function<void(Json&)> plant;
        const char* level;
        std::string line;
        int status;
    };

    const std::string flow =
        "syncSettings.workflowStatus.mappings.workflows.software.sourceToTarget";
    // Lines naming a site end in its address, whose port differs per run. Each expected line is
    // therefore compared as a prefix.
    const Case cases[] = {
        {"an issue type the target does not have",
         [](Json& c) { c["serverTo"]["issueTypes"]["story"] = "10099"; },
         "ERROR",
         "serverTo.issueTypes.story: issue type 10099 is not an issue type of project TGT (it "
         "has: Epic 10000, Story 10001, Task 10002, Sub-task 10003, Bug 10004)",
         1},
        {"a source status that does not exist",
         [](Json& c) {
             c["syncSettings"]["workflowStatus"]["mappings"]["workflows"]["software"]
              ["sourceToTarget"]["99999"] = {{"default", "11"}};
         },
         "ERROR",
         flow
             + ".99999: status 99999 is not a status of these issue types in project SRC (they "
               "have: To Do 1, In Progress 3, Done 10000)",
         1},
        {"a transition the target workflow does not have",
         [](Json& c) {
             c["syncSettings"]["workflowStatus"]["mappings"]["workflows"]["software"]
              ["sourceToTarget"]["3"]["default"] = "777";
         },
         "ERROR",
         flow + ".3.default: transition 777 is not a transition of the workflow on 127.0.0.1:",
         1},
        {"a field the target does not have",
         [](Json& c) {
             c["serverFrom"]["customFieldMapping"]["mapping"]["customfield_10200"] =
                 "customfield_99999";
         },
         "ERROR",
         "serverFrom.customFieldMapping.mapping.customfield_10200: there is no field "
         "customfield_99999 on 127.0.0.1:",
         1},
        {"a pair of types the push does not convert",
         [](Json& c) {
             // Both fields are select, a pair the push does not convert. The check warns and still
             // exits 0.
             c["serverFrom"]["customFieldMapping"]["mapping"]["customfield_10200"] =
                 "customfield_20201";
         },
         "WARNING",
         "serverFrom.customFieldMapping.mapping.customfield_10200: custom field customfield_10200 "
         "(select) into customfield_20201 (select) is not copied: only select, multiselect, "
         "cascadingselect and textarea fields are converted, into textfield or textarea fields",
         0},
        {"a misspelt key",
         [](Json& c) { c["serverFrom"]["syncComent"] = "disabled"; },
         "WARNING",
         "unknown key serverFrom.syncComent (did you mean serverFrom.syncComments?)",
         0},
        {"a security level the target does not have",
         [](Json& c) {
             c["serverFrom"]["otherSystemFieldMapping"]["securityMapping"]["internal"] = "Secret";
         },
         "ERROR",
         "serverFrom.otherSystemFieldMapping.securityMapping.internal: Secret is not a security "
         "level of project TGT (it has: Internal 20100)",
         1},
        {"a user the target does not have",
         [](Json& c) {
             c["serverTo"]["userFieldMapping"]["assignee"]["userMapping"]["sync"] = "acc-nobody";
         },
         "ERROR",
         "serverTo.userFieldMapping.assignee.userMapping.sync: there is no user acc-nobody on "
         "127.0.0.1:",
         1},
        {"a value of the wrong kind",
         [](Json& c) {
             // The mapping value is an object instead of a text or a number.
             c["serverFrom"]["prioritiesFieldMapping"]["mapping"]["1"] = {{"id", "1"}};
         },
         "ERROR",
         "serverFrom.prioritiesFieldMapping.mapping.1 holds a mapping; it must be a text or a "
         "whole number",
         1},
        {"a record field of the wrong kind",
         [](Json& c) { c["isProbingEnabled"] = "maybe"; },
         "ERROR",
         "cannot parse 'isProbingEnabled' as bool: parsing \"maybe\": invalid syntax",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh run, so plants never stack.
        auto run = checkRun();
        ASSERT_TRUE(run->from && run->to);
        c.plant(run->config);
        const testing::RunResult result = check(*run);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        const auto lines = findings(result);
        // Exactly one finding is expected: the planted fault, with nothing else triggered by it.
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0].first, c.level);
        EXPECT_TRUE(lines[0].second.starts_with(c.line)) << lines[0].second;
    }
}

} // namespace
} // namespace quorvex::pushtest
