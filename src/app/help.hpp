// Help and command-error output shared by the commands.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace quorvex::app {

// The help page of cmd itself (CLI11's own help() would show a parsed sub-command's
// page instead), with the full command path in its usage line.
std::string HelpText(const CLI::App* cmd);

// The error path of every command: "Error: " and the text, then the usage, on standard
// error; then the text at info level. Returns the exit status 1.
int CommandError(const CLI::App* cmd, const std::string& text);

} // namespace quorvex::app
