/*
 * Reads the target issues of a page in one search and, after the page is synced, writes each
 * source's sync property with the pair's state. ReadPageTargets splits the page's sources into
 * those with a recorded state and those without, then asks the target index about the latter. It
 * reads every named target in one search and sorts pairs into unchanged, found and lookedUp.
 * RecordPairs reads completed pairs back on both sites (the source only when the run wrote there)
 * and checks that nobody else changed them. It then writes the property for every record through
 * ForEachAtOnce.
 */
#include "sync/pair_records.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "http/transport.hpp"
#include "jira/client.hpp"
#include "jira/jql.hpp"
#include "jira/service_call.hpp"
#include "log/logger.hpp"
#include "run/pair_state.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"
#include "sync/pair_workers.hpp"

#include <map>

namespace quorvex::sync {

namespace {

// "key in (...)" of the keys, each a string literal: keys come from issue data.
std::string keysJQL(const std::set<std::string>& keys) {
    // Keys come from a set, so they are sorted and unique; each goes through JQLString, comma
    // separated. An empty set would give "key in ()", which both callers avoid by searching only
    // when they have keys.
    std::string list;
    for (const std::string& key : keys) {
        list += (list.empty() ? "" : ",") + jira::JQLString(key);
    }
    return "key in (" + list + ")";
}

// The issues of keys on one site, by key; nullopt when the search failed.
std::optional<std::map<std::string, jira::Issue>> readPairs(run::PushContext& ctx,
                                                            jira::Client& client,
                                                            const std::set<std::string>& keys,
                                                            std::vector<std::string> fields,
                                                            bool expandChangelog) {
    // On failure the error is logged and nullopt is returned, and callers then treat every pair as
    // unknown.
    auto found = ctx.defaultSearchHelperService->SearchPairs(
        client, keysJQL(keys), std::move(fields), expandChangelog);
    if (!found) {
        log::Info("Could not read back the synced issues of the page; they are synced again by "
                  "the next run",
                  {{"error", found.error()}});
        return std::nullopt;
    }
    std::map<std::string, jira::Issue> byKey;
    for (jira::Issue& issue : found->Issues) {
        // The key is copied before the issue is moved, so emplace never reads a moved-from key. A
        // duplicate key keeps the first issue.
        std::string key = issue.Key;
        byKey.emplace(std::move(key), std::move(issue));
    }
    return byKey;
}

// The account the run writes as on the client's site, read once per run.
const jira::User* ownAccount(std::unique_ptr<jira::User>& cached, jira::Client& client) {
    // A failed read leaves the cache empty, so the next call tries again; nullptr is returned
    // meanwhile.
    if (!cached) {
        auto me = jira::CallJSON<jira::User>(client, "GET", "rest/api/2/myself");
        if (!me) {
            log::Info("Could not read the account the run writes as", {{"error", *me.err}});
            return nullptr;
        }
        cached = std::make_unique<jira::User>(std::move(me.value));
    }
    return cached.get();
}

// False when the issue is missing from the read back, has a zero `updated`, or shows a change by
// another account since before.
bool unchangedOn(const std::map<std::string, jira::Issue>& issues,
                 const std::string& key,
                 const Time& before,
                 const jira::User& self) {
    auto it = issues.find(key);
    return it != issues.end() && !run::UpdatedOf(it->second).IsZero()
           && !run::ChangedByOthersSince(it->second, before, self);
}

} // namespace

PageTargets ReadPageTargets(run::PushContext& ctx, const jira::SearchIssues& page) {
    std::map<std::string, run::PairState> recorded; // by source key
    std::set<std::string> targetKeys;
    std::vector<std::string> unreferenced; // source keys whose target is looked up
    for (const jira::Issue& source : page.Issues) {
        // A recorded state names the target directly; sources without one are left for the target
        // index.
        if (auto state = run::RecordedPairState(source)) {
            targetKeys.insert(state->targetKey);
            recorded.emplace(source.Key, *std::move(state));
        } else {
            unreferenced.push_back(source.Key);
        }
    }
    run::SearchHelperService& search = *ctx.defaultSearchHelperService;
    // The index is prepared with the number of sources it will be asked about.
    search.PrepareTargetIndex(unreferenced.size());
    // Targets the index names are read along with the recorded ones; an index that knows of
    // none leaves the pair to be created without a search of its own.
    std::map<std::string, std::string> indexed; // target key by source key
    const std::string& targetProject = ctx.conf.serverTo.projectkey;
    // A failed or empty index lookup leaves the source out of indexed; its pair falls to the
    // identity search. Only the first hit is used.
    for (const std::string& sourceKey : unreferenced) {
        if (auto hits = search.IndexedTargets(targetProject, sourceKey, false);
            hits && !hits->empty()) {
            indexed.emplace(sourceKey, hits->front().key);
            targetKeys.insert(hits->front().key);
        }
    }
    PageTargets out;
    // With no target named, no search is sent and the result is empty.
    if (targetKeys.empty()) {
        return out;
    }
    auto targets = readPairs(ctx,
                             *ctx.defaultSyncMeta->ToJiraClient,
                             targetKeys,
                             run::SearchHelperService::TargetFields(),
                             search.shouldExpandChangelog());
    // A failed read gives an empty result: every pair of the page is synced in full.
    if (!targets) {
        return out;
    }
    // Pointers into page.Issues, so the map is valid only while page is. A duplicate source key
    // keeps the first issue.
    const std::map<std::string, const jira::Issue*> sources = [&] {
        std::map<std::string, const jira::Issue*> bySourceKey;
        for (const jira::Issue& source : page.Issues) {
            bySourceKey.emplace(source.Key, &source);
        }
        return bySourceKey;
    }();
    // A recorded target missing from the read back is left out of the result, so the identity
    // search handles it.
    for (const auto& [sourceKey, state] : recorded) {
        auto target = targets->find(state.targetKey);
        if (target == targets->end()) {
            continue;
        }
        // Both sides must match the recorded times. For example, recorded source T1 and target T2,
        // read back as T1 and T2, counts as same. It is skipped only in an incremental run;
        // otherwise the target is kept only if IsTargetOf confirms it.
        const bool same = run::UpdatedOf(*sources.at(sourceKey)) == state.sourceUpdated
                          && run::UpdatedOf(target->second) == state.targetUpdated;
        if (same && ctx.incremental()) {
            out.unchanged.insert(sourceKey);
        } else if (search.IsTargetOf(target->second, sourceKey)) {
            out.found.emplace(sourceKey, target->second);
        }
    }
    // Index-named targets go into found without the IsTargetOf check and are marked lookedUp.
    for (const auto& [sourceKey, targetKey] : indexed) {
        if (auto target = targets->find(targetKey); target != targets->end()) {
            out.found.emplace(sourceKey, target->second);
            out.lookedUp.insert(sourceKey);
        }
    }
    return out;
}

std::optional<long> SourceWrites(const run::PushContext& ctx) {
    // No transport or no counters means the write count cannot be told.
    if (!ctx.fromServerTransport || !ctx.fromServerTransport->Counters()) {
        return std::nullopt;
    }
    return ctx.fromServerTransport->Counters()->writes.load();
}

void RecordPairs(run::PushContext& ctx,
                 const std::vector<PairRecord>& records,
                 std::optional<long> sourceWritesBefore) {
    if (records.empty()) {
        return;
    }
    // With no earlier count, the source is assumed written. For example, before 5 and now 5 means
    // false, and the source is not read back.
    const bool sourcesWritten = !sourceWritesBefore || SourceWrites(ctx) != sourceWritesBefore;
    run::SyncMeta& meta = *ctx.defaultSyncMeta;
    std::set<std::string> sourceKeys;
    std::set<std::string> targetKeys;
    for (const PairRecord& record : records) {
        // Only complete records are read back; incomplete ones are written without a state.
        if (record.complete) {
            sourceKeys.insert(record.sourceKey);
            targetKeys.insert(record.targetKey);
        }
    }
    // What the read back must carry to tell the run's own writes from anyone else's.
    const std::vector<std::string> fields = {"updated", "comment", "attachment"};
    std::optional<std::map<std::string, jira::Issue>> sources;
    std::optional<std::map<std::string, jira::Issue>> targets;
    const jira::User* sourceSelf = nullptr;
    const jira::User* targetSelf = nullptr;
    // A plan writes nothing, so there is nothing of the run's own to read back.
    if (!sourceKeys.empty() && !ctx.plan) {
        if (sourcesWritten) {
            // The source account is read only when the source will be read back.
            sourceSelf = ownAccount(ctx.sourceAccount, *meta.FromJiraClient);
        }
        targetSelf = ownAccount(ctx.targetAccount, *meta.ToJiraClient);
        if (sourcesWritten) {
            sources = readPairs(ctx, *meta.FromJiraClient, sourceKeys, fields, true);
        }
        targets = readPairs(ctx, *meta.ToJiraClient, targetKeys, fields, true);
    }
    // A state needs the target read back with its account and, when the source was written, the
    // source read back with its account too; otherwise every record is written without a state.
    const bool readBack = targets && targetSelf && (!sourcesWritten || (sources && sourceSelf));
    // Each pair's write is its own: with several jobs they go at once.
    ForEachAtOnce(ctx, records.size(), [&](size_t i) {
        const PairRecord& record = records[i];
        IssueSyncPropertyValue value = record.sourceValue;
        if (record.complete && readBack) {
            // Without source writes, the source counts as unchanged exactly when its page
            // `updated` is nonzero.
            const bool sourceSame =
                sourcesWritten
                    ? unchangedOn(*sources, record.sourceKey, record.sourceBefore, *sourceSelf)
                    : !record.sourceBefore.IsZero();
            if (sourceSame
                && unchangedOn(*targets, record.targetKey, record.targetBefore, *targetSelf)) {
                // The state pairs the target key with the source time (read back, or from the
                // page) and the target's read-back time.
                value.State =
                    run::PairState{record.targetKey,
                                   sourcesWritten ? run::UpdatedOf(sources->at(record.sourceKey))
                                                  : record.sourceBefore,
                                   run::UpdatedOf(targets->at(record.targetKey))};
            } else {
                log::Info(Sprintf("%s or %s changed by someone else while they were synced; the "
                                  "next run syncs them again",
                                  record.sourceKey,
                                  record.targetKey));
            }
        }
        // The property helper is given a bare issue carrying only the source key and an empty
        // create response; WriteSource writes the value, with or without a state.
        jira::Issue source;
        source.Key = record.sourceKey;
        jira::CreateIssueResponse none;
        SyncIssuePropertyHelperService{meta, source, &none}.WriteSource(value);
    });
}

} // namespace quorvex::sync
