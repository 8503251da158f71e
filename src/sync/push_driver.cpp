#include "sync/push_driver.hpp"

#include "config/config.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "jira/connection.hpp"
#include "jira/jql.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"
#include "run/target_value_store.hpp"
#include "sync/batch_step.hpp"
#include "sync/sd_helper_service.hpp"
#include "sync/service_desk_step.hpp"

#include <charconv>

namespace quorvex::sync {

namespace {

// Only the issues of the selection's first page are pushed; more would surprise a user who
// tries a query before letting the job run on the whole project.
constexpr size_t kLimitedIssues = 5;

void prepareConnections(run::PushContext& ctx) {
    if (auto prepared = jira::PrepareClientTransport(
            ctx.conf, ctx.fromServerTransport, ctx.toServerTransport, ctx.connectionEnv());
        !prepared) {
        log::Fatal(prepared.error().text());
    }
    auto from = jira::New(&ctx.conf.serverFrom, ctx.fromServerTransport, ctx.connectionEnv());
    if (!from) {
        log::Fatal("Could now create a new authentication client for the source server",
                   {{"error", from.error()}});
    }
    ctx.fromPushAuthentication = *std::move(from);
    auto to = jira::New(&ctx.conf.serverTo, ctx.toServerTransport, ctx.connectionEnv());
    if (!to) {
        log::Fatal("Could now create a new authentication client for the target server",
                   {{"error", to.error()}});
    }
    ctx.toPushAuthentication = *std::move(to);
}

void prepareMetadata(run::PushContext& ctx) {
    auto meta = run::NewSyncMeta(
        ctx.conf, ctx.settings, *ctx.fromPushAuthentication, *ctx.toPushAuthentication);
    if (!meta) {
        log::Fatal(meta.error().text());
    }
    ctx.defaultSyncMeta = *std::move(meta);
    if (auto loaded = ctx.defaultSyncMeta->GetCreateMetaProjects(); !loaded) {
        log::Fatal("error getting create meta projects " + loaded.error().text());
    }
    auto search = run::NewSearchHelperService(ctx.defaultSyncMeta.get());
    if (!search) {
        log::Fatal(search.error().text());
    }
    ctx.defaultSearchHelperService = *std::move(search);
}

void logCounts(const run::PushContext& ctx) {
    log::Info(Sprintf("Push finished: %d issues created, %d updated, %d unchanged, %d skipped, "
                      "%d failed",
                      ctx.counts.Count(run::PushOutcome::Created),
                      ctx.counts.Count(run::PushOutcome::Updated),
                      ctx.counts.Count(run::PushOutcome::Unchanged),
                      ctx.counts.Count(run::PushOutcome::Skipped),
                      ctx.counts.Count(run::PushOutcome::Failed)));
}

void logMode(const run::PushContext& ctx) {
    if (ctx.fullFlag) {
        log::Info("Full run: every issue is synced, as --full asks");
    } else if (ctx.conf.syncSettings.fullSync) {
        log::Info("Full run: every issue is synced, as syncSettings.fullSync asks");
    } else {
        log::Info("Incremental run: issues unchanged on both sites since their last sync are "
                  "skipped (--full syncs every issue)");
    }
}

std::string joinQuotedKeys(const std::vector<std::string>& keys) {
    std::string joined;
    for (const std::string& key : keys) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += jira::JQLString(key);
    }
    return joined;
}

} // namespace

int bookmarkStartIndex(const run::PushContext& ctx) {
    const config::Config& conf = ctx.conf;
    if (ctx.resetFlag || conf.serverFrom.host != conf.bookmark.from
        || conf.serverTo.host != conf.bookmark.to) {
        return 0;
    }
    const std::string& text = conf.bookmark.startAt;
    int start = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), start);
    if (ec != std::errc() || end != text.data() + text.size() || start < 0) {
        start = 0;
    }
    log::Info(Sprintf("Using bookmarked startAt: %d", start));
    return start;
}

void prepPush(run::PushContext& ctx) {
    prepareConnections(ctx);
    prepareMetadata(ctx);
    ctx.issueTypeMap =
        config::MapIssueTypeConfig(ctx.conf.serverFrom.issueTypes, ctx.conf.serverTo.issueTypes);
    ctx.requestTypeMap = config::MapIssueTypeConfig(ctx.conf.serverFrom.serviceDesk.requestTypes,
                                                    ctx.conf.serverTo.serviceDesk.requestTypes);
    if (auto valid =
            SDHelperService(*ctx.defaultSyncMeta, ctx.requestTypeMap).ValidateRequestTypes();
        !valid) {
        log::Fatal(valid.error().text());
    }
    const int start = bookmarkStartIndex(ctx);
    logMode(ctx);
    if (ctx.conf.serverFrom.syncOtherSystemFields) {
        ctx.targetValueStore = std::make_unique<run::TargetValueStore>();
    }
    if (!ctx.conf.pushJQL.empty()) {
        prepPushCustomJQL(ctx, start, ctx.conf.pushJQL);
    } else {
        log::Info("Inserting first all Epic Issues");
        pushAllIssues(ctx, start, "epic");
        log::Info("Inserting all issues");
        pushAllIssues(ctx, start, "");
    }
    logCounts(ctx);
}

void pushAllIssues(run::PushContext& ctx, int start, std::string_view issueType) {
    for (;;) {
        const jira::SearchIssues page =
            ctx.defaultSearchHelperService->GetIssuesFrom(start, issueType);
        if (page.Issues.empty()) {
            return;
        }
        createAndInsertIssues(ctx, page);
        start += run::kSearchPageSize;
    }
}

void prepPushCustomJQL(run::PushContext& ctx, int start, std::string_view jql) {
    if (!ctx.conf.serverFrom.isJiraServiceDesk) {
        auto roots = ctx.defaultSearchHelperService->GetRootIssues(0, jql, {});
        if (!roots) {
            log::Fatal(roots.error().text());
        }
        if (!roots->empty()) {
            pushWithCustomJQL(ctx,
                              start,
                              Sprintf("issue in (%s) ORDER BY created ASC", joinQuotedKeys(*roots)),
                              false);
        }
    }
    pushWithCustomJQL(ctx, start, jql, true);
}

void pushWithCustomJQL(run::PushContext& ctx,
                       int start,
                       std::string_view jql,
                       bool isLimitedIssues) {
    for (;;) {
        jira::SearchIssues page = ctx.defaultSearchHelperService->GetIssuesByJQL(start, jql);
        if (!page.WarningMessages.empty() || !page.ErrorMessages.empty()) {
            log::Fatal(Sprintf(
                "%v ; %v", run::ListText(page.WarningMessages), run::ListText(page.ErrorMessages)));
        }
        if (page.Issues.empty()) {
            log::Info("No more issues to sync based on the JQL provided. " + std::string(jql));
            return;
        }
        if (isLimitedIssues && page.Issues.size() > kLimitedIssues) {
            page.Issues.resize(kLimitedIssues);
        }
        if (ctx.conf.serverTo.isJiraServiceDesk) {
            createAndInsertServiceDeskIssues(ctx, page);
        } else {
            createAndInsertIssues(ctx, page);
        }
        if (isLimitedIssues) {
            log::Info("Current issue sync is limited to five issues excluding root issues.");
            return;
        }
        start += run::kSearchPageSize;
    }
}

} // namespace quorvex::sync
