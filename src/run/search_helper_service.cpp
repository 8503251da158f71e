/*
 * Underlies every search of a push run: the fixed field list, whether the change log is expanded,
 * and searchPage, which sends a page either to a Cloud pager or to the Server search resource,
 * depending on which site the client belongs to. namedSearch wraps a failure with the caller's
 * name and the JQL. The public searches differ only in the PageQuery they fill: start index,
 * fields, changelog and sync property.
 */
#include "run/search_helper_service.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "run/pair_state.hpp"
#include "run/sync_meta.hpp"

namespace quorvex::run {

const std::vector<std::string>& SearchHelperService::fullFieldList() {
    // Built once on first use; callers get a reference to the same vector.
    static const std::vector<std::string> fields = {
        "issuetype",   "project", "description", "reporter",   "issuelinks", "components", "labels",
        "comment",     "parent",  "summary",     "attachment", "assignee",   "priority",   "status",
        "fixVersions", "duedate", "created",     "security",   "versions",   "updated"};
    return fields;
}

// {"a","b","c"} gives "[a b c]"; an empty list gives "[]".
std::string ListText(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += items[i];
    }
    out += ']';
    return out;
}

Result<std::unique_ptr<SearchHelperService>> NewSearchHelperService(SyncMeta* syncMeta) {
    if (syncMeta == nullptr) {
        return Fail("error creating Search Helper Service. sync meta is nil");
    }
    return std::make_unique<SearchHelperService>(*syncMeta);
}

bool SearchHelperService::shouldExpandChangelog() const {
    const config::Config& conf = m_syncMeta.SyncConfig;
    const auto& list = conf.serverFrom.syncOtherSystemFieldsList;
    // The change log is needed unless all three override options are set: with
    // syncOtherSystemFields on and overrideTargetLabels off, this returns true.
    const bool allOverride = list.labelsOptions.overrideTargetLabels
                             && list.fixVersionOptions.overrideTargetVersions
                             && list.affectsVersionOptions.overrideTargetVersions;
    if (conf.serverFrom.syncOtherSystemFields && !allOverride) {
        return true;
    }
    const auto& workflow = conf.syncSettings.workflowStatus;
    // Otherwise only a two-way workflow status sync needs it; with syncOtherSystemFields off and
    // no two-way workflow, no search expands it.
    return workflow.enabled && workflow.direction == "two-way";
}

std::vector<std::string> SearchHelperService::searchFields() const {
    // A copy of the full list, with the configured request-type custom field appended when one is
    // set.
    std::vector<std::string> fields = fullFieldList();
    const std::string& requestType = m_syncMeta.SyncConfig.serverFrom.customFields.requestType;
    if (!requestType.empty()) {
        fields.push_back(requestType);
    }
    return fields;
}

// Searches are made through the run's clients and through per-page clients of the same
// sites; the base URL tells them apart when the client is not the run's own.
bool SearchHelperService::onSource(const jira::Client& client) const {
    // Pointer identity settles the run's own clients; any other client is judged by comparing its
    // base URL with the source client's.
    if (&client == m_syncMeta.FromJiraClient.get()) {
        return true;
    }
    if (&client == m_syncMeta.ToJiraClient.get()) {
        return false;
    }
    return client.BaseURL().String() == m_syncMeta.FromJiraClient->BaseURL().String();
}

Result<jira::SearchIssues> SearchHelperService::searchPage(jira::Client& client,
                                                           const PageQuery& query) const {
    const bool source = onSource(client);
    const config::Config& conf = m_syncMeta.SyncConfig;
    // Cloud or Server is decided by the configuration of the site the client talks to, not by the
    // client itself.
    if ((source ? conf.serverFrom : conf.serverTo).isCloud) {
        jira::StartIndexQuery cloudQuery{query.jql,
                                         query.start,
                                         query.pageSize,
                                         query.fields,
                                         query.expandChangelog,
                                         query.properties,
                                         {}};
        // Source searches page on through their own pager, index pages through theirs; the
        // remaining target searches name the issues to reconcile for sourceKey.
        if (source) {
            return m_sourcePages.Page(client, cloudQuery);
        }
        if (query.indexed) {
            return m_indexPages.Page(client, cloudQuery);
        }
        cloudQuery.reconcileIssues = reconciled(query.sourceKey);
        return m_targetPages.Page(client, cloudQuery);
    }
    // Server: a startAt-paged request; the change log comes along through expand only when asked
    // for.
    jira::SearchRequest request;
    request.Jql = std::string(query.jql);
    request.StartAt = query.start;
    request.MaxResults = query.pageSize;
    request.Fields = query.fields;
    if (query.expandChangelog) {
        request.Expand = {"changelog"};
    }
    request.Properties = query.properties;
    auto page = client.IssueService.SearchPost(request);
    if (!page) {
        return std::unexpected(*std::move(page.err));
    }
    return std::move(page.value);
}

Result<jira::SearchIssues> SearchHelperService::namedSearch(std::string_view caller,
                                                            jira::Client& client,
                                                            const PageQuery& query) const {
    auto page = searchPage(client, query);
    if (!page) {
        return Wrap(Sprintf("error searching for issues in %s with the following JQL: (%s)",
                            caller,
                            query.jql),
                    page.error());
    }
    return page;
}

Result<jira::SearchIssues> SearchHelperService::SearchIssuesByJQL(jira::Client& client,
                                                                  int start,
                                                                  std::string_view jql) const {
    // No fields and no change log: Jira answers with its default fields.
    return namedSearch("SearchIssuesByJQL", client, {jql, start, {}, false});
}

Result<jira::SearchIssues> SearchHelperService::SearchPairs(jira::Client& client,
                                                            std::string_view jql,
                                                            std::vector<std::string> fields,
                                                            bool expandChangelog) const {
    // Always start 0, so only the first page is read; the sync property comes along with each
    // issue.
    return namedSearch(
        "SearchPairs",
        client,
        {jql, 0, std::move(fields), expandChangelog, {}, {std::string(kSyncIssuePropertyKey)}});
}

Result<jira::SearchIssues> SearchHelperService::SearchIssuesByJQLWithFields(
    jira::Client& client, int start, std::string_view jql) const {
    // The full field list without the request-type field that source pages add through
    // searchFields.
    return namedSearch("SearchIssuesByJQLWithFields",
                       client,
                       {jql, start, fullFieldList(), shouldExpandChangelog()});
}

} // namespace quorvex::run
