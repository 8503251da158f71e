#include "jira/cloud_search_pager.hpp"

#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"

#include <algorithm>
#include <iterator>

namespace quorvex::jira {

namespace {

// Issues a skipping read asks for at once: the enhanced search's largest page of bare ids.
constexpr int kSkipPageSize = 5000;

// A bounded number of cursors: losing one costs a skipping read, never a wrong page.
constexpr size_t kMaxCursors = 1024;

bool lastPage(const SearchJQLResults& answer) {
    return answer.IsLast || answer.NextPageToken.empty();
}

} // namespace

void CloudSearchPager::remember(CursorKey key, std::string token) {
    if (!m_keepCursors) {
        return;
    }
    if (m_cursors.size() >= kMaxCursors) {
        m_cursors.clear();
    }
    m_cursors[std::move(key)] = std::move(token);
}

// The token of the page that begins at start: none for the first page, the one the page
// before left behind, or else found by reading bare ids up to start. nullopt when the results
// end before start.
Result<std::optional<std::string>>
CloudSearchPager::tokenAt(Client& client, std::string_view jql, int start) {
    if (start <= 0) {
        return std::optional<std::string>(std::string());
    }
    if (auto known = m_cursors.find({std::string(jql), start}); known != m_cursors.end()) {
        std::string token = std::move(known->second);
        m_cursors.erase(known);
        return token.empty() ? std::nullopt : std::optional<std::string>(std::move(token));
    }
    log::Info(
        Sprintf("Reading past the first %d issues of the search to reach the start index", start));
    SearchJQLRequest request;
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

Result<SearchIssues> CloudSearchPager::Page(Client& client, const StartIndexQuery& query) {
    SearchIssues page;
    page.StartAt = query.start;
    page.MaxResults = query.pageSize;
    const int next = query.start + query.pageSize;
    auto token = tokenAt(client, query.jql, query.start);
    if (!token) {
        return std::unexpected(token.error());
    }
    if (!*token) {
        remember({std::string(query.jql), next}, "");
        return page;
    }
    SearchJQLRequest request;
    request.Jql = std::string(query.jql);
    request.NextPageToken = **std::move(token);
    // Without a field list the enhanced search answers bare ids; the old default was these.
    request.Fields = query.fields.empty() ? std::vector<std::string>{"*navigable"} : query.fields;
    if (query.expandChangelog) {
        request.Expand = "changelog";
    }
    request.Properties = query.properties;
    request.ReconcileIssues = query.reconcileIssues;
    for (;;) {
        request.MaxResults = query.pageSize - static_cast<int>(page.Issues.size());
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
            remember({std::string(query.jql), next}, "");
            break;
        }
        request.NextPageToken = std::move(answer.value.NextPageToken);
        if (empty || static_cast<int>(page.Issues.size()) >= query.pageSize) {
            if (!empty) {
                remember({std::string(query.jql), next}, request.NextPageToken);
            }
            break;
        }
    }
    page.Total = static_cast<int>(page.Issues.size());
    return page;
}

} // namespace quorvex::jira
