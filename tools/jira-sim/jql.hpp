// The subset of JQL the simulator understands: field clauses joined by AND, OR, NOT and
// parentheses, and ORDER BY. A query outside the subset fails with a Jira-like message.
#pragma once

#include "core/error.hpp"
#include "store.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jirasim {

// The issues matching `jql`, in the query's order, for the given user (whose time zone
// reads the query's dates; -1: the site's zone). The error text is what Jira puts into
// "errorMessages" of its 400 answer.
Result<std::vector<const IssueRec*>>
RunJql(const Store& store, std::string_view jql, int user = -1);

// Jira's text search: every word of `query` must begin some word of `text`, ignoring case.
bool TextMatches(std::string_view text, std::string_view query);

} // namespace quorvex::jirasim
