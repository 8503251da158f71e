#include "core/run_lock.hpp"

#include "core/platform.hpp"
#include "core/stop_flag.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvex {
namespace {

// How often a waiting run looks at the clock and at stop requests.
constexpr Clock::Duration kWaitStep = std::chrono::milliseconds(250);

struct Attempt {
    bool taken = false;
    std::string holder;
};

// Behind the door: takes the run lock and writes who holds it, or reads who does.
Result<Attempt> attempt(platform::LockFile& file, std::string_view holderText) {
    QUORVEX_TRY(file.LockDoor());
    auto result = [&]() -> Result<Attempt> {
        if (QUORVEX_TRY(file.TryLockRun())) {
            QUORVEX_TRY(file.WriteText(holderText));
            return Attempt{true, {}};
        }
        return Attempt{false, QUORVEX_TRY(file.ReadText())};
    }();
    file.UnlockDoor();
    return result;
}

// What the two helpers of a waiting run tell it.
struct WaitState {
    std::mutex mutex;
    std::condition_variable changed;
    // The holder let go (someone may have been quicker, though).
    bool free = false;
    // The wait ran out, or a stop was asked for.
    bool over = false;
    // The run no longer waits: the helpers end without touching anything else.
    bool done = false;
    std::optional<Error> error;
};

// Blocks, as a lock owner of its own, until the holder lets go. Never joined: it may block
// for good when the wait runs out first, and then ends with the process.
void watchHolder(std::filesystem::path path, std::shared_ptr<WaitState> state) {
    auto file = platform::LockFile::Open(path);
    Status freed = file ? (*file)->WaitUntilRunFree() : Status(std::unexpected(file.error()));
    std::lock_guard lock(state->mutex);
    if (!freed) {
        state->error = freed.error();
    }
    state->free = true;
    state->changed.notify_all();
}

// Counts the wait down on the clock in short steps, so that a stop request or the lock being
// taken ends it soon.
void countDown(const LockWait& wait, const std::shared_ptr<WaitState>& state) {
    Clock::Duration left = wait.wait;
    while (left > Clock::Duration::zero()) {
        const Clock::Duration step = std::min(left, kWaitStep);
        wait.clock->Sleep(step);
        left -= step;
        std::lock_guard lock(state->mutex);
        if (state->done) {
            return;
        }
        if (wait.stop != nullptr && wait.stop->Requested()) {
            break;
        }
    }
    std::lock_guard lock(state->mutex);
    state->over = true;
    state->changed.notify_all();
}

// Waits until the lock is taken or the wait is over.
Result<LockAttempt> waitForLock(std::unique_ptr<platform::LockFile> file,
                                std::string_view holderText,
                                const LockWait& wait) {
    auto state = std::make_shared<WaitState>();
    const Clock::TimePoint start = wait.clock->Now();
    std::thread timer([&wait, state] { countDown(wait, state); });
    std::thread(watchHolder, file->Path(), state).detach();
    Result<LockAttempt> result = LockAttempt{};
    for (;;) {
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, [&] { return state->free || state->over; });
        if (state->error) {
            result = std::unexpected(*state->error);
            state->done = true;
            break;
        }
        const bool last = state->over;
        state->free = false;
        lock.unlock();
        auto next = attempt(*file, holderText);
        lock.lock();
        if (!next || next->taken || last) {
            state->done = true;
            if (!next) {
                result = std::unexpected(next.error());
            } else if (next->taken) {
                result->lock = std::make_unique<RunLock>(std::move(file));
            } else {
                result->holder = std::move(next->holder);
            }
            break;
        }
        // Another waiting run was quicker.
        std::thread(watchHolder, file->Path(), state).detach();
    }
    timer.join();
    if (result) {
        result->waited = wait.clock->Now() - start;
    }
    return result;
}

} // namespace

RunLock::RunLock(std::unique_ptr<platform::LockFile> file) : m_file(std::move(file)) {}

RunLock::~RunLock() = default;

const std::filesystem::path& RunLock::Path() const {
    return m_file->Path();
}

Result<LockAttempt>
TakeRunLock(const std::filesystem::path& path, std::string_view holderText, const LockWait& wait) {
    auto file = QUORVEX_TRY(platform::LockFile::Open(path));
    const Attempt first = QUORVEX_TRY(attempt(*file, holderText));
    if (first.taken) {
        return LockAttempt{std::make_unique<RunLock>(std::move(file)), {}, {}};
    }
    if (wait.wait <= Clock::Duration::zero() || (wait.stop != nullptr && wait.stop->Requested())) {
        return LockAttempt{nullptr, first.holder, {}};
    }
    if (wait.onWaiting) {
        wait.onWaiting(first.holder);
    }
    return waitForLock(std::move(file), holderText, wait);
}

} // namespace quorvex
