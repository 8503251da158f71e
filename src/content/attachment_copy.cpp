// The copy of a list of attachments: each file streamed from the sending site's download
// straight into the receiving site's upload, every attempt from a fresh download.
#include "config/urls.hpp"
#include "content/attachments.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "http/client.hpp"
#include "http/retry.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

#include <charconv>

namespace quorvex::content {
namespace {

// Bytes per MiB, so a Content-Length of 5242880 becomes 5.00 in the size logs.
constexpr double kMiB = 1024.0 * 1024.0;

// The two ends of one list's copy.
struct CopySides {
    // Both clients are made once per list in CreateAndInsertAttachments and shared by every
    // attachment and every attempt; if either cannot be made, the list fails before any copy.
    std::unique_ptr<jira::Client> sending;
    std::unique_ptr<jira::Client> receiving;
    // Refers to the receiving bundle's Server, so that bundle must outlive the copy of the list.
    const config::Server& receivingServer;
    // kAttachmentMarker for copies towards the target, kAttachmentToMarker for copies back to the
    // source.
    std::string_view marker;
};

// The Content-Length of the download; -1 when it announced none (a chunked answer).
std::int64_t announcedLength(const jira::Response& download) {
    const std::string text = download.Header.Get("Content-Length");
    std::int64_t length = -1;
    // from_chars takes only plain decimal digits with an optional minus: "1048576" gives 1048576,
    // while " 12", "12abc", "-5" or a value beyond int64 fail one of the checks below and give -1.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || length < 0) {
        return -1;
    }
    return length;
}

// One attempt for one attachment that opens its own download on each call, since an upload attempt
// consumes the stream and a retry has to start again from the first byte.
quorvex::Status copyAttachment(const CopySides& sides,
                               const jira::Attachment& attachment,
                               std::string_view issueKey,
                               Clock& clock) {
    log::Info(Sprintf("Attachment ID: %s, Filename: %s", attachment.ID, attachment.Filename));
    const std::unique_ptr<jira::Response> download = QUORVEX_TRY(
        OpenDownload(sides.sending->IssueService.DownloadAttachment(attachment.ID), "attachment"));
    // sent refers to attachment, which stays in the caller's list for the whole call.
    const JiraAttachment sent(attachment);
    return StreamToIssue(*download,
                         sent,
                         AttachmentCopyName(sides.marker, attachment.ID, attachment.Filename),
                         {*sides.receiving, sides.receivingServer, issueKey},
                         clock);
}

} // namespace

double AnnouncedSizeMB(const jira::Response& download) {
    // A missing length, -1 bytes, becomes about -0.00000095 here, which stays negative for the
    // callers.
    return static_cast<double>(announcedLength(download)) / kMiB;
}

quorvex::Status StreamToIssue(jira::Response& download,
                              const AttachmentInterface& sent,
                              std::string_view name,
                              const ReceivingIssue& receiving,
                              Clock& clock) {
    const double sizeMB = AnnouncedSizeMB(download);
    log::Info(Sprintf("Attachment size: %.2f MB", sizeMB));
    // The download body is read straight into the upload rather than buffered first; it is closed
    // once PostAttachment returns, whatever the outcome.
    auto uploaded = receiving.client.IssueService.PostAttachment(
        receiving.issueKey, jira::ReadFrom(*download.Body), name);
    download.Body->Close();
    // The context points into uploaded and receiving, so it is valid only until this function
    // returns.
    AttachmentUploadContext uploadCtx;
    uploadCtx.Attachment = &sent;
    uploadCtx.IssueKey = std::string(receiving.issueKey);
    uploadCtx.FileSizeMB = sizeMB;
    uploadCtx.UploadResp = uploaded.resp.get();
    uploadCtx.Error = uploaded.err;
    uploadCtx.Server = receiving.server;
    uploadCtx.Client = &receiving.client;
    quorvex::Status handled = handleUploadResponse(&uploadCtx, clock);
    // The upload answer is closed only after the check, which reads its status code.
    if (uploaded.resp) {
        uploaded.resp->Body->Close();
    }
    // A failed check whose upload may have reached the site is re-marked UploadMayBeStored with
    // the same text, which makes retryAttachmentSync stop instead of sending the file a second
    // time.
    if (!handled
        && http::MayHaveActed(uploaded.resp.get(), uploaded.err ? &*uploaded.err : nullptr)) {
        return Fail(quorvex::Error(handled.error().text(), UploadMayBeStored{}));
    }
    return handled;
}

Result<std::unique_ptr<jira::Client>> AttachmentClient(const jira::MirrantAuth& bundle,
                                                       bool useAttachmentClient,
                                                       std::string_view context) {
    auto client = initAttachmentClient(bundle, useAttachmentClient);
    if (!client) {
        return Fail(Wrap(context, client.error()));
    }
    return client;
}

Result<std::unique_ptr<jira::Response>> OpenDownload(jira::DoResult download,
                                                     std::string_view what) {
    // Any answer that came along with the error is closed before the error is returned; on success
    // the caller owns the answer, and StreamToIssue closes its body.
    if (download.err) {
        log::Error(Sprintf("Error downloading %s: %v", what, *download.err));
        if (download.resp) {
            download.resp->Body->Close();
        }
        return Fail(*download.err);
    }
    return std::move(download.resp);
}

Result<std::unique_ptr<jira::Client>> initAttachmentClient(const jira::MirrantAuth& bundle,
                                                           bool useAttachmentClient) {
    // The flag picks the bundle's AttachmentClient over its Client; every caller in this file
    // passes true.
    const auto& httpClient = useAttachmentClient ? bundle.AttachmentClient : bundle.Client;
    // A missing client would make NewClient fall back to one without authentication.
    Result<std::unique_ptr<jira::Client>> client =
        httpClient ? jira::NewClient(httpClient, config::BuildURL(bundle.Server).String())
                   : Fail("the connection has no attachment client");
    if (!client) {
        log::Error(Sprintf("Error creating JIRA client: %v", client.error()));
    }
    return client;
}

quorvex::Status retryAttachmentSync(int maxAttempts,
                                    const std::function<quorvex::Status()>& operation,
                                    Clock& clock) {
    quorvex::Status last;
    // With maxAttempts 3 there are at most three calls and two waits, 20 seconds at
    // kAttachmentRetryWait; with maxAttempts 0 no call is made and the default Status is returned.
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (attempt > 0) {
            log::Warning(Sprintf("Retry attempt %d for attachment related request", attempt));
            clock.Sleep(kAttachmentRetryWait);
        }
        last = operation();
        // Success and an UploadMayBeStored failure both end the loop at once; any other failure is
        // tried again.
        if (last || last.error().Find<UploadMayBeStored>() != nullptr) {
            return last;
        }
    }
    return last;
}

quorvex::Status CreateAndInsertAttachments(const run::PushContext& ctx,
                                           const std::vector<jira::Attachment>& attachments,
                                           std::string_view issueKey,
                                           ReceivingSide receivingSide) {
    // TO means the source bundle sends and the target bundle receives; FROM swaps the two, and the
    // copy names then take kAttachmentToMarker.
    const bool towardsTarget = receivingSide == ReceivingSide::TO;
    const jira::MirrantAuth& sendingBundle =
        towardsTarget ? *ctx.fromPushAuthentication : *ctx.toPushAuthentication;
    const jira::MirrantAuth& receivingBundle =
        towardsTarget ? *ctx.toPushAuthentication : *ctx.fromPushAuthentication;
    const CopySides sides{
        QUORVEX_TRY(AttachmentClient(sendingBundle, true, "Error creating source JIRA client")),
        QUORVEX_TRY(AttachmentClient(receivingBundle, true, "Error creating target JIRA client")),
        receivingBundle.Server,
        towardsTarget ? kAttachmentMarker : kAttachmentToMarker};
    log::Info("Inserting Attachments");
    size_t left = 0;
    // A failed attachment is counted and the loop goes on, so one file that cannot be copied does
    // not stop the others.
    for (const jira::Attachment& attachment : attachments) {
        if (!retryAttachmentCopy(
                attachment.ID,
                [&] { return copyAttachment(sides, attachment, issueKey, ctx.clock); },
                ctx.clock)) {
            ++left;
        }
    }
    // Example: two of five left on ABC-1 gives "2 of 5 attachments not confirmed on ABC-1; the
    // next run copies what is missing".
    return UncopiedAttachments(left, attachments.size(), issueKey);
}

quorvex::Status UncopiedAttachments(size_t left, size_t total, std::string_view where) {
    // Zero left succeeds, also for an empty list.
    if (left == 0) {
        return {};
    }
    return Fail(
        Sprintf("%d of %d attachments not confirmed on %s; the next run copies what is missing",
                left,
                total,
                where));
}

quorvex::Status retryAttachmentCopy(std::string_view attachmentID,
                                    const std::function<quorvex::Status()>& attempt,
                                    Clock& clock) {
    quorvex::Status copied = retryAttachmentSync(kAttachmentAttempts, attempt, clock);
    // The two failures differ only in their log line; both are returned unchanged.
    if (!copied && copied.error().Find<UploadMayBeStored>() != nullptr) {
        log::Error(Sprintf("Failed to process attachment %s: the upload got no usable answer and "
                           "is not sent again, as the site may have stored it: %v",
                           attachmentID,
                           copied.error()));
    } else if (!copied) {
        log::Error(Sprintf("Failed to process attachment %s after multiple retries: %v",
                           attachmentID,
                           copied.error()));
    }
    return copied;
}

} // namespace quorvex::content
