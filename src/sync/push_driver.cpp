/*
 * Runs a push. prepPush first paces both sites' transports, makes the authentication clients,
 * loads the sync metadata and the search helper, builds the issue type and request type maps and
 * validates request types. It then pushes source issues page by page. With no JQL it runs an epic
 * pass and then a pass over all issues. With a JQL, from the command line or the configuration, it
 * first pushes the selection's root issues (not for a Service Desk source) and then the selection
 * itself, cut to five issues of its first page. Setup failures end the run through log::Fatal. The
 * progress and counts kept in the context feed the closing summary.
 */
#include "sync/push_driver.hpp"

#include "config/config.hpp"
#include "core/clock.hpp"
#include "core/stop_flag.hpp"
#include "core/text.hpp"
#include "fields/custom_field_pairs.hpp"
#include "http/transport.hpp"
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

// One pacer per site, shared by every client the run makes over the site's transport.
void paceSites(run::PushContext& ctx) {
    // The pacer gets the run clock and the site's requests-per-second limit, narrowed to int.
    const auto pacer = [&](const config::Server& server) {
        return std::make_shared<http::SitePacer>(ctx.clock,
                                                 static_cast<int>(server.maxRequestsPerSecond));
    };
    ctx.fromServerTransport->SetPacer(pacer(ctx.conf.serverFrom));
    ctx.toServerTransport->SetPacer(pacer(ctx.conf.serverTo));
    // A limit of zero or less is reported as having no request budget.
    const auto budget = [](const config::Server& server) {
        return server.maxRequestsPerSecond > 0
                   ? Sprintf("at most %d requests per second", server.maxRequestsPerSecond)
                   : std::string("no request budget");
    };
    log::Info(Sprintf("Syncing up to %d issues at once; %s to the source site, %s to the "
                      "target site; a site's request for a pause holds every issue's requests",
                      ctx.jobs,
                      budget(ctx.conf.serverFrom),
                      budget(ctx.conf.serverTo)));
}

void prepareConnections(run::PushContext& ctx) {
    // Pacers are set only when both transports already exist; the transport preparation below
    // receives whatever the context holds.
    if (ctx.fromServerTransport && ctx.toServerTransport) {
        paceSites(ctx);
    }
    if (auto prepared = jira::PrepareClientTransport(
            ctx.conf, ctx.fromServerTransport, ctx.toServerTransport, ctx.connectionEnv());
        !prepared) {
        log::Fatal(prepared.error().text());
    }
    // Each client gets its own connection environment built from the same context clock.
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
    // Needs both authentication clients, so it only works after prepareConnections.
    auto meta = run::NewSyncMeta(
        ctx.conf, ctx.settings, *ctx.fromPushAuthentication, *ctx.toPushAuthentication);
    if (!meta) {
        log::Fatal(meta.error().text());
    }
    ctx.defaultSyncMeta = *std::move(meta);
    // The field lists of the issue types are read when a pair needs them, unless the check of
    // the custom field mapping below looks up its fields on every type's create screen.
    const run::FieldListReads reads = fields::WarnsOfUnconvertedCustomFields(*ctx.defaultSyncMeta)
                                          ? run::FieldListReads::AllAtStart
                                          : run::FieldListReads::OnUse;
    // Loads the create metadata, reading every type's field list at once when the custom field
    // warning below will need them.
    if (auto loaded = ctx.defaultSyncMeta->GetCreateMetaProjects(reads); !loaded) {
        log::Fatal(run::kCreateMetaError + loaded.error().text());
    }
    // Runs after the load above because it inspects the loaded create metadata.
    fields::WarnUnconvertedCustomFields(*ctx.defaultSyncMeta);
    // The service keeps a raw pointer to the metadata owned by ctx.defaultSyncMeta, which must
    // therefore outlive it.
    auto search = run::NewSearchHelperService(ctx.defaultSyncMeta.get());
    if (!search) {
        log::Fatal(search.error().text());
    }
    ctx.defaultSearchHelperService = *std::move(search);
}

// "Push finished", or how far a run that did not finish got.
std::string pushEnding(const run::PushContext& ctx, bool stoppedByError) {
    if (!stoppedByError && !ctx.interrupted) {
        return "Push finished";
    }
    // An error takes precedence over an interrupt when both apply.
    const std::string how =
        stoppedByError ? "stopped by an error" : "interrupted by " + ctx.stop->SignalName();
    const char* what = ctx.progress.epicPass ? "epics" : "issues";
    // A negative total marks an unknown size (Cloud source), which gives "Push stopped by an error
    // after 12 issues" instead of "after 12 of 300 issues".
    if (ctx.progress.total < 0) {
        return Sprintf("Push %s after %d %s", how, ctx.counts.Done(), what);
    }
    return Sprintf("Push %s after %d of %d %s", how, ctx.counts.Done(), ctx.progress.total, what);
}

void notePage(run::PushContext& ctx, const jira::SearchIssues& page) {
    ++ctx.progress.pagesRead;
    // A Cloud page's total is only what the page holds.
    ctx.progress.total = ctx.conf.serverFrom.isCloud ? -1 : page.Total;
    // onChange is optional; it is called after each page's progress is stored.
    if (ctx.progress.onChange) {
        ctx.progress.onChange();
    }
}

// Whether a Server source's total says that no issue follows the page read from start, so
// that the empty page after it is not asked for. (A Cloud page's total is only its own size.)
bool endsTheSelection(const run::PushContext& ctx, int start, const jira::SearchIssues& page) {
    // For example, start 100, a page of 50 issues and a total of 150 give 150 >= 150, so the
    // selection has ended. A total of 0 never ends it here; the loop then stops only on an empty
    // page.
    return !ctx.conf.serverFrom.isCloud && page.Total > 0
           && start + static_cast<int>(page.Issues.size()) >= page.Total;
}

void logMode(const run::PushContext& ctx) {
    // Precedence: the --full flag, then the configured full sync, then a command-line selection,
    // else incremental.
    if (ctx.fullFlag) {
        log::Info("Full run: every issue is synced, as --full asks");
    } else if (ctx.conf.syncSettings.fullSync) {
        log::Info("Full run: every issue is synced, as syncSettings.fullSync asks");
    } else if (!ctx.selectionJQL.empty()) {
        log::Info("Full run: the issues the command line selects (--issue, --jql) are synced "
                  "whether or not they changed");
    } else {
        log::Info("Incremental run: issues unchanged on both sites since their last sync are "
                  "skipped (--full syncs every issue)");
    }
}

// Each key is quoted by jira::JQLString and joined with commas, with none at either end; an empty
// list gives an empty string.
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

void LogPushSummary(const run::PushContext& ctx, bool stoppedByError) {
    log::Info(Sprintf("%s: %d issues created, %d updated, %d unchanged, %d skipped, %d failed",
                      pushEnding(ctx, stoppedByError),
                      ctx.counts.Count(run::PushOutcome::Created),
                      ctx.counts.Count(run::PushOutcome::Updated),
                      ctx.counts.Count(run::PushOutcome::Unchanged),
                      ctx.counts.Count(run::PushOutcome::Skipped),
                      ctx.counts.Count(run::PushOutcome::Failed)));
}

int bookmarkStartIndex(const run::PushContext& ctx) {
    const config::Config& conf = ctx.conf;
    // A bookmark made for other hosts, or a reset request, restarts from the first issue.
    if (ctx.resetFlag || conf.serverFrom.host != conf.bookmark.from
        || conf.serverTo.host != conf.bookmark.to) {
        return 0;
    }
    const std::string& text = conf.bookmark.startAt;
    int start = 0;
    // The whole text must be a non-negative integer: "12abc" leaves characters unparsed and "-5"
    // is negative, so both give 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), start);
    if (ec != std::errc() || end != text.data() + text.size() || start < 0) {
        start = 0;
    }
    // Logged even when the text was rejected and 0 is used.
    log::Info(Sprintf("Using bookmarked startAt: %d", start));
    return start;
}

void prepPush(run::PushContext& ctx) {
    prepareConnections(ctx);
    prepareMetadata(ctx);
    // Source and target issue types are paired by configuration; issueTypeObject later looks
    // source type ids up in this map.
    ctx.issueTypeMap =
        config::MapIssueTypeConfig(ctx.conf.serverFrom.issueTypes, ctx.conf.serverTo.issueTypes);
    ctx.requestTypeMap = config::MapIssueTypeConfig(ctx.conf.serverFrom.serviceDesk.requestTypes,
                                                    ctx.conf.serverTo.serviceDesk.requestTypes);
    // Request types are checked before any issue is read, so a bad Service Desk mapping stops the
    // run early.
    if (auto valid =
            SDHelperService(*ctx.defaultSyncMeta, ctx.requestTypeMap).ValidateRequestTypes();
        !valid) {
        log::Fatal(valid.error().text());
    }
    // A selection of the command line is read whole: the bookmark belongs to the configured one.
    const int start = ctx.selectionJQL.empty() ? bookmarkStartIndex(ctx) : 0;
    logMode(ctx);
    // The target value store exists only when other system fields are synced, so code that uses it
    // must allow it to be missing.
    if (ctx.conf.serverFrom.syncOtherSystemFields) {
        ctx.targetValueStore = std::make_unique<run::TargetValueStore>();
    }
    // A command-line selection replaces the configured push JQL.
    const std::string& jql = ctx.selectionJQL.empty() ? ctx.conf.pushJQL : ctx.selectionJQL;
    if (!jql.empty()) {
        prepPushCustomJQL(ctx, start, jql);
    } else {
        log::Info("Inserting first all Epic Issues");
        // epicPass makes the summary count "epics" instead of "issues".
        ctx.progress.epicPass = true;
        pushAllIssues(ctx, start, "epic");
        // The second pass is skipped when a stop was asked for during the epic pass; both passes
        // start from the same index.
        if (!ctx.stopHere()) {
            ctx.progress.epicPass = false;
            log::Info("Inserting all issues");
            pushAllIssues(ctx, start, "");
        }
    }
    // Not reached after a fatal failure, which leaves through the logger.
    LogPushSummary(ctx);
}

void pushAllIssues(run::PushContext& ctx, int start, std::string_view issueType) {
    // The index moves by the fixed search page size, not by the size of the page just read.
    while (!ctx.stopHere()) {
        const jira::SearchIssues page =
            ctx.defaultSearchHelperService->GetIssuesFrom(start, issueType);
        notePage(ctx, page);
        // An empty page ends the pass even when the reported total says more issues remain.
        if (page.Issues.empty()) {
            return;
        }
        createAndInsertIssues(ctx, page);
        if (endsTheSelection(ctx, start, page)) {
            return;
        }
        start += run::kSearchPageSize;
    }
}

void prepPushCustomJQL(run::PushContext& ctx, int start, std::string_view jql) {
    // Root issues are gathered only when the source is not a Service Desk; they are pushed in
    // creation order and without the five-issue limit.
    if (!ctx.conf.serverFrom.isJiraServiceDesk) {
        auto roots = ctx.defaultSearchHelperService->GetRootIssues(0, jql, {});
        if (!roots) {
            log::Fatal(roots.error().text());
        }
        // When there are no roots, no "issue in ()" query is built.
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
    while (!ctx.stopHere()) {
        jira::SearchIssues page = ctx.defaultSearchHelperService->GetIssuesByJQL(start, jql);
        // Any warning or error message in the search answer ends the run, even when the page also
        // holds issues.
        if (!page.WarningMessages.empty() || !page.ErrorMessages.empty()) {
            log::Fatal(Sprintf(
                "%v ; %v", run::ListText(page.WarningMessages), run::ListText(page.ErrorMessages)));
        }
        notePage(ctx, page);
        if (page.Issues.empty()) {
            log::Info("No more issues to sync based on the JQL provided. " + std::string(jql));
            return;
        }
        // Only the first page is kept, cut to kLimitedIssues issues.
        if (isLimitedIssues && page.Issues.size() > kLimitedIssues) {
            page.Issues.resize(kLimitedIssues);
        }
        // The target type decides the step: Service Desk targets use their own creation path.
        if (ctx.conf.serverTo.isJiraServiceDesk) {
            createAndInsertServiceDeskIssues(ctx, page);
        } else {
            createAndInsertIssues(ctx, page);
        }
        // A limited selection returns after its first page, so no further page is read.
        if (isLimitedIssues) {
            log::Info("Current issue sync is limited to five issues excluding root issues.");
            return;
        }
        start += run::kSearchPageSize;
    }
}

} // namespace quorvex::sync
