// The exit statuses of quorvex. A scheduler or a monitor tells by them alone whether to look
// at the run's issues, fix the configuration, try again later, or note an interrupted run.
#pragma once

namespace quorvex::app {

// The command did all it had to.
inline constexpr int kExitSuccess = 0;
// Some issues failed; a push stopped on an error (a fatal log entry, failed probes); a
// command error (unknown command or flag, a failed config get).
inline constexpr int kExitFailed = 1;
// pushIssues --plan: a run would write something.
inline constexpr int kExitPlanWouldWrite = 2;
// The run could not start: the configuration file is missing, unreadable or invalid, the home
// folder is unknown, or ./quorvex.log, the lock folder or the summary file cannot be written.
inline constexpr int kExitStartUp = 3;
// Another run of the same pair of projects holds the lock (also after --wait ran out).
inline constexpr int kExitLocked = 4;

// 128 + the signal, as a shell reports a process that signal ended: 130 for SIGINT, 143 for
// SIGTERM. The run stopped cleanly; the next one finishes the work.
inline int InterruptedStatus(int signal) {
    return 128 + signal;
}

} // namespace quorvex::app
