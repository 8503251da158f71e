// Building JQL from values that come from issues and configuration: every such value is
// written as a string literal, so a quote or backslash in it cannot change what a query does.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::jira {

// value inside quote characters, with backslashes and that quote character escaped.
std::string JQLString(std::string_view value, char quote = '"');

} // namespace quorvex::jira
