/*
 * Keeps a progress line at the bottom of the terminal while other output scrolls above it.
 * ProgressLine redirects std::cerr into LinesAbove, which holds text until a newline and then
 * writes whole lines through Around. When standard output is a terminal, it also wraps the
 * logger's stream outputs in OutputAbove, which does the same. Around wipes the line, runs the
 * write and redraws, under one recursive mutex that Show also takes; the destructor restores the
 * logger and std::cerr before wiping the line for good.
 */
#include "app/progress_line.hpp"

#include "core/platform.hpp"
#include "core/text.hpp"
#include "log/outputs.hpp"
#include "run/push_context.hpp"

#include <iostream>

namespace quorvex::app {
namespace {

std::string elapsedText(Clock::Duration elapsed) {
    const auto total = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Hours are not capped: 125 s gives "0:02:05", and 3725 s gives "1:02:05".
    return Sprintf("%d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
}

// std::cerr while the line shows: whole lines go above it.
class LinesAbove final : public std::streambuf {
public:
    LinesAbove(ProgressLine& line, std::streambuf* terminal) : m_line(line), m_terminal(terminal) {}

    // A partial line left at destruction is ended with a newline, so it is still written.
    ~LinesAbove() override {
        if (!m_pending.empty()) {
            m_pending += '\n';
            emit();
        }
    }

protected:
    // No put area is ever set, so every single character arrives here and is routed through
    // xsputn.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(m_mutex);
        m_pending.append(s, static_cast<size_t>(n));
        if (m_pending.find('\n') != std::string::npos) {
            emit();
        }
        return n;
    }

private:
    // Writes the complete lines held, keeping a partial one.
    void emit() {
        // Called only with a newline present, so rfind always finds one. Example: "a\nb" writes
        // "a\n" and keeps "b" for later.
        const size_t end = m_pending.rfind('\n') + 1;
        const std::string lines = m_pending.substr(0, end);
        m_pending.erase(0, end);
        m_line.Around([&] {
            m_terminal->sputn(lines.data(), static_cast<std::streamsize>(lines.size()));
            m_terminal->pubsync();
        });
    }

    ProgressLine& m_line;
    std::streambuf* m_terminal;
    std::mutex m_mutex;
    std::string m_pending;
};

// A log output to the terminal that writes above the line.
class OutputAbove final : public log::Output {
public:
    OutputAbove(std::shared_ptr<log::Output> inner, ProgressLine& line)
        : m_inner(std::move(inner)), m_line(line) {}

    void Write(std::string_view text) override {
        m_line.Around([&] { m_inner->Write(text); });
    }

private:
    std::shared_ptr<log::Output> m_inner;
    ProgressLine& m_line;
};

} // namespace

std::string ProgressText(const run::PushContext& ctx, Clock::Duration elapsed) {
    const char* what = ctx.progress.epicPass ? "epics" : "issues";
    // A negative total means the count is unknown, which gives "120 issues done" without the "of".
    const std::string done =
        ctx.progress.total < 0
            ? Sprintf("%d %s done", ctx.counts.Done(), what)
            : Sprintf("%d of %d %s done", ctx.counts.Done(), ctx.progress.total, what);
    return Sprintf("pushIssues: %d pages read, %s, %d created, %d updated, %d failed, %s elapsed",
                   ctx.progress.pagesRead,
                   done,
                   ctx.counts.Count(run::PushOutcome::Created),
                   ctx.counts.Count(run::PushOutcome::Updated),
                   ctx.counts.Count(run::PushOutcome::Failed),
                   elapsedText(elapsed));
}

// At least 2 columns, so Show's cut to m_columns - 1 always keeps at least one character.
ProgressLine::ProgressLine(int columns)
    : m_columns(static_cast<size_t>(std::max(columns, 2))),
      m_savedOutputs(log::Default().Outputs()) {
    m_stderrLines = std::make_unique<LinesAbove>(*this, std::cerr.rdbuf());
    // The old buffer is kept both to restore in the destructor and as the terminal that LinesAbove
    // writes to.
    m_savedCerr = std::cerr.rdbuf(m_stderrLines.get());
    // The log's standard output shares the screen when it is the terminal too.
    if (platform::IsTerminal(stdout)) {
        std::vector<std::shared_ptr<log::Output>> outputs;
        for (const auto& output : m_savedOutputs) {
            if (std::dynamic_pointer_cast<log::StreamOutput>(output)) {
                outputs.push_back(std::make_shared<OutputAbove>(output, *this));
            } else {
                outputs.push_back(output);
            }
        }
        log::Default().SetOutputs(std::move(outputs));
    }
}

ProgressLine::~ProgressLine() {
    // std::cerr must stop using LinesAbove before reset destroys it; its destructor then writes
    // any last partial line through Around before the final wipe.
    log::Default().SetOutputs(m_savedOutputs);
    std::cerr.rdbuf(m_savedCerr);
    m_stderrLines.reset();
    std::lock_guard lock(m_mutex);
    wipe();
    std::fflush(stderr);
}

void ProgressLine::Show(std::string text) {
    std::lock_guard lock(m_mutex);
    // The last column stays free: a full line would wrap on some terminals.
    if (text.size() >= m_columns) {
        // Example: with 80 columns, a 100-character text is cut to 79.
        text.resize(m_columns - 1);
    }
    m_text = std::move(text);
    wipe();
    draw();
    std::fflush(stderr);
}

void ProgressLine::Around(const std::function<void()>& write) {
    // The mutex is recursive, so a write that comes back through Around on the same thread does
    // not deadlock.
    std::lock_guard lock(m_mutex);
    wipe();
    std::fflush(stderr);
    write();
    draw();
    std::fflush(stderr);
}

// Blanks rather than an erase sequence: every terminal understands them.
void ProgressLine::wipe() {
    if (m_drawn == 0) {
        return;
    }
    // A carriage return, as many blanks as were drawn, then another carriage return leave the
    // cursor at column 0 of a blank line.
    const std::string blank = "\r" + std::string(m_drawn, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    m_drawn = 0;
}

void ProgressLine::draw() {
    if (m_text.empty()) {
        return;
    }
    std::fputc('\r', stderr);
    std::fwrite(m_text.data(), 1, m_text.size(), stderr);
    // Remembered so that wipe blanks exactly what was drawn.
    m_drawn = m_text.size();
}

} // namespace quorvex::app
