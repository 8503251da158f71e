// The push integration tests' shared fixture: two started sites, a run of the real binary,
// and small readers of the sites' state.
#pragma once

#include "support/push_harness.hpp"
#include "support/site_pair.hpp"

#include <cstddef>

namespace quorvex::pushtest {

// Keys of the project's issues whose summary is exactly summary, oldest first.
std::vector<std::string>
KeysWithSummary(const jirasim::Site& site, const std::string& project, const std::string& summary);

size_t IssueCount(const jirasim::Site& site, const std::string& project);

// A member of the issue's "fields" as the site renders it; null when absent.
Json Field(const jirasim::Site& site, const std::string& key, const std::string& name);

// The paths of the site's reads of one issue by key (GET .../issue/KEY, no sub-resource).
std::vector<std::string> IssueReads(const jirasim::Site& site);

// Which sides of a run are Cloud sites, for tests run once per combination.
struct Flavours {
    bool fromCloud;
    bool toCloud;
};

// Server to Server, Server to Cloud, Cloud to Server, Cloud to Cloud.
std::vector<Flavours> AllFlavours();

// "ServerToCloud" and the like, as test names.
std::string FlavoursName(const Flavours& flavours);

// Two sites (source project SRC, target project TGT, unless the seeds say otherwise) and a
// temporary directory for the run; the configuration is made when the sites start, so each
// test changes only what it is about.
class PushRun : public SitePair {
public:
    // The seed patches are merged into each site's seed (fields, versions, security levels
    // ...).
    PushRun(bool sourceCloud,
            std::vector<Json> sourceIssues,
            bool targetCloud = false,
            std::vector<Json> targetIssues = {},
            const Json& sourceSeedPatch = Json::object(),
            const Json& targetSeedPatch = Json::object());

    // Sites of the given seeds.
    explicit PushRun(const SeedPair& seeds);

    // Runs quorvex pushIssues with the configuration as it stands.
    testing::RunResult Push(std::vector<std::string> extraArgs = {});

    Json config;
    testing::Runner runner;
};

} // namespace quorvex::pushtest
