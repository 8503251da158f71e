// A synchronous in-memory pipe that joins the producer of a streamed upload body to the
// HTTP request reading it: a write returns only once the reader has taken every byte.
#pragma once

#include "core/error.hpp"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace quorvex::jira {

// The text a pipe reports when one side is used after it was closed without an error.
inline constexpr const char* kClosedPipeText = "io: read/write on closed pipe";

class SyncPipe {
public:
    // Blocks until a writer offers bytes or closes. 0 means the writer closed without an
    // error; a writer's error comes back as the error.
    Result<std::size_t> Read(std::span<char> buffer);

    // Blocks until the reader has taken every byte or has closed its end.
    quorvex::Status Write(std::span<const char> data);

    // The first close of a side wins; later closes of that side change nothing.
    void CloseWrite(std::optional<quorvex::Error> err = std::nullopt);
    void CloseRead(std::optional<quorvex::Error> err = std::nullopt);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::span<const char> m_pending;
    bool m_writeClosed = false;
    bool m_readClosed = false;
    std::optional<quorvex::Error> m_writeError;
    std::optional<quorvex::Error> m_readError;
};

} // namespace quorvex::jira
