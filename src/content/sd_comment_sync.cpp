/*
 * Copies comments between a source issue and its service desk request, in whichever direction the
 * parties' variant types select. handleServiceDeskComments sends every readable issue comment to a
 * request created in this run. For an existing request, it runs the backward copy first in two-way
 * mode, then the forward one. Each direction reads both comment lists, skips priority comments and
 * those whose counterpart is found through the comment id marker words, and copies the rest.
 * Towards the request, each comment goes through the service desk with its markup rewritten. Back
 * to the issue, comments are converted, their thumbnails are matched, and CommentCopier posts
 * them. Nothing is returned: read failures end a pass silently, and refused comments are logged.
 */
#include "content/sd_comment_sync.hpp"

#include "content/comment_body.hpp"
#include "content/issue_comments.hpp"
#include "content/markup.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/sd_service.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

#include <re2/re2.h>

#include <optional>

namespace quorvex::content {
namespace {

// A request shows the files this tool attached in a comment naming them; such comments
// say nothing a person wrote.
constexpr std::string_view kToolAttachmentName = "[External-Attachment-ID-";

// Posts the public copy of each comment of issue to the request with id requestID.
void postToRequest(run::PushContext& ctx,
                   const CommentSites& sites,
                   const jira::Issue& issue,
                   const std::vector<jira::Comment>& comments,
                   std::string_view requestID) {
    // An issue without fields gets an empty attachment map, so the markup has no files to resolve.
    const jira::IssueFields* fields = fieldsOf(issue);
    MarkupUpdater markup(fields,
                         fields != nullptr ? BuildAttachmentMap(fields->Attachments)
                                           : AttachmentMap{},
                         kSyncToTarget);
    for (const jira::Comment& comment : comments) {
        // Each comment is posted on its own, and a refusal does not stop the following ones.
        auto added =
            sites.target.ServiceDesk.AddComment(requestID, GenerateComment(comment, markup));
        if (!added) {
            // The refusal is only logged; the comment stays missing and is tried again on the next
            // run.
            logRefusedComment(ctx, *added.err, added.resp.get());
        }
    }
}

struct BothSides {
    // Comments read from the request through the service desk client of the target.
    std::vector<jira::SDComment> onRequest;
    // Comments read from the issue through the source issue client.
    std::vector<jira::Comment> onIssue;
};

// The comments of the request and of the issue; none when either cannot be read.
std::optional<BothSides> readBothSides(run::PushContext& ctx,
                                       const CommentSites& sites,
                                       const jira::SDRequest& request,
                                       const jira::Issue& issue) {
    // The request is read first; when that read fails, the issue is not read at all.
    auto onRequest = readRequestComments(ctx, request, sites.target.ServiceDesk);
    if (!onRequest) {
        return std::nullopt;
    }
    auto onIssue = readIssueComments(ctx, issue, sites.source.IssueService);
    if (!onIssue) {
        return std::nullopt;
    }
    return BothSides{*std::move(onRequest), *std::move(onIssue)};
}

// Whether the issue comment has its counterpart among the request's comments.
bool copiedToRequest(const jira::Comment& comment, const std::vector<jira::SDComment>& onRequest) {
    for (const jira::SDComment& other : onRequest) {
        // The first test catches an issue comment that was copied from this request comment; the
        // second catches a request comment that was copied from this issue comment.
        if (comment.Body.contains(commentMarker(kCommentToIDWord, other.ID))
            || other.Body.contains(commentMarker(kCommentIDWord, comment.ID))) {
            return true;
        }
    }
    return false;
}

// Whether the request comment has its counterpart among the issue's comments.
bool copiedToIssue(const jira::SDComment& comment, const std::vector<jira::Comment>& onIssue) {
    for (const jira::Comment& other : onIssue) {
        // The mirror of copiedToRequest: a request comment copied from this issue comment, or an
        // issue comment copied back from this request comment.
        if (comment.Body.contains(commentMarker(kCommentIDWord, other.ID))
            || other.Body.contains(commentMarker(kCommentToIDWord, comment.ID))) {
            return true;
        }
    }
    return false;
}

// Attachments count as synced for thumbnails only when switched on plainly: any text but
// "disabled", or true. Absent means no here, unlike for the attachment copy itself.
bool thumbnailsMatched(const run::PushContext& ctx) {
    const Json& value = ctx.conf.serverFrom.syncAttachments;
    // For example, "enabled" gives true, "disabled" gives false, true gives true, and an absent
    // value or a number gives false.
    return (value.is_string() && value.get<std::string>() != "disabled")
           || (value.is_boolean() && value.get<bool>());
}

// The request's attachments as the fields of an issue, so references in comments copied
// from it name the files as their copies on the issue are named.
jira::IssueFields requestAttachmentFields(const jira::SDRequest& request) {
    // Only the id and the file name are filled in; these are all the copy needs to name the files.
    jira::IssueFields fields;
    for (const jira::SDAttachment& attachment : jira::GetAttachmentsFromRequestFields(request)) {
        jira::Attachment a;
        a.ID = attachment.ID;
        a.Filename = attachment.Filename;
        fields.Attachments.push_back(std::move(a));
    }
    return fields;
}

} // namespace

void handleServiceDeskComments(run::PushContext& ctx,
                               const CommentSites& sites,
                               const jira::Issue& source,
                               run::TargetIssue target,
                               bool targetExists,
                               config::SyncMode mode) {
    if (!targetExists) {
        // A read failure and an empty list both post nothing.
        const auto comments = readIssueComments(ctx, source, sites.source.IssueService);
        if (comments && !comments->empty()) {
            postToRequest(ctx, sites, source, *comments, run::TargetID(target));
        }
        return;
    }
    const auto* request = std::get_if<const jira::SDRequest*>(&target);
    // An existing target without a request record has no request comments, so nothing is done.
    if (request == nullptr) {
        return;
    }
    if (mode == config::SyncMode::TwoWay) {
        processJSDComments(ctx, sites, *request, &source);
    }
    // The forward pass always runs, after any backward pass.
    processJSDComments(ctx, sites, &source, *request);
}

void processJSDComments(run::PushContext& ctx,
                        const CommentSites& sites,
                        CommentParty sender,
                        CommentParty receiver) {
    const auto* fromIssue = std::get_if<const jira::Issue*>(&sender);
    const auto* toRequest = std::get_if<const jira::SDRequest*>(&receiver);
    if (fromIssue != nullptr && toRequest != nullptr) {
        processJiraToSDComments(ctx, sites, **fromIssue, **toRequest);
        return;
    }
    const auto* fromRequest = std::get_if<const jira::SDRequest*>(&sender);
    const auto* toIssue = std::get_if<const jira::Issue*>(&receiver);
    if (fromRequest != nullptr && toIssue != nullptr) {
        processSDToJiraComments(ctx, sites, **fromRequest, **toIssue);
    }
}

void processJiraToSDComments(run::PushContext& ctx,
                             const CommentSites& sites,
                             const jira::Issue& issue,
                             const jira::SDRequest& request) {
    const auto both = readBothSides(ctx, sites, request, issue);
    if (!both) {
        return;
    }
    const auto& [onRequest, onIssue] = *both;
    log::Info(Sprintf("%d retrieved number of comments from source", onIssue.size()));
    std::vector<jira::Comment> missing;
    for (const jira::Comment& comment : onIssue) {
        // Priority comments belong to the site they were written on.
        if (comment.Body.contains("Change-Priority-To") || copiedToRequest(comment, onRequest)) {
            continue;
        }
        // Each missing comment is logged in full as JSON.
        log::Info(Sprintf("comment is not existing %v", jira::ToJson(comment)));
        missing.push_back(comment);
    }
    if (!missing.empty()) {
        log::Info(Sprintf("%d new comments to be inserted", missing.size()));
        // The source issue is passed along so that its attachments can resolve file references in
        // the markup.
        postToRequest(ctx, sites, issue, missing, request.ID);
    }
}

void processSDToJiraComments(run::PushContext& ctx,
                             const CommentSites& sites,
                             const jira::SDRequest& request,
                             const jira::Issue& issue) {
    const auto both = readBothSides(ctx, sites, request, issue);
    if (!both) {
        return;
    }
    const auto& [onRequest, onIssue] = *both;
    std::vector<jira::SDComment> missing;
    for (const jira::SDComment& comment : onRequest) {
        // Empty bodies, priority comments and the request's own notices for files this tool
        // attached are never copied back.
        if (comment.Body.empty() || comment.Body.contains("Change-Priority-To")
            || comment.Body.contains(kToolAttachmentName) || copiedToIssue(comment, onIssue)) {
            continue;
        }
        missing.push_back(comment);
    }
    if (missing.empty()) {
        return;
    }
    log::Info("Inserting comments");
    // The issue id is used only if a thumbnail forces the source issue to be read.
    const std::vector<jira::Comment> converted = convertJSDComments(ctx, sites, missing, issue.ID);
    // References in the copies resolve against the request's files, named as their copies on the
    // issue are named.
    const jira::IssueFields fields = requestAttachmentFields(request);
    CommentCopier(ctx, sites)
        .createAndInsertComments(converted, issue.Key, ReceivingSide::FROM, &fields);
}

std::vector<jira::Comment> convertJSDComments(const run::PushContext& ctx,
                                              const CommentSites& sites,
                                              const std::vector<jira::SDComment>& comments,
                                              std::string_view issueID) {
    // Left empty until the first comment with a thumbnail needs it, so at most one read is made
    // per call.
    std::optional<jira::Issue> issue;
    std::vector<jira::Comment> converted;
    for (const jira::SDComment& comment : comments) {
        jira::Comment out;
        out.ID = comment.ID;
        // A comment without an author gets an empty name, and one without a creation time gets an
        // empty time.
        out.Author.Name = comment.Author ? comment.Author->Key : std::string();
        out.Created = comment.Created ? comment.Created->Jira : std::string();
        out.Updated = out.Created;
        out.Body = comment.Body;
        log::Info("this is the jsd comment body", {{"body", comment.Body}});
        // All three must hold; otherwise the body is copied unchanged.
        if (comment.Body.contains("|thumbnail!") && thumbnailsMatched(ctx)
            && sites.findSourceIssue) {
            if (!issue) {
                issue = sites.findSourceIssue(issueID);
            }
            out.Body = mergeTextAndAttachment(comment.Body, *issue);
        }
        converted.push_back(std::move(out));
    }
    return converted;
}

std::string mergeTextAndAttachment(std::string_view text, const jira::Issue& issue) {
    // One reference a match: a greedy match over a whole line would swallow the text
    // between two references and leave only the first.
    static const RE2 reference(R"((![^!\n]*?\|thumbnail!))");
    // Takes the name between the opening "!" and the first "|". For example,
    // "!shot.png|thumbnail!" gives "shot.png".
    static const RE2 referencedName(R"(!(.*?)\|)");
    const std::vector<jira::Attachment> none;
    // An issue without fields has no attachments, so the text comes back unchanged.
    const auto& attachments = issue.Fields ? issue.Fields->Attachments : none;
    std::string result(text);
    // Matching runs over the original text, while replacements go into result, so a replacement
    // never shifts or feeds the search.
    re2::StringPiece rest(text.data(), text.size());
    std::string match;
    while (RE2::FindAndConsume(&rest, reference, &match)) {
        std::string name;
        if (!RE2::PartialMatch(match, referencedName, &name)) {
            continue;
        }
        const jira::Attachment* chosen = nullptr;
        // The last match wins. For example, with the name "shot.png" and the attachments
        // "a_shot.png" and "b_shot.png", b_shot.png is chosen.
        for (const jira::Attachment& attachment : attachments) {
            if (attachment.Filename.contains(name)) {
                chosen = &attachment;
            }
        }
        if (chosen != nullptr) {
            // Every occurrence of the same reference text in result is rewritten at once.
            ReplaceAll(result, match, Sprintf("!%s|thumbnail!", chosen->Filename));
        }
    }
    return result;
}

} // namespace quorvex::content
