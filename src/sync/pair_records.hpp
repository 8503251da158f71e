// Incremental runs: which pairs of a page nobody touched since their last sync (they cost no
// request of their own), and what each pair synced on the page records for the next run.
//
// A pair's state is taken after the tool's own writes (create, edit, marker, comment and file
// copies, links, transitions), read back with one search per site for the whole page, so the
// next run finds it unchanged. A write by anyone else between the start of the pair's sync
// and that read, as far as the change logs, comments and attachments of both issues show it,
// leaves the state out: the next run syncs the pair again.
#pragma once

#include "core/jira_time.hpp"
#include "jira/records.hpp"
#include "run/push_context.hpp"
#include "sync/sync_issue_property.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvex::sync {

// What the sync of one pair leaves to record once its page is done.
struct PairRecord {
    std::string sourceKey;
    std::string targetKey;
    // The source's sync property as the sync wrote it, without a state.
    IssueSyncPropertyValue sourceValue;
    // `updated` of each issue when the pair's sync began; zero for a target it created.
    Time sourceBefore;
    Time targetBefore;
    // Off when a step of the pair failed: the next run syncs it again.
    bool complete = true;
};

// What one search for the targets the page's source issues name in their state tells.
struct PageTargets {
    // Source keys of the pairs that show the state recorded at their last sync on both sites
    // (none in a full run): they are skipped.
    std::set<std::string> unchanged;
    // The targets of the other recorded pairs, by source key, read with the fields of an
    // identity search and kept only where the identity rule holds, and those the target index
    // named: no identity search of their own. A pair missing here is found by the identity
    // search (which the target index answers once read).
    std::map<std::string, jira::Issue> found;
    // The sources of found whose target the target index named (they record no pair): the
    // links of such a pair are looked at as on its first sync.
    std::set<std::string> lookedUp;
};

// One search on the target for the page: the targets the source issues name in their state
// and, once the run reads the target index, those the index names for the others. A search
// that fails is logged and leaves every pair of the page to be synced in full.
PageTargets ReadPageTargets(run::PushContext& ctx, const jira::SearchIssues& page);

// The writes the run has sent to the source site so far; nullopt when it cannot tell.
std::optional<long> SourceWrites(const run::PushContext& ctx);

// Writes the sync property of each record's source issue, with the pair's state when both
// issues could be read back and nobody else wrote to them since the pair's sync began.
// sourceWritesBefore: SourceWrites when the page's first pair began. When the run has written
// nothing to the source site since, each source is still as its page showed it, and its
// `updated` from the page is its state: no read back on the source (a write by anyone after
// the page was read moves it on, and the next run syncs the pair).
void RecordPairs(run::PushContext& ctx,
                 const std::vector<PairRecord>& records,
                 std::optional<long> sourceWritesBefore = std::nullopt);

} // namespace quorvex::sync
