// JQL search: the old paged resource (startAt/maxResults/total) and Cloud's enhanced
// search (nextPageToken, no total, ids only unless fields are asked for).
#include "jql.hpp"
#include "routes.hpp"

#include <functional>

namespace quorvex::jirasim {
namespace {

struct SearchArgs {
    std::string jql, fields, expand, nextPageToken;
    int startAt = 0;
    int maxResults = -1; // -1: the resource's default
    bool fieldsGiven = false;
};

std::string joinList(const Json& v) {
    if (v.is_string()) {
        return v.get<std::string>();
    }
    std::string out;
    for (const auto& item : v.is_array() ? v : Json::array()) {
        if (item.is_string()) {
            out += (out.empty() ? "" : ",") + item.get<std::string>();
        }
    }
    return out;
}

std::optional<SearchArgs> searchArgs(Call& c) {
    SearchArgs a;
    if (c.req.method == "GET") {
        a.jql = c.Param("jql");
        a.fieldsGiven = c.req.has_param("fields");
        a.fields = c.Param("fields");
        a.expand = c.Param("expand");
        a.startAt = std::max(0, c.IntParam("startAt", 0));
        a.maxResults = c.IntParam("maxResults", -1);
        a.nextPageToken = c.Param("nextPageToken");
        return a;
    }
    auto body = BodyJSON(c);
    if (!body) {
        return std::nullopt;
    }
    try {
        a.jql = body->value("jql", "");
        a.fieldsGiven = body->contains("fields");
        a.fields = joinList(body->value("fields", Json()));
        a.expand = joinList(body->value("expand", Json()));
        a.startAt = std::max(0, body->value("startAt", 0));
        a.maxResults = body->value("maxResults", -1);
        a.nextPageToken = body->value("nextPageToken", "");
    } catch (const Json::exception&) {
        SendErrors(c, 400, {"Can not deserialize the search request body."});
        return std::nullopt;
    }
    return a;
}

std::optional<std::vector<const IssueRec*>> run(Call& c, const std::string& jql) {
    auto found = RunJql(c.st, jql);
    if (!found) {
        SendErrors(c, 400, {found.error().text()});
        return std::nullopt;
    }
    return *found;
}

void legacySearch(Call& c) {
    if (c.st.cloud && !c.st.legacySearch) {
        SendErrors(c,
                   410,
                   {"The requested API has been removed. Please migrate to the "
                    "/rest/api/3/search/jql API. A full migration guideline is available at "
                    "https://developer.atlassian.com/changelog/#CHANGE-2046"});
        return;
    }
    auto args = searchArgs(c);
    if (!args) {
        return;
    }
    auto found = run(c, args->jql);
    if (!found) {
        return;
    }
    const int cap = c.st.cloud ? 100 : 1000;
    int max = args->maxResults < 0 ? 50 : std::min(args->maxResults, cap);
    Json issues = Json::array();
    bool changelog = args->expand.find("changelog") != std::string::npos;
    for (size_t n = static_cast<size_t>(args->startAt);
         n < found->size() && issues.size() < static_cast<size_t>(max);
         ++n) {
        issues.push_back(c.st.RenderIssue(*(*found)[n], c.ctx, args->fields, changelog));
    }
    SendJSON(c,
             200,
             {{"expand", "schema,names"},
              {"startAt", args->startAt},
              {"maxResults", max},
              {"total", found->size()},
              {"issues", issues}});
}

// Opaque to clients; tied to the query so a token cannot be replayed on another one.
std::string pageToken(const std::string& jql, size_t offset) {
    return "sim" + std::to_string(std::hash<std::string>{}(jql) % 1000000007u) + "x"
           + std::to_string(offset);
}

std::optional<size_t> tokenOffset(const std::string& jql, const std::string& token) {
    if (token.empty()) {
        return 0;
    }
    auto x = token.rfind('x');
    if (x == std::string::npos) {
        return std::nullopt;
    }
    size_t offset = 0;
    try {
        offset = std::stoull(token.substr(x + 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (pageToken(jql, offset) != token) {
        return std::nullopt;
    }
    return offset;
}

bool unbounded(const std::string& jql) {
    std::string l = Lower(jql);
    l.erase(0, l.find_first_not_of(" \t\r\n"));
    return l.empty() || l.starts_with("order by");
}

void enhancedSearch(Call& c) {
    if (!c.st.cloud) {
        SendErrors(c, 404, {"null for uri: " + c.ctx.base + "/" + c.rel});
        return;
    }
    auto args = searchArgs(c);
    if (!args) {
        return;
    }
    if (unbounded(args->jql)) {
        SendErrors(c,
                   400,
                   {"Unbounded JQL queries are not allowed here. Please add a search restriction "
                    "to your query."});
        return;
    }
    auto offset = tokenOffset(args->jql, args->nextPageToken);
    if (!offset) {
        SendErrors(c, 400, {"The provided next page token is invalid or expired."});
        return;
    }
    auto found = run(c, args->jql);
    if (!found) {
        return;
    }
    bool idsOnly = !args->fieldsGiven || args->fields.empty() || args->fields == "id";
    int max = args->maxResults < 0 ? 50 : std::clamp(args->maxResults, 1, idsOnly ? 5000 : 100);
    bool changelog = args->expand.find("changelog") != std::string::npos;
    Json issues = Json::array();
    size_t n = *offset;
    for (; n < found->size() && issues.size() < static_cast<size_t>(max); ++n) {
        const IssueRec& i = *(*found)[n];
        if (idsOnly) {
            Json j = {{"id", i.id}};
            if (changelog) {
                j = c.st.RenderIssue(i, c.ctx, "id", true);
                j["fields"] = Json::object();
            }
            issues.push_back(j);
        } else {
            issues.push_back(c.st.RenderIssue(i, c.ctx, args->fields, changelog));
        }
    }
    Json page = {{"issues", issues}, {"isLast", n >= found->size()}};
    if (n < found->size()) {
        page["nextPageToken"] = pageToken(args->jql, n);
    }
    SendJSON(c, 200, page);
}

} // namespace

void AddSearchRoutes(Router& r) {
    r.Add("GET", "rest/api/(?:2|latest|3)/search/?", legacySearch);
    r.Add("POST", "rest/api/(?:2|latest|3)/search/?", legacySearch);
    r.Add("GET", "rest/api/(?:2|3)/search/jql/?", enhancedSearch);
    r.Add("POST", "rest/api/(?:2|3)/search/jql/?", enhancedSearch);
}

} // namespace quorvex::jirasim
