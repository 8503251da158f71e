/*
 * Computes the fix-version and affects-version lists of a target issue and creates on the target
 * project any source version it lacks. syncFixVersions and syncAffectsVersions only choose the
 * history field, payload key, lists and override flag for syncVersions. syncVersions merges
 * against the source's change log. Then, under the store's mutex, it loads the target project's
 * versions once and creates the missing ones, so issues synced concurrently share one version
 * cache. The payload lists versions by name.
 */
#include "fields/version_service.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "fields/field_mapping.hpp"
#include "fields/system_field_service.hpp"
#include "jira/client.hpp"
#include "jira/project_service.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"
#include "run/target_value_store.hpp"

#include <cassert>
#include <set>

namespace quorvex::fields {

namespace {

// Empty target list for a new issue, at namespace scope so the reference passed to syncVersions
// refers to a lasting object.
const std::vector<jira::Version> kNoVersions;

// The source versions, then the target's; each name once, and none the source removed.
std::vector<jira::Version> mergedVersions(const std::vector<jira::Version>& sourceVersions,
                                          const std::vector<jira::Version>& targetVersions,
                                          const std::map<std::string, bool>& removed) {
    std::vector<jira::Version> merged;
    std::set<std::string> seen;
    // Example: source [1.0, 2.0], target [2.0, 3.0, 0.9], removed {0.9: true, 3.0: false}. This
    // gives [1.0, 2.0, 3.0]: the second 2.0 is a duplicate and 0.9 was removed, while a name
    // marked false is kept.
    for (const auto* list : {&sourceVersions, &targetVersions}) {
        for (const jira::Version& version : *list) {
            const auto change = removed.find(version.Name);
            if ((change != removed.end() && change->second) || !seen.insert(version.Name).second) {
                continue;
            }
            merged.push_back(version);
        }
    }
    return merged;
}

// The source's version as a new version of the target project.
jira::Version targetVersion(jira::Version details, const std::string& projectKey) {
    // Ids, links and the project id belong to the source site and are cleared, so the version is
    // created anew under the target project key. It is never created archived.
    details.Project = projectKey;
    details.ProjectID = 0;
    details.Self.clear();
    details.ID.clear();
    details.Archived = false;
    // Jira takes one release date or the other, never both.
    if (!details.UserReleaseDate.empty() && !details.ReleaseDate.empty()) {
        details.UserReleaseDate.clear();
    }
    return details;
}

Json nameList(const std::vector<jira::Version>& versions) {
    Json list = Json::array();
    for (const jira::Version& version : versions) {
        list.push_back(Json{{"name", version.Name}});
    }
    return list;
}

} // namespace

Status VersionService::syncFixVersions() {
    const auto& options = m_service.m_conf.serverFrom.syncOtherSystemFieldsList.fixVersionOptions;
    const jira::Issue* target = m_service.m_currentTarget;
    return syncVersions("Fix Version",
                        "fixVersions",
                        jira::IssueFieldsOf(m_service.m_source).FixVersions,
                        target != nullptr ? jira::IssueFieldsOf(*target).FixVersions : kNoVersions,
                        options.overrideTargetVersions);
}

Status VersionService::syncAffectsVersions() {
    const auto& options =
        m_service.m_conf.serverFrom.syncOtherSystemFieldsList.affectsVersionOptions;
    const jira::Issue* target = m_service.m_currentTarget;
    return syncVersions("Version",
                        "versions",
                        jira::IssueFieldsOf(m_service.m_source).AffectsVersions,
                        target != nullptr ? jira::IssueFieldsOf(*target).AffectsVersions
                                          : kNoVersions,
                        options.overrideTargetVersions);
}

Status VersionService::syncVersions(std::string_view historyField,
                                    std::string_view payloadKey,
                                    const std::vector<jira::Version>& sourceVersions,
                                    const std::vector<jira::Version>& targetVersions,
                                    bool overrideTarget) {
    // With no version on either side there is nothing to merge or write, and the change log
    // need not be read.
    if (sourceVersions.empty() && targetVersions.empty()) {
        return {};
    }
    std::vector<jira::Version> versions = sourceVersions;
    // With override on, or for a new issue, the source's list is taken as is and the change log is
    // not read.
    if (!overrideTarget && m_service.m_currentTarget != nullptr) {
        auto removed = getRemovedVersionsFromIssue(historyField);
        if (!removed) {
            return Fail(Sprintf(
                "unable to fetch removed %s from source Issue: %s", historyField, removed.error()));
        }
        versions = mergedVersions(sourceVersions, targetVersions, *removed);
    }
    // If the merge leaves nothing but the target had versions, an empty list is still written,
    // which clears them. For example, target [1.0] that the source removed gives [].
    if (versions.empty() && targetVersions.empty()) {
        return {};
    }
    assert(m_service.m_store != nullptr && "made by prepPush whenever these fields are synced");
    run::TargetValueStore& store = *m_service.m_store;
    // The lock covers both the first load and the creation, so two issues cannot load the cache at
    // once or create the same version twice.
    std::lock_guard storeLock(store.Mutex);
    // An empty store is taken as not yet loaded.
    if (store.Versions.empty()) {
        if (auto filled = getExistingTargetVersions(m_service.m_conf.serverTo.projectkey);
            !filled) {
            return Fail(Sprintf("unable to get existing target versions: %s", filled.error()));
        }
        log::Info(Sprintf("Retrieved %d versions on target system", store.Versions.size()));
    }
    // Only source versions are looked up on the source; the target's own are there already.
    std::vector<jira::Version> fromSource;
    // Example: merged [1.0, 3.0] where only 1.0 is on the source. Only 1.0 may be created, since
    // 3.0 came from the target.
    for (const jira::Version& version : versions) {
        const bool onSource = std::ranges::any_of(
            sourceVersions, [&](const jira::Version& v) { return v.Name == version.Name; });
        if (onSource) {
            fromSource.push_back(version);
        }
    }
    QUORVEX_TRY(createMissingVersions(fromSource, store));
    m_service.payloadFields()[std::string(payloadKey)] = nameList(versions);
    return {};
}

Result<std::map<std::string, bool>>
VersionService::getRemovedVersionsFromIssue(std::string_view historyField) {
    std::map<std::string, bool> removed;
    // Histories come newest first, and try_emplace keeps the first entry per name, so each name
    // records its newest change.
    const std::vector<jira::History>* histories = QUORVEX_TRY(m_service.sourceHistories());
    for (const jira::History& history : *histories) {
        for (const jira::HistoryItem& item : history.Items) {
            if (item.Field != historyField) {
                continue;
            }
            // A non-empty FromString means the version was taken off; an item with only ToString
            // records an addition, mapped to false. Example: a newest "Version" item from "" to
            // "2.0", then an older one from "2.0" to "", gives {2.0: false}.
            const std::string& name = item.FromString.empty() ? item.ToString : item.FromString;
            removed.try_emplace(name, !item.FromString.empty());
        }
    }
    return removed;
}

Status VersionService::getExistingTargetVersions(std::string_view projectKey) {
    auto versions = m_service.m_meta.ToJiraClient->ProjectService.GetProjectVersions(projectKey);
    if (!versions) {
        return Fail(Sprintf("could not retrieve target versions: %s", versions.error()));
    }
    // Keyed by name, which is what createMissingVersions looks up.
    for (jira::Version& version : *versions) {
        std::string name = version.Name;
        m_service.m_store->Versions.insert_or_assign(std::move(name), std::move(version));
    }
    return {};
}

Status VersionService::createMissingVersions(const std::vector<jira::Version>& versions,
                                             run::TargetValueStore& store) {
    for (const jira::Version& version : versions) {
        // Names already on the target, or created earlier in the run, are skipped.
        if (store.Versions.contains(version.Name)) {
            continue;
        }
        // Details are read from the source by the version's id, then turned into a target version
        // by targetVersion.
        auto details = m_service.m_meta.FromJiraClient->ProjectService.GetVersion(version.ID);
        if (!details) {
            return Fail(Sprintf("Could not get version details for version id \"%s\"", version.ID));
        }
        log::Info(Sprintf("creating version '%s' on target project", details.value.Name));
        const jira::Version created =
            targetVersion(std::move(details.value), m_service.m_conf.serverTo.projectkey);
        // A failed creation returns at once; versions created before it stay in the store.
        QUORVEX_TRY(m_service.m_meta.ToJiraClient->ProjectService.CreateVersion(created));
        // Recording the name makes later issues, and later entries in this list, skip it.
        store.Versions.insert_or_assign(created.Name, created);
    }
    return {};
}

} // namespace quorvex::fields
