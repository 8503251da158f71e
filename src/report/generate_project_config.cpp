/*
 * Runs the config get report for both sites. GenerateProjectConfig first requires a Mirrant with
 * both hosts set and all four clients present. It then reports the FROM side before the TO side,
 * picking the Cloud or Server generator from each side's isCloud setting. The first failure stops
 * the report and is wrapped with the side's name. runGetConfigCmd logs the start, runs the helper
 * over the given Mirrant and wraps any error once more.
 */
#include "log/logger.hpp"
#include "report/project_config.hpp"

namespace quorvex::report {
namespace {

bool hasServerURLs(const jira::Mirrant& m) {
    return !m.FromURL.Host.empty() && !m.ToURL.Host.empty();
}

bool hasServerClients(const jira::Mirrant& m) {
    // All four clients must be non-null, so a missing custom client fails the whole report even
    // when neither side is Cloud.
    return m.FromClient && m.ToClient && m.FromCustomClient && m.ToCustomClient;
}

} // namespace

Status ProjectConfigHelper::GenerateProjectConfig() {
    if (Mirrant == nullptr || !hasServerURLs(*Mirrant) || !hasServerClients(*Mirrant)) {
        return Fail("problem generating project config. no valid server urls or server clients");
    }

    struct Side {
        const char* name;
        bool isCloud;
        const char* wrap;
    };

    const Side sides[] = {
        {"FROM", Mirrant->Config.serverFrom.isCloud, "generate project config FROM"},
        {"TO", Mirrant->Config.serverTo.isCloud, "generate project config TO"},
    };
    // The array order puts FROM before TO, so a failing FROM side leaves the TO side unreported.
    for (const Side& side : sides) {
        auto st = side.isCloud ? generateCloudProjectConfig(side.name)
                               : generateServerProjectConfig(side.name);
        if (!st) {
            return Fail(Wrap(side.wrap, std::move(st).error()));
        }
    }
    return {};
}

Status runGetConfigCmd(const jira::Mirrant& mirrant) {
    log::Info("Running get config");
    ProjectConfigHelper helper(&mirrant);
    if (auto st = helper.GenerateProjectConfig(); !st) {
        return Fail(Wrap("Problem generating project config helper", std::move(st).error()));
    }
    return {};
}

} // namespace quorvex::report
