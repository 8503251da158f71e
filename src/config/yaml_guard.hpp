// Refuses YAML whose aliases cannot be expanded into a configuration: an alias inside the
// node it names (a cycle, endless when expanded), and documents that aliases multiply past
// a fixed size (a file of ten lines can name billions of values). Checked on the parser's
// events, before any node is built or expanded. The size bound also bounds how deep
// aliases can nest; without aliases the parser's own depth limit holds.
#pragma once

#include "core/error.hpp"

#include <cstddef>
#include <string_view>

namespace quorvex::config {

// The largest configuration file read, and the most memory its first document may take
// when every alias is replaced by what it names, estimated as kValueBytes for each value
// plus the bytes of its text.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{8} << 20;
inline constexpr std::size_t kValueBytes = 64;

// Checks the first document of yaml. Syntax errors are left to the loader, which reports
// them with its own words.
Status CheckYAMLAliases(std::string_view yaml);

} // namespace quorvex::config
