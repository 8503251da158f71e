// Attachment copies between the two sites: the direction dispatch of one source issue, the
// copy of a list of attachments streamed from one site's download into the other's upload,
// and the machinery every attachment copy shares (clients, retries, the upload check after a
// gateway time-out, the error messages, the marked copy names).
#pragma once

#include "config/config.hpp"
#include "content/receiving_side.hpp"
#include "core/error.hpp"
#include "jira/records.hpp"
#include "run/target_issue.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
class Clock;
} // namespace quorvex

namespace quorvex::jira {
class Client;
struct DoResult;
struct MirrantAuth;
struct Response;
} // namespace quorvex::jira

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::content {

// The marker words of copy names: a copy on the target carries the id of its source
// attachment after kAttachmentMarker, a copy back on the source the id of the target's
// attachment after kAttachmentToMarker.
inline constexpr std::string_view kAttachmentMarker = "External-Attachment-ID";
inline constexpr std::string_view kAttachmentToMarker = "External-Attachment-To-ID";

inline constexpr int kAttachmentAttempts = 3;
inline constexpr int kUploadCheckAttempts = 10;
inline constexpr std::chrono::seconds kAttachmentRetryWait{10};

// "[marker-id] filename": the name a copy of the attachment id is uploaded under.
std::string
AttachmentCopyName(std::string_view marker, std::string_view id, std::string_view filename);

// Whether filename carries "[marker-id]"; the closing bracket keeps id 12 from matching 123.
bool HasAttachmentMarker(std::string_view filename, std::string_view marker, std::string_view id);

// The attachments of the issue record; none when it came without fields.
const std::vector<jira::Attachment>& AttachmentsOf(const jira::Issue& issue);

// Whether a (of either record kind) is itself a copy of one of others (its name carries
// ownMarker with that one's id), or one of others is its copy (copyMarker with a's id).
template <class Record, class Other>
bool HasCounterpart(const Record& a,
                    const std::vector<Other>& others,
                    std::string_view ownMarker,
                    std::string_view copyMarker) {
    for (const Other& e : others) {
        if (HasAttachmentMarker(a.Filename, ownMarker, e.ID)
            || HasAttachmentMarker(e.Filename, copyMarker, a.ID)) {
            return true;
        }
    }
    return false;
}

// An attachment of either kind of issue, as the upload check and the messages see it.
class AttachmentInterface {
public:
    virtual ~AttachmentInterface() = default;
    virtual std::string GetFilename() const = 0;
    virtual std::string GetID() const = 0;
};

// An attachment record of either kind (both carry ID and Filename) behind the interface.
template <class Record> class AttachmentOf final : public AttachmentInterface {
public:
    explicit AttachmentOf(const Record& attachment) : m_attachment(attachment) {}

    std::string GetFilename() const override { return m_attachment.Filename; }

    std::string GetID() const override { return m_attachment.ID; }

private:
    const Record& m_attachment;
};

using JiraAttachment = AttachmentOf<jira::Attachment>;
using JsdAttachment = AttachmentOf<jira::SDAttachment>;

// What the upload check needs about one finished upload attempt.
struct AttachmentUploadContext {
    // The attachment that was sent (its id and name on the sending side).
    const AttachmentInterface* Attachment = nullptr;
    // Key of the receiving issue.
    std::string IssueKey;
    // The length the download announced, in MiB; negative when it announced none.
    double FileSizeMB = 0;
    // The answer to the upload; null when none came.
    const jira::Response* UploadResp = nullptr;
    std::optional<quorvex::Error> Error;
    // Settings of the receiving site (host, isCloud).
    config::Server Server;
    // The attachment client of the receiving site.
    const jira::Client* Client = nullptr;
};

// Brings the source issue's attachments over as syncAttachments of serverFrom says: nothing
// when "disabled"; every attachment of the source for a target created in this run;
// otherwise the missing copies towards the target, after those back to the source when
// two-way. Failures are logged; false when an attachment was left for the next run.
[[nodiscard]] bool handleAttachmentSyncDirection(const run::PushContext& ctx,
                                                 const jira::Issue& source,
                                                 run::TargetIssue target,
                                                 bool targetExists);

// Copies the attachments of readFrom that have no copy on writeTo and are no copy of one
// of writeTo's attachments; writeTo is on the receiving side. False when one was not copied.
bool processAttachments(const run::PushContext& ctx,
                        const jira::Issue& readFrom,
                        const jira::Issue& writeTo,
                        ReceivingSide receivingSide);

// Copies each attachment to the receiving issue under its marked name, each with up to
// three attempts; an attachment that fails them all is logged and skipped. An upload that
// reached the site without a usable answer is not sent again (see UploadMayBeStored). Fails
// when a client cannot be made or an attachment was not copied.
quorvex::Status CreateAndInsertAttachments(const run::PushContext& ctx,
                                           const std::vector<jira::Attachment>& attachments,
                                           std::string_view issueKey,
                                           ReceivingSide receivingSide);

// A Jira client for the bundle's site over its attachment client (useAttachmentClient) or
// its REST client. Logs "Error creating JIRA client: %v" when it cannot be made.
Result<std::unique_ptr<jira::Client>> initAttachmentClient(const jira::MirrantAuth& bundle,
                                                           bool useAttachmentClient);

// Marks the failure of an upload that reached the receiving site without a usable answer:
// the file may be stored, so a further attempt could make a second copy. The next run finds
// a stored copy by its name.
struct UploadMayBeStored {};

// initAttachmentClient with its failure wrapped in context.
Result<std::unique_ptr<jira::Client>> AttachmentClient(const jira::MirrantAuth& bundle,
                                                       bool useAttachmentClient,
                                                       std::string_view context);

// The open answer of one attempt's download. A failed one is logged at error level as
// "Error downloading <what>: <error>", its answer closed, and its error returned.
Result<std::unique_ptr<jira::Response>> OpenDownload(jira::DoResult download,
                                                     std::string_view what);

// Runs operation until it succeeds, at most maxAttempts times, waiting kAttachmentRetryWait
// on the clock before every attempt but the first; the last failure when none succeeds, or
// at once the first failure marked UploadMayBeStored.
quorvex::Status retryAttachmentSync(int maxAttempts,
                                    const std::function<quorvex::Status()>& operation,
                                    Clock& clock);

// Fails with "<left> of <total> attachments not confirmed on <where>; the next run copies
// what is missing" when left is not zero.
quorvex::Status UncopiedAttachments(size_t left, size_t total, std::string_view where);

// One attachment's copy under retryAttachmentSync with kAttachmentAttempts attempts; when
// all fail, logs "Failed to process attachment <id> after multiple retries: <error>" and
// returns the last failure.
quorvex::Status retryAttachmentCopy(std::string_view attachmentID,
                                    const std::function<quorvex::Status()>& attempt,
                                    Clock& clock);

// No error when the upload succeeded, or when a Cloud site answered 504 and the file is
// found on the receiving issue after all (up to ten reads, kAttachmentRetryWait apart).
quorvex::Status handleUploadResponse(const AttachmentUploadContext* uploadCtx, Clock& clock);

// No error when a copy of the sent attachment, under either marker word, hangs on the
// receiving issue.
quorvex::Status checkUploadedAttachment(const AttachmentUploadContext& uploadCtx);

// The receiving end of one attachment copy: the attachment client of the receiving site,
// its settings, and the issue the copy goes to.
struct ReceivingIssue {
    const jira::Client& client;
    const config::Server& server;
    std::string_view issueKey;
};

// The length an open download announced, in MiB; negative when it announced none.
double AnnouncedSizeMB(const jira::Response& download);

// One copy attempt's upload: streams the open download into an attachment named name of the
// receiving issue, closes the download, and checks the answer as handleUploadResponse does.
quorvex::Status StreamToIssue(jira::Response& download,
                              const AttachmentInterface& sent,
                              std::string_view name,
                              const ReceivingIssue& receiving,
                              Clock& clock);

// The one error message of a failed upload; a missing answer and a 404 point to the
// receiving site's attachment settings.
void logAttachmentError(const jira::Response* uploadResp,
                        const quorvex::Error& err,
                        std::string_view host,
                        double fileSizeMB);

} // namespace quorvex::content
