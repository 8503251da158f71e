// Turns source values into target values by the mapping sections of the configuration:
// users and people fields, and the epic relations of an issue.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/records.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::config {
struct Config;
struct Server;
class Settings;
} // namespace quorvex::config

namespace quorvex::fields {

// accountId on a Cloud site, name on a Server site.
Result<std::string> GetUserIdentifierValue(const config::Server& server, const jira::User& user);

// The section serverTo.userFieldMapping; "user field mapping is empty" when it is missing
// or has no entries.
Result<Json> GetUserFieldMap(const config::Settings& settings);

// The text under a dotted key path; an error naming the path when it is missing or empty.
Result<std::string> GetConfigMapping(const config::Settings& settings, std::string_view path);

// Target field id -> user reference ({"id": x} on a Cloud target, {"name": x} on Server);
// nullopt when the user field mapping does not apply (then the fallback copy runs).
std::optional<std::map<std::string, Json>> getUserFieldMapping(const config::Config& conf,
                                                               const config::Settings& settings,
                                                               const jira::Issue& source);

// Fallback copies of the assignee and reporter into payload["fields"].
void SyncAssignee(const config::Config& conf, const jira::Issue& source, Json& payload);
void SyncReporter(const config::Config& conf, const jira::Issue& source, Json& payload);

// The people-field step of a create or an edit: mapped users, else the fallback copies.
// A new issue logs why the fallback runs; an edit does not.
void applyPeopleFields(const config::Config& conf,
                       const config::Settings& settings,
                       const jira::Issue& source,
                       Json& payload,
                       bool newIssue);

// A JSON object written as map[key:value ...] with keys in ascending order, the form our
// messages print user references and Jira error maps in.
std::string FormatMapValue(const Json& object);

struct EpicInfo {
    std::string EpicName;
    std::string EpicLink;
};

class EpicService {
public:
    explicit EpicService(const config::Config& conf) : m_conf(conf) {}

    EpicInfo GetEpicInfo(const jira::Issue& source, const jira::CustomFields& customFields) const;

private:
    const config::Config& m_conf;
};

} // namespace quorvex::fields
