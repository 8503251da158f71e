// What the Server and Cloud reports share: the settings, URL and clients of one side ("FROM"
// or "TO"), the report line, and the wrapping of a failed read.
#pragma once

#include "jira/connection.hpp"
#include "log/logger.hpp"

#include <memory>
#include <source_location>
#include <string>
#include <string_view>

namespace quorvex::report {

struct ReportSide {
    const config::Server& server;
    const http::Url& url;
    std::shared_ptr<jira::BaseClient> baseClient;
    std::shared_ptr<jira::CustomClient> customClient;
};

inline ReportSide reportSide(const jira::Mirrant& m, std::string_view side) {
    if (side == "FROM") {
        return {m.Config.serverFrom, m.FromURL, m.FromClient, m.FromCustomClient};
    }
    return {m.Config.serverTo, m.ToURL, m.ToClient, m.ToCustomClient};
}

// One line of the report: an info entry whose message is the line (empty for a blank line).
inline void line(const std::string& text,
                 std::source_location where = std::source_location::current()) {
    log::Info(log::Message(text, where));
}

// The opening lines of a site's report, up to the heading of its issue types.
inline void heading(const std::string& title, const std::string& projectKey) {
    line(title);
    line("Project: " + projectKey);
    line("");
    line("Issue Types");
}

// The value of a read, or its error wrapped with context.
template <class T> Result<T> valueOr(jira::ServiceResult<T> r, std::string_view context) {
    if (!r) {
        return Fail(Wrap(context, std::move(*r.err)));
    }
    return std::move(r.value);
}

} // namespace quorvex::report
