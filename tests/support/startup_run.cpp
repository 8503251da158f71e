/*
 * Starts the quorvex binary as a child with posix_spawn, in the Runner's work folder and with only
 * the environment the Runner holds, and gathers what the child writes. Runner::Start builds argv
 * and envp and adds a --summary-json path to pushIssues runs. It connects standard output to a
 * pipe and standard error to a pipe or pseudo-terminal, then hands the read ends to a Process
 * whose two Collector threads drain them. Process::Wait reaps the child, joins the collectors and
 * reads quorvex.log and the summary. It then checks the summary's counts against the closing log
 * line and, when built with a log folder, keeps the run's logs.
 */
#include "support/startup_run.hpp"

#ifdef QUORVEX_TEST_LOG_DIR
#include "config/config.hpp"
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pty.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvex::testing {
namespace {

// A file that cannot be opened gives an empty string, which is what logFile holds when a run wrote
// no quorvex.log.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifdef QUORVEX_TEST_LOG_DIR
// The passwords, tokens and proxy credentials a run was given: by the environment and by
// the configuration files it may read.
std::vector<std::string> secretsOf(const std::map<std::string, std::optional<std::string>>& env,
                                   const std::vector<std::filesystem::path>& configs) {
    std::vector<std::string> secrets;
    for (const auto& [name, value] : env) {
        // Names are compared in upper case, so api_token or Db_Password count too; a variable set
        // to nullopt adds nothing.
        std::string upper = name;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (value
            && (upper.find("PASSWORD") != std::string::npos
                || upper.find("TOKEN") != std::string::npos)) {
            secrets.push_back(*value);
        }
    }
    // The lookup handed to ReadFile finds nothing for any name.
    auto none = [](std::string_view) { return std::optional<std::string>(); };
    for (const auto& path : configs) {
        auto settings = config::Settings::ReadFile(path.string(), none);
        // A configuration that does not read is skipped, and the remaining ones are still
        // searched.
        if (!settings) {
            continue;
        }
        for (const char* side : {"serverFrom", "serverTo"}) {
            const std::string prefix = side;
            for (const char* key : {".auth.password", ".auth.personalAccessToken"}) {
                secrets.push_back(settings->GetString(prefix + key));
            }
            // user:password@ of a proxy URL
            std::string proxy = settings->GetString(prefix + ".proxyServer");
            if (size_t at = proxy.rfind('@'); at != std::string::npos) {
                std::string userinfo = proxy.substr(0, at);
                if (size_t scheme = userinfo.find("://"); scheme != std::string::npos) {
                    userinfo.erase(0, scheme + 3);
                }
                if (size_t colon = userinfo.find(':'); colon != std::string::npos) {
                    secrets.push_back(userinfo.substr(colon + 1));
                }
            }
        }
    }
    // Empty strings are dropped, so secrets.txt holds no blank entries.
    std::erase_if(secrets, [](const std::string& s) { return s.empty(); });
    return secrets;
}
#endif

// Every log a test's run writes is kept under the build's test-logs folder with the secrets
// the run was given, where the last test of the suite looks for credentials in them
// (scripts/check_test_logs.sh). Runs outside a test (the benchmarks) keep nothing.
void keepLogs(const RunResult& r,
              const std::filesystem::path& work,
              const std::vector<std::string>& secrets) {
#ifdef QUORVEX_TEST_LOG_DIR
    // Counts this process's runs so that two runs in one test get separate folders: the second run
    // of Suite.Case in process 4242 goes to Suite.Case-4242-2.
    static int runs = 0;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return;
    }
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // A '/' in a parameterised suite or test name would otherwise split the folder name into
    // nested folders.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const std::filesystem::path dir =
        std::filesystem::path(QUORVEX_TEST_LOG_DIR)
        / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    // create_directories, the directory walk and the copies report into ec instead of throwing.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir / "stdout.txt", std::ios::binary) << r.out;
    std::ofstream(dir / "stderr.txt", std::ios::binary) << r.err;
    std::ofstream secretsFile(dir / "secrets.txt", std::ios::binary);
    for (const auto& secret : secrets) {
        secretsFile << secret << '\n';
    }
    // Each .log file below the work folder is copied with its relative path kept, so work/a/x.log
    // lands at <dir>/a/x.log.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".log") {
            auto target = dir / std::filesystem::relative(entry.path(), work);
            std::filesystem::create_directories(target.parent_path(), ec);
            std::filesystem::copy_file(
                entry.path(), target, std::filesystem::copy_options::overwrite_existing, ec);
        }
    }
#else
    (void)r;
    (void)work;
    (void)secrets;
#endif
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer in place and creates the folder with
    // owner-only access, so pattern ends up naming the new folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors go into ec, so the destructor does not throw.
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& text) const {
    auto p = m_path / relative;
    // relative may name subfolders; this overload throws if they cannot be made.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

std::vector<std::string> RunResult::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<Json> RunResult::Entries() const {
    std::vector<Json> entries;
    for (const auto& line : OutLines()) {
        // Lines that are not JSON, or are JSON but not an object (a bare number or string), are
        // skipped.
        if (auto j = DecodeJSON(line); j && j->is_object()) {
            entries.push_back(std::move(*j));
        }
    }
    return entries;
}

std::vector<std::string> RunResult::Messages() const {
    std::vector<std::string> messages;
    for (const auto& e : Entries()) {
        // An entry without msg gives an empty string, so the result stays parallel to Entries().
        messages.push_back(e.value("msg", ""));
    }
    return messages;
}

Runner::Runner() {
    // Both folders exist before any start, so the child can be placed in Work and finds its HOME
    // present.
    std::filesystem::create_directories(Home());
    std::filesystem::create_directories(Work());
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
    // A nullopt stays in the map but is skipped when Start builds the child's environment, which
    // takes out a variable set earlier, such as PATH.
    m_env[name] = std::move(value);
}

namespace {

// What a descriptor delivers until it closes, collected on a thread of its own so the child
// never blocks on a full pipe (or terminal).
class Collector {
public:
    explicit Collector(int fd) : m_fd(fd), m_thread([this] { run(); }) {}

    ~Collector() { Join(); }

    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Joins the reader before closing, so the descriptor is never closed while read may still use
    // it; a second call does nothing.
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Searches the whole collected text, so text split across reads still matches; returns false
    // only when the descriptor closed without the text appearing.
    bool WaitFor(std::string_view text) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_text.find(text) != std::string::npos || m_closed; });
        return m_text.find(text) != std::string::npos;
    }

    std::string Text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    // Each chunk is appended under the lock and wakes every waiter; end of file, EIO or any other
    // error ends the loop, and m_closed then releases waiters whose text never came.
    void run() {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A terminal answers EIO once the child's side is closed.
            if (n <= 0) {
                break;
            }
            std::lock_guard lock(m_mutex);
            m_text.append(buf, static_cast<size_t>(n));
            m_changed.notify_all();
        }
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    bool m_closed = false;
    std::thread m_thread; // last: starts once the rest is ready
};

// Where a pushIssues run writes its summary: the file the arguments name, else a default
// that is added to them. Empty for other commands and for help.
std::filesystem::path summaryPathOf(std::vector<std::string>& args,
                                    const std::filesystem::path& fallback) {
    // The first of help, --summary-json or its = form decides: {"pushIssues", "--config",
    // "c.json"} gets "--summary-json <dir>/summary.json" appended and returns that path, and a
    // trailing --summary-json with no value is passed over.
    bool push = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "help" || arg == "--help" || arg == "-h") {
            return {};
        }
        if (arg == "--summary-json" && i + 1 < args.size()) {
            return args[i + 1];
        }
        if (arg.starts_with("--summary-json=")) {
            return arg.substr(std::string("--summary-json=").size());
        }
        push = push || arg == "pushIssues";
    }
    if (!push) {
        return {};
    }
    // A summary left by an earlier run of the same Runner is removed, so a run that writes none is
    // seen as writing none.
    std::error_code ec;
    std::filesystem::remove(fallback, ec);
    args.push_back("--summary-json");
    args.push_back(fallback.string());
    return fallback;
}

// Every push's summary says what its closing line says; a run that never got to push (refused
// the lock, stopped by its configuration) counts nothing.
void checkSummary(const RunResult& r) {
    // Outside a test (the benchmarks) there is nobody to tell.
    if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
        return;
    }
    // Group 3 is optional: "Push finished: 3 issues created, 1 updated, 0 skipped, 2 failed" gives
    // created 3, updated 1, unchanged unmatched and so 0, skipped 0, failed 2.
    static const std::regex closing(
        R"(^Push (?:finished|interrupted by \S+ after .+|stopped by an error after .+): (\d+) )"
        R"(issues created, (\d+) updated, (?:(\d+) unchanged, )?(\d+) skipped, (\d+) failed$)");
    std::vector<std::smatch> lines;
    std::vector<std::string> messages = r.Messages();
    // A plan writes its log to standard error, to keep standard output for the plan.
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) {
        if (Json::accept(line)) {
            messages.push_back(Json::parse(line).value("msg", ""));
        }
    }
    for (const std::string& msg : messages) {
        std::smatch m;
        if (std::regex_match(msg, m, closing)) {
            lines.push_back(m);
        }
    }
    // Without a summary there must be no closing line either, and no counts are compared.
    if (r.summary.is_null()) {
        EXPECT_TRUE(lines.empty()) << "a push with a closing line wrote no summary";
        return;
    }
    EXPECT_LE(lines.size(), 1u) << "one closing line per run";
    // exitStatus must equal the status Wait computed, including 128 + signal for a run ended by a
    // signal.
    EXPECT_EQ(r.summary.value("exitStatus", -1), r.status) << r.summary.dump(2);
    const Json& counts = r.summary["counts"];
    const auto count = [&](const std::smatch& m, size_t group) {
        return m[group].matched ? std::stoi(m[group].str()) : 0;
    };
    const std::pair<const char*, size_t> names[] = {
        {"created", 1}, {"updated", 2}, {"unchanged", 3}, {"skipped", 4}, {"failed", 5}};
    for (const auto& [name, group] : names) {
        const int want = lines.empty() ? 0 : count(lines.front(), group);
        EXPECT_EQ(counts.value(name, -1), want) << name << " in " << r.summary.dump(2);
    }
}

// Owns a started child and the collectors on its output; the Runner it refers to must outlive it,
// as Wait reads its folders and environment.
class Process final : public RunningProcess {
public:
    Process(const Runner& runner,
            std::vector<std::string> args,
            std::filesystem::path summaryPath,
            pid_t pid,
            int out,
            int err)
        : m_runner(runner), m_args(std::move(args)), m_summaryPath(std::move(summaryPath)),
          m_pid(pid), m_out(out), m_err(err) {}

    // This body runs before the collectors' destructors join their threads, so the child is killed
    // and reaped first; without the kill a join could wait as long as the child kept its end open.
    ~Process() override {
        if (!m_waited) {
            ::kill(m_pid, SIGKILL);
            int ignored = 0;
            ::waitpid(m_pid, &ignored, 0);
        }
    }

    int Pid() const override { return m_pid; }

    bool WaitForOutput(std::string_view text) override { return m_out.WaitFor(text); }

    RunResult Wait() override;

private:
    const Runner& m_runner;
    std::vector<std::string> m_args;
    std::filesystem::path m_summaryPath;
    pid_t m_pid;
    bool m_waited = false;
    Collector m_out;
    Collector m_err;
};

RunResult Process::Wait() {
    int wstatus = 0;
    // waitpid is retried when a signal interrupts it, so the loop ends with the child's real
    // status.
    while (::waitpid(m_pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    m_waited = true;
    m_out.Join();
    m_err.Join();
    RunResult r;
    // A child ended by SIGKILL (9) reports 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = m_out.Text();
    r.err = m_err.Text();
    r.logFile = readFile(m_runner.Work() / "quorvex.log");
    // A summary file that exists but does not parse becomes the string "not JSON", so it counts as
    // written rather than missing.
    if (!m_summaryPath.empty() && std::filesystem::exists(m_summaryPath)) {
        auto summary = DecodeJSON(readFile(m_summaryPath));
        r.summary = summary ? *summary : Json("not JSON");
    }
    checkSummary(r);
    std::vector<std::string> secrets;
#ifdef QUORVEX_TEST_LOG_DIR
    std::vector<std::filesystem::path> configs;
    // Configurations come from each --config argument and from any entry in HOME whose name starts
    // with .quorvex.
    for (size_t i = 0; i + 1 < m_args.size(); ++i) {
        if (m_args[i] == "--config") {
            configs.emplace_back(m_args[i + 1]);
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(m_runner.Home())) {
        if (entry.path().filename().string().starts_with(".quorvex")) {
            configs.push_back(entry.path());
        }
    }
    secrets = secretsOf(m_runner.Environment(), configs);
#endif
    keepLogs(r, m_runner.Work(), secrets);
    return r;
}

} // namespace

RunResult Runner::Run(const std::vector<std::string>& args) const {
    // Blocks until the child ends; the Process is destroyed on return, after Wait has reaped it.
    return Start(args)->Wait();
}

std::unique_ptr<RunningProcess> Runner::Start(const std::vector<std::string>& givenArgs,
                                              StartOptions options) const {
    // Works on a copy because summaryPathOf may append the summary arguments.
    std::vector<std::string> args = givenArgs;
    std::filesystem::path summaryPath = summaryPathOf(args, m_dir.Path() / "summary.json");
    // envp and argv point into envStrings and argStrings, which stay alive until posix_spawn has
    // returned.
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
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {QUORVEX_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    // O_CLOEXEC keeps these descriptors out of the child except where dup2 puts them on 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (options.stderrTerminal) {
        struct winsize size {};

        size.ws_col = 120;
        size.ws_row = 40;
        // The terminal gets 120 columns and 40 rows; openpty takes no close-on-exec flag, so it is
        // set afterwards.
        if (::openpty(&err[0], &err[1], nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("openpty failed");
        }
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child starts in Work, which is where Wait looks for quorvex.log.
    posix_spawn_file_actions_addchdir_np(&actions, Work().c_str());
    pid_t pid = 0;
    // argv[0] is QUORVEX_BINARY used as a path, with no PATH search.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + argStrings[0]);
    }
    return std::make_unique<Process>(*this, std::move(args), summaryPath, pid, out[0], err[0]);
}

} // namespace quorvex::testing
