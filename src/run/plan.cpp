/*
 * Collects the writes that a dry run refuses and turns them into a per-issue plan. Sink hands out
 * a callback that sends each refused request through Describe to get a readable line. Between
 * BeginIssue and EndIssue the lines go to the latest issue, and otherwise to a list outside any
 * issue. Skip and EndIssue mark the current issue, and Print sorts each issue into one outcome and
 * totals them. Every member that touches the lists holds m_mutex.
 */
#include "run/plan.hpp"

#include "core/json.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <regex>

namespace quorvex::run {
namespace {

// The names of what an edit body sets or updates, in the order Jira renders them.
std::string editedFields(const Json& body) {
    // Names come from "fields", then from "update", each listed once: summary set in both appears
    // a single time. An absent or non-object part adds nothing, and no names at all gives "no
    // field".
    std::vector<std::string> names;
    for (const char* part : {"fields", "update"}) {
        if (body.contains(part) && body[part].is_object()) {
            for (auto it = body[part].begin(); it != body[part].end(); ++it) {
                if (std::ranges::find(names, it.key()) == names.end()) {
                    names.push_back(it.key());
                }
            }
        }
    }
    return names.empty() ? "no field" : Join(names, ", ");
}

// Empty when the pointer is missing or does not point at a string.
std::string textAt(const Json& body, const Json::json_pointer& at) {
    return body.contains(at) && body[at].is_string() ? body[at].get<std::string>() : "";
}

} // namespace

Plan::Plan(std::string sourceBase, std::string targetBase)
    : m_sourceBase(std::move(sourceBase)), m_targetBase(std::move(targetBase)) {}

http::WriteSink Plan::Sink() {
    // The callback captures this, so the Plan must outlive every sink handed out.
    return [this](const http::Request& req, std::string_view body) { refused(req, body); };
}

std::string Plan::Describe(const http::Request& req, std::string_view bodyText) const {
    std::string path = req.URL;
    std::string side = "a site";
    // The longer base first: one site may sit under the other's address.
    const bool sourceFirst = m_sourceBase.size() >= m_targetBase.size();
    for (const auto& [base, name] :
         {std::pair{sourceFirst ? m_sourceBase : m_targetBase, sourceFirst ? "source" : "target"},
          std::pair{sourceFirst ? m_targetBase : m_sourceBase,
                    sourceFirst ? "target" : "source"}}) {
        // An empty base is never matched. A URL under neither base keeps its full text and the
        // side "a site".
        if (!base.empty() && path.starts_with(base)) {
            path = path.substr(base.size());
            side = name;
            break;
        }
    }
    // The query string is dropped before the path is matched.
    path = path.substr(0, path.find('?'));
    // A body that fails to decode becomes null Json, and textAt then gives "".
    const Json body = DecodeJSON(bodyText).value_or(Json());
    static const std::regex issue(R"(^/?rest/api/[^/]+/issue/?$)");
    // Captures the issue key, an optional lowercase part and an optional third segment.
    // "rest/api/2/issue/ABC-1/comment/10100" gives ABC-1, comment and 10100.
    static const std::regex issuePart(
        R"(^/?rest/api/[^/]+/issue/([^/]+)(?:/([a-z]+)(?:/([^/]+))?)?/?$)");
    static const std::regex request(R"(^/?rest/servicedeskapi/request/?$)");
    static const std::regex requestComment(R"(^/?rest/servicedeskapi/request/([^/]+)/comment/?$)");
    static const std::regex named(R"(^/?rest/api/[^/]+/(version|component)/?$)");
    std::smatch m;
    if (req.Method == "POST" && std::regex_match(path, issue)) {
        return Sprintf("create an issue on the %s: %s",
                       side,
                       textAt(body, Json::json_pointer("/fields/summary")));
    }
    if (req.Method == "POST" && std::regex_match(path, request)) {
        return Sprintf("create a request on the %s: %s",
                       side,
                       textAt(body, Json::json_pointer("/requestFieldValues/summary")));
    }
    if (req.Method == "POST" && std::regex_match(path, m, requestComment)) {
        return Sprintf("copy a comment to %s request %s", side, m[1].str());
    }
    if (req.Method == "POST" && std::regex_match(path, m, named)) {
        return Sprintf("create the %s %s on the %s",
                       m[1].str(),
                       Quote(textAt(body, Json::json_pointer("/name"))),
                       side);
    }
    // Past the bare edit, the method is not checked. A comment with an id is described as a
    // rewrite and one without as a copy.
    if (std::regex_match(path, m, issuePart)) {
        const std::string key = m[1].str();
        const std::string part = m[2].str();
        if (part.empty() && req.Method == "PUT") {
            return Sprintf("edit %s %s: %s", side, key, editedFields(body));
        }
        if (part == "comment") {
            return m[3].matched ? Sprintf("rewrite comment %s of %s %s", m[3].str(), side, key)
                                : Sprintf("copy a comment to %s %s", side, key);
        }
        if (part == "attachments") {
            return Sprintf("copy a file to %s %s", side, key);
        }
        if (part == "transitions") {
            return Sprintf("move %s %s by transition %s",
                           side,
                           key,
                           textAt(body, Json::json_pointer("/transition/id")));
        }
        if (part == "remotelink") {
            return Sprintf(
                "link %s %s to %s", side, key, textAt(body, Json::json_pointer("/object/url")));
        }
        if (part == "properties") {
            return Sprintf("write the property %s of %s %s", m[3].str(), side, key);
        }
    }
    // Fallback, e.g. a DELETE of a bare issue path gives "DELETE rest/api/2/issue/ABC-1 on the
    // target".
    return Sprintf("%s %s on the %s", req.Method, path, side);
}

void Plan::refused(const http::Request& req, std::string_view body) {
    std::string line = Describe(req, body);
    // Creates are spotted by the wording Describe gives them, so the two must stay in step.
    const bool create = line.starts_with("create an issue") || line.starts_with("create a request");
    std::lock_guard lock(m_mutex);
    if (!m_inIssue) {
        m_outside.push_back(std::move(line));
        return;
    }
    // Relies on BeginIssue having pushed the issue that is now current.
    Issue& current = m_issues.back();
    current.create = current.create || create;
    current.lines.push_back(std::move(line));
}

void Plan::BeginIssue(std::string sourceKey) {
    std::lock_guard lock(m_mutex);
    m_issues.push_back(Issue{std::move(sourceKey), {}, {}, false, false});
    m_inIssue = true;
}

void Plan::Skip(std::string why) {
    std::lock_guard lock(m_mutex);
    if (m_inIssue) {
        // A Skip outside an issue is ignored, and a later Skip replaces an earlier reason.
        m_issues.back().skipped = std::move(why);
    }
}

Plan::IssueWrites Plan::EndIssue(bool failed) {
    std::lock_guard lock(m_mutex);
    m_inIssue = false;
    if (m_issues.empty()) {
        return {};
    }
    Issue& current = m_issues.back();
    // A failure that came of refused writes is what the plan is about; any other stays one.
    current.failed = failed && current.lines.empty();
    // Tells the caller whether a create was refused and how many writes were refused for the
    // issue.
    return {current.create, current.lines.size()};
}

size_t Plan::IssuesToWrite() const {
    std::lock_guard lock(m_mutex);
    // The writes outside any issue count as one more issue to write.
    size_t n = m_outside.empty() ? size_t{0} : size_t{1};
    for (const Issue& issue : m_issues) {
        n += issue.lines.empty() ? size_t{0} : size_t{1};
    }
    return n;
}

void Plan::Print(std::FILE* out) const {
    std::lock_guard lock(m_mutex);
    size_t creates = 0, changes = 0, skipped = 0, failed = 0, unchanged = 0;
    for (const Issue& issue : m_issues) {
        // Each issue gets one outcome, tested in the order skipped, failed, nothing to write, then
        // create or change. A skipped issue's lines are still printed.
        if (!issue.skipped.empty()) {
            ++skipped;
            std::fprintf(out, "%s: skipped: %s\n", issue.key.c_str(), issue.skipped.c_str());
        } else if (issue.failed) {
            ++failed;
            std::fprintf(out, "%s: fails (see the log)\n", issue.key.c_str());
        } else if (issue.lines.empty()) {
            ++unchanged;
            std::fprintf(out, "%s: nothing to write\n", issue.key.c_str());
        } else {
            ++(issue.create ? creates : changes);
            std::fprintf(out, "%s:\n", issue.key.c_str());
        }
        for (const std::string& line : issue.lines) {
            std::fprintf(out, "  %s\n", line.c_str());
        }
    }
    // Writes outside any issue come last, indented, under no key.
    for (const std::string& line : m_outside) {
        std::fprintf(out, "  %s\n", line.c_str());
    }
    std::fprintf(out,
                 "Plan: %zu issues to create, %zu to change, %zu with nothing to write, %zu "
                 "skipped, %zu failing; nothing was written\n",
                 creates,
                 changes,
                 unchanged,
                 skipped,
                 failed);
    std::fflush(out);
}

} // namespace quorvex::run
