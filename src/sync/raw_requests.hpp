// The few requests the push sends straight to absolute URLs of the target site (issue
// create and edit, remote links, comments), and the rules by which their answers count.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <string>
#include <string_view>

namespace quorvex::http {
struct Request;
} // namespace quorvex::http

namespace quorvex::jira {
struct MirrantAuth;
struct CreateIssueResponse;
struct JiraResponse;
} // namespace quorvex::jira

namespace quorvex::sync {

// A request to an absolute URL with body (when given) encoded as JSON, <, > and & escaped,
// followed by a line feed; authentication is added by the client that sends it.
Result<http::Request> GetRequest(std::string_view method, const std::string& url, const Json* body);

// The answer checks' errors are prefixed with the method and URL (credentials left out), and
// show at most the first 1,024 bytes of a body.

// POST that creates an issue; the answer carries the new issue's id and key (an answer
// without an id fails: the issue may exist or not, and only the next run can tell).
Result<jira::CreateIssueResponse>
postIssue(const std::string& url, const Json& body, const jira::MirrantAuth& bundle);

// PUT that edits an issue or a comment; 204 with no body is a success.
Result<jira::CreateIssueResponse>
put(const std::string& url, const Json& body, const jira::MirrantAuth& bundle);

// POST of a remote link or a comment.
Result<jira::JiraResponse>
postJSON(const std::string& url, const Json& body, const jira::MirrantAuth& bundle);

// What came back from one raw request, as the answer checks below see it.
struct RawAnswer {
    int status = 0;
    std::string body;
    bool readError = false;     // the body could not be read to its end; body holds what was read
    std::string readCause = {}; // why, when known
};

enum class IssueRequest { Post, Put };

// The answer rules of postIssue (Post) and put (Put).
Result<jira::CreateIssueResponse> checkIssueAnswer(IssueRequest kind, const RawAnswer& answer);

// The answer rules of postJSON.
Result<jira::JiraResponse> checkJSONAnswer(const RawAnswer& answer);

} // namespace quorvex::sync
