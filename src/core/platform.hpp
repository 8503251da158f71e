// What quorvex asks of the operating system beyond the standard library, in one small layer
// with one implementation per system (platform_posix.cpp, platform_windows.cpp): a lock file
// whose locks die with the process, stop requests from signals or the console, the user's
// state folder, and whether standard error is a terminal.
#pragma once

#include "core/error.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex::platform {

// A lock file with two locks on it, both on bytes far beyond its text, which they never
// cover: the run lock, held by one process at a time for as long as it runs, and the door,
// held only while one process takes the run lock and writes its holder text or finds the run
// lock taken and reads that text, so the text read is always the holder's, whole. The system
// drops both when the file is closed or the process ends in any way: a killed run leaves no
// lock behind, only its stale text.
class LockFile {
public:
    // Opens path, creating it (read and write for the user only) when missing. Each LockFile
    // is a lock owner of its own, also against another LockFile of the same process.
    static Result<std::unique_ptr<LockFile>> Open(const std::filesystem::path& path);

    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Waits for the door, which nobody holds for longer than it takes to write a line.
    Status LockDoor();
    void UnlockDoor();

    // Takes the run lock if it is free: false when another owner holds it.
    Result<bool> TryLockRun();

    // Blocks until the run lock is free, then leaves it free again: what wakes a waiting run
    // the moment the holder ends.
    Status WaitUntilRunFree();

    // Replaces the file's text.
    Status WriteText(std::string_view text);
    Result<std::string> ReadText();

    const std::filesystem::path& Path() const { return m_path; }

private:
    struct Handle;

    LockFile(std::filesystem::path path, std::unique_ptr<Handle> handle);

    std::filesystem::path m_path;
    std::unique_ptr<Handle> m_handle;
};

// Routes the stop requests of the system (SIGINT and SIGTERM; on Windows Ctrl-C, Ctrl-Break
// and closing the console) into target while alive: the first stores its signal number
// there and nothing else; a second one ends the process at once, the way that signal ends
// a process that does not catch it. One set of handlers at a time.
class StopHandlers {
public:
    explicit StopHandlers(std::atomic<int>& target);
    ~StopHandlers();
    StopHandlers(const StopHandlers&) = delete;
    StopHandlers& operator=(const StopHandlers&) = delete;
};

// The numbers StopHandlers stores: SIGINT and SIGTERM (Ctrl-C, and Ctrl-Break or a closed
// console, on Windows).
int InterruptSignal();
int TerminateSignal();

// "SIGINT", "SIGTERM", or "signal N".
std::string SignalName(int signal);

// The user's folder for state kept between runs, made (for the user only) when missing:
// ~/.local/state/quorvex on Linux, %LOCALAPPDATA%\quorvex on Windows.
Result<std::filesystem::path> UserStateDir();

long ProcessID();

// The machine's name, "" when the system does not tell.
std::string HostName();

// Whether stream (stdout, stderr) is a terminal, and how wide it is (80 when it does not
// say).
bool IsTerminal(std::FILE* stream);
int TerminalColumns(std::FILE* stream);

} // namespace quorvex::platform
