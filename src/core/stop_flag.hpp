// The run-wide stop request: set once, by a stop signal or by a caller, and read before every
// unit of work starts. Work already begun finishes; what has not begun does not start.
#pragma once

#include <atomic>
#include <string>

namespace quorvex {

class StopFlag {
public:
    bool Requested() const { return m_signal.load() != 0; }

    // The signal that asked for the stop (platform::InterruptSignal() and the like); 0 when
    // none did.
    int Signal() const { return m_signal.load(); }

    // "SIGINT", "SIGTERM".
    std::string SignalName() const;

    // Asks for a stop as signal would; the first request stays.
    void Request(int signal);

    // Where the signal handlers store the request.
    std::atomic<int>& Target() { return m_signal; }

private:
    // A lock-free atomic int: a signal handler may store into it.
    std::atomic<int> m_signal{0};
    static_assert(std::atomic<int>::is_always_lock_free);
};

} // namespace quorvex
