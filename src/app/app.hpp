// The command line: the command tree, its flags and help, the start-up hooks that load
// and validate the configuration and decorate the log, and the exit status.
#pragma once

#include "config/config.hpp"
#include "core/clock.hpp"

#include <optional>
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
    bool fullFlag = false;
    bool preFillRequired = false;
    bool dryRun = false;
    // pushIssues: how long to wait for a lock another run holds, and where to write the run's
    // summary.
    int waitSeconds = 0;
    std::string summaryJson;
    // --jobs of pushIssues: pairs synced at once; 0 leaves it to syncSettings.jobs.
    int jobs = 0;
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

// Runs the command tree on the arguments and returns the exit status (exit_status.hpp); build
// is what --version reports. Fatal log entries of a command propagate as log::FatalExit.
int Execute(int argc, const char* const* argv, const BuildInfo& build);

// Start-up hook 1: finds, reads, decodes and validates the configuration file (as much of it
// as reading asks for), and warns about every key no reader knows.
void initConfig(Context& ctx, Reading reading = Reading::Run);

// Both start-up hooks; false when the configuration stopped the run (its fatal entry is
// written).
bool StartUp(Context& ctx, Reading reading = Reading::Run);

// Start-up hook 2: every later log entry carries the two hosts, the two project keys
// and the configured JQL (and the build job's address when the environment names one).
void initLogging(const Context& ctx);

// The actions of the runnable commands; each returns the exit status. runPushIssues runs
// the start-up hooks itself: a push takes its lock between them and its work.
int runPushIssues(Context& ctx);
int runMigrateAM(Context& ctx);
// Log entries go to standard error instead of standard output (the files stay).
void LogToStandardError();

// For the whole-run tests only: QUORVEX_TEST_NOW (a Jira time) stands the command's clock
// still at that time, so values written from "now" can be checked; waits then take no time.
// Without it the command uses the real clock.
Clock& RunClock(std::optional<FakeClock>& fixed);

// The action of `config get`: an error is the command's error.
Status runConfigGet(Context& ctx);
// The action of `config check`: 1 when a finding would fail a run, else 0.
int runConfigCheck(Context& ctx);

} // namespace quorvex::app
