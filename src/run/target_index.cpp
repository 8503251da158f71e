/*
 * Builds and queries an in-memory index of target issues, keyed by the source key each issue
 * names. IndexEntry turns a search hit into an IndexedIssue. The TargetIndex constructor runs
 * NamedKeys over every issue to fill m_byNamedKey. Find takes the candidates under a key and keeps
 * those passing IdentityRule::Matches, which imitates the identity search's text filter through
 * TextSearchMatches. Look-ups are exact on the named key, so an issue that does not name the key
 * in the rule's form is never found.
 */
#include "run/target_index.hpp"

#include "core/text.hpp"
#include "run/pair_state.hpp"
#include "run/search_helper_service.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorvex::run {

namespace {

// Words are lowercased runs of letters and digits; every byte at or above 0x80 counts as a word
// character, so multibyte UTF-8 stays inside words. Example: "Fix (ABC-12)" gives fix, abc and 12.
std::vector<std::string> indexTextWords(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || u >= 0x80) {
            word += static_cast<char>(std::tolower(u));
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) {
        out.push_back(std::move(word));
    }
    return out;
}

// Non-string identities such as null, numbers or objects read as empty text, so they match no
// query and name no key.
std::string indexedIdentityText(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

} // namespace

// A query with no words never matches. Each query word only has to begin some text word, so the
// words abc and 12 of "(ABC-12)" are also met by "abc 123"; Matches therefore pairs this with a
// second check.
bool TextSearchMatches(std::string_view text, std::string_view query) {
    const std::vector<std::string> have = indexTextWords(text);
    const std::vector<std::string> want = indexTextWords(query);
    return !want.empty() && std::ranges::all_of(want, [&](const std::string& w) {
        return std::ranges::any_of(have, [&](const std::string& h) { return h.starts_with(w); });
    });
}

bool IdentityRule::Matches(const IndexedIssue& issue,
                           std::string_view sourceKey,
                           bool isEpic) const {
    if (!keyField.empty()) {
        return TextSearchMatches(indexedIdentityText(issue.identity), sourceKey)
               && HoldsIssueKey(issue.identity, sourceKey);
    }
    // Example: ABC-12 with isEpic gives "(epic:ABC-12)", whose words are epic, abc and 12.
    const std::string wanted = Sprintf("%s%s)", isEpic ? "(epic:" : "(", sourceKey);
    return TextSearchMatches(issue.summary, wanted) && SummaryNamesSource(issue.summary, sourceKey);
}

IndexedIssue IndexEntry(const jira::Issue& issue, std::string_view keyField) {
    IndexedIssue entry;
    // An ID that does not parse leaves id at 0.
    std::from_chars(issue.ID.data(), issue.ID.data() + issue.ID.size(), entry.id);
    entry.key = issue.Key;
    // Without Fields, the entry keeps only id, key and property.
    if (issue.Fields) {
        entry.summary = issue.Fields->Summary;
        entry.updated = issue.Fields->Updated;
        if (!keyField.empty()) {
            if (auto value = issue.Fields->Custom.find(std::string(keyField));
                value != issue.Fields->Custom.end()) {
                entry.identity = value->second;
            }
        }
    }
    if (auto property = issue.Properties.find(std::string(kSyncIssuePropertyKey));
        property != issue.Properties.end()) {
        entry.property = property->second;
    }
    return entry;
}

std::vector<std::string> TargetIndex::NamedKeys(const IndexedIssue& issue,
                                                const IdentityRule& rule) {
    std::vector<std::string> keys;
    if (!rule.keyField.empty()) {
        // The key itself, or the "[KEY|...]" link form.
        const std::string text = indexedIdentityText(issue.identity);
        if (!text.empty()) {
            keys.push_back(text);
        }
        // Example: "[ABC-12|x]" yields the whole text and then "ABC-12".
        if (text.starts_with('[') && text.ends_with(']')) {
            if (const size_t bar = text.find('|'); bar != std::string::npos) {
                keys.push_back(text.substr(1, bar - 1));
            }
        }
        return keys;
    }
    // The summary's last "(...)" once "epic:" is removed: a source key holds no parenthesis.
    std::string summary = issue.summary;
    // Each "epic:" is removed, matching case exactly; searching again from pos also catches an
    // occurrence that an erase joins together. Example: "(epic:ABC-1)" becomes "(ABC-1)".
    for (size_t pos = summary.find("epic:"); pos != std::string::npos;
         pos = summary.find("epic:", pos)) {
        summary.erase(pos, 5);
    }
    const std::string_view trimmed = TrimSpace(summary);
    if (!trimmed.ends_with(')')) {
        return keys;
    }
    const size_t open = trimmed.rfind('(');
    if (open != std::string_view::npos) {
        // The length drops both parentheses: "Fix login (ABC-12)" gives "ABC-12", and a trailing
        // "()" gives an empty key.
        keys.emplace_back(trimmed.substr(open + 1, trimmed.size() - open - 2));
    }
    return keys;
}

TargetIndex::TargetIndex(std::string projectKey,
                         std::vector<IndexedIssue> issues,
                         IdentityRule rule)
    : m_projectKey(std::move(projectKey)), m_issues(std::move(issues)), m_rule(std::move(rule)) {
    // Positions are added in ascending order, so Find answers in the search's order; the back
    // check stops one issue from being listed twice when NamedKeys returns the same key twice.
    for (size_t i = 0; i < m_issues.size(); ++i) {
        for (std::string& key : NamedKeys(m_issues[i], m_rule)) {
            std::vector<size_t>& at = m_byNamedKey[std::move(key)];
            if (at.empty() || at.back() != i) {
                at.push_back(i);
            }
        }
    }
}

// A key that no issue names returns empty without scanning any issue.
std::vector<const IndexedIssue*> TargetIndex::Find(std::string_view sourceKey, bool isEpic) const {
    std::vector<const IndexedIssue*> hits;
    if (auto at = m_byNamedKey.find(sourceKey); at != m_byNamedKey.end()) {
        for (const size_t i : at->second) {
            if (m_rule.Matches(m_issues[i], sourceKey, isEpic)) {
                hits.push_back(&m_issues[i]);
            }
        }
    }
    return hits;
}

} // namespace quorvex::run
