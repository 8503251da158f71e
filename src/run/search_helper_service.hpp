// The searches of a push run, three jobs of one service: the source pages (the source project
// page by page, and the parents and epics a custom selection depends on; source_pages.cpp),
// the identity search for the target issue made from a source issue (a "(KEY)" summary
// suffix, or a custom field holding the source key; identity_search.cpp), and what both stand
// on (search_helper_service.cpp): every JQL search of the run goes through here, a Server site
// answering the startAt-paged search resource, a Cloud site the enhanced one, read by start
// index through jira::CloudSearchPager.
#pragma once

#include "core/error.hpp"
#include "jira/cloud_search_pager.hpp"
#include "jira/records.hpp"
#include "run/target_index.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::config {
struct Config;
} // namespace quorvex::config

namespace quorvex::jira {
class Client;
} // namespace quorvex::jira

namespace quorvex::run {

class SyncMeta;

// Every source search asks for this many issues a page; identity searches read one page.
inline constexpr int kSearchPageSize = 50;

// Cloud's enhanced search names at most this many issues to reconcile.
inline constexpr size_t kMaxReconciledIssues = 50;

// A run that looks up at most this many targets does so by identity searches: it never
// reads the target index.
inline constexpr int kFewTargetLookups = 5;

// Issues a page of the target index asks for (a few fields each; Cloud answers at most 100).
inline constexpr int kIndexPageSize = 100;

class SearchHelperService {
public:
    explicit SearchHelperService(SyncMeta& syncMeta) : m_syncMeta(syncMeta) {}

    // One page of all source issues (of one type when issueType is not empty). A failed
    // search is fatal: a run cannot go on without its source pages.
    jira::SearchIssues GetIssuesFrom(int start, std::string_view issueType) const;

    // One page of the source issues a JQL selects; fatal on failure.
    jira::SearchIssues GetIssuesByJQL(int start, std::string_view jql) const;

    // One page through the given client with Jira's default fields. The entry point for any
    // further search of the run, on either site.
    Result<jira::SearchIssues>
    SearchIssuesByJQL(jira::Client& client, int start, std::string_view jql) const;

    // The first page (at most kSearchPageSize issues) of a search for the issues of synced
    // pairs on either site: the fields asked for, and the sync property.
    Result<jira::SearchIssues> SearchPairs(jira::Client& client,
                                           std::string_view jql,
                                           std::vector<std::string> fields,
                                           bool expandChangelog) const;

    // One page through the given client with the full field list.
    Result<jira::SearchIssues>
    SearchIssuesByJQLWithFields(jira::Client& client, int start, std::string_view jql) const;

    // keys extended by the parents and epics (up to the top) that the selection depends on.
    Result<std::vector<std::string>>
    GetRootIssues(int start, std::string_view jql, std::vector<std::string> keys) const;

    // The target issues made from the source issue searchKey; the first one is the synced
    // target, an empty answer means the source issue was not synced yet.
    Result<jira::SearchIssues> SearchSyncedIssue(std::string_view projectKey,
                                                 std::string_view searchKey,
                                                 bool isEpic,
                                                 bool withFields) const;

    // Whether target, read with the fields of TargetFields, is the target of sourceKey by the
    // identity search's own rule. Always false while the identity is a custom field (reading
    // it costs a request per issue): such pairs are looked up by the identity search.
    bool IsTargetOf(const jira::Issue& target, std::string_view sourceKey) const;

    // The fields an identity search brings of a target issue.
    static const std::vector<std::string>& TargetFields() { return fullFieldList(); }

    // Whether searches must bring the change log along (labels/versions merging or two-way
    // status sync read it).
    bool shouldExpandChangelog() const;

    SyncMeta& syncMeta() const { return m_syncMeta; }

    // Notes the target issue this run created for sourceKey, with the create body it was
    // made from (its summary and identity field). Cloud's search index lags behind fresh
    // writes; identity searches there name that issue and the latest others for
    // reconciliation, and the target index is completed with it, so an issue created
    // moments ago is found, not created twice. Without a body (a request made through the
    // service desk) the index no longer answers: later lookups search.
    void NoteCreatedIssue(std::string_view sourceKey,
                          std::string_view issueID,
                          std::string_view issueKey = {},
                          const Json& createBody = nullptr) const;

    // A create for sourceKey failed, and may have stored the issue all the same: its targets
    // are searched for again, not taken from the index.
    void NoteCreateUnsure(std::string_view sourceKey) const;

    // Called before the targets of a page are looked up, with the number of its source issues
    // that name no target of their own. The target project is indexed once the identity
    // searches it would save pay for it: from the run's first look-ups beyond
    // kFewTargetLookups, the index pages are read as soon as the searches made so far plus
    // the page's add up to at least the index's pages (the first page tells how many there
    // are; on Cloud, whose search has no total, one more page at a time). So a run never
    // spends on the index more than twice what the searches would have cost, plus one page,
    // and a run of a few issues searches as before. A failed read leaves the look-ups to
    // identity searches.
    void PrepareTargetIndex(size_t lookups);

    // The targets an identity search for searchKey would keep, answered by the complete
    // target index and what the run created since; nullopt while the index does not answer
    // (not built, another project, or a creation it cannot see into).
    std::optional<std::vector<IndexedIssue>>
    IndexedTargets(std::string_view projectKey, std::string_view searchKey, bool isEpic) const;

    // The complete target index, shared read-only; null while there is none.
    std::shared_ptr<const TargetIndex> Index() const { return m_index; }

private:
    struct PageQuery {
        std::string_view jql;
        int start = 0;
        std::vector<std::string> fields;
        bool expandChangelog = false;
        std::string_view sourceKey = {}; // identity searches: the source issue looked for
        std::vector<std::string> properties = {};
        int pageSize = kSearchPageSize;
        bool indexed = false; // a page of the target index: paged on, never reconciled
    };

    // The target index as far as it is read.
    struct IndexBuild {
        std::vector<IndexedIssue> issues;
        int nextStart = 0;
        int pagesRead = 0;
        int total = -1; // unknown until a page tells (Cloud's never does)
        bool complete = false;
        bool failed = false;
    };

    Result<jira::SearchIssues> searchPage(jira::Client& client, const PageQuery& query) const;
    Result<jira::SearchIssues>
    namedSearch(std::string_view caller, jira::Client& client, const PageQuery& query) const;
    // Keeps the hits of one page that are the source issue's target.
    using IdentityFilter = std::function<Result<jira::SearchIssues>(jira::SearchIssues)>;
    Result<jira::SearchIssues> identitySearch(std::string_view jql,
                                              std::string_view sourceKey,
                                              bool withFields,
                                              const IdentityFilter& keep) const;
    std::vector<std::int64_t> reconciled(std::string_view sourceKey) const;
    bool onSource(const jira::Client& client) const;
    Status readIndexPage();
    IdentityRule identityRule() const;
    Result<jira::SearchIssues> indexAnswer(std::string_view searchKey,
                                           const std::vector<IndexedIssue>& hits,
                                           bool withFields) const;
    // The fields every search with fields asks for.
    static const std::vector<std::string>& fullFieldList();

    Result<std::vector<std::string>> fetchAndProcessIssues(int start, std::string_view jql) const;
    Result<std::vector<std::string>> fetchRootByKey(std::string_view key) const;
    std::optional<std::string> getEpicLink(const jira::Issue& issue) const;
    std::vector<std::string> searchFields() const;
    jira::SearchIssues sourcePage(std::string_view caller, int start, std::string_view jql) const;
    Result<jira::SearchIssues> filterByIssueKeyField(jira::SearchIssues result,
                                                     std::string_view fieldId,
                                                     std::string_view key) const;

    SyncMeta& m_syncMeta;
    // Cloud paging state, not sync state. Only source searches page on (source pages, root
    // collection), and only the thread that reads the pages makes them; identity searches,
    // made by every worker, seldom read a second page and keep no cursors, so the target's
    // pager holds nothing that changes.
    mutable jira::CloudSearchPager m_sourcePages{true};
    mutable jira::CloudSearchPager m_targetPages{false};
    // Read only by the thread that reads the pages, before a page's pairs start.
    mutable jira::CloudSearchPager m_indexPages{true};
    // What the run created, shared by the workers: an issue one of them created is found by
    // the others' identity searches.
    mutable std::mutex m_createdMutex;
    mutable std::deque<std::int64_t> m_createdOnTarget; // the latest, oldest first
    mutable std::map<std::string, std::int64_t, std::less<>> m_createdFor; // by source key
    mutable std::vector<IndexedIssue> m_createdIssues; // in the order they were made
    mutable bool m_createdUnseen = false;              // one was made without a body to index it by
    mutable std::set<std::string, std::less<>> m_createUnsure; // by source key
    // Identity searches the run made; they weigh the index's pages.
    mutable std::atomic<int> m_identitySearches{0};
    IndexBuild m_indexBuild;
    std::shared_ptr<const TargetIndex> m_index;
};

Result<std::unique_ptr<SearchHelperService>> NewSearchHelperService(SyncMeta* syncMeta);

// Whether a target summary ends in "(key)" once "epic:" is removed: SRC-7's target, never
// SRC-70's.
bool SummaryNamesSource(std::string summary, std::string_view key);

// result reduced to the issues whose summary ends in "(key)" once "epic:" is removed, so
// that a search for SRC-7 never accepts "(SRC-70)" or "(XSRC-7)".
jira::SearchIssues filterExistingIssueSearchWithFields(jira::SearchIssues result,
                                                       std::string_view key);

// Whether an issue-key custom field value names key, plainly or as the "[KEY|...]" wiki link.
bool HoldsIssueKey(const Json& value, std::string_view key);

// The target summary: the trimmed source summary with the source key in parentheses
// ("(epic:KEY)" for an epic), or without it when the custom field carries the identity and
// the target asks for clean summaries.
std::string FormatIssueSummary(const config::Config& conf,
                               std::string_view summary,
                               std::string_view key,
                               bool isEpic);

// items as "[a b c]", the form search warnings and errors are reported in.
std::string ListText(const std::vector<std::string>& items);

// summary without the "RAZido(KEY)" sync-back markers, trimmed.
std::string CleanSummary(std::string_view summary);

} // namespace quorvex::run
