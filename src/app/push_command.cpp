// The pushIssues command around the push itself: one run at a time per pair of projects, a
// clean stop on SIGINT and SIGTERM, the progress line on a terminal, the summary file and the
// exit status.
#include "app/app.hpp"
#include "app/exit_status.hpp"
#include "app/probes.hpp"
#include "app/progress_line.hpp"
#include "app/push_lock.hpp"
#include "core/clock.hpp"
#include "core/jira_time.hpp"
#include "core/platform.hpp"
#include "core/run_lock.hpp"
#include "core/stop_flag.hpp"
#include "core/text.hpp"
#include "config/urls.hpp"
#include "core/time_text.hpp"
#include "http/retry.hpp"
#include "http/transport.hpp"
#include "jira/jql.hpp"
#include "log/logger.hpp"
#include "log/network_hook.hpp"
#include "run/plan.hpp"
#include "run/push_context.hpp"
#include "sync/issue_errors.hpp"
#include "sync/push_driver.hpp"
#include "sync/run_summary.hpp"

#include <memory>
#include <optional>

namespace quorvex::app {
namespace {

// Gives nullopt both when the key is absent and when it is set to null, so push() then starts
// network logging with no endpoint at all.
std::optional<std::string> syslogEndpoint(const config::Settings& settings) {
    auto v = settings.Get("syslogendpoint");
    if (!v || v->is_null()) {
        return std::nullopt;
    }
    // A number (a bare port) is taken as its text form.
    return JSONText(*v);
}

// Fail fast: both sites are probed before anything is pushed. false when the probes
// failed (the failure is logged).
bool runHttpProbes(const Context& ctx) {
    // The probes run on the system clock, not on the run's m_clock, so a fixed clock for the run
    // does not change how they time out or wait.
    ProbeServersManager probes = NewProbeServersManager(ctx.conf);
    auto passed = probes.RunProbes(SystemClock());
    if (!passed) {
        log::Info(passed.error().text());
        return false;
    }
    return true;
}

// The issues --issue or --jql select, as JQL; the keys were checked with the command line.
// A key of another project than the source's would push that project's issue into the target.
std::string selectionJQL(const Context& ctx) {
    // --jql wins: when it is set, --issue keys are neither checked nor used.
    if (!ctx.flags.jql.empty()) {
        log::Info("Pushing the issues of --jql: " + ctx.flags.jql);
        return ctx.flags.jql;
    }
    // Empty text means the command line selects nothing.
    if (ctx.flags.issueKeys.empty()) {
        return {};
    }
    const std::string& project = ctx.conf.serverFrom.projectkey;
    for (const std::string& key : ctx.flags.issueKeys) {
        // The comparison ignores case, so "abc-12" passes for a source project key "ABC".
        if (ToLower(*jira::ProjectOfIssueKey(key)) != ToLower(project)) {
            // The FatalExit this ends with is caught in push(), which ends the run as "stopped"
            // with this text as the summary's error.
            log::Fatal(Sprintf("--issue %s is not an issue of the source project %s "
                               "(serverFrom.projectkey)",
                               key,
                               project));
        }
    }
    std::string jql = *jira::IssueKeysJQL(ctx.flags.issueKeys);
    log::Info("Pushing the issues of --issue: " + jql);
    return jql;
}

// The offset is the local one at t itself, so a start time across a daylight-saving change still
// carries its own offset.
std::string timeText(Clock::TimePoint t) {
    return FormatRFC3339Nano(t, LocalOffset(t));
}

// One pushIssues run, from reading its configuration to its summary.
class PushCommand {
public:
    // m_fixedClock is declared before m_clock, so it exists when RunClock binds to it. The start
    // is taken here, so elapsed times include start-up and any lock wait. The ErrorNotes hook lets
    // later fatal messages be read back as the summary's error.
    explicit PushCommand(Context& ctx)
        : m_ctx(ctx), m_clock(RunClock(m_fixedClock)),
          m_notes(std::make_shared<sync::ErrorNotes>()) {
        m_summary.start = m_clock.Now();
        log::Default().AddHook(m_notes);
    }

    int Run();

private:
    std::optional<int> startUp();
    std::optional<int> takeLock();
    int push();
    int finish(int exitStatus, std::string status);
    int finishPush(const run::PushContext& push, int exitStatus, std::string status);

    // "pid 4242 on ci-1, started 2024-03-05T14:07:09.123+01:00"
    std::string holderLine() const {
        std::string host = platform::HostName();
        return Sprintf("pid %d%s, started %s",
                       platform::ProcessID(),
                       host.empty() ? std::string() : " on " + host,
                       timeText(m_summary.start));
    }

    Context& m_ctx;
    // Must stay declared before m_clock: m_clock may refer to it from construction on.
    std::optional<FakeClock> m_fixedClock;
    Clock& m_clock;
    std::shared_ptr<sync::ErrorNotes> m_notes;
    // Stopped by the signal handlers installed in Run and read by both the lock wait and the push.
    StopFlag m_stop;
    // Held in the command object, so the pair stays locked for as long as the object lives.
    std::unique_ptr<RunLock> m_lock;
    sync::RunSummary m_summary;
};

// startUp runs before handlers exist, so a signal during configuration reading does not set
// m_stop. handlers lives until Run returns, covering both the lock wait and the push.
int PushCommand::Run() {
    if (auto ended = startUp()) {
        return *ended;
    }
    platform::StopHandlers handlers(m_stop.Target());
    if (auto ended = takeLock()) {
        return *ended;
    }
    return push();
}

// The summary file must be writable and the configuration sound before anything is done.
std::optional<int> PushCommand::startUp() {
    // An unwritable summary file returns before finish(), so no summary is attempted, and the
    // configuration is not even read.
    if (!m_ctx.flags.summaryJson.empty()) {
        if (auto writable = sync::CheckSummaryFile(m_ctx.flags.summaryJson); !writable) {
            log::Error("--summary-json: " + writable.error().text());
            return kExitStartUp;
        }
    }
    if (!StartUp(m_ctx)) {
        // value_or("") leaves the error empty when the failure logged no fatal message.
        m_summary.error = m_notes->Fatal().value_or("");
        return finish(kExitStartUp, "startUpError");
    }
    // The sites are recorded by SiteIdentity, the same normalized form the lock is named after.
    m_summary.mode = m_ctx.conf.pushJQL.empty() ? "project" : "jql";
    m_summary.source = {SiteIdentity(m_ctx.conf.serverFrom), m_ctx.conf.serverFrom.projectkey};
    m_summary.target = {SiteIdentity(m_ctx.conf.serverTo), m_ctx.conf.serverTo.projectkey};
    return std::nullopt;
}

// Takes the pair's lock, or ends the run as refused.
std::optional<int> PushCommand::takeLock() {
    auto folder = platform::UserStateDir();
    const std::string pair = PairIdentity(m_ctx.conf);
    // A missing state folder and a failing lock both end as start-up errors. Only a lock held by
    // another run ends with kExitLocked.
    auto cannotLock = [&](const Error& error) {
        m_summary.error = "Cannot take the lock of " + pair + ": " + error.text();
        log::Error(m_summary.error);
        return finish(kExitStartUp, "startUpError");
    };
    if (!folder) {
        return cannotLock(folder.error());
    }
    LockWait wait;
    // With waitSeconds 0 the attempt does not wait; m_clock and m_stop let the wait be timed by
    // the run's clock and cut short by a signal.
    wait.wait = std::chrono::seconds(m_ctx.flags.waitSeconds);
    wait.clock = &m_clock;
    wait.stop = &m_stop;
    // Only the holder's first line is logged: the holderLine of the other run, as written below.
    wait.onWaiting = [&](const std::string& holder) {
        log::Info(Sprintf("Another run of %s is in progress (%s); waiting up to %s for it",
                          pair,
                          holder.substr(0, holder.find('\n')),
                          http::FormatDuration(wait.wait)));
    };
    const std::filesystem::path path = PairLockFile(*folder, m_ctx.conf);
    // The lock file holds two lines, the holder line and then the pair, which is why readers cut
    // at the first newline.
    auto attempt = TakeRunLock(path, holderLine() + "\n" + pair + "\n", wait);
    if (!attempt) {
        return cannotLock(attempt.error());
    }
    // No error and no lock means either a signal ended the wait or another run still holds the
    // lock. The signal case is tested first.
    if (!attempt->lock) {
        if (m_stop.Requested()) {
            log::Info(Sprintf("Push interrupted by %s while waiting for the lock of %s",
                              m_stop.SignalName(),
                              pair));
            m_summary.signal = m_stop.SignalName();
            return finish(InterruptedStatus(m_stop.Signal()), "interrupted");
        }
        const std::string holder = attempt->holder.substr(0, attempt->holder.find('\n'));
        m_summary.error =
            Sprintf("Another run of %s is in progress (%s; lock file %s)%s: this "
                    "run does nothing",
                    pair,
                    holder.empty() ? "it left no details" : holder,
                    path.string(),
                    attempt->waited > Clock::Duration::zero()
                        ? ", still after waiting " + http::FormatDuration(attempt->waited)
                        : std::string());
        log::Error(m_summary.error);
        return finish(kExitLocked, "locked");
    }
    // Moved into the member so the lock outlives this method and covers the whole push.
    m_lock = std::move(attempt->lock);
    if (attempt->waited > Clock::Duration::zero()) {
        log::Info(Sprintf(
            "Took the lock of %s after waiting %s", pair, http::FormatDuration(attempt->waited)));
    }
    return std::nullopt;
}

int PushCommand::push() {
    // Network logging starts only once the lock is held, so a refused or interrupted run sends
    // nothing there.
    log::InitNetworkLogging(syslogEndpoint(m_ctx.settings));
    run::PushContext push(m_ctx.conf, m_ctx.settings, m_clock);
    push.resetFlag = m_ctx.flags.resetFlag;
    push.fullFlag = m_ctx.flags.fullFlag;
    push.fromServerTransport = std::make_shared<http::Transport>();
    push.toServerTransport = std::make_shared<http::Transport>();
    push.stop = &m_stop;
    // A positive --jobs wins. Zero or a negative value falls back to the configuration, e.g.
    // --jobs 0 with syncSettings.jobs 4 gives 4.
    push.jobs =
        m_ctx.flags.jobs > 0 ? m_ctx.flags.jobs : static_cast<int>(m_ctx.conf.syncSettings.jobs);
    if (m_ctx.flags.plan) {
        // A plan records each issue's refused writes as they come: one issue at a time.
        push.jobs = 1;
        log::Info("A plan: both sites are read, nothing is written");
        push.plan = std::make_unique<run::Plan>(config::BuildURL(m_ctx.conf.serverFrom).String(),
                                                config::BuildURL(m_ctx.conf.serverTo).String());
    }
    std::optional<ProgressLine> progress;
    // The progress line exists only when stderr is a terminal. The callback captures the locals
    // progress and push by reference, and both live until push() returns.
    if (platform::IsTerminal(stderr)) {
        progress.emplace(platform::TerminalColumns(stderr));
        push.progress.onChange = [&] {
            progress->Show(ProgressText(push, m_clock.Now() - m_summary.start));
        };
        // Called once at once so the line shows before any work starts.
        push.progress.onChange();
    }
    if (m_ctx.conf.isProbingEnabled) {
        log::Info("Running HTTP probes, for fail fast pattern...");
        if (!runHttpProbes(m_ctx)) {
            // The probe failure is only logged, so the summary's error stays empty on this path.
            sync::LogPushSummary(push, true);
            return finishPush(push, kExitFailed, "stopped");
        }
    }
    // The selection and the preparation share one try, so a fatal message from either ends the run
    // the same way.
    try {
        push.selectionJQL = selectionJQL(m_ctx);
        sync::prepPush(push);
    } catch (const log::FatalExit&) {
        sync::LogPushSummary(push, true);
        m_summary.error = m_notes->Fatal().value_or("");
        return finishPush(push, kExitFailed, "stopped");
    }
    // Tested before the plan and the error flag, so an interrupted plan is not printed.
    if (push.interrupted) {
        m_summary.signal = m_stop.SignalName();
        return finishPush(push, InterruptedStatus(m_stop.Signal()), "interrupted");
    }
    if (push.plan) {
        push.plan->Print(stdout);
        if (push.mirrantErrorDetected) {
            return finishPush(push, kExitFailed, "failed");
        }
        // A sound plan exits with kExitPlanWouldWrite when at least one issue would be written,
        // and with success otherwise.
        return finishPush(push,
                          push.plan->IssuesToWrite() > 0 ? kExitPlanWouldWrite : kExitSuccess,
                          "planned");
    }
    if (push.mirrantErrorDetected) {
        return finishPush(push, kExitFailed, "failed");
    }
    return finishPush(push, kExitSuccess, "finished");
}

int PushCommand::finishPush(const run::PushContext& push, int exitStatus, std::string status) {
    // Copies the push's counts into the summary before finish() stamps the status.
    sync::FillFromPush(m_summary, push);
    return finish(exitStatus, std::move(status));
}

// Every path through here records the status, the exit status and the end time, even when no
// summary file was asked for.
int PushCommand::finish(int exitStatus, std::string status) {
    m_summary.status = std::move(status);
    m_summary.exitStatus = exitStatus;
    m_summary.end = m_clock.Now();
    if (m_ctx.flags.summaryJson.empty()) {
        return exitStatus;
    }
    if (auto written = sync::WriteSummaryFile(m_ctx.flags.summaryJson, m_summary.ToJSON());
        !written) {
        log::Error("--summary-json: " + written.error().text());
        // A failed summary write turns success into kExitFailed but keeps any other status, e.g.
        // kExitLocked stays kExitLocked.
        return exitStatus == kExitSuccess ? kExitFailed : exitStatus;
    }
    return exitStatus;
}

} // namespace

int runPushIssues(Context& ctx) {
    // The command is a temporary, so its lock and hooks go with it when Run returns.
    return PushCommand(ctx).Run();
}

} // namespace quorvex::app
