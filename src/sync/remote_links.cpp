#include "sync/remote_links.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

namespace quorvex::sync {

void processSourceRemoteLinks(run::PushContext& ctx,
                              const jira::Issue& source,
                              std::string_view linkURL,
                              std::string_view linkTitle) {
    const config::Server& from = ctx.conf.serverFrom;
    if (from.isJiraServiceDesk || !from.createTargetRemoteLink) {
        return;
    }
    auto client = jira::CreateCustomJiraClient(from, ctx.fromServerTransport, ctx.connectionEnv());
    if (!client) {
        log::Fatal(Sprintf("error processing source remote links on %s: could not create FROM "
                           "client",
                           source.Key));
    }
    auto links = (*client)->IssueService.GetRemoteLinks(source.Key);
    if (!links) {
        log::Info(Sprintf(
            "%s - getting remote links of %s. %s", "MIRRANT ERROR", source.Key, *links.err));
        ctx.mirrantErrorDetected = true;
        return;
    }
    for (const jira::RemoteLink& link : links.value) {
        if (link.Object.URL == linkURL) {
            return;
        }
    }
    jira::RemoteLink link;
    link.Object = jira::RemoteLinkObject{std::string(linkURL), std::string(linkTitle)};
    if (auto added = (*client)->IssueService.AddRemoteLink(source.Key, link); !added) {
        log::Info(Sprintf(
            "%s - adding remote link to issue %s. %s", "MIRRANT ERROR", source.Key, *added.err));
        ctx.mirrantErrorDetected = true;
    }
}

} // namespace quorvex::sync
