/*
 * Checks the configured request-type mapping against both projects and turns a source issue's
 * request type into the target's. ValidateRequestTypes runs once at the start of a run. It fails
 * when request-type fields are set but a mapping is empty, then verifySide fetches up to 100
 * request types of each service desk and compares them. Per issue,
 * getRequestTypeFieldValueFromIssue reads the "id" or "name" of the source's request-type custom
 * field, and GetTargetRequestType looks that value up in the mapping the helper holds by
 * reference. applyRequestType builds a short-lived helper for each new issue and acts only when
 * the target is a service desk.
 */
#include "sync/sd_helper_service.hpp"

#include "config/config.hpp"
#include "core/json_lookup.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"

#include <set>

namespace quorvex::sync {

namespace {

constexpr std::string_view kServiceDeskProjectType = "service_desk";
// Jira's largest page of request types; a desk with more is not expected.
constexpr std::string_view kRequestTypePageLimit = "100";
// A source label with this value is left out of the mapping, so it names no request type.
constexpr std::string_view kIgnoreRequestType = "_ignore_";

// Joins with ", ": {"a","b"} gives "a, b"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

} // namespace

Result<std::string> getRequestTypeFieldValueFromIssue(const jira::CustomFields& customFields,
                                                      std::string_view fieldID,
                                                      std::string_view key) {
    // An empty field map fails before any lookup. A field that is missing becomes a null Json,
    // which fails the object check below with the same error as a value that is not an object.
    if (customFields.empty()) {
        return Fail("customFields is required to fetch request type fields from issue.");
    }
    const auto field = customFields.find(std::string(fieldID));
    const Json value = field == customFields.end() ? Json() : field->second;
    if (!value.is_object()) {
        return Wrap(Sprintf("custom field value empty for - %s", fieldID),
                    quorvex::Error("Root value cannot be converted to MarshalMap"));
    }
    // The value must be an object holding a "requestType" object whose member key is a string;
    // each missing step is wrapped with the key that was asked for.
    auto requestType = ObjectMember(value, "requestType");
    if (!requestType) {
        return Wrap(Sprintf("unable to find field: %s from request type.", key),
                    requestType.error());
    }
    auto text = StringMember(**requestType, key);
    if (!text) {
        return Wrap(Sprintf("unable to find field: %s from request type.", key), text.error());
    }
    return text;
}

bool SDHelperService::VerifyConfigRequestTypes(const jira::ProjectRequestType& page,
                                               const std::map<std::string, std::string>& section,
                                               std::string_view key,
                                               std::string_view label,
                                               std::string_view projectKey) {
    // The key decides what is compared: request type names, or ids. described always lists every
    // type as name(id), for the log only.
    std::set<std::string, std::less<>> existing;
    std::vector<std::string> described;
    for (const jira::RequestType& type : page.Values) {
        existing.insert(key == kRequestTypeByName ? type.Name : type.ID);
        described.push_back(Sprintf("%s(%s)", type.Name, type.ID));
    }
    std::vector<std::string> invalid;
    // Only the mapping's values are checked, never its keys. A value that occurs under two labels
    // and is missing on the project is reported twice.
    for (const auto& [name, value] : section) {
        if (value != kIgnoreRequestType && !existing.contains(value)) {
            invalid.push_back(value);
        }
    }
    if (invalid.empty()) {
        return true;
    }
    log::Error(Sprintf("The Request Types: [%s] in the config does not match the existing request "
                       "types for %s project (%s). Here is what is configured on the project: %s",
                       joined(invalid),
                       label,
                       projectKey,
                       joined(described)));
    return false;
}

// A project that is missing, or is not a service desk, yields false rather than an error, so
// ValidateRequestTypes then fails with its invalid-types message.
Result<bool> SDHelperService::verifySide(bool source) const {
    const config::Server& server =
        source ? m_syncMeta.SyncConfig.serverFrom : m_syncMeta.SyncConfig.serverTo;
    const auto& project = source ? m_syncMeta.FromMetaProject : m_syncMeta.ToMetaProject;
    if (!project || project->Project.ProjectTypeKey != kServiceDeskProjectType) {
        return false;
    }
    const jira::Client& client = source ? *m_syncMeta.FromJiraClient : *m_syncMeta.ToJiraClient;
    auto page = client.ServiceDesk.GetRequestTypesFromServiceDesk(server.serviceDesk.id,
                                                                  kRequestTypePageLimit);
    if (!page) {
        return Wrap(Sprintf("Unable to fetch request types for project: %s", server.projectkey),
                    *std::move(page.err));
    }
    // The comparison key follows the target's isJiraServiceDesk flag for both sides, so the
    // source's mapping values are compared by id when the target is a service desk.
    const std::string_view key =
        m_syncMeta.SyncConfig.serverTo.isJiraServiceDesk ? kRequestTypeByID : kRequestTypeByName;
    return VerifyConfigRequestTypes(page.value,
                                    server.serviceDesk.requestTypes,
                                    key,
                                    source ? "Source System" : "Target System",
                                    server.projectkey);
}

quorvex::Status SDHelperService::ValidateRequestTypes() const {
    const config::Config& conf = m_syncMeta.SyncConfig;
    // With no request-type field on either site there is nothing to check, and the projects are
    // not contacted.
    if (conf.serverFrom.customFields.requestType.empty()
        && conf.serverTo.customFields.requestType.empty()) {
        return {};
    }
    // A request-type field on only one site still requires both mappings, for example a target
    // field with an empty source mapping fails here.
    if (conf.serverFrom.serviceDesk.requestTypes.empty()
        || conf.serverTo.serviceDesk.requestTypes.empty()) {
        return Fail("Request types mapping must not be empty. Please check configuration.");
    }
    // The source is checked first; a failed fetch there returns at once and the target is not
    // fetched.
    const bool sourceFits = QUORVEX_TRY(verifySide(true));
    const bool targetFits = QUORVEX_TRY(verifySide(false));
    if (!sourceFits || !targetFits) {
        return Fail("Invalid request types found for one of the projects.");
    }
    return {};
}

// The source's request type is read by key, and that string must match a mapping key exactly; a
// mapped value may be empty, and the callers decide what that means.
Result<std::string> SDHelperService::GetTargetRequestType(const jira::Issue& source,
                                                          const jira::CustomFields& customFields,
                                                          std::string_view key) const {
    auto value = getRequestTypeFieldValueFromIssue(
        customFields, m_syncMeta.SyncConfig.serverFrom.customFields.requestType, key);
    if (!value) {
        return Wrap(Sprintf("Unable to fetch the source request type from \"%s\"", source.Key),
                    value.error());
    }
    const auto mapped = m_requestTypeMap.find(*value);
    if (mapped == m_requestTypeMap.end()) {
        return Fail(Sprintf("Unable to find the request type of mapping \"%s\"", *value));
    }
    return mapped->second;
}

Result<std::string> SDHelperService::GetTargetRequestTypeIdForSD(const jira::Issue& source) const {
    if (m_syncMeta.SyncConfig.serverFrom.customFields.requestType.empty()) {
        return Fail("There are no request types configured. Please check configuration.");
    }
    // Without the source's custom fields the lookup below fails with its own words.
    auto customFields = m_syncMeta.FromJiraClient->IssueService.CustomFieldsOf(source);
    // The lookup is by "id": the mapped value is used as the target's request type id.
    auto target = GetTargetRequestType(source, customFields.value, kRequestTypeByID);
    if (!target) {
        // The message names the issue only; the reason travels beside it for the log.
        return Fail(quorvex::Error(
            Sprintf("Unable to get targetRequestTypeId for  \"%s\". Skipping this issue.",
                    source.Key),
            target.error()));
    }
    return target;
}

// Both sites need a request-type field; when either is missing, the issue goes ahead without one
// and this counts as success.
quorvex::Status SDHelperService::SetRequestTypeToIssue(
    Json& payload, const jira::Issue& source, const jira::CustomFields& customFields) const {
    const config::Config& conf = m_syncMeta.SyncConfig;
    if (conf.serverFrom.customFields.requestType.empty()
        || conf.serverTo.customFields.requestType.empty()) {
        log::Warning(Sprintf("Request types should be mapped to both source and target server "
                             "configuration. Will not assign request type to %s",
                             source.Key));
        return {};
    }
    // The lookup is by "name". A failure is reported without its cause, naming only the skipped
    // issue.
    auto target = GetTargetRequestType(source, customFields, kRequestTypeByName);
    if (!target) {
        return Fail(Sprintf("Unable to fetch source request type. Skipping creation of issue: %s",
                            source.Key));
    }
    // An empty mapped value leaves the payload without the field.
    if (!target->empty()) {
        payload["fields"][conf.serverTo.customFields.requestType] = *target;
    }
    return {};
}

// Only a target project of service desk type gets a request type. Any failure is only logged as a
// warning, so the issue is still created.
void applyRequestType(run::SyncMeta& meta,
                      const std::map<std::string, std::string>& requestTypeMap,
                      Json& payload,
                      const jira::Issue& source,
                      const jira::CustomFields& customFields) {
    if (!meta.ToMetaProject
        || meta.ToMetaProject->Project.ProjectTypeKey != kServiceDeskProjectType) {
        return;
    }
    const SDHelperService helper(meta, requestTypeMap);
    if (!helper.SetRequestTypeToIssue(payload, source, customFields)) {
        log::Warning(Sprintf(
            "Request type was not set for issue %s. Will not set the request type for this issue.",
            source.Key));
    }
}

} // namespace quorvex::sync
