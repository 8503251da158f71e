// The command line: the command tree, its flags and help, the start-up hooks that load
// and validate the configuration and decorate the log, and the exit status.
#pragma once

#include "config/config.hpp"

#include <string>
#include <vector>

namespace quorvex::app {

// The values the command line sets.
struct Flags {
    std::string cfgFile;
    // --log-file: the run's log file, appended to; over the configuration's logs.file.
    std::string logFile;
    bool toggle = false;
    // --reset/-r of pushIssues and of migrateAM: both write this one value.
    bool resetFlag = false;
    bool preFillRequired = false;
    bool dryRun = false;
    // --issue (repeatable) and --jql of pushIssues: the issues to push instead of the
    // configured selection.
    std::vector<std::string> issueKeys;
    std::string jql;
    // --plan of pushIssues: read both sites, write nothing, print what a run would write.
    bool plan = false;
    // --format of config get: "text" (the report) or "yaml" (the mapping sections).
    std::string format = "text";
};

// How much of the configuration a command needs before it starts.
enum class Reading {
    // Everything a push needs: a missing or contradictory setting ends the start.
    Run,
    // Only what reaches both sites (host, project key, credentials): config get, which
    // finds the values of the mappings.
    Sites,
    // As Sites, and a value of the wrong kind is kept as a finding instead of ending the
    // start: config check.
    Check,
};

// What start-up hands to a command's action: the flags, the loaded file (for lookups
// by key path) and the decoded, validated configuration, read-only from then on.
struct Context {
    Flags flags;
    config::Settings settings;
    config::Config conf;
    // Reading::Check: the decoder's complaints, one per value, instead of a fatal entry.
    std::vector<std::string> decodeErrors;
};

struct BuildInfo;

// The exit status of a plan that found something a run would write.
inline constexpr int kExitPlanWouldWrite = 2;

// Runs the command tree on the arguments and returns the exit status (0 or 1, 2 for a plan
// that would write); build is what --version reports. Fatal log entries propagate as
// log::FatalExit.
int Execute(int argc, const char* const* argv, const BuildInfo& build);

// Start-up hook 1: finds, reads, decodes and validates the configuration file (as much of it
// as reading asks for), and warns about every key no reader knows.
void initConfig(Context& ctx, Reading reading = Reading::Run);

// Start-up hook 2: every later log entry carries the two hosts, the two project keys
// and the configured JQL (and the build job's address when the environment names one).
void initLogging(const Context& ctx);

// The actions of the runnable commands; each returns the exit status.
int runPushIssues(Context& ctx);
int runMigrateAM(Context& ctx);
// Log entries go to standard error instead of standard output (the files stay).
void LogToStandardError();

// The action of `config get`: an error is the command's error.
Status runConfigGet(Context& ctx);
// The action of `config check`: 1 when a finding would fail a run, else 0.
int runConfigCheck(Context& ctx);

} // namespace quorvex::app
