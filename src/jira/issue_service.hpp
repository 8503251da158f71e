// IssueService: the issue operations of a Jira Client (read, search, edit, comments,
// transitions, remote links, properties, change logs, attachment download and upload).
#pragma once

#include "core/json.hpp"
#include "jira/records.hpp"
#include "jira/service_result.hpp"
#include "jira/upload.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jira {

class Client;

// Body of Cloud's enhanced JQL search, which replaced the startAt-paged search there: paged
// by token, only issue ids unless fields are named, "expand" one comma-separated text, and
// eventually consistent unless fresh issues are named for reconciliation (at most 50 ids).
// Empty members are left out of the JSON.
struct SearchJQLRequest {
    std::string Jql;
    std::string NextPageToken;
    int MaxResults = 0;
    std::vector<std::string> Fields;
    std::string Expand;
    std::vector<std::string> Properties;
    std::vector<std::int64_t> ReconcileIssues;
};

// One page of the enhanced search: no total; a further page exists while the answer holds
// a NextPageToken and is not marked last.
struct SearchJQLResults {
    std::vector<Issue> Issues;
    std::string NextPageToken;
    bool IsLast = false;
};

QUORVEX_JSON_DECLARE(SearchJQLRequest);
QUORVEX_JSON_DECLARE(SearchJQLResults);

struct IssueService {
    Client* client = nullptr;

    // The answer comes back with its body open: the caller streams the file out of it
    // and closes it.
    DoResult DownloadAttachment(std::string_view attachmentID) const;

    // Streams the source into a new attachment of the issue; the source is read once and
    // not closed here.
    ServiceResult<std::vector<Attachment>> PostAttachment(std::string_view issueKeyOrID,
                                                          ReadFunc r,
                                                          std::string_view attachmentName) const;

    ServiceResult<RemoteLink> AddRemoteLink(std::string_view issueKeyOrID,
                                            const RemoteLink& link) const;
    ServiceResult<std::vector<RemoteLink>> GetRemoteLinks(std::string_view issueKeyOrID) const;

    ServiceResult<TransitionResponse> GetTransition(std::string_view issueKeyOrID,
                                                    std::string_view transitionID) const;
    DoResult DoTransition(std::string_view issueKeyOrID, std::string_view transitionID) const;

    // Only the comment's body is sent.
    ServiceResult<Comment> AddComment(std::string_view issueKey, const Comment& comment) const;
    // Only the comment's body is sent; the answer is the edited comment.
    ServiceResult<Comment> UpdateComment(std::string_view issueKey, const Comment& comment) const;
    // One page of the issue's comments, oldest first; the site may answer fewer than asked.
    ServiceResult<Comments>
    GetComments(std::string_view issueKeyOrID, int startAt, int maxResults) const;
    // The issue's comments from startAt on, read page by page until the site's total is
    // reached.
    ServiceResult<std::vector<Comment>> GetAllComments(std::string_view issueKeyOrID,
                                                       int startAt = 0) const;

    // The map is sent as it is (the push sends {"fields": {...}}).
    DoResult UpdateIssue(std::string_view issueKey, const std::map<std::string, Json>& data) const;

    ServiceResult<Issue> GetIssue(std::string_view issueKeyOrID,
                                  const GetQueryOptions* options = nullptr) const;

    ServiceResult<SearchIssues> SearchPost(const SearchRequest& request) const;
    ServiceResult<SearchIssues> SearchGet(std::string_view jql,
                                          const SearchOptions* options = nullptr) const;
    // POST rest/api/2/search/jql: version 2, because version 3 answers descriptions and
    // comment bodies as documents instead of the wiki text the sync reads and writes.
    ServiceResult<SearchJQLResults> SearchJQL(const SearchJQLRequest& request) const;

    // The members of the issue's "fields" whose id contains "customfield", nulls kept.
    ServiceResult<CustomFields> GetCustomFields(std::string_view issueKey) const;
    // The same for an issue at hand: taken from the issue when the read that brought it
    // asked for every field, read with GetCustomFields otherwise.
    ServiceResult<CustomFields> CustomFieldsOf(const Issue& issue) const;

    Result<CloudIssueChangelog> CloudGetIssueChangeLogs(std::string_view issueKeyOrID,
                                                        std::string_view startAt,
                                                        std::string_view maxResults) const;

    ServiceResult<EntityProperty> GetIssueProperty(std::string_view issueKey,
                                                   std::string_view propertyKey) const;
    DoResult SetIssueProperty(std::string_view issueKey,
                              std::string_view propertyKey,
                              const Json& value) const;
};

} // namespace quorvex::jira
