// Priority change comments: the target gets a comment naming the source issue's priority
// when it is seen first and whenever it changed since the latest such comment. The marker
// "[Change-Priority-To-ID]" in that comment is the only record of what was announced.
#pragma once

#include "jira/issue_service.hpp"
#include "jira/records.hpp"
#include "run/target_issue.hpp"

#include <string>
#include <string_view>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::content {

// What a priority comment on the target says about the source priority.
enum class PriorityAnnouncement { None, Initial, Change };

// Decided by the latest comment whose body holds "[Change-Priority-To": none means the
// first announcement; one with the marker of priorityID means nothing to say; any other a
// change. Works on Jira and service desk comments alike.
template <class CommentList>
PriorityAnnouncement nextPriorityAnnouncement(const CommentList& comments,
                                              std::string_view priorityID) {
    for (auto it = comments.rbegin(); it != comments.rend(); ++it) {
        if (it->Body.find("[Change-Priority-To") == std::string::npos) {
            continue;
        }
        const std::string marker = "[Change-Priority-To-" + std::string(priorityID) + "]";
        return it->Body.find(marker) == std::string::npos ? PriorityAnnouncement::Change
                                                          : PriorityAnnouncement::None;
    }
    return PriorityAnnouncement::Initial;
}

// "[Change-Priority-To-ID] \n SENTENCE", the sentence saying the source's priority is
// initial or changed. The source must have a priority.
jira::Comment GenerateChangePriorityComment(const jira::Issue& source, bool initial);

// The same body as a public service desk comment.
jira::SDComment GenerateJSDChangePriorityComment(const jira::Issue& source, bool initial);

// Adds the comment a Jira target needs: a target created in this run gets the initial
// announcement without looking, an existing one what its comments call for. Writes with
// the target's issue service; a comment the target refuses fails the run.
void syncPriorityComments(run::PushContext& ctx,
                          const jira::Issue& source,
                          run::TargetIssue target,
                          const jira::IssueService& service);

} // namespace quorvex::content
