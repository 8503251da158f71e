/*
 * Writes the configured system fields of one target issue into a {"fields": {...}} payload shared
 * with its helper services. SyncOtherSystemFields runs the steps in a fixed order: versions
 * through VersionService, security, default description and components, source components, then
 * labels through LabelsService. Version failures are logged and recorded in m_incomplete, while
 * security and default-value failures are returned. Source change histories are read lazily and
 * shared by the version and label steps.
 */
#include "fields/system_field_service.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "fields/field_mapping.hpp"
#include "fields/labels_service.hpp"
#include "fields/version_service.hpp"
#include "jira/client.hpp"
#include "jira/histories_service.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"
#include "run/target_value_store.hpp"

#include <algorithm>

namespace quorvex::fields {

namespace {

// Dotted path of the default components in the raw settings; validateComponents reads them there
// to check their shape.
constexpr std::string_view kDefaultComponentsPath =
    "serverFrom.otherSystemFieldMapping.mappingWithDefaultValue.components";

// A component names itself by a non-empty "id" (text or number) or "name".
bool namesComponent(const Json& component) {
    // id is tried before name. A numeric id counts, but an empty string or any other type does
    // not. Example: {"name": ""} fails, {"id": 7} passes.
    for (const char* key : {"id", "name"}) {
        const Json* member = FindMember(component, key);
        if (member != nullptr
            && ((member->is_string() && !member->get<std::string>().empty())
                || member->is_number())) {
            return true;
        }
    }
    return false;
}

std::string printedComponent(const Json& component) {
    return component.is_object() ? FormatMapValue(component) : JSONText(component);
}

Json nameList(const std::vector<jira::Component>& components) {
    Json list = Json::array();
    for (const jira::Component& component : components) {
        list.push_back(Json{{"name", component.Name}});
    }
    return list;
}

// Only a non-empty id and name are written, so a component configured with both empty becomes {}.
Json configuredComponents(const std::vector<config::Component>& components) {
    Json list = Json::array();
    for (const config::Component& component : components) {
        Json object = Json::object();
        if (!component.id.empty()) {
            object["id"] = component.id;
        }
        if (!component.name.empty()) {
            object["name"] = component.name;
        }
        list.push_back(std::move(object));
    }
    return list;
}

} // namespace

SystemFieldService::SystemFieldService(const config::Config& conf,
                                       const config::Settings& settings,
                                       const jira::Issue& source,
                                       const jira::Issue* currentTarget,
                                       Json& payload,
                                       run::SyncMeta& meta,
                                       run::TargetValueStore* store)
    : m_conf(conf), m_settings(settings), m_source(source), m_currentTarget(currentTarget),
      m_payload(payload), m_meta(meta), m_store(store) {}

Status SystemFieldService::SyncFields(bool create) {
    if (!create) {
        return {};
    }
    // The target issue type is taken from the payload, so the issue type must already be in the
    // payload before this call.
    auto issueType = m_meta.GetTargetMetaIssueType(m_payload);
    if (!issueType) {
        return Fail(Wrap("SystemFieldsService SyncFields", std::move(issueType).error()));
    }
    auto field = m_meta.ToMetaProject->GetField(issueType->Id, "assignee");
    if (!field) {
        return Fail(Wrap("getField assignee System SyncFields", std::move(field).error()));
    }
    // Example: a source issue without an assignee, on a project where assignee is optional, gets
    // none. If the field is required, the configured user is set anyway.
    if (!jira::IssueFieldsOf(m_source).Assignee && !field->Required) {
        log::Info("assignee is not set, default assignee will not be set");
        return {};
    }
    const config::Server& to = m_conf.serverTo;
    // Cloud names users by account id and Server by user name; the same choice picks the payload
    // key "id" or "name".
    const std::string& assignee = to.isCloud ? to.auth.accountId : to.auth.username;
    if (assignee.empty()) {
        return Fail(Wrap("SyncSystemFields", Error("no default assignee found.")));
    }
    payloadFields()["assignee"] = Json{{to.isCloud ? "id" : "name", assignee}};
    return {};
}

Status SystemFieldService::SyncOtherSystemFields() {
    const config::Server& from = m_conf.serverFrom;
    if (!from.syncOtherSystemFields) {
        return {};
    }
    const config::SyncOtherSystemFieldsList& list = from.syncOtherSystemFieldsList;
    VersionService versions(*this);
    // Version failures don't stop the other fields; the issue is written without that version
    // list.
    if (list.fixVersion) {
        if (auto synced = versions.syncFixVersions(); !synced) {
            log::Error(Sprintf("syncFixVersions - %s", synced.error()));
            m_incomplete = true;
        }
    }
    if (list.affectsVersion) {
        if (auto synced = versions.syncAffectsVersions(); !synced) {
            log::Error(Sprintf("syncAffectsVersions - %s", synced.error()));
            m_incomplete = true;
        }
    }
    if (list.security) {
        if (auto synced = syncSecurity(); !synced) {
            return Fail(Wrap("syncSecurityFields", std::move(synced).error()));
        }
    }
    // When component sync is on, the default components are kept out. The payload's components
    // then come only from the source and are absent when the source has none.
    if (auto defaults = SyncWithDefaultValue(true, list.component); !defaults) {
        return Fail(Wrap("SyncWithDefaultValue", std::move(defaults).error()));
    }
    if (list.component) {
        syncComponents();
    }
    if (list.labels) {
        LabelsService(*this).syncLabels();
    }
    return {};
}

// Components go by name: ids differ from site to site.
void SystemFieldService::syncComponents() {
    const std::vector<jira::Component>& components = jira::IssueFieldsOf(m_source).Components;
    // An issue without components writes no "components" key at all.
    if (!components.empty()) {
        payloadFields()["components"] = nameList(components);
    }
}

Status SystemFieldService::SyncWithDefaultValue(bool create, bool keepDefaultComponentsOut) {
    if (!create) {
        return {};
    }
    QUORVEX_TRY(validateComponents());
    const config::OtherSystemFieldMapping& mapping = m_conf.serverFrom.otherSystemFieldMapping;
    // The default description replaces the source's only when the source has none or the mapping
    // prefers defaults. Otherwise this method writes no description.
    if (jira::IssueFieldsOf(m_source).Description.empty() || mapping.useDefaultOverActualField) {
        payloadFields()["description"] = mapping.mappingWithDefaultValue.description;
    }
    const std::vector<config::Component>& defaults = mapping.mappingWithDefaultValue.components;
    if (!defaults.empty() && !keepDefaultComponentsOut) {
        payloadFields()["components"] = configuredComponents(defaults);
    }
    return {};
}

Status SystemFieldService::validateComponents() const {
    // A missing or null entry means there are no default components, and the check passes.
    const std::optional<Json> components = m_settings.Get(kDefaultComponentsPath);
    if (!components || components->is_null()) {
        return {};
    }
    if (!components->is_array()) {
        log::Error("The 'components' field must be an array. Please structure it like:");
        log::Error("components:");
        log::Error("  - name: component1");
        log::Error("  - name: component2");
        return Fail("unable to decode default components");
    }
    // The first component naming neither an id nor a name ends the check, with its printed form in
    // the log.
    for (const Json& component : *components) {
        if (!namesComponent(component)) {
            log::Error("Each component must have at least 'id' or 'name'. Please correct the "
                       "component: "
                       + printedComponent(component));
            return Fail("invalid component structure");
        }
    }
    return {};
}

Status SystemFieldService::syncSecurity() {
    const std::optional<jira::Security>& security = jira::IssueFieldsOf(m_source).Security;
    if (!security) {
        log::Warning("no security field value found for this issue.");
        // null is written rather than omitted, so an edit also clears the target's level.
        payloadFields()["security"] = nullptr;
        return {};
    }
    const std::map<std::string, std::string>& mapping =
        m_conf.serverFrom.otherSystemFieldMapping.securityMapping;
    std::string level = security->Name;
    // An empty mapping passes the name through; otherwise the name must match a key
    // case-insensitively. Example: mapping {"Internal": "Staff"} turns source level "internal"
    // into "Staff", and source level "Public" fails.
    if (!mapping.empty()) {
        const auto found = std::ranges::find_if(
            mapping, [&](const auto& entry) { return EqualFold(entry.first, security->Name); });
        if (found == mapping.end()) {
            return Fail(Sprintf("security name mapping for '%s' not found", security->Name));
        }
        level = found->second;
    }
    payloadFields()["security"] = Json{{"name", level}};
    return {};
}

Result<const std::vector<jira::History>*> SystemFieldService::sourceHistories() {
    // The read is kept only when it succeeds: an error returns before m_histories is set, so a
    // later call reads again. An absent change log is kept as an empty list.
    if (!m_histories) {
        jira::HistoriesService reader{m_meta.FromJiraClient.get()};
        std::vector<jira::History> histories =
            QUORVEX_TRY(reader.ChangeLog(m_source, m_conf.serverFrom.isCloud))
                .value_or(std::vector<jira::History>());
        // Sorted newest first, because newestLabelChange and getRemovedVersionsFromIssue keep the
        // first match they meet.
        std::sort(histories.begin(), histories.end(), jira::HistoryByIdDesc{});
        m_histories = std::move(histories);
    }
    // The pointer refers into this service and stays valid only while the service lives.
    return &*m_histories;
}

} // namespace quorvex::fields
