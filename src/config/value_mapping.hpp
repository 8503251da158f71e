// The value mappings of the configuration: a source priority or status id turned into the
// target's by serverFrom.prioritiesFieldMapping or serverFrom.workflowStatusFieldMapping.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <string>
#include <string_view>

namespace quorvex::config {

class Settings;

// A mapped value may be written as an integer or as text; anything else has no meaning
// (empty).
std::string MappedText(const Json& value);

// Maps a source priority id (field "priority") or status id (field "status") through
// serverFrom.<section>.mapping; keys are compared in lower case.
Result<std::string>
GetFieldMappedValue(std::string_view sourceValue, std::string_view field, const Settings& settings);

} // namespace quorvex::config
