// The whole comment list of an issue (the comments that came with the issue record when
// they are all there, else the site's pages of them) or of a service desk request, and the
// report of a comment a site refused.
#pragma once

#include "core/error.hpp"
#include "jira/issue_service.hpp"
#include "jira/records.hpp"
#include "jira/sd_service.hpp"

#include <optional>
#include <vector>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::content {

// The fields of issue, or null when its record came without them.
inline const jira::IssueFields* fieldsOf(const jira::Issue& issue) {
    return issue.Fields ? &*issue.Fields : nullptr;
}

// Every comment of issue, oldest first. A record whose comment field holds fewer comments
// than its total (or no comment field at all) is completed through service; a failed read
// returns the error, never a partial list.
Result<std::vector<jira::Comment>> IssueComments(const jira::Issue& issue,
                                                 const jira::IssueService& service);

// IssueComments for a copy step: a failed read is logged ("Reading Comments Error: %s") and
// marks the run failed, since nothing can be copied without knowing what is there.
std::optional<std::vector<jira::Comment>> readIssueComments(run::PushContext& ctx,
                                                            const jira::Issue& issue,
                                                            const jira::IssueService& service);

// Every comment of the request, oldest first. A failed read is logged ("error retrieving
// service desk comments") and marks the run failed, as for an issue.
std::optional<std::vector<jira::SDComment>> readRequestComments(run::PushContext& ctx,
                                                                const jira::SDRequest& request,
                                                                const jira::SdService& desk);

// A comment the receiving site refused: the error and the answer's status are logged, and
// the run is marked failed, since the site now lacks that comment.
void logRefusedComment(run::PushContext& ctx,
                       const quorvex::Error& err,
                       const jira::Response* resp);

} // namespace quorvex::content
