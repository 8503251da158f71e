// Fix and affects versions of a target issue: the source's versions merged with the
// target's minus those the source removed, and every version the target project lacks
// created there once per run, remembered in the run's TargetValueStore (run/).
#pragma once

#include "core/error.hpp"
#include "jira/records.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::run {
struct TargetValueStore;
} // namespace quorvex::run

namespace quorvex::fields {

class SystemFieldService;

class VersionService {
public:
    explicit VersionService(SystemFieldService& service) : m_service(service) {}

    Status syncFixVersions();
    Status syncAffectsVersions();

    // Writes payloadKey ("fixVersions" or "versions") as a list of {"name"}; historyField
    // ("Fix Version" or "Version") is the change-log field that tells what the source removed.
    Status syncVersions(std::string_view historyField,
                        std::string_view payloadKey,
                        const std::vector<jira::Version>& sourceVersions,
                        const std::vector<jira::Version>& targetVersions,
                        bool overrideTarget);

    // Version name -> whether the newest change of that version on the source issue removed
    // it.
    Result<std::map<std::string, bool>> getRemovedVersionsFromIssue(std::string_view historyField);

    // Fills the store with the names of the target project's versions.
    Status getExistingTargetVersions(std::string_view projectKey);

    // Creates on the target, in order, each version whose name the store lacks, with the
    // details the source has for it.
    Status createMissingVersions(const std::vector<jira::Version>& versions,
                                 run::TargetValueStore& store);

private:
    SystemFieldService& m_service;
};

} // namespace quorvex::fields
