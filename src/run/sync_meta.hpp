// The create metadata of the source and target projects, loaded once per push run and kept in
// the Server form whatever the site is, so payload building and field mapping read one shape.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/meta_records.hpp"
#include "jira/records.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// How a run that cannot read the create metadata ends, before the reason.
inline constexpr char kCreateMetaError[] = "error getting create meta projects ";

// The create-screen fields of a project's issue types that were not read at start, each
// read when a pair first asks for it: a run whose pairs are all of one type, or unchanged,
// reads no other type's list. Pairs synced side by side share it; each type is read once.
class OnUseFieldLists {
public:
    // Reads the fields of one issue type id; it ends the run when the read fails, as a failed
    // read at start does, so that no field is left out of a pair for want of its metadata.
    using Reader = std::function<jira::MetaIssueFields(const std::string& issueTypeId)>;

    explicit OnUseFieldLists(Reader read) : m_read(std::move(read)) {}

    const jira::MetaIssueFields& Get(const std::string& issueTypeId);

private:
    struct Entry {
        std::once_flag once;
        jira::MetaIssueFields fields;
    };

    Reader m_read;
    std::mutex m_mutex; // guards m_entries; each entry's read is guarded by its own flag
    std::map<std::string, std::unique_ptr<Entry>> m_entries;
};

// The metadata of one project: the project, its create-screen issue types, and per issue
// type id the fields of its create screen (read at start, or on use).
struct SyncMetaProject {
    jira::Project Project;
    jira::MetaIssueTypes IssueTypes;
    jira::MetaIssueFields Fields;
    std::map<std::string, jira::MetaIssueFields> IssueTypeFieldMapping;
    // The lists of the types not in IssueTypeFieldMapping; null when all were read at start.
    std::shared_ptr<OnUseFieldLists> FieldsOnUse;

    // The create-screen field of issueTypeId whose name (any case) or id is field.
    Result<jira::MetaIssueField> GetField(std::string_view issueTypeId,
                                          std::string_view field) const;
};

// Which create-screen field lists a run reads at start.
enum class FieldListReads {
    AllAtStart, // every issue type's, as a check of the whole configuration needs them
    OnUse,      // none: each type's when a pair of that type first needs it
};

class SyncMeta {
public:
    SyncMeta(const config::Config& config,
             const config::Settings& settings,
             std::shared_ptr<jira::Client> fromClient,
             std::shared_ptr<jira::Client> toClient);

    // Loads both projects (their issue types, and the field lists as reads says); on failure
    // neither is set.
    Status GetCreateMetaProjects(FieldListReads reads = FieldListReads::AllAtStart);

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
