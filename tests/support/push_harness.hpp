// What the push integration tests and the push benchmark share: two jira-sim sites built
// from small seeds, a configuration file pointing at them, and a run of the real binary.
#pragma once

#include "jira_sim.hpp"
#include "support/startup_run.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvex::pushtest {

using Json = nlohmann::json;

// A source or target site in the seed format, with the project, issue types
// (Task, Story, Epic, Sub-task, Bug) and the epic custom fields the push needs.
struct SiteSetup {
    bool cloud = false;
    std::string projectKey;
    // Issues in the seed's issue form.
    std::vector<Json> issues;
};

Json MakeSeed(const SiteSetup& site);

// An issue in the seed's issue form; extra members are merged in.
Json SeedIssue(const std::string& type, const std::string& summary, const Json& extra = {});

// Tasks SRC-first ... SRC-last with summaries "Task n".
std::vector<Json> SeedTasks(int first, int last);

// An epic (SRC-1), its story (SRC-2), a sub-task of the story (SRC-3) and the tasks
// SRC-4 ... SRC-10: issues that must reach the target parents first.
std::vector<Json> SeedEpicTree();

// The issue type ids of jira-sim's default catalogue, and the epic fields of both seeds.
inline constexpr const char* kEpicType = "10000";
inline constexpr const char* kStoryType = "10001";
inline constexpr const char* kTaskType = "10002";
inline constexpr const char* kSubtaskType = "10003";
inline constexpr const char* kBugType = "10004";
inline constexpr const char* kEpicNameField = "customfield_10011";
inline constexpr const char* kEpicLinkField = "customfield_10014";
inline constexpr const char* kIssueKeyField = "customfield_10100";

// A configuration (JSON is YAML too) for a push from `from` to `to`: Task, Story, Epic and
// Sub-task mapped by the labels task, story, epic and subtask; Bug is left unmapped.
// Tests change what they need before writing it.
Json MakeConfig(const jirasim::Site& from,
                bool fromCloud,
                const std::string& fromProject,
                const jirasim::Site& to,
                bool toCloud,
                const std::string& toProject);

// The same for sites known by their base URLs (http://127.0.0.1:PORT[/context]), such as
// those of a jira-sim process.
Json MakeConfig(const std::string& fromBaseURL,
                bool fromCloud,
                const std::string& fromProject,
                const std::string& toBaseURL,
                bool toCloud,
                const std::string& toProject);

// Writes the configuration to dir/config.yaml and returns that path.
std::filesystem::path WriteConfig(const std::filesystem::path& dir, const Json& config);

// The "name" of each object of a list (versions, components).
std::vector<std::string> Names(const Json& list);

// A change-log history in the seed form, with one item of field from fromString to toString.
Json ChangeEntry(const std::string& id, const std::string& field, Json from, Json to);

// The run's log entries whose message contains text.
std::vector<Json> LogLines(const testing::RunResult& run, std::string_view text);

} // namespace quorvex::pushtest
