// What a finished upload attempt means: success, a failure with its message, or (a 504 from
// Jira Cloud, whose gateway gives up on long uploads that still arrive) a look at the
// receiving issue for the file.
#include "content/attachments.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"

#include <re2/re2.h>

#include <algorithm>

namespace quorvex::content {
namespace {

// HTTP Gateway Timeout, the one status after which the receiving issue is searched for the file.
constexpr int kGatewayTimeout = 504;

} // namespace

quorvex::Status handleUploadResponse(const AttachmentUploadContext* uploadCtx, Clock& clock) {
    if (uploadCtx == nullptr) {
        log::Error("attachmentUploadCtx is nil");
        return Fail("attachmentUploadCtx cannot be nil");
    }
    const AttachmentUploadContext& u = *uploadCtx;
    // No error on the attempt means success; the status code of the answer is not looked at.
    if (!u.Error) {
        return {};
    }
    // Only a 504 that came with an answer from a Cloud site leads to the search; every other error
    // is logged and returned as it came.
    if (u.UploadResp == nullptr || u.UploadResp->StatusCode != kGatewayTimeout
        || !u.Server.isCloud) {
        logAttachmentError(u.UploadResp, *u.Error, u.Server.host, u.FileSizeMB);
        return Fail(*u.Error);
    }
    log::Warning(Sprintf("Encountered a known 504 issue when uploading a large attachment on "
                         "cloud. Checking if the attachment: (%s) was uploaded.",
                         u.Attachment->GetFilename()));
    // Ten reads with a wait before each but the first: up to nine waits of kAttachmentRetryWait,
    // 90 seconds in all.
    quorvex::Status found = retryAttachmentSync(
        kUploadCheckAttempts, [&] { return checkUploadedAttachment(u); }, clock);
    if (!found) {
        logAttachmentError(u.UploadResp, found.error(), u.Server.host, u.FileSizeMB);
    }
    return found;
}

quorvex::Status checkUploadedAttachment(const AttachmentUploadContext& uploadCtx) {
    jira::GetQueryOptions options;
    options.Expand = "attachments";
    // Expand asks for the attachment list to come with the issue, which the search below needs.
    auto issue = uploadCtx.Client->IssueService.GetIssue(uploadCtx.IssueKey, &options);
    if (issue.err) {
        return Fail(Wrap(
            Sprintf("failed to retrieve issue (%s) in handleUploadResponse", uploadCtx.IssueKey),
            *issue.err));
    }
    if (issue.value.Fields && !issue.value.Fields->Attachments.empty()) {
        std::vector<jira::Attachment> attachments = issue.value.Fields->Attachments;
        // Sorted with jira::AttachmentByDateCreated; since any match succeeds, the order only
        // decides which match is logged.
        std::stable_sort(attachments.begin(), attachments.end(), jira::AttachmentByDateCreated{});
        // Either marker word, or none: any copy of the sent attachment counts. The id is
        // quoted so that it can only ever match itself.
        const RE2 pattern(Sprintf(R"(Attachment(-ID|-To-ID)?-%s\])",
                                  RE2::QuoteMeta(uploadCtx.Attachment->GetID())),
                          RE2::Quiet);
        // RE2::Quiet keeps RE2 from logging a bad pattern itself; the error is returned instead.
        if (!pattern.ok()) {
            return Fail(Wrap("failed to compile regex pattern", quorvex::Error(pattern.error())));
        }
        for (const jira::Attachment& a : attachments) {
            if (RE2::PartialMatch(a.Filename, pattern)) {
                log::Info(Sprintf("Attachment was found on the issue. It was successfully "
                                  "uploaded. Filename: %s ID: %s",
                                  a.Filename,
                                  a.ID));
                return {};
            }
        }
    }
    // Also reached when the issue came without fields or without attachments.
    return Fail("Attachment not found. It was not successfully uploaded");
}

void logAttachmentError(const jira::Response* uploadResp,
                        const quorvex::Error& err,
                        std::string_view host,
                        double fileSizeMB) {
    // The receiving site's settings page, the host followed by the path, appended to the first two
    // messages.
    const std::string settings = Sprintf("%s/secure/admin/ViewAttachmentSettings.jspa", host);
    // No answer at all is reported as a time-out, with the file size to compare against the site's
    // limit.
    if (uploadResp == nullptr) {
        log::Error(Sprintf("Timeout error when adding attachments to server: %s. Err: %v. Trying "
                           "to upload attachment with size: %.2f MB. Please check the "
                           "attachments configuration. %s",
                           host,
                           err,
                           fileSizeMB,
                           settings));
        return;
    }
    // A 404 gets the settings hint because, as the message says, Jira also answers 404 for an
    // attachment over the configured size.
    if (uploadResp->StatusCode == 404) {
        log::Error(Sprintf("Error adding attachments to server: %s. HTTP Status: %d. Note that "
                           "Jira also outputs a 404 when the attachment size exceeds the "
                           "configuration. Please check the attachments configuration. %s",
                           host,
                           uploadResp->StatusCode,
                           settings));
        return;
    }
    log::Error(Sprintf("Error adding attachments to server: %s. HTTP Status: %d. Err: %v.",
                       host,
                       uploadResp->StatusCode,
                       err));
}

} // namespace quorvex::content
