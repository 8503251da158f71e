// The create metadata of the source and target projects, loaded once per push run and kept in
// the Server form whatever the site is, so payload building and field mapping read one shape.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/meta_records.hpp"
#include "jira/records.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::config {
struct Config;
class Settings;
} // namespace quorvex::config

namespace quorvex::jira {
class Client;
struct MirrantAuth;
} // namespace quorvex::jira

namespace quorvex::run {

// The metadata of one project: the project, its create-screen issue types, and per issue
// type id the fields of its create screen.
struct SyncMetaProject {
    jira::Project Project;
    jira::MetaIssueTypes IssueTypes;
    jira::MetaIssueFields Fields;
    std::map<std::string, jira::MetaIssueFields> IssueTypeFieldMapping;

    // The create-screen field of issueTypeId whose name (any case) or id is field.
    Result<jira::MetaIssueField> GetField(std::string_view issueTypeId,
                                          std::string_view field) const;
};

class SyncMeta {
public:
    SyncMeta(const config::Config& config,
             const config::Settings& settings,
             std::shared_ptr<jira::Client> fromClient,
             std::shared_ptr<jira::Client> toClient);

    // Loads both projects; on failure neither is set.
    Status GetCreateMetaProjects();

    // The target issue type that a new-issue payload's "fields"."issuetype" names by id (or,
    // without an id, by name in any case).
    Result<jira::MetaIssueType> GetTargetMetaIssueType(const Json& payload) const;

    const config::Config& SyncConfig;
    // The same file, for the mappings read by key path.
    const config::Settings& ConfigSettings;
    std::shared_ptr<jira::Client> FromJiraClient;
    std::shared_ptr<jira::Client> ToJiraClient;
    std::optional<SyncMetaProject> FromMetaProject;
    std::optional<SyncMetaProject> ToMetaProject;
};

// Clients for both sides over the bundles' retrying HTTP clients; the projects are not
// loaded yet.
Result<std::unique_ptr<SyncMeta>> NewSyncMeta(const config::Config& config,
                                              const config::Settings& settings,
                                              const jira::MirrantAuth& from,
                                              const jira::MirrantAuth& to);

// The Cloud create-metadata forms turned into the Server ones.
jira::MetaIssueTypes
convertToMetaIssueTypes(const std::vector<jira::CloudCreateMetaIssueType>& issueTypes);
jira::MetaIssueFields
convertToMetaIssueFields(const std::vector<jira::CloudCreateMetaIssueFields>& fields);

} // namespace quorvex::run
