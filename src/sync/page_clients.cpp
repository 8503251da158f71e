/*
 * Makes fresh target and source clients for a page from the run's configuration, transports and
 * connection environment, target first. The first failure returns tagged with its side, and no
 * clients are returned.
 */
#include "sync/page_clients.hpp"

#include "config/config.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "run/push_context.hpp"

namespace quorvex::sync {

std::expected<PageClients, PageClientError> preparePageClients(run::PushContext& ctx) {
    PageClients page;
    auto target =
        jira::CreateCustomJiraClient(ctx.conf.serverTo, ctx.toServerTransport, ctx.connectionEnv());
    if (!target) {
        // A failed target client means the source client is never attempted.
        return std::unexpected(PageClientError{"TO", target.error()});
    }
    page.target = *std::move(target);
    auto source = jira::CreateCustomJiraClient(
        ctx.conf.serverFrom, ctx.fromServerTransport, ctx.connectionEnv());
    if (!source) {
        return std::unexpected(PageClientError{"FROM", source.error()});
    }
    page.source = *std::move(source);
    return page;
}

} // namespace quorvex::sync
