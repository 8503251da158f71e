// Lookups in nested JSON objects whose failures read the way our messages quote them:
// "\"key\" is not set", "\"key\" is expected to be a string" and, for a value that is
// no object, "Root value cannot be converted to MarshalMap".
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <string>
#include <string_view>

namespace quorvex {

// The object under key (matched without regard to case) in obj.
Result<const Json*> ObjectMember(const Json& obj, std::string_view key);

// The text under key in obj.
Result<std::string> StringMember(const Json& obj, std::string_view key);

} // namespace quorvex
