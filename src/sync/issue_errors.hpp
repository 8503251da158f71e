// The errors a run logged, kept for its summary: the first one of each issue's sync, and the
// fatal entry that ended the run. A log hook takes them from the entries as they are written,
// so no step has to hand its failure text on.
#pragma once

#include "log/logger.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace quorvex::sync {

// Installed on the logger for a whole run.
class ErrorNotes final : public log::Hook {
public:
    Status Fire(log::Entry& entry) override;

    // The message of the last fatal entry, when one was written.
    std::optional<std::string> Fatal() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_fatal;
};

// While alive, notes the first error the thread logs: an entry at error or fatal level or one
// that names "MIRRANT ERROR" (not the retry policy's notes), else the first warning. Scopes
// nest; the inner one notes.
class IssueErrorScope {
public:
    IssueErrorScope();
    ~IssueErrorScope();
    IssueErrorScope(const IssueErrorScope&) = delete;
    IssueErrorScope& operator=(const IssueErrorScope&) = delete;

    // The first error, else the first warning, else "".
    std::string First() const;

private:
    friend class ErrorNotes;

    void note(const log::Entry& entry);

    std::string m_error;
    std::string m_warning;
    IssueErrorScope* m_outer;
};

} // namespace quorvex::sync
