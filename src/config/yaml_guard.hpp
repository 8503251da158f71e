// Refuses YAML whose aliases cannot be expanded into a configuration: an alias inside the
// node it names (a cycle, endless when expanded), and documents that aliases multiply past
// a fixed size or depth (a file of ten lines can name billions of values). Checked on the
// parser's events, before any node is built or expanded.
#pragma once

#include "core/error.hpp"

#include <cstddef>
#include <string_view>

namespace quorvex::config {

// The largest configuration file read, and the largest its first document may grow to
// when every alias is replaced by what it names (each value counts one, plus the bytes
// of its text).
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{8} << 20;
// The deepest nesting of mappings and lists, aliases resolved.
inline constexpr std::size_t kMaxDocumentDepth = 1000;

// Checks the first document of yaml. Syntax errors are left to the loader, which reports
// them with its own words.
Status CheckYAMLAliases(std::string_view yaml);

} // namespace quorvex::config
