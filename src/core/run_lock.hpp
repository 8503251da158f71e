// One run at a time per lock file: the lock is held by the operating system for as long as
// the holding process lives, and the file's text says who holds it (written by the holder
// when it takes the lock). A run that finds the lock taken is refused at once, or waits for
// it up to a given time on the run's clock.
#pragma once

#include "core/clock.hpp"
#include "core/error.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex {

class StopFlag;

namespace platform {
class LockFile;
} // namespace platform

// A taken lock; released when destroyed or when the process ends.
class RunLock {
public:
    explicit RunLock(std::unique_ptr<platform::LockFile> file);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    const std::filesystem::path& Path() const;

private:
    std::unique_ptr<platform::LockFile> m_file;
};

struct LockWait {
    // How long to wait for a lock another run holds; zero refuses at once.
    Clock::Duration wait{0};
    Clock* clock = &SystemClock();
    // A stop request ends the wait (the lock is then not taken).
    const StopFlag* stop = nullptr;
    // Told who holds the lock when a wait begins.
    std::function<void(const std::string& holder)> onWaiting;
};

struct LockAttempt {
    // Null when another run holds the lock.
    std::unique_ptr<RunLock> lock;
    // What the holder wrote into the lock file (empty when it wrote nothing), when not taken.
    std::string holder;
    // How long the attempt waited, on the clock of the wait.
    Clock::Duration waited{0};
};

// Takes the lock of path (the file is made when missing) and writes holderText into it.
// An error when the file cannot be opened or locked at all.
Result<LockAttempt> TakeRunLock(const std::filesystem::path& path,
                                std::string_view holderText,
                                const LockWait& wait = {});

} // namespace quorvex
