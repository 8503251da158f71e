// Metadata and catalogue resources: create metadata, projects, versions, priorities,
// statuses, fields, users, and the Cloud catalogue reads (workflows, schemes, searches).
#include "routes.hpp"

#include <set>
#include <sstream>

namespace quorvex::jirasim {
namespace {

// This uses the same version group as the issue routes, so captures in the paths below start at 1.
const std::string kApi = "rest/api/(?:2|latest|3)/";

// Sends the 404 itself when FindProject finds nothing, so callers only return on nullptr. The
// message repeats the reference as given.
const ProjectRec* projectOr404(Call& c, const std::string& ref) {
    const ProjectRec* p = c.st.FindProject(ref);
    if (p == nullptr) {
        SendErrors(c, 404, {"No project could be found with key '" + ref + "'."});
    }
    return p;
}

// Follows the project's own order of type ids and skips any id that has no known issue type.
std::vector<const IssueTypeRec*> projectTypes(const Store& st, const ProjectRec& p) {
    std::vector<const IssueTypeRec*> out;
    for (const auto& id : p.issueTypeIds) {
        if (const auto* t = st.FindIssueType(id)) {
            out.push_back(t);
        }
    }
    return out;
}

void createMetaTypes(Call& c) {
    const ProjectRec* p = projectOr404(c, c.Arg(1));
    if (p == nullptr) {
        return;
    }
    Json all = Json::array();
    for (const auto* t : projectTypes(c.st, *p)) {
        Json j = c.st.RenderIssueType(*t, c.ctx);
        // avatarId is removed from each type in this listing.
        j.erase("avatarId");
        all.push_back(j);
    }
    Paging pg = ReadPaging(c, c.st.createMetaPageSize, c.st.createMetaPageSize);
    Json page = {{"maxResults", pg.max}, {"startAt", pg.start}, {"total", all.size()}};
    // Cloud puts the slice under issueTypes without isLast; Server puts it under values with
    // isLast. Both report startAt, maxResults and the total of all types.
    if (c.st.cloud) {
        page["issueTypes"] = Slice(all, pg);
    } else {
        page["isLast"] = IsLast(all, pg);
        page["values"] = Slice(all, pg);
    }
    SendJSON(c, 200, page);
}

void createMetaFields(Call& c) {
    const ProjectRec* p = projectOr404(c, c.Arg(1));
    if (p == nullptr) {
        return;
    }
    const IssueTypeRec* type = c.st.FindIssueType(c.Arg(2));
    // The type must exist and must also be one of the project's types, so a real type of another
    // project is refused with 404.
    if (type == nullptr
        || std::find(p->issueTypeIds.begin(), p->issueTypeIds.end(), type->id)
               == p->issueTypeIds.end()) {
        SendErrors(
            c,
            404,
            {"Issue type with id '" + c.Arg(2) + "' does not exist in project '" + p->key + "'."});
        return;
    }
    Json all = Json::array();
    for (const auto* f : c.st.ScreenFields(*type)) {
        all.push_back(c.st.RenderFieldMeta(*f, *type, *p, c.ctx));
    }
    Paging pg = ReadPaging(c, c.st.createMetaPageSize, c.st.createMetaPageSize);
    Json page = {{"maxResults", pg.max}, {"startAt", pg.start}, {"total", all.size()}};
    // This uses the same Cloud and Server split as the type listing, with fields in place of
    // issueTypes.
    if (c.st.cloud) {
        page["fields"] = Slice(all, pg);
    } else {
        page["isLast"] = IsLast(all, pg);
        page["values"] = Slice(all, pg);
    }
    SendJSON(c, 200, page);
}

// The older combined form: ?projectKeys=A,B&expand=projects.issuetypes.fields. Jira Data
// Center 9 removed it; the path then reads as an issue key.
void createMetaCombined(Call& c) {
    if (c.st.DataCenter9()) {
        SendIssueNotFound(c);
        return;
    }
    // Keys and ids share one list, and a project is kept when either its key or its id is listed.
    // With neither parameter, every project is kept. For example, projectKeys=A&projectIds=7 keeps
    // project A and the project with id 7.
    std::vector<std::string> keys = c.ListParam("projectKeys");
    for (const auto& id : c.ListParam("projectIds")) {
        keys.push_back(id);
    }
    // Field metadata is added only when expand contains projects.issuetypes.fields as a substring.
    bool withFields = c.Param("expand").find("projects.issuetypes.fields") != std::string::npos;
    Json projects = Json::array();
    for (const auto& p : c.st.projects) {
        if (!keys.empty() && std::find(keys.begin(), keys.end(), p.key) == keys.end()
            && std::find(keys.begin(), keys.end(), p.id) == keys.end()) {
            continue;
        }
        Json types = Json::array();
        for (const auto* t : projectTypes(c.st, p)) {
            Json tj = c.st.RenderIssueType(*t, c.ctx);
            if (withFields) {
                tj["expand"] = "fields";
                Json fields = Json::object();
                for (const auto* f : c.st.ScreenFields(*t)) {
                    fields[f->id] = c.st.RenderFieldMeta(*f, *t, p, c.ctx);
                }
                tj["fields"] = fields;
            }
            types.push_back(tj);
        }
        Json pj = c.st.RenderProject(p, c.ctx, false);
        pj["expand"] = "issuetypes";
        pj["issuetypes"] = types;
        projects.push_back(pj);
    }
    SendJSON(c, 200, {{"expand", "projects"}, {"projects", projects}});
}

void listProjects(Call& c) {
    Json out = Json::array();
    for (const auto& p : c.st.projects) {
        out.push_back(c.st.RenderProject(p, c.ctx, false));
    }
    SendJSON(c, 200, out);
}

void getProject(Call& c) {
    if (const ProjectRec* p = projectOr404(c, c.Arg(1))) {
        SendJSON(c, 200, c.st.RenderProject(*p, c.ctx, true));
    }
}

void projectStatuses(Call& c) {
    const ProjectRec* p = projectOr404(c, c.Arg(1));
    if (p == nullptr) {
        return;
    }
    // Every issue type of the project lists the same full set of statuses. The self link uses the
    // API version of the request.
    Json statuses = Json::array();
    for (const auto& s : c.st.statuses) {
        statuses.push_back(c.st.RenderStatus(s, c.ctx));
    }
    Json out = Json::array();
    for (const auto* t : projectTypes(c.st, *p)) {
        out.push_back({{"self", c.ctx.base + "/rest/api/" + c.ctx.api + "/issuetype/" + t->id},
                       {"id", t->id},
                       {"name", t->name},
                       {"subtask", t->subtask},
                       {"statuses", statuses}});
    }
    SendJSON(c, 200, out);
}

void priorityScheme(Call& c) {
    if (projectOr404(c, c.Arg(1)) == nullptr) {
        return;
    }
    // The project is checked first, so an unknown project gets 404 before any 403. c.user is used
    // as an index into users and must name an existing user.
    if (!c.st.users[static_cast<size_t>(c.user)].administrator) {
        SendErrors(
            c, 403, {"You do not have permission to view the priority scheme of this project."});
        return;
    }
    Json s = c.st.priorityScheme;
    s["expand"] = "projectKeys";
    // self always uses the version 2 path and needs a numeric id in the stored scheme.
    s["self"] =
        c.ctx.base + "/rest/api/2/priorityschemes/" + std::to_string(s["id"].get<long long>());
    SendJSON(c, 200, s);
}

void projectVersions(Call& c) {
    const ProjectRec* p = projectOr404(c, c.Arg(1));
    if (p == nullptr) {
        return;
    }
    Json out = Json::array();
    for (const auto& v : c.st.versions) {
        // Versions are filtered by the project's id.
        if (v.projectId == p->id) {
            out.push_back(c.st.RenderVersion(v, c.ctx));
        }
    }
    SendJSON(c, 200, out);
}

void projectComponents(Call& c) {
    const ProjectRec* p = projectOr404(c, c.Arg(1));
    if (p == nullptr) {
        return;
    }
    Json out = Json::array();
    for (const auto& comp : p->components) {
        out.push_back(c.st.RenderComponent(comp, c.ctx));
    }
    SendJSON(c, 200, out);
}

void getVersion(Call& c) {
    const VersionRec* v = c.st.FindVersion(c.Arg(1));
    if (v == nullptr) {
        SendErrors(c, 404, {"Could not find version for id '" + c.Arg(1) + "'"});
        return;
    }
    SendJSON(c, 200, c.st.RenderVersion(*v, c.ctx));
}

// A version date given as yyyy-MM-dd (dateKey) or in the user's format (userKey), not both.
std::string versionDate(const Json& body,
                        const char* dateKey,
                        const char* userKey,
                        std::vector<std::string>& messages,
                        Json& errors) {
    // Returns the date as yyyy-MM-dd, or empty. If both keys are given, it adds a message and
    // returns empty. A user-format date is converted with IsoDate, and an empty result adds an
    // error under userKey. An ISO date that fails ValidDate adds an error under dateKey. If
    // neither key is given, it returns empty. Messages and errors accumulate across calls.
    const std::string date = body.value(dateKey, "");
    const std::string user = body.value(userKey, "");
    if (!date.empty() && !user.empty()) {
        messages.push_back(std::string("Only one of '") + dateKey + "' and '" + userKey
                           + "' can be specified.");
        return {};
    }
    if (!user.empty()) {
        std::string iso = IsoDate(user);
        if (iso.empty()) {
            errors[userKey] = "Invalid date format. Please enter the date in the format "
                              "\"dd/MMM/yy\".";
        }
        return iso;
    }
    if (!date.empty() && !ValidDate(date)) {
        errors[dateKey] =
            "Invalid date format. Please enter the date in the format \"yyyy-MM-dd\".";
        return {};
    }
    return date;
}

void createVersion(Call& c) {
    auto body = BodyJSON(c);
    if (!body) {
        return;
    }
    if (!body->is_object()) {
        SendErrors(c, 400, {"Can not deserialize the request body."});
        return;
    }
    std::string projectRef;
    // projectId wins over project when it is present and not null. A number is turned into its
    // decimal text, so {"projectId":7} looks up "7". An empty reference is never looked up and
    // counts as no project.
    if (auto it = body->find("projectId"); it != body->end() && !it->is_null()) {
        projectRef =
            it->is_number() ? std::to_string(it->get<long long>()) : it->get<std::string>();
    } else {
        projectRef = body->value("project", "");
    }
    const ProjectRec* p = projectRef.empty() ? nullptr : c.st.FindProject(projectRef);
    std::string name = body->value("name", "");
    std::vector<std::string> messages;
    Json errors = Json::object();
    // Only the first of the project, name and duplicate-name errors is reported. Both dates are
    // still checked, so one 400 can carry a project error and date errors together.
    if (p == nullptr) {
        errors["project"] = "Project must be specified to create a version.";
    } else if (name.empty()) {
        errors["name"] = "You must specify a valid version name";
    } else if (c.st.FindVersionByName(p->id, name) != nullptr) {
        errors["name"] = "A version with this name already exists in this project.";
    }
    std::string releaseDate =
        versionDate(*body, "releaseDate", "userReleaseDate", messages, errors);
    std::string startDate = versionDate(*body, "startDate", "userStartDate", messages, errors);
    if (!errors.empty() || !messages.empty()) {
        SendErrors(c, 400, messages, errors);
        return;
    }
    // The version gets a new id from the store and is stored before rendering; released and
    // archived default to false.
    VersionRec v;
    v.id = c.st.NewId();
    v.name = name;
    v.projectId = p->id;
    v.description = body->value("description", "");
    v.releaseDate = releaseDate;
    v.startDate = startDate;
    v.released = body->value("released", false);
    v.archived = body->value("archived", false);
    c.st.versions.push_back(v);
    SendJSON(c, 201, c.st.RenderVersion(v, c.ctx));
}

void listPriorities(Call& c) {
    Json out = Json::array();
    for (const auto& p : c.st.priorities) {
        out.push_back(c.st.RenderPriority(p, c.ctx));
    }
    SendJSON(c, 200, out);
}

void listStatuses(Call& c) {
    Json out = Json::array();
    for (const auto& s : c.st.statuses) {
        out.push_back(c.st.RenderStatus(s, c.ctx));
    }
    SendJSON(c, 200, out);
}

void listIssueTypes(Call& c) {
    Json out = Json::array();
    for (const auto& t : c.st.issueTypes) {
        out.push_back(c.st.RenderIssueType(t, c.ctx));
    }
    SendJSON(c, 200, out);
}

void listFields(Call& c) {
    Json out = Json::array();
    for (const auto& f : c.st.fields) {
        // A custom field's first clause name is cf[ plus the id after its first 12 characters, the
        // length of customfield_, so customfield_42 gives cf[42]. The field's name follows as a
        // second clause. A system field has only its id.
        std::vector<std::string> clauses = {f.custom ? "cf[" + f.id.substr(12) + "]" : f.id};
        if (f.custom) {
            clauses.push_back(f.name);
        }
        // orderable, navigable and searchable are reported true for every field.
        out.push_back({{"id", f.id},
                       {"key", f.id},
                       {"name", f.name},
                       {"custom", f.custom},
                       {"orderable", true},
                       {"navigable", true},
                       {"searchable", true},
                       {"clauseNames", clauses},
                       {"schema", f.schema}});
    }
    SendJSON(c, 200, out);
}

void serverInfo(Call& c) {
    std::vector<int> numbers;
    // Reads up to three leading dot-separated numbers from serverVersion and stops at the first
    // part that does not start with a digit. Missing parts become 0. For example, "1.2" gives [1,
    // 2, 0] and buildNumber 1 * 100000 + 2 * 1000 + 0 = 102000, while "x" gives [0, 0, 0].
    for (size_t start = 0; start < c.st.serverVersion.size() && numbers.size() < 3;) {
        size_t end = start;
        while (end < c.st.serverVersion.size()
               && std::isdigit(static_cast<unsigned char>(c.st.serverVersion[end]))) {
            ++end;
        }
        if (end == start) {
            break;
        }
        numbers.push_back(std::stoi(c.st.serverVersion.substr(start, end - start)));
        // Stops when the digits end the string or are followed by anything but a dot, so "1.2-rc"
        // yields 1 and 2 before padding.
        if (end >= c.st.serverVersion.size() || c.st.serverVersion[end] != '.') {
            break;
        }
        start = end + 1;
    }
    while (numbers.size() < 3) {
        numbers.push_back(0);
    }
    SendJSON(c,
             200,
             {{"baseUrl", c.ctx.base},
              {"version", c.st.serverVersion},
              {"versionNumbers", numbers},
              {"deploymentType", c.st.DeploymentType()},
              {"buildNumber", numbers[0] * 100000 + numbers[1] * 1000 + numbers[2]},
              {"buildDate", "2024-01-15T00:00:00.000+0000"},
              {"serverTime", c.st.FormatTime(c.st.NowMs())},
              {"scmInfo", "0d2c8f5a7e3b9c1d4f6a8b0c2e4d6f8a1b3c5e7d"},
              {"serverTitle", c.st.name.empty() ? "Jira" : c.st.name}});
}

void listResolutions(Call& c) {
    Json out = Json::array();
    for (const auto& r : c.st.resolutions) {
        out.push_back(c.st.RenderResolution(r, c.ctx));
    }
    SendJSON(c, 200, out);
}

void getResolution(Call& c) {
    const NamedRec* r = c.st.FindResolution(c.Arg(1));
    // The exact id comparison refuses any resolution that FindResolution returns for a reference
    // that is not its id.
    if (r == nullptr || r->id != c.Arg(1)) {
        SendErrors(c, 404, {"The resolution with id '" + c.Arg(1) + "' does not exist."});
        return;
    }
    SendJSON(c, 200, c.st.RenderResolution(*r, c.ctx));
}

void myself(Call& c) {
    SendJSON(c, 200, c.st.RenderUser(c.user, c.ctx));
}

void getUser(Call& c) {
    // accountId is tried first, then username, then key, and the first non-empty one is used. An
    // empty reference gets 404 even if FindUser matched it.
    std::string who = c.Param("accountId");
    for (const char* p : {"username", "key"}) {
        if (who.empty()) {
            who = c.Param(p);
        }
    }
    int u = c.st.FindUser(who);
    if (u < 0 || who.empty()) {
        SendErrors(c, 404, {"The user named '" + who + "' does not exist"});
        return;
    }
    SendJSON(c, 200, c.st.RenderUser(u, c.ctx));
}

void searchUsers(Call& c) {
    // query and username are joined. The lowercased result is searched in the user's name, display
    // name, email and account id joined by spaces, so a match can span two of them. An empty query
    // returns every user, and there is no paging.
    std::string q = Lower(c.Param("query") + c.Param("username"));
    Json out = Json::array();
    for (size_t i = 0; i < c.st.users.size(); ++i) {
        const UserRec& u = c.st.users[i];
        std::string hay = Lower(u.name + " " + u.displayName + " " + u.email + " " + u.accountId);
        if (q.empty() || hay.find(q) != std::string::npos) {
            out.push_back(c.st.RenderUser(static_cast<int>(i), c.ctx));
        }
    }
    SendJSON(c, 200, out);
}

void securityLevel(Call& c) {
    const NamedRec* s = c.st.FindSecurity(c.Arg(1));
    if (s == nullptr) {
        SendErrors(c, 404, {"Security level with id '" + c.Arg(1) + "' does not exist."});
        return;
    }
    SendJSON(c,
             200,
             {{"self", c.ctx.base + "/rest/api/2/securitylevel/" + s->id},
              {"id", s->id},
              {"name", s->name},
              {"description", s->description}});
}

// --- Cloud catalogue reads ---

void cloudPrioritySearch(Call& c) {
    std::vector<std::string> ids = c.ListParam("id");
    bool onlyDefault = c.Param("onlyDefault") == "true";
    Json all = Json::array();
    for (const auto& p : c.st.priorities) {
        // id narrows the results to the listed ids, and onlyDefault=true narrows them to the
        // default priority. Each result carries isDefault.
        bool isDefault = p.id == c.st.defaultPriority;
        if ((!ids.empty() && std::find(ids.begin(), ids.end(), p.id) == ids.end())
            || (onlyDefault && !isDefault)) {
            continue;
        }
        Json j = c.st.RenderPriority(p, c.ctx);
        j["isDefault"] = isDefault;
        all.push_back(j);
    }
    Paging pg = ReadPaging(c, 50, 50);
    SendJSON(c,
             200,
             {{"self", c.ctx.base + "/" + c.rel},
              {"maxResults", pg.max},
              {"startAt", pg.start},
              {"total", all.size()},
              {"isLast", IsLast(all, pg)},
              {"values", Slice(all, pg)}});
}

std::string cloudCategory(const std::string& category) {
    return category == "new" ? "TODO" : category == "done" ? "DONE" : "IN_PROGRESS";
}

void cloudStatusSearch(Call& c) {
    std::string projectId = c.Param("projectId");
    std::string text = Lower(c.Param("searchString"));
    std::string category = c.Param("statusCategory");
    Json all = Json::array();
    for (const auto& s : c.st.statuses) {
        if ((!text.empty() && Lower(s.name).find(text) == std::string::npos)
            || (!category.empty() && cloudCategory(s.category) != category)) {
            continue;
        }
        Json usages = Json::array();
        // Usages list every project, or only the one given by projectId, with all its issue types,
        // whether or not the status is used there.
        for (const auto& p : c.st.projects) {
            if (projectId.empty() || p.id == projectId) {
                usages.push_back({{"project", {{"id", p.id}}}, {"issueTypes", p.issueTypeIds}});
            }
        }
        all.push_back({{"id", s.id},
                       {"name", s.name},
                       {"statusCategory", cloudCategory(s.category)},
                       {"scope", {{"type", "GLOBAL"}}},
                       {"description", s.description},
                       {"usages", usages}});
    }
    Paging pg = ReadPaging(c, 200, 200);
    Json page = {{"self", c.ctx.base + "/" + c.rel},
                 {"maxResults", pg.max},
                 {"startAt", pg.start},
                 {"total", all.size()},
                 {"isLast", IsLast(all, pg)},
                 {"values", Slice(all, pg)}};
    // nextPage advances startAt by maxResults and is added only when IsLast is false.
    if (!IsLast(all, pg)) {
        page["nextPage"] = c.ctx.base + "/" + c.rel
                           + "?startAt=" + std::to_string(pg.start + pg.max)
                           + "&maxResults=" + std::to_string(pg.max);
    }
    SendJSON(c, 200, page);
}

// This is the name of the single workflow that this search can report.
const std::string kWorkflowName = "jira-sim workflow";

void cloudWorkflowSearch(Call& c) {
    std::string expand = c.Param("expand");
    std::vector<std::string> names = c.ListParam("workflowName");
    std::string query = Lower(c.Param("queryString"));
    Json all = Json::array();
    // The one workflow is returned only when no workflowName is given or one equals its name
    // exactly, and queryString is a case-insensitive substring of that name. Otherwise values is
    // empty and total is 0.
    if ((names.empty() || std::find(names.begin(), names.end(), kWorkflowName) != names.end())
        && (query.empty() || Lower(kWorkflowName).find(query) != std::string::npos)) {
        Json wf = {
            {"id", {{"entityId", "00000000-0000-0000-0000-000000000001"}, {"name", kWorkflowName}}},
            {"description", "The workflow of every issue type of this site."}};
        // Each expansion is a substring test of expand. Transitions begin with a Create transition
        // with id "1" and no from statuses, leading to the initial status. Then come every stored
        // transition, each global when it has no from statuses and directed otherwise.
        if (expand.find("transitions") != std::string::npos) {
            Json ts = Json::array({{{"id", "1"},
                                    {"name", "Create"},
                                    {"description", ""},
                                    {"from", Json::array()},
                                    {"to", c.st.initialStatus},
                                    {"type", "initial"}}});
            for (const auto& t : c.st.transitions) {
                ts.push_back({{"id", t.id},
                              {"name", t.name},
                              {"description", ""},
                              {"from", t.from},
                              {"to", t.to},
                              {"type", t.from.empty() ? "global" : "directed"}});
            }
            wf["transitions"] = ts;
        }
        if (expand.find("statuses") != std::string::npos) {
            Json ss = Json::array();
            for (const auto& s : c.st.statuses) {
                ss.push_back({{"id", s.id}, {"name", s.name}});
            }
            wf["statuses"] = ss;
        }
        if (expand.find("projects") != std::string::npos) {
            Json ps = Json::array();
            for (const auto& p : c.st.projects) {
                ps.push_back({{"id", p.id}, {"name", p.name}});
            }
            wf["projects"] = ps;
        }
        all.push_back(wf);
    }
    Paging pg = ReadPaging(c, 50, 50);
    SendJSON(c,
             200,
             {{"self", c.ctx.base + "/" + c.rel},
              {"isLast", IsLast(all, pg)},
              {"maxResults", pg.max},
              {"startAt", pg.start},
              {"total", all.size()},
              {"values", Slice(all, pg)}});
}

void cloudWorkflowSchemes(Call& c) {
    std::vector<std::string> ids = c.ListParam("projectId");
    // At least one projectId is required.
    if (ids.empty()) {
        SendErrors(c, 400, {"projectId must be specified."});
        return;
    }
    // Team-managed projects have their own workflows and no scheme; unknown ids have none.
    std::vector<std::string> classic;
    for (const auto& id : ids) {
        const ProjectRec* p = c.st.FindProject(id);
        // FindProject must return a project whose id equals the reference exactly, so a key passed
        // as projectId is not matched. Only projects of style "classic" are kept.
        if (p != nullptr && p->id == id && p->style == "classic") {
            classic.push_back(id);
        }
    }
    Json values = Json::array();
    // All kept ids share one scheme entry that maps every issue type to the single workflow. With
    // none kept, values is empty.
    if (!classic.empty()) {
        Json mappings = Json::object();
        for (const auto& t : c.st.issueTypes) {
            mappings[t.id] = kWorkflowName;
        }
        values.push_back({{"projectIds", classic},
                          {"workflowScheme",
                           {{"id", 10000},
                            {"name", "jira-sim workflow scheme"},
                            {"description", ""},
                            {"defaultWorkflow", kWorkflowName},
                            {"issueTypeMappings", mappings},
                            {"self", c.ctx.base + "/rest/api/3/workflowscheme/10000"}}}});
    }
    SendJSON(c, 200, {{"values", values}});
}

void cloudAssignableMulti(Call& c) {
    // Each key must name a project, and the first that does not gets 404. After that, the search
    // is the same as searchUsers and is not narrowed by project.
    for (const auto& key : c.ListParam("projectKeys")) {
        if (c.st.FindProject(key) == nullptr) {
            SendErrors(c, 404, {"No project could be found with key '" + key + "'."});
            return;
        }
    }
    searchUsers(c);
}

} // namespace

// Paths are regular expressions. user/search and user/assignable/search share one handler, and
// createmeta with no project path is the combined form.
void AddMetaRoutes(Router& r) {
    r.Add("GET", kApi + "issue/createmeta/([^/]+)/issuetypes/?", createMetaTypes);
    r.Add("GET", kApi + "issue/createmeta/([^/]+)/issuetypes/([^/]+)/?", createMetaFields);
    r.Add("GET", kApi + "issue/createmeta/?", createMetaCombined);
    r.Add("GET", kApi + "project/?", listProjects);
    r.Add("GET", kApi + "project/([^/]+)/?", getProject);
    r.Add("GET", kApi + "project/([^/]+)/statuses/?", projectStatuses);
    r.Add("GET", kApi + "project/([^/]+)/priorityscheme/?", priorityScheme);
    r.Add("GET", kApi + "project/([^/]+)/versions/?", projectVersions);
    r.Add("GET", kApi + "project/([^/]+)/components/?", projectComponents);
    r.Add("GET", kApi + "version/([^/]+)/?", getVersion);
    r.Add("POST", kApi + "version/?", createVersion);
    r.Add("GET", kApi + "priority/?", listPriorities);
    r.Add("GET", kApi + "priority/search/?", cloudPrioritySearch);
    r.Add("GET", kApi + "status/?", listStatuses);
    r.Add("GET", kApi + "statuses/search/?", cloudStatusSearch);
    r.Add("GET", kApi + "issuetype/?", listIssueTypes);
    r.Add("GET", kApi + "field/?", listFields);
    r.Add("GET", kApi + "myself/?", myself);
    r.Add("GET", kApi + "serverInfo/?", serverInfo);
    r.Add("GET", kApi + "resolution/?", listResolutions);
    r.Add("GET", kApi + "resolution/([^/]+)/?", getResolution);
    r.Add("GET", kApi + "user/?", getUser);
    r.Add("GET", kApi + "user/search/?", searchUsers);
    r.Add("GET", kApi + "user/assignable/search/?", searchUsers);
    r.Add("GET", kApi + "user/assignable/multiProjectSearch/?", cloudAssignableMulti);
    r.Add("GET", kApi + "securitylevel/([^/]+)/?", securityLevel);
    r.Add("GET", kApi + "workflow/search/?", cloudWorkflowSearch);
    r.Add("GET", kApi + "workflowscheme/project/?", cloudWorkflowSchemes);
}

} // namespace quorvex::jirasim
