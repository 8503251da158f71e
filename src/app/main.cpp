/*
 * Sets up the default logging, then runs the command line; a fatal log exit maps to status 3
 * during set-up and 1 afterwards.
 */
#include "app/app.hpp"
#include "app/build_info.hpp"
#include "app/exit_status.hpp"
#include "log/logger.hpp"
#include "log/setup.hpp"

int main(int argc, char** argv) {
    try {
        quorvex::log::SetupDefaultLogging();
    } catch (const quorvex::log::FatalExit&) {
        return quorvex::app::kExitStartUp;
    }
    try {
        return quorvex::app::Execute(argc, argv, quorvex::app::kBuildInfo);
    } catch (const quorvex::log::FatalExit&) {
        return quorvex::app::kExitFailed;
    }
}
