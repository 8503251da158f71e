/*
 * Sets up the process logger for a command. At start, JSON lines go to standard output and to an
 * in-memory holder; OpenRunLog later swaps the holder for the opened file, first writing what it
 * held, while UpdateLogger replaces all outputs with standard output and a timestamped text file.
 * The holder lives in a function-local slot that OpenRunLog empties, which is what makes a second
 * call do nothing.
 */
#include "log/setup.hpp"

#include "core/text.hpp"
#include "core/time_text.hpp"
#include "log/format.hpp"
#include "log/logger.hpp"
#include "log/outputs.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace quorvex::log {

namespace {

// Opens path with fopen-like mode after creating it with permissions 0666 less the umask.
Result<std::FILE*> openLogFile(const std::string& path, int flags, const char* mode) {
    // O_CLOEXEC keeps the descriptor out of child processes; the mode given here must agree with
    // flags for fdopen to accept it.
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

// The lines logged before the run's log file is open, for that file. Bounded: only the start
// of a command comes this way.
class HeldOutput final : public Output {
public:
    void Write(std::string_view line) override {
        std::lock_guard lock(m_mutex);
        // A line that would pass the limit is dropped whole, but a shorter later line may still
        // fit.
        if (m_held.size() + line.size() <= kLimit) {
            m_held.append(line);
        }
    }

    std::string Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_held, {});
    }

private:
    static constexpr size_t kLimit = size_t{1} << 20;
    std::mutex m_mutex;
    std::string m_held;
};

std::shared_ptr<HeldOutput>& heldOutput() {
    static std::shared_ptr<HeldOutput> held;
    return held;
}

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

} // namespace

void SetupDefaultLogging() {
    Logger& logger = Default();
    logger.SetFormatter(std::make_shared<JSONFormatter>());
    heldOutput() = std::make_shared<HeldOutput>();
    logger.SetOutputs({heldOutput(), std::make_shared<StreamOutput>(stdout)});
}

void OpenRunLog(const std::string& path) {
    // Taking the holder out of the slot first means a second call returns here at once.
    std::shared_ptr<HeldOutput> held = std::exchange(heldOutput(), nullptr);
    if (!held) {
        return;
    }
    Logger& logger = Default();
    auto file = openLogFile(path, O_WRONLY | O_CREAT | O_APPEND, "a");
    if (!file) {
        // No file to write to: the entry goes to standard error in text form.
        logger.SetOutputs({std::make_shared<StreamOutput>(stderr)});
        logger.SetFormatter(std::make_shared<CustomFormatter>());
        // Fatal throws FatalExit, so nothing below runs without a file.
        Fatal(Sprintf("cannot write the log file %s in the folder %s (%s): name a file in a "
                      "writable folder with --log-file or the configuration's logs.file",
                      path,
                      folderOf(path),
                      file.error()));
    }
    auto output = std::make_shared<FileOutput>(*file, path);
    if (const std::string lines = held->Take(); !lines.empty()) {
        output->Write(lines);
    }
    std::vector<std::shared_ptr<Output>> outputs;
    for (auto& each : logger.Outputs()) {
        // Comparing by pointer puts the file in the holder's place and leaves any other outputs as
        // they are.
        outputs.push_back(each == held ? output : each);
    }
    logger.SetOutputs(std::move(outputs));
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
    // On a 12-hour clock, hour 0 reads as 12 am and hour 13 as 01 pm; 14:07:09 on 5 March 2024
    // gives "Mar-05-2024_020709pm".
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
    // Shifts the UTC time by the local offset and treats the result as wall time, dropping
    // fractions of a second.
    auto local = std::chrono::local_seconds(
        std::chrono::floor<std::chrono::seconds>(now.time_since_epoch() + LocalOffset(now)));
    std::string name = RunLogFileName(parentName, commandName, local);
    // A directory is joined with "/" as given; an empty one leaves the bare name, relative to the
    // working directory.
    std::string path = directory.empty() ? name : std::string(directory) + "/" + name;
    auto file = openLogFile(path, O_WRONLY | O_CREAT | O_APPEND, "a");
    if (!file) {
        Fatal(Sprintf("os.OpenFile() failed with %s\n", file.error()));
    }
    auto output = std::make_shared<FileOutput>(*file, path);
    Logger& logger = Default();
    // Unlike OpenRunLog, this writes no held lines, and earlier outputs, the holder included, get
    // no more lines.
    logger.SetOutputs({std::make_shared<StreamOutput>(stdout), output});
    logger.SetFormatter(std::make_shared<CustomFormatter>());
    return output;
}

} // namespace quorvex::log
