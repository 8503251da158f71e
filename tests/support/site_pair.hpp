// The one way tests start two Jira sites: "from" with the source project and "to" with the
// target project, jira-sim sites in this process on 127.0.0.1, and the configuration of a push
// between them. Runs of the binary (PushRun), in-process pushes (InProcessPush), the field
// services' sites (FieldSites) and the payload tests are built on it.
#pragma once

#include "core/clock.hpp"
#include "support/loaded_config.hpp"
#include "support/push_harness.hpp"

#include <memory>
#include <string>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::pushtest {

// A site started from a seed; nullptr (and a test failure) when it cannot start.
std::unique_ptr<jirasim::Site> StartSite(const Json& seed,
                                         const jirasim::SiteOptions& options = {});

// The seeds of a source site and a target site.
struct SeedPair {
    Json from;
    Json to;
};

class SitePair {
public:
    // The sites of two seeds; a seed's flavour and first project name its side of the push.
    SitePair(const Json& fromSeed, const Json& toSeed, const jirasim::SiteOptions& options = {});
    SitePair(const Json& fromSeed,
             const Json& toSeed,
             const jirasim::SiteOptions& fromOptions,
             const jirasim::SiteOptions& toOptions);

    // Whether both sites run.
    bool Started() const { return from && to; }

    // The push tests' configuration for the two sites (MakeConfig); null when a site is down.
    Json MakeConfig() const;

    bool fromCloud = false;
    bool toCloud = false;
    std::string fromProject;
    std::string toProject;
    std::unique_ptr<jirasim::Site> from;
    std::unique_ptr<jirasim::Site> to;
};

// The run context pushIssues prepares for a configuration, without pushing anything:
// connections of both sides (retries wait on clock), the create metadata, the search service
// and the issue type map.
std::unique_ptr<run::PushContext> PrepareContext(const testing::LoadedConfig& loaded, Clock& clock);

} // namespace quorvex::pushtest
