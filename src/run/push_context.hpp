// The values of one pushIssues run: filled once by prepPush before the first page is read,
// only read afterwards, except the error flag, the run counts and how far the run got, which
// the workers syncing pairs update (each pair has an error flag of its own, merged into the
// run's when the pair ends), and the stop request, which a signal sets.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {
class Clock;
class StopFlag;
} // namespace quorvex

namespace quorvex::config {
struct Config;
class Settings;
} // namespace quorvex::config

namespace quorvex::http {
class Transport;
} // namespace quorvex::http

namespace quorvex::jira {
struct MirrantAuth;
struct ConnectionEnv;
struct User;
} // namespace quorvex::jira

namespace quorvex::run {

class SyncMeta;
class SearchHelperService;
struct TargetValueStore;
class Plan;

// The first word of every line that reports an issue the run could not sync completely.
inline constexpr std::string_view kMirrantError = "MIRRANT ERROR";

// How one source issue's sync ended, weakest first. NotStarted: a stop came before the pair
// wrote anything, so it is left to the next run and not counted. Unchanged: neither issue of
// the pair moved since its last sync, so nothing was sent.
enum class PushOutcome { NotStarted, Skipped, Unchanged, Updated, Created, Failed };

// How the issues of a run ended, for the summary line at the end of every push. Each source
// issue counts once, however often the run met it (both passes of a push meet the epics),
// with its strongest outcome: an epic created by the first pass and edited by the second was
// created, and an issue whose sync raised the error flag in any step failed.
class PushCounts {
public:
    PushCounts() = default;
    PushCounts(const PushCounts&) = delete;
    PushCounts& operator=(const PushCounts&) = delete;

    // firstError: the first error the issue's sync logged, kept for a failed issue.
    void Record(const std::string& sourceKey, PushOutcome outcome, std::string firstError = {});
    int Count(PushOutcome outcome) const;

    // Source issues counted so far.
    int Done() const;

    // The failed issues' keys with the first error each logged.
    std::map<std::string, std::string> Failures() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, PushOutcome> m_byKey;
    std::map<std::string, std::string> m_firstErrors;
};

// How far a run got, for the progress line and the closing line.
struct PushProgress {
    int pagesRead = 0;
    // The issues the source search reported for the pass in flight; -1 when it tells none
    // (the enhanced search of Jira Cloud).
    int total = -1;
    // The first pass of a push without JQL reads only the epics.
    bool epicPass = false;
    // Told after every page read and every issue counted.
    std::function<void()> onChange;
};

// The run's error flag as a step sees it: while this thread syncs a pair (a PairErrorFlag
// is alive), the pair's own flag, which tells whether that pair failed; elsewhere the run's.
class ErrorFlag {
public:
    ErrorFlag& operator=(bool raised);
    operator bool() const; // NOLINT(google-explicit-constructor): read like the bool it was

private:
    friend class PairErrorFlag;
    std::atomic<bool> m_run{false};
};

// The flag of the pair this thread syncs, from its start to its end, when it is merged into
// the run's.
class PairErrorFlag {
public:
    explicit PairErrorFlag(ErrorFlag& run);
    ~PairErrorFlag();
    PairErrorFlag(const PairErrorFlag&) = delete;
    PairErrorFlag& operator=(const PairErrorFlag&) = delete;

private:
    friend class ErrorFlag;
    ErrorFlag& m_run;
    bool m_raised = false;
    PairErrorFlag* m_outer;
};

struct PushContext {
    PushContext(const config::Config& config, const config::Settings& loaded, Clock& runClock);
    ~PushContext();
    PushContext(const PushContext&) = delete;
    PushContext& operator=(const PushContext&) = delete;

    const config::Config& conf;
    // The loaded file, for the user-keyed mappings that are looked up by key path.
    const config::Settings& settings;
    // Retry waits and the sync times go through this clock, so tests never wait for real.
    Clock& clock;

    std::shared_ptr<http::Transport> fromServerTransport;
    std::shared_ptr<http::Transport> toServerTransport;
    std::unique_ptr<jira::MirrantAuth> fromPushAuthentication;
    std::unique_ptr<jira::MirrantAuth> toPushAuthentication;

    std::unique_ptr<SyncMeta> defaultSyncMeta;
    std::unique_ptr<SearchHelperService> defaultSearchHelperService;

    // Source type id -> target type id; an issue whose type is missing here is skipped.
    std::map<std::string, std::string> issueTypeMap;
    std::map<std::string, std::string> requestTypeMap;

    // The target project's version names, shared by every issue of the run so a missing
    // version is created once; present only while other system fields are synced.
    std::unique_ptr<TargetValueStore> targetValueStore;

    // Set whenever an issue could not be synced completely; the run then exits with status 1.
    ErrorFlag mirrantErrorDetected;
    // Pairs of a page synced at once; 1 syncs them one after the other, on the calling thread.
    int jobs = 1;
    // Ignore the bookmark and start at index 0.
    bool resetFlag = false;
    // --full: sync every pair, also the unchanged ones.
    bool fullFlag = false;
    // Set for pushIssues --plan: the run's connections refuse every write and it keeps them.
    std::unique_ptr<Plan> plan;
    // The issues the command line selects (--issue, --jql), pushed in place of the configured
    // pushJQL and by the same rules; empty when it selects none.
    std::string selectionJQL;

    // Whether pairs unchanged since their last sync are skipped; decided once per run.
    bool incremental() const;

    PushCounts counts;
    PushProgress progress;
    // Held while a worker counts its pair and tells the progress line.
    std::mutex progressMutex;

    // Asked for by a stop signal: no pair starts after it, and a pair that has not written
    // anything yet does not begin. Absent: nothing stops the run.
    const StopFlag* stop = nullptr;
    // Some work was left undone for a stop; the run then ends as interrupted.
    std::atomic<bool> interrupted = false;

    // Whether to leave the work at hand undone: a stop was asked for. Marks the run
    // interrupted when it is.
    bool stopHere();

    // The accounts the run writes as on each site, read once when first needed: what they
    // wrote is the run's own doing.
    std::unique_ptr<jira::User> sourceAccount;
    std::unique_ptr<jira::User> targetAccount;

    // How the run's connections wait between retries: through the run's clock.
    jira::ConnectionEnv connectionEnv() const;
};

} // namespace quorvex::run
