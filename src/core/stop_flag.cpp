/*
 * Out-of-line StopFlag members: the stop signal's name, and a request that only the first caller
 * stores.
 */
#include "core/stop_flag.hpp"

#include "core/platform.hpp"

namespace quorvex {

std::string StopFlag::SignalName() const {
    return platform::SignalName(Signal());
}

void StopFlag::Request(int signal) {
    int none = 0;
    m_signal.compare_exchange_strong(none, signal);
}

} // namespace quorvex
