/*
 * An unbuffered pipe between one producer thread and the HTTP sender: Write lends the caller's
 * bytes as m_pending and blocks until readers have copied them all, while Read waits for bytes or
 * a close. Closing either end wakes every waiter, and the error given at a close is what the other
 * side then sees.
 */
#include "jira/upload_pipe.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvex::jira {

Result<std::size_t> SyncPipe::Read(std::span<char> buffer) {
    std::unique_lock lock(m_mutex);
    if (m_readClosed) {
        return Fail(kClosedPipeText);
    }
    m_changed.wait(lock, [&] { return !m_pending.empty() || m_writeClosed || m_readClosed; });
    if (m_readClosed) {
        return Fail(kClosedPipeText);
    }
    if (!m_pending.empty()) {
        std::size_t n = std::min(buffer.size(), m_pending.size());
        std::memcpy(buffer.data(), m_pending.data(), n);
        m_pending = m_pending.subspan(n);
        // Wakes the writer that is waiting for its bytes to be gone.
        if (m_pending.empty()) {
            m_changed.notify_all();
        }
        return n;
    }
    // The end shows only after the last bytes are read: the writer's error, or 0 for a clean
    // close.
    if (m_writeError) {
        return Fail(*m_writeError);
    }
    return std::size_t{0};
}

quorvex::Status SyncPipe::Write(std::span<const char> data) {
    std::unique_lock lock(m_mutex);
    if (m_writeClosed) {
        return Fail(kClosedPipeText);
    }
    if (data.empty()) {
        return {};
    }
    // Writers take turns: a second writer waits until the first one's bytes are gone.
    m_changed.wait(lock, [&] { return m_pending.empty() || m_readClosed || m_writeClosed; });
    while (!data.empty()) {
        if (m_readClosed) {
            return Fail(m_readError ? *m_readError : quorvex::Error(kClosedPipeText));
        }
        if (m_writeClosed) {
            return Fail(kClosedPipeText);
        }
        m_pending = data;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_pending.empty() || m_readClosed || m_writeClosed; });
        // m_pending is left empty on every path out, so no reader sees the caller's bytes after
        // Write returns.
        data = m_pending;
        m_pending = {};
    }
    return {};
}

void SyncPipe::CloseWrite(std::optional<quorvex::Error> err) {
    std::lock_guard lock(m_mutex);
    // Only the first close counts; a later close keeps the earlier error.
    if (m_writeClosed) {
        return;
    }
    m_writeClosed = true;
    m_writeError = std::move(err);
    m_changed.notify_all();
}

void SyncPipe::CloseRead(std::optional<quorvex::Error> err) {
    std::lock_guard lock(m_mutex);
    if (m_readClosed) {
        return;
    }
    m_readClosed = true;
    m_readError = std::move(err);
    m_changed.notify_all();
}

} // namespace quorvex::jira
