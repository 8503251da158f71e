// Runs the built quorvex binary in a fresh working directory with a fresh HOME and a
// chosen environment, and collects its exit status, output and ./quorvex.log.
#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::testing {

// A temporary directory removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Writes text to a file below the directory (folders made as needed); returns its path.
    std::filesystem::path Write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path m_path;
};

struct RunResult {
    int status = -1; // the exit status, or 128 + the signal that ended the process
    std::string out;
    std::string err;
    std::string logFile; // ./quorvex.log after the run
    // The --summary-json object of a pushIssues run; null when it wrote none.
    Json summary;

    std::vector<std::string> OutLines() const;
    // The JSON lines of standard output.
    std::vector<Json> Entries() const;
    // The messages of the JSON lines, in order.
    std::vector<std::string> Messages() const;
};

// How a started process is connected.
struct StartOptions {
    // Standard error on a pseudo-terminal (120 columns) rather than a pipe.
    bool stderrTerminal = false;
};

// A quorvex process started by Runner::Start, its output collected as it comes.
class RunningProcess {
public:
    virtual ~RunningProcess() = default;
    virtual int Pid() const = 0;
    // Blocks until standard output holds text (true) or the process closed it (false).
    virtual bool WaitForOutput(std::string_view text) = 0;
    // Waits for the process to end; the result as Runner::Run gives it.
    virtual RunResult Wait() = 0;
};

// A quorvex process: working directory <tmp>/work, HOME <tmp>/home, and only the
// environment variables set here (plus PATH). A pushIssues run writes its --summary-json
// (to <tmp>/summary.json unless the arguments name a file), and every run's summary counts
// are checked against its closing line.
class Runner {
public:
    Runner();

    TempDir& Dir() { return m_dir; }

    std::filesystem::path Home() const { return m_dir.Path() / "home"; }

    std::filesystem::path Work() const { return m_dir.Path() / "work"; }

    // Sets (or, with nullopt, leaves out) an environment variable of the child.
    void Env(const std::string& name, std::optional<std::string> value);

    const std::map<std::string, std::optional<std::string>>& Environment() const { return m_env; }

    RunResult Run(const std::vector<std::string>& args) const;

    // Starts the process and returns at once.
    std::unique_ptr<RunningProcess> Start(const std::vector<std::string>& args,
                                          StartOptions options = {}) const;

private:
    TempDir m_dir;
    std::map<std::string, std::optional<std::string>> m_env;
};

} // namespace quorvex::testing
