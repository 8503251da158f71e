/*
 * Holds the run-wide helpers of a push: an error flag that a pair's steps see as the pair's own, a
 * tally of per-issue outcomes, and small queries on the run's context. ErrorFlag reads and writes
 * through a thread-local pointer to the innermost PairErrorFlag alive on this thread, so steps
 * syncing a pair raise only that pair's flag. When the pair ends, its destructor merges a raised
 * flag into the run's. PushCounts keeps one outcome per source key under its mutex, so workers may
 * record at once.
 */
#include "run/push_context.hpp"

#include "config/config.hpp"
#include "core/stop_flag.hpp"
#include "jira/connection.hpp"
#include "jira/records.hpp"
#include "run/plan.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"
#include "run/target_value_store.hpp"

#include <algorithm>
#include <ranges>

namespace quorvex::run {

PushContext::PushContext(const config::Config& config,
                         const config::Settings& loaded,
                         Clock& runClock)
    : conf(config), settings(loaded), clock(runClock) {}

PushContext::~PushContext() = default;

namespace {

// The innermost PairErrorFlag alive on this thread; each one remembers in m_outer the one it
// replaced, so they nest like a stack.
thread_local PairErrorFlag* t_pairFlag = nullptr;

} // namespace

ErrorFlag& ErrorFlag::operator=(bool raised) {
    // Only the run flag the pair was made for is redirected; any other ErrorFlag written on this
    // thread still sets its own atomic.
    if (t_pairFlag != nullptr && &t_pairFlag->m_run == this) {
        t_pairFlag->m_raised = raised;
    } else {
        m_run = raised;
    }
    return *this;
}

ErrorFlag::operator bool() const {
    if (t_pairFlag != nullptr && &t_pairFlag->m_run == this) {
        return t_pairFlag->m_raised;
    }
    return m_run.load();
}

PairErrorFlag::PairErrorFlag(ErrorFlag& run) : m_run(run), m_outer(t_pairFlag) {
    t_pairFlag = this;
}

// The merge writes the run's atomic directly, not through operator=, so a nested pair's failure
// reaches the run flag rather than the outer pair's; a clean pair never lowers it.
PairErrorFlag::~PairErrorFlag() {
    t_pairFlag = m_outer;
    if (m_raised) {
        m_run.m_run = true;
    }
}

void PushCounts::Record(const std::string& sourceKey, PushOutcome outcome, std::string firstError) {
    std::lock_guard lock(m_mutex);
    auto [entry, added] = m_byKey.try_emplace(sourceKey, outcome);
    // PushOutcome is declared weakest first, so a key keeps its strongest outcome: Created then
    // Updated stays Created, Updated then Failed becomes Failed.
    if (!added && outcome > entry->second) {
        entry->second = outcome;
    }
    if (outcome == PushOutcome::Failed) {
        // try_emplace keeps the first error recorded for a key; later failures of the same issue
        // leave it.
        m_firstErrors.try_emplace(sourceKey, std::move(firstError));
    }
}

int PushCounts::Count(PushOutcome outcome) const {
    std::lock_guard lock(m_mutex);
    // Counts source keys, not Record calls: an issue recorded twice counts once, under its
    // strongest outcome.
    return static_cast<int>(std::ranges::count(m_byKey | std::views::values, outcome));
}

int PushCounts::Done() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_byKey.size());
}

std::map<std::string, std::string> PushCounts::Failures() const {
    std::lock_guard lock(m_mutex);
    return m_firstErrors;
}

bool PushContext::incremental() const {
    // Issues named on the command line are wanted synced, changed or not.
    return !fullFlag && !conf.syncSettings.fullSync && selectionJQL.empty();
}

bool PushContext::stopHere() {
    // Without a StopFlag nothing can stop the run, and interrupted stays as it is.
    if (stop == nullptr || !stop->Requested()) {
        return false;
    }
    interrupted = true;
    return true;
}

jira::ConnectionEnv PushContext::connectionEnv() const {
    jira::ConnectionEnv env;
    env.clock = &clock;
    // Only a plan run gets a write sink; otherwise refusedWrites keeps its default.
    if (plan) {
        env.refusedWrites = plan->Sink();
    }
    return env;
}

} // namespace quorvex::run
