/*
 * Copies the comments of a source issue to its target issue and keeps earlier copies current.
 * handleCommentSyncDirection picks the route: nothing, the service desk handler, every source
 * comment onto a new target, or a comment-by-comment comparison with an existing target through
 * CommentCopier. processComments pairs comments across the two lists by their bracketed markers,
 * sends each pair to editIfOutdated, and gathers the comments with no pair for
 * createAndInsertComments. Failed writes are logged and set mirrantErrorDetected on the shared
 * context, and the remaining comments still go out.
 */
#include "content/comment_sync.hpp"

#include "config/config.hpp"
#include "content/issue_comments.hpp"
#include "content/markup.hpp"
#include "content/sd_comment_sync.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

namespace quorvex::content {
namespace {

// Copying back to the source (FROM) gives kSyncToSource, anything else kSyncToTarget; the
// direction decides which attachment marker form rewritten references get.
int markupDirection(ReceivingSide side) {
    return side == ReceivingSide::FROM ? kSyncToSource : kSyncToTarget;
}

// Rewrites attachment references of texts copied from the issue with these fields.
MarkupUpdater markupFrom(const jira::IssueFields* fields, ReceivingSide side) {
    // Without fields the map is empty, so no reference gains a marker, though markers that point
    // at the receiving site are still reduced to plain names.
    AttachmentMap map =
        fields != nullptr ? BuildAttachmentMap(fields->Attachments) : AttachmentMap{};
    return MarkupUpdater(fields, std::move(map), markupDirection(side));
}

} // namespace

// TO writes through the target site's issue service, FROM through the source site's.
const jira::IssueService& CommentCopier::service(ReceivingSide side) const {
    return side == ReceivingSide::TO ? m_sites.target.IssueService : m_sites.source.IssueService;
}

void CommentCopier::processComments(const CommentedIssue& from,
                                    const CommentedIssue& to,
                                    ReceivingSide side) {
    // With side TO, ownWord is "External-Comment-To-ID" and copyWord "External-Comment-ID"; FROM
    // swaps them.
    const std::string_view ownWord = ownMarkerWord(side);
    const std::string_view copyWord = copyMarkerWord(side);
    std::vector<jira::Comment> missing;
    // Each comment of from is checked against the comments of to until one matches either way.
    // Example, side TO: source comment 12 pairs with a target comment whose body holds
    // "[External-Comment-ID-12]".
    for (const jira::Comment& comment : from.comments) {
        // Priority comments belong to the site they were written on.
        if (comment.Body.contains("Change-Priority-To")) {
            continue;
        }
        bool matched = false;
        for (const jira::Comment& other : to.comments) {
            if (comment.Body.contains(commentMarker(ownWord, other.ID))) {
                matched = true; // comment is itself the copy of other
                break;
            }
            if (other.Body.contains(commentMarker(copyWord, comment.ID))) {
                editIfOutdated(comment, other, from, to, side);
                matched = true;
                break;
            }
        }
        if (!matched) {
            missing.push_back(comment);
        }
    }
    if (!missing.empty()) {
        log::Info("Inserting comments");
        // fieldsOf may give null, and then the texts are posted without attachment rewriting.
        createAndInsertComments(missing, to.issue.Key, side, fieldsOf(from.issue));
    }
}

// The copy carries the long form of its comment's update time; any other stamp (or none,
// after a hand edit) means the comment changed since and the copy is written anew.
void CommentCopier::editIfOutdated(const jira::Comment& comment,
                                   const jira::Comment& copy,
                                   const CommentedIssue& from,
                                   const CommentedIssue& to,
                                   ReceivingSide side) {
    // An unreadable update time is logged and then treated as the zero time, whose long form is
    // compared with the stamp.
    auto updated = readCommentTime(comment.Updated);
    if (!updated) {
        log::Info(Sprintf(
            "Source Comment(%s) - Date Time Parse Error: %s", from.issue.Key, updated.error()));
    }
    // commentStamp gives nullopt when "Last Update - " is absent, and nullopt never equals a
    // string, so such a copy is always rewritten.
    if (commentStamp(copy.Body) == HumanLongTime(updated.value_or(kZeroWallTime))) {
        return;
    }
    // Starting from the copy keeps its fields, its ID among them; only the body is replaced. Here
    // the whole new body, header included, passes through the markup rewrite.
    jira::Comment edited = copy;
    edited.Body = markupFrom(fieldsOf(from.issue), side)
                      .UpdateCommentMarkup(createCommentBody(comment, copyMarkerWord(side)));
    updateComment(edited, to.issue.Key, side);
}

void CommentCopier::updateComment(const jira::Comment& comment,
                                  std::string_view issueKey,
                                  ReceivingSide side) {
    auto sent = service(side).UpdateComment(issueKey, comment);
    if (!sent) {
        // err is read only on failure.
        log::Info(Sprintf("Edit Comment Error: %s", *sent.err));
        m_ctx.mirrantErrorDetected = true;
    }
}

void CommentCopier::createAndInsertComments(const std::vector<jira::Comment>& comments,
                                            std::string_view issueKey,
                                            ReceivingSide side,
                                            const jira::IssueFields* fields) {
    // Built once for the whole batch, since every comment comes from the same issue.
    std::optional<MarkupUpdater> markup;
    if (fields != nullptr) {
        markup.emplace(markupFrom(fields, side));
    }
    for (const jira::Comment& comment : comments) {
        log::Info(Sprintf("Comment ID: %s", comment.ID));
        // Only the comment's own text is rewritten; the header is added afterwards, outside the
        // rewrite.
        const std::string text = markup ? markup->UpdateCommentMarkup(comment.Body) : comment.Body;
        jira::Comment copy;
        // The copy is a fresh comment with only its body set.
        copy.Body = copyBody(comment, copyMarkerWord(side), text);
        auto posted = service(side).AddComment(issueKey, copy);
        if (!posted) {
            log::Info(Sprintf("Posting Comment Error: %s", *posted.err));
            m_ctx.mirrantErrorDetected = true;
        }
    }
}

void handleCommentSyncDirection(run::PushContext& ctx,
                                const CommentSites& sites,
                                const jira::Issue& source,
                                run::TargetIssue target,
                                bool targetExists) {
    // The mode comes from the source server's settings, even for the copies made back onto the
    // source.
    const config::SyncMode mode = config::SyncModeOf(ctx.conf.serverFrom.syncComments);
    if (mode == config::SyncMode::Disabled) {
        return;
    }
    // Service desk targets leave before the target's kind is looked at.
    if (ctx.conf.serverTo.isJiraServiceDesk) {
        handleServiceDeskComments(ctx, sites, source, target, targetExists, mode);
        return;
    }
    // Only an existing Jira issue can be compared; an existing target of any other kind gets
    // nothing here.
    const auto* existing = std::get_if<const jira::Issue*>(&target);
    if (targetExists && existing == nullptr) {
        return;
    }
    // readIssueComments has already logged the failure and flagged the run.
    const auto sourceComments = readIssueComments(ctx, source, sites.source.IssueService);
    if (!sourceComments) {
        return;
    }
    CommentCopier copier(ctx, sites);
    // A new target gets every source comment with no comparison against its list.
    if (!targetExists) {
        if (!sourceComments->empty()) {
            copier.createAndInsertComments(
                *sourceComments, run::TargetKey(target), ReceivingSide::TO, fieldsOf(source));
        }
        return;
    }
    const jira::Issue& targetIssue = **existing;
    const auto targetComments = readIssueComments(ctx, targetIssue, sites.target.IssueService);
    if (!targetComments) {
        return;
    }
    const CommentedIssue from{source, *sourceComments};
    const CommentedIssue to{targetIssue, *targetComments};
    // Both lists were read before either copy: what goes back to the source now is not
    // sent forward again in the same run, and later runs know it by its marker.
    if (mode == config::SyncMode::TwoWay) {
        copier.processComments(to, from, ReceivingSide::FROM);
    }
    copier.processComments(from, to, ReceivingSide::TO);
}

} // namespace quorvex::content
