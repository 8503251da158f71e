// The one source of "now" and of waiting: retry back-off, attachment retries and probes
// sleep through a Clock, so tests swap in FakeClock and eleven attempts take no time.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace quorvex {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // Wall-clock time.
    virtual TimePoint Now() const = 0;

    // Blocks for d (non-positive waits return at once).
    virtual void Sleep(Duration d) = 0;
};

class RealClock final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::system_clock::now(); }

    void Sleep(Duration d) override;
};

// The real clock shared by everything that was not handed another one. It has no state,
// so sharing it is safe.
Clock& SystemClock();

// Time stands still until Sleep or Advance moves it; every wait is recorded.
class FakeClock final : public Clock {
public:
    FakeClock();

    explicit FakeClock(TimePoint start) : m_now(start) {}

    TimePoint Now() const override;

    void Sleep(Duration d) override;

    void Advance(Duration d);

    // The waits asked of Sleep, in order.
    std::vector<Duration> Sleeps() const;

private:
    mutable std::mutex m_mutex;
    TimePoint m_now;
    std::vector<Duration> m_sleeps;
};

} // namespace quorvex
