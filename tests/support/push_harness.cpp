/*
 * Helpers for the push tests: seeds for the simulated sites, configurations pointing at them, and
 * filters over a run's log. Seeds come from MakeSeed, which provides the user, project and epic
 * fields; its issues are built with SeedIssue, SeedTasks or SeedEpicTree. MakeConfig turns two
 * base URLs into serverFrom and serverTo records through serverSettings, and WriteConfig stores
 * the result for the binary to read.
 */
#include "support/push_harness.hpp"

#include "core/json.hpp"

#include <fstream>

namespace quorvex::pushtest {

// Keeps entries whose "msg" is a string containing text anywhere. Entries without a string message
// are skipped.
std::vector<Json> LogLines(const testing::RunResult& run, std::string_view text) {
    std::vector<Json> lines;
    for (Json& entry : run.Entries()) {
        const Json* msg = FindMember(entry, "msg");
        if (msg != nullptr && msg->is_string()
            && msg->get<std::string>().find(text) != std::string::npos) {
            lines.push_back(std::move(entry));
        }
    }
    return lines;
}

std::vector<std::string> Names(const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) {
        // at throws if an item has no "name".
        out.push_back(item.at("name"));
    }
    return out;
}

// One history holding exactly one item.
Json ChangeEntry(const std::string& id, const std::string& field, Json from, Json to) {
    return {{"id", id},
            {"items",
             {{{"field", field},
               {"fieldtype", "jira"},
               {"fromString", std::move(from)},
               {"toString", std::move(to)}}}}};
}

} // namespace quorvex::pushtest

namespace quorvex::pushtest {

namespace {

// "http://127.0.0.1:PORT/context" (or https) split into the settings of a server record.
Json serverSettings(const std::string& base, bool cloud, const std::string& project) {
    const std::string scheme = base.substr(0, base.find("://"));
    const size_t hostStart = scheme.size() + 3;
    const size_t path = base.find('/', hostStart);
    const size_t colon = base.find(':', hostStart);
    Json server = {{"host", "127.0.0.1"},
                   {"port", std::stoi(base.substr(colon + 1, path - colon - 1))},
                   {"scheme", scheme},
                   {"projectkey", project},
                   {"isCloud", cloud},
                   {"auth", {{"username", "sync"}, {"password", "sync-secret"}}},
                   {"customFields", {{"epicName", kEpicNameField}, {"epicLink", kEpicLinkField}}},
                   {"issueTypes",
                    {{"task", kTaskType},
                     {"story", kStoryType},
                     {"epic", kEpicType},
                     {"subtask", kSubtaskType}}}};
    if (path != std::string::npos) {
        server["path"] = base.substr(path);
    }
    // Cloud records also carry the sync user's account id, which matches the seeded user.
    if (cloud) {
        server["auth"]["accountId"] = "acc-sync";
    }
    return server;
}

} // namespace

// The flavour and search API of the site are chosen by the cloud flag, and the project is named
// after its key.
Json MakeSeed(const SiteSetup& site) {
    Json fields = Json::array({
        {{"id", kEpicNameField}, {"name", "Epic Name"}, {"issueTypes", {"Epic"}}},
        {{"id", kEpicLinkField}, {"name", "Epic Link"}},
        {{"id", kIssueKeyField},
         {"name", "Source Key"},
         {"schema",
          {{"type", "string"},
           {"custom", "com.atlassian.jira.plugin.system.customfieldtypes:textfield"}}}},
    });
    // Cloud sites answer the old search resources with 410, as current Jira Cloud does.
    return {{"flavour", site.cloud ? "cloud" : "server"},
            {"searchApi", site.cloud ? "enhanced" : "legacy"},
            {"users",
             {{{"name", "sync"},
               {"accountId", "acc-sync"},
               {"displayName", "Sync Robot"},
               {"emailAddress", "sync@example.test"},
               {"password", "sync-secret"}}}},
            {"projects", {{{"key", site.projectKey}, {"name", site.projectKey + " project"}}}},
            {"fields", fields},
            {"issues", site.issues}};
}

Json SeedIssue(const std::string& type, const std::string& summary, const Json& extra) {
    Json issue = {{"issuetype", type}, {"summary", summary}};
    // update overwrites members of the same name, so extra can replace issuetype or summary. A
    // non-object extra, such as the default null, is ignored.
    if (extra.is_object()) {
        issue.update(extra);
    }
    return issue;
}

// The range is inclusive; first greater than last yields no tasks.
std::vector<Json> SeedTasks(int first, int last) {
    std::vector<Json> issues;
    for (int n = first; n <= last; ++n) {
        issues.push_back(
            SeedIssue("Task", "Task " + std::to_string(n), {{"key", "SRC-" + std::to_string(n)}}));
    }
    return issues;
}

std::vector<Json> SeedEpicTree() {
    std::vector<Json> issues = {
        SeedIssue(
            "Epic", "Billing", {{"key", "SRC-1"}, {"customfields", {{kEpicNameField, "Billing"}}}}),
        SeedIssue("Story",
                  "Invoice PDF",
                  {{"key", "SRC-2"}, {"customfields", {{kEpicLinkField, "SRC-1"}}}}),
        SeedIssue("Sub-task", "Render header", {{"key", "SRC-3"}, {"parent", "SRC-2"}})};
    // Ten issues in all: the epic, story and sub-task, then SRC-4 to SRC-10.
    for (Json& task : SeedTasks(4, 10)) {
        issues.push_back(std::move(task));
    }
    return issues;
}

Json MakeConfig(const jirasim::Site& from,
                bool fromCloud,
                const std::string& fromProject,
                const jirasim::Site& to,
                bool toCloud,
                const std::string& toProject) {
    return MakeConfig(from.BaseURL(), fromCloud, fromProject, to.BaseURL(), toCloud, toProject);
}

Json MakeConfig(const std::string& fromBaseURL,
                bool fromCloud,
                const std::string& fromProject,
                const std::string& toBaseURL,
                bool toCloud,
                const std::string& toProject) {
    Json config = {{"serverFrom", serverSettings(fromBaseURL, fromCloud, fromProject)},
                   {"serverTo", serverSettings(toBaseURL, toCloud, toProject)}};
    // Only the source record disables comments and attachments.
    config["serverFrom"]["syncComments"] = "disabled";
    config["serverFrom"]["syncAttachments"] = "disabled";
    return config;
}

std::filesystem::path WriteConfig(const std::filesystem::path& dir, const Json& config) {
    const std::filesystem::path path = dir / "config.yaml";
    // Written as indented JSON under a .yaml name, since the configuration reader takes JSON as
    // YAML.
    std::ofstream(path) << config.dump(2) << "\n";
    return path;
}

} // namespace quorvex::pushtest
