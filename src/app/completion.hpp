// The `completion` command: a shell script that completes quorvex's commands and flags.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace quorvex::app {

// The bash completion script for the command tree under root.
std::string BashCompletion(const CLI::App& root);

// `completion [shell]`: prints the script for bash; other shells are an error.
// Returns the exit status.
int RunCompletion(const CLI::App& root, const std::vector<std::string>& args);

} // namespace quorvex::app
