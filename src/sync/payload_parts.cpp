/*
 * Builds the pieces of a target issue payload that come from one source issue and the run's push
 * context: the issue type object, the description with its attachment references rewritten, the
 * key of an already synced target issue or epic, the epic fields that differ between Cloud and
 * Server targets, and the mapped priority. Every piece reads the context's configuration, its
 * issue type map or its search helper service. Only the priority mapping writes back, by setting
 * the context's error flag when a mapping lookup fails.
 */
#include "sync/payload_parts.hpp"

#include "config/config.hpp"
#include "config/value_mapping.hpp"
#include "content/markup.hpp"
#include "core/text.hpp"
#include "fields/field_mapping.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "run/search_helper_service.hpp"

namespace quorvex::sync {

namespace {

// Strips the same six whitespace characters from both ends; text made only of them gives an empty
// string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

Json issueTypeObject(const run::PushContext& ctx, const jira::Issue& source) {
    // The map is keyed by the source issue type's id, so a type configured on both sites is sent
    // by its target id.
    const auto it = ctx.issueTypeMap.find(jira::IssueFieldsOf(source).Type.ID);
    if (it != ctx.issueTypeMap.end()) {
        return Json{{"id", it->second}};
    }
    // Without a mapping the target resolves the type by name, with surrounding whitespace removed,
    // so " Story " is sent as "Story".
    return Json{{"name", trimmed(jira::IssueFieldsOf(source).Type.Name)}};
}

std::string rewrittenDescription(const jira::Issue& source) {
    content::MarkupUpdater updater{
        &jira::IssueFieldsOf(source),
        content::BuildAttachmentMap(jira::IssueFieldsOf(source).Attachments),
        content::kSyncToTarget};
    return updater.UpdateDescriptionMarkup();
}

Result<std::optional<std::string>> findTargetEpicKey(const run::PushContext& ctx,
                                                     std::string_view epicLink) {
    return findSyncedTargetKey(ctx, epicLink, true);
}

Result<std::optional<std::string>>
findSyncedTargetKey(const run::PushContext& ctx, std::string_view sourceKey, bool isEpic) {
    // Only the target project of the configuration is searched, and only the first hit's key is
    // used when several target issues match.
    auto found = ctx.defaultSearchHelperService->SearchSyncedIssue(
        ctx.conf.serverTo.projectkey, sourceKey, isEpic, false);
    if (!found) {
        return Fail(std::move(found).error());
    }
    // No match is not an error: the caller gets an empty optional and decides what a missing
    // target issue means.
    if (found->Issues.empty()) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(found->Issues.front().Key);
}

void setEpicRelation(const run::PushContext& ctx, Json& fields, const std::string& targetEpicKey) {
    if (ctx.conf.serverTo.isCloud) {
        fields["parent"] = Json{{"key", targetEpicKey}};
    } else {
        fields[ctx.conf.serverTo.customFields.epicLink] = targetEpicKey;
    }
}

void setEpicName(const run::PushContext& ctx, Json& fields, const std::string& epicName) {
    if (!ctx.conf.serverTo.isCloud) {
        fields[ctx.conf.serverTo.customFields.epicName] = epicName;
    }
}

void applyPriority(run::PushContext& ctx, const jira::Issue& source, Json& fields, bool announce) {
    if (auto mapped = mappedPriorityID(ctx, source, announce)) {
        fields["priority"] = Json{{"id", *mapped}};
    }
}

std::optional<std::string>
mappedPriorityID(run::PushContext& ctx, const jira::Issue& source, bool announce) {
    const auto& from = ctx.conf.serverFrom;
    // Nothing is mapped when priority sync is off, when the mapping names no target field, or when
    // the source issue has no priority.
    if (!from.syncPriorities || from.prioritiesFieldMapping.fieldTo.empty()
        || !jira::IssueFieldsOf(source).Priority) {
        return std::nullopt;
    }
    const std::string& priorityID = jira::IssueFieldsOf(source).Priority->ID;
    if (announce) {
        log::Info(
            Sprintf("issue to sync (%s) will sync the priority field %s", source.Key, priorityID));
    }
    std::string mapped;
    // A failed lookup is logged and flagged, but the run goes on with an empty mapped id.
    if (auto value = config::GetFieldMappedValue(priorityID, "priority", ctx.settings)) {
        mapped = *value;
    } else {
        log::Error(
            Sprintf("%s - Getting priority mapped value: %s", run::kMirrantError, value.error()));
        ctx.mirrantErrorDetected = true;
    }
    // When the mapping targets a field other than "priority", nothing is returned, although the
    // lookup and its logging have already happened; with "priority" and a failed lookup,
    // applyPriority writes {"id": ""}.
    if (from.prioritiesFieldMapping.fieldTo != "priority") {
        return std::nullopt;
    }
    return mapped;
}

} // namespace quorvex::sync
