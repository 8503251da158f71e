// JQL search: the old paged resource (startAt/maxResults/total) and Cloud's enhanced
// search (nextPageToken, no total, ids only unless fields are asked for, eventually
// consistent unless the caller names fresh issues for reconciliation).
#include "jql.hpp"
#include "routes.hpp"

#include <algorithm>
#include <functional>
#include <set>

namespace quorvex::jirasim {
namespace {

// Request of the paged resource. startAt is floored at zero when it is read, but maxResults stays
// raw until legacySearch picks the default or the cap.
struct SearchArgs {
    std::string jql;
    IssueView view;
    int startAt = 0;
    int maxResults = -1; // -1: the resource's default
};

// Jira reads at most this many property keys per search.
constexpr size_t kMaxProperties = 5;

// Accepts either one text or an array. Each string item goes through SplitCommas and its parts are
// appended, while non-string items are skipped. An absent member arrives as null and so yields an
// empty list.
std::vector<std::string> textList(const Json& v) {
    std::vector<std::string> out;
    for (const auto& item : v.is_array() ? v : Json::array({v})) {
        if (item.is_string()) {
            for (auto& part : SplitCommas(item.get<std::string>())) {
                out.push_back(std::move(part));
            }
        }
    }
    return out;
}

// Joins with commas and no leading separator, so {"a","b"} gives "a,b" and an empty list gives an
// empty string.
std::string joinList(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ",") + item;
    }
    return out;
}

// The issue view of a search body's "fields", "expand" and "properties" members.
IssueView bodyView(const Json& body) {
    IssueView view;
    view.fields = joinList(textList(body.value("fields", Json())));
    const std::vector<std::string> expand = textList(body.value("expand", Json()));
    // Only exact entries of the split expand list turn the changelog and renderedFields flags on.
    view.changelog = std::find(expand.begin(), expand.end(), "changelog") != expand.end();
    view.renderedFields = std::find(expand.begin(), expand.end(), "renderedFields") != expand.end();
    // properties stays unset when the member is absent, and tooManyProperties then passes. A
    // present but empty list is still set.
    if (body.contains("properties")) {
        view.properties = textList(body["properties"]);
    }
    return view;
}

// Sends the 400 itself and returns true, so callers only need to stop. Six keys fail and five
// pass.
bool tooManyProperties(Call& c, const IssueView& view) {
    if (!view.properties || view.properties->size() <= kMaxProperties) {
        return false;
    }
    SendErrors(c, 400, {"At most 5 issue properties can be requested."});
    return true;
}

std::optional<SearchArgs> searchArgs(Call& c) {
    SearchArgs a;
    // GET reads the query string. The routes send only POST otherwise, which reads the JSON body.
    if (c.req.method == "GET") {
        a.jql = c.Param("jql");
        a.view = c.View();
        a.startAt = std::max(0, c.IntParam("startAt", 0));
        a.maxResults = c.IntParam("maxResults", -1);
    } else {
        auto body = BodyJSON(c);
        if (!body) {
            return std::nullopt;
        }
        // value() throws when a member has the wrong type, e.g. "startAt": "3". That is turned
        // into a 400 rather than escaping the handler.
        try {
            a.jql = body->value("jql", "");
            a.view = bodyView(*body);
            a.startAt = std::max(0, body->value("startAt", 0));
            a.maxResults = body->value("maxResults", -1);
        } catch (const Json::exception&) {
            SendErrors(c, 400, {"Can not deserialize the search request body."});
            return std::nullopt;
        }
    }
    // The property limit is checked after both branches, so GET and POST share it.
    if (tooManyProperties(c, a.view)) {
        return std::nullopt;
    }
    return a;
}

// On a JQL error this sends a 400 with the parser's text and returns nullopt, so the caller just
// returns.
std::optional<std::vector<const IssueRec*>> run(Call& c, const std::string& jql) {
    auto found = RunJql(c.st, jql, c.user);
    if (!found) {
        SendErrors(c, 400, {found.error().text()});
        return std::nullopt;
    }
    return *found;
}

void legacySearch(Call& c) {
    // Cloud instances answer 410 here unless the legacySearch flag keeps the old resource. Other
    // instances always serve it.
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
    // A negative maxResults means 50; otherwise the value is capped at 100 on cloud and 1000
    // elsewhere. For example, cloud with maxResults 500 gives 100. maxResults 0 gives an empty
    // page that still reports total.
    const int cap = c.st.cloud ? 100 : 1000;
    int max = args->maxResults < 0 ? 50 : std::min(args->maxResults, cap);
    Json issues = Json::array();
    // A startAt past the end yields an empty page rather than an error. For example, startAt 20
    // with 25 matches returns 5 issues, and total stays 25.
    for (size_t n = static_cast<size_t>(args->startAt);
         n < found->size() && issues.size() < static_cast<size_t>(max);
         ++n) {
        issues.push_back(c.st.RenderIssue(*(*found)[n], c.ctx, args->view));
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
    // The token is built from a fixed prefix, the JQL hash reduced modulo a constant, an 'x', and
    // the offset. tokenOffset validates a token by rebuilding it with these same parts.
    return "sim" + std::to_string(std::hash<std::string>{}(jql) % 1000000007u) + "x"
           + std::to_string(offset);
}

// An empty token means the first page. The digits after the last 'x' are parsed, then the whole
// token is rebuilt and compared. Any other JQL, prefix, or spelling of the offset ("x05", "x+5")
// is therefore rejected.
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

// Lower-cases the query and drops leading whitespace. An all-whitespace query becomes empty, and
// an empty query or one starting with "order by" counts as unbounded.
bool unbounded(const std::string& jql) {
    std::string l = Lower(jql);
    l.erase(0, l.find_first_not_of(" \t\r\n"));
    return l.empty() || l.starts_with("order by");
}

// The enhanced resource's request, from the query (GET) or the body (POST).
struct EnhancedArgs {
    // maxResults defaults to 50. fieldsGiven records only whether fields was present, not its
    // value.
    std::string jql, nextPageToken;
    IssueView view;
    int maxResults = 50;
    bool fieldsGiven = false;
    std::set<std::string> reconcile; // issue ids
};

constexpr size_t kMaxReconcile = 50;
constexpr const char* kInvalidPayload =
    "Invalid request payload. Refer to the REST API documentation and try again.";

// Accepts only plain digits, 1 to 18 characters long, so no sign or spaces reach the later
// conversion.
bool isDecimal(const std::string& s) {
    return !s.empty() && s.size() < 19
           && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

std::optional<EnhancedArgs> enhancedQueryArgs(Call& c) {
    EnhancedArgs a;
    a.jql = c.Param("jql");
    a.nextPageToken = c.Param("nextPageToken");
    a.view = c.View();
    // This is a presence check, so "fields=" counts as given even though it is empty.
    a.fieldsGiven = c.req.has_param("fields");
    const std::string max = c.Param("maxResults");
    if (!max.empty() && !isDecimal(max)) {
        SendErrors(c, 400, {"The value '" + max + "' is invalid for the parameter maxResults."});
        return std::nullopt;
    }
    a.maxResults = max.empty() ? 50 : std::stoi(max);
    // Duplicates collapse in the set, so the limit of 50 counts distinct ids.
    for (const std::string& id : c.ListParam("reconcileIssues")) {
        if (!isDecimal(id)) {
            SendErrors(c, 400, {"The value '" + id + "' is invalid for reconcileIssues."});
            return std::nullopt;
        }
        a.reconcile.insert(id);
    }
    return a;
}

// The POST body as the published request description has it: no other member, "fields" and
// "properties" lists of text, "expand" one comma-separated text (not a list, unlike the old
// resource), "reconcileIssues" a list of numeric issue ids.
std::optional<EnhancedArgs> enhancedBodyArgs(Call& c) {
    auto body = BodyJSON(c);
    if (!body) {
        return std::nullopt;
    }
    // Every shape error in the body gets the same generic message.
    auto refuse = [&]() -> std::optional<EnhancedArgs> {
        SendErrors(c, 400, {kInvalidPayload});
        return std::nullopt;
    };
    if (!body->is_object()) {
        return refuse();
    }
    const auto isTextList = [](const Json& v) {
        return v.is_array()
               && std::all_of(v.begin(), v.end(), [](const Json& i) { return i.is_string(); });
    };
    EnhancedArgs a;
    // Every member is validated before any is read, and unknown names are rejected. fieldsByKeys
    // and failFast must be booleans but are otherwise unused. jql, nextPageToken and expand may
    // also be null.
    for (const auto& [name, v] : body->items()) {
        bool ok = true;
        if (name == "jql" || name == "nextPageToken" || name == "expand") {
            ok = v.is_string() || v.is_null();
        } else if (name == "maxResults") {
            ok = v.is_number_integer();
        } else if (name == "fields" || name == "properties") {
            ok = isTextList(v);
        } else if (name == "fieldsByKeys" || name == "failFast") {
            ok = v.is_boolean();
        } else if (name == "reconcileIssues") {
            ok = v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& i) {
                     return i.is_number_integer();
                 });
        } else {
            ok = false;
        }
        if (!ok) {
            return refuse();
        }
    }
    // A missing or null text member reads as an empty string.
    const auto text = [&](const char* name) {
        auto it = body->find(name);
        return it != body->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    a.jql = text("jql");
    a.nextPageToken = text("nextPageToken");
    a.view = bodyView(*body);
    // Negative integers pass here and are refused later with their own message.
    a.maxResults = body->value("maxResults", 50);
    a.fieldsGiven = body->contains("fields");
    // The integers are turned into decimal text so they compare with the issue ids used by the lag
    // filter.
    for (const Json& id : body->value("reconcileIssues", Json::array())) {
        a.reconcile.insert(std::to_string(id.get<std::int64_t>()));
    }
    return a;
}

void enhancedSearch(Call& c) {
    // Only cloud instances serve the enhanced resource. Others get a 404 whose text names the
    // requested path.
    if (!c.st.cloud) {
        SendErrors(c, 404, {"null for uri: " + c.ctx.base + "/" + c.rel});
        return;
    }
    auto args = c.req.method == "GET" ? enhancedQueryArgs(c) : enhancedBodyArgs(c);
    // Checks run in a fixed order: arguments, property count, reconcile count, negative
    // maxResults, unbounded JQL, token, and finally the JQL run. Each check sends its own 400 and
    // stops.
    if (!args || tooManyProperties(c, args->view)) {
        return;
    }
    if (args->reconcile.size() > kMaxReconcile) {
        SendErrors(c, 400, {"The number of issues to reconcile must not exceed 50."});
        return;
    }
    if (args->maxResults < 0) {
        SendErrors(c, 400, {"The maxResults parameter must not be negative."});
        return;
    }
    if (unbounded(args->jql)) {
        SendErrors(c,
                   400,
                   {"Unbounded JQL queries are not allowed here. Please add a search restriction "
                    "to your query."});
        return;
    }
    // The token is checked against this request's JQL, so changing the query between pages rejects
    // it.
    auto offset = tokenOffset(args->jql, args->nextPageToken);
    if (!offset) {
        SendErrors(c, 400, {"The provided next page token is invalid or expired."});
        return;
    }
    auto matches = run(c, args->jql);
    if (!matches) {
        return;
    }
    // The index lags behind fresh writes: an issue created moments ago is not found yet,
    // unless the search names it for reconciliation.
    std::vector<const IssueRec*> found;
    for (const IssueRec* i : *matches) {
        if (i->searchLag == 0 || args->reconcile.contains(i->id)) {
            found.push_back(i);
        }
    }
    // Every search that gets this far ages all issues by one, matched or not, floored at zero. For
    // example, an issue with lag 2 is hidden from two searches unless reconciled and appears on
    // the third. Rejected requests age nothing.
    for (IssueRec& i : c.st.issues) {
        i.searchLag = std::max(0, i.searchLag - 1);
    }
    const std::string& fields = args->view.fields;
    // Results are ids-only when fields is absent, empty, or exactly "id". ["id","summary"] joins
    // to "id,summary" and renders full issues.
    bool idsOnly = !args->fieldsGiven || fields.empty() || fields == "id";
    // A maxResults of 0 becomes 1. Ids-only pages go up to 5000; otherwise the instance's
    // enhancedPageCap applies.
    int max = std::clamp(args->maxResults, 1, idsOnly ? 5000 : c.st.enhancedPageCap);
    Json issues = Json::array();
    size_t n = *offset;
    for (; n < found.size() && issues.size() < static_cast<size_t>(max); ++n) {
        const IssueRec& i = *found[n];
        if (!idsOnly) {
            issues.push_back(c.st.RenderIssue(i, c.ctx, args->view));
            continue;
        }
        Json j = {{"id", i.id}};
        // For changelog or properties, ids-only rows are still rendered, but limited to the id
        // field without renderedFields, and fields is emptied afterwards.
        if (args->view.changelog || args->view.properties) {
            IssueView view = args->view;
            view.fields = "id";
            view.renderedFields = false;
            j = c.st.RenderIssue(i, c.ctx, view);
            j["fields"] = Json::object();
        }
        issues.push_back(j);
    }
    // n is the first index not returned. For example, with 120 found, offset 0 and max 50, n is
    // 50: isLast is false and the token encodes 50. startAt is never read by this resource.
    Json page = {{"issues", issues}, {"isLast", n >= found.size()}};
    if (n < found.size()) {
        page["nextPageToken"] = pageToken(args->jql, n);
    }
    SendJSON(c, 200, page);
}

} // namespace

// The paged resource answers on v2, latest and v3, while the enhanced one answers only on v2 and
// v3. A trailing slash is optional on both.
void AddSearchRoutes(Router& r) {
    r.Add("GET", "rest/api/(?:2|latest|3)/search/?", legacySearch);
    r.Add("POST", "rest/api/(?:2|latest|3)/search/?", legacySearch);
    r.Add("GET", "rest/api/(?:2|3)/search/jql/?", enhancedSearch);
    r.Add("POST", "rest/api/(?:2|3)/search/jql/?", enhancedSearch);
}

} // namespace quorvex::jirasim
