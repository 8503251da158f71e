/*
 * Implements a real clock that truly blocks and a fake one whose time moves only through its own
 * Sleep and Advance. The fake keeps every call under one mutex, so threads may share it.
 */
#include "core/clock.hpp"

#include <thread>

namespace quorvex {

void RealClock::Sleep(Duration d) {
    // Zero or negative waits return at once without calling into the thread library.
    if (d > Duration::zero()) {
        std::this_thread::sleep_for(d);
    }
}

Clock& SystemClock() {
    // A function-local static is built on the first call, safely across threads, and lives until
    // the program ends.
    static RealClock clock;
    return clock;
}

// A fixed, recognisable start keeps logged times in tests reproducible.
FakeClock::FakeClock() : m_now(std::chrono::sys_days{std::chrono::year{2024} / 3 / 5}) {}

Clock::TimePoint FakeClock::Now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void FakeClock::Sleep(Duration d) {
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(d);
    // Every wait is recorded, but only a positive one moves time. Advance has no such check, so a
    // negative d moves time back.
    if (d > Duration::zero()) {
        m_now += std::chrono::duration_cast<TimePoint::duration>(d);
    }
}

void FakeClock::Advance(Duration d) {
    std::lock_guard lock(m_mutex);
    m_now += std::chrono::duration_cast<TimePoint::duration>(d);
}

std::vector<Clock::Duration> FakeClock::Sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

} // namespace quorvex
