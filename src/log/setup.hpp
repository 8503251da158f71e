// How a command sets up the log: JSON lines to standard output from the start, and to the
// run's log file (./quorvex.log unless named otherwise) once a command that pushes or reports
// opens it; or, for `config get` and `config check`, text lines to standard output and a
// per-run file.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex::log {

class FileOutput;

// The run's log file when none is named.
inline constexpr std::string_view kDefaultLogFile = "./quorvex.log";

// Process start: JSON lines to standard output, and held in memory for the run's log file.
// Commands that never open it (help, --version, completion) leave every file alone.
void SetupDefaultLogging();

// Opens path for appending (creating it), writes the lines held since the start to it and
// every later line. Fatal when it cannot be written: the entry goes to standard error and
// names the file, its folder and why. A second call does nothing.
void OpenRunLog(const std::string& path);

// Switches to standard output plus a new per-run text log file named after the
// commands, in directory (working directory when empty); returns the file, which the
// caller closes. Failure to open is fatal.
std::shared_ptr<FileOutput>
UpdateLogger(std::string_view parentName, std::string_view commandName, std::string_view directory);

// "mirrant-config-get-Mar-05-2024_020709pm.log" for the given local wall time.
std::string RunLogFileName(std::string_view parentName,
                           std::string_view commandName,
                           std::chrono::local_seconds now);

} // namespace quorvex::log
