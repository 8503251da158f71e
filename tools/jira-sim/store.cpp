/*
 * Keeps an in-memory model of Jira projects, issues, users and metadata, and renders those records
 * into the JSON shapes of Jira's REST API, alongside helpers for text encoding, dates and time
 * zones. Lookups match an exact id or a case-insensitive key or name, and return pointers into the
 * store, or user indices where -1 means none. RenderIssue builds every field through RenderFields,
 * which calls the smaller Render* methods; it then keeps only the requested fields and adds
 * renderedFields, properties and changelog on demand. The `cloud` flag switches between Cloud and
 * Server identity and extra keys, and `ctx.api` picks plain text ("2") or document JSON ("3") for
 * rich text. Timestamps come from NowMs and are formatted at the store zone's offset.
 */
#include "store.hpp"

#include "core/jira_time.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace quorvex::jirasim {

// Lowercases byte by byte through unsigned char, so bytes above 0x7F are passed to std::tolower as
// defined values; the case-insensitive matches below rely on this.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Returns minutes east of UTC for UTC aliases, "Etc/GMT±N", or "±HH", "±HHMM" and "±HH:MM" with an
// optional GMT/UTC prefix; region names such as "Europe/Paris" give nullopt. Example: "GMT+05:30"
// loses "GMT", keeps sign +1, becomes "0530" and yields 5*60+30 = 330.
std::optional<int> ZoneOffsetMinutes(std::string_view zone) {
    std::string z(zone);
    for (const char* utc : {"UTC", "GMT", "Z", "Etc/UTC", "Etc/GMT"}) {
        if (z == utc) {
            return 0;
        }
    }
    int sign = 1;
    // The size check guarantees z[7] exists; the Etc form is inverted, so "Etc/GMT-3" gives sign
    // +1 and returns 180.
    if (z.starts_with("Etc/GMT") && z.size() > 7) {
        // The POSIX-style names count the other way: Etc/GMT-1 is an hour east of UTC.
        sign = z[7] == '-' ? 1 : z[7] == '+' ? -1 : 0;
        z = z.substr(8);
        // Only one or two digits may follow the sign; "Etc/GMT+" and "Etc/GMT+1a" are rejected.
        if (sign == 0 || z.empty() || z.size() > 2
            || !std::all_of(z.begin(), z.end(), [](char ch) { return std::isdigit(ch); })) {
            return std::nullopt;
        }
        return sign * std::stoi(z) * 60;
    }
    if (z.starts_with("GMT") || z.starts_with("UTC")) {
        z = z.substr(3);
    }
    // Needs a sign plus at least one character; a bare prefix such as "GMT+" stripped to "+" fails
    // here.
    if (z.size() < 2 || (z[0] != '+' && z[0] != '-')) {
        return std::nullopt;
    }
    sign = z[0] == '-' ? -1 : 1;
    z = z.substr(1);
    // Colons are dropped wherever they are, so "+05:30" and "+0530" both reach the digit check as
    // "0530"; "+5" leaves one digit and fails it.
    std::erase(z, ':');
    if ((z.size() != 4 && z.size() != 2)
        || !std::all_of(z.begin(), z.end(), [](char ch) { return std::isdigit(ch); })) {
        return std::nullopt;
    }
    const int hours = std::stoi(z.substr(0, 2));
    const int minutes = z.size() == 4 ? std::stoi(z.substr(2, 2)) : 0;
    // Caps offsets at 18 hours; "+19:00" and "+05:75" give nullopt.
    if (hours > 18 || minutes > 59) {
        return std::nullopt;
    }
    return sign * (hours * 60 + minutes);
}

// Splits on commas and drops empty pieces without trimming spaces, so "a,,b," gives {"a","b"} and
// "" gives an empty vector. `start <= size` lets the last piece, which has no trailing comma, be
// read.
std::vector<std::string> SplitCommas(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        if (end > start) {
            out.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// Keeps the unreserved characters (letters, digits, . - _ ~) and writes every other byte as %XX
// with uppercase hex, high nibble first; "a b.txt" becomes "a%20b.txt".
std::string PercentEncode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        auto ch = static_cast<unsigned char>(c);
        if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Decodes only a '%' that has two hex digits after it; anything else, such as "%zz" or a trailing
// "%4", is copied literally, and '+' stays '+'. "%41%zz" gives "A%zz".
std::string PercentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Escapes the four characters that matter inside HTML text and double-quoted attributes; an
// apostrophe passes through unchanged.
std::string HtmlEscape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// Escaping comes first so stored text cannot add markup, and '\r' is removed so CRLF text splits
// like LF text. Example: "a\nb\n\nc" gives "<p>a<br/>\nb</p><p>c</p>"; empty text gives "".
std::string RenderHtml(const std::string& text) {
    std::string escaped = HtmlEscape(text);
    std::erase(escaped, '\r');
    // A blank line ends a paragraph; a single line break stays a break inside it.
    std::string out;
    size_t start = 0;
    while (start <= escaped.size()) {
        size_t end = escaped.find("\n\n", start);
        // On the last paragraph `end` is npos, which as a length takes the rest of the string.
        std::string para = escaped.substr(start, end == std::string::npos ? end : end - start);
        size_t nl = 0;
        while ((nl = para.find('\n', nl)) != std::string::npos) {
            para.replace(nl, 1, "<br/>\n");
            // Skips the six inserted characters so the newline inside "<br/>\n" is not replaced
            // again.
            nl += 6;
        }
        // Segments with nothing in them, such as the one before a leading blank line, produce no
        // <p> element.
        if (!para.empty()) {
            out += "<p>" + para + "</p>";
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 2;
    }
    return out;
}

namespace {

// Month abbreviations for months 1..12 at indices 0..11, shared by UserDate and IsoDate.
constexpr const char* kMonths[] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// Accepts only the YYYY-MM-DD shape with digits in place, month 1..12 and day 1..31; stoi cannot
// throw because the digits were checked first.
bool ValidDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') {
        return false;
    }
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    int month = std::stoi(s.substr(5, 2));
    int day = std::stoi(s.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Turns "2024-03-07" into "07/Mar/24"; ValidDate has bounded the month, so the kMonths index stays
// in 0..11. Invalid input gives an empty string.
std::string UserDate(const std::string& isoDate) {
    if (!ValidDate(isoDate)) {
        return {};
    }
    return isoDate.substr(8, 2) + "/" + kMonths[std::stoi(isoDate.substr(5, 2)) - 1] + "/"
           + isoDate.substr(2, 2);
}

// Reverses UserDate, matching the month name case-insensitively and assuming the year is 20xx:
// "7/mar/24" gives "2024-03-07". sscanf returns 4 when a character follows the year, so trailing
// text is rejected.
std::string IsoDate(const std::string& userDate) {
    int day = 0;
    int year = 0;
    char month[4] = {0};
    char rest = 0;
    if (std::sscanf(userDate.c_str(), "%2d/%3[A-Za-z]/%2d%c", &day, month, &year, &rest) != 3) {
        return {};
    }
    for (int m = 0; m < 12; ++m) {
        if (Lower(month) == Lower(kMonths[m])) {
            char out[11];
            // The 11-byte buffer holds the ten-character date and its terminator; the ValidDate
            // check on the result rejects days such as 0 or 32.
            std::snprintf(out, sizeof out, "20%02d-%02d-%02d", year, m + 1, day);
            return ValidDate(out) ? out : "";
        }
    }
    return {};
}

namespace {

// Case-insensitive equality used by the name and key lookups.
bool same(std::string_view a, std::string_view b) {
    return Lower(a) == Lower(b);
}

// Joins the base, "/rest/api/", the API version and `rest`; `rest` is appended as given, without
// encoding.
std::string apiPath(const RenderCtx& ctx, std::string_view rest) {
    return ctx.base + "/rest/api/" + ctx.api + "/" + std::string(rest);
}

// Builds the four avatar sizes from one query; `kind` is the query key ("accountId", "ownerId",
// "pid"), and 48x48 carries no size parameter.
Json avatarUrls(const RenderCtx& ctx, std::string_view kind, std::string_view id) {
    std::string base = ctx.base + "/secure/useravatar?" + std::string(kind) + "=" + std::string(id);
    return {{"16x16", base + "&size=xsmall"},
            {"24x24", base + "&size=small"},
            {"32x32", base + "&size=medium"},
            {"48x48", base}};
}

// Maps the stored category key to Jira's fixed category id and name. An unknown key becomes id 1,
// "No Category", key "undefined", and its colorName falls to "yellow", as does "indeterminate".
Json categoryOf(const StatusRec& s, const RenderCtx& ctx) {
    static const std::map<std::string, std::pair<int, std::string>> known = {
        {"new", {2, "To Do"}}, {"indeterminate", {4, "In Progress"}}, {"done", {3, "Done"}}};
    auto it = known.find(s.category);
    auto [id, name] =
        it == known.end() ? std::pair<int, std::string>{1, "No Category"} : it->second;
    std::string key = it == known.end() ? "undefined" : s.category;
    return {{"self", apiPath(ctx, "statuscategory/" + std::to_string(id))},
            {"id", id},
            {"key", key},
            {"colorName",
             key == "done"  ? "green"
             : key == "new" ? "blue-gray"
                            : "yellow"},
            {"name", name}};
}

// Jira's fields parameter: a comma list of ids, "*all", "*navigable", and "-id" exclusions.
bool wantsField(std::string_view param, const std::string& id) {
    // An empty parameter means every field. A "-id" exclusion returns false at once, wherever it
    // appears, so "*all,-comment" drops comment but keeps summary, and "summary,-summary" drops
    // summary. "*all" and "*navigable" are treated alike.
    if (param.empty()) {
        return true;
    }
    bool included = false;
    bool all = false;
    size_t start = 0;
    while (start <= param.size()) {
        size_t end = param.find(',', start);
        if (end == std::string_view::npos) {
            end = param.size();
        }
        std::string item(param.substr(start, end - start));
        // Trims spaces; an all-space item is cleared completely and then matches nothing.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (item == "*all" || item == "*navigable") {
            all = true;
        } else if (!item.empty() && item[0] == '-') {
            if (item.substr(1) == id) {
                return false;
            }
        } else if (item == id) {
            included = true;
        }
        start = end + 1;
    }
    return included || all;
}

} // namespace

// Uses Jira's error body shape; `errors` is always an object, so an empty one serializes as {} and
// not null.
Json FieldErrors::ToJson() const {
    Json e = Json::object();
    for (const auto& [k, v] : errors) {
        e[k] = v;
    }
    return {{"errorMessages", messages}, {"errors", e}};
}

// Uses the injected clock when one is set, otherwise the system clock, then adds clockSkewMs; this
// lets callers pin or shift the store's notion of now.
std::int64_t Store::NowMs() const {
    auto now = clock ? clock() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
           + clockSkewMs;
}

// True only on non-cloud stores whose serverVersion starts with an integer of at least 9; stoi
// reads the leading digits, so "9.12.0" counts as 9, and an empty or non-numeric version throws
// and gives false.
bool Store::DataCenter9() const {
    if (cloud) {
        return false;
    }
    try {
        return std::stoi(serverVersion) >= 9;
    } catch (const std::exception&) {
        return false;
    }
}

// Matches the exact id or the key case-insensitively, in one pass in store order, and returns a
// pointer into `issues` or nullptr.
IssueRec* Store::FindIssue(std::string_view keyOrId) {
    for (auto& i : issues) {
        if (i.id == keyOrId || same(i.key, keyOrId)) {
            return &i;
        }
    }
    return nullptr;
}

// Reuses the mutable lookup so the two overloads cannot drift apart; the result is handed back as
// const.
const IssueRec* Store::FindIssue(std::string_view keyOrId) const {
    return const_cast<Store*>(this)->FindIssue(keyOrId);
}

// Two passes, so an id or key match on any project wins over a name match on an earlier one: if
// project A is named "ABC" and project B has key "ABC", "abc" finds B.
ProjectRec* Store::FindProject(std::string_view keyOrIdOrName) {
    for (auto& p : projects) {
        if (p.id == keyOrIdOrName || same(p.key, keyOrIdOrName)) {
            return &p;
        }
    }
    for (auto& p : projects) {
        if (same(p.name, keyOrIdOrName)) {
            return &p;
        }
    }
    return nullptr;
}

const ProjectRec* Store::FindProject(std::string_view keyOrIdOrName) const {
    return const_cast<Store*>(this)->FindProject(keyOrIdOrName);
}

// One pass: exact id or case-insensitive name, first match in store order.
const IssueTypeRec* Store::FindIssueType(std::string_view idOrName) const {
    for (const auto& t : issueTypes) {
        if (t.id == idOrName || same(t.name, idOrName)) {
            return &t;
        }
    }
    return nullptr;
}

const StatusRec* Store::FindStatus(std::string_view idOrName) const {
    for (const auto& s : statuses) {
        if (s.id == idOrName || same(s.name, idOrName)) {
            return &s;
        }
    }
    return nullptr;
}

namespace {
// Shared lookup for the plain named lists (priorities, security levels, resolutions): exact id or
// case-insensitive name, first match wins.
const NamedRec* findNamed(const std::vector<NamedRec>& list, std::string_view idOrName) {
    for (const auto& r : list) {
        if (r.id == idOrName || same(r.name, idOrName)) {
            return &r;
        }
    }
    return nullptr;
}
} // namespace

const NamedRec* Store::FindPriority(std::string_view idOrName) const {
    return findNamed(priorities, idOrName);
}

const NamedRec* Store::FindSecurity(std::string_view idOrName) const {
    return findNamed(securityLevels, idOrName);
}

const NamedRec* Store::FindResolution(std::string_view idOrName) const {
    return findNamed(resolutions, idOrName);
}

// Every field is checked for an exact, case-sensitive id match before any name match, so a field
// id cannot be shadowed by another field's display name.
const FieldRec* Store::FindField(std::string_view idOrName) const {
    for (const auto& f : fields) {
        if (f.id == idOrName) {
            return &f;
        }
    }
    for (const auto& f : fields) {
        if (same(f.name, idOrName)) {
            return &f;
        }
    }
    return nullptr;
}

// Matches by id only; the mutable result is also used by RenderFields through a const_cast.
VersionRec* Store::FindVersion(std::string_view id) {
    for (auto& v : versions) {
        if (v.id == id) {
            return &v;
        }
    }
    return nullptr;
}

// Limited to one project; the name is compared case-sensitively, and an id in versionName also
// matches.
const VersionRec* Store::FindVersionByName(std::string_view projectId,
                                           std::string_view versionName) const {
    for (const auto& v : versions) {
        if (v.projectId == projectId && (v.name == versionName || v.id == versionName)) {
            return &v;
        }
    }
    return nullptr;
}

// Returns an index into `users`, or -1. Name, key and email match case-insensitively and accountId
// exactly; empty user fields are skipped, so an empty `who` matches no one.
int Store::FindUser(std::string_view who) const {
    for (size_t i = 0; i < users.size(); ++i) {
        const auto& u = users[i];
        if ((!u.name.empty() && same(u.name, who)) || (!u.key.empty() && same(u.key, who))
            || (!u.accountId.empty() && u.accountId == who)
            || (!u.email.empty() && same(u.email, who))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A bare string is tried against every identifier through FindUser. An object is read only by the
// identity keys of the current mode: on Cloud "accountId" and then "id", both compared exactly
// with the account id; on Server "name" and then "key", compared case-insensitively. So
// {"name":"bob"} resolves to -1 on Cloud, and any other JSON type gives -1.
int Store::ResolveUser(const Json& ref) const {
    if (ref.is_string()) {
        return FindUser(ref.get<std::string>());
    }
    if (!ref.is_object()) {
        return -1;
    }
    // Cloud knows users only by account id; Server by name or key.
    const std::vector<std::string> keys = cloud ? std::vector<std::string>{"accountId", "id"}
                                                : std::vector<std::string>{"name", "key"};
    for (const auto& k : keys) {
        if (auto it = ref.find(k); it != ref.end() && it->is_string()) {
            for (size_t i = 0; i < users.size(); ++i) {
                const auto& u = users[i];
                const std::string& have = k == "name" ? u.name : k == "key" ? u.key : u.accountId;
                if (!have.empty()
                    && (cloud ? have == it->get<std::string>()
                              : same(have, it->get<std::string>()))) {
                    return static_cast<int>(i);
                }
            }
        }
    }
    return -1;
}

// Matches the desk id, or the key of the desk's project compared case-insensitively; this looks up
// each desk's project as it goes.
const ServiceDeskRec* Store::FindServiceDesk(std::string_view idOrProjectKey) const {
    for (const auto& sd : serviceDesks) {
        const ProjectRec* p = FindProject(sd.projectId);
        if (sd.id == idOrProjectKey || (p != nullptr && same(p->key, idOrProjectKey))) {
            return &sd;
        }
    }
    return nullptr;
}

// Searches the request types of every desk, in desk order, and returns the first id or
// case-insensitive name match.
const RequestTypeRec* Store::FindRequestType(std::string_view idOrName) const {
    for (const auto& sd : serviceDesks) {
        for (const auto& rt : sd.requestTypes) {
            if (rt.id == idOrName || same(rt.name, idOrName)) {
                return &rt;
            }
        }
    }
    return nullptr;
}

const TransitionRec* Store::FindTransition(std::string_view id) const {
    for (const auto& t : transitions) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

// A transition with an empty `from` list is global and offered from any status; the others need
// statusId in their list. Store order is kept.
std::vector<const TransitionRec*> Store::AvailableTransitions(std::string_view statusId) const {
    std::vector<const TransitionRec*> out;
    for (const auto& t : transitions) {
        if (t.from.empty() || std::find(t.from.begin(), t.from.end(), statusId) != t.from.end()) {
            out.push_back(&t);
        }
    }
    return out;
}

// A field with no issueTypes list appears on every type's screen; otherwise the type id must be
// listed.
std::vector<const FieldRec*> Store::ScreenFields(const IssueTypeRec& type) const {
    std::vector<const FieldRec*> out;
    for (const auto& f : fields) {
        if (f.issueTypes.empty()
            || std::find(f.issueTypes.begin(), f.issueTypes.end(), type.id) != f.issueTypes.end()) {
            out.push_back(&f);
        }
    }
    return out;
}

// Required for every type when requiredAll is set, otherwise only for the types listed in
// requiredFor.
bool Store::IsRequired(const FieldRec& field, const IssueTypeRec& type) const {
    return field.requiredAll
           || std::find(field.requiredFor.begin(), field.requiredFor.end(), type.id)
                  != field.requiredFor.end();
}

// The identifier clients see: account id on Cloud, user name on Server; an out-of-range index
// gives an empty string.
std::string Store::UserId(int user) const {
    if (user < 0 || static_cast<size_t>(user) >= users.size()) {
        return {};
    }
    const auto& u = users[static_cast<size_t>(user)];
    return cloud ? u.accountId : u.name;
}

// A zone that cannot be parsed, including a region name, counts as UTC.
int Store::ZoneMinutes() const {
    return ZoneOffsetMinutes(zone).value_or(0);
}

// Uses the user's own zone only if ZoneOffsetMinutes can parse it, otherwise falls back to the
// store zone.
int Store::UserZoneMinutes(int user) const {
    if (user >= 0 && static_cast<size_t>(user) < users.size()) {
        if (auto own = ZoneOffsetMinutes(users[static_cast<size_t>(user)].timeZone)) {
            return *own;
        }
    }
    return ZoneMinutes();
}

// Builds a Time from epoch milliseconds and a minute offset and lets it produce the text.
std::string FormatTimeAt(std::int64_t ms, int offsetMinutes) {
    return Time(Time::Instant(std::chrono::milliseconds(ms)), std::chrono::minutes(offsetMinutes))
        .Format();
}

// Formats in the store zone, not the viewer's; the timestamps rendered below come through here.
std::string Store::FormatTime(std::int64_t ms) const {
    return FormatTimeAt(ms, ZoneMinutes());
}

// An out-of-range index, such as -1 for unassigned, renders as JSON null. A stored timeZone is
// sent unchanged; otherwise one is built from the store offset: 330 gives "GMT+05:30", -90 gives
// "GMT-01:30", and 0 gives "UTC".
Json Store::RenderUser(int user, const RenderCtx& ctx) const {
    if (user < 0 || static_cast<size_t>(user) >= users.size()) {
        return nullptr;
    }
    const auto& u = users[static_cast<size_t>(user)];
    std::string timeZone = u.timeZone;
    if (timeZone.empty()) {
        const int minutes = ZoneMinutes();
        char named[16];
        std::snprintf(named,
                      sizeof named,
                      "GMT%c%02d:%02d",
                      minutes < 0 ? '-' : '+',
                      std::abs(minutes) / 60,
                      std::abs(minutes) % 60);
        timeZone = minutes == 0 ? "UTC" : named;
    }
    Json j = {{"displayName", u.displayName}, {"active", u.active}, {"timeZone", timeZone}};
    if (!u.email.empty()) {
        j["emailAddress"] = u.email;
    }
    // Cloud identifies users by account id, Server by name and key; the identifiers are put into
    // `self` and the avatar query without encoding.
    if (cloud) {
        j["self"] = apiPath(ctx, "user?accountId=" + u.accountId);
        j["accountId"] = u.accountId;
        j["accountType"] = "atlassian";
        j["avatarUrls"] = avatarUrls(ctx, "accountId", u.accountId);
    } else {
        j["self"] = apiPath(ctx, "user?username=" + u.name);
        j["name"] = u.name;
        j["key"] = u.key;
        j["avatarUrls"] = avatarUrls(ctx, "ownerId", u.key);
    }
    return j;
}

// Every type gets the same avatar id 10300. On Cloud, entityId is the type id left-padded with
// zeros to five digits after a fixed prefix, so "7" ends in "00007" and an id longer than five
// digits is appended whole.
Json Store::RenderIssueType(const IssueTypeRec& t, const RenderCtx& ctx) const {
    Json j = {{"self", apiPath(ctx, "issuetype/" + t.id)},
              {"id", t.id},
              {"description", t.description},
              {"iconUrl", ctx.base + "/secure/viewavatar?size=xsmall&avatarId=10300"},
              {"name", t.name},
              {"subtask", t.subtask},
              {"avatarId", 10300}};
    if (cloud) {
        j["hierarchyLevel"] = t.hierarchyLevel;
        j["entityId"] = "00000000-0000-0000-0000-0000000"
                        + std::string(5 - std::min<size_t>(5, t.id.size()), '0') + t.id;
    }
    return j;
}

// The category block comes from categoryOf, so an unknown category key still yields a complete
// category object.
Json Store::RenderStatus(const StatusRec& s, const RenderCtx& ctx) const {
    return {{"self", apiPath(ctx, "status/" + s.id)},
            {"description", s.description},
            {"iconUrl", ctx.base + "/images/icons/statuses/generic.png"},
            {"name", s.name},
            {"id", s.id},
            {"statusCategory", categoryOf(s, ctx)}};
}

// The icon path comes from the lowercased name ("High" gives ".../high.svg"); statusColor and
// description are left out when empty.
Json Store::RenderPriority(const NamedRec& p, const RenderCtx& ctx) const {
    Json j = {{"self", apiPath(ctx, "priority/" + p.id)},
              {"iconUrl", ctx.base + "/images/icons/priorities/" + Lower(p.name) + ".svg"},
              {"name", p.name},
              {"id", p.id}};
    if (!p.extra.empty()) {
        j["statusColor"] = p.extra;
    }
    if (!p.description.empty()) {
        j["description"] = p.description;
    }
    return j;
}

// projectId is sent as a number through stoll, so it must be a decimal string; stoll throws
// std::invalid_argument otherwise.
Json Store::RenderVersion(const VersionRec& v, const RenderCtx& ctx) const {
    Json j = {{"self", apiPath(ctx, "version/" + v.id)},
              {"id", v.id},
              {"name", v.name},
              {"archived", v.archived},
              {"released", v.released},
              {"projectId", std::stoll(v.projectId)}};
    if (!v.description.empty()) {
        j["description"] = v.description;
    }
    // Jira answers each date twice: as set, and in the user's date format.
    if (!v.releaseDate.empty()) {
        j["releaseDate"] = v.releaseDate;
        j["userReleaseDate"] = UserDate(v.releaseDate);
    }
    if (!v.startDate.empty()) {
        j["startDate"] = v.startDate;
        j["userStartDate"] = UserDate(v.startDate);
    }
    return j;
}

// description is left out when empty rather than sent as "".
Json Store::RenderComponent(const NamedRec& c, const RenderCtx& ctx) const {
    Json j = {{"self", apiPath(ctx, "component/" + c.id)}, {"id", c.id}, {"name", c.name}};
    if (!c.description.empty()) {
        j["description"] = c.description;
    }
    return j;
}

// With full=false this is the compact project reference used inside issue fields and edit
// metadata. The full form adds lead, components, resolvable issue types (ids that do not resolve
// are skipped) and this project's versions in store order.
Json Store::RenderProject(const ProjectRec& p, const RenderCtx& ctx, bool full) const {
    Json j = {{"self", apiPath(ctx, "project/" + p.id)},
              {"id", p.id},
              {"key", p.key},
              {"name", p.name},
              {"projectTypeKey", p.projectTypeKey},
              {"avatarUrls", avatarUrls(ctx, "pid", p.id)}};
    if (cloud) {
        // On Cloud, `simplified` is true only for style "next-gen".
        j["simplified"] = p.style == "next-gen";
    }
    if (!full) {
        return j;
    }
    j["expand"] = "description,lead,issueTypes,url,projectKeys,permissions,insight";
    j["description"] = p.description;
    j["lead"] = RenderUser(p.lead, ctx);
    j["assigneeType"] = "UNASSIGNED";
    j["archived"] = false;
    j["roles"] = Json::object();
    Json comps = Json::array();
    for (const auto& c : p.components) {
        comps.push_back(RenderComponent(c, ctx));
    }
    j["components"] = comps;
    Json types = Json::array();
    for (const auto& id : p.issueTypeIds) {
        if (const auto* t = FindIssueType(id)) {
            types.push_back(RenderIssueType(*t, ctx));
        }
    }
    j["issueTypes"] = types;
    Json vers = Json::array();
    for (const auto& v : versions) {
        if (v.projectId == p.id) {
            vers.push_back(RenderVersion(v, ctx));
        }
    }
    j["versions"] = vers;
    if (cloud) {
        j["style"] = p.style;
    }
    return j;
}

namespace {

// rest/api/3 speaks rich text (descriptions, comment bodies) as Atlassian document format,
// one paragraph per line here; rest/api/2 as wiki markup text.
Json richText(const std::string& text, const RenderCtx& ctx) {
    // For any API version other than "3" the text is returned as a plain string. Otherwise each
    // '\n' starts a new paragraph and empty lines become empty paragraphs: "a\n\nb" gives three
    // paragraphs, and "" gives one empty paragraph.
    if (ctx.api != "3") {
        return text;
    }
    Json paragraphs = Json::array();
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        Json paragraph = {{"type", "paragraph"}, {"content", Json::array()}};
        if (end > start) {
            paragraph["content"].push_back(
                {{"type", "text"}, {"text", text.substr(start, end - start)}});
        }
        paragraphs.push_back(std::move(paragraph));
        start = end + 1;
    }
    return {{"type", "doc"}, {"version", 1}, {"content", std::move(paragraphs)}};
}

} // namespace

// The body goes through richText, so its shape follows the API version; both timestamps use the
// store zone, visibility appears only when stored, and jsdPublic only on Cloud.
Json Store::RenderComment(const CommentRec& c, const RenderCtx& ctx) const {
    Json j = {{"self", apiPath(ctx, "issue/" + c.issueId + "/comment/" + c.id)},
              {"id", c.id},
              {"author", RenderUser(c.author, ctx)},
              {"body", richText(c.body, ctx)},
              {"updateAuthor", RenderUser(c.updateAuthor, ctx)},
              {"created", FormatTime(c.created)},
              {"updated", FormatTime(c.updated)}};
    if (!c.visibility.is_null()) {
        j["visibility"] = c.visibility;
    }
    if (cloud) {
        j["jsdPublic"] = c.isPublic;
    }
    return j;
}

// The download path percent-encodes the filename, so "my file.txt" becomes
// ".../secure/attachment/<id>/my%20file.txt".
Json Store::RenderAttachment(const AttachmentRec& a, const RenderCtx& ctx) const {
    return {{"self", apiPath(ctx, "attachment/" + a.id)},
            {"id", a.id},
            {"filename", a.filename},
            {"author", RenderUser(a.author, ctx)},
            {"created", FormatTime(a.created)},
            {"size", a.size},
            {"mimeType", a.mimeType},
            {"content", ctx.base + "/secure/attachment/" + a.id + "/" + PercentEncode(a.filename)}};
}

Json Store::RenderResolution(const NamedRec& r, const RenderCtx& ctx) const {
    return {{"self", apiPath(ctx, "resolution/" + r.id)},
            {"id", r.id},
            {"description", r.description},
            {"name", r.name}};
}

// The change items are passed through exactly as stored.
Json Store::RenderHistory(const HistoryRec& h, const RenderCtx& ctx) const {
    return {{"id", h.id},
            {"author", RenderUser(h.author, ctx)},
            {"created", FormatTime(h.created)},
            {"items", h.items}};
}

// Addressed by issue id, while the watches and votes links in RenderFields use the key.
std::string Store::IssueSelf(const IssueRec& issue, const RenderCtx& ctx) const {
    return apiPath(ctx, "issue/" + issue.id);
}

namespace {

// Unresolvable ids are dropped rather than emitted as nulls, because the callback returns null for
// them.
Json renderList(const std::vector<std::string>& ids,
                const std::function<Json(const std::string&)>& f) {
    Json out = Json::array();
    for (const auto& id : ids) {
        Json j = f(id);
        if (!j.is_null()) {
            out.push_back(std::move(j));
        }
    }
    return out;
}

} // namespace

// Builds every field; RenderIssue filters them afterwards. References that do not resolve
// (project, type, status, priority and so on) render as null rather than failing.
Json Store::RenderFields(const IssueRec& issue, const RenderCtx& ctx) const {
    Json f = Json::object();
    const ProjectRec* project = FindProject(issue.projectId);
    const IssueTypeRec* type = FindIssueType(issue.issueTypeId);
    const StatusRec* status = FindStatus(issue.statusId);
    f["summary"] = issue.summary;
    f["description"] = issue.description.empty() ? Json(nullptr) : richText(issue.description, ctx);
    f["project"] = project ? RenderProject(*project, ctx, false) : Json(nullptr);
    f["issuetype"] = type ? RenderIssueType(*type, ctx) : Json(nullptr);
    f["status"] = status ? RenderStatus(*status, ctx) : Json(nullptr);
    const NamedRec* prio = FindPriority(issue.priorityId);
    f["priority"] = prio ? RenderPriority(*prio, ctx) : Json(nullptr);
    // An empty securityId skips the lookup, so the field is null.
    const NamedRec* sec = issue.securityId.empty() ? nullptr : FindSecurity(issue.securityId);
    f["security"] = sec ? Json{{"self", apiPath(ctx, "securitylevel/" + sec->id)},
                               {"id", sec->id},
                               {"name", sec->name},
                               {"description", sec->description}}
                        : Json(nullptr);
    f["assignee"] = RenderUser(issue.assignee, ctx);
    f["reporter"] = RenderUser(issue.reporter, ctx);
    // creator is rendered from the reporter; no separate creator is kept.
    f["creator"] = RenderUser(issue.reporter, ctx);
    f["labels"] = issue.labels;
    // Components resolve only within the issue's own project; ids unknown there, or any id when
    // the project is missing, are dropped.
    f["components"] = renderList(issue.componentIds, [&](const std::string& id) -> Json {
        if (project) {
            for (const auto& c : project->components) {
                if (c.id == id) {
                    return RenderComponent(c, ctx);
                }
            }
        }
        return nullptr;
    });
    auto version = [&](const std::string& id) -> Json {
        // FindVersion has only a mutable overload; the version is only read here.
        auto* v = const_cast<Store*>(this)->FindVersion(id);
        return v ? RenderVersion(*v, ctx) : Json(nullptr);
    };
    f["fixVersions"] = renderList(issue.fixVersionIds, version);
    f["versions"] = renderList(issue.versionIds, version);
    f["duedate"] = issue.duedate.empty() ? Json(nullptr) : Json(issue.duedate);
    f["created"] = FormatTime(issue.created);
    f["updated"] = FormatTime(issue.updated);
    const NamedRec* resolution =
        issue.resolutionId.empty() ? nullptr : FindResolution(issue.resolutionId);
    f["resolution"] = resolution ? RenderResolution(*resolution, ctx) : Json(nullptr);
    f["resolutiondate"] =
        issue.resolutionDate == 0 ? Json(nullptr) : Json(FormatTime(issue.resolutionDate));
    // Links, watchers, votes and worklogs are fixed empty or zero values and are not tracked.
    f["issuelinks"] = Json::array();
    f["watches"] = {{"self", apiPath(ctx, "issue/" + issue.key + "/watchers")},
                    {"watchCount", 0},
                    {"isWatching", false}};
    f["votes"] = {
        {"self", apiPath(ctx, "issue/" + issue.key + "/votes")}, {"votes", 0}, {"hasVoted", false}};
    f["worklog"] = {{"startAt", 0}, {"maxResults", 20}, {"total", 0}, {"worklogs", Json::array()}};
    // The parent gets a reduced block: summary, status, priority and type only, each null when
    // unresolved.
    if (const IssueRec* parent = issue.parentId.empty() ? nullptr : FindIssue(issue.parentId)) {
        const IssueTypeRec* pt = FindIssueType(parent->issueTypeId);
        const StatusRec* ps = FindStatus(parent->statusId);
        const NamedRec* pp = FindPriority(parent->priorityId);
        f["parent"] = {{"id", parent->id},
                       {"key", parent->key},
                       {"self", IssueSelf(*parent, ctx)},
                       {"fields",
                        {{"summary", parent->summary},
                         {"status", ps ? RenderStatus(*ps, ctx) : Json(nullptr)},
                         {"priority", pp ? RenderPriority(*pp, ctx) : Json(nullptr)},
                         {"issuetype", pt ? RenderIssueType(*pt, ctx) : Json(nullptr)}}}};
    }
    // Children are found by scanning every issue for this id as parent, and only children whose
    // type is marked subtask are listed, in store order.
    Json subtasks = Json::array();
    for (const auto& other : issues) {
        if (other.parentId == issue.id) {
            const IssueTypeRec* st = FindIssueType(other.issueTypeId);
            if (st && st->subtask) {
                subtasks.push_back(
                    {{"id", other.id}, {"key", other.key}, {"self", IssueSelf(other, ctx)}});
            }
        }
    }
    f["subtasks"] = subtasks;
    // Like the comment resource's first page: an issue with more comments says how many
    // there are and leaves the rest to be read page by page.
    Json comments = Json::array();
    for (const auto& c : issue.comments) {
        // Example: with commentPageSize 20, 25 comments give 20 rendered, maxResults 20 and total
        // 25; 3 comments give maxResults 3.
        if (comments.size() >= static_cast<size_t>(commentPageSize)) {
            break;
        }
        comments.push_back(RenderComment(c, ctx));
    }
    f["comment"] = {{"comments", comments},
                    {"maxResults",
                     std::min<size_t>(issue.comments.size(), static_cast<size_t>(commentPageSize))},
                    {"total", issue.comments.size()},
                    {"startAt", 0}};
    Json atts = Json::array();
    for (const auto& id : issue.attachmentIds) {
        if (auto it = attachments.find(id); it != attachments.end()) {
            atts.push_back(RenderAttachment(it->second, ctx));
        }
    }
    f["attachment"] = atts;
    // Every defined custom field is first set to null so it appears even when unset; stored values
    // then overwrite it, and stored ids with no field definition are still included.
    for (const auto& field : fields) {
        if (field.custom) {
            f[field.id] = nullptr;
        }
    }
    for (const auto& [id, value] : issue.custom.items()) {
        f[id] = value;
    }
    // Only when the issue has a resolvable request type: each field whose custom schema type is
    // the request-type type gets the computed value, replacing anything stored under that id.
    if (const RequestTypeRec* rt =
            issue.requestTypeId.empty() ? nullptr : FindRequestType(issue.requestTypeId)) {
        for (const auto& field : fields) {
            if (field.schema.value("custom", "") == kRequestTypeFieldType) {
                f[field.id] = RenderRequestTypeValue(*rt, issue, ctx);
            }
        }
    }
    return f;
}

// Finds the desk that owns the request type by scanning every desk without stopping, so the last
// match wins; with no match deskId stays empty and the portal link lacks a desk id. An unknown
// status gives an empty status name.
Json Store::RenderRequestTypeValue(const RequestTypeRec& rt,
                                   const IssueRec& issue,
                                   const RenderCtx& ctx) const {
    std::string deskId;
    for (const auto& sd : serviceDesks) {
        for (const auto& r : sd.requestTypes) {
            if (r.id == rt.id) {
                deskId = sd.id;
            }
        }
    }
    const StatusRec* status = FindStatus(issue.statusId);
    return {{"_links",
             {{"web", ctx.base + "/servicedesk/customer/portal/" + deskId + "/" + issue.key}}},
            {"requestType",
             {{"id", rt.id},
              {"name", rt.name},
              {"description", rt.description},
              {"serviceDeskId", deskId},
              {"issueTypeId", rt.issueTypeId}}},
            {"currentStatus", {{"status", status ? status->name : ""}}}};
}

// Turns the older parameters into an IssueView; the view's other options keep whatever IssueView
// defaults to.
Json Store::RenderIssue(const IssueRec& issue,
                        const RenderCtx& ctx,
                        std::string_view fieldsParam,
                        bool changelog) const {
    IssueView view;
    view.fields = fieldsParam;
    view.changelog = changelog;
    return RenderIssue(issue, ctx, view);
}

namespace {

// Jira's properties parameter: keys, "*all", and "-key" exclusions.
Json selectProperties(const std::map<std::string, Json>& have,
                      const std::vector<std::string>& wanted) {
    // Exclusion wins over both "*all" and an explicit key: {"*all","-a"} keeps every property but
    // "a". Output follows the map's key order.
    const bool all = std::find(wanted.begin(), wanted.end(), "*all") != wanted.end();
    Json out = Json::object();
    for (const auto& [key, value] : have) {
        const bool excluded = std::find(wanted.begin(), wanted.end(), "-" + key) != wanted.end();
        if (!excluded && (all || std::find(wanted.begin(), wanted.end(), key) != wanted.end())) {
            out[key] = value;
        }
    }
    return out;
}

// Whether a field holds wiki text that Jira renders as HTML.
bool rendersAsHtml(const Store& st, const std::string& id) {
    // description and environment always render as HTML; otherwise only custom fields whose schema
    // is the textarea type do.
    if (id == "description" || id == "environment") {
        return true;
    }
    const FieldRec* f = st.FindField(id);
    return f != nullptr && f->custom
           && f->schema.value("custom", "") == std::string(kCustomTypePrefix) + "textarea";
}

// The issue's text fields as HTML, the rest as null, for the fields being answered. The
// text comes from the stored wiki text, whatever the API version renders it as.
Json renderedFields(const Store& st, const IssueRec& issue, const Json& fieldsOut) {
    // Covers only the fields already kept for the response. Text fields take their stored wiki
    // text (description from the issue, others from custom values), and empty text gives null. The
    // comment block is copied with each body replaced by HTML of the stored body, matched by id,
    // and every other field is null.
    Json out = Json::object();
    for (const auto& [id, value] : fieldsOut.items()) {
        std::string text;
        if (id == "description") {
            text = issue.description;
        } else if (rendersAsHtml(st, id)) {
            const Json stored = issue.custom.value(id, Json());
            text = stored.is_string() ? stored.get<std::string>() : "";
        } else if (id != "comment") {
            out[id] = nullptr;
            continue;
        }
        if (id != "comment") {
            out[id] = text.empty() ? Json(nullptr) : Json(RenderHtml(text));
            continue;
        }
        Json comments = value;
        for (Json& c : comments["comments"]) {
            for (const auto& rec : issue.comments) {
                if (rec.id == c.value("id", "")) {
                    c["body"] = RenderHtml(rec.body);
                }
            }
        }
        out[id] = std::move(comments);
    }
    return out;
}

} // namespace

// Fields are filtered first, renderedFields is built from the filtered set, and only then is
// fieldsOut moved into the result; moving it earlier would leave renderedFields an empty set to
// work from.
Json Store::RenderIssue(const IssueRec& issue, const RenderCtx& ctx, const IssueView& view) const {
    Json all = RenderFields(issue, ctx);
    Json fieldsOut = Json::object();
    for (auto& [id, value] : all.items()) {
        if (wantsField(view.fields, id)) {
            fieldsOut[id] = std::move(value);
        }
    }
    Json j = {
        {"expand",
         "renderedFields,names,schema,operations,editmeta,changelog,versionedRepresentations"},
        {"id", issue.id},
        {"self", IssueSelf(issue, ctx)},
        {"key", issue.key}};
    if (view.renderedFields) {
        j["renderedFields"] = renderedFields(*this, issue, fieldsOut);
    }
    if (view.properties) {
        j["properties"] = selectProperties(issue.properties, *view.properties);
    }
    j["fields"] = std::move(fieldsOut);
    const bool changelog = view.changelog;
    // The changelog holds every history entry on one page, so maxResults always equals total.
    if (changelog) {
        Json histories = Json::array();
        for (const auto& h : issue.history) {
            histories.push_back(RenderHistory(h, ctx));
        }
        j["changelog"] = {{"startAt", 0},
                          {"maxResults", histories.size()},
                          {"total", histories.size()},
                          {"histories", histories}};
    }
    return j;
}

// Builds one edit-metadata entry. hasDefaultValue is true for priority even when no default is
// configured. Array-typed fields offer add, set and remove; others offer set only.
Json Store::RenderFieldMeta(const FieldRec& f,
                            const IssueTypeRec& type,
                            const ProjectRec& project,
                            const RenderCtx& ctx) const {
    Json j = {{"required", IsRequired(f, type)},
              {"schema", f.schema},
              {"name", f.name},
              {"fieldId", f.id},
              {"key", f.id},
              {"hasDefaultValue", f.id == "priority"}};
    bool isArray = f.schema.value("type", "") == "array";
    j["operations"] = isArray ? Json{"add", "set", "remove"} : Json{"set"};
    Json allowed = Json::array();
    // The listed kinds always send allowedValues, even as [] (a project with no components, say);
    // a field with no allowedValues array of its own leaves the key out.
    bool hasAllowed = true;
    if (f.id == "priority") {
        for (const auto& p : priorities) {
            allowed.push_back(RenderPriority(p, ctx));
        }
    } else if (f.id == "components") {
        for (const auto& c : project.components) {
            allowed.push_back(RenderComponent(c, ctx));
        }
    } else if (f.id == "fixVersions" || f.id == "versions") {
        for (const auto& v : versions) {
            if (v.projectId == project.id) {
                allowed.push_back(RenderVersion(v, ctx));
            }
        }
    } else if (f.id == "security") {
        for (const auto& s : securityLevels) {
            allowed.push_back({{"self", apiPath(ctx, "securitylevel/" + s.id)},
                               {"id", s.id},
                               {"name", s.name},
                               {"description", s.description}});
        }
    } else if (f.id == "issuetype") {
        allowed.push_back(RenderIssueType(type, ctx));
    } else if (f.id == "project") {
        allowed.push_back(RenderProject(project, ctx, false));
    } else if (f.allowedValues.is_array()) {
        for (const auto& v : f.allowedValues) {
            Json a = v;
            if (v.contains("id")) {
                const Json& id = v["id"];
                a["self"] = apiPath(ctx,
                                    "customFieldOption/"
                                        + (id.is_string() ? id.get<std::string>() : id.dump()));
            }
            allowed.push_back(a);
        }
    } else {
        hasAllowed = false;
    }
    if (hasAllowed) {
        j["allowedValues"] = allowed;
    }
    // defaultValue is added only when defaultPriority is set and resolves to a stored priority.
    if (f.id == "priority" && !defaultPriority.empty()) {
        if (const auto* p = FindPriority(defaultPriority)) {
            j["defaultValue"] = RenderPriority(*p, ctx);
        }
    }
    return j;
}

// Goes by the text after the last dot, case-insensitively: "Report.PDF" gives application/pdf,
// while "archive.tar.gz", a name without a dot, or any unlisted extension gives
// application/octet-stream.
std::string GuessMimeType(std::string_view filename) {
    static const std::map<std::string, std::string> byExt = {{"txt", "text/plain"},
                                                             {"log", "text/plain"},
                                                             {"csv", "text/csv"},
                                                             {"json", "application/json"},
                                                             {"xml", "application/xml"},
                                                             {"pdf", "application/pdf"},
                                                             {"png", "image/png"},
                                                             {"jpg", "image/jpeg"},
                                                             {"jpeg", "image/jpeg"},
                                                             {"gif", "image/gif"},
                                                             {"zip", "application/zip"},
                                                             {"html", "text/html"},
                                                             {"md", "text/markdown"},
                                                             {"svg", "image/svg+xml"}};
    auto dot = filename.rfind('.');
    if (dot != std::string_view::npos) {
        if (auto it = byExt.find(Lower(filename.substr(dot + 1))); it != byExt.end()) {
            return it->second;
        }
    }
    return "application/octet-stream";
}

} // namespace quorvex::jirasim
