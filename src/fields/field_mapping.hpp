// Turns source values into target values by the mapping sections of the configuration:
// priorities and statuses, users and people fields, and the epic relations of an issue.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::config {
struct Config;
struct Server;
} // namespace quorvex::config

namespace quorvex::jira {
struct Issue;
struct User;
} // namespace quorvex::jira

namespace quorvex::fields {

// Maps a source priority id (field "priority") or status id (field "status") through
// serverFrom.<section>.mapping; keys are compared in lower case.
Result<std::string> GetFieldMappedValue(std::string_view sourceValue,
                                        std::string_view field,
                                        const config::Config& conf);

// accountId on a Cloud site, name on a Server site.
Result<std::string> GetUserIdentifierValue(const config::Server& server, const jira::User& user);

// Target field id -> user reference ({"id": x} on a Cloud target, {"name": x} on Server);
// nullopt when the user field mapping does not apply (then the fallback copy runs).
std::optional<std::map<std::string, Json>> getUserFieldMapping(const config::Config& conf,
                                                               const jira::Issue& source);

// Fallback copies of the assignee and reporter into payload["fields"].
void SyncAssignee(const config::Config& conf, const jira::Issue& source, Json& payload);
void SyncReporter(const config::Config& conf, const jira::Issue& source, Json& payload);

// The people-field step of a create or an edit: mapped users, else the fallback copies.
// A new issue logs why the fallback runs; an edit does not.
void applyPeopleFields(const config::Config& conf,
                       const jira::Issue& source,
                       Json& payload,
                       bool newIssue);

struct EpicInfo {
    std::string EpicName;
    std::string EpicLink;
};

class EpicService {
public:
    explicit EpicService(const config::Config& conf) : m_conf(conf) {}

    // customFields: the source issue's custom field values (field id -> value).
    EpicInfo GetEpicInfo(const jira::Issue& source, const Json& customFields) const;

private:
    const config::Config& m_conf;
};

} // namespace quorvex::fields
