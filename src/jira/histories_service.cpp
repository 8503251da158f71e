/*
 * Reads an issue's change log: from Cloud it fetches all pages through IssueService, following
 * each page's nextPage link, and for Server it takes the histories already on the issue record.
 * The set of start indexes already asked for stops the Cloud loop if a link repeats. NewestChange
 * picks the latest creation time from any list of histories.
 */
#include "jira/histories_service.hpp"

#include "core/text.hpp"
#include "http/url.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"

#include <set>
#include <utility>

namespace quorvex::jira {

namespace {

// Both values are kept as text because they are passed on to the change-log request as the link
// gave them.
struct PageRequest {
    std::string startAt;
    std::string maxResults;
};

// The startAt and maxResults of the page a nextPage link names; an absent maxResults is
// sent as empty text, an absent startAt means the link is no use.
std::optional<PageRequest> nextPageRequest(const std::string& nextPage) {
    // For example, a link ending in "?startAt=100&maxResults=50" yields {"100", "50"}; one with no
    // startAt, or an empty one, yields nullopt.
    auto url = http::Url::Parse(nextPage);
    if (!url) {
        return std::nullopt;
    }
    auto startAt = http::QueryValue(url->RawQuery, "startAt");
    if (!startAt || startAt->empty()) {
        return std::nullopt;
    }
    return PageRequest{*std::move(startAt),
                       http::QueryValue(url->RawQuery, "maxResults").value_or("")};
}

} // namespace

Result<std::vector<History>>
HistoriesService::getCloudIssueAllChangeLogs(std::string_view issueKey) const {
    std::vector<History> all;
    // The first request asks for 100 entries from index 0; later requests use whatever the
    // nextPage link names.
    PageRequest request{"0", "100"};
    std::set<std::string> asked;
    for (;;) {
        asked.insert(request.startAt);
        auto page = client->IssueService.CloudGetIssueChangeLogs(
            issueKey, request.startAt, request.maxResults);
        if (!page) {
            return Fail(std::move(page).error());
        }
        for (History& history : page->Values) {
            all.push_back(std::move(history));
        }
        if (page->LastPage) {
            return all;
        }
        auto next = nextPageRequest(page->NextPage);
        // A link back to a start index already read would repeat pages forever, so it is treated
        // like a missing link and ends with an error.
        if (!next || asked.contains(next->startAt)) {
            // The nextPage link is redacted before it goes into the error text.
            return Fail(Sprintf("change log of issue (%s): the page at %s is not the last but "
                                "names no further page (nextPage %q)",
                                issueKey,
                                request.startAt,
                                http::RedactURL(page->NextPage)));
        }
        request = *std::move(next);
    }
}

Result<std::optional<std::vector<History>>> HistoriesService::ChangeLog(const Issue& issue,
                                                                        bool isCloud) const {
    if (isCloud) {
        auto all = getCloudIssueAllChangeLogs(issue.Key);
        if (!all) {
            return std::unexpected(all.error());
        }
        return std::optional<std::vector<History>>(*std::move(all));
    }
    // A Server record read without expand=changelog carries no changelog, which gives nullopt
    // rather than an empty list.
    if (!issue.Changelog) {
        return std::optional<std::vector<History>>();
    }
    // The histories are copied out of the issue record; the issue itself is left unchanged.
    return std::optional<std::vector<History>>(issue.Changelog->Histories);
}

std::optional<Time> NewestChange(const std::vector<History>& histories) {
    std::optional<Time> newest;
    for (const History& history : histories) {
        // The comparison is strict, so when entries tie for the newest time the first one found is
        // kept; an empty list leaves newest empty.
        if (!newest || history.Created > *newest) {
            newest = history.Created;
        }
    }
    return newest;
}

} // namespace quorvex::jira
