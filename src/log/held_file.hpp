// ./quorvex.log held back until the run may have it. A push must not empty the log of another
// run of the same pair that is still writing it, so its lines wait in memory until it holds
// the pair's lock; other commands take the file at once.
#pragma once

#include "log/logger.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace quorvex::log {

class HeldFileOutput final : public Output {
public:
    // Takes over file, opened for reading and writing without emptying it.
    HeldFileOutput(std::FILE* file, std::string path);
    ~HeldFileOutput() override;
    HeldFileOutput(const HeldFileOutput&) = delete;
    HeldFileOutput& operator=(const HeldFileOutput&) = delete;

    void Write(std::string_view line) override;

    // Empties the file and writes the held lines; later lines go straight to it.
    void Claim();
    // Drops the held lines and leaves the file as it is; later lines do not go to it.
    void Leave();

private:
    enum class State { Held, Claimed, Left };

    std::mutex m_mutex;
    std::FILE* m_file;
    std::string m_path;
    State m_state = State::Held;
    std::string m_held;
};

// Made by the process-start set-up; the two calls below act on it. A second call does nothing.
void InstallHeldLogFile(std::shared_ptr<HeldFileOutput> file);
void ClaimLogFile();
void LeaveLogFile();

} // namespace quorvex::log
