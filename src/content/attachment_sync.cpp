// Which attachments of a source issue and its target travel, and in which direction.
#include "content/attachments.hpp"
#include "content/sd_attachments.hpp"
#include "core/text.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

#include <fmt/format.h>

namespace quorvex::content {
namespace {

// Every source attachment (the dispatch has seen there are some) onto the new target.
bool copyAllToNewTarget(const run::PushContext& ctx,
                        const jira::Issue& source,
                        const run::TargetIssue& target) {
    // The list is copied whole, without the counterpart check that processAttachments makes; a
    // failure is logged here and reduced to false.
    if (auto copied = CreateAndInsertAttachments(
            ctx, AttachmentsOf(source), run::TargetKey(target), ReceivingSide::TO);
        !copied) {
        log::Error(copied.error().text());
        return false;
    }
    return true;
}

} // namespace

std::string
AttachmentCopyName(std::string_view marker, std::string_view id, std::string_view filename) {
    // Example: marker External-Attachment-ID, id 10001 and file a.pdf give
    // "[External-Attachment-ID-10001] a.pdf".
    return fmt::format("[{}-{}] {}", marker, id, filename);
}

const std::vector<jira::Attachment>& AttachmentsOf(const jira::Issue& issue) {
    // A static empty list lets both cases return a reference that outlives the call.
    static const std::vector<jira::Attachment> kNone;
    return issue.Fields ? issue.Fields->Attachments : kNone;
}

bool HasAttachmentMarker(std::string_view filename, std::string_view marker, std::string_view id) {
    // The marker may stand anywhere in the name, not only at its start.
    return filename.find(fmt::format("[{}-{}]", marker, id)) != std::string_view::npos;
}

bool handleAttachmentSyncDirection(const run::PushContext& ctx,
                                   const jira::Issue& source,
                                   run::TargetIssue target,
                                   bool targetExists) {
    const config::SyncMode mode = config::SyncModeOf(ctx.conf.serverFrom.syncAttachments);
    if (mode == config::SyncMode::Disabled) {
        return true;
    }
    // A new target with nothing to copy ends here, before the service-desk branch.
    if (!targetExists) {
        if (AttachmentsOf(source).empty()) {
            return true;
        }
        log::Info("Initial attachment sync for new issue");
    }
    // Service-desk targets take their own path for every enabled mode, new or existing.
    if (ctx.conf.serverTo.isJiraServiceDesk) {
        return handleServiceDeskAttachments(ctx, source, target, targetExists, mode);
    }
    if (!targetExists) {
        return copyAllToNewTarget(ctx, source, target);
    }
    // A target that holds no issue record gives nothing to compare against, so the call succeeds
    // without copying.
    const jira::Issue* const* existing = std::get_if<const jira::Issue*>(&target);
    if (existing == nullptr) {
        return true;
    }
    bool copied = true;
    // In two-way mode the copies back to the source go first; the TO copy runs whatever that gave,
    // since copied stands after the call in the &&.
    if (mode == config::SyncMode::TwoWay) {
        copied = processAttachments(ctx, **existing, source, ReceivingSide::FROM);
    }
    return processAttachments(ctx, source, **existing, ReceivingSide::TO) && copied;
}

bool processAttachments(const run::PushContext& ctx,
                        const jira::Issue& readFrom,
                        const jira::Issue& writeTo,
                        ReceivingSide receivingSide) {
    const bool towardsTarget = receivingSide == ReceivingSide::TO;
    // Towards the target, a source file carrying the to-marker is itself a copy from the target.
    // Example: source id 100 and target file "[External-Attachment-ID-100] a.pdf" match, so 100 is
    // not missing.
    const std::string_view ownMarker = towardsTarget ? kAttachmentToMarker : kAttachmentMarker;
    const std::string_view copyMarker = towardsTarget ? kAttachmentMarker : kAttachmentToMarker;
    const auto& others = AttachmentsOf(writeTo);
    std::vector<jira::Attachment> missing;
    for (const jira::Attachment& a : AttachmentsOf(readFrom)) {
        if (!HasCounterpart(a, others, ownMarker, copyMarker)) {
            missing.push_back(a);
        }
    }
    if (missing.empty()) {
        return true;
    }
    log::Info(Sprintf("%d new attachments to be inserted", missing.size()));
    if (auto copied = CreateAndInsertAttachments(ctx, missing, writeTo.Key, receivingSide);
        !copied) {
        log::Error(copied.error().text());
        return false;
    }
    return true;
}

} // namespace quorvex::content
