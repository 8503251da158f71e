// What a plan (pushIssues --plan) found a run would write, issue by issue. The run goes
// through its usual steps; the write guard of the HTTP layer refuses every request that
// could write and hands it here, where it becomes a line such as "edit target TGT-3:
// summary, labels". Nothing is written to either site.
#pragma once

#include "http/http_client.hpp"
#include "http/write_guard.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::run {

class Plan {
public:
    // The base URLs of the two sites, to tell which side a request goes to.
    Plan(std::string sourceBase, std::string targetBase);

    // For the connections of the run (jira::ConnectionEnv::refusedWrites).
    http::WriteSink Sink();

    // The requests refused from now on belong to sourceKey.
    void BeginIssue(std::string sourceKey);
    // Why the issue is left alone (an unmapped type and the like).
    void Skip(std::string why);

    // Ends the issue: whether a run would write for it, and the first thing it would write
    // ("create" or anything else).
    struct IssueWrites {
        bool create = false;
        size_t writes = 0;
    };

    IssueWrites EndIssue(bool failed);

    // The plan's lines, then its summary line; a run would write when IssuesToWrite() > 0.
    void Print(std::FILE* out) const;
    size_t IssuesToWrite() const;

    // The line a refused request stands for: "create an issue on the target: Fix login
    // (SRC-1)", "copy a comment to source SRC-1", ...
    std::string Describe(const http::Request& req, std::string_view body) const;

private:
    struct Issue {
        std::string key;
        std::vector<std::string> lines;
        std::string skipped;
        bool failed = false;
        bool create = false;
    };

    void refused(const http::Request& req, std::string_view body);

    std::string m_sourceBase;
    std::string m_targetBase;
    mutable std::mutex m_mutex;
    std::vector<Issue> m_issues;
    // Writes outside any issue (none are expected; listed all the same).
    std::vector<std::string> m_outside;
    bool m_inIssue = false;
};

} // namespace quorvex::run
