/*
 * Starts the two jirasim sites of a push test, takes each side's flavour and project from its
 * seed, and makes the push configuration for them. PrepareContext builds the run context that the
 * push command would build from a loaded configuration, so in-process tests can use the
 * connections, create metadata and search service directly without pushing.
 */
#include "support/site_pair.hpp"

#include "http/transport.hpp"
#include "jira/connection.hpp"
#include "run/push_context.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"

#include <gtest/gtest.h>

namespace quorvex::pushtest {

namespace {

std::string firstProject(const Json& seed) {
    const Json* projects = FindMember(seed, "projects");
    // The first project's key; empty when the seed has no non-empty projects array or that project
    // has no key.
    return projects != nullptr && projects->is_array() && !projects->empty()
               ? projects->front().value("key", "")
               : std::string();
}

} // namespace

std::unique_ptr<jirasim::Site> StartSite(const Json& seed, const jirasim::SiteOptions& options) {
    auto site = jirasim::Site::Start(seed, options);
    if (!site) {
        ADD_FAILURE() << site.error().text();
        return nullptr;
    }
    return *std::move(site);
}

SitePair::SitePair(const Json& fromSeed, const Json& toSeed, const jirasim::SiteOptions& options)
    : SitePair(fromSeed, toSeed, options, options) {}

SitePair::SitePair(const Json& fromSeed,
                   const Json& toSeed,
                   const jirasim::SiteOptions& fromOptions,
                   const jirasim::SiteOptions& toOptions)
    : fromCloud(fromSeed.value("flavour", "") == "cloud"),
      toCloud(toSeed.value("flavour", "") == "cloud"), fromProject(firstProject(fromSeed)),
      toProject(firstProject(toSeed)), from(StartSite(fromSeed, fromOptions)),
      to(StartSite(toSeed, toOptions)) {}

Json SitePair::MakeConfig() const {
    if (!Started()) {
        return nullptr;
    }
    // Qualified in full because the member MakeConfig hides the free function of the same name.
    return pushtest::MakeConfig(*from, fromCloud, fromProject, *to, toCloud, toProject);
}

std::unique_ptr<run::PushContext> PrepareContext(const testing::LoadedConfig& loaded,
                                                 Clock& clock) {
    auto ctx = std::make_unique<run::PushContext>(loaded.conf, loaded.settings, clock);
    ctx->fromServerTransport = std::make_shared<http::Transport>();
    ctx->toServerTransport = std::make_shared<http::Transport>();
    ctx->fromPushAuthentication =
        jira::New(&loaded.conf.serverFrom, ctx->fromServerTransport, ctx->connectionEnv()).value();
    ctx->toPushAuthentication =
        jira::New(&loaded.conf.serverTo, ctx->toServerTransport, ctx->connectionEnv()).value();
    ctx->defaultSyncMeta =
        run::NewSyncMeta(
            loaded.conf, loaded.settings, *ctx->fromPushAuthentication, *ctx->toPushAuthentication)
            .value();
    // Checked but not required: the context is returned even when the create metadata is absent.
    EXPECT_TRUE(ctx->defaultSyncMeta->GetCreateMetaProjects().has_value());
    ctx->defaultSearchHelperService =
        run::NewSearchHelperService(ctx->defaultSyncMeta.get()).value();
    ctx->issueTypeMap = config::MapIssueTypeConfig(loaded.conf.serverFrom.issueTypes,
                                                   loaded.conf.serverTo.issueTypes);
    return ctx;
}

} // namespace quorvex::pushtest
