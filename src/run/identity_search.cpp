/*
 * Finds the target issue that a source issue was copied to, and builds and cleans the summaries
 * that carry a source's identity. SearchSyncedIssue picks one of two identities from the config,
 * either the configured issue-key custom field or a "(KEY)" or "(epic:KEY)" ending on the summary,
 * and runs a JQL text search through identitySearch, which pages until a filter keeps a hit.
 * Jira's text match is loose, so filterByIssueKeyField and filterExistingIssueSearchWithFields
 * drop the near misses. NoteCreatedIssue and reconciled share the run's created target ids under
 * m_createdMutex; reconciled lists them for one source key, that source's own id first.
 */
#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "jira/jql.hpp"
#include "log/logger.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>

namespace quorvex::run {

namespace {

// The number behind "customfield_" in the configured issue-key field, as cf[N] wants it.
std::string issueKeyFieldNumber(const config::Settings& settings) {
    // For "customfield_10042" this gives "10042". A value without the prefix is returned as it
    // stands.
    std::string field = settings.GetString("serverFrom.customFieldMapping.mapping.issuekey");
    constexpr std::string_view prefix = "customfield_";
    if (field.starts_with(prefix)) {
        field.erase(0, prefix.size());
    }
    return field;
}

} // namespace

// True when the field's text is the key itself or a wiki link "[KEY|...]". "[SRC-7|x]" holds
// SRC-7, while "SRC-70" and a non-string value do not.
bool HoldsIssueKey(const Json& value, std::string_view key) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    if (text == key) {
        return true;
    }
    // The "|" right after the key keeps "[SRC-70|x]" from matching SRC-7.
    const std::string linkStart = "[" + std::string(key) + "|";
    return text.starts_with(linkStart) && text.ends_with("]");
}

void SearchHelperService::NoteCreatedIssue(std::string_view sourceKey,
                                           std::string_view issueID) const {
    // An id that is not wholly a decimal number, such as "" or "123abc", is dropped without a
    // trace.
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(issueID.data(), issueID.data() + issueID.size(), id);
    if (ec != std::errc() || end != issueID.data() + issueID.size()) {
        return;
    }
    std::lock_guard lock(m_createdMutex);
    // A later create for the same source replaces its own entry, while the recent list keeps both
    // ids.
    m_createdFor[std::string(sourceKey)] = id;
    m_createdOnTarget.push_back(id);
    // The recent list is capped at kMaxReconciledIssues by dropping the oldest id.
    if (m_createdOnTarget.size() > kMaxReconciledIssues) {
        m_createdOnTarget.pop_front();
    }
}

std::vector<std::int64_t> SearchHelperService::reconciled(std::string_view sourceKey) const {
    std::vector<std::int64_t> ids;
    std::lock_guard lock(m_createdMutex);
    // The source's own id goes first, so the cap never cuts it however old it is. Newer ids follow
    // without duplicates until the cap is reached. With a cap of 3, own id 5 and recent ids [8, 9,
    // 12], the result is [5, 12, 9].
    if (auto own = m_createdFor.find(sourceKey); own != m_createdFor.end()) {
        ids.push_back(own->second);
    }
    for (auto it = m_createdOnTarget.rbegin();
         it != m_createdOnTarget.rend() && ids.size() < kMaxReconciledIssues;
         ++it) {
        if (std::ranges::find(ids, *it) == ids.end()) {
            ids.push_back(*it);
        }
    }
    return ids;
}

// An identity search on the target; on Cloud it reconciles the target this run created for
// sourceKey, however long ago, besides the latest ones. Jira's text search also matches
// SRC-10 ... SRC-19 and SRC-100 ... for SRC-1: once those fill the first page the target can
// sit on a later one, and missing it would copy the issue a second time. So pages are read
// until keep leaves a hit on one or the results end; a second page is rare.
Result<jira::SearchIssues> SearchHelperService::identitySearch(std::string_view jql,
                                                               std::string_view sourceKey,
                                                               bool withFields,
                                                               const IdentityFilter& keep) const {
    // Starts at offset 0 with no fields and no changelog, unless withFields asks for the full
    // field list.
    PageQuery query{jql, 0, {}, false, sourceKey};
    if (withFields) {
        query.fields = fullFieldList();
        query.expandChangelog = shouldExpandChangelog();
    }
    // The offset steps by the page size, not by how many issues came back.
    for (;; query.start += kSearchPageSize) {
        auto page = namedSearch(withFields ? "SearchIssuesByJQLWithFields" : "SearchIssuesByJQL",
                                *m_syncMeta.ToJiraClient,
                                query);
        if (!page) {
            return page;
        }
        const int read = static_cast<int>(page->Issues.size());
        // Cloud pages are full until the last; Server also says how many there are.
        const bool more = read > 0 && (read >= kSearchPageSize || query.start + read < page->Total);
        auto kept = keep(*std::move(page));
        // A filter error or a non-empty kept page is returned at once. An empty kept page only
        // moves on to the next page while more results remain.
        if (!kept || !kept->Issues.empty() || !more) {
            return kept;
        }
    }
}

Result<jira::SearchIssues> SearchHelperService::SearchSyncedIssue(std::string_view projectKey,
                                                                  std::string_view searchKey,
                                                                  bool isEpic,
                                                                  bool withFields) const {
    const config::Config& conf = m_syncMeta.SyncConfig;
    if (conf.serverTo.getIssueByIssuekeyCustomfield) {
        const std::string number = issueKeyFieldNumber(m_syncMeta.ConfigSettings);
        // "~" is a text match, so "cf[10042] ~ SRC-7" also finds SRC-70. filterByIssueKeyField
        // narrows the hits to exact holders.
        const std::string jql = Sprintf("project = %s and cf[%s] ~ %s",
                                        jira::JQLString(projectKey),
                                        number,
                                        jira::JQLString(searchKey));
        return identitySearch(jql, searchKey, withFields, [&](jira::SearchIssues page) {
            return filterByIssueKeyField(std::move(page), "customfield_" + number, searchKey);
        });
    }
    // The summary ending to look for: "(SRC-7)", or "(epic:SRC-7)" for an epic.
    const std::string wanted = Sprintf("%s%s)", isEpic ? "(epic:" : "(", searchKey);
    const std::string jql = Sprintf(
        "project = %s and summary ~ %s", jira::JQLString(projectKey), jira::JQLString(wanted));
    return identitySearch(jql, searchKey, withFields, [&](jira::SearchIssues page) {
        return Result<jira::SearchIssues>(
            filterExistingIssueSearchWithFields(std::move(page), searchKey));
    });
}

// Jira's text search on the field also matches SRC-70 for SRC-7; taking that issue for
// SRC-7's target would overwrite it. Search answers carry no custom fields, so each hit's
// value is read; there is rarely more than one.
Result<jira::SearchIssues> SearchHelperService::filterByIssueKeyField(jira::SearchIssues result,
                                                                      std::string_view fieldId,
                                                                      std::string_view key) const {
    // Each hit costs one extra read. The first failed read ends the whole filter with that error,
    // and hits already kept are lost.
    std::vector<jira::Issue> kept;
    for (jira::Issue& issue : result.Issues) {
        auto custom = m_syncMeta.ToJiraClient->IssueService.GetCustomFields(issue.Key);
        if (!custom) {
            return std::unexpected(*std::move(custom.err));
        }
        const auto value = custom.value.find(std::string(fieldId));
        const bool found = value != custom.value.end();
        if (found && HoldsIssueKey(value->second, key)) {
            kept.push_back(std::move(issue));
        } else {
            log::Info(Sprintf("Issue (%s) was filtered out from jql searchresults due to not "
                              "having correct identifier: (%s) !~ %s",
                              issue.Key,
                              key,
                              found ? JSONText(value->second) : std::string()));
        }
    }
    result.Issues = std::move(kept);
    // Total becomes the kept count, no longer the site's.
    result.Total = static_cast<int>(result.Issues.size());
    return result;
}

// Removes every "epic:" anywhere in the summary, then asks for a trimmed ending "(KEY)". "Fix
// login (epic:SRC-7)" becomes "Fix login (SRC-7)" and matches SRC-7, but not SRC-70. The search
// resumes at the same pos, since the text after the cut shifts into it.
bool SummaryNamesSource(std::string summary, std::string_view key) {
    for (size_t pos = summary.find("epic:"); pos != std::string::npos;
         pos = summary.find("epic:", pos)) {
        summary.erase(pos, 5);
    }
    return TrimSpace(summary).ends_with("(" + std::string(key) + ")");
}

// With the custom-field identity this is always false. Otherwise the issue must carry fields, sit
// in the configured target project and end its summary with the source key.
bool SearchHelperService::IsTargetOf(const jira::Issue& target, std::string_view sourceKey) const {
    const config::Config& conf = m_syncMeta.SyncConfig;
    return !conf.serverTo.getIssueByIssuekeyCustomfield && target.Fields
           && target.Fields->Project.Key == conf.serverTo.projectkey
           && SummaryNamesSource(target.Fields->Summary, sourceKey);
}

jira::SearchIssues filterExistingIssueSearchWithFields(jira::SearchIssues result,
                                                       std::string_view key) {
    std::vector<jira::Issue> kept;
    for (jira::Issue& issue : result.Issues) {
        // An issue read without fields is judged on an empty summary, so it is always dropped.
        if (SummaryNamesSource(issue.Fields ? issue.Fields->Summary : std::string(), key)) {
            kept.push_back(std::move(issue));
        } else {
            log::Info(Sprintf("Issue (%s) was filtered out from jql searchresults due to not "
                              "having correct identifier: (%s) !~ %s",
                              issue.Key,
                              key,
                              issue.Fields ? issue.Fields->Summary : std::string()));
        }
    }
    result.Issues = std::move(kept);
    result.Total = static_cast<decltype(result.Total)>(result.Issues.size());
    return result;
}

// Builds the ending that SummaryNamesSource looks for. The key is left out only when the
// custom-field identity is on and removeIssueKeyFromSummary is set. "  Fix login " for epic SRC-7
// gives "Fix login (epic:SRC-7)".
std::string FormatIssueSummary(const config::Config& conf,
                               std::string_view summary,
                               std::string_view key,
                               bool isEpic) {
    const std::string_view trimmed = TrimSpace(summary);
    if (conf.serverTo.getIssueByIssuekeyCustomfield && conf.serverTo.removeIssueKeyFromSummary) {
        return std::string(trimmed);
    }
    return Sprintf(isEpic ? "%s (epic:%s)" : "%s (%s)", trimmed, key);
}

// Removes each marker made of the fixed word, a parenthesised key such as (ABC-12) and any spaces
// after it, then trims the result.
std::string CleanSummary(std::string_view summary) {
    static const RE2 marker(R"(RAZido\(\w+-\d+\)\s*)");
    std::string cleaned(summary);
    RE2::GlobalReplace(&cleaned, marker, "");
    return std::string(TrimSpace(cleaned));
}

} // namespace quorvex::run
