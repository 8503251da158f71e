// The log as tests read it: every line the default logger writes while a ScopedCapture lives,
// instead of its normal outputs.
#pragma once

#include "log/logger.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::log {

// Keeps every line.
class MemoryOutput : public Output {
public:
    void Write(std::string_view line) override;
    std::vector<std::string> Lines() const;
    std::string Text() const;

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// Captures every entry of the default logger (as formatted lines) while alive, instead
// of the normal outputs; hooks and formatter are restored afterwards too.
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    std::vector<std::string> Lines() const { return m_memory->Lines(); }

    // The decoded JSON lines (lines that are not JSON are skipped).
    std::vector<Json> Entries() const;

    // The messages of the captured entries, in order.
    std::vector<std::string> Messages() const;

private:
    std::shared_ptr<MemoryOutput> m_memory;
    std::vector<std::shared_ptr<Output>> m_savedOutputs;
    std::vector<std::shared_ptr<Hook>> m_savedHooks;
    std::shared_ptr<const Formatter> m_savedFormatter;
};

} // namespace quorvex::log
