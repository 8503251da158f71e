// The web pages that convert a sub-task into a standard issue and back. Like a browser
// session: the first page opens a session cookie and a wizard (#atlassian-token, #guid);
// the conversion happens only when every form of that wizard was posted in order, in the
// same session, with the session's token.
#include "routes.hpp"

#include <random>

namespace quorvex::jirasim {
namespace {

// Returns n lowercase hex digits drawn from a 64-bit Mersenne Twister that each thread keeps for
// itself, seeded once from random_device. Since 2^64 is a multiple of 16, rng() % 16 picks each
// digit evenly. Sessions use 32 digits, tokens 40 and wizard guids 16.
std::string randomHex(size_t n) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += hex[rng() % 16];
    }
    return out;
}

// Renders every wizard page and every error page. The token meta tag appears only for a non-empty
// token, and the form only for a non-empty guid, so an error page offers no way on. The form has
// no action, so it posts back to the page's own URL with the guid and Next="Next >>", which is the
// pair wizardFor checks. The client must add atl_token and id itself.
void sendPage(Call& c,
              int status,
              const std::string& title,
              const std::string& token,
              const std::string& guid) {
    std::string html = "<!DOCTYPE html>\n<html><head><title>" + HtmlEscape(title) + "</title>";
    if (!token.empty()) {
        html += "<meta id=\"atlassian-token\" name=\"atlassian-token\" content=\""
                + HtmlEscape(token) + "\">";
    }
    html += "</head><body><h1>" + HtmlEscape(title) + "</h1>";
    if (!guid.empty()) {
        html += "<form method=\"post\"><input type=\"hidden\" id=\"guid\" name=\"guid\" value=\""
                + HtmlEscape(guid)
                + "\"><input type=\"submit\" name=\"Next\" value=\"Next &gt;&gt;\"></form>";
    }
    html += "</body></html>\n";
    c.res.status = status;
    c.res.set_content(html, "text/html;charset=UTF-8");
}

// Each + becomes a space, and each % followed by two hex digits becomes that byte, so
// "Next+%3E%3E" decodes to "Next >>". A % not followed by two hex digits, as in "%zz", stays as
// written.
std::string urlDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size()
                   && std::isxdigit(static_cast<unsigned char>(s[i + 1]))
                   && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The fields of a form post; a body of any other type carries none, as for Jira's actions.
std::map<std::string, std::string> formFields(const Call& c) {
    std::map<std::string, std::string> out;
    // starts_with also accepts a type with parameters, such as "; charset=UTF-8". Any other type
    // yields no fields, so wizardFor refuses the post with the token page.
    if (!c.req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
        return out;
    }
    const std::string& body = c.body;
    size_t start = 0;
    // Pairs are split on & and then at the first =. A key without = gets an empty value, and a
    // repeated key keeps its last value. For example, "guid=ab&Next=Next+%3E%3E" gives guid "ab"
    // and Next "Next >>".
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        std::string pair = body.substr(start, end - start);
        auto eq = pair.find('=');
        out[urlDecode(pair.substr(0, eq))] =
            eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

std::string sessionOf(const Call& c) {
    // Takes the first Cookie header that holds JSESSIONID= and returns its value up to the next ;
    // or the end. 11 is the length of "JSESSIONID=". No such cookie gives an empty string.
    for (size_t n = 0; n < c.req.get_header_value_count("Cookie"); ++n) {
        std::string all = c.req.get_header_value("Cookie", n);
        auto at = all.find("JSESSIONID=");
        if (at != std::string::npos) {
            auto end = all.find(';', at);
            return all.substr(at + 11,
                              end == std::string::npos ? std::string::npos : end - at - 11);
        }
    }
    return {};
}

// The first page of a wizard: opens (or keeps) the session and starts a wizard.
void firstPage(Call& c, bool toSubtask) {
    const IssueRec* issue = c.st.FindIssue(c.Param("id"));
    const IssueTypeRec* type = issue ? c.st.FindIssueType(issue->issueTypeId) : nullptr;
    if (issue == nullptr || type == nullptr) {
        sendPage(c, 200, "Error: the issue no longer exists.", "", "");
        return;
    }
    // Refuses when the issue already has the kind of type the wizard would produce. Both refusals
    // answer 200 with a plain error page that has no token or guid.
    if (type->subtask == toSubtask) {
        sendPage(c,
                 200,
                 toSubtask ? "Error: the issue is already a sub-task."
                           : "Error: the issue is not a sub-task.",
                 "",
                 "");
        return;
    }
    // A session the store knows is reused with its existing token, so all wizards of one browser
    // share one token. Otherwise a new session gets a token of 40 hex digits plus "_lin" and is
    // bound to the caller's user. Its cookie is scoped to the context path, or "/" when that is
    // empty.
    std::string session = sessionOf(c);
    if (session.empty() || !c.st.sessions.contains(session)) {
        session = randomHex(32);
        c.st.sessions[session] = randomHex(40) + "_lin";
        c.st.sessionUsers[session] = c.user;
        c.res.set_header("Set-Cookie",
                         "JSESSIONID=" + session + "; Path="
                             + (c.st.contextPath.empty() ? "/" : c.st.contextPath) + "; HttpOnly");
    }
    // Each visit starts a new wizard at step 1 under a fresh guid; older wizards of the same
    // session stay open.
    std::string guid = randomHex(16);
    WizardRec w;
    w.session = session;
    w.issueId = issue->id;
    w.toSubtask = toSubtask;
    w.step = 1;
    c.st.wizards[guid] = w;
    sendPage(c,
             200,
             std::string(toSubtask ? "Convert Issue to Sub-task" : "Convert Sub-task to Issue")
                 + ": " + issue->key + " - Step 1 of 4",
             c.st.sessions[session],
             guid);
}

// The wizard a form post belongs to, after the session and token checks and the check of the
// button that submitted the form; nullptr (with the answer sent) when the post is refused.
WizardRec*
wizardFor(Call& c, const std::map<std::string, std::string>& form, bool toSubtask, int step) {
    // Checks run in this order: session and token (403), then the wizard, then the button. The
    // wizard must be found by the posted guid and must match this session, this direction, the
    // posted id and the handler's step. So an out-of-order, cross-session or replayed post is
    // refused.
    std::string session = sessionOf(c);
    auto token = c.st.sessions.find(session);
    auto field = [&](const char* name) {
        auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    if (session.empty() || token == c.st.sessions.end() || token->second != field("atl_token")) {
        sendPage(c, 403, "XSRF Security Token Missing", "", "");
        return nullptr;
    }
    auto w = c.st.wizards.find(field("guid"));
    if (w == c.st.wizards.end() || w->second.session != session || w->second.toSubtask != toSubtask
        || w->second.issueId != field("id") || w->second.step != step) {
        sendPage(c, 200, "Error: this conversion wizard is not in progress. Start again.", "", "");
        return nullptr;
    }
    // The last step is submitted by "Finish", the others by "Next >>"; any other submit
    // shows the same step again.
    const bool last = step == 3;
    // Step 3 needs Finish="Finish", and steps 1 and 2 need Next="Next >>". A refused button leaves
    // the step unchanged and answers a page titled with step + 1, e.g. "Step 2 of 4" at step 1,
    // carrying the guid but no token.
    if (field(last ? "Finish" : "Next") != (last ? "Finish" : "Next >>")) {
        sendPage(c, 200, "Step " + std::to_string(step + 1) + " of 4", "", w->first);
        return nullptr;
    }
    return &w->second;
}

void setIssueType(Call& c, bool toSubtask) {
    auto form = formFields(c);
    WizardRec* w = wizardFor(c, form, toSubtask, 1);
    if (w == nullptr) {
        return;
    }
    const IssueRec* issue = c.st.FindIssue(w->issueId);
    const IssueTypeRec* target = c.st.FindIssueType(form["issuetype"]);
    if (target == nullptr || target->subtask != toSubtask) {
        sendPage(c, 200, "Error: choose a valid issue type.", "", "");
        return;
    }
    if (toSubtask) {
        const IssueRec* parent = c.st.FindIssue(form["parentIssueKey"]);
        const IssueTypeRec* pt = parent ? c.st.FindIssueType(parent->issueTypeId) : nullptr;
        // The parent named by parentIssueKey must exist, have a known non-sub-task type, differ
        // from the issue and share its project. Its key is kept and looked up again in convert.
        if (parent == nullptr || pt == nullptr || pt->subtask || parent->id == issue->id
            || parent->projectId != issue->projectId) {
            sendPage(c, 200, "Error: the parent issue is not valid.", "", "");
            return;
        }
        w->parentKey = parent->key;
    }
    w->targetType = target->id;
    // The step advances only after every check has passed, so a refused post can be sent again at
    // the same step.
    w->step = 2;
    sendPage(c, 200, "Step 2 of 4", "", form["guid"]);
}

void updateFields(Call& c, bool toSubtask) {
    auto form = formFields(c);
    WizardRec* w = wizardFor(c, form, toSubtask, 2);
    if (w == nullptr) {
        return;
    }
    // The new type's required fields must be filled here, as on Jira's own form.
    const IssueTypeRec* target = c.st.FindIssueType(w->targetType);
    for (const FieldRec* f : c.st.ScreenFields(*target)) {
        auto value = form.find(f->id);
        // Only custom fields that the store marks required for the target type are checked. A
        // missing, empty or "-1" value counts as unfilled, and the error page keeps the guid while
        // the step stays 2.
        if (f->custom && c.st.IsRequired(*f, *target)
            && (value == form.end() || value->second.empty() || value->second == "-1")) {
            sendPage(c, 200, "Error: " + f->name + " is required.", "", form["guid"]);
            return;
        }
    }
    for (const auto& [k, v] : form) {
        if (k.starts_with("customfield_")) {
            w->fields[k] = v;
        }
    }
    w->step = 3;
    sendPage(c, 200, "Step 3 of 4: Confirm", "", form["guid"]);
}

void convert(Call& c, bool toSubtask) {
    auto form = formFields(c);
    WizardRec* w = wizardFor(c, form, toSubtask, 3);
    if (w == nullptr) {
        return;
    }
    IssueRec* issue = c.st.FindIssue(w->issueId);
    const IssueTypeRec* from = c.st.FindIssueType(issue->issueTypeId);
    const IssueTypeRec* to = c.st.FindIssueType(w->targetType);
    const IssueRec* oldParent = issue->parentId.empty() ? nullptr : c.st.FindIssue(issue->parentId);
    const IssueRec* newParent = toSubtask ? c.st.FindIssue(w->parentKey) : nullptr;
    // Both history items describe the state before the change. The Parent item goes from the
    // current parent, or null, to the chosen parent, or to null when converting to a standard
    // issue.
    Json items = Json::array({{{"field", "issuetype"},
                               {"fieldtype", "jira"},
                               {"from", from->id},
                               {"fromString", from->name},
                               {"to", to->id},
                               {"toString", to->name}}});
    items.push_back({{"field", "Parent"},
                     {"fieldtype", "jira"},
                     {"from", oldParent ? Json(oldParent->id) : Json(nullptr)},
                     {"fromString", oldParent ? Json(oldParent->key) : Json(nullptr)},
                     {"to", newParent ? Json(newParent->id) : Json(nullptr)},
                     {"toString", newParent ? Json(newParent->key) : Json(nullptr)}});
    issue->issueTypeId = to->id;
    issue->parentId = newParent ? newParent->id : "";
    for (const auto& [k, v] : w->fields) {
        // A kept value is applied only when FindField resolves its key to a field with exactly
        // that id and the value is not "-1".
        if (const FieldRec* f = c.st.FindField(k); f != nullptr && f->id == k && v != "-1") {
            issue->custom[k] = v;
        }
    }
    issue->updated = c.st.NowMs();
    c.st.AddHistory(*issue, items, c.user);
    std::string key = issue->key;
    // Erasing the wizard ends it, so a repeated Finish post finds no wizard. w points into the
    // erased entry and is not read after this; the redirect uses the key copied above.
    c.st.wizards.erase(form["guid"]);
    c.res.status = 302;
    c.res.set_header("Location", c.ctx.base + "/browse/" + key);
}

} // namespace

void AddConversionRoutes(Router& r) {
    // false serves sub-task to issue and true serves issue to sub-task. The GET opens step 1, and
    // the SetIssueType, UpdateFields and Convert posts handle steps 1, 2 and 3.
    r.Add("GET", "secure/ConvertSubTask\\.jspa", [](Call& c) { firstPage(c, false); });
    r.Add("POST", "secure/ConvertSubTaskSetIssueType\\.jspa", [](Call& c) {
        setIssueType(c, false);
    });
    r.Add("POST", "secure/ConvertSubTaskUpdateFields\\.jspa", [](Call& c) {
        updateFields(c, false);
    });
    r.Add("POST", "secure/ConvertSubTaskConvert\\.jspa", [](Call& c) { convert(c, false); });
    r.Add("GET", "secure/ConvertIssue\\.jspa", [](Call& c) { firstPage(c, true); });
    r.Add("GET", "browse/([^/]+)", [](Call& c) {
        // This is the redirect target of convert: a bare page with key and summary, or 404 when
        // the first capture names no issue.
        const IssueRec* i = c.st.FindIssue(c.Arg(1));
        sendPage(c, i ? 200 : 404, i ? i->key + " " + i->summary : "Issue does not exist", "", "");
    });
    r.Add("POST", "secure/ConvertIssueSetIssueType\\.jspa", [](Call& c) { setIssueType(c, true); });
    r.Add("POST", "secure/ConvertIssueUpdateFields\\.jspa", [](Call& c) { updateFields(c, true); });
    r.Add("POST", "secure/ConvertIssueConvert\\.jspa", [](Call& c) { convert(c, true); });
}

} // namespace quorvex::jirasim
