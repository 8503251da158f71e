#include "run/search_helper_service.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "jira/jql.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <iterator>

namespace quorvex::run {

namespace {

const std::vector<std::string>& fullFieldList() {
    static const std::vector<std::string> fields = {
        "issuetype",   "project", "description", "reporter",   "issuelinks", "components", "labels",
        "comment",     "parent",  "summary",     "attachment", "assignee",   "priority",   "status",
        "fixVersions", "duedate", "created",     "security",   "versions",   "updated"};
    return fields;
}

} // namespace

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

namespace {

// The number behind "customfield_" in the configured issue-key field, as cf[N] wants it.
std::string issueKeyFieldNumber(const config::Settings& settings) {
    std::string field = settings.GetString("serverFrom.customFieldMapping.mapping.issuekey");
    constexpr std::string_view prefix = "customfield_";
    if (field.starts_with(prefix)) {
        field.erase(0, prefix.size());
    }
    return field;
}

} // namespace

bool HoldsIssueKey(const Json& value, std::string_view key) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    if (text == key) {
        return true;
    }
    const std::string linkStart = "[" + std::string(key) + "|";
    return text.starts_with(linkStart) && text.ends_with("]");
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
    const bool allOverride = list.labelsOptions.overrideTargetLabels
                             && list.fixVersionOptions.overrideTargetVersions
                             && list.affectsVersionOptions.overrideTargetVersions;
    if (conf.serverFrom.syncOtherSystemFields && !allOverride) {
        return true;
    }
    const auto& workflow = conf.syncSettings.workflowStatus;
    return workflow.enabled && workflow.direction == "two-way";
}

std::vector<std::string> SearchHelperService::searchFields() const {
    std::vector<std::string> fields = fullFieldList();
    const std::string& requestType = m_syncMeta.SyncConfig.serverFrom.customFields.requestType;
    if (!requestType.empty()) {
        fields.push_back(requestType);
    }
    return fields;
}

namespace {

// Issues a skipping read asks for at once: the enhanced search's largest page of bare ids.
constexpr int kSkipPageSize = 5000;

// A bounded number of Cloud cursors: losing one costs a skipping read, never a wrong page.
constexpr size_t kMaxCursors = 1024;

bool lastPage(const jira::SearchJQLResults& answer) {
    return answer.IsLast || answer.NextPageToken.empty();
}

} // namespace

void SearchHelperService::NoteCreatedIssue(std::string_view sourceKey,
                                           std::string_view issueID) const {
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(issueID.data(), issueID.data() + issueID.size(), id);
    if (ec != std::errc() || end != issueID.data() + issueID.size()) {
        return;
    }
    m_createdFor[std::string(sourceKey)] = id;
    m_createdOnTarget.push_back(id);
    if (m_createdOnTarget.size() > kMaxReconciledIssues) {
        m_createdOnTarget.pop_front();
    }
}

std::vector<std::int64_t> SearchHelperService::reconciled(std::string_view sourceKey) const {
    std::vector<std::int64_t> ids;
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

// Searches are made through the run's clients and through per-page clients of the same
// sites; the base URL tells them apart when the client is not the run's own.
bool SearchHelperService::onSource(const jira::Client& client) const {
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
    if ((source ? conf.serverFrom : conf.serverTo).isCloud) {
        return enhancedPage(client, source, query);
    }
    jira::SearchRequest request;
    request.Jql = std::string(query.jql);
    request.StartAt = query.start;
    request.MaxResults = kSearchPageSize;
    request.Fields = query.fields;
    if (query.expandChangelog) {
        request.Expand = {"changelog"};
    }
    auto page = client.IssueService.SearchPost(request);
    if (!page) {
        return std::unexpected(*std::move(page.err));
    }
    return std::move(page.value);
}

// Only source searches page on (source pages, root collection); identity searches seldom
// read a second page, and their cursors would only crowd out the ones in use.
void SearchHelperService::remember(CursorKey key, std::string token) const {
    if (!key.source) {
        return;
    }
    if (m_cursors.size() >= kMaxCursors) {
        m_cursors.clear();
    }
    m_cursors[std::move(key)] = Cursor{std::move(token)};
}

// The token of the page that begins at start: none for the first page, the one the page
// before left behind, or else found by reading bare ids up to start (a bookmark's start
// index). nullopt when the results end before start.
Result<std::optional<std::string>> SearchHelperService::tokenAt(jira::Client& client,
                                                                bool source,
                                                                std::string_view jql,
                                                                int start) const {
    if (start <= 0) {
        return std::optional<std::string>(std::string());
    }
    const CursorKey key{source, std::string(jql), start};
    if (auto known = m_cursors.find(key); known != m_cursors.end()) {
        std::string token = std::move(known->second.token);
        m_cursors.erase(known);
        return token.empty() ? std::nullopt : std::optional<std::string>(std::move(token));
    }
    log::Info(
        Sprintf("Reading past the first %d issues of the search to reach the start index", start));
    jira::SearchJQLRequest request;
    request.Jql = std::string(jql);
    request.Fields = {"id"};
    for (int skipped = 0; skipped < start;) {
        request.MaxResults = std::min(start - skipped, kSkipPageSize);
        auto answer = client.IssueService.SearchJQL(request);
        if (!answer) {
            return std::unexpected(*std::move(answer.err));
        }
        skipped += static_cast<int>(answer.value.Issues.size());
        if (lastPage(answer.value) || answer.value.Issues.empty()) {
            return std::optional<std::string>();
        }
        request.NextPageToken = std::move(answer.value.NextPageToken);
    }
    return std::optional<std::string>(std::move(request.NextPageToken));
}

// One page of 50 issues from start through the enhanced search. Jira may answer fewer issues
// than asked for when many fields are asked for; the page is filled up from the next ones so
// that start indexes keep meaning what they mean on the paged resource.
Result<jira::SearchIssues>
SearchHelperService::enhancedPage(jira::Client& client, bool source, const PageQuery& query) const {
    jira::SearchIssues page;
    page.StartAt = query.start;
    page.MaxResults = kSearchPageSize;
    const int next = query.start + kSearchPageSize;
    auto token = tokenAt(client, source, query.jql, query.start);
    if (!token) {
        return std::unexpected(token.error());
    }
    if (!*token) {
        remember({source, std::string(query.jql), next}, "");
        return page;
    }
    jira::SearchJQLRequest request;
    request.Jql = std::string(query.jql);
    request.NextPageToken = **std::move(token);
    // Without a field list the enhanced search answers bare ids; the old default was these.
    request.Fields = query.fields.empty() ? std::vector<std::string>{"*navigable"} : query.fields;
    if (query.expandChangelog) {
        request.Expand = "changelog";
    }
    if (!source) {
        request.ReconcileIssues = reconciled(query.sourceKey);
    }
    for (;;) {
        request.MaxResults = kSearchPageSize - static_cast<int>(page.Issues.size());
        auto answer = client.IssueService.SearchJQL(request);
        if (!answer) {
            return std::unexpected(*std::move(answer.err));
        }
        const bool last = lastPage(answer.value);
        const bool empty = answer.value.Issues.empty();
        std::move(answer.value.Issues.begin(),
                  answer.value.Issues.end(),
                  std::back_inserter(page.Issues));
        if (last) {
            remember({source, std::string(query.jql), next}, "");
            break;
        }
        request.NextPageToken = std::move(answer.value.NextPageToken);
        if (empty || static_cast<int>(page.Issues.size()) >= kSearchPageSize) {
            if (!empty) {
                remember({source, std::string(query.jql), next}, request.NextPageToken);
            }
            break;
        }
    }
    page.Total = static_cast<int>(page.Issues.size());
    return page;
}

jira::SearchIssues
SearchHelperService::sourcePage(std::string_view caller, int start, std::string_view jql) const {
    auto page = searchPage(*m_syncMeta.FromJiraClient,
                           {jql, start, searchFields(), shouldExpandChangelog(), {}});
    if (!page) {
        log::Error(Sprintf("jql = (%s)", jql));
        log::Fatal(Wrap(Sprintf("error searching for issues in %s", caller), page.error()).text());
    }
    return *std::move(page);
}

jira::SearchIssues SearchHelperService::GetIssuesFrom(int start, std::string_view issueType) const {
    const std::string project = jira::JQLString(m_syncMeta.SyncConfig.serverFrom.projectkey, '\'');
    const std::string jql = issueType.empty()
                                ? Sprintf("project=%s order by created asc", project)
                                : Sprintf("project=%s and issuetype=%s order by created asc",
                                          project,
                                          jira::JQLString(issueType, '\''));
    // The same fields as a JQL selection: the later steps read assignee, priority, status,
    // attachments and versions, and would otherwise see them empty and wipe the target's.
    return sourcePage("GetIssuesFrom", start, jql);
}

jira::SearchIssues SearchHelperService::GetIssuesByJQL(int start, std::string_view jql) const {
    return sourcePage("GetIssuesByJQL", start, jql);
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
    return namedSearch("SearchIssuesByJQL", client, {jql, start, {}, false});
}

Result<jira::SearchIssues> SearchHelperService::SearchIssuesByJQLWithFields(
    jira::Client& client, int start, std::string_view jql) const {
    return namedSearch("SearchIssuesByJQLWithFields",
                       client,
                       {jql, start, fullFieldList(), shouldExpandChangelog()});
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
    PageQuery query{jql, 0, {}, false, sourceKey};
    if (withFields) {
        query.fields = fullFieldList();
        query.expandChangelog = shouldExpandChangelog();
    }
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
        if (!kept || !kept->Issues.empty() || !more) {
            return kept;
        }
    }
}

Result<std::vector<std::string>> SearchHelperService::GetRootIssues(
    int start, std::string_view jql, std::vector<std::string> keys) const {
    for (;;) {
        auto pageKeys = fetchAndProcessIssues(start, jql);
        if (!pageKeys) {
            return Wrap("error getting root issues", pageKeys.error());
        }
        // A page that adds no key ends the collection, whether or not more pages exist.
        if (pageKeys->empty()) {
            return keys;
        }
        keys.insert(keys.end(), pageKeys->begin(), pageKeys->end());
        start += kSearchPageSize;
    }
}

Result<std::vector<std::string>>
SearchHelperService::fetchAndProcessIssues(int start, std::string_view jql) const {
    const jira::SearchIssues page = GetIssuesByJQL(start, jql);
    if (!page.WarningMessages.empty() || !page.ErrorMessages.empty()) {
        return Fail(Sprintf("problem getting root issues: %v ; %v",
                            ListText(page.WarningMessages),
                            ListText(page.ErrorMessages)));
    }
    const bool sourceIsCloud = m_syncMeta.SyncConfig.serverFrom.isCloud;
    std::vector<std::string> keys;
    for (const jira::Issue& issue : page.Issues) {
        const auto& fields = issue.Fields;
        const bool hasParent =
            fields.has_value() && fields->Parent.has_value() && !fields->Parent->Key.empty();
        const bool isSubtask = fields.has_value() && fields->Type.Subtask;
        if (hasParent && (isSubtask || sourceIsCloud)) {
            keys.push_back(fields->Parent->Key);
            auto above = fetchRootByKey(fields->Parent->Key);
            if (!above) {
                return std::unexpected(above.error());
            }
            keys.insert(keys.end(), above->begin(), above->end());
        }
        if (!sourceIsCloud) {
            if (auto epic = getEpicLink(issue.Key)) {
                keys.push_back(*epic);
                auto above = fetchRootByKey(*epic);
                if (!above) {
                    return std::unexpected(above.error());
                }
                keys.insert(keys.end(), above->begin(), above->end());
            }
        }
    }
    return keys;
}

Result<std::vector<std::string>> SearchHelperService::fetchRootByKey(std::string_view key) const {
    // The key comes from an issue field; as a string literal it cannot extend the query.
    return GetRootIssues(0, "issuekey = " + jira::JQLString(key), {});
}

std::optional<std::string> SearchHelperService::getEpicLink(std::string_view key) const {
    auto custom = m_syncMeta.FromJiraClient->IssueService.GetCustomFields(key);
    if (!custom) {
        log::Info(Sprintf("problem getting custom fields of issue (%s) %v", key, *custom.err));
        return std::nullopt;
    }
    const std::string& epicField = m_syncMeta.SyncConfig.serverFrom.customFields.epicLink;
    const auto it = custom.value.find(epicField);
    if (it == custom.value.end() || !it->second.is_string()) {
        return std::nullopt;
    }
    return it->second.get<std::string>();
}

Result<jira::SearchIssues> SearchHelperService::SearchSyncedIssue(std::string_view projectKey,
                                                                  std::string_view searchKey,
                                                                  bool isEpic,
                                                                  bool withFields) const {
    const config::Config& conf = m_syncMeta.SyncConfig;
    if (conf.serverTo.getIssueByIssuekeyCustomfield) {
        const std::string number = issueKeyFieldNumber(m_syncMeta.ConfigSettings);
        const std::string jql = Sprintf(
            "project = %s and cf[%s] ~ %s", jira::JQLString(projectKey), number, jira::JQLString(searchKey));
        return identitySearch(jql, searchKey, withFields, [&](jira::SearchIssues page) {
            return filterByIssueKeyField(std::move(page), "customfield_" + number, searchKey);
        });
    }
    const std::string wanted = Sprintf("%s%s)", isEpic ? "(epic:" : "(", searchKey);
    const std::string jql =
        Sprintf("project = %s and summary ~ %s", jira::JQLString(projectKey), jira::JQLString(wanted));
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
    result.Total = static_cast<int>(result.Issues.size());
    return result;
}

jira::SearchIssues filterExistingIssueSearchWithFields(jira::SearchIssues result,
                                                       std::string_view key) {
    const std::string identifier = "(" + std::string(key) + ")";
    std::vector<jira::Issue> kept;
    for (jira::Issue& issue : result.Issues) {
        std::string summary = issue.Fields ? issue.Fields->Summary : std::string();
        for (size_t pos = summary.find("epic:"); pos != std::string::npos;
             pos = summary.find("epic:", pos)) {
            summary.erase(pos, 5);
        }
        if (TrimSpace(summary).ends_with(identifier)) {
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

std::string CleanSummary(std::string_view summary) {
    static const RE2 marker(R"(RAZido\(\w+-\d+\)\s*)");
    std::string cleaned(summary);
    RE2::GlobalReplace(&cleaned, marker, "");
    return std::string(TrimSpace(cleaned));
}

} // namespace quorvex::run
