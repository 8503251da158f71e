// Building JQL from values that come from issues and configuration: every such value is
// written as a string literal, so a quote or backslash in it cannot change what a query does.
#pragma once

#include "core/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jira {

// value inside quote characters, with backslashes and that quote character escaped.
std::string JQLString(std::string_view value, char quote = '"');

// The project key of an issue key: a letter, then letters, digits or underscores, then a
// dash and a number ("SRC-12" gives "SRC"); nullopt for anything else.
std::optional<std::string> ProjectOfIssueKey(std::string_view key);

// `issue in ("SRC-1","SRC-2") ORDER BY created ASC`: the keys, each checked by
// ProjectOfIssueKey, in upper case and quoted. An error names the first text that is not an issue key.
Result<std::string> IssueKeysJQL(const std::vector<std::string>& keys);

} // namespace quorvex::jira
