// The command line: the command tree, its flags and help, the start-up hooks that load
// and validate the configuration and decorate the log, and the exit status.
#pragma once

#include "config/config.hpp"

#include <string>

namespace quorvex::app {

// The values the command line sets.
struct Flags {
    std::string cfgFile;
    bool toggle = false;
    // --reset/-r of pushIssues and of migrateAM: both write this one value.
    bool resetFlag = false;
    bool fullFlag = false;
    bool preFillRequired = false;
    bool dryRun = false;
};

// What start-up hands to a command's action: the flags, the loaded file (for lookups
// by key path) and the decoded, validated configuration, read-only from then on.
struct Context {
    Flags flags;
    config::Settings settings;
    config::Config conf;
};

struct BuildInfo;

// Runs the command tree on the arguments and returns the exit status (0 or 1); build is
// what --version reports. Fatal log entries propagate as log::FatalExit.
int Execute(int argc, const char* const* argv, const BuildInfo& build);

// Start-up hook 1: finds, reads, decodes and validates the configuration file.
void initConfig(Context& ctx);

// Start-up hook 2: every later log entry carries the two hosts, the two project keys
// and the configured JQL (and the build job's address when the environment names one).
void initLogging(const Context& ctx);

// The actions of the runnable commands; each returns the exit status.
int runPushIssues(Context& ctx);
int runMigrateAM(Context& ctx);
// The action of `config get`: an error is the command's error.
Status runConfigGet(Context& ctx);

} // namespace quorvex::app
