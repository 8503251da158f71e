// Reads a SyncPipe to its end in the tests of the pipe and of the upload producer.
#pragma once

#include "jira/upload_pipe.hpp"

#include <optional>
#include <string>

namespace quorvex::jira::testing {

// Everything the pipe delivers, read chunk bytes at a time; a reading error ends it and is
// kept in *failure.
inline std::string
ReadWholePipe(SyncPipe& pipe, std::size_t chunk, std::optional<quorvex::Error>* failure) {
    std::string out;
    std::string buffer(chunk, '\0');
    while (true) {
        auto n = pipe.Read(buffer);
        if (!n) {
            *failure = n.error();
            return out;
        }
        if (*n == 0) {
            return out;
        }
        out.append(buffer.data(), *n);
    }
}

} // namespace quorvex::jira::testing
