// The system fields of one target issue that follow the source by configuration: the
// default assignee of a new issue, fix and affects versions, security level, components,
// labels, and the default description and components.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/records.hpp"

#include <optional>
#include <vector>

namespace quorvex::config {
struct Config;
class Settings;
} // namespace quorvex::config

namespace quorvex::run {
class SyncMeta;
struct TargetValueStore;
} // namespace quorvex::run

namespace quorvex::fields {

class SystemFieldService {
public:
    // currentTarget is the target issue as read from the target, or nullptr while the target
    // is being created; payload is {"fields": {...}} and only ever gains entries here. The
    // store may be null when other system fields are not synced.
    SystemFieldService(const config::Config& conf,
                       const config::Settings& settings,
                       const jira::Issue& source,
                       const jira::Issue* currentTarget,
                       Json& payload,
                       run::SyncMeta& meta,
                       run::TargetValueStore* store);

    // The default assignee of a new issue (nothing when create is false).
    Status SyncFields(bool create);

    // Versions, security, defaults, components and labels, when other system fields are
    // synced. Only security and default-value problems are returned; the others are logged
    // and the payload goes without that field (see Incomplete).
    Status SyncOtherSystemFields();

    // The default description, and the default components unless keepDefaultComponentsOut.
    Status SyncWithDefaultValue(bool create, bool keepDefaultComponentsOut);

    // Checks the shape of the configured default components as the file holds them.
    Status validateComponents() const;

    Status syncSecurity();

    // The source issue's change histories, newest first. A Server issue brought its own; a
    // Cloud issue's are read (every page) once and kept for the other steps of the issue.
    Result<const std::vector<jira::History>*> sourceHistories();

    // Whether a field was left out of the payload after a logged failure: the issue is
    // written without it, and the run must not end as if nothing were missing.
    bool Incomplete() const { return m_incomplete; }

private:
    friend class VersionService;
    friend class LabelsService;

    Json& payloadFields() { return m_payload["fields"]; }

    void syncComponents();

    const config::Config& m_conf;
    const config::Settings& m_settings;
    const jira::Issue& m_source;
    const jira::Issue* m_currentTarget;
    Json& m_payload;
    run::SyncMeta& m_meta;
    run::TargetValueStore* m_store;
    std::optional<std::vector<jira::History>> m_histories;
    bool m_incomplete = false;
};

} // namespace quorvex::fields
