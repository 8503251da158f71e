/*
 * Writes values as JQL string literals, checks issue keys by shape, and builds a query selecting a
 * list of issues. IssueKeysJQL checks each key with ProjectOfIssueKey and quotes it with
 * JQLString.
 */
#include "jira/jql.hpp"

#include "core/text.hpp"

#include <algorithm>

namespace quorvex::jira {

std::string JQLString(std::string_view value, char quote) {
    std::string out;
    // Two extra bytes hold the quotes; each escape may grow the string further. For example, a"b
    // with '"' becomes "a\"b".
    out.reserve(value.size() + 2);
    out.push_back(quote);
    for (char c : value) {
        if (c == '\\' || c == quote) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back(quote);
    return out;
}

std::optional<std::string> ProjectOfIssueKey(std::string_view key) {
    // The last dash is used, so "AB-C-1" gives the project "AB-C", which fails the character check
    // below.
    const size_t dash = key.rfind('-');
    // A dash at the start leaves no project, and a dash at the end leaves no number.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == key.size()) {
        return std::nullopt;
    }
    const std::string_view project = key.substr(0, dash);
    const std::string_view number = key.substr(dash + 1);
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Only ASCII letters and digits count, and leading zeros are allowed: "SRC-007" gives "SRC".
    if (!letter(project.front())
        || !std::ranges::all_of(project, [&](char c) { return letter(c) || digit(c) || c == '_'; })
        || !std::ranges::all_of(number, digit)) {
        return std::nullopt;
    }
    return std::string(project);
}

Result<std::string> IssueKeysJQL(const std::vector<std::string>& keys) {
    std::string joined;
    for (const std::string& key : keys) {
        if (!ProjectOfIssueKey(key)) {
            return Fail(Sprintf("%q is not an issue key (a project key, a dash and a number, "
                                "such as SRC-12)",
                                key));
        }
        // Jira's keys are upper case; a key typed in lower case names the same issue.
        std::string upper = key;
        // Only ASCII a to z change; digits, underscores and the dash pass through.
        std::ranges::transform(upper, upper.begin(), [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        });
        // For example, {"src-1","SRC-2"} gives "SRC-1","SRC-2", each quoted and joined by commas.
        joined += (joined.empty() ? "" : ",") + JQLString(upper);
    }
    // Only an empty list reaches this, since each valid key adds text.
    if (joined.empty()) {
        return Fail("no issue key given");
    }
    return Sprintf("issue in (%s) ORDER BY created ASC", joined);
}

} // namespace quorvex::jira
