// Versions, labels, security, components, defaults and the default assignee against two
// in-process jira-sim sites.
#include "config/config.hpp"
#include "fields/system_field_service.hpp"
#include "fields/version_service.hpp"
#include "log/logger.hpp"
#include "run/target_value_store.hpp"
#include "support/field_sites.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace quorvex::fields {
namespace {

using testing::FieldSites;
using testing::Json;
using testing::SiteOptions;

Json otherFields(const Json& list, const Json& serverFrom = Json::object()) {
    Json from = {{"syncOtherSystemFields", true}, {"syncOtherSystemFieldsList", list}};
    from.update(serverFrom);
    return {{"serverFrom", from}};
}

// Source project versions 1.0 (with details), 2.0 and 3.0; target project 2.0, 3.0, 4.0.
Json sourceVersions() {
    return {{"projects",
             {{{"key", "SRC"},
               {"versions",
                {{{"id", "500"},
                  {"name", "1.0"},
                  {"description", "First"},
                  {"releaseDate", "2024-03-01"},
                  {"startDate", "2024-02-01"},
                  {"released", true}},
                 {{"id", "501"}, {"name", "2.0"}},
                 {{"id", "502"}, {"name", "3.0"}}}}}}}};
}

Json targetVersions() {
    return {{"projects", {{{"key", "TGT"}, {"versions", {"2.0", "3.0", "4.0"}}}}}};
}

Status syncOther(FieldSites& sites,
                 const jira::Issue& source,
                 const jira::Issue* target,
                 Json& payload,
                 run::TargetValueStore* store) {
    return SystemFieldService(
               sites.conf, sites.settings, source, target, payload, *sites.meta, store)
        .SyncOtherSystemFields();
}

struct VersionCase {
    const char* name;
    Json sourceFix;
    Json targetFix; // null: a new issue
    bool overrideTarget;
    Json written; // null: nothing written
};

TEST(VersionService, FixVersionsAreMergedWithTheTargetsMinusWhatTheSourceRemoved) {
    // As text "9999" sorts after "10000"; as a number it is older, so 3.0 was removed last.
    const Json changelog = {pushtest::ChangeEntry("9999", "Fix Version", nullptr, "3.0"),
                            pushtest::ChangeEntry("10000", "Fix Version", "3.0", nullptr),
                            pushtest::ChangeEntry("10001", "Version", "4.0", nullptr)};
    const VersionCase cases[] = {
        {"merged", {"1.0", "2.0"}, {"2.0", "3.0", "4.0"}, false, {"1.0", "2.0", "4.0"}},
        {"overridden", {"1.0", "2.0"}, {"2.0", "3.0", "4.0"}, true, {"1.0", "2.0"}},
        {"cleared by an empty source", Json::array(), {"3.0"}, true, Json::array()},
        {"new issue", {"1.0", "2.0"}, nullptr, false, {"1.0", "2.0"}},
        {"none on either side", Json::array(), Json::array(), false, nullptr},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> targets;
        if (!c.targetFix.is_null()) {
            targets.push_back(pushtest::SeedIssue(
                "Task", "Task (SRC-1)", {{"key", "TGT-1"}, {"fixVersions", c.targetFix}}));
        }
        FieldSites sites(
            {.sourceIssues = {pushtest::SeedIssue(
                 "Task",
                 "Task",
                 {{"key", "SRC-1"}, {"fixVersions", c.sourceFix}, {"changelog", changelog}})},
             .targetIssues = targets,
             .config = otherFields(
                 {{"fixVersion", true},
                  {"fixVersionOptions", {{"overrideTargetVersions", c.overrideTarget}}}}),
             .sourceSeed = sourceVersions(),
             .targetSeed = targetVersions()});
        const jira::Issue source = sites.Source("SRC-1");
        std::optional<jira::Issue> target;
        if (!c.targetFix.is_null()) {
            target = sites.Target("TGT-1");
        }
        run::TargetValueStore store;
        Json payload = FieldSites::NewTaskPayload();
        log::ScopedCapture capture;
        ASSERT_TRUE(syncOther(sites, source, target ? &*target : nullptr, payload, &store));
        const Json written = payload["fields"].value("fixVersions", Json());
        if (c.written.is_null()) {
            EXPECT_TRUE(written.is_null());
            EXPECT_TRUE(sites.to().Journal().empty());
            continue;
        }
        EXPECT_EQ(pushtest::Names(written), c.written.get<std::vector<std::string>>());
        const bool creates1 = c.written.size() > 0 && c.written[0] == "1.0";
        EXPECT_EQ(sites.to().Journal("POST", "/version").size(), creates1 ? 1u : 0u);
    }
}

TEST(VersionService, AMissingVersionIsCreatedOnceWithItsDetails) {
    FieldSites sites(
        {.sourceIssues = {pushtest::SeedIssue(
                              "Task",
                              "One",
                              {{"key", "SRC-1"}, {"fixVersions", {"1.0"}}, {"versions", {"1.0"}}}),
                          pushtest::SeedIssue(
                              "Task", "Two", {{"key", "SRC-2"}, {"fixVersions", {"1.0", "2.0"}}})},
         .config = otherFields({{"fixVersion", true}, {"affectsVersion", true}}),
         .sourceSeed = sourceVersions(),
         .targetSeed = targetVersions()});
    run::TargetValueStore store;
    log::ScopedCapture capture;
    for (const char* key : {"SRC-1", "SRC-2"}) {
        const jira::Issue source = sites.Source(key);
        Json payload = FieldSites::NewTaskPayload();
        ASSERT_TRUE(syncOther(sites, source, nullptr, payload, &store));
    }
    const auto created = sites.to().Journal("POST", "/version");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(Json::parse(created[0].body),
              (Json{{"name", "1.0"},
                    {"description", "First"},
                    {"project", "TGT"},
                    {"released", true},
                    {"releaseDate", "2024-03-01"},
                    {"startDate", "2024-02-01"}}));
    EXPECT_EQ(sites.to().Journal("GET", "/project/TGT/versions").size(), 1u);
    EXPECT_EQ(sites.from().Journal("GET", "/version/").size(), 1u);
    EXPECT_TRUE(store.Versions.contains("1.0"));
    const auto messages = capture.Messages();
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), "creating version '1.0' on target project"),
        1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Retrieved 3 versions on target system"),
              1);
}

TEST(VersionService, AVersionThatCannotBeReadFailsOnlyTheVersionStep) {
    FieldSites sites(
        {.sourceIssues = {pushtest::SeedIssue(
             "Task", "One", {{"key", "SRC-1"}, {"fixVersions", {"1.0"}}, {"labels", {"x"}}})},
         .config = otherFields({{"fixVersion", true}, {"labels", true}}),
         .sourceSeed = sourceVersions(),
         .targetSeed = targetVersions()});
    jirasim::Fault gone;
    gone.method = "GET";
    gone.pathPattern = "/version/500";
    gone.status = 404;
    sites.from().AddFault(gone);
    const jira::Issue source = sites.Source("SRC-1");
    run::TargetValueStore store;
    Json payload = FieldSites::NewTaskPayload();
    log::ScopedCapture capture;
    ASSERT_TRUE(syncOther(sites, source, nullptr, payload, &store).has_value());
    EXPECT_FALSE(payload["fields"].contains("fixVersions"));
    EXPECT_EQ(payload["fields"]["labels"], (Json{"x"}));
    ASSERT_FALSE(capture.Entries().empty());
    EXPECT_EQ(capture.Entries().back()["level"], "error");
    EXPECT_EQ(capture.Messages().back(),
              "syncFixVersions - Could not get version details for version id \"500\"");
}

struct LabelCase {
    const char* name;
    bool sourceCloud;
    Json changelog;
    Json targetLabels; // null: a new issue
    bool overrideTarget;
    std::vector<std::string> written;
};

TEST(LabelsService, LabelsAreMergedMinusTheNewestRemoval) {
    const Json removedC = {pushtest::ChangeEntry("100", "labels", "a", "a b c"),
                           pushtest::ChangeEntry("101", "labels", "a b c", "a b")};
    const Json allGone = {pushtest::ChangeEntry("101", "labels", "c e", "")};
    const LabelCase cases[] = {
        {"merged on a Server source", false, removedC, {"b", "c"}, false, {"a", "b", "b"}},
        {"merged on a Cloud source", true, removedC, {"b", "c"}, false, {"a", "b", "b"}},
        {"only the newest change counts",
         false,
         {pushtest::ChangeEntry("102", "labels", "a b", "a b c"),
          pushtest::ChangeEntry("90", "labels", "c", "")},
         {"c"},
         false,
         {"a", "b", "c"}},
        {"every label removed", false, allGone, {"c", "d"}, false, {"a", "b", "d"}},
        {"overridden", false, removedC, {"b", "c"}, true, {"a", "b"}},
        {"new issue", true, removedC, nullptr, false, {"a", "b"}},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> targets;
        if (!c.targetLabels.is_null()) {
            targets.push_back(pushtest::SeedIssue(
                "Task", "Task (SRC-1)", {{"key", "TGT-1"}, {"labels", c.targetLabels}}));
        }
        FieldSites sites(
            {.sourceCloud = c.sourceCloud,
             .sourceIssues = {pushtest::SeedIssue(
                 "Task",
                 "Task",
                 {{"key", "SRC-1"}, {"labels", {"a", "b"}}, {"changelog", c.changelog}})},
             .targetIssues = targets,
             .config =
                 otherFields({{"labels", true},
                              {"labelsOptions", {{"overrideTargetLabels", c.overrideTarget}}}})});
        const jira::Issue source = sites.Source("SRC-1");
        std::optional<jira::Issue> target;
        if (!c.targetLabels.is_null()) {
            target = sites.Target("TGT-1");
        }
        Json payload = FieldSites::NewTaskPayload();
        ASSERT_TRUE(
            syncOther(sites, source, target ? &*target : nullptr, payload, nullptr).has_value());
        EXPECT_EQ(payload["fields"]["labels"], Json(c.written));
        const size_t reads = sites.from().Journal("GET", "/changelog").size();
        EXPECT_EQ(reads, c.sourceCloud && target && !c.overrideTarget ? 1u : 0u);
    }
}

TEST(LabelsService, AnUnreadableCloudChangeLogStopsTheRun) {
    FieldSites sites(
        {.sourceCloud = true,
         .sourceIssues = {pushtest::SeedIssue(
             "Task", "Task", {{"key", "SRC-1"}, {"labels", {"a"}}})},
         .targetIssues = {pushtest::SeedIssue("Task", "Task (SRC-1)", {{"key", "TGT-1"}})},
         .config = otherFields({{"labels", true}})});
    jirasim::Fault broken;
    broken.pathPattern = "/changelog";
    broken.status = 403;
    broken.times = 0;
    sites.from().AddFault(broken);
    const jira::Issue source = sites.Source("SRC-1");
    const jira::Issue target = sites.Target("TGT-1");
    Json payload = FieldSites::NewTaskPayload();
    log::ScopedCapture capture;
    EXPECT_THROW((void)syncOther(sites, source, &target, payload, nullptr), log::FatalExit);
    EXPECT_EQ(capture.Entries().back()["level"], "fatal");
}

struct SecurityCase {
    const char* name;
    Json sourceSecurity; // null: none
    Json mapping;
    Json written; // the "security" entry
    std::string error;
};

TEST(SystemFieldService, SecurityGoesByMapping) {
    const SecurityCase cases[] = {
        {"mapped in any case",
         "Internal",
         {{"INTERNAL", "Confidential"}},
         {{"name", "Confidential"}},
         ""},
        {"no mapping", "Internal", Json::object(), {{"name", "Internal"}}, ""},
        {"unmapped",
         "Internal",
         {{"public", "Open"}},
         nullptr,
         "syncSecurityFields: security name mapping for 'Internal' not found"},
        {"no level clears the target's", nullptr, {{"internal", "Confidential"}}, nullptr, ""},
    };
    for (const SecurityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json issue = {{"key", "SRC-1"}};
        if (!c.sourceSecurity.is_null()) {
            issue["security"] = c.sourceSecurity;
        }
        FieldSites sites(
            {.sourceIssues = {pushtest::SeedIssue("Task", "Task", issue)},
             .config = otherFields({{"security", true}},
                                   {{"otherSystemFieldMapping", {{"securityMapping", c.mapping}}}}),
             .sourceSeed = {{"securityLevels", {{{"id", "10100"}, {"name", "Internal"}}}}}});
        const jira::Issue source = sites.Source("SRC-1");
        Json payload = FieldSites::NewTaskPayload();
        log::ScopedCapture capture;
        auto synced = syncOther(sites, source, nullptr, payload, nullptr);
        if (!c.error.empty()) {
            ASSERT_FALSE(synced.has_value());
            EXPECT_EQ(synced.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
        ASSERT_TRUE(payload["fields"].contains("security"));
        EXPECT_EQ(payload["fields"]["security"], c.written);
        if (c.sourceSecurity.is_null()) {
            EXPECT_EQ(capture.Messages(),
                      std::vector<std::string>{"no security field value found for this issue."});
        }
    }
}

struct DefaultsCase {
    const char* name;
    Json mapping; // serverFrom.otherSystemFieldMapping
    bool componentSwitch;
    std::string description;
    Json fields; // what is written besides project and issuetype
    std::string error;
    std::vector<std::string> errorLines;
};

TEST(SystemFieldService, DefaultDescriptionAndComponents) {
    const Json components = {{{"name", "Core"}}, {{"ID", "7"}}};
    const DefaultsCase cases[] = {
        {"description for an empty one, components as given",
         {{"mappingWithDefaultValue", {{"description", "Fill in"}, {"components", components}}}},
         false,
         "",
         {{"description", "Fill in"}, {"components", {{{"name", "Core"}}, {{"id", "7"}}}}},
         "",
         {}},
        {"components kept out while they are synced",
         {{"mappingWithDefaultValue", {{"components", components}}}},
         true,
         "Mine",
         Json::object(),
         "",
         {}},
        {"a source description is kept",
         {{"mappingWithDefaultValue", {{"description", "Fill in"}}}},
         false,
         "Mine",
         Json::object(),
         "",
         {}},
        {"the default may always win",
         {{"useDefaultOverActualField", true},
          {"mappingWithDefaultValue", {{"description", "Fill in"}}}},
         false,
         "Mine",
         {{"description", "Fill in"}},
         "",
         {}},
        {"no default gives the empty text",
         Json::object(),
         false,
         "",
         {{"description", ""}},
         "",
         {}},
        {"components as a text",
         {{"mappingWithDefaultValue", {{"components", "component1"}}}},
         false,
         "Mine",
         Json::object(),
         "SyncWithDefaultValue: unable to decode default components",
         {"The 'components' field must be an array. Please structure it like:",
          "components:",
          "  - name: component1",
          "  - name: component2"}},
        {"a component without id or name",
         {{"mappingWithDefaultValue",
           {{"components", {{{"name", "Core"}}, {{"description", "x"}}}}}}},
         false,
         "Mine",
         Json::object(),
         "SyncWithDefaultValue: invalid component structure",
         {"Each component must have at least 'id' or 'name'. Please correct the component: "
          "map[description:x]"}},
    };
    for (const DefaultsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json issue = {{"key", "SRC-1"}};
        if (!c.description.empty()) {
            issue["description"] = c.description;
        }
        FieldSites sites({.sourceIssues = {pushtest::SeedIssue("Task", "Task", issue)},
                          .config = otherFields({{"component", c.componentSwitch}},
                                                {{"otherSystemFieldMapping", c.mapping}})});
        const jira::Issue source = sites.Source("SRC-1");
        const jira::Issue target = sites.Source("SRC-1");
        // Defaults apply to an edit as well: the same service is given a current target.
        for (const jira::Issue* current : {static_cast<const jira::Issue*>(nullptr), &target}) {
            Json payload = FieldSites::NewTaskPayload();
            log::ScopedCapture capture;
            auto synced = syncOther(sites, source, current, payload, nullptr);
            if (!c.error.empty()) {
                ASSERT_FALSE(synced.has_value());
                EXPECT_EQ(synced.error().text(), c.error);
                EXPECT_EQ(capture.Messages(), c.errorLines);
                for (const Json& entry : capture.Entries()) {
                    EXPECT_EQ(entry["level"], "error");
                }
                continue;
            }
            ASSERT_TRUE(synced.has_value()) << synced.error().text();
            Json want = FieldSites::NewTaskPayload();
            want["fields"].update(c.fields);
            EXPECT_EQ(payload, want);
        }
    }
}

struct AssigneeCase {
    const char* name;
    bool targetCloud;
    Json sourceAssignee; // null: unassigned
    Json auth;           // merged into serverTo.auth
    Json written;        // null: nothing written
    std::string error;
};

TEST(SystemFieldService, DefaultAssigneeOfANewIssue) {
    const AssigneeCase cases[] = {
        {"assigned source, Server target", false, "ann", Json::object(), {{"name", "sync"}}, ""},
        {"assigned source, Cloud target", true, "ann", Json::object(), {{"id", "acc-sync"}}, ""},
        {"unassigned source", false, nullptr, Json::object(), nullptr, ""},
        {"no user to assign",
         false,
         "ann",
         {{"username", ""}, {"password", ""}, {"personalAccessToken", "sync-token"}},
         nullptr,
         "SyncSystemFields: no default assignee found."},
    };
    for (const AssigneeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json issue = {{"key", "SRC-1"}};
        if (!c.sourceAssignee.is_null()) {
            issue["assignee"] = c.sourceAssignee;
        }
        FieldSites sites({.targetCloud = c.targetCloud,
                          .sourceIssues = {pushtest::SeedIssue("Task", "Task", issue)},
                          .config = {{"serverTo", {{"auth", c.auth}}}},
                          .targetSeed = {{"users",
                                          {{{"name", "sync"},
                                            {"accountId", "acc-sync"},
                                            {"password", "sync-secret"},
                                            {"token", "sync-token"}}}}}});
        const jira::Issue source = sites.Source("SRC-1");
        Json payload = FieldSites::NewTaskPayload();
        log::ScopedCapture capture;
        auto synced =
            SystemFieldService(
                sites.conf, sites.settings, source, nullptr, payload, *sites.meta, nullptr)
                .SyncFields(true);
        if (!c.error.empty()) {
            ASSERT_FALSE(synced.has_value());
            EXPECT_EQ(synced.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
        EXPECT_EQ(payload["fields"].value("assignee", Json()), c.written);
        if (c.written.is_null()) {
            EXPECT_EQ(
                capture.Messages(),
                std::vector<std::string>{"assignee is not set, default assignee will not be set"});
        }
    }
}

} // namespace
} // namespace quorvex::fields
