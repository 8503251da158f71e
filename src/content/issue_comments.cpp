/*
 * Reads the full comment list of an issue or a service desk request and reports comments a site
 * refused. IssueComments uses the comments embedded in the issue record when they begin at zero
 * and reach the total, and otherwise fetches the remainder from the issue service. The read*
 * wrappers and logRefusedComment log each failure and set mirrantErrorDetected on the context.
 */
#include "content/issue_comments.hpp"

#include "core/text.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

#include <algorithm>
#include <iterator>

namespace quorvex::content {

Result<std::vector<jira::Comment>> IssueComments(const jira::Issue& issue,
                                                 const jira::IssueService& service) {
    std::vector<jira::Comment> comments;
    // An embedded page that does not start at zero would leave a gap, so it is dropped and the
    // whole list is fetched from offset 0.
    if (issue.Fields && issue.Fields->Comments && issue.Fields->Comments->StartAt == 0) {
        comments = issue.Fields->Comments->Comments;
        // A negative total counts as 0. Example: 5 embedded comments with Total 5 are returned as
        // they are; with Total 8 the service is asked for comments from offset 5.
        if (comments.size() >= static_cast<size_t>(std::max(issue.Fields->Comments->Total, 0))) {
            return comments;
        }
    }
    // The record carries the first page only: the rest follows from where it ends.
    auto rest = service.GetAllComments(issue.Key, static_cast<int>(comments.size()));
    if (!rest) {
        // The error names the issue, and the embedded comments already held are dropped with it.
        return Fail(Wrap(Sprintf("reading the comments of %s", issue.Key), *rest.err));
    }
    comments.insert(comments.end(),
                    std::make_move_iterator(rest.value.begin()),
                    std::make_move_iterator(rest.value.end()));
    return comments;
}

std::optional<std::vector<jira::Comment>> readIssueComments(run::PushContext& ctx,
                                                            const jira::Issue& issue,
                                                            const jira::IssueService& service) {
    auto comments = IssueComments(issue, service);
    if (!comments) {
        log::Info(Sprintf("Reading Comments Error: %s", comments.error()));
        ctx.mirrantErrorDetected = true;
        return std::nullopt;
    }
    return *std::move(comments);
}

std::optional<std::vector<jira::SDComment>> readRequestComments(run::PushContext& ctx,
                                                                const jira::SDRequest& request,
                                                                const jira::SdService& desk) {
    // Read from offset 0.
    auto comments = desk.GetRequestComments(request.ID, 0, {});
    if (!comments) {
        log::Info("error retrieving service desk comments", {{"error", *comments.err}});
        ctx.mirrantErrorDetected = true;
        return std::nullopt;
    }
    return std::move(comments.value);
}

void logRefusedComment(run::PushContext& ctx,
                       const quorvex::Error& err,
                       const jira::Response* resp) {
    // The status follows the error text after a space, only when a response exists.
    const std::string status = resp != nullptr ? " " + resp->Status : std::string();
    log::Info(log::Message(err.text() + status));
    ctx.mirrantErrorDetected = true;
}

} // namespace quorvex::content
