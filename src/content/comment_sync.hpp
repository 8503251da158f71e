// Copies the comments of a source issue to its target issue, one way or both ways, and
// edits copies whose comment changed since. Markers in the copies are the only state.
#pragma once

#include "content/comment_body.hpp"
#include "jira/records.hpp"
#include "run/target_issue.hpp"

#include <functional>
#include <string_view>
#include <vector>

namespace quorvex::jira {
class Client;
struct IssueService;
} // namespace quorvex::jira

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::content {

// The clients of both sites for the page being pushed; comments are read and written
// through them.
struct CommentSites {
    const jira::Client& source;
    const jira::Client& target;
    // The source issue with this id as the run's searches read it now (every field, the
    // attachments copied moments ago), for comments copied back from a service desk request;
    // unset where no request is synced.
    std::function<jira::Issue(std::string_view issueID)> findSourceIssue = {};
};

// An issue with its whole comment list.
struct CommentedIssue {
    const jira::Issue& issue;
    const std::vector<jira::Comment>& comments;
};

// The copy steps between two Jira issues. A copy that cannot be posted or edited is logged,
// the other comments go on, and the run is marked failed: a missing copy is data the
// receiving site lacks.
class CommentCopier {
public:
    CommentCopier(run::PushContext& ctx, const CommentSites& sites) : m_ctx(ctx), m_sites(sites) {}

    // Copies the comments of from that have no copy on to yet and edits copies whose
    // comment changed. Comments of from that are copies of to's comments, and priority
    // comments, stay where they are.
    void processComments(const CommentedIssue& from, const CommentedIssue& to, ReceivingSide side);

    // Sends comment's body as the new body of that comment of issueKey.
    void updateComment(const jira::Comment& comment, std::string_view issueKey, ReceivingSide side);

    // Posts one copy of each comment to issueKey. With fields (of the issue the comments
    // come from), attachment references in the texts are rewritten for the receiving site.
    void createAndInsertComments(const std::vector<jira::Comment>& comments,
                                 std::string_view issueKey,
                                 ReceivingSide side,
                                 const jira::IssueFields* fields);

private:
    void editIfOutdated(const jira::Comment& comment,
                        const jira::Comment& copy,
                        const CommentedIssue& from,
                        const CommentedIssue& to,
                        ReceivingSide side);
    const jira::IssueService& service(ReceivingSide side) const;

    run::PushContext& m_ctx;
    CommentSites m_sites;
};

// The comment step of one source issue and its target: nothing when syncComments is
// "disabled"; every source comment onto a target created in this run; the missing ones
// onto an existing target (after the target's missing ones back onto the source, in
// two-way mode).
void handleCommentSyncDirection(run::PushContext& ctx,
                                const CommentSites& sites,
                                const jira::Issue& source,
                                run::TargetIssue target,
                                bool targetExists);

} // namespace quorvex::content
