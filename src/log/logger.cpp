#include "log/logger.hpp"

#include "core/text.hpp"
#include "log/held_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex::log {
namespace {

using std::chrono::system_clock;

std::string upperLevelName(Level level) {
    std::string name(LevelName(level));
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string errnoText(int err) {
    return std::strerror(err);
}

// Objects compiled before the build mapped its relative source paths may still come out
// of the compiler cache as "../src/...": log lines show paths from the source root only.
std::string sourceRelative(std::string_view file) {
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

} // namespace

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
    return "unknown";
}

std::chrono::seconds LocalOffset(system_clock::time_point time) {
    std::time_t t = system_clock::to_time_t(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    return std::chrono::seconds(tm.tm_gmtoff);
}

std::string FormatRFC3339Nano(system_clock::time_point time, std::chrono::seconds offset) {
    using namespace std::chrono;
    auto ns = time_point_cast<nanoseconds>(time) + offset;
    auto day = floor<days>(ns);
    year_month_day ymd{day};
    hh_mm_ss<nanoseconds> tod{ns - day};
    std::string out = Sprintf("%04d-%02d-%02dT%02d:%02d:%02d",
                              static_cast<int>(ymd.year()),
                              static_cast<unsigned>(ymd.month()),
                              static_cast<unsigned>(ymd.day()),
                              tod.hours().count(),
                              tod.minutes().count(),
                              tod.seconds().count());
    auto frac = tod.subseconds().count();
    if (frac != 0) {
        std::string digits = Sprintf("%09d", frac);
        digits.erase(digits.find_last_not_of('0') + 1);
        out += "." + digits;
    }
    if (offset.count() == 0) {
        return out + "Z";
    }
    auto abs = offset.count() < 0 ? -offset.count() : offset.count();
    out += Sprintf("%s%02d:%02d", offset.count() < 0 ? "-" : "+", abs / 3600, abs / 60 % 60);
    return out;
}

Result<std::string> JSONFormatter::Format(const Entry& entry) const {
    Json data = Json::object();
    for (const auto& [name, value] : entry.fields) {
        if (name == "time" || name == "msg" || name == "level" || name == "file") {
            data["fields." + name] = value;
        } else {
            data[name] = value;
        }
    }
    if (entry.caller) {
        data["file"] = Sprintf("%s:%d", entry.caller->file, entry.caller->line);
    }
    data["level"] = LevelName(entry.level);
    data["msg"] = entry.message;
    data["time"] = FormatRFC3339Nano(entry.time, LocalOffset(entry.time));
    return EncodeJSON(data) + "\n";
}

Result<std::string> CustomFormatter::Format(const Entry& entry) const {
    std::string time;
    if (!m_timeLayout.empty()) {
        time = FormatRFC3339Nano(entry.time, LocalOffset(entry.time));
    }
    std::string file = entry.caller ? Sprintf("file=\"%s\"", entry.caller->file) : "";
    return Sprintf("time=\"%s\" level=%s msg=\"%s\" %s\n",
                   time,
                   upperLevelName(entry.level),
                   entry.message,
                   file);
}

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

void MemoryOutput::Write(std::string_view line) {
    std::lock_guard lock(m_mutex);
    m_text += line;
}

std::string MemoryOutput::Text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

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
        entry.fields[name] = value;
    }
    return {};
}

Result<int> DialTCP(std::string_view endpoint) {
    auto colon = endpoint.rfind(':');
    if (colon == std::string_view::npos) {
        return Fail(Sprintf("dial tcp %s: missing port in address", endpoint));
    }
    std::string host(endpoint.substr(0, colon));
    std::string port(endpoint.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        return Fail(Sprintf("dial tcp %s: %s", endpoint, gai_strerror(rc)));
    }
    int lastErr = ECONNREFUSED;
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            freeaddrinfo(found);
            return fd;
        }
        lastErr = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    return Fail(Sprintf("dial tcp %s: connect: %s", endpoint, errnoText(lastErr)));
}

Status TCPHook::Fire(Entry& entry) {
    auto line = m_logger.CurrentFormatter()->Format(entry);
    if (!line) {
        return Fail(line.error());
    }
    auto fd = DialTCP(m_endpoint);
    if (!fd) {
        m_logger.WriteDirect(Level::Warning,
                             "Connection to the TCP logging endpoint failed. " + fd.error().text());
        return Fail(fd.error());
    }
    std::string_view rest = *line;
    int err = 0;
    while (!rest.empty()) {
        ssize_t n = ::send(*fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            break;
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(*fd);
    if (err != 0) {
        return Fail(Sprintf("write tcp %s: %s", m_endpoint, errnoText(err)));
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
    auto line = m_formatter->Format(entry);
    if (!line) {
        std::fprintf(m_errorStream, "Failed to obtain reader, %s\n", line.error().text().c_str());
        return;
    }
    writeAll(m_outputs, *line);
}

void Logger::Log(Level level, const Message& message, const Fields& fields) {
    if (level > Level::Info) {
        return;
    }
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

ScopedCapture::ScopedCapture()
    : m_memory(std::make_shared<MemoryOutput>()), m_savedOutputs(Default().Outputs()),
      m_savedHooks(Default().Hooks()), m_savedFormatter(Default().CurrentFormatter()) {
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

namespace {

// Opens path with fopen-like mode after creating it with permissions 0666 less the umask.
Result<std::FILE*> openLogFile(const std::string& path, int flags, const char* mode) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Fail(Sprintf("open %s: %s", path, errnoText(errno)));
    }
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) {
        int err = errno;
        ::close(fd);
        return Fail(Sprintf("open %s: %s", path, errnoText(err)));
    }
    return f;
}

} // namespace

void SetupDefaultLogging() {
    Logger& logger = Default();
    logger.SetFormatter(std::make_shared<JSONFormatter>());
    // Emptied once the run may have it (held_file.hpp).
    auto file = openLogFile("./quorvex.log", O_RDWR | O_CREAT, "r+");
    if (!file) {
        // The logger has no file yet: the entry goes to standard error in text form.
        logger.SetOutputs({std::make_shared<StreamOutput>(stderr)});
        logger.SetFormatter(std::make_shared<CustomFormatter>());
        Fatal(file.error().text());
    }
    auto held = std::make_shared<HeldFileOutput>(*file, "./quorvex.log");
    InstallHeldLogFile(held);
    logger.SetOutputs({held, std::make_shared<StreamOutput>(stdout)});
}

std::string RunLogFileName(std::string_view parentName,
                           std::string_view commandName,
                           std::chrono::local_seconds now) {
    using namespace std::chrono;
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto day = floor<days>(now);
    year_month_day ymd{day};
    hh_mm_ss<seconds> tod{now - day};
    auto hour24 = tod.hours().count();
    auto hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
    std::string stamp = Sprintf("%s-%02d-%04d_%02d%02d%02d%s",
                                kMonths[static_cast<unsigned>(ymd.month()) - 1],
                                static_cast<unsigned>(ymd.day()),
                                static_cast<int>(ymd.year()),
                                hour12,
                                tod.minutes().count(),
                                tod.seconds().count(),
                                hour24 < 12 ? "am" : "pm");
    return Sprintf("mirrant-%s-%s-%s.log", parentName, commandName, stamp);
}

std::shared_ptr<FileOutput> UpdateLogger(std::string_view parentName,
                                         std::string_view commandName,
                                         std::string_view directory) {
    auto now = system_clock::now();
    auto local = std::chrono::local_seconds(
        std::chrono::floor<std::chrono::seconds>(now.time_since_epoch() + LocalOffset(now)));
    std::string name = RunLogFileName(parentName, commandName, local);
    std::string path = directory.empty() ? name : std::string(directory) + "/" + name;
    auto file = openLogFile(path, O_WRONLY | O_CREAT | O_APPEND, "a");
    if (!file) {
        Fatal(Sprintf("os.OpenFile() failed with %s\n", file.error()));
    }
    auto output = std::make_shared<FileOutput>(*file, path);
    Logger& logger = Default();
    logger.SetOutputs({std::make_shared<StreamOutput>(stdout), output});
    logger.SetFormatter(std::make_shared<CustomFormatter>());
    return output;
}

void InitNetworkLogging(const std::optional<std::string>& endpoint) {
    if (!endpoint) {
        return;
    }
    auto fd = DialTCP(*endpoint);
    if (!fd) {
        Warning("Connection to the TCP logging endpoint failed. " + fd.error().text());
        return;
    }
    ::close(*fd);
    Default().AddHook(std::make_shared<TCPHook>(Default(), *endpoint));
}

} // namespace quorvex::log
