#include "log/setup.hpp"

#include "core/text.hpp"
#include "core/time_text.hpp"
#include "log/format.hpp"
#include "log/held_file.hpp"
#include "log/logger.hpp"
#include "log/outputs.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvex::log {

namespace {

// Opens path with fopen-like mode after creating it with permissions 0666 less the umask.
Result<std::FILE*> openLogFile(const std::string& path, int flags, const char* mode) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Fail(Sprintf("open %s: %s", path, std::strerror(errno)));
    }
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) {
        int err = errno;
        ::close(fd);
        return Fail(Sprintf("open %s: %s", path, std::strerror(err)));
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
    auto now = std::chrono::system_clock::now();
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

} // namespace quorvex::log
