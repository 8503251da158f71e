// The actions of the runnable commands.
#include "app/app.hpp"
#include "jira/connection.hpp"
#include "log/logger.hpp"
#include "log/outputs.hpp"
#include "log/setup.hpp"
#include "report/project_config.hpp"

#include <memory>

namespace quorvex::app {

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
