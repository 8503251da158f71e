// The values of one pushIssues run: filled once by prepPush before the first page is read,
// only read afterwards, except the error flag and the run counts, which the one task updates.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {
class Clock;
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

// The first word of every line that reports an issue the run could not sync completely.
inline constexpr std::string_view kMirrantError = "MIRRANT ERROR";

// How one source issue's sync ended, weakest first. Unchanged: neither issue of the pair
// moved since its last sync, so nothing was sent.
enum class PushOutcome { Skipped, Unchanged, Updated, Created, Failed };

// How the issues of a run ended, for the summary line at the end of every push. Each source
// issue counts once, however often the run met it (both passes of a push meet the epics),
// with its strongest outcome: an epic created by the first pass and edited by the second was
// created, and an issue whose sync raised the error flag in any step failed.
class PushCounts {
public:
    void Record(const std::string& sourceKey, PushOutcome outcome);
    int Count(PushOutcome outcome) const;

private:
    std::map<std::string, PushOutcome> m_byKey;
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
    bool mirrantErrorDetected = false;
    // Ignore the bookmark and start at index 0.
    bool resetFlag = false;
    // --full: sync every pair, also the unchanged ones.
    bool fullFlag = false;

    // Whether pairs unchanged since their last sync are skipped; decided once per run.
    bool incremental() const;

    PushCounts counts;

    // The accounts the run writes as on each site, read once when first needed: what they
    // wrote is the run's own doing.
    std::unique_ptr<jira::User> sourceAccount;
    std::unique_ptr<jira::User> targetAccount;

    // How the run's connections wait between retries: through the run's clock.
    jira::ConnectionEnv connectionEnv() const;
};

} // namespace quorvex::run
