// What the Server and Cloud reports share: the settings, URL and clients of one side ("FROM"
// or "TO"), the report line, and the wrapping of a failed read.
#pragma once

#include "jira/connection.hpp"
#include "jira/first_login.hpp"
#include "log/logger.hpp"
#include "report/catalogue.hpp"
#include "report/project_config.hpp"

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

// One site read for the report, for the mapping sections or for config check: what it found,
// and its report lines, printed only when the report is asked for.
struct SiteReading {
    bool print = true;
    SiteCatalogue found;

    void line(const std::string& text,
              std::source_location where = std::source_location::current()) const {
        if (print) {
            report::line(text, where);
        }
    }

    // The opening lines of a site's report, up to the heading of its issue types.
    void heading(const std::string& title, const std::string& projectKey) const {
        line(title);
        line("Project: " + projectKey);
        line("");
        line("Issue Types");
    }

    // What every site's catalogue starts with: the side, the site and its project.
    void Begin(std::string_view side,
               const config::Server& server,
               const std::string& projectKey,
               const std::string& projectId) {
        found.side = side;
        found.site = jira::SiteName(server);
        found.cloud = server.isCloud;
        found.projectKey = projectKey;
        found.projectId = projectId;
    }

    // A read the site could do without: noted for the report, the rest goes on.
    void note(const std::string& text) {
        line(text);
        found.notes.push_back(text);
    }
};

// What the two flavours read alike: the site's field list (and in it the epic and request
// type fields), the transitions read from the project's issues, and the service desk.
void readFieldList(const jira::BaseClient& client, const char* path, SiteReading& r);
void readWorkflowsFromIssues(const jira::BaseClient& client, SiteReading& r);
void readServiceDesk(const jira::BaseClient& client, SiteReading& r);
// The Cloud account of the configured user.
void readMyself(const jira::BaseClient& client, SiteReading& r);

// A field of an issue type's create screen (for a security field, the levels it offers).
void noteCreateScreen(SiteCatalogue& c,
                      const std::string& issueTypeId,
                      const std::string& fieldId,
                      const Json& allowedValues);

// The lines of what the two flavours read alike.
void printEpicFields(const SiteReading& r);
void printWorkflowsFromIssues(const SiteReading& r);
void printSiteCatalogue(const SiteReading& r);

// A site read by flavour; print decides whether the report lines are written. The project
// record stays in project.
Status readServerSite(const jira::Mirrant& mirrant,
                      std::string_view side,
                      SiteReading& r,
                      std::optional<ServerProjectConfig>& project);
Status readCloudSite(const jira::Mirrant& mirrant,
                     std::string_view side,
                     SiteReading& r,
                     std::optional<CloudProjectConfig>& project);

// The value of a read, or its error wrapped with context.
template <class T> Result<T> valueOr(jira::ServiceResult<T> r, std::string_view context) {
    if (!r) {
        return Fail(Wrap(context, std::move(*r.err)));
    }
    return std::move(r.value);
}

} // namespace quorvex::report
