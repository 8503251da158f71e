#include "app/app.hpp"
#include "log/logger.hpp"

int main(int argc, char** argv) {
    try {
        quorvex::log::SetupDefaultLogging();
        return quorvex::app::Execute(argc, argv);
    } catch (const quorvex::log::FatalExit&) {
        return 1;
    }
}
