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
#include "log/network_hook.hpp"
#include "log/outputs.hpp"
#include "log/setup.hpp"
#include "report/mapping_sections.hpp"
#include "report/project_config.hpp"
#include "run/plan.hpp"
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

// For the whole-run tests only: QUORVEX_TEST_NOW (a Jira time) stands the run's clock still
// at that time, so values written from "now" can be checked; waits then take no time.
// Without it the run uses the real clock.
Clock& runClock(std::optional<FakeClock>& fixed) {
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

// The per-run log file is closed when the command ends, on every path.
struct CloseAtEnd {
    log::FileOutput& file;

    ~CloseAtEnd() { file.Close(); }
};

// The issues --issue or --jql select, as JQL; the keys were checked with the command line.
// A key of another project than the source's would push that project's issue into the target.
std::string selectionJQL(const Context& ctx) {
    if (!ctx.flags.jql.empty()) {
        log::Info("Pushing the issues of --jql: " + ctx.flags.jql);
        return ctx.flags.jql;
    }
    if (ctx.flags.issueKeys.empty()) {
        return {};
    }
    const std::string& project = ctx.conf.serverFrom.projectkey;
    for (const std::string& key : ctx.flags.issueKeys) {
        if (ToLower(*jira::ProjectOfIssueKey(key)) != ToLower(project)) {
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
    run::PushContext push(ctx.conf, ctx.settings, runClock(fixedClock));
    push.resetFlag = ctx.flags.resetFlag;
    push.selectionJQL = selectionJQL(ctx);
    push.fromServerTransport = std::make_shared<http::Transport>();
    push.toServerTransport = std::make_shared<http::Transport>();
    if (ctx.flags.plan) {
        log::Info("A plan: both sites are read, nothing is written");
        push.plan = std::make_unique<run::Plan>(config::BuildURL(ctx.conf.serverFrom).String(),
                                                config::BuildURL(ctx.conf.serverTo).String());
    }
    sync::prepPush(push);
    if (push.plan) {
        push.plan->Print(stdout);
        if (push.mirrantErrorDetected) {
            return 1;
        }
        return push.plan->IssuesToWrite() > 0 ? kExitPlanWouldWrite : 0;
    }
    return push.mirrantErrorDetected ? 1 : 0;
}

int runMigrateAM(Context&) {
    return 0;
}

void LogToStandardError() {
    std::vector<std::shared_ptr<log::Output>> outputs;
    for (const auto& output : log::Default().Outputs()) {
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
    if (yaml) {
        LogToStandardError();
    }
    std::optional<FakeClock> fixedClock;
    jira::ConnectionEnv env;
    env.clock = &runClock(fixedClock);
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
    env.clock = &runClock(fixedClock);
    auto mirrant = jira::NewMirrant(ctx.conf, env);
    if (!mirrant) {
        log::Error(mirrant.error().text());
        return 1;
    }
    return check::RunConfigCheck(ctx.conf, ctx.settings, ctx.decodeErrors, **mirrant);
}

} // namespace quorvex::app
