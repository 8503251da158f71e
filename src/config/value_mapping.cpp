/*
 * Turns a source priority or status value into the target's through the mapping section its field
 * names, read by key path from Settings. valueMappingSection picks the section, MappedText reads
 * the mapped entry, and GetFieldMappedValue fails with a message when the section is missing or
 * empty or the value has no usable entry.
 */
#include "config/value_mapping.hpp"

#include "config/config.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "log/logger.hpp"

namespace quorvex::config {

namespace {

std::string_view valueMappingSection(std::string_view field) {
    // Only priority and status have sections; any other field gets an empty section and fails as
    // an empty mapping.
    if (field == "priority") {
        return "prioritiesFieldMapping";
    }
    if (field == "status") {
        return "workflowStatusFieldMapping";
    }
    return {};
}

} // namespace

std::string MappedText(const Json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_integer()) {
        // An integer's dump is its digits, so 3 gives "3"; a float, boolean, list or object gives
        // empty text.
        return value.dump();
    }
    return {};
}

Result<std::string> GetFieldMappedValue(std::string_view sourceValue,
                                        std::string_view field,
                                        const Settings& settings) {
    const std::string_view section = valueMappingSection(field);
    // A missing path leaves a null Json, which fails the object check below.
    const Json mapping =
        section.empty() ? Json()
                        : settings.Get(Sprintf("serverFrom.%s.mapping", section)).value_or(Json());
    if (!mapping.is_object() || mapping.empty()) {
        return Fail(Sprintf("'%s' field mapping is empty. re-check the configuration file", field));
    }
    std::string result;
    // The source value is lower-cased before the lookup, so "High" looks up "high".
    if (const Json* value = FindMember(mapping, ToLower(sourceValue))) {
        result = MappedText(*value);
    }
    // An entry that gives empty text fails the same way as a missing key.
    if (result.empty()) {
        return Fail(
            Sprintf("'%s' value for '%s' was not found on the mapping", sourceValue, field));
    }
    log::Info(Sprintf(
        "Mapped field (%s) value = %s is mapped to value = %s", field, sourceValue, result));
    return result;
}

} // namespace quorvex::config
