/*
 * Writes each line straight through and flushes it, so lines reach the file or stream at once; a
 * file output drops lines once closed.
 */
#include "log/outputs.hpp"

namespace quorvex::log {

FileOutput::~FileOutput() {
    Close();
}

void FileOutput::Write(std::string_view line) {
    std::lock_guard lock(m_mutex);
    if (m_file != nullptr) {
        std::fwrite(line.data(), 1, line.size(), m_file);
        std::fflush(m_file);
    }
}

void FileOutput::Close() {
    std::lock_guard lock(m_mutex);
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void StreamOutput::Write(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), m_stream);
    std::fflush(m_stream);
}

} // namespace quorvex::log
