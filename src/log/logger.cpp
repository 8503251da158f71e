/*
 * Implements the process logger: Log stamps an entry with its time, fields and caller, runs each
 * hook whose levels include it, then formats the entry and writes the line to every output. A
 * thread's HeldLines diverts formatted lines into its own list until it ends, and nested ones
 * stack through a thread-local pointer. One mutex guards the hooks, outputs, formatter, error
 * stream and clock; hooks are copied out and run without it.
 */
#include "log/logger.hpp"

#include "log/format.hpp"
#include "log/outputs.hpp"

#include <algorithm>

namespace quorvex::log {
namespace {

using std::chrono::system_clock;

// Objects compiled before the build mapped its relative source paths may still come out
// of the compiler cache as "../src/...": log lines show paths from the source root only.
std::string sourceRelative(std::string_view file) {
    // Strips leading relative steps one at a time, so "../src/log/x.cpp" becomes "src/log/x.cpp";
    // a path with none is kept as is.
    while (file.starts_with("../") || file.starts_with("./")) {
        file.remove_prefix(file.find('/') + 1);
    }
    return std::string(file);
}

// Every write goes to both outputs even when one fails: a full disk must not silence
// standard output.
void writeAll(const std::vector<std::shared_ptr<Output>>& outputs, std::string_view line) {
    for (const auto& out : outputs) {
        out->Write(line);
    }
}

// The held lines of the calling thread's innermost HeldLines, when it has one.
thread_local std::vector<std::string>* t_heldLines = nullptr;

} // namespace

// Pushes this holder onto the thread's stack; the previous innermost one is kept so it can be
// restored.
HeldLines::HeldLines() : m_outer(t_heldLines) {
    t_heldLines = &m_lines;
}

HeldLines::~HeldLines() {
    // The outer holder is restored first; the held lines then go straight to the outputs, not into
    // the outer holder, since writeHeld does not look at the thread's holder.
    t_heldLines = m_outer;
    Default().writeHeld(m_lines);
}

void WriteHeldLines(const std::vector<std::string>& lines) {
    Default().writeHeld(lines);
}

std::string_view LevelName(Level level) {
    switch (level) {
    case Level::Panic:
        return "panic";
    case Level::Fatal:
        return "fatal";
    case Level::Error:
        return "error";
    case Level::Warning:
        return "warning";
    case Level::Info:
        return "info";
    case Level::Debug:
        return "debug";
    case Level::Trace:
        return "trace";
    }
    // Reached only for a value outside the named enumerators.
    return "unknown";
}

// By default a hook runs for every level.
std::vector<Level> Hook::Levels() const {
    return {Level::Panic,
            Level::Fatal,
            Level::Error,
            Level::Warning,
            Level::Info,
            Level::Debug,
            Level::Trace};
}

Status DefaultFieldHook::Fire(Entry& entry) {
    for (const auto& [name, value] : Fields) {
        // Assignment replaces any field of the same name that the caller passed.
        entry.fields[name] = value;
    }
    return {};
}

Logger::Logger()
    : m_outputs{std::make_shared<StreamOutput>(stdout)},
      m_formatter(std::make_shared<JSONFormatter>()), m_clock([] { return system_clock::now(); }) {}

Entry Logger::makeEntry(Level level, const Message& message, const Fields& fields) const {
    Entry entry;
    {
        std::lock_guard lock(m_mutex);
        // The clock is read under the lock because SetClock may replace it from another thread.
        entry.time = m_clock();
    }
    entry.level = level;
    entry.message = message.text;
    for (const auto& f : fields) {
        entry.fields[f.name] = f.value;
    }
    entry.caller = Caller{sourceRelative(message.where.file_name()), message.where.line()};
    return entry;
}

void Logger::write(const Entry& entry) {
    std::lock_guard lock(m_mutex);
    // Formatting happens under the lock, so the formatter cannot be swapped mid-line and lines
    // from different threads do not interleave.
    auto line = m_formatter->Format(entry);
    if (!line) {
        std::fprintf(m_errorStream, "Failed to obtain reader, %s\n", line.error().text().c_str());
        return;
    }
    // Inside a HeldLines, the line is kept for that holder instead of going to the outputs; the
    // hooks have already run by then.
    if (t_heldLines != nullptr) {
        t_heldLines->push_back(*std::move(line));
        return;
    }
    writeAll(m_outputs, *line);
}

void Logger::writeHeld(const std::vector<std::string>& lines) {
    std::lock_guard lock(m_mutex);
    for (const std::string& line : lines) {
        writeAll(m_outputs, line);
    }
}

void Logger::Log(Level level, const Message& message, const Fields& fields) {
    // Levels run from Panic (most severe) to Trace, so this drops Debug and Trace.
    if (level > Level::Info) {
        return;
    }
    // The entry is built before the hooks run so that DefaultFieldHook's changes appear in the
    // written line.
    Entry entry = makeEntry(level, message, fields);
    std::vector<std::shared_ptr<Hook>> hooks;
    std::FILE* errorStream = nullptr;
    {
        std::lock_guard lock(m_mutex);
        hooks = m_hooks;
        errorStream = m_errorStream;
    }
    // Hooks run outside the lock: the TCP hook reports a dead endpoint through this
    // logger.
    for (const auto& hook : hooks) {
        auto levels = hook->Levels();
        if (std::find(levels.begin(), levels.end(), level) == levels.end()) {
            continue;
        }
        // A failing hook is reported and the rest still run; the entry is written anyway.
        if (auto st = hook->Fire(entry); !st) {
            std::fprintf(errorStream, "Failed to fire hook: %s\n", st.error().text().c_str());
            std::fflush(errorStream);
        }
    }
    write(entry);
}

void Logger::WriteDirect(Level level, const Message& message) {
    if (level > Level::Info) {
        return;
    }
    write(makeEntry(level, message, {}));
}

void Logger::AddHook(std::shared_ptr<Hook> hook) {
    std::lock_guard lock(m_mutex);
    m_hooks.push_back(std::move(hook));
}

void Logger::ClearHooks() {
    std::lock_guard lock(m_mutex);
    m_hooks.clear();
}

std::vector<std::shared_ptr<Hook>> Logger::Hooks() const {
    std::lock_guard lock(m_mutex);
    return m_hooks;
}

void Logger::SetHooks(std::vector<std::shared_ptr<Hook>> hooks) {
    std::lock_guard lock(m_mutex);
    m_hooks = std::move(hooks);
}

void Logger::SetOutputs(std::vector<std::shared_ptr<Output>> outputs) {
    std::lock_guard lock(m_mutex);
    m_outputs = std::move(outputs);
}

std::vector<std::shared_ptr<Output>> Logger::Outputs() const {
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

void Logger::SetFormatter(std::shared_ptr<const Formatter> formatter) {
    std::lock_guard lock(m_mutex);
    m_formatter = std::move(formatter);
}

std::shared_ptr<const Formatter> Logger::CurrentFormatter() const {
    std::lock_guard lock(m_mutex);
    return m_formatter;
}

void Logger::SetErrorStream(std::FILE* stream) {
    std::lock_guard lock(m_mutex);
    m_errorStream = stream;
}

void Logger::SetClock(std::function<system_clock::time_point()> clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

Logger& Default() {
    // A function-local static is built on first use, so logging works before any set-up.
    static Logger logger;
    return logger;
}

void Info(const Message& message, const Fields& fields) {
    Default().Log(Level::Info, message, fields);
}

void Warning(const Message& message, const Fields& fields) {
    Default().Log(Level::Warning, message, fields);
}

void Error(const Message& message, const Fields& fields) {
    Default().Log(Level::Error, message, fields);
}

void Fatal(const Message& message, const Fields& fields) {
    Default().Log(Level::Fatal, message, fields);
    throw FatalExit();
}

} // namespace quorvex::log
