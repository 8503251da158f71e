// The copy of a list of attachments: each file streamed from the sending site's download
// straight into the receiving site's upload, every attempt from a fresh download.
#include "config/urls.hpp"
#include "content/attachments.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "http/retry.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "sync/push_context.hpp"

#include <charconv>

namespace quorvex::content {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The two ends of one list's copy.
struct CopySides {
    std::unique_ptr<jira::Client> sending;
    std::unique_ptr<jira::Client> receiving;
    const config::Server& receivingServer;
    std::string_view marker;
};

// The Content-Length of the download; -1 when it announced none (a chunked answer).
std::int64_t announcedLength(const jira::Response& download) {
    const std::string text = download.Header.Get("Content-Length");
    std::int64_t length = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || length < 0) {
        return -1;
    }
    return length;
}

quorvex::Status copyAttachment(const CopySides& sides,
                               const jira::Attachment& attachment,
                               std::string_view issueKey,
                               Clock& clock) {
    log::Info(Sprintf("Attachment ID: %s, Filename: %s", attachment.ID, attachment.Filename));
    jira::DoResult download = sides.sending->IssueService.DownloadAttachment(attachment.ID);
    if (download.err) {
        log::Error(Sprintf("Error downloading attachment: %v", *download.err));
        if (download.resp) {
            download.resp->Body->Close();
        }
        return Fail(*download.err);
    }
    const std::string name = AttachmentCopyName(sides.marker, attachment.ID, attachment.Filename);
    const double sizeMB = static_cast<double>(announcedLength(*download.resp)) / kMiB;
    log::Info(Sprintf("Attachment size: %.2f MB", sizeMB));
    auto uploaded = sides.receiving->IssueService.PostAttachment(
        issueKey, jira::ReadFrom(*download.resp->Body), name);
    download.resp->Body->Close();
    const JiraAttachment sent(attachment);
    AttachmentUploadContext uploadCtx;
    uploadCtx.Attachment = &sent;
    uploadCtx.IssueKey = std::string(issueKey);
    uploadCtx.FileSizeMB = sizeMB;
    uploadCtx.UploadResp = uploaded.resp.get();
    uploadCtx.Error = uploaded.err;
    uploadCtx.Server = sides.receivingServer;
    uploadCtx.Client = sides.receiving.get();
    quorvex::Status handled = handleUploadResponse(&uploadCtx, clock);
    if (uploaded.resp) {
        uploaded.resp->Body->Close();
    }
    if (!handled
        && http::MayHaveActed(uploaded.resp.get(), uploaded.err ? &*uploaded.err : nullptr)) {
        return Fail(quorvex::Error(handled.error().text(), UploadMayBeStored{}));
    }
    return handled;
}

void logUncopied(const jira::Attachment& attachment, const quorvex::Error& err) {
    if (err.Find<UploadMayBeStored>() != nullptr) {
        log::Error(Sprintf("Failed to process attachment %s: the upload got no usable answer and "
                           "is not sent again, as the site may have stored it: %v",
                           attachment.ID,
                           err));
        return;
    }
    log::Error(
        Sprintf("Failed to process attachment %s after multiple retries: %v", attachment.ID, err));
}

} // namespace

Result<std::unique_ptr<jira::Client>> initAttachmentClient(const jira::MirrantAuth& bundle,
                                                           bool useAttachmentClient) {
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
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (attempt > 0) {
            log::Warning(Sprintf("Retry attempt %d for attachment related request", attempt));
            clock.Sleep(kAttachmentRetryWait);
        }
        last = operation();
        if (last || last.error().Find<UploadMayBeStored>() != nullptr) {
            return last;
        }
    }
    return last;
}

quorvex::Status CreateAndInsertAttachments(const sync::PushContext& ctx,
                                           const std::vector<jira::Attachment>& attachments,
                                           std::string_view issueKey,
                                           ReceivingSide receivingSide) {
    const bool towardsTarget = receivingSide == ReceivingSide::TO;
    const jira::MirrantAuth& sendingBundle =
        towardsTarget ? *ctx.fromPushAuthentication : *ctx.toPushAuthentication;
    const jira::MirrantAuth& receivingBundle =
        towardsTarget ? *ctx.toPushAuthentication : *ctx.fromPushAuthentication;
    auto sending = initAttachmentClient(sendingBundle, true);
    if (!sending) {
        return Fail(Wrap("Error creating source JIRA client", sending.error()));
    }
    auto receiving = initAttachmentClient(receivingBundle, true);
    if (!receiving) {
        return Fail(Wrap("Error creating target JIRA client", receiving.error()));
    }
    const CopySides sides{*std::move(sending),
                          *std::move(receiving),
                          receivingBundle.Server,
                          towardsTarget ? kAttachmentMarker : kAttachmentToMarker};
    log::Info("Inserting Attachments");
    size_t left = 0;
    for (const jira::Attachment& attachment : attachments) {
        quorvex::Status copied = retryAttachmentSync(
            kAttachmentAttempts,
            [&] { return copyAttachment(sides, attachment, issueKey, ctx.clock); },
            ctx.clock);
        if (!copied) {
            ++left;
            logUncopied(attachment, copied.error());
        }
    }
    if (left > 0) {
        return Fail(
            Sprintf("%d of %d attachments not confirmed on %s; the next run copies what is missing",
                    left,
                    attachments.size(),
                    issueKey));
    }
    return {};
}

} // namespace quorvex::content
