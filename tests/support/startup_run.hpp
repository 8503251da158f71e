// Runs the built quorvex binary in a fresh working directory with a fresh HOME and a
// chosen environment, and collects its exit status, output and ./quorvex.log.
#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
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
    int status = -1;
    std::string out;
    std::string err;
    std::string logFile; // ./quorvex.log after the run

    std::vector<std::string> OutLines() const;
    // The JSON lines of standard output.
    std::vector<Json> Entries() const;
    // The messages of the JSON lines, in order.
    std::vector<std::string> Messages() const;
};

// A quorvex process: working directory <tmp>/work, HOME <tmp>/home, and only the
// environment variables set here (plus PATH).
class Runner {
public:
    Runner();

    TempDir& Dir() { return m_dir; }

    std::filesystem::path Home() const { return m_dir.Path() / "home"; }

    std::filesystem::path Work() const { return m_dir.Path() / "work"; }

    // Sets (or, with nullopt, leaves out) an environment variable of the child.
    void Env(const std::string& name, std::optional<std::string> value);

    RunResult Run(const std::vector<std::string>& args) const;

private:
    TempDir m_dir;
    std::map<std::string, std::optional<std::string>> m_env;
};

} // namespace quorvex::testing
