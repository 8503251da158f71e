/*
 * Runs the built binary as a child process inside a temporary folder and gathers what it left
 * behind. Runner keeps the child's environment as a map in which an empty value drops a variable.
 * Run builds argv and envp from that map, sends standard output and error to files in the
 * temporary folder, waits for the child, then reads both files and the work folder's quorvex.log
 * into a RunResult. RunResult splits standard output into lines and then into JSON objects.
 * TempDir creates a unique folder and removes it with everything in it on destruction.
 */
#include "startup_run.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvex::testing {
namespace {

// A file that is missing or cannot be opened reads as an empty string, which is what logFile holds
// when no log was written.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& text) const {
    auto p = m_path / relative;
    // Missing parent folders are made first, for example home for "home/.quorvex.yaml".
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

std::vector<std::string> RunResult::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline strips each newline. A last line without one is still returned.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<Json> RunResult::Entries() const {
    std::vector<Json> entries;
    for (const auto& line : OutLines()) {
        // Lines that are not JSON objects are skipped, such as the text lines written after config
        // get switches format.
        if (auto j = DecodeJSON(line); j && j->is_object()) {
            entries.push_back(std::move(*j));
        }
    }
    return entries;
}

std::vector<std::string> RunResult::Messages() const {
    std::vector<std::string> messages;
    for (const auto& e : Entries()) {
        messages.push_back(e.value("msg", ""));
    }
    return messages;
}

Runner::Runner() {
    std::filesystem::create_directories(Home());
    std::filesystem::create_directories(Work());
    // The child gets only the variables in this map, never the whole parent environment.
    m_env["HOME"] = Home().string();
    if (const char* path = std::getenv("PATH")) {
        m_env["PATH"] = path;
    }
    // Sanitizer settings of the test run apply to the child too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TZ"}) {
        if (const char* v = std::getenv(name)) {
            m_env[name] = v;
        }
    }
}

void Runner::Env(const std::string& name, std::optional<std::string> value) {
    // Storing nullopt keeps the name in the map, but Run leaves it out of envp.
    m_env[name] = std::move(value);
}

RunResult Runner::Run(const std::vector<std::string>& args) const {
    auto outPath = m_dir.Path() / "stdout.txt";
    auto errPath = m_dir.Path() / "stderr.txt";
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : m_env) {
        if (value) {
            envStrings.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    for (auto& s : envStrings) {
        envp.push_back(s.data());
    }
    // posix_spawn needs envp and argv to end in a null pointer.
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {QUORVEX_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(
        &actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child runs in the work folder, so relative paths such as ./quorvex.log resolve there.
    posix_spawn_file_actions_addchdir_np(&actions, Work().c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argStrings[0]);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    RunResult r;
    // A child killed by a signal gets 128 plus the signal number; for example, SIGKILL (9) gives
    // 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    r.logFile = readFile(Work() / "quorvex.log");
    return r;
}

} // namespace quorvex::testing
