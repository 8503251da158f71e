#include "fields/custom_field_service.hpp"

#include "config/config.hpp"
#include "core/clock.hpp"
#include "core/human_time.hpp"
#include "core/jira_time.hpp"
#include "core/json_lookup.hpp"
#include "core/text.hpp"
#include "fields/field_mapping.hpp"
#include "jira/client.hpp"
#include "jira/meta_service.hpp"
#include "log/logger.hpp"
#include "sync/sync_meta.hpp"

#include <array>

namespace quorvex::fields {

namespace {

constexpr std::string_view kSelect = "com.atlassian.jira.plugin.system.customfieldtypes:select";
constexpr std::string_view kMultiSelect =
    "com.atlassian.jira.plugin.system.customfieldtypes:multiselect";
constexpr std::string_view kCascadingSelect =
    "com.atlassian.jira.plugin.system.customfieldtypes:cascadingselect";
constexpr std::string_view kTextArea = "com.atlassian.jira.plugin.system.customfieldtypes:textarea";
constexpr std::string_view kTextField =
    "com.atlassian.jira.plugin.system.customfieldtypes:textfield";
constexpr std::string_view kDateTime = "com.atlassian.jira.plugin.system.customfieldtypes:datetime";
constexpr std::string_view kDatePicker =
    "com.atlassian.jira.plugin.system.customfieldtypes:datepicker";
constexpr std::string_view kRadioButtons =
    "com.atlassian.jira.plugin.system.customfieldtypes:radiobuttons";

constexpr std::string_view kMappingPath = "serverFrom.customFieldMapping.mapping";
constexpr std::string_view kDefaultsPath = "serverFrom.customFieldMapping.mappingWithDefaultValue";

// Jira refuses longer texts in a single-line text field.
constexpr size_t kTextFieldLimit = 255;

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

bool isText(std::string_view type) {
    return type == kTextField || type == kTextArea;
}

// The first limit bytes of text, shortened to the last whole UTF-8 character.
std::string cutText(const std::string& text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

// What a source value becomes, and how the mapping line names the conversion.
struct Converted {
    std::string text;
    std::string_view mappedAs;
};

// The "value" text of an option object. A value that is no object (an empty field
// included) is reported with "custom field value empty for"; warn picks the level of the
// conversion error.
std::optional<std::string> optionValue(const Json& option, const std::string& key, bool warn) {
    auto value = StringMember(option, "value");
    if (!value) {
        logAt(warn, value.error().text());
        if (!option.is_object()) {
            log::Warning(Sprintf("custom field value empty for - %s", key));
        }
        return std::nullopt;
    }
    return *value;
}

std::optional<Converted> fromSelect(const std::string& key, const Json& value) {
    auto text = optionValue(value, key, true);
    if (!text) {
        return std::nullopt;
    }
    log::Info(Sprintf("%s value - %s. custom field type - %s", key, *text, kSelect));
    return Converted{*text, "textfield/textarea"};
}

std::string bracketList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? " " : "") + items[i];
    }
    return out + "]";
}

std::optional<Converted> fromMultiSelect(const std::string& key, const Json& value) {
    std::vector<std::string> values;
    for (const Json& option : value.is_array() ? value : Json::array()) {
        if (auto text = optionValue(option, key, false)) {
            values.push_back(*text);
        }
    }
    log::Info(
        Sprintf("%s value - %s. custom field type - %s", key, bracketList(values), kMultiSelect));
    std::string joined;
    for (const std::string& text : values) {
        joined += (joined.empty() ? "" : ", ") + text;
    }
    return Converted{joined, "textfield/textarea"};
}

std::optional<Converted> fromCascadingSelect(const std::string& key, const Json& value) {
    auto parent = optionValue(value, key, false);
    if (!parent) {
        return std::nullopt;
    }
    std::string child;
    auto childOption = ObjectMember(value, "child");
    auto childValue = childOption ? StringMember(**childOption, "value")
                                  : Result<std::string>(childOption.error());
    if (childValue) {
        child = *childValue;
    } else {
        log::Info(childValue.error().text());
    }
    log::Info(Sprintf("%s parent value - %s. child value - %s. custom field type - %s",
                      key,
                      *parent,
                      child,
                      kCascadingSelect));
    return Converted{child.empty() ? *parent : Sprintf("%s - %s", *parent, child),
                     "textfield/textarea"};
}

std::optional<Converted> fromTextArea(const std::string& key, const Json& value) {
    log::Info(Sprintf("%s value - %s. custom field type - %s", key, value, kTextArea));
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        log::Info(Sprintf("custom field (%s) value is not a text; it is not synced", key));
        return std::nullopt;
    }
    return Converted{value.get<std::string>(), "textarea"};
}

// The source types a value is converted from, each into text: what the push copies and
// what config check calls converted are both read from here.
using Conversion = std::optional<Converted> (*)(const std::string& key, const Json& value);

constexpr std::array<std::pair<std::string_view, Conversion>, 4> kConversions = {{
    {kSelect, fromSelect},
    {kMultiSelect, fromMultiSelect},
    {kCascadingSelect, fromCascadingSelect},
    {kTextArea, fromTextArea},
}};

Conversion conversionFrom(std::string_view sourceType) {
    for (const auto& [type, conversion] : kConversions) {
        if (type == sourceType) {
            return conversion;
        }
    }
    return nullptr;
}

std::optional<Converted>
convertSourceValue(std::string_view sourceType, const std::string& key, const Json& value) {
    const Conversion conversion = conversionFrom(sourceType);
    return conversion != nullptr ? conversion(key, value) : std::nullopt;
}

// A configured default as the text the allowed values are compared with.
std::string defaultText(const Json& configured) {
    if (configured.is_string()) {
        return ToLower(configured.get<std::string>());
    }
    if (configured.is_number_integer()) {
        return configured.dump();
    }
    return {};
}

// A text field takes text: an integer default is written as its decimal text.
Json textDefault(const Json& configured) {
    return configured.is_number_integer() ? Json(configured.dump()) : configured;
}

// Now, in the process's local zone.
Time localNow(const Clock& clock) {
    const auto now = clock.Now();
    return Time(std::chrono::floor<std::chrono::microseconds>(now),
                std::chrono::duration_cast<std::chrono::minutes>(log::LocalOffset(now)));
}

std::string localDate(const Time& now) {
    const WallTime wall = ToWallTime(now.UTC(), now.Offset());
    return Date(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(wall)}).Format();
}

std::string idText(const Json& id) {
    if (id.is_string()) {
        return id.get<std::string>();
    }
    return id.is_number() ? Sprintf("%.0f", id.get<double>()) : std::string();
}

// The allowed value a default names: by value in any case, by id as text, or by a numeric
// id printed without fraction digits. The first value lacking an id or a value ends the
// search, as does the end of the list.
std::optional<Json> chooseAllowedValue(const jira::MetaIssueField& field,
                                       const std::string& fieldId,
                                       const std::string& wanted) {
    for (const jira::AllowedValue& allowed : field.AllowedValues) {
        if (!allowed.ID || allowed.ID->is_null()) {
            log::Info(Sprintf("Could not retrieve allowedValue ID property of custom field - %s",
                              fieldId));
            return std::nullopt;
        }
        if (allowed.Value.empty()) {
            log::Info(Sprintf("Could not retrieve allowedValue value property of custom field - %s",
                              fieldId));
            return std::nullopt;
        }
        if (ToLower(allowed.Value) == wanted) {
            return Json{{"value", allowed.Value}};
        }
        if (allowed.ID->is_string() && allowed.ID->get<std::string>() == wanted) {
            return Json{{"id", wanted}};
        }
        if (allowed.ID->is_number() && idText(*allowed.ID) == wanted) {
            return Json{{"id", wanted}};
        }
    }
    Json listed = Json::array();
    for (const jira::AllowedValue& allowed : field.AllowedValues) {
        listed.push_back(jira::ToJson(allowed));
    }
    log::Info(Sprintf("the default value (%s) in the config was not found in the allowed values %v",
                      wanted,
                      listed));
    return std::nullopt;
}

} // namespace

bool CustomFieldPairConverted(std::string_view sourceType, std::string_view targetType) {
    return isText(targetType) && conversionFrom(sourceType) != nullptr;
}

bool SystemFieldPairConverted(std::string_view systemField, std::string_view targetType) {
    // The key goes into a single-line field only: it is searched for there.
    return ToLower(systemField) == "issuekey" ? targetType == kTextField : isText(targetType);
}

std::vector<std::string> ConvertedCustomFieldTypes() {
    std::vector<std::string> types;
    for (const auto& [type, conversion] : kConversions) {
        types.emplace_back(type);
    }
    return types;
}

std::vector<std::string> TextCustomFieldTypes() {
    return {std::string(kTextField), std::string(kTextArea)};
}

bool CheckSupportedSystemFields(std::string_view key) {
    const std::string lower = ToLower(key);
    return std::ranges::find(kSystemFields, lower) != kSystemFields.end();
}

Result<std::string> GetCustomFieldMetaType(const std::map<std::string, Json>& fields,
                                           std::string_view fieldId) {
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
                                       sync::SyncMeta& meta,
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
    const std::string typeId = IssueFieldsOf(m_source).Type.ID;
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
    if (!m_targetEditMeta) {
        auto meta = m_meta.ToJiraClient->MetaService.GetEditMetaIssueFields(m_targetKey);
        if (!meta) {
            return Fail(Wrap("CustomFieldService generating TO edit meta issue fields",
                             *std::move(meta.err)));
        }
        m_targetEditMeta = std::move(meta.value.Fields);
    }
    return &*m_targetEditMeta;
}

Result<CustomFieldService::TargetSide> CustomFieldService::targetSide(bool create,
                                                                      std::string_view context) {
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
            log::Info(Sprintf("%s. Project - %s IssueType - %s",
                              fromType.error(),
                              m_meta.SyncConfig.serverFrom.projectkey,
                              sourceType->Name));
            continue;
        }
        auto toType = targetTypeOf(target, targetId);
        if (!toType) {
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
    std::optional<Converted> converted = convertSourceValue(
        sourceType, sourceKey, value != m_sourceCustomFields.end() ? value->second : Json());
    if (!converted) {
        return;
    }
    if (targetType == kTextField && converted->text.size() > kTextFieldLimit) {
        log::Info(Sprintf("%s value exceeds maximum length of 255 for custom field - %s. "
                          "Truncating value to fit maximum limit.",
                          sourceKey,
                          kTextField));
        converted->text = cutText(converted->text, kTextFieldLimit);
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
    const jira::IssueFields& from = IssueFieldsOf(m_source);
    std::optional<std::string> text;
    if (key == "created") {
        text = HumanShortTime(ToWallTime(from.Created.UTC(), from.Created.Offset()));
    } else if (key == "duedate") {
        if (from.Duedate.IsZero()) {
            log::Info("Due date is nil or zero; no value will be set.");
            return;
        }
        text = HumanDate(from.Duedate.Day());
    } else if (key == "assignee" && from.Assignee) {
        text = conf.serverFrom.isCloud ? from.Assignee->DisplayName : from.Assignee->Name;
    } else if (key == "reporter" && from.Reporter) {
        // A Cloud user has no name, so a Cloud source is printed by display name too.
        const bool byDisplayName = conf.serverTo.isCloud || conf.serverFrom.isCloud;
        text = byDisplayName ? from.Reporter->DisplayName : from.Reporter->Name;
    } else if (key == "issuekey") {
        const std::string& link = conf.serverFrom.issueLinkURL;
        text = link.empty() ? m_source.Key
                            : Sprintf("[%s|%s/browse/%s]", m_source.Key, link, m_source.Key);
    }
    if (!text) {
        return;
    }
    log::Info(Sprintf("system field %s value - %s.", key, *text));
    const bool keyOnly = key == "issuekey";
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
    if (!create) {
        return {};
    }
    const std::optional<Json> defaults = m_meta.ConfigSettings.Get(kDefaultsPath);
    if (!defaults || !defaults->is_object() || defaults->empty()) {
        return {};
    }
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
    if (isText(type)) {
        log::Info(Sprintf("Text to print: %s", configured));
        value = textDefault(configured);
    } else if (type == kDateTime) {
        value = localNow(m_clock).Format();
    } else if (type == kDatePicker) {
        value = localDate(localNow(m_clock));
    } else if (type == kSelect || type == kRadioButtons) {
        value = chooseAllowedValue(*field, fieldId, defaultText(configured));
    }
    if (value) {
        payloadFields()[fieldId] = *std::move(value);
    }
}

} // namespace quorvex::fields
