// The whole comment list of an issue: the comments that came with the issue record when
// they are all there, else the site's pages of them.
#pragma once

#include "core/error.hpp"
#include "jira/issue_service.hpp"
#include "jira/records.hpp"
#include "sync/push_context.hpp"

#include <optional>
#include <vector>

namespace quorvex::content {

// Every comment of issue, oldest first. A record whose comment field holds fewer comments
// than its total (or no comment field at all) is completed through service; a failed read
// returns the error, never a partial list.
Result<std::vector<jira::Comment>> IssueComments(const jira::Issue& issue,
                                                 const jira::IssueService& service);

// IssueComments for a copy step: a failed read is logged ("Reading Comments Error: %s") and
// marks the run failed, since nothing can be copied without knowing what is there.
std::optional<std::vector<jira::Comment>> readIssueComments(sync::PushContext& ctx,
                                                            const jira::Issue& issue,
                                                            const jira::IssueService& service);

} // namespace quorvex::content
