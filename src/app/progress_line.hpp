// Progress where a person watches: while standard error is a terminal, one line at its bottom
// that a push keeps up to date in place. Other lines written meanwhile (the HTTP client's on
// standard error, the log's on a terminal's standard output) appear above it.
#pragma once

#include "core/clock.hpp"
#include "log/logger.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::app {

// "pushIssues: 3 pages read, 120 of 412 issues done, 7 created, 100 updated, 1 failed,
// 0:02:05 elapsed".
std::string ProgressText(const run::PushContext& ctx, Clock::Duration elapsed);

class ProgressLine {
public:
    // Takes over std::cerr, and the logger's outputs to a terminal, until destroyed; then the
    // line is wiped.
    explicit ProgressLine(int columns);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Draws text as the line, cut to the terminal's width.
    void Show(std::string text);

    // Runs write (which writes whole lines to the terminal) with the line wiped meanwhile.
    void Around(const std::function<void()>& write);

private:
    void wipe();
    void draw();

    std::recursive_mutex m_mutex;
    const size_t m_columns;
    std::string m_text;
    size_t m_drawn = 0;
    std::unique_ptr<std::streambuf> m_stderrLines;
    std::streambuf* m_savedCerr = nullptr;
    std::vector<std::shared_ptr<log::Output>> m_savedOutputs;
};

} // namespace quorvex::app
