/*
 * Copies attachments between a Jira issue and its service desk request, in whichever direction the
 * parties' variant types select. handleServiceDeskAttachments is the entry point. A request
 * created in this run gets every source attachment. For an existing request, the backward copy
 * runs first in two-way mode, then the forward copy. Towards the request, each missing file is
 * streamed from the source issue into a temporary file of the desk and then posted publicly to the
 * request. Back to the issue, it is downloaded through the service desk client and streamed into
 * the issue. Counterparts are recognised only by marker words and ids embedded in the copies' file
 * names, and every attachment that is still uncopied after its retries is counted into the
 * returned status.
 */
#include "content/sd_attachments.hpp"

#include "content/attachments.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "jira/sd_service.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

#include <algorithm>

namespace quorvex::content {
namespace {

// Whether the issue attachment has its counterpart among the request's attachments.
bool onRequest(const jira::Attachment& attachment,
               const std::vector<jira::SDAttachment>& requestAttachments) {
    // An empty request list falls straight through to false, so the attachment counts as missing.
    for (const jira::SDAttachment& other : requestAttachments) {
        // The issue attachment is itself a copy of this request attachment: its name carries the
        // "to" marker with the request attachment's id.
        if (HasAttachmentMarker(attachment.Filename, kAttachmentToMarker, other.ID)) {
            return true;
        }
        // The request attachment is a copy of this issue attachment, made by uploadTemporaryFile
        // under the plain marker and this issue attachment's id; only this case is logged.
        if (HasAttachmentMarker(other.Filename, kAttachmentMarker, attachment.ID)) {
            log::Info(Sprintf("attachment already exists: %s", other.Filename));
            return true;
        }
    }
    return false;
}

// Every source attachment (the dispatch has seen there are some) onto the new request.
bool copyAllToNewRequest(const run::PushContext& ctx,
                         const jira::Issue& source,
                         const run::TargetIssue& target) {
    // An issue created by the ordinary batch step in a service desk project has no request
    // record: it belongs to the configured desk.
    const auto* request = std::get_if<const jira::SDRequest*>(&target);
    // The id written on the request record wins when it is present and not empty; otherwise the
    // configured target desk is used.
    const std::string deskID = request != nullptr && !(*request)->ServiceDeskID.empty()
                                   ? (*request)->ServiceDeskID
                                   : ctx.conf.serverTo.serviceDesk.id;
    // The new request has nothing yet, so the whole list is sent without any marker check.
    if (auto copied = ProcessAndPostTempAttachments(
            ctx, AttachmentsOf(source), deskID, run::TargetID(target));
        !copied) {
        // The error is logged here, so callers see only false.
        log::Error(copied.error().text());
        return false;
    }
    return true;
}

// The three clients of an upload towards a request.
struct TemporaryUploadSides {
    // Reads the file from the source issue.
    std::unique_ptr<jira::Client> sending;
    // Uploads the temporary file to the target service desk.
    std::unique_ptr<jira::Client> receiving;
    // Made from the same target authentication but with the flag false, unlike the other two; it
    // posts the temporary file onto the request.
    std::unique_ptr<jira::Client> receivingREST;
};

// The first client that cannot be made becomes the error of the whole set.
Result<TemporaryUploadSides> temporaryUploadSides(const run::PushContext& ctx) {
    return TemporaryUploadSides{
        QUORVEX_TRY(AttachmentClient(
            *ctx.fromPushAuthentication, true, "Error creating source JIRA attachment client")),
        QUORVEX_TRY(AttachmentClient(
            *ctx.toPushAuthentication, true, "Error creating target JIRA attachment client")),
        QUORVEX_TRY(AttachmentClient(
            *ctx.toPushAuthentication, false, "Error creating target JIRA basic client"))};
}

// One attempt: the issue attachment streamed into a temporary file of the desk; its id.
Result<std::string> uploadTemporaryFile(const run::PushContext& ctx,
                                        const TemporaryUploadSides& sides,
                                        const jira::Attachment& attachment,
                                        std::string_view serviceDeskID) {
    log::Info(Sprintf("Attachmend ID: %s, Filename: %s", attachment.ID, attachment.Filename));
    // The source file is opened for download; an error opening it fails this attempt.
    const std::unique_ptr<jira::Response> download = QUORVEX_TRY(
        OpenDownload(sides.sending->IssueService.DownloadAttachment(attachment.ID), "attachment"));
    // The plain marker with the source id is what the second check in onRequest looks for on the
    // next run.
    const std::string name =
        AttachmentCopyName(kAttachmentMarker, attachment.ID, attachment.Filename);
    // The announced size is used only for logging and for the error report.
    const double sizeMB = AnnouncedSizeMB(*download);
    log::Info(Sprintf("Attachment size: %.2f MB", sizeMB));
    // The body is read as a stream into the upload rather than being held whole.
    auto uploaded = sides.receiving->ServiceDesk.AttachTemporaryFileStreaming(
        serviceDeskID, jira::ReadFrom(*download->Body), name);
    // The download is closed whether or not the upload succeeded.
    download->Body->Close();
    if (!uploaded) {
        logAttachmentError(uploaded.resp.get(), *uploaded.err, ctx.conf.serverTo.host, sizeMB);
        return Fail(*uploaded.err);
    }
    // Without an id the file cannot be attached; another attempt uploads it again.
    if (uploaded.value.TemporaryAttachments.empty()
        || uploaded.value.TemporaryAttachments.front().TemporaryAttachmentID.empty()) {
        return Fail(Sprintf("the service desk named no temporary attachment for %s", name));
    }
    // Only the first temporary attachment named in the reply is used.
    return uploaded.value.TemporaryAttachments.front().TemporaryAttachmentID;
}

// One attempt: the request attachment downloaded through the portal into the issue.
quorvex::Status copyRequestAttachment(const jira::Client& sending,
                                      std::string_view requestIssueID,
                                      const jira::SDAttachment& attachment,
                                      const ReceivingIssue& receiving,
                                      Clock& clock) {
    log::Info(Sprintf("Attachment ID: %s, Filename: %s", attachment.ID, attachment.Filename));
    // The file is fetched from the side that holds the request, using the request's issue id
    // together with the attachment record.
    const std::unique_ptr<jira::Response> download = QUORVEX_TRY(OpenDownload(
        sending.ServiceDesk.DownloadJSDAttachment(requestIssueID, attachment), "JSD attachments"));
    const JsdAttachment sent(attachment);
    return StreamToIssue(
        *download,
        sent,
        AttachmentCopyName(kAttachmentToMarker, attachment.ID, attachment.Filename),
        receiving,
        clock);
}

} // namespace

bool handleServiceDeskAttachments(const run::PushContext& ctx,
                                  const jira::Issue& source,
                                  run::TargetIssue target,
                                  bool targetExists,
                                  config::SyncMode mode) {
    // A target created in this run gets everything the source has.
    if (!targetExists) {
        return copyAllToNewRequest(ctx, source, target);
    }
    const auto* request = std::get_if<const jira::SDRequest*>(&target);
    // An existing target without a request record has no request attachments to compare, so
    // nothing is done and the step counts as successful.
    if (request == nullptr) {
        return true;
    }
    bool copied = true;
    if (mode == config::SyncMode::TwoWay) {
        copied = processJSDAttachments(ctx, *request, &source);
    }
    // The call comes before && copied, so the forward copy runs even when the backward one failed.
    // For example, a backward false with a forward true still returns false.
    return processJSDAttachments(ctx, &source, *request) && copied;
}

bool processJSDAttachments(const run::PushContext& ctx,
                           AttachmentParty sender,
                           AttachmentParty receiver) {
    const auto* fromIssue = std::get_if<const jira::Issue*>(&sender);
    const auto* toRequest = std::get_if<const jira::SDRequest*>(&receiver);
    // Issue to request.
    if (fromIssue != nullptr && toRequest != nullptr) {
        return processJiraToSDAttachments(ctx, **fromIssue, **toRequest);
    }
    const auto* fromRequest = std::get_if<const jira::SDRequest*>(&sender);
    const auto* toIssue = std::get_if<const jira::Issue*>(&receiver);
    // Request to issue.
    if (fromRequest != nullptr && toIssue != nullptr) {
        return processSDToJiraAttachments(ctx, **fromRequest, **toIssue);
    }
    // Two issues or two requests: nothing is copied, and this counts as success.
    return true;
}

// The request type is read only when there is something to send: an unchanged pair costs
// no request here.
bool processJiraToSDAttachments(const run::PushContext& ctx,
                                const jira::Issue& issue,
                                const jira::SDRequest& request) {
    // The request's attachments come from the fields already on the request record; nothing is
    // fetched here.
    const std::vector<jira::SDAttachment> requestAttachments =
        jira::GetAttachmentsFromRequestFields(request);
    std::vector<jira::Attachment> missing;
    for (const jira::Attachment& attachment : AttachmentsOf(issue)) {
        if (!onRequest(attachment, requestAttachments)) {
            missing.push_back(attachment);
        }
    }
    // Returning here means no client is made and the request type is not read.
    if (missing.empty()) {
        return true;
    }
    // A client that cannot be made has been logged where it failed.
    auto client = initAttachmentClient(*ctx.toPushAuthentication, false);
    if (!client) {
        return false;
    }
    // The request type's field ids are read from the desk and request type written on the request.
    auto fields =
        (*client)->ServiceDesk.GetRequestTypeFields(request.ServiceDeskID, request.RequestTypeID);
    if (!fields) {
        // The read failure is logged as info and leaves the attachments for the next run.
        log::Info(log::Message(fields.err->text()));
        return false;
    }
    // A request type without the "attachment" field cannot take files, so the sync is skipped and
    // this still counts as success.
    if (std::ranges::find(fields.value, "attachment") == fields.value.end()) {
        log::Info("attachment field does not exist. skipping attachment sync");
        return true;
    }
    log::Info(Sprintf("%d new attachments to be inserted", missing.size()));
    // The request's own desk is used here, unlike copyAllToNewRequest, which can fall back to the
    // configured desk.
    if (auto posted =
            ProcessAndPostTempAttachments(ctx, missing, request.ServiceDeskID, request.ID);
        !posted) {
        log::Error(posted.error().text());
        return false;
    }
    return true;
}

bool processSDToJiraAttachments(const run::PushContext& ctx,
                                const jira::SDRequest& request,
                                const jira::Issue& issue) {
    std::vector<jira::SDAttachment> missing;
    for (const jira::SDAttachment& attachment : jira::GetAttachmentsFromRequestFields(request)) {
        // The marker pair mirrors the one used by copyRequestAttachment and uploadTemporaryFile.
        if (!HasCounterpart(
                attachment, AttachmentsOf(issue), kAttachmentMarker, kAttachmentToMarker)) {
            missing.push_back(attachment);
        }
    }
    if (missing.empty()) {
        return true;
    }
    log::Info(Sprintf("%d new attachments to be inserted", missing.size()));
    // The request's id is passed on as the issue id from which the portal downloads.
    if (auto copied = CreateAndInsertSDAttachmentsToJira(ctx, request.ID, missing, issue.Key);
        !copied) {
        log::Error(copied.error().text());
        return false;
    }
    return true;
}

quorvex::Status
CreateAndInsertSDAttachmentsToJira(const run::PushContext& ctx,
                                   std::string_view requestIssueID,
                                   const std::vector<jira::SDAttachment>& attachments,
                                   std::string_view issueKey) {
    // The sending client uses the target authentication, because the request lives on the target.
    const auto sending = QUORVEX_TRY(
        AttachmentClient(*ctx.toPushAuthentication, true, "Error creating source JIRA client"));
    // The receiving client uses the source authentication, because the copies are posted back onto
    // the source issue.
    const auto receiving = QUORVEX_TRY(
        AttachmentClient(*ctx.fromPushAuthentication, true, "Error creating target JIRA client"));
    const ReceivingIssue to{*receiving, ctx.fromPushAuthentication->Server, issueKey};
    // Counts the attachments whose retries all failed; the loop still continues to the next one.
    size_t left = 0;
    for (const jira::SDAttachment& attachment : attachments) {
        if (!retryAttachmentCopy(
                attachment.ID,
                [&] {
                    return copyRequestAttachment(
                        *sending, requestIssueID, attachment, to, ctx.clock);
                },
                ctx.clock)) {
            ++left;
        }
    }
    // For example, one failure among three attachments gives left 1 of 3 for issueKey.
    return UncopiedAttachments(left, attachments.size(), issueKey);
}

quorvex::Status ProcessAndPostTempAttachments(const run::PushContext& ctx,
                                              const std::vector<jira::Attachment>& attachments,
                                              std::string_view serviceDeskID,
                                              std::string_view requestIssueID) {
    // All three clients are made once and shared by every attachment; a client failure ends the
    // call before any upload.
    const TemporaryUploadSides sides = QUORVEX_TRY(temporaryUploadSides(ctx));
    log::Info("Creating Temporary Attachments");
    size_t left = 0;
    for (const jira::Attachment& attachment : attachments) {
        // Set only by an attempt that succeeds; a failing attempt returns from the lambda through
        // QUORVEX_TRY before the assignment.
        std::string temporaryID;
        // Only the upload is retried; the attach below runs once.
        quorvex::Status uploaded = retryAttachmentCopy(
            attachment.ID,
            [&]() -> quorvex::Status {
                temporaryID =
                    QUORVEX_TRY(uploadTemporaryFile(ctx, sides, attachment, serviceDeskID));
                return {};
            },
            ctx.clock);
        // Without a temporary id there is nothing to attach, so the attachment is counted as left.
        if (!uploaded) {
            ++left;
            continue;
        }
        // A failed attach is not retried: the temporary file may already hang on the request.
        if (auto attached =
                postTemporaryAttachment(*sides.receivingREST, requestIssueID, temporaryID);
            !attached) {
            log::Error(attached.error().text());
            ++left;
        }
    }
    // left counts both failed uploads and failed attaches, out of the total that were tried.
    return UncopiedAttachments(left, attachments.size(), requestIssueID);
}

quorvex::Status postTemporaryAttachment(const jira::Client& client,
                                        std::string_view requestIssueID,
                                        std::string_view temporaryID) {
    jira::RequestAttachment body;
    // Each post attaches exactly one temporary file.
    body.TemporaryAttachmentIds = {std::string(temporaryID)};
    // Public makes the attachment visible to the request's customers.
    body.Public = true;
    jira::DoResult posted = client.ServiceDesk.PostAttachments(body, requestIssueID);
    if (!posted) {
        // The server's reply is logged only when the error carries an HTTP status detail.
        if (const auto* detail = posted.err->Find<http::StatusDetail>()) {
            log::Error(Sprintf("Failed to post attachment to request, server response: %s",
                               detail->BodySnippet));
        }
        return Fail(Sprintf("failed to post attachment to request: %v", *posted.err));
    }
    log::Info(Sprintf("Attachment posted successfully to request: %s", requestIssueID));
    return {};
}

} // namespace quorvex::content
