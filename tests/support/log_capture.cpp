/*
 * MemoryOutput appends written text under a mutex. ScopedCapture makes one MemoryOutput the
 * default logger's only output and restores outputs, hooks and formatter when it is destroyed.
 * Entries and Messages decode the captured lines.
 */
#include "support/log_capture.hpp"

namespace quorvex::log {

void MemoryOutput::Write(std::string_view line) {
    std::lock_guard lock(m_mutex);
    // No newline is added here, so Lines depends on the written text carrying its own.
    m_text += line;
}

std::string MemoryOutput::Text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

// Splits on '\n'. A final newline adds no empty last line, but blank lines in between do:
// "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> MemoryOutput::Lines() const {
    std::string text = Text();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

ScopedCapture::ScopedCapture()
    : m_memory(std::make_shared<MemoryOutput>()), m_savedOutputs(Default().Outputs()),
      m_savedHooks(Default().Hooks()), m_savedFormatter(Default().CurrentFormatter()) {
    // Only outputs are replaced. Hooks and formatter are saved so the destructor can undo any
    // change a test makes to them.
    Default().SetOutputs({m_memory});
}

ScopedCapture::~ScopedCapture() {
    Default().SetOutputs(m_savedOutputs);
    Default().SetHooks(m_savedHooks);
    Default().SetFormatter(m_savedFormatter);
}

std::vector<Json> ScopedCapture::Entries() const {
    std::vector<Json> out;
    for (const auto& line : Lines()) {
        auto j = DecodeJSON(line);
        if (j) {
            out.push_back(std::move(*j));
        }
    }
    return out;
}

std::vector<std::string> ScopedCapture::Messages() const {
    std::vector<std::string> out;
    for (const auto& e : Entries()) {
        if (const Json* msg = FindMember(e, "msg"); msg != nullptr && msg->is_string()) {
            out.push_back(msg->get<std::string>());
        }
    }
    return out;
}

} // namespace quorvex::log
