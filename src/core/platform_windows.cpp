// The platform layer on Windows: LockFileEx byte-range locks, which belong to one file
// handle, and the console control handler.
#include "core/platform.hpp"
#include "core/text.hpp"

#include <cstdlib>
#include <io.h>
#include <windows.h>

namespace quorvex::platform {
namespace {

// Far beyond any text the file holds: Windows locks are mandatory, and a locked byte could
// be neither read nor written.
constexpr DWORD kRunOffsetHigh = 1u << 8; // 2^40
// The run byte sits at offset 2^40 and the door byte right after it, at 2^40 + 1; each lock call
// covers exactly one of them.
constexpr DWORD kRunOffsetLow = 0;
constexpr DWORD kDoorOffsetLow = 1;

// Reads the thread's last error code, so it must run before any other system call can overwrite
// it.
std::string lastErrorText() {
    return "Windows error " + std::to_string(::GetLastError());
}

// The OVERLAPPED carries a lock's 64-bit byte offset: the high half is the same for both bytes,
// and low picks the run or the door byte.
OVERLAPPED at(DWORD low) {
    OVERLAPPED o{};
    o.Offset = low;
    o.OffsetHigh = kRunOffsetHigh;
    return o;
}

// Set by StopHandlers for its lifetime; the console control handler runs on a thread of its own
// and reads it there.
std::atomic<int>* g_stopTarget = nullptr;

// Ctrl-C reads as SIGINT; Ctrl-Break, a closed console, a log-off or a shutdown as SIGTERM.
BOOL WINAPI onConsoleControl(DWORD type) {
    const int signal = type == CTRL_C_EVENT ? InterruptSignal() : TerminateSignal();
    int none = 0;
    // Only the first event stores its signal into a target still at 0, and that event is reported
    // as handled.
    if (g_stopTarget != nullptr && g_stopTarget->compare_exchange_strong(none, signal)) {
        return TRUE;
    }
    // The second request: the default handler ends the process.
    return FALSE;
}

} // namespace

// Owns the file handle; Windows ties each byte-range lock to this handle, so closing it in the
// destructor releases any lock still held.
struct LockFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;

    ~Handle() {
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
        }
    }

    // Takes an exclusive lock on the one byte at low; with wait false it fails at once instead of
    // blocking, and since the handle is synchronous a waiting call blocks the thread.
    bool lock(DWORD low, bool wait) {
        OVERLAPPED o = at(low);
        DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
        return ::LockFileEx(file, flags, 0, 1, 0, &o) != 0;
    }

    void unlock(DWORD low) {
        OVERLAPPED o = at(low);
        ::UnlockFileEx(file, 0, 1, 0, &o);
    }
};

LockFile::LockFile(std::filesystem::path path, std::unique_ptr<Handle> handle)
    : m_path(std::move(path)), m_handle(std::move(handle)) {}

LockFile::~LockFile() = default;

Result<std::unique_ptr<LockFile>> LockFile::Open(const std::filesystem::path& path) {
    auto handle = std::make_unique<Handle>();
    // OPEN_ALWAYS makes the file when missing; the share flags let other processes and other
    // handles here open the same file, each with locks of its own that conflict with this
    // handle's.
    handle->file = ::CreateFileW(path.c_str(),
                                 GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr,
                                 OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
        return Fail(Sprintf("open %s: %s", path.string(), lastErrorText()));
    }
    return std::unique_ptr<LockFile>(new LockFile(path, std::move(handle)));
}

Status LockFile::LockDoor() {
    if (!m_handle->lock(kDoorOffsetLow, true)) {
        return Fail(Sprintf("lock %s: %s", m_path.string(), lastErrorText()));
    }
    return {};
}

void LockFile::UnlockDoor() {
    m_handle->unlock(kDoorOffsetLow);
}

// True when the run byte was locked now; false when another handle holds it, reported as a lock
// violation or pending I/O; any other failure is an error.
Result<bool> LockFile::TryLockRun() {
    if (m_handle->lock(kRunOffsetLow, false)) {
        return true;
    }
    if (::GetLastError() == ERROR_LOCK_VIOLATION || ::GetLastError() == ERROR_IO_PENDING) {
        return false;
    }
    return Fail(Sprintf("lock %s: %s", m_path.string(), lastErrorText()));
}

// Blocks until the run byte can be locked, then releases it at once: the caller learns that the
// holder let go but holds nothing afterwards.
Status LockFile::WaitUntilRunFree() {
    if (!m_handle->lock(kRunOffsetLow, true)) {
        return Fail(Sprintf("lock %s: %s", m_path.string(), lastErrorText()));
    }
    m_handle->unlock(kRunOffsetLow);
    return {};
}

Status LockFile::WriteText(std::string_view text) {
    LARGE_INTEGER zero{};
    DWORD written = 0;
    // Seeks to the start and truncates before writing, so a shorter text leaves no tail of an
    // older one; a short write also counts as failure.
    if (!::SetFilePointerEx(m_handle->file, zero, nullptr, FILE_BEGIN)
        || !::SetEndOfFile(m_handle->file)
        || !::WriteFile(
            m_handle->file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
        || written != text.size()) {
        return Fail(Sprintf("write %s: %s", m_path.string(), lastErrorText()));
    }
    return {};
}

Result<std::string> LockFile::ReadText() {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(m_handle->file, zero, nullptr, FILE_BEGIN)) {
        return Fail(Sprintf("read %s: %s", m_path.string(), lastErrorText()));
    }
    std::string text;
    char buf[512];
    DWORD n = 0;
    // Reads 512-byte chunks until end of file or a failed read, which keeps what was read; the
    // size check precedes each read, so at 65536 bytes one more chunk comes and at most 66048
    // bytes return.
    while (text.size() <= 64 * 1024 && ::ReadFile(m_handle->file, buf, sizeof buf, &n, nullptr)
           && n > 0) {
        text.append(buf, n);
    }
    return text;
}

StopHandlers::StopHandlers(std::atomic<int>& target) {
    g_stopTarget = &target;
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopHandlers::~StopHandlers() {
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    g_stopTarget = nullptr;
}

// The numbers that SignalName maps to SIGINT and SIGTERM, and that the console handler stores.
int InterruptSignal() {
    return 2;
}

int TerminateSignal() {
    return 15;
}

std::string SignalName(int signal) {
    if (signal == InterruptSignal()) {
        return "SIGINT";
    }
    if (signal == TerminateSignal()) {
        return "SIGTERM";
    }
    return "signal " + std::to_string(signal);
}

Result<std::filesystem::path> UserStateDir() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || local[0] == '\0') {
        return Fail("no local application data folder: LOCALAPPDATA is not set");
    }
    std::filesystem::path dir = std::filesystem::path(local) / "quorvex";
    std::error_code ec;
    // create_directories makes missing parents and reports no error when the folder already
    // exists.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        return Fail(Sprintf("mkdir %s: %s", dir.string(), ec.message()));
    }
    return dir;
}

long ProcessID() {
    return static_cast<long>(::GetCurrentProcessId());
}

std::string HostName() {
    char buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof buf;
    // size is the buffer size going in and, on success, the name's length without its terminator;
    // a failure yields an empty name.
    return ::GetComputerNameA(buf, &size) ? std::string(buf, size) : std::string();
}

bool IsTerminal(std::FILE* stream) {
    return ::_isatty(::_fileno(stream)) != 0;
}

int TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    if (::GetConsoleScreenBufferInfo(console, &info)) {
        // Width of the visible window, not of the screen buffer: Left 0 and Right 119 give 120. A
        // stream that is no console falls back to 80.
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

} // namespace quorvex::platform
