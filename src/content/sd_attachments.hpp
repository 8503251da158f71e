// Attachments between a source issue and its service desk request: towards the request a
// file becomes a temporary file of the service desk, then a public attachment of the
// request; back to the issue it is downloaded through the customer portal and posted like
// any attachment. The marked copy names are the only state, as between two issues.
#pragma once

#include "config/config.hpp"
#include "core/error.hpp"
#include "jira/records.hpp"
#include "run/target_issue.hpp"

#include <string_view>
#include <variant>
#include <vector>

namespace quorvex::jira {
class Client;
} // namespace quorvex::jira

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::content {

// One side of an attachment copy: the Jira issue or the service desk request.
using AttachmentParty = std::variant<const jira::Issue*, const jira::SDRequest*>;

// The attachment step when the target is a service desk: every source attachment onto a
// request created in this run (whatever its request type); the missing ones onto an
// existing request (after the request's missing ones back onto the source, in two-way mode).
// Failures are logged; false when an attachment was left for the next run.
[[nodiscard]] bool handleServiceDeskAttachments(const run::PushContext& ctx,
                                                const jira::Issue& source,
                                                run::TargetIssue target,
                                                bool targetExists,
                                                config::SyncMode mode);

// Copies the sender's attachments that the receiver lacks: issue to request or request to
// issue; any other pair copies nothing. False when one was left for the next run.
bool processJSDAttachments(const run::PushContext& ctx,
                           AttachmentParty sender,
                           AttachmentParty receiver);

// The issue's attachments that are neither copies of the request's attachments nor copied
// there yet, attached to the request; nothing when its request type has no attachment field
// (the request type is read only when some attachment is missing). False when one was left
// for the next run, the request type's fields unread included.
bool processJiraToSDAttachments(const run::PushContext& ctx,
                                const jira::Issue& issue,
                                const jira::SDRequest& request);

// The request's attachments that are neither copies of the issue's attachments nor copied
// there yet, posted to the issue. False when one was not copied.
bool processSDToJiraAttachments(const run::PushContext& ctx,
                                const jira::SDRequest& request,
                                const jira::Issue& issue);

// Copies each request attachment to the issue issueKey under its marked name, each with up
// to three attempts; one that fails them all is logged and skipped. Fails when a client
// cannot be made or an attachment was not copied.
quorvex::Status
CreateAndInsertSDAttachmentsToJira(const run::PushContext& ctx,
                                   std::string_view requestIssueID,
                                   const std::vector<jira::SDAttachment>& attachments,
                                   std::string_view issueKey);

// Uploads each issue attachment as a temporary file of the service desk under its marked
// name (up to three attempts) and attaches it publicly to the request. Failures are logged
// and the next attachment follows; fails when a client cannot be made or an attachment was
// not attached.
quorvex::Status ProcessAndPostTempAttachments(const run::PushContext& ctx,
                                              const std::vector<jira::Attachment>& attachments,
                                              std::string_view serviceDeskID,
                                              std::string_view requestIssueID);

// Attaches the temporary file to the request as a public attachment.
quorvex::Status postTemporaryAttachment(const jira::Client& client,
                                        std::string_view requestIssueID,
                                        std::string_view temporaryID);

} // namespace quorvex::content
