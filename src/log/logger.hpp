// The process-wide logger: levelled entries with fields and caller, written as JSON lines
// (or the text lines of `config get`) to a list of outputs, decorated and forwarded by hooks.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <chrono>
#include <concepts>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::log {

enum class Level { Panic, Fatal, Error, Warning, Info, Debug, Trace };

// "panic", "fatal", "error", "warning", "info", "debug", "trace".
std::string_view LevelName(Level level);

// A log message; built implicitly from any text, it records where the logging call is.
struct Message {
    template <class T>

    requires std::convertible_to<const T&, std::string_view>
    Message(const T& messageText, std::source_location caller = std::source_location::current())
        : text(std::string_view(messageText)), where(caller) {}

    std::string text;
    std::source_location where;
};

// One named value of an entry; an Error is kept as its text.
struct Field {
    Field(std::string fieldName, Json fieldValue)
        : name(std::move(fieldName)), value(std::move(fieldValue)) {}

    Field(std::string fieldName, const quorvex::Error& error)
        : name(std::move(fieldName)), value(error.text()) {}

    std::string name;
    Json value;
};

using Fields = std::vector<Field>;

struct Caller {
    std::string file; // relative to the source tree
    unsigned line = 0;
};

struct Entry {
    std::chrono::system_clock::time_point time;
    Level level = Level::Info;
    std::string message;
    std::map<std::string, Json> fields;
    std::optional<Caller> caller;
};

// Thrown by Fatal after the entry is written; main turns it into exit status 1.
struct FatalExit : std::exception {
    const char* what() const noexcept override { return "fatal log entry"; }
};

// Turns an entry into the bytes of one line (line break included).
class Formatter {
public:
    virtual ~Formatter() = default;
    virtual Result<std::string> Format(const Entry& entry) const = 0;
};

// One JSON object per line, keys in alphabetical order.
class JSONFormatter : public Formatter {
public:
    Result<std::string> Format(const Entry& entry) const override;
};

// The text line of `config get`: time="..." level=INFO msg="..." file="...".
class CustomFormatter : public Formatter {
public:
    explicit CustomFormatter(std::string timeLayout = "RFC3339")
        : m_timeLayout(std::move(timeLayout)) {}

    Result<std::string> Format(const Entry& entry) const override;

private:
    std::string m_timeLayout;
};

// Where formatted lines go.
class Output {
public:
    virtual ~Output() = default;
    virtual void Write(std::string_view line) = 0;
};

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

// Keeps every line; for tests.
class MemoryOutput : public Output {
public:
    void Write(std::string_view line) override;
    std::vector<std::string> Lines() const;
    std::string Text() const;

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

class Logger;

// Runs for every entry of the levels it names, before the entry is written.
class Hook {
public:
    virtual ~Hook() = default;
    virtual std::vector<Level> Levels() const;
    virtual Status Fire(Entry& entry) = 0;
};

// Copies fixed fields into every entry, replacing fields of the same name.
class DefaultFieldHook : public Hook {
public:
    explicit DefaultFieldHook(std::map<std::string, Json> fields) : Fields(std::move(fields)) {}

    Status Fire(Entry& entry) override;

    std::map<std::string, Json> Fields;
};

// Sends every entry, formatted by the logger's formatter, to host:port over a new TCP
// connection per entry.
class TCPHook : public Hook {
public:
    TCPHook(Logger& logger, std::string endpoint)
        : m_logger(logger), m_endpoint(std::move(endpoint)) {}

    Status Fire(Entry& entry) override;

private:
    Logger& m_logger;
    std::string m_endpoint;
};

class Logger {
public:
    Logger();

    void Log(Level level, const Message& message, const Fields& fields = {});

    // Writes to the outputs without running the hooks (used by hooks to report their
    // own trouble without feeding it back to themselves).
    void WriteDirect(Level level, const Message& message);

    void AddHook(std::shared_ptr<Hook> hook);
    void ClearHooks();
    std::vector<std::shared_ptr<Hook>> Hooks() const;
    void SetHooks(std::vector<std::shared_ptr<Hook>> hooks);
    void SetOutputs(std::vector<std::shared_ptr<Output>> outputs);
    std::vector<std::shared_ptr<Output>> Outputs() const;
    void SetFormatter(std::shared_ptr<const Formatter> formatter);
    std::shared_ptr<const Formatter> CurrentFormatter() const;

    // Where "Failed to fire hook" lines go (standard error by default).
    void SetErrorStream(std::FILE* stream);

    // The clock of entry times; tests fix it.
    void SetClock(std::function<std::chrono::system_clock::time_point()> clock);

private:
    Entry makeEntry(Level level, const Message& message, const Fields& fields) const;
    void write(const Entry& entry);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Hook>> m_hooks;
    std::vector<std::shared_ptr<Output>> m_outputs;
    std::shared_ptr<const Formatter> m_formatter;
    std::FILE* m_errorStream = stderr;
    std::function<std::chrono::system_clock::time_point()> m_clock;
};

// The one process-wide logger.
Logger& Default();

void Info(const Message& message, const Fields& fields = {});
void Warning(const Message& message, const Fields& fields = {});
void Error(const Message& message, const Fields& fields = {});
// Writes the entry, then throws FatalExit. Only the main thread may end the process this
// way: on another thread the exception would not reach main.
[[noreturn]] void Fatal(const Message& message, const Fields& fields = {});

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

// RFC 3339 with up to nine fraction digits (trailing zeros dropped) and Z or +hh:mm,
// in the given offset from UTC.
std::string FormatRFC3339Nano(std::chrono::system_clock::time_point time,
                              std::chrono::seconds offset);

// The local time zone's offset at that time.
std::chrono::seconds LocalOffset(std::chrono::system_clock::time_point time);

// Process start: ./quorvex.log (created or emptied) and standard output, JSON lines.
// Failure to open the file is fatal (written to standard error).
void SetupDefaultLogging();

// Switches to standard output plus a new per-run text log file named after the
// commands, in directory (working directory when empty); returns the file, which the
// caller closes. Failure to open is fatal.
std::shared_ptr<FileOutput>
UpdateLogger(std::string_view parentName, std::string_view commandName, std::string_view directory);

// "mirrant-config-get-Mar-05-2024_020709pm.log" for the given local wall time.
std::string RunLogFileName(std::string_view parentName,
                           std::string_view commandName,
                           std::chrono::local_seconds now);

// Adds a TCPHook for endpoint (host:port) when it is set and a test connection works;
// otherwise warns and adds nothing.
void InitNetworkLogging(const std::optional<std::string>& endpoint);

// Opens a TCP connection to host:port; for the TCP hook and its start-up test.
Result<int> DialTCP(std::string_view endpoint);

} // namespace quorvex::log
