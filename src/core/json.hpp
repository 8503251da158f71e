// JSON helpers shared by the records, the logger and the raw requests: Jira-style
// encoding (HTML-sensitive characters escaped) and case-insensitive member lookup.
#pragma once

#include "core/error.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvex {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact JSON with <, > and & written as \u003c, \u003e and \u0026; invalid UTF-8 is
// replaced rather than thrown on. No trailing line break.
std::string EncodeJSON(const Json& value);
std::string EncodeJSON(const OrderedJson& value);

// The same escaping, indented by count indentChar characters per level.
std::string EncodeJSONIndented(const Json& value, char indentChar, int count);

// Parses text as JSON; a syntax error becomes an Error with the parser's message.
Result<Json> DecodeJSON(std::string_view text);

// The member named key: an exact match first, else the first member whose name
// equals key without regard to case. nullptr when absent or when obj is no object.
const Json* FindMember(const Json& obj, std::string_view key);

// Case-insensitive equality of ASCII texts.
bool EqualFold(std::string_view a, std::string_view b);

} // namespace quorvex
