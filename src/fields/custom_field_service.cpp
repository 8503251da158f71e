/*
 * Writes the custom fields of one target issue into m_payload["fields"]. SyncFields runs three
 * passes in order, and they share the mapping from the config and a TargetSide. A TargetSide takes
 * target field types from the project create metadata for a new issue, or from the target issue's
 * edit metadata for an existing one. That edit metadata is fetched once and cached in
 * m_targetEditMeta. Mapped source custom fields and source system fields are converted to text. On
 * creation only, configured defaults are written last, so they replace anything an earlier pass
 * set for the same field id.
 */
#include "fields/custom_field_service.hpp"

#include "config/config.hpp"
#include "core/clock.hpp"
#include "core/human_time.hpp"
#include "core/jira_time.hpp"
#include "core/json_lookup.hpp"
#include "core/text.hpp"
#include "core/time_text.hpp"
#include "fields/custom_field_values.hpp"
#include "fields/field_mapping.hpp"
#include "jira/client.hpp"
#include "jira/meta_service.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"

#include <array>

namespace quorvex::fields {

namespace {

constexpr std::string_view kMappingPath = "serverFrom.customFieldMapping.mapping";
constexpr std::string_view kDefaultsPath = "serverFrom.customFieldMapping.mappingWithDefaultValue";

constexpr std::array<std::string_view, 5> kSystemFields = {
    "assignee", "reporter", "duedate", "created", "issuekey"};

// Logged at warning when warn, else at info; the caller is where the message was made.
void logAt(bool warn, const log::Message& message) {
    if (warn) {
        log::Warning(message);
    } else {
        log::Info(message);
    }
}

// Now, in the process's local zone.
Time localNow(const Clock& clock) {
    const auto now = clock.Now();
    // The time is kept to microseconds, with the local offset in whole minutes.
    return Time(std::chrono::floor<std::chrono::microseconds>(now),
                std::chrono::duration_cast<std::chrono::minutes>(LocalOffset(now)));
}

std::string localDate(const Time& now) {
    // The date is the calendar day on the local wall clock, not in UTC.
    const WallTime wall = ToWallTime(now.UTC(), now.Offset());
    return Date(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(wall)}).Format();
}

} // namespace

bool CustomFieldPairConverted(std::string_view sourceType, std::string_view targetType) {
    // A pair is converted only when the target is a textfield or textarea and a conversion exists
    // for the source type.
    return IsTextType(targetType) && HasConversionFrom(sourceType);
}

bool SystemFieldPairConverted(std::string_view systemField, std::string_view targetType) {
    // The key goes into a single-line field only: it is searched for there.
    return ToLower(systemField) == "issuekey" ? targetType == kTextField : IsTextType(targetType);
}

std::vector<std::string> ConvertedCustomFieldTypes() {
    return ConvertedSourceTypes();
}

std::vector<std::string> TextCustomFieldTypes() {
    return {std::string(kTextField), std::string(kTextArea)};
}

bool CheckSupportedSystemFields(std::string_view key) {
    const std::string lower = ToLower(key);
    // Keys are compared after lowering, so "IssueKey" and "issuekey" both match.
    return std::ranges::find(kSystemFields, lower) != kSystemFields.end();
}

Result<std::string> GetCustomFieldMetaType(const std::map<std::string, Json>& fields,
                                           std::string_view fieldId) {
    // Each failure is wrapped with the function name: a missing field id, then a missing or
    // non-object "schema", then a missing or non-string "custom".
    const auto field = fields.find(std::string(fieldId));
    if (field == fields.end()) {
        return Fail(Wrap("GetCustomFieldMetaType", Error(Sprintf("\"%s\" is not set", fieldId))));
    }
    auto schema = ObjectMember(field->second, "schema");
    if (!schema) {
        return Fail(Wrap("GetCustomFieldMetaType", std::move(schema).error()));
    }
    auto custom = StringMember(**schema, "custom");
    if (!custom) {
        return Fail(Wrap("GetCustomFieldMetaType", std::move(custom).error()));
    }
    return *custom;
}

// Where a pass finds the target field types: the create metadata for a new issue, the
// target issue's edit metadata for an existing one.
struct CustomFieldService::TargetSide {
    bool create = false;
    jira::MetaIssueType issueType;
    const std::map<std::string, Json>* editFields = nullptr;
};

CustomFieldService::CustomFieldService(const jira::CustomFields& sourceCustomFields,
                                       const jira::Issue& source,
                                       std::string targetKey,
                                       Json& payload,
                                       run::SyncMeta& meta,
                                       const Clock& clock)
    : m_sourceCustomFields(sourceCustomFields), m_source(source), m_targetKey(std::move(targetKey)),
      m_payload(payload), m_meta(meta), m_clock(clock) {}

Status CustomFieldService::SyncFields(bool create) {
    if (auto synced = Sync(create); !synced) {
        return Fail(Wrap("SyncFields: failed to sync custom fields", std::move(synced).error()));
    }
    if (auto synced = SyncSystemFields(create); !synced) {
        return Fail(Wrap("SyncFields: failed to sync system fields to custom fields",
                         std::move(synced).error()));
    }
    if (auto synced = SyncWithDefaultValue(create); !synced) {
        return Fail(
            Wrap("SyncFields: failed to sync with default value", std::move(synced).error()));
    }
    return {};
}

Result<jira::MetaIssueType> CustomFieldService::GetSourceMetaIssueType() const {
    const std::string typeId = jira::IssueFieldsOf(m_source).Type.ID;
    // Matches the issue type id of the source issue against the source project's create-meta
    // types. FromMetaProject must be loaded.
    for (const jira::MetaIssueType& type : m_meta.FromMetaProject->IssueTypes.Values) {
        if (type.Id == typeId) {
            return type;
        }
    }
    return Fail(Wrap("GetSourceMetaIssueType",
                     Error(Sprintf("issue type not found on project meta of %s",
                                   m_meta.SyncConfig.serverFrom.projectkey))));
}

Result<const std::map<std::string, Json>*> CustomFieldService::targetEditMeta() {
    // The result is cached only on success, so a failed fetch is tried again on the next call.
    if (!m_targetEditMeta) {
        auto meta = m_meta.ToJiraClient->MetaService.GetEditMetaIssueFields(m_targetKey);
        if (!meta) {
            return Fail(Wrap("CustomFieldService generating TO edit meta issue fields",
                             *std::move(meta.err)));
        }
        m_targetEditMeta = std::move(meta.value.Fields);
    }
    // The pointer refers to the cached member and stays valid as long as this service exists.
    return &*m_targetEditMeta;
}

Result<CustomFieldService::TargetSide> CustomFieldService::targetSide(bool create,
                                                                      std::string_view context) {
    // The issue type comes from the payload for both kinds of pass; its name is also used in
    // messages for an existing issue.
    auto issueType = m_meta.GetTargetMetaIssueType(m_payload);
    if (!issueType) {
        return Fail(Wrap(context, std::move(issueType).error()));
    }
    TargetSide side{create, *std::move(issueType), nullptr};
    if (!create) {
        side.editFields = QUORVEX_TRY(targetEditMeta());
    }
    return side;
}

std::optional<Json> CustomFieldService::mapping() const {
    std::optional<Json> section = m_meta.ConfigSettings.Get(kMappingPath);
    // A missing, non-object or empty mapping is warned about by each pass that reaches this call,
    // so one issue can log the warning twice.
    if (!section || !section->is_object() || section->empty()) {
        log::Warning("your custom field mapping is enabled but no mapping was found. please check "
                     "your configuration file for serverForm.customFieldMapping.mapping");
        return std::nullopt;
    }
    return section;
}

Result<std::string> CustomFieldService::targetTypeOf(const TargetSide& side,
                                                     const std::string& fieldId) const {
    if (side.create) {
        // For a new issue the field is looked up on the issue type's create screen; for an
        // existing one, in the target's edit metadata.
        auto field = m_meta.ToMetaProject->GetField(side.issueType.Id, fieldId);
        if (!field) {
            return Fail(std::move(field).error());
        }
        return field->Schema.Custom;
    }
    auto type = GetCustomFieldMetaType(*side.editFields, fieldId);
    if (!type) {
        return Fail(Sprintf("%s. Project - %s IssueType - %s",
                            type.error(),
                            m_meta.SyncConfig.serverTo.projectkey,
                            side.issueType.Name));
    }
    return *type;
}

Status CustomFieldService::Sync(bool create) {
    auto sourceType = GetSourceMetaIssueType();
    if (!sourceType) {
        return Fail(Wrap("CustomFieldService Sync", std::move(sourceType).error()));
    }
    // The source issue's edit metadata is fetched on every call, before the mapping is even read.
    auto sourceEdit = m_meta.FromJiraClient->MetaService.GetEditMetaIssueFields(m_source.Key);
    if (!sourceEdit) {
        return Fail(Wrap("CustomFieldService generating FROM edit meta issue fields",
                         *std::move(sourceEdit.err)));
    }
    const TargetSide target = QUORVEX_TRY(targetSide(create, "CustomFieldService Sync"));
    const std::optional<Json> pairs = mapping();
    if (!pairs) {
        return {};
    }
    for (const auto& [sourceKey, value] : pairs->items()) {
        // System field keys are left to SyncSystemFields.
        if (CheckSupportedSystemFields(sourceKey)) {
            continue;
        }
        if (!value.is_string()) {
            log::Warning(
                Sprintf("custom field mapping of (%s) must name a target field id; it is skipped",
                        sourceKey));
            continue;
        }
        const std::string targetId = value.get<std::string>();
        auto fromType = GetCustomFieldMetaType(sourceEdit.value.Fields, sourceKey);
        if (!fromType) {
            // A source field missing from the source issue's edit metadata is noted at info level
            // and skipped.
            log::Info(Sprintf("%s. Project - %s IssueType - %s",
                              fromType.error(),
                              m_meta.SyncConfig.serverFrom.projectkey,
                              sourceType->Name));
            continue;
        }
        auto toType = targetTypeOf(target, targetId);
        if (!toType) {
            // A target field that cannot be found is a warning when updating and only info when
            // creating.
            logAt(!create, toType.error().text());
            continue;
        }
        if (toType->empty()) {
            log::Warning(Sprintf("SyncSystemFields could not determine custom field type of (%s)",
                                 targetId));
            continue;
        }
        syncPair(sourceKey, targetId, *fromType, *toType);
    }
    return {};
}

void CustomFieldService::syncPair(const std::string& sourceKey,
                                  const std::string& targetId,
                                  const std::string& sourceType,
                                  const std::string& targetType) {
    // Pairs that are not converted were named once at the start of the push.
    if (!CustomFieldPairConverted(sourceType, targetType)) {
        return;
    }
    const auto value = m_sourceCustomFields.find(sourceKey);
    Notes notes;
    std::optional<Converted> converted = ConvertSourceValue(
        sourceType, sourceKey, value != m_sourceCustomFields.end() ? value->second : Json(), notes);
    LogNotes(notes);
    if (!converted) {
        return;
    }
    // Only a single-line target is shortened. CutText ends the text before any UTF-8 sequence that
    // the limit would split.
    if (targetType == kTextField && converted->text.size() > kTextFieldLimit) {
        log::Info(Sprintf("%s value exceeds maximum length of 255 for custom field - %s. "
                          "Truncating value to fit maximum limit.",
                          sourceKey,
                          kTextField));
        converted->text = CutText(converted->text, kTextFieldLimit);
    }
    log::Info(Sprintf(
        "Mapping custom field value to %s. custom field type - %s", targetId, converted->mappedAs));
    payloadFields()[targetId] = converted->text;
}

Status CustomFieldService::SyncSystemFields(bool create) {
    const TargetSide target = QUORVEX_TRY(targetSide(create, "SyncSystemFields"));
    const std::optional<Json> pairs = mapping();
    if (!pairs) {
        return {};
    }
    for (const auto& [key, value] : pairs->items()) {
        // Only system field keys with a string target id are handled; non-string values were
        // already warned about by Sync.
        if (!CheckSupportedSystemFields(key) || !value.is_string()) {
            continue;
        }
        const std::string systemField = ToLower(key);
        const std::string targetId = value.get<std::string>();
        auto toType = targetTypeOf(target, targetId);
        if (!toType) {
            // Without this field a synced issue cannot be found again: the next run would
            // create every issue a second time.
            if (systemField == "issuekey"
                && m_meta.SyncConfig.serverTo.getIssueByIssuekeyCustomfield) {
                log::Fatal(Sprintf(create
                                       ? "Can not set Issuekey customfield '%s' on target project"
                                       : "Can not set IssueKey customfield '%s' on target project",
                                   targetId));
            }
            log::Warning(toType.error().text());
            continue;
        }
        if (toType->empty()) {
            log::Warning(Sprintf("SyncSystemFields could not determine custom field type of (%s)",
                                 targetId));
            continue;
        }
        syncSystemPair(systemField, targetId, *toType);
    }
    return {};
}

void CustomFieldService::syncSystemPair(const std::string& key,
                                        const std::string& targetId,
                                        const std::string& targetType) {
    const config::Config& conf = m_meta.SyncConfig;
    const jira::IssueFields& from = jira::IssueFieldsOf(m_source);
    std::optional<std::string> text;
    // The source's own time offset gives the wall time shown for created.
    if (key == "created") {
        text = HumanShortTime(ToWallTime(from.Created.UTC(), from.Created.Offset()));
    } else if (key == "duedate") {
        // A zero due date writes nothing, and nothing further is logged for it.
        if (from.Duedate.IsZero()) {
            log::Info("Due date is nil or zero; no value will be set.");
            return;
        }
        text = HumanDate(from.Duedate.Day());
    } else if (key == "assignee" && from.Assignee) {
        // The assignee is printed by display name for a Cloud source and by name otherwise. A
        // missing assignee or reporter leaves text empty, and the method returns silently.
        text = conf.serverFrom.isCloud ? from.Assignee->DisplayName : from.Assignee->Name;
    } else if (key == "reporter" && from.Reporter) {
        // A Cloud user has no name, so a Cloud source is printed by display name too.
        const bool byDisplayName = conf.serverTo.isCloud || conf.serverFrom.isCloud;
        text = byDisplayName ? from.Reporter->DisplayName : from.Reporter->Name;
    } else if (key == "issuekey") {
        const std::string& link = conf.serverFrom.issueLinkURL;
        // With an issue link URL L, key "ABC-1" becomes "[ABC-1|L/browse/ABC-1]"; without one, the
        // bare key is written.
        text = link.empty() ? m_source.Key
                            : Sprintf("[%s|%s/browse/%s]", m_source.Key, link, m_source.Key);
    }
    if (!text) {
        return;
    }
    log::Info(Sprintf("system field %s value - %s.", key, *text));
    const bool keyOnly = key == "issuekey";
    // The text is logged before the type check. Only the key warns about an unsupported type;
    // WarnUnconvertedCustomFields reports the other pairs.
    if (!SystemFieldPairConverted(key, targetType)) {
        if (keyOnly) {
            log::Warning(Sprintf("custom field type - %s on target system is not supported for %s",
                                 targetType,
                                 key));
        }
        return;
    }
    log::Info(Sprintf("Mapping system field value to %s. custom field type - %s",
                      targetId,
                      keyOnly ? "textfield" : "textfield/textarea"));
    payloadFields()[targetId] = *text;
}

Status CustomFieldService::SyncWithDefaultValue(bool create) {
    // Defaults apply only to new issues; an update returns success at once.
    if (!create) {
        return {};
    }
    const std::optional<Json> defaults = m_meta.ConfigSettings.Get(kDefaultsPath);
    if (!defaults || !defaults->is_object() || defaults->empty()) {
        return {};
    }
    // Any failure in one default field is only logged, so the pass fails only when the target
    // issue type is unknown.
    auto issueType = m_meta.GetTargetMetaIssueType(m_payload);
    if (!issueType) {
        return Fail(Wrap("SyncWithDefaultValue", std::move(issueType).error()));
    }
    for (const auto& [fieldId, configured] : defaults->items()) {
        syncDefault(*issueType, fieldId, configured);
    }
    return {};
}

void CustomFieldService::syncDefault(const jira::MetaIssueType& issueType,
                                     const std::string& fieldId,
                                     const Json& configured) {
    auto field = m_meta.ToMetaProject->GetField(issueType.Id, fieldId);
    if (!field) {
        log::Warning(field.error().text());
        return;
    }
    const std::string& type = field->Schema.Custom;
    if (type.empty()) {
        log::Warning(
            Sprintf("SyncWithDefaultValue custom field (%s) does not have a custom attribute",
                    field->Name));
        return;
    }
    std::optional<Json> value;
    // Integer defaults become their decimal text for text fields; other JSON values are written as
    // configured.
    if (IsTextType(type)) {
        log::Info(Sprintf("Text to print: %s", configured));
        value = TextDefault(configured);
    } else if (type == kDateTime) {
        // Date-time fields get the current local time, and date pickers get today's local date,
        // whatever value is configured.
        value = localNow(m_clock).Format();
    } else if (type == kDatePicker) {
        value = localDate(localNow(m_clock));
    } else if (type == kSelect || type == kRadioButtons) {
        Notes notes;
        value = ChooseAllowedValue(*field, fieldId, DefaultText(configured), notes);
        LogNotes(notes);
    }
    if (value) {
        payloadFields()[fieldId] = *std::move(value);
    }
}

} // namespace quorvex::fields
