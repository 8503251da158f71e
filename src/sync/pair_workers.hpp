// The pairs of one page, synced by up to ctx.jobs workers at once. They start in page order;
// a pair whose parent or epic is an earlier pair of the page waits until that pair has ended,
// so that its target is there to be found. With one job the pairs run one after the other
// on the calling thread, exactly as they always did.
#pragma once

#include "jira/records.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::sync {

// The keys of the issues the target of source is made to point at: its parent (a sub-task's,
// or a Cloud issue's epic) and the epic its epic link names.
std::vector<std::string> PairDependencies(const run::PushContext& ctx, const jira::Issue& source);

// Syncs issues[i] with sync(i), for each i in order, unless a stop came first: no pair starts
// after a stop request, the pairs begun finish. Each pair's log lines are written together
// when it ends. A fatal error on a worker ends the requests of the others at their next one;
// once every worker has stopped it is thrown again on the calling thread.
void SyncPagePairs(run::PushContext& ctx,
                   const std::vector<jira::Issue>& issues,
                   const std::function<void(size_t)>& sync);

// Runs work(i) for each i below count on up to ctx.jobs threads (on the calling thread, in
// order, with one job), each item's log lines written together; whatever an item throws is
// thrown again once every item has ended. For the writes of a page's end that are
// independent of each other.
void ForEachAtOnce(const run::PushContext& ctx,
                   size_t count,
                   const std::function<void(size_t)>& work);

} // namespace quorvex::sync
