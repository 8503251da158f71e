// Comments between a source issue and its service desk request: every copy posted to the
// request is public and never edited afterwards; request comments copied back have their
// image thumbnails pointed at the names the request's files bear on the issue. The markers
// in the copies are the only state, as between two issues.
#pragma once

#include "config/config.hpp"
#include "content/comment_sync.hpp"
#include "jira/records.hpp"
#include "run/target_issue.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::content {

// One side of a comment copy: the Jira issue or the service desk request.
using CommentParty = std::variant<const jira::Issue*, const jira::SDRequest*>;

// The comment step when the target is a service desk: every source comment onto a request
// created in this run; the missing ones onto an existing request (after the request's
// missing ones back onto the source, in two-way mode).
void handleServiceDeskComments(run::PushContext& ctx,
                               const CommentSites& sites,
                               const jira::Issue& source,
                               run::TargetIssue target,
                               bool targetExists,
                               config::SyncMode mode);

// Copies the sender's comments that the receiver lacks: issue to request or request to
// issue; any other pair copies nothing.
void processJSDComments(run::PushContext& ctx,
                        const CommentSites& sites,
                        CommentParty sender,
                        CommentParty receiver);

// The issue's comments that are neither copies of the request's comments nor copied there
// yet, posted to the request as public copies.
void processJiraToSDComments(run::PushContext& ctx,
                             const CommentSites& sites,
                             const jira::Issue& issue,
                             const jira::SDRequest& request);

// The request's comments that are neither copies of the issue's comments nor copied there
// yet, posted to the issue. Priority comments, empty comments and the comments the request
// shows for files this tool attached stay where they are.
void processSDToJiraComments(run::PushContext& ctx,
                             const CommentSites& sites,
                             const jira::SDRequest& request,
                             const jira::Issue& issue);

// The request comments as Jira comments for the copy back to the issue with id issueID:
// the author's key as name, the creation time as both times, thumbnails matched to the
// issue's attachments when attachments are synced. The issue is read once, when a comment
// first needs it; a read that finds nothing or reports messages ends the run.
std::vector<jira::Comment> convertJSDComments(const run::PushContext& ctx,
                                              const CommentSites& sites,
                                              const std::vector<jira::SDComment>& comments,
                                              std::string_view issueID);

// text with each image thumbnail reference "!NAME|thumbnail!" naming instead the last of
// the issue's attachments whose file name holds NAME; references without such an
// attachment stay as they are.
std::string mergeTextAndAttachment(std::string_view text, const jira::Issue& issue);

} // namespace quorvex::content
