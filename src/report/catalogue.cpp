// The reads both flavours share (the field list, the service desk, the transitions read from
// issues), the catalogue's lookups, and the silent read of a site.
#include "report/catalogue.hpp"

#include "core/text.hpp"
#include "jira/base_client.hpp"
#include "report/project_config.hpp"
#include "report/report_support.hpp"

#include <algorithm>
#include <cctype>

namespace quorvex::report {
namespace {

// A member that Jira writes as a text or a number, as text ("" when neither).
std::string textOf(const Json& object, std::string_view key) {
    // FindMember returns a pointer into object, so no copy of the member is made; an absent member
    // yields an empty string.
    const Json* v = FindMember(object, key);
    if (v == nullptr) {
        return {};
    }
    if (v->is_string()) {
        return v->get<std::string>();
    }
    // A number is written out through JSONText, so numeric ids still reach the caller as text;
    // booleans, null, objects and arrays all give an empty string.
    return v->is_number() ? JSONText(*v) : std::string();
}

// Returns a reference to the member or to fallback, so callers can chain lookups through absent
// objects without null checks; fallback must outlive the returned reference, which is why callers
// pass the file-level constants below.
const Json& memberOr(const Json& object, std::string_view key, const Json& fallback) {
    const Json* v = FindMember(object, key);
    return v != nullptr ? *v : fallback;
}

// kNone stands for an absent object and kNoItems for an absent list, so a loop over a missing list
// runs zero times.
const Json kNone = Json();
const Json kNoItems = Json::array();

// Reads stop here: a project with more issues than this still shows most of its workflow.
constexpr int kIssuePages = 10;
// At most 10 pages of 100 issues, so up to 1,000 issues are looked at before the search gives up.
constexpr int kIssuesPerPage = 100;

// One issue of each issue type and status of the project, as far as the pages go.
using IssueOf = std::map<std::pair<std::string, std::string>, std::string>;

// True once every (issue type, status) pair listed in c.statuses has a sample issue; types without
// statuses add nothing, so an empty c.statuses counts as all found at once and the paging loop
// makes no request at all.
bool allFound(const SiteCatalogue& c, const IssueOf& found) {
    for (const auto& [type, statuses] : c.statuses) {
        for (const Named& status : statuses) {
            if (!found.contains({type, status.id})) {
                return false;
            }
        }
    }
    return true;
}

// Letters, digits, _ and - only: what an issue key or an id holds, and nothing that could
// change a query or a path it is put into.
bool plainToken(std::string_view text) {
    // An empty text is rejected. isalnum gets the char cast to unsigned char, because a negative
    // char value is undefined behaviour for it; bytes that are not ASCII letters or digits fail in
    // the C locale.
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
    });
}

// Records each issue's key under its (type id, status id) pair. emplace keeps the first key seen
// for a pair, so later issues of the same pair are ignored; issues missing a type or status id, or
// whose key is not a plain token, are skipped because the key later goes into a request path.
void noteIssues(const Json& page, IssueOf& found) {
    for (const Json& issue : memberOr(page, "issues", kNoItems)) {
        const Json& fields = memberOr(issue, "fields", kNone);
        const std::string type = textOf(memberOr(fields, "issuetype", kNone), "id");
        const std::string status = textOf(memberOr(fields, "status", kNone), "id");
        const std::string key = textOf(issue, "key");
        if (!type.empty() && !status.empty() && plainToken(key)) {
            found.emplace(std::pair{type, status}, key);
        }
    }
}

// Pages through the project's issues (Server's search, or Cloud's enhanced search).
Result<IssueOf> issuesByTypeAndStatus(const jira::BaseClient& client, const SiteCatalogue& c) {
    IssueOf found;
    // The id goes into the JQL unquoted, so anything but a plain token is refused before any
    // request is made.
    if (!plainToken(c.projectId)) {
        return Fail(Sprintf("the project id %q is not one to search by", c.projectId));
    }
    const std::string jql = "project = " + c.projectId;
    std::string nextPageToken;
    // Stops early once every pair has a sample issue, so a project whose first page covers all its
    // statuses takes a single request.
    for (int page = 0; page < kIssuePages && !allFound(c, found); ++page) {
        http::QueryValues query = {{"jql", jql},
                                   {"fields", "issuetype,status"},
                                   {"maxResults", std::to_string(kIssuesPerPage)}};
        // Cloud's enhanced search pages by the token the previous page returned, and the first
        // request sends none; Server pages by offset, so page 2 starts at 200.
        if (c.cloud && !nextPageToken.empty()) {
            query.emplace_back("nextPageToken", nextPageToken);
        } else if (!c.cloud) {
            query.emplace_back("startAt", std::to_string(page * kIssuesPerPage));
        }
        const char* path = c.cloud ? "rest/api/3/search/jql" : "rest/api/2/search";
        auto answer = client.Get<Json>(path, &query);
        if (!answer) {
            return Fail(std::move(*answer.err));
        }
        noteIssues(answer.value, found);
        // Counts the raw issues on the page, not only the ones kept, so skipped issues still count
        // towards a full page.
        const size_t issues = memberOr(answer.value, "issues", kNoItems).size();
        nextPageToken = textOf(answer.value, "nextPageToken");
        // A page shorter than 100 is the last one, and Cloud also ends when no further token comes
        // back; otherwise paging goes on up to kIssuePages, and what was found by then is returned
        // without an error.
        if (issues < static_cast<size_t>(kIssuesPerPage) || (c.cloud && nextPageToken.empty())) {
            break;
        }
    }
    return found;
}

// The transitions offered to an issue, each starting from status.
Result<std::vector<CatalogueTransition>> transitionsOf(const jira::BaseClient& client,
                                                       bool cloud,
                                                       const std::string& key,
                                                       const std::string& status) {
    // key has passed plainToken in noteIssues, so it is put into the path as is; Cloud uses
    // version 3 of the API, Server version 2.
    const std::string path = Sprintf("rest/api/%s/issue/%s/transitions", cloud ? "3" : "2", key);
    auto answer = client.Get<Json>(path);
    if (!answer) {
        return Fail(std::move(*answer.err));
    }
    std::vector<CatalogueTransition> out;
    for (const Json& t : memberOr(answer.value, "transitions", kNoItems)) {
        // Each transition starts from the single status the sample issue was in; a missing "to"
        // object gives an empty target id, and initial stays false.
        out.push_back(
            {textOf(t, "id"), textOf(t, "name"), {status}, textOf(memberOr(t, "to", kNone), "id")});
    }
    return out;
}

// A transition offered from several statuses is one transition starting from all of them.
void addTransition(std::vector<CatalogueTransition>& all, CatalogueTransition t) {
    // Two transitions are the same when id and target both match. A match appends the new start
    // statuses to the known entry instead of adding another, so a transition offered from two
    // statuses ends up once with both ids in from.
    for (CatalogueTransition& known : all) {
        if (known.id == t.id && known.to == t.to) {
            known.from.insert(known.from.end(), t.from.begin(), t.from.end());
            return;
        }
    }
    all.push_back(std::move(t));
}

bool sameWorkflow(const CatalogueWorkflow& a, const CatalogueWorkflow& b) {
    // Workflows are equal when they read the same statuses in the same order and list the same
    // transitions in the same order with the same start lists; names and issue types are not
    // compared, and the same transitions listed in another order count as different.
    if (a.statusesRead != b.statusesRead || a.transitions.size() != b.transitions.size()) {
        return false;
    }
    for (size_t i = 0; i < a.transitions.size(); ++i) {
        const auto& x = a.transitions[i];
        const auto& y = b.transitions[i];
        if (x.id != y.id || x.to != y.to || x.from != y.from) {
            return false;
        }
    }
    return true;
}

// Joins the issue type names, using the id itself for any id the catalogue does not know: ids
// {"10001", "999"} with only 10001 known as Task give "Task, 999".
std::string typeNames(const SiteCatalogue& c, const std::vector<std::string>& ids) {
    std::string names;
    for (const std::string& id : ids) {
        const CatalogueIssueType* type = c.IssueType(id);
        names += (names.empty() ? "" : ", ") + (type != nullptr ? type->name : id);
    }
    return names;
}

Result<std::vector<CatalogueRequestTypeField>> requestTypeFields(const jira::BaseClient& client,
                                                                 const std::string& deskId,
                                                                 const std::string& typeId) {
    // Both ids go into the path unescaped; readServiceDesk only passes ids that passed plainToken.
    auto answer = client.Get<Json>(
        Sprintf("rest/servicedeskapi/servicedesk/%s/requesttype/%s/field", deskId, typeId));
    if (!answer) {
        return Fail(std::move(*answer.err));
    }
    std::vector<CatalogueRequestTypeField> out;
    for (const Json& f : memberOr(answer.value, "requestTypeFields", kNoItems)) {
        // A field counts as required only when "required" is a JSON true; an absent or non-boolean
        // value reads as not required.
        const Json& required = memberOr(f, "required", kNone);
        out.push_back({textOf(f, "fieldId"),
                       textOf(f, "name"),
                       required.is_boolean() && required.get<bool>()});
    }
    return out;
}

// Reads of a list stop here, whatever the site says of its last page.
constexpr int kListPages = 100;

// Every value of a service desk list resource, page after page.
Result<std::vector<Json>> serviceDeskList(const jira::BaseClient& client, const std::string& path) {
    std::vector<Json> values;
    // Pages by offset, 50 values asked for at a time: start moves on by the number of values
    // actually returned, and at most 100 pages are read.
    for (int start = 0, pages = 0; pages < kListPages; ++pages) {
        http::QueryValues query = {{"start", std::to_string(start)}, {"limit", "50"}};
        auto answer = client.Get<Json>(path, &query);
        if (!answer) {
            return Fail(std::move(*answer.err));
        }
        const Json& page = memberOr(answer.value, "values", kNoItems);
        values.insert(values.end(), page.begin(), page.end());
        const Json& last = memberOr(answer.value, "isLastPage", kNone);
        // An empty page, a missing or non-boolean isLastPage, or isLastPage true all end the read,
        // so a reply that does not page is taken as one page.
        if (page.empty() || !last.is_boolean() || last.get<bool>()) {
            return values;
        }
        start += static_cast<int>(page.size());
    }
    // Reached only after kListPages pages that were neither empty nor last; what was read by then
    // is returned without an error.
    return values;
}

// The type is the schema's custom key when it has one, else its plain schema type; id, name and
// the custom flag are copied across.
CatalogueField catalogueField(const jira::BaseField& field) {
    return {field.ID,
            field.Name,
            !field.Schema.Custom.empty() ? field.Schema.Custom : field.Schema.Type,
            field.Custom};
}

// The epic field of the classic type; failing that, the custom field of that name (a site
// whose epic fields carry another type key).
std::optional<CatalogueField> epicField(Result<jira::BaseField> typed,
                                        const std::vector<CatalogueField>& fields,
                                        std::string_view name) {
    // The typed lookup wins when it succeeds, and its failure is not reported. The name fallback
    // needs an exact name on a custom field, and the first such field in the site's order is
    // taken.
    if (typed) {
        return catalogueField(*typed);
    }
    for (const CatalogueField& field : fields) {
        if (field.custom && field.name == name) {
            return field;
        }
    }
    return std::nullopt;
}

} // namespace

// The pointers point into transitions and stay valid only while that vector is not changed;
// initial transitions are left out because they cannot be taken.
std::vector<const CatalogueTransition*> CatalogueWorkflow::Into(std::string_view statusId) const {
    std::vector<const CatalogueTransition*> out;
    for (const CatalogueTransition& t : transitions) {
        if (t.to == statusId && !t.initial) {
            out.push_back(&t);
        }
    }
    return out;
}

// Linear search by id; the result points into issueTypes, or is nullptr for an unknown id.
const CatalogueIssueType* SiteCatalogue::IssueType(std::string_view id) const {
    for (const CatalogueIssueType& type : issueTypes) {
        if (type.id == id) {
            return &type;
        }
    }
    return nullptr;
}

// Linear search by id; the result points into fields, or is nullptr for an unknown id.
const CatalogueField* SiteCatalogue::Field(std::string_view id) const {
    for (const CatalogueField& field : fields) {
        if (field.id == id) {
            return &field;
        }
    }
    return nullptr;
}

// Statuses are deduplicated by id alone, keeping the first name seen for each id.
std::vector<Named> SiteCatalogue::AllStatuses() const {
    std::vector<Named> all;
    auto add = [&](const std::vector<Named>& list) {
        for (const Named& status : list) {
            if (std::ranges::none_of(all, [&](const Named& s) { return s.id == status.id; })) {
                all.push_back(status);
            }
        }
    };
    // The first pass follows issueTypes, so the result comes in that order; the second pass adds
    // statuses of any type id in the map that is missing from issueTypes, in map key order.
    for (const CatalogueIssueType& type : issueTypes) {
        if (auto it = statuses.find(type.id); it != statuses.end()) {
            add(it->second);
        }
    }
    for (const auto& [type, list] : statuses) {
        add(list);
    }
    return all;
}

// The first workflow that lists the issue type wins; a type listed in none gives nullptr.
const CatalogueWorkflow* SiteCatalogue::WorkflowOf(std::string_view issueTypeId) const {
    for (const CatalogueWorkflow& workflow : workflows) {
        if (std::ranges::find(workflow.issueTypeIds, issueTypeId) != workflow.issueTypeIds.end()) {
            return &workflow;
        }
    }
    return nullptr;
}

std::vector<const CatalogueField*> SiteCatalogue::ProjectCustomFields() const {
    // Unions the create screen field ids of every issue type, so a field on any one screen counts;
    // the result follows the order of fields, not of the screens.
    std::set<std::string> onScreens;
    for (const auto& [type, ids] : createFields) {
        onScreens.insert(ids.begin(), ids.end());
    }
    std::vector<const CatalogueField*> out;
    for (const CatalogueField& field : fields) {
        if (field.custom && onScreens.contains(field.id)) {
            out.push_back(&field);
        }
    }
    return out;
}

void noteCreateScreen(SiteCatalogue& c,
                      const std::string& issueTypeId,
                      const std::string& fieldId,
                      const Json& allowedValues) {
    // Every field id is recorded, whatever allowedValues holds; only the "security" field with an
    // array of allowed values adds security levels.
    c.createFields[issueTypeId].insert(fieldId);
    if (fieldId != "security" || !allowedValues.is_array()) {
        return;
    }
    for (const Json& level : allowedValues) {
        Named named{textOf(level, "id"), textOf(level, "name")};
        // Levels are kept once by id across all issue types' screens, in the order first seen;
        // levels without an id all get "" and fold into one.
        if (std::ranges::none_of(c.securityLevels,
                                 [&](const Named& known) { return known.id == named.id; })) {
            c.securityLevels.push_back(std::move(named));
        }
    }
}

void readFieldList(const jira::BaseClient& client, const char* path, SiteReading& r) {
    SiteCatalogue& c = r.found;
    // A failed read only becomes a note: fields, the epic fields and the request type field then
    // stay empty, and the rest of the reading goes on.
    auto list = client.Get<std::vector<jira::BaseField>>(path);
    if (!list) {
        r.note(Sprintf("could not read the fields of the site: %s", list.err->text()));
        return;
    }
    for (const jira::BaseField& field : list.value) {
        c.fields.push_back(catalogueField(field));
    }
    // The epic fields are looked up only after c.fields is complete, because the fallback searches
    // it by name.
    c.epicName = epicField(GetCloudEpicNameCustomField(list.value), c.fields, "Epic Name");
    c.epicLink = epicField(GetCloudEpicLinkCustomField(list.value), c.fields, "Epic Link");
    for (const CatalogueField& field : c.fields) {
        // The first field with the service desk request type key is kept, and any later ones are
        // ignored.
        if (field.type == kRequestTypeType) {
            c.requestTypeField = field;
            break;
        }
    }
}

void readMyself(const jira::BaseClient& client, SiteReading& r) {
    // Always the version 3 resource; on failure accountId is left as it was and a note is added
    // instead.
    auto myself = client.Get<Json>("rest/api/3/myself");
    if (!myself) {
        r.note(
            Sprintf("could not read the account of the configured user: %s", myself.err->text()));
        return;
    }
    r.found.accountId = textOf(myself.value, "accountId");
}

void printEpicFields(const SiteReading& r) {
    const SiteCatalogue& c = r.found;
    r.line("Epic Custom Fields");
    // Loops over pointers to the two optionals so each is printed only when set, Epic Name first.
    for (const auto* field : {&c.epicName, &c.epicLink}) {
        if (*field) {
            r.line(Sprintf("%s - %s", (*field)->name, (*field)->id));
        }
    }
    // The fallback line appears only when neither field was found.
    if (!c.epicName && !c.epicLink) {
        r.line("No Epic Name or Epic Link field on this site (epics are linked through the parent "
               "field)");
    }
    r.line("");
}

void readWorkflowsFromIssues(const jira::BaseClient& client, SiteReading& r) {
    SiteCatalogue& c = r.found;
    // Needs c.issueTypes, c.statuses, c.projectId and c.cloud to be filled first, since sample
    // issues are looked up per (type, status) pair of c.statuses.
    auto issues = issuesByTypeAndStatus(client, c);
    if (!issues) {
        r.note(Sprintf("could not read the project's issues for their transitions: %s",
                       issues.error().text()));
        return;
    }
    std::vector<CatalogueWorkflow> perType;
    for (const CatalogueIssueType& type : c.issueTypes) {
        CatalogueWorkflow workflow;
        workflow.fromIssues = true;
        workflow.issueTypeIds = {type.id};
        // operator[] adds an empty status list for a type without one, so that type still gets a
        // workflow, with nothing read.
        for (const Named& status : c.statuses[type.id]) {
            auto key = issues->find({type.id, status.id});
            if (key == issues->end()) {
                continue;
            }
            // One request per (type, status) pair that has a sample issue; a failed read becomes a
            // note and leaves the status out of statusesRead, so the printout lists it as unread.
            auto offered = transitionsOf(client, c.cloud, key->second, status.id);
            if (!offered) {
                r.note(Sprintf("could not read the transitions of %s: %s",
                               key->second,
                               offered.error().text()));
                continue;
            }
            workflow.statusesRead.push_back(status.id);
            for (CatalogueTransition& t : *offered) {
                addTransition(workflow.transitions, std::move(t));
            }
        }
        perType.push_back(std::move(workflow));
    }
    // Identical per-type workflows are merged into the first match, which gains the other type
    // ids; the comparison runs against everything already in c.workflows.
    for (CatalogueWorkflow& workflow : perType) {
        auto same = std::ranges::find_if(
            c.workflows, [&](const CatalogueWorkflow& w) { return sameWorkflow(w, workflow); });
        if (same != c.workflows.end()) {
            same->issueTypeIds.push_back(workflow.issueTypeIds.front());
        } else {
            c.workflows.push_back(std::move(workflow));
        }
    }
    // Names are set only after merging, so a shared workflow is named after all its types, such as
    // "Task, Bug"; every workflow in c.workflows is renamed this way.
    for (CatalogueWorkflow& workflow : c.workflows) {
        workflow.name = typeNames(c, workflow.issueTypeIds);
    }
}

void readServiceDesk(const jira::BaseClient& client, SiteReading& r) {
    SiteCatalogue& c = r.found;
    // A site without service desks may not know the resource at all: then there is none.
    auto desks = serviceDeskList(client, "rest/servicedeskapi/servicedesk");
    if (!desks) {
        if (jira::StatusCodeOf(desks.error()) != 404) {
            r.note(Sprintf("could not read the service desks: %s", desks.error().text()));
        }
        return;
    }
    // Only the first desk whose project key or project id matches is read, and the function
    // returns right after it.
    for (const Json& desk : *desks) {
        if (textOf(desk, "projectKey") != c.projectKey
            && textOf(desk, "projectId") != c.projectId) {
            continue;
        }
        CatalogueServiceDesk found{textOf(desk, "id"), {}};
        // The desk id goes into request paths, so a desk whose id is not a plain token is skipped
        // and the search moves on to the next desk.
        if (!plainToken(found.id)) {
            continue;
        }
        auto types = serviceDeskList(
            client, Sprintf("rest/servicedeskapi/servicedesk/%s/requesttype", found.id));
        if (!types) {
            r.note(Sprintf("could not read the request types of service desk %s: %s",
                           found.id,
                           types.error().text()));
        }
        // When the request type list fails the desk is still kept, with no request types.
        for (const Json& type : types ? *types : std::vector<Json>{}) {
            CatalogueRequestType requestType{
                textOf(type, "id"), textOf(type, "name"), textOf(type, "issueTypeId"), {}};
            if (!plainToken(requestType.id)) {
                continue;
            }
            // One request per request type; a failure leaves that type's fields empty but keeps
            // the type.
            auto fields = requestTypeFields(client, found.id, requestType.id);
            if (fields) {
                requestType.fields = std::move(*fields);
            } else {
                r.note(Sprintf("could not read the fields of request type %s: %s",
                               requestType.id,
                               fields.error().text()));
            }
            found.requestTypes.push_back(std::move(requestType));
        }
        c.serviceDesk = std::move(found);
        return;
    }
}

void printWorkflowsFromIssues(const SiteReading& r) {
    const SiteCatalogue& c = r.found;
    r.line("Transitions read from the project's issues");
    // Only workflows read from issues with at least one status read count here; without any, a
    // single line is printed. Scheme workflows are skipped below.
    const bool any = std::ranges::any_of(c.workflows, [](const CatalogueWorkflow& w) {
        return w.fromIssues && !w.statusesRead.empty();
    });
    if (!any) {
        r.line(Sprintf("%s has no issue to read transitions from", c.projectKey));
        r.line("");
        return;
    }
    for (const CatalogueWorkflow& workflow : c.workflows) {
        if (!workflow.fromIssues) {
            continue;
        }
        r.line(workflow.name);
        r.line("Transitions");
        for (const CatalogueTransition& t : workflow.transitions) {
            r.line(t.name);
            r.line(Sprintf("- ID - %s", t.id));
            r.line(Sprintf("- FROM [%s]", t.from.empty() ? "any" : Join(t.from, ",")));
            r.line(Sprintf("- TO [%s]", t.to));
        }
        // Collects, over the issue types of the workflow, the statuses that had no sample issue
        // read, as "name - id", each once.
        std::vector<std::string> unread;
        for (const CatalogueIssueType& type : c.issueTypes) {
            if (std::ranges::find(workflow.issueTypeIds, type.id) == workflow.issueTypeIds.end()) {
                continue;
            }
            auto statuses = c.statuses.find(type.id);
            for (const Named& status :
                 statuses != c.statuses.end() ? statuses->second : std::vector<Named>{}) {
                if (std::ranges::find(workflow.statusesRead, status.id)
                        == workflow.statusesRead.end()
                    && std::ranges::find(unread, status.name + " - " + status.id) == unread.end()) {
                    unread.push_back(status.name + " - " + status.id);
                }
            }
        }
        if (!unread.empty()) {
            r.line(Sprintf("No issue to read the transitions from in: %s", Join(unread, ", ")));
        }
    }
    r.line("");
}

void printSiteCatalogue(const SiteReading& r) {
    const SiteCatalogue& c = r.found;
    r.line("Custom Fields");
    // Only custom fields that appear on some create screen are listed, in the site's field order.
    for (const CatalogueField* field : c.ProjectCustomFields()) {
        r.line(Sprintf("%s - %s - %s", field->name, field->id, jira::ShortCustomType(field->type)));
    }
    r.line("");
    // Empty sections are left out: no security levels means no heading, and without a service desk
    // nothing more is printed.
    if (!c.securityLevels.empty()) {
        r.line("Security Levels");
        for (const Named& level : c.securityLevels) {
            r.line(Sprintf("%s - %s", level.name, level.id));
        }
        r.line("");
    }
    if (!c.serviceDesk) {
        return;
    }
    r.line(Sprintf("Service Desk - %s", c.serviceDesk->id));
    if (c.requestTypeField) {
        r.line(Sprintf("%s - %s", c.requestTypeField->name, c.requestTypeField->id));
    }
    r.line("Request Types");
    for (const CatalogueRequestType& type : c.serviceDesk->requestTypes) {
        // A request type's issue type is shown by name when the catalogue knows it, else by its
        // id.
        const CatalogueIssueType* issueType = c.IssueType(type.issueTypeId);
        r.line(Sprintf("%s - %s (issue type %s)",
                       type.name,
                       type.id,
                       issueType != nullptr ? issueType->name : type.issueTypeId));
        for (const CatalogueRequestTypeField& field : type.fields) {
            r.line(
                Sprintf("- %s - %s%s", field.name, field.id, field.required ? " (required)" : ""));
        }
    }
    r.line("");
}

Result<SiteCatalogue> ReadSiteCatalogue(const jira::Mirrant& mirrant, std::string_view side) {
    SiteReading r{false, {}};
    // Any side other than "FROM" reads the TO server.
    const config::Server& server =
        side == "FROM" ? mirrant.Config.serverFrom : mirrant.Config.serverTo;
    // The project config is local and dropped after the read; QUORVEX_TRY passes a failed
    // essential read on to the caller, while lesser failures only add notes to r.found.
    if (server.isCloud) {
        std::optional<CloudProjectConfig> project;
        QUORVEX_TRY(readCloudSite(mirrant, side, r, project));
    } else {
        std::optional<ServerProjectConfig> project;
        QUORVEX_TRY(readServerSite(mirrant, side, r, project));
    }
    return std::move(r.found);
}

} // namespace quorvex::report
