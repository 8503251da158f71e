// The few requests the push sends straight to absolute URLs of the target site (issue
// create and edit, remote links, comments), and the rules by which their answers count.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <string>

namespace quorvex::jira {
struct MirrantAuth;
struct CreateIssueResponse;
struct JiraResponse;
} // namespace quorvex::jira

namespace quorvex::sync {

// POST that creates an issue; the answer carries the new issue's id and key.
Result<jira::CreateIssueResponse>
postIssue(const std::string& url, const Json& body, const jira::MirrantAuth& bundle);

// PUT that edits an issue or a comment; 204 with no body is a success.
Result<jira::CreateIssueResponse>
put(const std::string& url, const Json& body, const jira::MirrantAuth& bundle);

// POST of a remote link or a comment.
Result<jira::JiraResponse>
postJSON(const std::string& url, const Json& body, const jira::MirrantAuth& bundle);

} // namespace quorvex::sync
