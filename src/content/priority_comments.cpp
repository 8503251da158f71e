/*
 * Posts priority announcements on the target of a source issue. syncPriorityComments checks that
 * the source has a priority and that syncPriorities is on, then branches on the target's kind. A
 * target created in this run gets the initial announcement without reading anything; an existing
 * issue or a service desk request has its comments read and given to nextPriorityAnnouncement,
 * which decides between initial, change and nothing. Jira and service desk comments share one
 * body, and any refused comment goes through logRefusedComment, which marks the run failed.
 */
#include "content/priority_comments.hpp"

#include "config/config.hpp"
#include "content/issue_comments.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

#include <type_traits>

namespace quorvex::content {
namespace {

// Dereferences the priority unchecked; syncPriorityComments checks it first. Example: key P-1,
// priority id 3 named High, initial gives "[Change-Priority-To-3] \n P-1 initial Priority is
// High".
std::string priorityCommentBody(const jira::Issue& source, bool initial) {
    const jira::Priority& priority = *source.Fields->Priority;
    const std::string sentence =
        Sprintf(initial ? "%s initial Priority is %s" : "%s changed Priority to %s",
                source.Key,
                priority.Name);
    // processComments skips bodies holding "Change-Priority-To", so these comments are never
    // copied as ordinary comments.
    return Sprintf("[Change-Priority-To-%s] \n %s", priority.ID, sentence);
}

// What the existing target's comments call for; nullopt when they cannot be read.
std::optional<PriorityAnnouncement> announcementFor(run::PushContext& ctx,
                                                    const jira::Issue& source,
                                                    const jira::Issue& target,
                                                    const jira::IssueService& service) {
    // An unreadable list is already logged and flagged; nullopt makes the caller post nothing.
    const auto comments = readIssueComments(ctx, target, service);
    if (!comments) {
        return std::nullopt;
    }
    return nextPriorityAnnouncement(*comments, source.Fields->Priority->ID);
}

void addPriorityComment(run::PushContext& ctx,
                        const jira::Issue& source,
                        std::string_view targetKey,
                        bool initial,
                        const jira::IssueService& service) {
    auto added = service.AddComment(targetKey, GenerateChangePriorityComment(source, initial));
    if (!added) {
        // The response may be absent, and logRefusedComment then logs the error alone.
        logRefusedComment(ctx, *added.err, added.resp.get());
    }
}

// A request, new or existing, gets what its comments call for.
void syncRequestPriorityComment(run::PushContext& ctx,
                                const jira::Issue& source,
                                const jira::SDRequest& request,
                                const jira::SdService& desk) {
    const auto comments = readRequestComments(ctx, request, desk);
    if (!comments) {
        return;
    }
    const PriorityAnnouncement next =
        nextPriorityAnnouncement(*comments, source.Fields->Priority->ID);
    // None means the latest marker already names the current priority.
    if (next == PriorityAnnouncement::None) {
        return;
    }
    auto added = desk.AddComment(
        request.ID,
        GenerateJSDChangePriorityComment(source, next == PriorityAnnouncement::Initial));
    if (!added) {
        logRefusedComment(ctx, *added.err, added.resp.get());
    }
}

} // namespace

jira::Comment GenerateChangePriorityComment(const jira::Issue& source, bool initial) {
    jira::Comment comment;
    comment.Body = priorityCommentBody(source, initial);
    return comment;
}

jira::SDComment GenerateJSDChangePriorityComment(const jira::Issue& source, bool initial) {
    jira::SDComment comment;
    comment.Body = priorityCommentBody(source, initial);
    comment.Public = true;
    return comment;
}

void syncPriorityComments(run::PushContext& ctx,
                          const jira::Issue& source,
                          run::TargetIssue target,
                          const jira::IssueService& service) {
    if (!source.Fields || !source.Fields->Priority) {
        log::Info(Sprintf(
            "Skipping sync priority comments: source issue %s does not have a priority field",
            source.Key));
        return;
    }
    if (!ctx.conf.serverFrom.syncPriorities) {
        return;
    }
    // target is a variant of pointers; the generic lambda picks its branch from the pointee's type
    // at compile time.
    std::visit(
        [&](const auto* issue) {
            using Kind = std::remove_cvref_t<decltype(*issue)>;
            if constexpr (std::is_same_v<Kind, jira::CreateIssueResponse>) {
                // Created in this run, so the initial announcement is posted without reading
                // comments.
                addPriorityComment(ctx, source, issue->Key, true, service);
            } else if constexpr (std::is_same_v<Kind, jira::Issue>) {
                const auto next = announcementFor(ctx, source, *issue, service);
                if (next && *next != PriorityAnnouncement::None) {
                    addPriorityComment(
                        ctx, source, issue->Key, *next == PriorityAnnouncement::Initial, service);
                }
            } else if constexpr (std::is_same_v<Kind, jira::SDRequest>) {
                // The request lives on the site of the issue service's client.
                syncRequestPriorityComment(ctx, source, *issue, service.client->ServiceDesk);
            } else {
                // Any other target kind gets no announcement.
                log::Info("Issue type unknown. skipping syncPriorityComments");
            }
        },
        target);
}

} // namespace quorvex::content
