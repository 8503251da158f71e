/*
 * Converts source custom field values into text for text target fields and picks default values
 * for select fields. The kConversions table maps each convertible source type to its conversion.
 * The push's copy decision, the config check's list of converted types and ConvertSourceValue all
 * read that one table. Conversions log nothing themselves: they append Notes with a level, and the
 * caller passes them to LogNotes.
 */
#include "fields/custom_field_values.hpp"

#include "core/json_lookup.hpp"
#include "core/text.hpp"
#include "jira/meta_records.hpp"

#include <array>
#include <utility>

namespace quorvex::fields {

namespace {

constexpr std::string_view kToText = "textfield/textarea";

// The "value" text of an option object. A value that is no object (an empty field
// included) is reported with "custom field value empty for"; warn picks the level of the
// conversion error.
std::optional<std::string>
optionValue(const Json& option, const std::string& key, bool warn, Notes& notes) {
    // A value without a string "value" member is noted at the conversion's level. When the value
    // is not an object at all (null for an unset field), a warning about an empty value follows.
    auto value = StringMember(option, "value");
    if (!value) {
        notes.push_back({warn ? log::Level::Warning : log::Level::Info, value.error().text()});
        if (!option.is_object()) {
            notes.push_back(
                {log::Level::Warning, Sprintf("custom field value empty for - %s", key)});
        }
        return std::nullopt;
    }
    return *value;
}

std::optional<Converted> fromSelect(const std::string& key, const Json& value, Notes& notes) {
    // A select option that cannot be read is noted as a warning and yields nothing.
    auto text = optionValue(value, key, true, notes);
    if (!text) {
        return std::nullopt;
    }
    notes.push_back(
        {log::Level::Info, Sprintf("%s value - %s. custom field type - %s", key, *text, kSelect)});
    return Converted{*text, kToText};
}

std::string bracketList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        // {"a", "b"} gives "[a b]" for the log, while the written text is "a, b".
        out += (i > 0 ? " " : "") + items[i];
    }
    return out + "]";
}

std::optional<Converted> fromMultiSelect(const std::string& key, const Json& value, Notes& notes) {
    std::vector<std::string> values;
    // A null or non-array value is read as an empty list. It still yields a Converted with empty
    // text, which the caller writes.
    for (const Json& option : value.is_array() ? value : Json::array()) {
        if (auto text = optionValue(option, key, false, notes)) {
            values.push_back(*text);
        }
    }
    notes.push_back(
        {log::Level::Info,
         Sprintf("%s value - %s. custom field type - %s", key, bracketList(values), kMultiSelect)});
    std::string joined;
    for (const std::string& text : values) {
        joined += (joined.empty() ? "" : ", ") + text;
    }
    return Converted{joined, kToText};
}

std::optional<Converted>
fromCascadingSelect(const std::string& key, const Json& value, Notes& notes) {
    // Options without a readable parent give nothing. A missing child is noted at info, and the
    // parent is written alone.
    auto parent = optionValue(value, key, false, notes);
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
        notes.push_back({log::Level::Info, childValue.error().text()});
    }
    notes.push_back({log::Level::Info,
                     Sprintf("%s parent value - %s. child value - %s. custom field type - %s",
                             key,
                             *parent,
                             child,
                             kCascadingSelect)});
    // {"value": "Europe", "child": {"value": "Paris"}} gives "Europe - Paris".
    return Converted{child.empty() ? *parent : Sprintf("%s - %s", *parent, child), kToText};
}

std::optional<Converted> fromTextArea(const std::string& key, const Json& value, Notes& notes) {
    // The raw value is noted before checking, so a null value is logged and then gives nothing.
    notes.push_back({log::Level::Info,
                     Sprintf("%s value - %s. custom field type - %s", key, value, kTextArea)});
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        notes.push_back({log::Level::Info,
                         Sprintf("custom field (%s) value is not a text; it is not synced", key)});
        return std::nullopt;
    }
    return Converted{value.get<std::string>(), "textarea"};
}

std::string idText(const Json& id) {
    if (id.is_string()) {
        return id.get<std::string>();
    }
    // A numeric id is printed as a whole number through a double: 10001 gives "10001". Any other
    // JSON type gives "".
    return id.is_number() ? Sprintf("%.0f", id.get<double>()) : std::string();
}

} // namespace

void LogNotes(const Notes& notes) {
    for (const Note& note : notes) {
        log::Default().Log(note.level, note.text);
    }
}

bool IsTextType(std::string_view type) {
    return type == kTextField || type == kTextArea;
}

namespace {

using Conversion = std::optional<Converted> (*)(const std::string& key,
                                                const Json& value,
                                                Notes& notes);

// The source types a value is converted from, each into text: what the push copies and what
// config check calls converted are both read from here.
constexpr std::array<std::pair<std::string_view, Conversion>, 4> kConversions = {{
    {kSelect, fromSelect},
    {kMultiSelect, fromMultiSelect},
    {kCascadingSelect, fromCascadingSelect},
    {kTextArea, fromTextArea},
}};

// Returns nullptr for any source type not listed in kConversions.
Conversion conversionFrom(std::string_view sourceType) {
    for (const auto& [type, conversion] : kConversions) {
        if (type == sourceType) {
            return conversion;
        }
    }
    return nullptr;
}

} // namespace

bool HasConversionFrom(std::string_view sourceType) {
    return conversionFrom(sourceType) != nullptr;
}

std::vector<std::string> ConvertedSourceTypes() {
    std::vector<std::string> types;
    for (const auto& [type, conversion] : kConversions) {
        types.emplace_back(type);
    }
    return types;
}

std::optional<Converted> ConvertSourceValue(std::string_view sourceType,
                                            const std::string& key,
                                            const Json& value,
                                            Notes& notes) {
    const Conversion conversion = conversionFrom(sourceType);
    return conversion != nullptr ? conversion(key, value, notes) : std::nullopt;
}

std::string CutText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t cut = limit;
    // The cut steps back over UTF-8 continuation bytes (10xxxxxx) so no character is split. With
    // limit 5 and a 2-byte character at bytes 4 and 5, byte 5 is a continuation byte, so the cut
    // falls at 4.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

std::string DefaultText(const Json& configured) {
    if (configured.is_string()) {
        // Strings are lowered to match ChooseAllowedValue, which lowers each allowed value;
        // integers become their digits; anything else gives "".
        return ToLower(configured.get<std::string>());
    }
    if (configured.is_number_integer()) {
        return configured.dump();
    }
    return {};
}

Json TextDefault(const Json& configured) {
    return configured.is_number_integer() ? Json(configured.dump()) : configured;
}

std::optional<Json> ChooseAllowedValue(const jira::MetaIssueField& field,
                                       const std::string& fieldId,
                                       const std::string& wanted,
                                       Notes& notes) {
    for (const jira::AllowedValue& allowed : field.AllowedValues) {
        // Any allowed value without an id or a value text ends the whole search with nothing, even
        // when a later entry would match.
        if (!allowed.ID || allowed.ID->is_null()) {
            notes.push_back(
                {log::Level::Info,
                 Sprintf("Could not retrieve allowedValue ID property of custom field - %s",
                         fieldId)});
            return std::nullopt;
        }
        if (allowed.Value.empty()) {
            notes.push_back(
                {log::Level::Info,
                 Sprintf("Could not retrieve allowedValue value property of custom field - %s",
                         fieldId)});
            return std::nullopt;
        }
        // A match on the value text returns the allowed value as written, not lowered; a match on
        // the id returns that id as a string.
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
    // When nothing matches, the note lists every allowed value as JSON.
    Json listed = Json::array();
    for (const jira::AllowedValue& allowed : field.AllowedValues) {
        listed.push_back(jira::ToJson(allowed));
    }
    notes.push_back(
        {log::Level::Info,
         Sprintf("the default value (%s) in the config was not found in the allowed values %v",
                 wanted,
                 listed)});
    return std::nullopt;
}

} // namespace quorvex::fields
