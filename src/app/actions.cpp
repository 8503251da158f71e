// The actions of the runnable commands.
#include "app/app.hpp"
#include "app/probes.hpp"
#include "core/clock.hpp"
#include "core/jira_time.hpp"
#include "core/text.hpp"
#include "http/transport.hpp"
#include "jira/connection.hpp"
#include "log/logger.hpp"
#include "log/network_hook.hpp"
#include "log/outputs.hpp"
#include "log/setup.hpp"
#include "report/project_config.hpp"
#include "run/push_context.hpp"
#include "sync/push_driver.hpp"

#include <memory>

namespace quorvex::app {
namespace {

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
    ProbeServersManager probes = NewProbeServersManager(ctx.conf);
    auto passed = probes.RunProbes(SystemClock());
    if (!passed) {
        log::Info(passed.error().text());
        return false;
    }
    return true;
}

// For the whole-run tests only: QUORVEX_TEST_NOW (a Jira time) stands the push run's clock
// still at that time, so values written from "now" can be checked; waits then take no time.
// Without it the run uses the real clock.
Clock& pushClock(std::optional<FakeClock>& fixed) {
    const auto now = config::ProcessEnv("QUORVEX_TEST_NOW");
    if (!now) {
        return SystemClock();
    }
    auto parsed = Time::Parse(*now);
    if (!parsed) {
        log::Fatal("QUORVEX_TEST_NOW: " + parsed.error().text());
    }
    fixed.emplace(std::chrono::time_point_cast<Clock::Duration>(parsed->UTC()));
    return *fixed;
}

} // namespace

int runPushIssues(Context& ctx) {
    log::InitNetworkLogging(syslogEndpoint(ctx.settings));
    if (ctx.conf.isProbingEnabled) {
        log::Info("Running HTTP probes, for fail fast pattern...");
        if (!runHttpProbes(ctx)) {
            return 1;
        }
    }
    std::optional<FakeClock> fixedClock;
    run::PushContext push(ctx.conf, ctx.settings, pushClock(fixedClock));
    push.resetFlag = ctx.flags.resetFlag;
    push.fullFlag = ctx.flags.fullFlag;
    push.fromServerTransport = std::make_shared<http::Transport>();
    push.toServerTransport = std::make_shared<http::Transport>();
    sync::prepPush(push);
    return push.mirrantErrorDetected ? 1 : 0;
}

int runMigrateAM(Context&) {
    return 0;
}

Status runConfigGet(Context& ctx) {
    auto file = log::UpdateLogger("config", "get", ctx.settings.GetString("logs.directory"));

    struct CloseAtEnd {
        log::FileOutput& file;

        ~CloseAtEnd() { file.Close(); }
    } closeAtEnd{*file};

    auto mirrant = jira::NewMirrant(ctx.settings);
    if (!mirrant) {
        return Fail(mirrant.error());
    }
    return report::runGetConfigCmd(**mirrant);
}

} // namespace quorvex::app
