#include "support/startup_run.hpp"

#ifdef QUORVEX_TEST_LOG_DIR
#include "config/config.hpp"

#include <gtest/gtest.h>
#endif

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
    auto none = [](std::string_view) { return std::optional<std::string>(); };
    for (const auto& path : configs) {
        auto settings = config::Settings::ReadFile(path.string(), none);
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
    static int runs = 0;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return;
    }
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const std::filesystem::path dir =
        std::filesystem::path(QUORVEX_TEST_LOG_DIR)
        / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir / "stdout.txt", std::ios::binary) << r.out;
    std::ofstream(dir / "stderr.txt", std::ios::binary) << r.err;
    std::ofstream secretsFile(dir / "secrets.txt", std::ios::binary);
    for (const auto& secret : secrets) {
        secretsFile << secret << '\n';
    }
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
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& text) const {
    auto p = m_path / relative;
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
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    r.logFile = readFile(Work() / "quorvex.log");
    std::vector<std::string> secrets;
#ifdef QUORVEX_TEST_LOG_DIR
    std::vector<std::filesystem::path> configs;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--config") {
            configs.emplace_back(args[i + 1]);
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(Home())) {
        if (entry.path().filename().string().starts_with(".quorvex")) {
            configs.push_back(entry.path());
        }
    }
    secrets = secretsOf(m_env, configs);
#endif
    keepLogs(r, Work(), secrets);
    return r;
}

} // namespace quorvex::testing
