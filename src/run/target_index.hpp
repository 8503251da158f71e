// The target project read once, page by page, with what the identity rule looks at (the
// summary, or the issue-key custom field where that holds the identity): when a run looks up
// the targets of many source issues, the lookups are answered here instead of by a search each.
// Once built the index is only read, so pairs synced side by side can share it; what the run
// creates afterwards is kept apart (SearchHelperService's created-in-this-run memory).
#pragma once

#include "core/jira_time.hpp"
#include "jira/records.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::run {

// What the identity rule needs of one target issue, and the state an index read brings along.
struct IndexedIssue {
    std::int64_t id = 0;
    std::string key;
    std::string summary;
    // The issue-key custom field's value; null when the field is not the identity or empty.
    Json identity;
    Time updated;
    // The sync property, null when the issue has none.
    Json property;
};

// The identity search's rule for one candidate: its JQL (a text search for "(KEY)",
// "(epic:KEY)" or the key in the custom field) and the filter of its hits.
struct IdentityRule {
    // "customfield_N" when a custom field holds the source key; empty: the summary suffix.
    std::string keyField;

    bool Matches(const IndexedIssue& issue, std::string_view sourceKey, bool isEpic) const;
};

// Whether every word of query begins a word of text, the words being runs of letters and
// digits compared without case: how a text search (summary ~ "...") picks its hits.
bool TextSearchMatches(std::string_view text, std::string_view query);

// The issue of one search hit as the index keeps it; the identity is read from keyField.
IndexedIssue IndexEntry(const jira::Issue& issue, std::string_view keyField);

class TargetIndex {
public:
    // issues in the order the project's search answered them.
    TargetIndex(std::string projectKey, std::vector<IndexedIssue> issues, IdentityRule rule);

    const std::string& ProjectKey() const { return m_projectKey; }

    const IdentityRule& Rule() const { return m_rule; }

    size_t Size() const { return m_issues.size(); }

    // The issues the identity search for sourceKey would keep, in the search's order.
    std::vector<const IndexedIssue*> Find(std::string_view sourceKey, bool isEpic) const;

    // The source key an issue names by the rule's own form (the summary's "(KEY)" suffix,
    // the custom field's key); the candidates Find checks. Empty when it names none.
    static std::vector<std::string> NamedKeys(const IndexedIssue& issue, const IdentityRule& rule);

private:
    std::string m_projectKey;
    std::vector<IndexedIssue> m_issues;
    IdentityRule m_rule;
    // Positions in m_issues by the source key each issue names.
    std::map<std::string, std::vector<size_t>, std::less<>> m_byNamedKey;
};

} // namespace quorvex::run
