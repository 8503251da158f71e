// How a command sets up the log: JSON lines to ./quorvex.log and standard output at start,
// or, for `config get`, text lines to standard output and a per-run file.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex::log {

class FileOutput;

// Process start: ./quorvex.log (created or emptied) and standard output, JSON lines.
// Failure to open the file is fatal (written to standard error).
void SetupDefaultLogging();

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
