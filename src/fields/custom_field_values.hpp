// The value conversions of custom field sync: a source select, multi-select, cascading select
// or text area value as the text a target text field takes, a text cut to what a single-line
// field keeps, and a configured default as a target field's value. Pure functions: what they
// have to say comes back as notes for the caller to log.
#pragma once

#include "core/json.hpp"
#include "log/logger.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jira {
struct MetaIssueField;
} // namespace quorvex::jira

namespace quorvex::fields {

// The "schema"."custom" type keys the sync knows.
inline constexpr std::string_view kSelect =
    "com.atlassian.jira.plugin.system.customfieldtypes:select";
inline constexpr std::string_view kMultiSelect =
    "com.atlassian.jira.plugin.system.customfieldtypes:multiselect";
inline constexpr std::string_view kCascadingSelect =
    "com.atlassian.jira.plugin.system.customfieldtypes:cascadingselect";
inline constexpr std::string_view kTextArea =
    "com.atlassian.jira.plugin.system.customfieldtypes:textarea";
inline constexpr std::string_view kTextField =
    "com.atlassian.jira.plugin.system.customfieldtypes:textfield";
inline constexpr std::string_view kDateTime =
    "com.atlassian.jira.plugin.system.customfieldtypes:datetime";
inline constexpr std::string_view kDatePicker =
    "com.atlassian.jira.plugin.system.customfieldtypes:datepicker";
inline constexpr std::string_view kRadioButtons =
    "com.atlassian.jira.plugin.system.customfieldtypes:radiobuttons";

// Jira refuses longer texts in a single-line text field.
inline constexpr std::size_t kTextFieldLimit = 255;

// One log line a conversion asks for, in the order they are to be written.
struct Note {
    log::Level level;
    std::string text;
};

using Notes = std::vector<Note>;

// Writes the notes to the log.
void LogNotes(const Notes& notes);

// Whether a field of this type takes plain text (single-line or multi-line).
bool IsTextType(std::string_view type);

// What a source value becomes, and how the mapping line names the conversion.
struct Converted {
    std::string text;
    std::string_view mappedAs;
};

// Whether a value of a custom field of sourceType is converted into text, and the types that
// are, for messages that list them.
bool HasConversionFrom(std::string_view sourceType);
std::vector<std::string> ConvertedSourceTypes();

// The text of the source custom field key's value, of type sourceType: a select's option, a
// multi-select's options joined by ", ", a cascading select's "parent - child", a text area's
// text. nullopt for other types and for values that give no text.
std::optional<Converted> ConvertSourceValue(std::string_view sourceType,
                                            const std::string& key,
                                            const Json& value,
                                            Notes& notes);

// The first limit bytes of text, shortened to the last whole UTF-8 character.
std::string CutText(const std::string& text, std::size_t limit);

// A configured default as the text allowed values are compared with: a text in lower case,
// an integer in decimal, anything else empty.
std::string DefaultText(const Json& configured);

// A configured default for a text field: an integer is written as its decimal text.
Json TextDefault(const Json& configured);

// The allowed value of field (fieldId) that wanted names: by value in any case (wanted is
// lower case), by id as text, or by a numeric id printed without fraction digits; as the
// {"value"} or {"id"} a payload takes. The first allowed value lacking an id or a value ends
// the search, as does the end of the list.
std::optional<Json> ChooseAllowedValue(const jira::MetaIssueField& field,
                                       const std::string& fieldId,
                                       const std::string& wanted,
                                       Notes& notes);

} // namespace quorvex::fields
