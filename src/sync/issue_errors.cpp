#include "sync/issue_errors.hpp"

namespace quorvex::sync {
namespace {

// Per thread: each worker of a run notes the errors of the issue it is syncing.
thread_local IssueErrorScope* t_scope = nullptr;

} // namespace

Status ErrorNotes::Fire(log::Entry& entry) {
    if (entry.level == log::Level::Fatal) {
        std::lock_guard lock(m_mutex);
        m_fatal = entry.message;
    }
    if (t_scope != nullptr) {
        t_scope->note(entry);
    }
    return {};
}

std::optional<std::string> ErrorNotes::Fatal() const {
    std::lock_guard lock(m_mutex);
    return m_fatal;
}

IssueErrorScope::IssueErrorScope() : m_outer(t_scope) {
    t_scope = this;
}

IssueErrorScope::~IssueErrorScope() {
    t_scope = m_outer;
}

std::string IssueErrorScope::First() const {
    return m_error.empty() ? m_warning : m_error;
}

void IssueErrorScope::note(const log::Entry& entry) {
    // The retry policy's notes say only that a retry follows; the error that counts comes
    // after them.
    if (entry.message == "500s error codes" || entry.message == "400s error codes") {
        return;
    }
    const bool error = entry.level == log::Level::Error || entry.level == log::Level::Fatal
                       || entry.level == log::Level::Panic
                       || entry.message.find("MIRRANT ERROR") != std::string::npos;
    if (error && m_error.empty()) {
        m_error = entry.message;
    } else if (entry.level == log::Level::Warning && m_warning.empty()) {
        m_warning = entry.message;
    }
}

} // namespace quorvex::sync
