// The actions of the runnable commands. The push and the configuration report are
// built in their own subsystems; until they are linked in here these commands end
// with an error rather than pretend to have done their work.
#include "app/app.hpp"
#include "core/text.hpp"
#include "log/logger.hpp"

namespace quorvex::app {

int runPushIssues(Context& ctx) {
    std::optional<std::string> endpoint;
    if (auto v = ctx.settings.Get("syslogendpoint"); v && !v->is_null()) {
        // A number (a bare port) is taken as its text form.
        endpoint = JSONText(*v);
    }
    log::InitNetworkLogging(endpoint);
    log::Error("pushIssues: the push is not available in this build");
    return 1;
}

int runMigrateAM(Context&) {
    return 0;
}

Status runConfigGet(Context& ctx) {
    auto file = log::UpdateLogger("config", "get", ctx.settings.GetString("logs.directory"));
    Status result =
        Fail("config get: the project configuration report is not available in this build");
    file->Close();
    return result;
}

} // namespace quorvex::app
