/*
 * Names the configured custom field mappings a push will not copy. WarnUnconvertedCustomFields
 * walks serverFrom.customFieldMapping.mapping, looks up each field's custom type on the create
 * screens of the source and target projects, and asks the same CustomFieldPairConverted and
 * SystemFieldPairConverted checks the copy uses. It logs one warning per pair whose types are both
 * known and not converted. The message builders list the converted source types and the text
 * target types.
 */
#include "fields/custom_field_pairs.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "fields/custom_field_service.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"

#include <algorithm>

namespace quorvex::fields {
namespace {

// Joins the short type names with ", ", using last before the final one: {a, b, c} with " and "
// gives "a, b and c", one type gives just its name, and an empty list gives "".
std::string shortList(const std::vector<std::string>& types, std::string_view last) {
    std::string out;
    for (size_t i = 0; i < types.size(); ++i) {
        out += (i == 0                  ? ""
                : i + 1 == types.size() ? std::string(last)
                                        : ", ")
               + jira::ShortCustomType(types[i]);
    }
    return out;
}

// The custom type of a field on any create screen of the project ("" when on none).
std::string typeOn(const run::SyncMetaProject& project, std::string_view fieldId) {
    // The first issue type in map order that has the field decides. Entries without a custom
    // schema type (system fields) never match.
    for (const auto& [type, fields] : project.IssueTypeFieldMapping) {
        for (const jira::MetaIssueField& field : fields.Values) {
            if (field.FieldId == fieldId && !field.Schema.Custom.empty()) {
                return field.Schema.Custom;
            }
        }
    }
    return {};
}

} // namespace

std::string UnconvertedPairText(std::string_view sourceField,
                                std::string_view sourceType,
                                std::string_view targetField,
                                std::string_view targetType) {
    return Sprintf("custom field %s (%s) into %s (%s) is not copied: only %s fields are converted, "
                   "into %s fields",
                   sourceField,
                   jira::ShortCustomType(sourceType),
                   targetField,
                   jira::ShortCustomType(targetType),
                   shortList(ConvertedCustomFieldTypes(), " and "),
                   shortList(TextCustomFieldTypes(), " or "));
}

std::string UnconvertedSystemFieldText(std::string_view systemField,
                                       std::string_view targetField,
                                       std::string_view targetType) {
    // The key alone is limited to a single-line field, in step with SystemFieldPairConverted, so
    // the message names only "textfield" for it.
    const bool key = ToLower(systemField) == "issuekey";
    return Sprintf("the %s is not copied into %s (%s): only a %s field takes it",
                   ToLower(systemField),
                   targetField,
                   jira::ShortCustomType(targetType),
                   key ? "textfield" : "textfield or textarea");
}

bool WarnsOfUnconvertedCustomFields(const run::SyncMeta& meta) {
    if (!meta.SyncConfig.serverFrom.syncCustomFields) {
        return false;
    }
    const std::optional<Json> mapping =
        meta.ConfigSettings.Get("serverFrom.customFieldMapping.mapping");
    // True only when the mapping is a JSON object with at least one string value. Non-string
    // values are skipped by both the warning and the copy.
    return mapping && mapping->is_object()
           && std::ranges::any_of(mapping->items(),
                                  [](const auto& pair) { return pair.value().is_string(); });
}

void WarnUnconvertedCustomFields(const run::SyncMeta& meta) {
    // Both project metadata objects must be loaded. The dereference of the mapping below relies on
    // WarnsOfUnconvertedCustomFields having seen it present.
    if (!WarnsOfUnconvertedCustomFields(meta) || !meta.FromMetaProject || !meta.ToMetaProject) {
        return;
    }
    const Json mapping = *meta.ConfigSettings.Get("serverFrom.customFieldMapping.mapping");
    for (const auto& [sourceField, target] : mapping.items()) {
        if (!target.is_string()) {
            continue;
        }
        const std::string targetField = target.get<std::string>();
        const std::string targetType = typeOn(*meta.ToMetaProject, targetField);
        // A system field needs only the target type. When the target field is on no create screen,
        // its type is "" and nothing is reported.
        if (CheckSupportedSystemFields(sourceField)) {
            if (!targetType.empty() && !SystemFieldPairConverted(sourceField, targetType)) {
                log::Warning(UnconvertedSystemFieldText(sourceField, targetField, targetType));
            }
            continue;
        }
        const std::string sourceType = typeOn(*meta.FromMetaProject, sourceField);
        // When either type is unknown the pair is not reported. The copy itself reports missing
        // fields per issue.
        if (!sourceType.empty() && !targetType.empty()
            && !CustomFieldPairConverted(sourceType, targetType)) {
            log::Warning(UnconvertedPairText(sourceField, sourceType, targetField, targetType));
        }
    }
}

} // namespace quorvex::fields
