/*
 * Gives a source issue a remote link unless it already has one with the same URL.
 * processSourceRemoteLinks makes a client for the source site, asks hasRemoteLink for the issue's
 * existing links, and calls addRemoteLink only when that lookup succeeded and found no match. Both
 * helpers log their failures and set the context's error flag instead of returning an error.
 */
#include "sync/remote_links.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

namespace quorvex::sync {

std::optional<bool> hasRemoteLink(run::PushContext& ctx,
                                  const jira::IssueService& issues,
                                  std::string_view issueKey,
                                  std::string_view url) {
    // A failed fetch gives nullopt, which the caller treats as unknown rather than as no link.
    auto links = issues.GetRemoteLinks(issueKey);
    if (!links) {
        log::Error(Sprintf(
            "%s - getting remote links of %s. %s", run::kMirrantError, issueKey, *links.err));
        ctx.mirrantErrorDetected = true;
        return std::nullopt;
    }
    // URLs are compared as exact strings, so a URL that differs only in case or a trailing slash
    // counts as a different link.
    for (const jira::RemoteLink& link : links.value) {
        if (link.Object.URL == url) {
            return true;
        }
    }
    return false;
}

void addRemoteLink(run::PushContext& ctx,
                   const jira::IssueService& issues,
                   std::string_view issueIDOrKey,
                   std::string_view issueKey,
                   std::string_view url,
                   std::string_view title) {
    jira::RemoteLink link;
    link.Object = jira::RemoteLinkObject{std::string(url), std::string(title)};
    if (auto added = issues.AddRemoteLink(issueIDOrKey, link); !added) {
        log::Error(Sprintf(
            "%s - adding remote link to issue %s. %s", run::kMirrantError, issueKey, *added.err));
        ctx.mirrantErrorDetected = true;
    }
}

void processSourceRemoteLinks(run::PushContext& ctx,
                              const jira::Issue& source,
                              std::string_view linkURL,
                              std::string_view linkTitle) {
    const config::Server& from = ctx.conf.serverFrom;
    // Service Desk sources, and sources with createTargetRemoteLink off, get no link.
    if (from.isJiraServiceDesk || !from.createTargetRemoteLink) {
        return;
    }
    // A new client over the source transport is created on each call; failing to create it ends
    // the run.
    auto client = jira::CreateCustomJiraClient(from, ctx.fromServerTransport, ctx.connectionEnv());
    if (!client) {
        log::Fatal(Sprintf("error processing source remote links on %s: could not create FROM "
                           "client",
                           source.Key));
    }
    const jira::IssueService& issues = (*client)->IssueService;
    // The link is added only when the lookup succeeded and found no match; the source key serves
    // as both the id-or-key and the logged key.
    if (auto has = hasRemoteLink(ctx, issues, source.Key, linkURL); has && !*has) {
        addRemoteLink(ctx, issues, source.Key, source.Key, linkURL, linkTitle);
    }
}

} // namespace quorvex::sync
