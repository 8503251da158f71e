// The target index of a run: when to read it, its pages, and the identity look-ups it answers
// (see PrepareTargetIndex).
#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/jql.hpp"
#include "log/logger.hpp"
#include "run/pair_state.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace quorvex::run {

Status SearchHelperService::readIndexPage() {
    const config::Config& conf = m_syncMeta.SyncConfig;
    // In the order of an identity search, which names none.
    const std::string jql =
        "project = " + jira::JQLString(conf.serverTo.projectkey) + " ORDER BY key DESC";
    const std::string keyField = identityRule().keyField;
    std::vector<std::string> fields = {"summary", "updated"};
    if (!keyField.empty()) {
        fields.push_back(keyField);
    }
    PageQuery query{jql,
                    m_indexBuild.nextStart,
                    std::move(fields),
                    false,
                    {},
                    {std::string(kSyncIssuePropertyKey)},
                    kIndexPageSize,
                    true};
    auto page = namedSearch("TargetIndex", *m_syncMeta.ToJiraClient, query);
    if (!page) {
        return std::unexpected(page.error());
    }
    const int read = static_cast<int>(page->Issues.size());
    for (const jira::Issue& issue : page->Issues) {
        m_indexBuild.issues.push_back(IndexEntry(issue, keyField));
    }
    m_indexBuild.nextStart += read;
    ++m_indexBuild.pagesRead;
    if (conf.serverTo.isCloud) {
        // Cloud's pages are full until the last and tell no total.
        m_indexBuild.complete = read < kIndexPageSize;
    } else {
        m_indexBuild.total = page->Total;
        m_indexBuild.complete = read == 0 || m_indexBuild.nextStart >= page->Total;
    }
    return {};
}

void SearchHelperService::PrepareTargetIndex(size_t lookups) {
    if (m_index || m_indexBuild.failed || lookups == 0) {
        return;
    }
    {
        const std::lock_guard lock(m_createdMutex);
        if (m_createdUnseen) {
            return;
        }
    }
    const int searches = m_identitySearches + static_cast<int>(lookups);
    if (searches <= kFewTargetLookups) {
        return;
    }
    while (!m_indexBuild.complete) {
        const int pages =
            m_indexBuild.total >= 0
                ? std::max(1, (m_indexBuild.total + kIndexPageSize - 1) / kIndexPageSize)
                : m_indexBuild.pagesRead + 1;
        if (searches < pages) {
            return;
        }
        if (auto read = readIndexPage(); !read) {
            log::Info("Could not read the target project's issues; targets are looked up one "
                      "by one",
                      {{"error", read.error()}});
            m_indexBuild = IndexBuild{};
            m_indexBuild.failed = true;
            return;
        }
    }
    // An issue created while the pages were read can be met twice.
    std::vector<IndexedIssue> issues;
    std::set<std::int64_t> seen;
    for (IndexedIssue& issue : m_indexBuild.issues) {
        if (seen.insert(issue.id).second) {
            issues.push_back(std::move(issue));
        }
    }
    log::Info(Sprintf("Target project %s read in %d pages (%d issues): the targets of source "
                      "issues are looked up there",
                      m_syncMeta.SyncConfig.serverTo.projectkey,
                      m_indexBuild.pagesRead,
                      issues.size()));
    m_index = std::make_shared<const TargetIndex>(
        m_syncMeta.SyncConfig.serverTo.projectkey, std::move(issues), identityRule());
    m_indexBuild = IndexBuild{};
    m_indexBuild.complete = true;
}

void SearchHelperService::NoteCreateUnsure(std::string_view sourceKey) const {
    const std::lock_guard lock(m_createdMutex);
    m_createUnsure.emplace(sourceKey);
}

std::optional<std::vector<IndexedIssue>> SearchHelperService::IndexedTargets(
    std::string_view projectKey, std::string_view searchKey, bool isEpic) const {
    const std::shared_ptr<const TargetIndex> index = m_index;
    if (!index || projectKey != index->ProjectKey()) {
        return std::nullopt;
    }
    std::vector<IndexedIssue> hits;
    for (const IndexedIssue* issue : index->Find(searchKey, isEpic)) {
        hits.push_back(*issue);
    }
    const std::lock_guard lock(m_createdMutex);
    if (m_createdUnseen || m_createUnsure.contains(searchKey)) {
        return std::nullopt;
    }
    // Made by this run after the index was read (or while it was, and lagging behind on
    // Cloud): found as the search that reconciles them would find them.
    for (const IndexedIssue& made : m_createdIssues) {
        const bool known =
            std::ranges::any_of(hits, [&](const IndexedIssue& hit) { return hit.id == made.id; });
        if (!known && index->Rule().Matches(made, searchKey, isEpic)) {
            hits.push_back(made);
        }
    }
    // In the search's own order: a search without an order lists the newest key first.
    std::ranges::stable_sort(hits, std::greater<>(), [](const IndexedIssue& hit) {
        return std::pair(hit.key.size(), hit.key);
    });
    return hits;
}

// The index's hits as an identity search answers them: with every field a search with fields
// brings, read in one search by key (which reconciles what the run created), else as the
// index knows them.
Result<jira::SearchIssues> SearchHelperService::indexAnswer(std::string_view searchKey,
                                                            const std::vector<IndexedIssue>& hits,
                                                            bool withFields) const {
    jira::SearchIssues out;
    if (!withFields || hits.empty()) {
        for (const IndexedIssue& hit : hits) {
            jira::Issue issue;
            issue.ID = std::to_string(hit.id);
            issue.Key = hit.key;
            issue.Fields.emplace();
            issue.Fields->Summary = hit.summary;
            issue.Fields->Updated = hit.updated;
            issue.Fields->Project.Key = m_syncMeta.SyncConfig.serverTo.projectkey;
            out.Issues.push_back(std::move(issue));
        }
        out.Total = static_cast<int>(out.Issues.size());
        return out;
    }
    std::string keys;
    for (const IndexedIssue& hit : hits) {
        keys += (keys.empty() ? "" : ",") + jira::JQLString(hit.key);
    }
    const std::string jql = "key in (" + keys + ")";
    PageQuery query{jql,
                    0,
                    fullFieldList(),
                    shouldExpandChangelog(),
                    searchKey,
                    {std::string(kSyncIssuePropertyKey)}};
    auto page = namedSearch("SearchIssuesByJQLWithFields", *m_syncMeta.ToJiraClient, query);
    if (!page) {
        return page;
    }
    for (const IndexedIssue& hit : hits) {
        auto it = std::ranges::find_if(
            page->Issues, [&](const jira::Issue& issue) { return issue.Key == hit.key; });
        if (it != page->Issues.end()) {
            out.Issues.push_back(std::move(*it));
        }
    }
    out.Total = static_cast<int>(out.Issues.size());
    return out;
}

} // namespace quorvex::run
