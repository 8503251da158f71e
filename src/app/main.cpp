#include "app/app.hpp"
#include "app/build_info.hpp"
#include "log/logger.hpp"
#include "log/setup.hpp"

int main(int argc, char** argv) {
    try {
        quorvex::log::SetupDefaultLogging();
        return quorvex::app::Execute(argc, argv, quorvex::app::kBuildInfo);
    } catch (const quorvex::log::FatalExit&) {
        return 1;
    }
}
