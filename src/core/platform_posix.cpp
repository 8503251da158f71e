// The platform layer on Linux: open file description locks (fcntl F_OFD_SETLK), which belong
// to one open file rather than to the process, so a second LockFile of the same process is a
// separate owner and a waiting thread can block on its own.
#include "core/platform.hpp"
#include "core/text.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex::platform {
namespace {

// Far beyond any text the file holds: a lock never covers the bytes a reader reads.
constexpr off_t kRunByte = off_t{1} << 40;
constexpr off_t kDoorByte = kRunByte + 1;

std::string errnoText(int err) {
    return std::strerror(err);
}

struct flock byteLock(short type, off_t at) {
    struct flock fl {};

    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return fl;
}

std::atomic<int>* g_stopTarget = nullptr;

struct sigaction g_savedInt {};

struct sigaction g_savedTerm {};

extern "C" void onStopSignal(int signal) {
    int none = 0;
    if (g_stopTarget != nullptr && g_stopTarget->compare_exchange_strong(none, signal)) {
        return;
    }
    // The second request: end as this signal ends a process that does not catch it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The folder and its missing parents, for the user only.
Status makeFolder(const std::filesystem::path& dir) {
    std::filesystem::path made;
    for (const auto& part : dir) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            return Fail(Sprintf("mkdir %s: %s", made.string(), errnoText(errno)));
        }
    }
    return {};
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    // Service managers may start a job without HOME; the account still has one.
    std::array<char, 4096> buf{};

    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "";
}

} // namespace

struct LockFile::Handle {
    int fd = -1;

    ~Handle() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    Status set(short type, off_t at, bool wait) {
        struct flock fl = byteLock(type, at);
        while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
            if (errno != EINTR) {
                return Fail(errnoText(errno));
            }
        }
        return {};
    }
};

LockFile::LockFile(std::filesystem::path path, std::unique_ptr<Handle> handle)
    : m_path(std::move(path)), m_handle(std::move(handle)) {}

LockFile::~LockFile() = default;

Result<std::unique_ptr<LockFile>> LockFile::Open(const std::filesystem::path& path) {
    auto handle = std::make_unique<Handle>();
    handle->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle->fd < 0) {
        return Fail(Sprintf("open %s: %s", path.string(), errnoText(errno)));
    }
    return std::unique_ptr<LockFile>(new LockFile(path, std::move(handle)));
}

Status LockFile::LockDoor() {
    return m_handle->set(F_WRLCK, kDoorByte, true);
}

void LockFile::UnlockDoor() {
    (void)m_handle->set(F_UNLCK, kDoorByte, false);
}

Result<bool> LockFile::TryLockRun() {
    struct flock fl = byteLock(F_WRLCK, kRunByte);
    if (::fcntl(m_handle->fd, F_OFD_SETLK, &fl) == 0) {
        return true;
    }
    if (errno == EAGAIN || errno == EACCES) {
        return false;
    }
    return Fail(Sprintf("lock %s: %s", m_path.string(), errnoText(errno)));
}

Status LockFile::WaitUntilRunFree() {
    QUORVEX_TRY(m_handle->set(F_WRLCK, kRunByte, true));
    return m_handle->set(F_UNLCK, kRunByte, false);
}

Status LockFile::WriteText(std::string_view text) {
    if (::ftruncate(m_handle->fd, 0) != 0) {
        return Fail(Sprintf("write %s: %s", m_path.string(), errnoText(errno)));
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::pwrite(
            m_handle->fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Fail(Sprintf("write %s: %s", m_path.string(), errnoText(errno)));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

Result<std::string> LockFile::ReadText() {
    std::string text;
    std::array<char, 512> buf{};
    for (;;) {
        ssize_t n = ::pread(m_handle->fd, buf.data(), buf.size(), static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail(Sprintf("read %s: %s", m_path.string(), errnoText(errno)));
        }
        if (n == 0 || text.size() > 64 * 1024) {
            return text;
        }
        text.append(buf.data(), static_cast<size_t>(n));
    }
}

StopHandlers::StopHandlers(std::atomic<int>& target) {
    g_stopTarget = &target;

    struct sigaction sa {};

    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Reads and writes the signal interrupts carry on; curl treats an interrupted wait as a
    // wake-up.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &g_savedInt);
    ::sigaction(SIGTERM, &sa, &g_savedTerm);
}

StopHandlers::~StopHandlers() {
    ::sigaction(SIGINT, &g_savedInt, nullptr);
    ::sigaction(SIGTERM, &g_savedTerm, nullptr);
    g_stopTarget = nullptr;
}

int InterruptSignal() {
    return SIGINT;
}

int TerminateSignal() {
    return SIGTERM;
}

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "signal " + std::to_string(signal);
    }
}

// Not $XDG_RUNTIME_DIR nor $XDG_STATE_HOME: a scheduler (cron, a CI agent, a service) starts
// jobs without them while a person's shell has them set, and two runs of one pair must find
// the same lock wherever they were started from.
Result<std::filesystem::path> UserStateDir() {
    const std::string home = homeFolder();
    if (home.empty()) {
        return Fail("no home folder: HOME is not set and the account has none");
    }
    std::filesystem::path dir = std::filesystem::path(home) / ".local" / "state" / "quorvex";
    QUORVEX_TRY(makeFolder(dir));
    return dir;
}

long ProcessID() {
    return static_cast<long>(::getpid());
}

std::string HostName() {
    std::array<char, 256> buf{};
    if (::gethostname(buf.data(), buf.size() - 1) != 0) {
        return "";
    }
    return buf.data();
}

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

int TerminalColumns(std::FILE* stream) {
    struct winsize ws {};

    if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return ws.ws_col;
    }
    return 80;
}

} // namespace quorvex::platform
