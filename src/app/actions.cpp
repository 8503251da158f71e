// The actions of the runnable commands. The push driver and the configuration report
// are built in their own subsystems; until they are linked in here these commands end
// with an error rather than pretend to have done their work.
#include "app/app.hpp"
#include "config/probes.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "jira/connection.hpp"
#include "log/logger.hpp"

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
    config::ProbeServersManager probes = config::NewProbeServersManager(ctx.conf);
    auto passed = probes.RunProbes(SystemClock());
    if (!passed) {
        log::Info(passed.error().text());
        return false;
    }
    return true;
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
    log::Error("pushIssues: the push is not available in this build");
    return 1;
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
    return Fail("config get: the project configuration report is not available in this build");
}

} // namespace quorvex::app
