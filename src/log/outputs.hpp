// Where the log's lines go: a file (the run's ./quorvex.log, the per-run file of
// `config get`) or a stream (standard output and error).
#pragma once

#include "log/logger.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvex::log {

// A file the logger writes to; Close() stops the writes (later lines to it are dropped).
class FileOutput : public Output {
public:
    explicit FileOutput(std::FILE* file, std::string path)
        : m_file(file), m_path(std::move(path)) {}

    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    void Write(std::string_view line) override;
    void Close();

    const std::string& Path() const { return m_path; }

private:
    std::mutex m_mutex;
    std::FILE* m_file;
    std::string m_path;
};

class StreamOutput : public Output {
public:
    explicit StreamOutput(std::FILE* stream) : m_stream(stream) {}

    void Write(std::string_view line) override;

private:
    std::FILE* m_stream;
};

} // namespace quorvex::log
