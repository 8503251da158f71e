/*
 * Keeps a log file's lines in memory until one call decides what happens to them: Claim empties
 * the file and writes them, and Leave drops them and stops all later writes to the file. A
 * process-wide slot holds the one instance that the free functions act on, so they do nothing
 * before one is installed.
 */
#include "log/held_file.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quorvex::log {
namespace {

std::mutex g_installedMutex;
std::shared_ptr<HeldFileOutput> g_installed;

std::shared_ptr<HeldFileOutput> installed() {
    std::lock_guard lock(g_installedMutex);
    return g_installed;
}

} // namespace

HeldFileOutput::HeldFileOutput(std::FILE* file, std::string path)
    : m_file(file), m_path(std::move(path)) {}

HeldFileOutput::~HeldFileOutput() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void HeldFileOutput::Write(std::string_view line) {
    std::lock_guard lock(m_mutex);
    switch (m_state) {
    case State::Held:
        m_held.append(line);
        break;
    case State::Claimed:
        std::fwrite(line.data(), 1, line.size(), m_file);
        std::fflush(m_file);
        break;
    case State::Left:
        break;
    }
}

void HeldFileOutput::Claim() {
    std::lock_guard lock(m_mutex);
    if (m_state != State::Held) {
        return;
    }
    m_state = State::Claimed;
    // Claimed is set first, so a failed emptying still lets the held and later lines through; the
    // failure is only reported on standard error.
    if (::ftruncate(::fileno(m_file), 0) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "emptying %s: %s\n", m_path.c_str(), std::strerror(errno));
    }
    std::fwrite(m_held.data(), 1, m_held.size(), m_file);
    std::fflush(m_file);
    m_held.clear();
}

void HeldFileOutput::Leave() {
    std::lock_guard lock(m_mutex);
    // Once claimed, the file stays claimed; Leave acts only while lines are still held.
    if (m_state == State::Held) {
        m_state = State::Left;
        m_held.clear();
    }
}

void InstallHeldLogFile(std::shared_ptr<HeldFileOutput> file) {
    std::lock_guard lock(g_installedMutex);
    g_installed = std::move(file);
}

void ClaimLogFile() {
    if (auto file = installed()) {
        file->Claim();
    }
}

void LeaveLogFile() {
    if (auto file = installed()) {
        file->Leave();
    }
}

} // namespace quorvex::log
