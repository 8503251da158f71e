// The process-wide logger: levelled entries with fields and caller, turned into lines by a
// formatter (log/format.hpp), written to a list of outputs (log/outputs.hpp), decorated and
// forwarded by hooks (log/network_hook.hpp). log/setup.hpp sets it up for a command.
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
#include <utility>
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

// Where formatted lines go.
class Output {
public:
    virtual ~Output() = default;
    virtual void Write(std::string_view line) = 0;
};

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
    friend class HeldLines;
    friend void WriteHeldLines(const std::vector<std::string>& lines);

    Entry makeEntry(Level level, const Message& message, const Fields& fields) const;
    void write(const Entry& entry);
    void writeHeld(const std::vector<std::string>& lines);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Hook>> m_hooks;
    std::vector<std::shared_ptr<Output>> m_outputs;
    std::shared_ptr<const Formatter> m_formatter;
    std::FILE* m_errorStream = stderr;
    std::function<std::chrono::system_clock::time_point()> m_clock;
};

// The one process-wide logger.
Logger& Default();

// Writes lines taken from a HeldLines, together.
void WriteHeldLines(const std::vector<std::string>& lines);

// While alive, the lines the calling thread writes to the process logger are held and then
// written together when it ends, so that the lines of one issue stay together while several
// are synced at once. Hooks still see each entry as it is logged.
class HeldLines {
public:
    HeldLines();
    ~HeldLines();
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

    // The lines held so far, which this no longer writes; the later ones it still holds.
    std::vector<std::string> Take() { return std::exchange(m_lines, {}); }

private:
    std::vector<std::string> m_lines;
    std::vector<std::string>* m_outer;
};

void Info(const Message& message, const Fields& fields = {});
void Warning(const Message& message, const Fields& fields = {});
void Error(const Message& message, const Fields& fields = {});
// Writes the entry, then throws FatalExit. On a thread other than main, whoever started the
// thread carries the exception to main (the workers of a push do): it would not get there.
[[noreturn]] void Fatal(const Message& message, const Fields& fields = {});

} // namespace quorvex::log
