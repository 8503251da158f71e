// The seed format: reading a site's whole state from JSON, and writing it back.
#include "store.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quorvex::jirasim {
namespace {

// Builds a Store's whole state from a seed JSON object and writes it back under the same keys.
// LoadSeed reads scalar settings, then people, the catalogue and workflow, fields, projects with
// their service desks, and issues, in an order where each loader resolves names against what
// earlier ones stored; parent links follow in a second pass. Missing issue types, statuses,
// priorities, resolutions and transitions fall back to defaults, and generated ids start above
// every numeric id in the seed. The str helper reads a member as text, turning integers into
// decimal strings and null, missing or other values into the default. Dump writes the state out
// again.
std::string str(const Json& j, const char* key, std::string def = {}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        return def;
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_number_integer()) {
        return std::to_string(it->get<long long>());
    }
    return def;
}

// Reads a list member as strings. A missing key gives an empty list, and non-string elements are
// dumped, so [10, "Bug"] becomes 10 and Bug.
std::vector<std::string> strs(const Json& j, const char* key) {
    std::vector<std::string> out;
    for (const auto& v : j.value(key, Json::array())) {
        out.push_back(v.is_string() ? v.get<std::string>() : v.dump());
    }
    return out;
}

// The largest numeric "id" anywhere in the seed, so generated ids never collide with it.
long long maxId(const Json& j) {
    // Walks every nested object and array, so the ids of users, issues, comments and anything else
    // all count.
    long long best = 0;
    if (j.is_object()) {
        for (const auto& [k, v] : j.items()) {
            if (k == "id") {
                try {
                    // String ids count only through std::stoll: "10042" counts as 10042, while a
                    // name such as summary throws and is skipped by the empty catch. An
                    // out-of-range number is skipped the same way.
                    best = std::max(best,
                                    v.is_number_integer() ? v.get<long long>()
                                    : v.is_string()       ? std::stoll(v.get<std::string>())
                                                          : 0);
                } catch (const std::exception&) {
                }
            }
            // The recursion also enters the value under id itself, which adds nothing for numbers
            // and strings.
            best = std::max(best, maxId(v));
        }
    } else if (j.is_array()) {
        for (const auto& v : j) {
            best = std::max(best, maxId(v));
        }
    }
    return best;
}

// Jira's timestamp form 2024-03-05T14:07:09.123+0100 (fraction optional) to epoch ms.
Result<std::int64_t> parseTime(const std::string& s) {
    // sscanf must fill at least the six date and time fields. Anything after the seconds lands in
    // rest, which stays empty (zero-filled) when the string ends there.
    int y, mo, d, h, mi, sec;
    char rest[32] = {0};
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%31s", &y, &mo, &d, &h, &mi, &sec, rest)
        < 6) {
        return Fail("bad time '" + s + "'");
    }
    std::string r = rest;
    int ms = 0;
    // Cuts or pads the fraction to three digits: .5 gives 500 ms, .123456 gives 123 ms, and a bare
    // dot gives 0.
    if (!r.empty() && r[0] == '.') {
        size_t n = 1;
        std::string frac;
        while (n < r.size() && std::isdigit(static_cast<unsigned char>(r[n]))) {
            frac += r[n++];
        }
        frac = (frac + "000").substr(0, 3);
        ms = std::stoi(frac);
        r = r.substr(n);
    }
    int offset = 0;
    // Accepts only a five-character ±hhmm offset, a Z, or nothing; +01:00 has six characters and
    // is refused.
    if (r.size() == 5 && (r[0] == '+' || r[0] == '-')) {
        offset =
            (r[0] == '-' ? -1 : 1) * (std::stoi(r.substr(1, 2)) * 60 + std::stoi(r.substr(3, 2)));
    } else if (!r.empty() && r != "Z") {
        return Fail("bad time zone in '" + s + "'");
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // timegm reads the fields as UTC, so the zone offset is subtracted afterwards. For
    // 2024-03-05T14:07:09.123+0100, the offset is 60 minutes, the instant is 13:07:09 UTC, and the
    // result is that second times 1000 plus 123.
    std::int64_t epoch = static_cast<std::int64_t>(timegm(&tm));
    return (epoch - offset * 60) * 1000 + ms;
}

// Used only when the seed lists no issue types. The members are id, name, description, subtask and
// hierarchy level: Epic sits at 1, Sub-task at -1 and the rest at 0. That level decides which
// types get the parent field in Cloud.
std::vector<IssueTypeRec> defaultIssueTypes() {
    return {{"10000", "Epic", "A big user story that needs to be broken down.", false, 1},
            {"10001", "Story", "A user story.", false, 0},
            {"10002", "Task", "A task that needs to be done.", false, 0},
            {"10003", "Sub-task", "A small piece of work that's part of a larger task.", true, -1},
            {"10004",
             "Bug",
             "A problem which impairs or prevents the functions of the product.",
             false,
             0}};
}

// Used only when the seed lists no statuses. The first, To Do, becomes the initial status unless
// the workflow names another, and the categories drive the request status category and the default
// workflow's resolution.
std::vector<StatusRec> defaultStatuses() {
    return {{"1", "To Do", "", "new"},
            {"3", "In Progress", "", "indeterminate"},
            {"10000", "Done", "", "done"}};
}

// Jira's own resolutions: Server's classic list, Cloud's current one.
std::vector<NamedRec> defaultResolutions(bool cloud) {
    // Both lists hold a resolution named Done, which the default workflow looks up by name for
    // transitions into a done status. These lists replace the resolutions only when the seed has
    // no resolutions key at all.
    if (cloud) {
        return {{"10000", "Done", "Work has been completed on this issue.", ""},
                {"10001", "Won't Do", "This issue won't be actioned.", ""},
                {"10002", "Duplicate", "The problem is a duplicate of an existing issue.", ""},
                {"10003", "Cannot Reproduce", "This issue couldn't be reproduced.", ""}};
    }
    return {{"1", "Fixed", "A fix for this issue is checked into the tree and tested.", ""},
            {"2", "Won't Fix", "The problem described is an issue which will never be fixed.", ""},
            {"3", "Duplicate", "The problem is a duplicate of an existing issue.", ""},
            {"4", "Incomplete", "The problem is not completely described.", ""},
            {"5", "Cannot Reproduce", "All attempts at reproducing this issue failed.", ""},
            {"10000", "Done", "Work has been completed on this issue.", ""}};
}

// The fourth member is the status colour, which Dump writes back as statusColor. With these five,
// the default priority loadCatalogue picks is the middle one, id 3 (Medium).
std::vector<NamedRec> defaultPriorities() {
    return {{"1", "Highest", "", "#d04437"},
            {"2", "High", "", "#f15C75"},
            {"3", "Medium", "", "#f79232"},
            {"4", "Low", "", "#707070"},
            {"5", "Lowest", "", "#999999"}};
}

// Marks the field as a system field by storing its id as schema.system. For example,
// systemField("summary", "Summary", {type: string}, true) yields schema {type: string, system:
// summary} and a field required for all issue types.
FieldRec
systemField(const std::string& id, const std::string& name, Json schema, bool required = false) {
    schema["system"] = id;
    FieldRec f;
    f.id = id;
    f.name = name;
    f.schema = std::move(schema);
    f.requiredAll = required;
    return f;
}

} // namespace

namespace {

// Resolves issue-type references through FindIssueType and keeps their ids. References it cannot
// resolve are dropped without an error.
std::vector<std::string> typeIds(const Store& st, const std::vector<std::string>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) {
        if (const auto* t = st.FindIssueType(r)) {
            out.push_back(t->id);
        }
    }
    return out;
}

// Rebuilds st.fields from scratch, so it must run after issue types and security levels are
// loaded; loadFields calls it before applying the seed's own fields.
void loadSystemFields(Store& st) {
    std::vector<FieldRec> sys = {
        systemField("summary", "Summary", {{"type", "string"}}, true),
        systemField("issuetype", "Issue Type", {{"type", "issuetype"}}, true),
        systemField("project", "Project", {{"type", "project"}}, true),
        systemField("description", "Description", {{"type", "string"}}),
        systemField("priority", "Priority", {{"type", "priority"}}),
        systemField("labels", "Labels", {{"type", "array"}, {"items", "string"}}),
        systemField("components", "Component/s", {{"type", "array"}, {"items", "component"}}),
        systemField("fixVersions", "Fix Version/s", {{"type", "array"}, {"items", "version"}}),
        systemField("versions", "Affects Version/s", {{"type", "array"}, {"items", "version"}}),
        systemField("assignee", "Assignee", {{"type", "user"}}),
        systemField("reporter", "Reporter", {{"type", "user"}}),
        systemField("duedate", "Due Date", {{"type", "date"}}),
    };
    // The security field exists only when the seed defines security levels.
    if (!st.securityLevels.empty()) {
        sys.push_back(systemField("security", "Security Level", {{"type", "securitylevel"}}));
    }
    FieldRec parent = systemField("parent", "Parent", {{"type", "issuelink"}});
    // Sub-task types always take a parent. With the default types in Cloud, Story, Task, Bug and
    // Sub-task get the parent field while Epic, at level 1, does not; on Server only Sub-task
    // does.
    for (const auto& t : st.issueTypes) {
        // Cloud's issue hierarchy lets every level below epics have a parent.
        if (t.subtask || (st.cloud && t.hierarchyLevel <= 0)) {
            parent.issueTypes.push_back(t.id);
        }
    }
    parent.requiredFor = {};
    sys.push_back(parent);
    st.fields = sys;
}

Status loadFields(Store& st, const Json& seed) {
    loadSystemFields(st);
    // Each seed field either overrides the system field with the same id, starting from its
    // current record, or is appended as a new field. Only the keys present in the seed change an
    // overridden field.
    for (const auto& f : seed.value("fields", Json::array())) {
        std::string id = str(f, "id");
        if (id.empty()) {
            return Fail("seed: a field without \"id\"");
        }
        auto it = std::find_if(
            st.fields.begin(), st.fields.end(), [&](const FieldRec& r) { return r.id == id; });
        FieldRec rec = it != st.fields.end() ? *it : FieldRec{};
        rec.id = id;
        // The name falls back to the existing name, then to the id.
        rec.name = str(f, "name", rec.name.empty() ? id : rec.name);
        rec.custom = id.starts_with("customfield_");
        if (f.contains("schema")) {
            rec.schema = f["schema"];
        } else if (rec.custom) {
            rec.schema = {{"type", "string"}};
        }
        // A custom field without a schema first gets a string schema. A custom field without a
        // given customId takes the number after the 12-character customfield_ prefix, so
        // customfield_10010 gets customId 10010.
        if (rec.custom && !rec.schema.contains("customId")) {
            rec.schema["customId"] = std::stoll(id.substr(12));
        }
        if (f.contains("issueTypes")) {
            rec.issueTypes = typeIds(st, strs(f, "issueTypes"));
        }
        // required may be true (required for every issue type) or a list of issue types; false or
        // any other value clears both. For "required": ["Bug"], the field is required only for
        // Bug's id.
        if (f.contains("required")) {
            rec.requiredAll = f["required"].is_boolean() && f["required"].get<bool>();
            rec.requiredFor = f["required"].is_array() ? typeIds(st, strs(f, "required"))
                                                       : std::vector<std::string>{};
        }
        // allowedValues is kept as raw JSON and written back unchanged by Dump.
        if (f.contains("allowedValues")) {
            rec.allowedValues = f["allowedValues"];
        }
        if (it != st.fields.end()) {
            *it = rec;
        } else {
            st.fields.push_back(rec);
        }
    }
    return {};
}

Status loadWorkflow(Store& st, const Json& seed) {
    // Statuses without a category count as indeterminate. The defaults apply only when none are
    // listed.
    for (const auto& s : seed.value("statuses", Json::array())) {
        st.statuses.push_back({str(s, "id"),
                               str(s, "name"),
                               str(s, "description"),
                               str(s, "category", "indeterminate")});
    }
    if (st.statuses.empty()) {
        st.statuses = defaultStatuses();
    }
    Json wf = seed.value("workflow", Json::object());
    // The initial status defaults to the first status's id and must resolve, or the seed fails.
    const StatusRec* initial = st.FindStatus(str(wf, "initial", st.statuses.front().id));
    if (initial == nullptr) {
        return Fail("seed: unknown initial status");
    }
    st.initialStatus = initial->id;
    for (const auto& t : wf.value("transitions", Json::array())) {
        // resolution starts as nullopt, so a transition without that key leaves an issue's
        // resolution alone. An empty string clears it, and an id sets it. Dump writes these three
        // states back as absent, null and the id.
        TransitionRec rec{str(t, "id"), str(t, "name"), {}, {}, std::nullopt};
        // Every from status must resolve. An empty from list is kept as it is.
        for (const auto& from : strs(t, "from")) {
            const StatusRec* s = st.FindStatus(from);
            if (s == nullptr) {
                return Fail("seed: transition " + rec.id + " from unknown status " + from);
            }
            rec.from.push_back(s->id);
        }
        const StatusRec* to = st.FindStatus(str(t, "to"));
        if (to == nullptr) {
            return Fail("seed: transition " + rec.id + " to unknown status");
        }
        rec.to = to->id;
        if (auto it = t.find("resolution"); it != t.end()) {
            // A resolution name or id resolves; null or "" reopens (clears it).
            const std::string name = it->is_string() ? it->get<std::string>() : "";
            const NamedRec* r = name.empty() ? nullptr : st.FindResolution(name);
            if (!name.empty() && r == nullptr) {
                return Fail("seed: transition " + rec.id + " sets unknown resolution " + name);
            }
            rec.resolution = r ? r->id : "";
        }
        st.transitions.push_back(rec);
    }
    // Defaults apply only when the key is missing, so "transitions": [] leaves the workflow with
    // none. Resolutions are already loaded here because loadCatalogue calls this last.
    if (!wf.contains("transitions")) {
        // Like Jira's simplified workflow: into a done status resolves as Done, out of it
        // clears the resolution.
        const NamedRec* done = st.FindResolution("Done");
        int n = 1;
        for (const auto& s : st.statuses) {
            // Adds one transition into each status, with ids 11, 21, 31 and so on and the status's
            // name as its name. With the default statuses, that gives 11 to To Do, 21 to In
            // Progress and 31 to Done. Only the last sets the Done resolution; the others carry an
            // empty string and so clear it.
            st.transitions.push_back({std::to_string(10 * n++ + 1),
                                      s.name,
                                      {},
                                      s.id,
                                      s.category == "done" && done ? done->id : ""});
        }
    }
    return {};
}

Status loadPeople(Store& st, const Json& seed) {
    for (const auto& u : seed.value("users", Json::array())) {
        // Users default to active and administrator. key falls back to name, and displayName falls
        // back to name or, when that is empty, to accountId.
        UserRec rec{str(u, "name"),
                    str(u, "key"),
                    str(u, "accountId"),
                    str(u, "displayName"),
                    str(u, "emailAddress"),
                    str(u, "password"),
                    str(u, "token"),
                    u.value("active", true),
                    u.value("administrator", true),
                    str(u, "timeZone"),
                    u.value("failedLogins", 0)};
        // A user's time zone, when given, must be one ZoneOffsetMinutes accepts, the same check
        // the site zone gets.
        if (!rec.timeZone.empty() && !ZoneOffsetMinutes(rec.timeZone)) {
            return Fail("seed: user " + rec.name + rec.accountId + " has the time zone \""
                        + rec.timeZone + "\", which is not UTC, GMT+hh:mm or +hhmm");
        }
        if (rec.key.empty()) {
            rec.key = rec.name;
        }
        if (rec.displayName.empty()) {
            rec.displayName = rec.name.empty() ? rec.accountId : rec.name;
        }
        // Cloud identifies users by accountId and Server by name, so each flavour requires its
        // own; LoadSeed sets cloud before this runs.
        if (st.cloud && rec.accountId.empty()) {
            return Fail("seed: a Cloud user needs an \"accountId\"");
        }
        if (!st.cloud && rec.name.empty()) {
            return Fail("seed: a Server user needs a \"name\"");
        }
        st.users.push_back(rec);
    }
    return {};
}

Status loadProjects(Store& st, const Json& seed) {
    // Projects must follow issue types and users, since they resolve issue types and the lead. A
    // missing id comes from NewId, a missing name from the key, and a negative lastIssueNumber
    // becomes 0.
    for (const auto& p : seed.value("projects", Json::array())) {
        ProjectRec rec;
        rec.key = str(p, "key");
        rec.id = str(p, "id");
        if (rec.id.empty()) {
            rec.id = st.NewId();
        }
        rec.name = str(p, "name", rec.key);
        rec.projectTypeKey = str(p, "projectTypeKey", "software");
        rec.description = str(p, "description");
        rec.style = str(p, "style", "classic");
        rec.lastIssueNumber = std::max(0, p.value("lastIssueNumber", 0));
        // Accepts only the classic and next-gen styles.
        if (rec.style != "classic" && rec.style != "next-gen") {
            return Fail("seed: project style \"" + rec.style
                        + "\" is neither classic nor next-gen");
        }
        rec.lead = st.FindUser(str(p, "lead"));
        // A component may be a bare name string or an object; either way, a missing id is
        // generated.
        for (const auto& c : p.value("components", Json::array())) {
            NamedRec comp = c.is_string()
                                ? NamedRec{st.NewId(), c.get<std::string>(), "", ""}
                                : NamedRec{str(c, "id"), str(c, "name"), str(c, "description"), ""};
            if (comp.id.empty()) {
                comp.id = st.NewId();
            }
            rec.components.push_back(comp);
        }
        // Versions are stored in st.versions, tagged with this project's id, not inside the
        // project record. A bare string is a version name with every other property at its
        // default.
        for (const auto& v : p.value("versions", Json::array())) {
            VersionRec ver;
            ver.name = v.is_string() ? v.get<std::string>() : str(v, "name");
            ver.id = v.is_object() ? str(v, "id") : "";
            if (ver.id.empty()) {
                ver.id = st.NewId();
            }
            if (v.is_object()) {
                ver.description = str(v, "description");
                ver.releaseDate = str(v, "releaseDate");
                ver.startDate = str(v, "startDate");
                ver.released = v.value("released", false);
                ver.archived = v.value("archived", false);
            }
            ver.projectId = rec.id;
            st.versions.push_back(ver);
        }
        // A listed issueTypes resolves through typeIds, dropping unknown names, so "issueTypes":
        // [] gives the project no types at all. Without the key, the project gets every issue type
        // of the site.
        rec.issueTypeIds = p.contains("issueTypes") ? typeIds(st, strs(p, "issueTypes"))
                                                    : std::vector<std::string>{};
        if (!p.contains("issueTypes")) {
            for (const auto& t : st.issueTypes) {
                rec.issueTypeIds.push_back(t.id);
            }
        }
        if (rec.key.empty()) {
            return Fail("seed: a project without \"key\"");
        }
        st.projects.push_back(rec);
    }
    // Service desks are read after all projects, so a desk may name any project in whatever form
    // FindProject accepts.
    for (const auto& sd : seed.value("serviceDesks", Json::array())) {
        const ProjectRec* p = st.FindProject(str(sd, "project"));
        if (p == nullptr) {
            return Fail("seed: service desk of unknown project " + str(sd, "project"));
        }
        ServiceDeskRec rec{str(sd, "id", st.NewId()), p->id, {}};
        for (const auto& rt : sd.value("requestTypes", Json::array())) {
            // A request type's issue type defaults to the project's first issue type. An
            // unresolved one leaves issueTypeId empty rather than failing.
            const IssueTypeRec* t = st.FindIssueType(
                str(rt, "issueType", p->issueTypeIds.empty() ? "" : p->issueTypeIds.front()));
            RequestTypeRec r{str(rt, "id", st.NewId()),
                             str(rt, "name"),
                             str(rt, "description"),
                             t ? t->id : "",
                             strs(rt, "fields"),
                             strs(rt, "requiredFields")};
            // Empty lists, given or not, default to summary and description as fields and summary
            // as required, so "requiredFields": [] still requires summary.
            if (r.fields.empty()) {
                r.fields = {"summary", "description"};
            }
            if (r.requiredFields.empty()) {
                r.requiredFields = {"summary"};
            }
            rec.requestTypes.push_back(r);
        }
        st.serviceDesks.push_back(rec);
    }
    return {};
}

Status loadCatalogue(Store& st, const Json& seed) {
    // A missing hierarchyLevel is -1 for sub-task types and 0 otherwise.
    for (const auto& t : seed.value("issueTypes", Json::array())) {
        IssueTypeRec rec{
            str(t, "id"), str(t, "name"), str(t, "description"), t.value("subtask", false), 0};
        rec.hierarchyLevel = t.value("hierarchyLevel", rec.subtask ? -1 : 0);
        if (rec.id.empty()) {
            rec.id = st.NewId();
        }
        st.issueTypes.push_back(rec);
    }
    if (st.issueTypes.empty()) {
        st.issueTypes = defaultIssueTypes();
    }
    for (const auto& p : seed.value("priorities", Json::array())) {
        st.priorities.push_back(
            {str(p, "id"), str(p, "name"), str(p, "description"), str(p, "statusColor")});
    }
    if (st.priorities.empty()) {
        st.priorities = defaultPriorities();
    }
    Json scheme = seed.value("priorityScheme", Json::object());
    // Without a default in the scheme, the priority at index size/2 is taken, which is the third
    // with either five or four priorities. An unknown default leaves defaultPriority empty.
    const NamedRec* def =
        st.FindPriority(str(scheme, "default", st.priorities[st.priorities.size() / 2].id));
    st.defaultPriority = def ? def->id : "";
    std::vector<std::string> options;
    for (const auto& p : st.priorities) {
        options.push_back(p.id);
    }
    // The scheme id is stored as a number, parsed by std::stoll with "1" as the default. optionIds
    // default to every priority id, and defaultScheme defaults to true only when the seed gives no
    // scheme id.
    st.priorityScheme = {
        {"id", std::stoll(str(scheme, "id", "1"))},
        {"name", str(scheme, "name", "Default priority scheme")},
        {"description", str(scheme, "description", "")},
        {"defaultOptionId", st.defaultPriority},
        {"optionIds",
         scheme.contains("optionIds") ? Json(strs(scheme, "optionIds")) : Json(options)},
        {"defaultScheme", scheme.value("defaultScheme", !scheme.contains("id"))}};
    for (const auto& s : seed.value("securityLevels", Json::array())) {
        st.securityLevels.push_back({str(s, "id"), str(s, "name"), str(s, "description"), ""});
    }
    for (const auto& r : seed.value("resolutions", Json::array())) {
        NamedRec rec{str(r, "id"), str(r, "name"), str(r, "description"), ""};
        if (rec.id.empty()) {
            rec.id = st.NewId();
        }
        st.resolutions.push_back(rec);
    }
    // Unlike issue types and priorities, resolutions fall back to the defaults only when the key
    // is absent, so "resolutions": [] means the site has none.
    if (!seed.contains("resolutions")) {
        st.resolutions = defaultResolutions(st.cloud);
    }
    // The workflow is loaded last because its transitions resolve resolution names.
    return loadWorkflow(st, seed);
}

} // namespace

// Builds one issue from its seed object, resolving every name against the catalogue, projects and
// users already loaded, and appends it to issues. Any unresolvable project, type, status,
// priority, request type, version or resolution fails the issue.
Result<IssueRec*> Store::SeedIssue(const Json& s) {
    std::string key = str(s, "key");
    // Without a project member, the key's prefix is used: ABC-12 names ABC. A key with no '-' is
    // used whole, and an empty key leaves nothing to find, so a keyless issue must name its
    // project.
    const ProjectRec* project = FindProject(str(s, "project", key.substr(0, key.rfind('-'))));
    // The issue type defaults to the name Task; status and priority default to the site's initial
    // status and default priority.
    const IssueTypeRec* type = FindIssueType(str(s, "issuetype", "Task"));
    if (project == nullptr || type == nullptr) {
        return Fail("seed: issue " + key + " has an unknown project or issue type");
    }
    const StatusRec* status = FindStatus(str(s, "status", initialStatus));
    const NamedRec* prio = FindPriority(str(s, "priority", defaultPriority));
    if (status == nullptr || prio == nullptr) {
        return Fail("seed: issue " + key + " has an unknown status or priority");
    }
    IssueRec i;
    i.id = str(s, "id");
    if (i.id.empty()) {
        i.id = NewId();
    }
    // A keyless issue gets its number from NextIssueNumber and the project's key as prefix.
    if (key.empty()) {
        key = project->key + "-" + std::to_string(NextIssueNumber(project->id));
    }
    i.key = key;
    i.projectId = project->id;
    i.issueTypeId = type->id;
    i.statusId = status->id;
    i.priorityId = prio->id;
    i.summary = str(s, "summary");
    if (s.contains("requestType")) {
        const RequestTypeRec* rt = FindRequestType(str(s, "requestType"));
        if (rt == nullptr) {
            return Fail("seed: issue " + key + " has an unknown request type");
        }
        i.requestTypeId = rt->id;
    }
    i.description = str(s, "description");
    i.duedate = str(s, "duedate");
    i.assignee = FindUser(str(s, "assignee"));
    i.reporter = FindUser(str(s, "reporter"));
    i.labels = strs(s, "labels");
    if (const NamedRec* sec = s.contains("security") ? FindSecurity(str(s, "security")) : nullptr) {
        i.securityId = sec->id;
    }
    // Components match a project component by name or id. Unmatched ones are skipped, whereas an
    // unknown version fails the issue.
    for (const auto& c : strs(s, "components")) {
        for (const auto& pc : project->components) {
            if (pc.name == c || pc.id == c) {
                i.componentIds.push_back(pc.id);
            }
        }
    }
    // The same loop serves fixVersions and versions, each writing through its own pointer into the
    // issue.
    for (auto [field, out] :
         {std::pair{"fixVersions", &i.fixVersionIds}, std::pair{"versions", &i.versionIds}}) {
        for (const auto& v : strs(s, field)) {
            const VersionRec* ver = FindVersionByName(project->id, v);
            if (ver == nullptr) {
                return Fail("seed: issue " + key + " names unknown version " + v);
            }
            out->push_back(ver->id);
        }
    }
    i.custom = s.value("customfields", Json::object());
    std::int64_t now = NowMs();
    // Timestamps use parseTime's format. A missing created becomes NowMs(), and comments,
    // attachments and change-log entries without one inherit the issue's created time.
    i.created = s.contains("created") ? QUORVEX_TRY(parseTime(str(s, "created"))) : now;
    for (const auto& c : s.value("comments", Json::array())) {
        CommentRec rec;
        // Comment ids default to NewId. updateAuthor defaults to the author, updated to created,
        // and public to true, while visibility stays raw JSON or null.
        rec.id = str(c, "id", NewId());
        rec.issueId = i.id;
        rec.body = str(c, "body");
        rec.author = FindUser(str(c, "author"));
        rec.updateAuthor =
            c.contains("updateAuthor") ? FindUser(str(c, "updateAuthor")) : rec.author;
        rec.created = c.contains("created") ? QUORVEX_TRY(parseTime(str(c, "created"))) : i.created;
        rec.updated =
            c.contains("updated") ? QUORVEX_TRY(parseTime(str(c, "updated"))) : rec.created;
        rec.isPublic = c.value("public", true);
        rec.visibility = c.value("visibility", Json());
        i.comments.push_back(rec);
    }
    for (const auto& a : s.value("attachments", Json::array())) {
        AttachmentRec rec;
        rec.id = str(a, "id", NewId());
        rec.issueId = i.id;
        rec.filename = str(a, "filename");
        // Writes the seed content to a file and takes its byte length as the size; mimeType falls
        // back to GuessMimeType on the file name. The record goes into the shared attachments map
        // keyed by id, so a repeated id replaces the earlier record.
        std::string content = str(a, "content");
        rec.file = QUORVEX_TRY(WriteAttachmentFile(content));
        rec.size = content.size();
        rec.mimeType = str(a, "mimeType", GuessMimeType(rec.filename));
        rec.author = FindUser(str(a, "author"));
        rec.created = a.contains("created") ? QUORVEX_TRY(parseTime(str(a, "created"))) : i.created;
        i.attachmentIds.push_back(rec.id);
        attachments[rec.id] = rec;
    }
    for (const auto& l : s.value("remoteLinks", Json::array())) {
        // A link without an object member is taken as the object itself and wrapped: {url: X}
        // becomes {object: {url: X}}. A missing id becomes a fresh numeric NewId.
        Json link = l.contains("object") ? l : Json{{"object", l}};
        if (!link.contains("id")) {
            link["id"] = std::stoll(NewId());
        }
        i.remoteLinks.push_back(link);
    }
    // Copies the seed's properties key by key into the issue's properties.
    const Json properties = s.value("properties", Json::object());
    for (const auto& [k, v] : properties.items()) {
        i.properties[k] = v;
    }
    for (const auto& h : s.value("changelog", Json::array())) {
        HistoryRec rec;
        rec.id = str(h, "id", NewId());
        rec.author = FindUser(str(h, "author"));
        rec.created = h.contains("created") ? QUORVEX_TRY(parseTime(str(h, "created"))) : i.created;
        rec.items = h.value("items", Json::array());
        i.history.push_back(rec);
    }
    // The resolution resolves through FindResolution. A resolutiondate is refused without a
    // resolution, and a resolution without a date gets one in settleUpdated.
    if (s.contains("resolution")) {
        const NamedRec* r = FindResolution(str(s, "resolution"));
        if (r == nullptr) {
            return Fail("seed: issue " + key + " has the unknown resolution "
                        + str(s, "resolution"));
        }
        i.resolutionId = r->id;
    }
    if (s.contains("resolutiondate")) {
        if (i.resolutionId.empty()) {
            return Fail("seed: issue " + key + " has a resolutiondate but no resolution");
        }
        i.resolutionDate = QUORVEX_TRY(parseTime(str(s, "resolutiondate")));
    }
    // settleUpdated must run after comments, attachments, history and resolution are filled in,
    // since it compares all of them.
    QUORVEX_TRY(settleUpdated(i, s));
    issues.push_back(std::move(i));
    // A seed that names its keys still moves the project's counter past them.
    if (ProjectRec* p = FindProject(project->id)) {
        // The project is looked up again to get a mutable record, because project is a const
        // pointer. For example, key ABC-12 raises lastIssueNumber to at least 12.
        p->lastIssueNumber =
            std::max(p->lastIssueNumber, std::stoi(key.substr(key.rfind('-') + 1)));
    }
    return &issues.back();
}

// "updated" as Jira keeps it: never older than the issue's newest comment, attachment,
// change-log entry or resolution. A seed without it gets that time; a seed that gives an
// older one is refused, naming what is newer.
Status Store::settleUpdated(IssueRec& i, const Json& s) const {
    // newest starts at creation and moves only on a strictly later time, so a tie keeps the
    // earlier label. Example: with created at 10:00, a comment updated at 11:00 and an attachment
    // at 10:30, newest is 11:00 and what is the comment. A seed updated of 10:45 is then refused,
    // and a missing one becomes 11:00.
    std::int64_t newest = i.created;
    std::string what = "creation";
    const auto consider = [&](std::int64_t ms, const std::string& item) {
        if (ms > newest) {
            newest = ms;
            what = item;
        }
    };
    for (const auto& c : i.comments) {
        // A comment counts by the later of its created and updated times.
        consider(std::max(c.created, c.updated), "comment " + c.id);
    }
    for (const auto& id : i.attachmentIds) {
        consider(attachments.at(id).created, "attachment " + id);
    }
    for (const auto& h : i.history) {
        consider(h.created, "change-log entry " + h.id);
    }
    // The resolution date counts only when the seed gave one. A resolved issue without it takes
    // the final updated time as its resolution date below.
    if (s.contains("resolutiondate")) {
        consider(i.resolutionDate, "resolution");
    }
    if (!s.contains("updated")) {
        i.updated = newest;
        // A resolutionDate of 0 means unset here.
        if (!i.resolutionId.empty() && i.resolutionDate == 0) {
            i.resolutionDate = newest;
        }
        return {};
    }
    i.updated = QUORVEX_TRY(parseTime(str(s, "updated")));
    if (i.updated < newest) {
        return Fail("seed: issue " + i.key + " has \"updated\" " + str(s, "updated")
                    + ", older than its " + what + " (" + FormatTime(newest)
                    + "); Jira's \"updated\" is never older than what happened to the issue");
    }
    if (!i.resolutionId.empty() && i.resolutionDate == 0) {
        i.resolutionDate = i.updated;
    }
    return {};
}

Status Store::LoadSeed(const Json& seed) {
    if (!seed.is_object()) {
        return Fail("seed: a site must be a JSON object");
    }
    // Generated ids start after the largest numeric id in the seed, or at firstId (default 10000)
    // if that is higher. With ids up to 10420 the next is 10421, while firstId 20000 starts at
    // 20000. This must come before every loader because they call NewId.
    nextId = std::max<std::int64_t>(seed.value("firstId", std::int64_t{10000}), maxId(seed) + 1);
    name = str(seed, "name");
    // flavour is matched after Lower, so Cloud and cloud are read the same way.
    std::string flavour = Lower(str(seed, "flavour", "server"));
    if (flavour != "server" && flavour != "cloud") {
        return Fail("seed: \"flavour\" must be \"server\" or \"cloud\"");
    }
    cloud = flavour == "cloud";
    contextPath = str(seed, "contextPath");
    // Normalises contextPath to one leading slash and no trailing one: jira/ becomes /jira, and /
    // becomes empty.
    while (!contextPath.empty() && contextPath.back() == '/') {
        contextPath.pop_back();
    }
    if (!contextPath.empty() && contextPath.front() != '/') {
        contextPath.insert(0, "/");
    }
    // The site zone defaults to +0000 and must be a form ZoneOffsetMinutes accepts.
    zone = str(seed, "timeZone", "+0000");
    if (!ZoneOffsetMinutes(zone)) {
        return Fail("seed: \"timeZone\" " + zone + " is not UTC, GMT+hh:mm or +hhmm");
    }
    // Current Jira Cloud has only the enhanced search; a seed may still ask for the old one.
    const std::string searchApi = str(seed, "searchApi", cloud ? "enhanced" : "legacy");
    if (searchApi != "legacy" && searchApi != "enhanced") {
        return Fail("seed: \"searchApi\" must be \"legacy\" or \"enhanced\"");
    }
    legacySearch = searchApi == "legacy";
    serverVersion = str(seed, "version", cloud ? "1001.0.0-SNAPSHOT" : "8.20.10");
    // version defaults by flavour and must start with a digit.
    if (serverVersion.empty() || !std::isdigit(static_cast<unsigned char>(serverVersion[0]))) {
        return Fail("seed: \"version\" must begin with a number, as 9.12.0 does");
    }
    // Negative counts and delays become 0, while enhancedPageCap and commentPageSize are kept at 1
    // or more. createMetaPageSize is taken as given, and clockSkewSeconds may be negative; it is
    // stored in milliseconds.
    captchaAfterFailedLogins = std::max(0, seed.value("captchaAfterFailedLogins", 0));
    clockSkewMs = seed.value("clockSkewSeconds", std::int64_t{0}) * 1000;
    burstLimit = std::max(0, seed.value("burstLimit", 0));
    issueWriteLimit = std::max(0, seed.value("issueWriteLimit", 0));
    latencyMs = std::max(0, seed.value("latencyMs", 0));
    searchLag = std::max(0, seed.value("searchLag", 0));
    enhancedPageCap = std::max(1, seed.value("enhancedPageCap", 100));
    createMetaPageSize = seed.value("createMetaPageSize", 50);
    commentPageSize = std::max(1, seed.value("commentPageSize", 5000));
    // Attachment downloads are either sized or chunked. attachmentSizeLimit is read as an unsigned
    // number with default 0.
    const std::string downloads = str(seed, "attachmentDownloads", "sized");
    if (downloads != "sized" && downloads != "chunked") {
        return Fail("seed: \"attachmentDownloads\" must be \"sized\" or \"chunked\"");
    }
    chunkedDownloads = downloads == "chunked";
    attachmentSizeLimit = seed.value("attachmentSizeLimit", std::uint64_t{0});
    // The loaders run in dependency order: users before anything that names them, issue types
    // before the fields and projects that resolve them, and projects with their desks before
    // issues.
    QUORVEX_TRY(loadPeople(*this, seed));
    QUORVEX_TRY(loadCatalogue(*this, seed));
    QUORVEX_TRY(loadFields(*this, seed));
    QUORVEX_TRY(loadProjects(*this, seed));
    const Json seedIssues = seed.value("issues", Json::array());
    for (const auto& s : seedIssues) {
        QUORVEX_TRY(SeedIssue(s));
    }
    // Parents may be named before they appear in the list.
    for (size_t n = 0; n < seedIssues.size(); ++n) {
        // issues[n] pairs with seedIssues[n] because each SeedIssue appends exactly one issue;
        // this holds when the store had no issues before LoadSeed. The parent is found through
        // FindIssue, and its id is stored.
        std::string parent = str(seedIssues[n], "parent");
        if (!parent.empty()) {
            const IssueRec* p = FindIssue(parent);
            if (p == nullptr) {
                return Fail("seed: issue " + issues[n].key + " has unknown parent " + parent);
            }
            issues[n].parentId = p->id;
        }
    }
    return {};
}

// Writes the state under the keys LoadSeed reads, with firstId set to nextId, so a reloaded site
// keeps generating ids above every existing one.
Json Store::Dump() const {
    Json out = {{"name", name},
                {"flavour", cloud ? "cloud" : "server"},
                {"contextPath", contextPath},
                {"timeZone", zone},
                {"searchApi", legacySearch ? "legacy" : "enhanced"},
                {"searchLag", searchLag},
                {"enhancedPageCap", enhancedPageCap},
                {"createMetaPageSize", createMetaPageSize},
                {"commentPageSize", commentPageSize},
                {"attachmentDownloads", chunkedDownloads ? "chunked" : "sized"},
                {"attachmentSizeLimit", attachmentSizeLimit},
                {"version", serverVersion},
                {"captchaAfterFailedLogins", captchaAfterFailedLogins},
                {"clockSkewSeconds", clockSkewMs.load() / 1000},
                {"burstLimit", burstLimit.load()},
                {"issueWriteLimit", issueWriteLimit.load()},
                {"latencyMs", latencyMs.load()},
                {"firstId", nextId}};
    // Users are held as indexes. A negative index is written as null, and any other index through
    // UserId.
    auto userRef = [&](int u) { return u < 0 ? Json(nullptr) : Json(UserId(u)); };
    Json us = Json::array();
    for (const auto& u : users) {
        Json j = {{"name", u.name},
                  {"key", u.key},
                  {"accountId", u.accountId},
                  {"displayName", u.displayName},
                  {"emailAddress", u.email},
                  {"active", u.active},
                  {"administrator", u.administrator},
                  {"failedLogins", u.failedLogins}};
        if (!u.timeZone.empty()) {
            j["timeZone"] = u.timeZone;
        }
        // Credentials stay in the seed file they came from; a dump never repeats them.
        us.push_back(j);
    }
    out["users"] = us;
    Json types = Json::array();
    for (const auto& t : issueTypes) {
        types.push_back({{"id", t.id},
                         {"name", t.name},
                         {"description", t.description},
                         {"subtask", t.subtask},
                         {"hierarchyLevel", t.hierarchyLevel}});
    }
    out["issueTypes"] = types;
    Json sts = Json::array();
    for (const auto& s : statuses) {
        sts.push_back({{"id", s.id},
                       {"name", s.name},
                       {"description", s.description},
                       {"category", s.category}});
    }
    out["statuses"] = sts;
    Json trs = Json::array();
    for (const auto& t : transitions) {
        Json j = {{"id", t.id}, {"name", t.name}, {"from", t.from}, {"to", t.to}};
        // A transition that leaves the resolution alone has no resolution key. One that clears it
        // writes null, which loadWorkflow reads back as clearing.
        if (t.resolution) {
            j["resolution"] = t.resolution->empty() ? Json(nullptr) : Json(*t.resolution);
        }
        trs.push_back(j);
    }
    out["workflow"] = {{"initial", initialStatus}, {"transitions", trs}};
    Json prs = Json::array();
    for (const auto& p : priorities) {
        prs.push_back({{"id", p.id},
                       {"name", p.name},
                       {"description", p.description},
                       {"statusColor", p.extra}});
    }
    out["priorities"] = prs;
    // The scheme id is held as a number but written as a string, which str reads back either way.
    // default holds the id of the default priority.
    out["priorityScheme"] = {{"id", std::to_string(priorityScheme["id"].get<long long>())},
                             {"name", priorityScheme["name"]},
                             {"description", priorityScheme["description"]},
                             {"default", defaultPriority},
                             {"optionIds", priorityScheme["optionIds"]},
                             {"defaultScheme", priorityScheme["defaultScheme"]}};
    Json secs = Json::array();
    for (const auto& s : securityLevels) {
        secs.push_back({{"id", s.id}, {"name", s.name}, {"description", s.description}});
    }
    out["securityLevels"] = secs;
    Json ress = Json::array();
    for (const auto& r : resolutions) {
        ress.push_back({{"id", r.id}, {"name", r.name}, {"description", r.description}});
    }
    out["resolutions"] = ress;
    Json fs = Json::array();
    for (const auto& f : fields) {
        Json j = {
            {"id", f.id}, {"name", f.name}, {"schema", f.schema}, {"issueTypes", f.issueTypes}};
        // required is true for a field required everywhere; otherwise it is the list of issue-type
        // ids. An empty list is read back by loadFields as not required.
        j["required"] = f.requiredAll ? Json(true) : Json(f.requiredFor);
        if (!f.allowedValues.is_null()) {
            j["allowedValues"] = f.allowedValues;
        }
        fs.push_back(j);
    }
    out["fields"] = fs;
    Json ps = Json::array();
    for (const auto& p : projects) {
        Json comps = Json::array();
        for (const auto& c : p.components) {
            comps.push_back({{"id", c.id}, {"name", c.name}, {"description", c.description}});
        }
        Json vers = Json::array();
        // Versions live in one store-wide list, so each project picks out its own by projectId.
        for (const auto& v : versions) {
            if (v.projectId == p.id) {
                vers.push_back({{"id", v.id},
                                {"name", v.name},
                                {"description", v.description},
                                {"releaseDate", v.releaseDate},
                                {"startDate", v.startDate},
                                {"released", v.released},
                                {"archived", v.archived}});
            }
        }
        ps.push_back({{"key", p.key},
                      {"id", p.id},
                      {"name", p.name},
                      {"projectTypeKey", p.projectTypeKey},
                      {"description", p.description},
                      {"style", p.style},
                      {"lead", userRef(p.lead)},
                      {"components", comps},
                      {"versions", vers},
                      {"issueTypes", p.issueTypeIds},
                      {"lastIssueNumber", p.lastIssueNumber}});
    }
    out["projects"] = ps;
    Json sds = Json::array();
    for (const auto& sd : serviceDesks) {
        Json rts = Json::array();
        for (const auto& r : sd.requestTypes) {
            rts.push_back({{"id", r.id},
                           {"name", r.name},
                           {"description", r.description},
                           {"issueType", r.issueTypeId},
                           {"fields", r.fields},
                           {"requiredFields", r.requiredFields}});
        }
        // Each desk records its project by key, which loadProjects resolves again through
        // FindProject.
        const ProjectRec* p = FindProject(sd.projectId);
        sds.push_back({{"id", sd.id}, {"project", p ? p->key : ""}, {"requestTypes", rts}});
    }
    out["serviceDesks"] = sds;
    Json is = Json::array();
    for (const auto& i : issues) {
        const ProjectRec* p = FindProject(i.projectId);
        const IssueRec* parent = i.parentId.empty() ? nullptr : FindIssue(i.parentId);
        // Issue references are written as ids (issue type, status, priority, components,
        // versions), the project and parent as keys, and all times through FormatTime.
        Json j = {{"id", i.id},
                  {"key", i.key},
                  {"project", p ? p->key : ""},
                  {"issuetype", i.issueTypeId},
                  {"status", i.statusId},
                  {"priority", i.priorityId},
                  {"summary", i.summary},
                  {"description", i.description},
                  {"labels", i.labels},
                  {"components", i.componentIds},
                  {"fixVersions", i.fixVersionIds},
                  {"versions", i.versionIds},
                  {"assignee", userRef(i.assignee)},
                  {"reporter", userRef(i.reporter)},
                  {"created", FormatTime(i.created)},
                  {"updated", FormatTime(i.updated)},
                  {"customfields", i.custom}};
        if (!i.requestTypeId.empty()) {
            j["requestType"] = i.requestTypeId;
        }
        if (!i.duedate.empty()) {
            j["duedate"] = i.duedate;
        }
        if (!i.resolutionId.empty()) {
            j["resolution"] = i.resolutionId;
            j["resolutiondate"] = FormatTime(i.resolutionDate);
        }
        if (!i.securityId.empty()) {
            j["security"] = i.securityId;
        }
        if (parent != nullptr) {
            j["parent"] = parent->key;
        }
        Json cs = Json::array();
        for (const auto& c : i.comments) {
            Json cj = {{"id", c.id},
                       {"author", userRef(c.author)},
                       {"updateAuthor", userRef(c.updateAuthor)},
                       {"body", c.body},
                       {"created", FormatTime(c.created)},
                       {"updated", FormatTime(c.updated)},
                       {"public", c.isPublic}};
            if (!c.visibility.is_null()) {
                cj["visibility"] = c.visibility;
            }
            cs.push_back(cj);
        }
        j["comments"] = cs;
        Json as = Json::array();
        for (const auto& id : i.attachmentIds) {
            const AttachmentRec& a = attachments.at(id);
            Json aj = {{"id", a.id},
                       {"filename", a.filename},
                       {"mimeType", a.mimeType},
                       {"author", userRef(a.author)},
                       {"created", FormatTime(a.created)},
                       {"size", a.size}};
            // Content is inlined only for attachments of at most 1 MiB (1048576 bytes); larger
            // ones carry only their metadata.
            if (a.size <= 1024 * 1024) {
                std::ifstream in(a.file, std::ios::binary);
                std::stringstream buf;
                buf << in.rdbuf();
                aj["content"] = buf.str();
            }
            as.push_back(aj);
        }
        j["attachments"] = as;
        j["remoteLinks"] = i.remoteLinks;
        // Copies the properties member by member into a JSON object.
        Json props = Json::object();
        for (const auto& [k, v] : i.properties) {
            props[k] = v;
        }
        j["properties"] = props;
        Json hs = Json::array();
        for (const auto& h : i.history) {
            hs.push_back({{"id", h.id},
                          {"author", userRef(h.author)},
                          {"created", FormatTime(h.created)},
                          {"items", h.items}});
        }
        j["changelog"] = hs;
        is.push_back(j);
    }
    out["issues"] = is;
    return out;
}

} // namespace quorvex::jirasim
