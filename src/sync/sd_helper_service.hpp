// The customer request types of a push run: the check of the configured request-type
// mapping against both projects at start, the target request type of a source issue, and
// the request-type field of a new issue in a service desk project.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/records.hpp"

#include <map>
#include <string>
#include <string_view>

namespace quorvex::run {
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::sync {

// Request types are named by id when the target is a service desk, else by name.
inline constexpr std::string_view kRequestTypeByID = "id";
inline constexpr std::string_view kRequestTypeByName = "name";

class SDHelperService {
public:
    SDHelperService(run::SyncMeta& syncMeta,
                    const std::map<std::string, std::string>& requestTypeMap)
        : m_syncMeta(syncMeta), m_requestTypeMap(requestTypeMap) {}

    // Fails when request types are configured but the mapping does not fit the projects:
    // both projects must be service desks whose request types include every configured one.
    quorvex::Status ValidateRequestTypes() const;

    // Whether every request type of section (the "_ignore_" label values aside) is one of
    // the page's, compared by key ("id" or "name"). The misfits are logged at error level
    // with all of the project's request types as name(id).
    static bool VerifyConfigRequestTypes(const jira::ProjectRequestType& page,
                                         const std::map<std::string, std::string>& section,
                                         std::string_view key,
                                         std::string_view label,
                                         std::string_view projectKey);

    // The id of the target request type the source issue's request type maps to.
    Result<std::string> GetTargetRequestTypeIdForSD(const jira::Issue& source) const;

    // The mapped target value of the source issue's request type, read from customFields
    // under key ("id" or "name").
    Result<std::string> GetTargetRequestType(const jira::Issue& source,
                                             const jira::CustomFields& customFields,
                                             std::string_view key) const;

    // Puts the mapped request type (by name) into the new issue payload's request-type field;
    // without request-type fields on both sites only a warning is logged.
    quorvex::Status SetRequestTypeToIssue(Json& payload,
                                          const jira::Issue& source,
                                          const jira::CustomFields& customFields) const;

private:
    // Nothing when the project is no service desk; else whether its request types fit.
    Result<bool> verifySide(bool source) const;

    run::SyncMeta& m_syncMeta;
    const std::map<std::string, std::string>& m_requestTypeMap;
};

// The "id" or "name" of the request type held by the custom field fieldID.
Result<std::string> getRequestTypeFieldValueFromIssue(const jira::CustomFields& customFields,
                                                      std::string_view fieldID,
                                                      std::string_view key);

// Brings the request type of a new issue in a service desk project into the payload;
// a failure is logged as a warning and the issue is created without it.
void applyRequestType(run::SyncMeta& meta,
                      const std::map<std::string, std::string>& requestTypeMap,
                      Json& payload,
                      const jira::Issue& source,
                      const jira::CustomFields& customFields);

} // namespace quorvex::sync
