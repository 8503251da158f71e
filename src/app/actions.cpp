// The actions of the runnable commands.
#include "app/app.hpp"
#include "app/probes.hpp"
#include "check/config_check.hpp"
#include "config/urls.hpp"
#include "core/clock.hpp"
#include "core/jira_time.hpp"
#include "core/text.hpp"
#include "fields/custom_field_service.hpp"
#include "http/transport.hpp"
#include "jira/connection.hpp"
#include "jira/jql.hpp"
#include "log/logger.hpp"
#include "log/outputs.hpp"
#include "log/setup.hpp"
#include "report/mapping_sections.hpp"
#include "report/project_config.hpp"

#include <memory>

namespace quorvex::app {
namespace {

// The per-run log file is closed when the command ends, on every path.
struct CloseAtEnd {
    // Runs the config get and config check commands, plus helpers the actions share. Each action
    // opens a per-run log file through UpdateLogger and ties its Close to a CloseAtEnd on the
    // stack. It builds a connection environment whose clock RunClock picks, connects to both sites
    // through NewMirrant, and hands the work to the report or check code. RunClock fixes the clock
    // when QUORVEX_TEST_NOW is set, keeping it in the caller's optional. runMigrateAM does nothing
    // and returns 0.
    log::FileOutput& file;

    ~CloseAtEnd() { file.Close(); }
};

} // namespace

Clock& RunClock(std::optional<FakeClock>& fixed) {
    const auto now = config::ProcessEnv("QUORVEX_TEST_NOW");
    if (!now) {
        return SystemClock();
    }
    auto parsed = Time::Parse(*now);
    if (!parsed) {
        log::Fatal("QUORVEX_TEST_NOW: " + parsed.error().text());
    }
    // The FakeClock lives in the caller's optional, so the returned reference is valid only while
    // that optional lives; each action keeps it on its stack next to env.
    fixed.emplace(std::chrono::time_point_cast<Clock::Duration>(parsed->UTC()));
    return *fixed;
}

int runMigrateAM(Context&) {
    return 0;
}

void LogToStandardError() {
    std::vector<std::shared_ptr<log::Output>> outputs;
    for (const auto& output : log::Default().Outputs()) {
        // Every stream output is dropped, whatever stream it writes to; all other outputs, such as
        // files, are kept.
        if (std::dynamic_pointer_cast<log::StreamOutput>(output) == nullptr) {
            outputs.push_back(output);
        }
    }
    outputs.push_back(std::make_shared<log::StreamOutput>(stderr));
    log::Default().SetOutputs(std::move(outputs));
}

Status runConfigGet(Context& ctx) {
    auto file = log::UpdateLogger("config", "get", ctx.settings.GetString("logs.directory"));
    CloseAtEnd closeAtEnd{*file};
    const bool yaml = ctx.flags.format == "yaml";
    // In YAML mode log lines go to standard error, so they do not mix into the printed YAML.
    if (yaml) {
        LogToStandardError();
    }
    std::optional<FakeClock> fixedClock;
    jira::ConnectionEnv env;
    env.clock = &RunClock(fixedClock);
    // config get connects from ctx.settings, the file as read, while config check connects from
    // ctx.conf, the decoded configuration.
    auto mirrant = jira::NewMirrant(ctx.settings, env);
    if (!mirrant) {
        return Fail(mirrant.error());
    }
    if (yaml) {
        return report::runGetConfigYaml(**mirrant, fields::CustomFieldPairConverted);
    }
    return report::runGetConfigCmd(**mirrant);
}

int runConfigCheck(Context& ctx) {
    auto file = log::UpdateLogger("config", "check", ctx.settings.GetString("logs.directory"));
    CloseAtEnd closeAtEnd{*file};
    std::optional<FakeClock> fixedClock;
    jira::ConnectionEnv env;
    env.clock = &RunClock(fixedClock);
    auto mirrant = jira::NewMirrant(ctx.conf, env);
    if (!mirrant) {
        // config check logs a failed connection and returns 1 instead of returning a failed
        // Status.
        log::Error(mirrant.error().text());
        return 1;
    }
    return check::RunConfigCheck(ctx.conf, ctx.settings, ctx.decodeErrors, **mirrant);
}

} // namespace quorvex::app
