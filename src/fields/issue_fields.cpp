/*
 * Fills the payload of one target issue from a source issue. A new issue first gets its default
 * assignee, then the configured system fields are applied, then the custom fields when the source
 * server syncs them. A returned system-field error ends the sync of the issue, while a field left
 * out after a logged failure only flags the push context.
 */
#include "fields/issue_fields.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "fields/custom_field_service.hpp"
#include "fields/system_field_service.hpp"
#include "fields/version_service.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

namespace quorvex::fields {

Status syncIssueFields(run::PushContext& ctx,
                       run::SyncMeta& meta,
                       const jira::Issue& source,
                       const jira::CustomFields& sourceCustomFields,
                       const jira::Issue* currentTarget,
                       Json& payload) {
    const bool create = currentTarget == nullptr;
    SystemFieldService system(
        ctx.conf, ctx.settings, source, currentTarget, payload, meta, ctx.targetValueStore.get());
    if (create) {
        // A new issue without a default assignee is still worth creating.
        if (auto assignee = system.SyncFields(true); !assignee) {
            log::Error(assignee.error().text());
        }
    }
    QUORVEX_TRY(system.SyncOtherSystemFields());
    if (system.Incomplete()) {
        ctx.mirrantErrorDetected = true;
    }
    // When custom fields are not synced, they are skipped entirely, but the system fields written
    // above stay in the payload.
    if (!ctx.conf.serverFrom.syncCustomFields) {
        return {};
    }
    // A new issue has no target key yet, so the custom field service gets an empty one and the
    // error text names the source key instead.
    const std::string targetKey = create ? std::string() : currentTarget->Key;
    CustomFieldService custom(sourceCustomFields, source, targetKey, payload, meta, ctx.clock);
    if (auto synced = custom.SyncFields(create); !synced) {
        return Fail(Sprintf("could not sync custom fields for from %s %v",
                            create ? source.Key : targetKey,
                            synced.error()));
    }
    return {};
}

} // namespace quorvex::fields
