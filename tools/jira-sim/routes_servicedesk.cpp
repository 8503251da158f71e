// Service desk resources (rest/servicedeskapi): requests, their comments, transitions and
// attachments through temporary files, request types and their fields, and the customer
// portal's attachment download.
#include "jql.hpp"
#include "routes.hpp"

#include <filesystem>
#include <random>

namespace quorvex::jirasim {
namespace {

// Serves the service desk REST resources over the shared Store. Each handler finds desks, request
// types or issues in c.st, renders them in the servicedeskapi JSON shapes and answers through
// SendJSON, or through sdError on failure. An issue counts as a request only when deskOf finds a
// service desk for its project, and withRequest applies that test before running a handler's body.
// Attachments take two calls: attachTemporaryFile parks uploads in st.temporaryFiles under
// generated ids, and attachToRequest later turns them into attachments of a request on the same
// desk. AddServiceDeskRoutes binds each handler to its path pattern.
const std::string kSd = "rest/servicedeskapi/";

// Every failure in this file except portalDownload's HTML 404 goes through here, so all error
// bodies share one shape: the message under errorMessage, plus a fixed i18nErrorMessage whose key
// is sd.error and whose parameters list is always empty.
void sdError(Call& c, int status, const std::string& message) {
    SendJSON(c,
             status,
             {{"errorMessage", message},
              {"i18nErrorMessage", {{"i18nKey", "sd.error"}, {"parameters", Json::array()}}}});
}

// The experimental resources refuse callers that did not opt in, as Jira does.
bool optedIn(Call& c) {
    // The header value passes through Lower before the comparison. An absent header gives an empty
    // value, which falls through to the 412.
    if (Lower(c.req.get_header_value("X-ExperimentalApi")) == "opt-in") {
        return true;
    }
    sdError(
        c,
        412,
        "This API is experimental. Experimental APIs are not guaranteed to be stable within the "
        "preview period. You must set the header 'X-ExperimentalApi: opt-in' to opt into using "
        "this API.");
    // The 412 answer has already been sent at this point, so every caller returns at once on false
    // without writing a response of its own.
    return false;
}

// Derives all three text forms from FormatTime by fixed character positions, so it needs a string
// of at least 23 characters laid out like 2024-03-05T14:07:09.123+0100. For that string, iso8601
// drops the four characters at positions 19 to 22 and becomes 2024-03-05T14:07:09+0100, friendly
// keeps the first 16 characters (2024-03-05T14:07), and epochMillis repeats ms unchanged.
Json dateObject(const Store& st, std::int64_t ms) {
    std::string jira = st.FormatTime(ms);
    std::string iso = jira.substr(0, 19) + jira.substr(23);
    return {
        {"iso8601", iso}, {"jira", jira}, {"friendly", jira.substr(0, 16)}, {"epochMillis", ms}};
}

// Reshapes RenderUser's object for the service desk API: avatarUrls is removed and self moves into
// _links.self. A null render is returned as it is, so the reporter or author then shows as null.
Json sdUser(const Store& st, int user, const RenderCtx& ctx) {
    Json u = st.RenderUser(user, ctx);
    if (u.is_null()) {
        return u;
    }
    u.erase("avatarUrls");
    u["_links"] = {{"self", u["self"]}};
    u.erase("self");
    return u;
}

// size counts only the values on this page, not the whole list. Callers decide start, limit and
// isLastPage themselves.
Json page(const Json& values, int start, int limit, bool last) {
    return {{"size", values.size()},
            {"start", start},
            {"limit", limit},
            {"isLastPage", last},
            {"values", values}};
}

// One start/limit page of a service desk list answer.
void sendPage(Call& c, const Json& all) {
    // Negative starts become 0, and limits are held to 1..100 with a default of 50. For example,
    // start=-5&limit=500 pages as start 0, limit 100, and the echoed start and limit are these
    // clamped values rather than the raw parameters.
    int start = std::max(0, c.IntParam("start", 0));
    int limit = std::clamp(c.IntParam("limit", 50), 1, 100);
    Paging pg{start, limit};
    SendJSON(c, 200, page(Slice(all, pg), start, limit, IsLast(all, pg)));
}

// Scans linearly and returns the first desk whose project is the issue's. nullptr marks an issue
// that is not a service desk request; withRequest, searchRequests and portalDownload all use it to
// hide such issues.
const ServiceDeskRec* deskOf(const Store& st, const IssueRec& i) {
    for (const auto& sd : st.serviceDesks) {
        if (sd.projectId == i.projectId) {
            return &sd;
        }
    }
    return nullptr;
}

// Only summary and description are always listed in requestFieldValues; attachment and labels
// entries appear only when the issue has some. Each attachment id must exist in st.attachments,
// because at() throws for a missing one. serviceDeskId and the portal link fall back to an empty
// id when no desk matches, though every caller here has already passed deskOf.
Json renderRequest(const Store& st, const IssueRec& i, const RenderCtx& ctx) {
    const ServiceDeskRec* sd = deskOf(st, i);
    const StatusRec* status = st.FindStatus(i.statusId);
    Json values = Json::array(
        {{{"fieldId", "summary"}, {"label", "Summary"}, {"value", i.summary}},
         {{"fieldId", "description"}, {"label", "Description"}, {"value", i.description}}});
    if (!i.attachmentIds.empty()) {
        Json atts = Json::array();
        for (const auto& id : i.attachmentIds) {
            atts.push_back({{"id", id}, {"filename", st.attachments.at(id).filename}});
        }
        values.push_back({{"fieldId", "attachment"}, {"label", "Attachment"}, {"value", atts}});
    }
    if (!i.labels.empty()) {
        values.push_back({{"fieldId", "labels"}, {"label", "Labels"}, {"value", i.labels}});
    }
    // Maps Jira's status categories onto the request API's upper-case names. An unknown status, or
    // any category other than done or new (such as indeterminate), reports INDETERMINATE.
    std::string category = status && status->category == "done"  ? "DONE"
                           : status && status->category == "new" ? "NEW"
                                                                 : "INDETERMINATE";
    // statusDate reuses i.updated, so any later update to the issue moves it too.
    return {
        {"_expands",
         {"participant",
          "status",
          "sla",
          "requestType",
          "serviceDesk",
          "attachment",
          "action",
          "comment"}},
        {"issueId", i.id},
        {"issueKey", i.key},
        {"requestTypeId", i.requestTypeId},
        {"serviceDeskId", sd ? sd->id : ""},
        {"createdDate", dateObject(st, i.created)},
        {"reporter", sdUser(st, i.reporter, ctx)},
        {"requestFieldValues", values},
        {"currentStatus",
         {{"status", status ? status->name : ""},
          {"statusCategory", category},
          {"statusDate", dateObject(st, i.updated)}}},
        {"_links",
         {{"jiraRest", ctx.base + "/rest/api/2/issue/" + i.id},
          {"web", ctx.base + "/servicedesk/customer/portal/" + (sd ? sd->id : "") + "/" + i.key},
          {"self", ctx.base + "/rest/servicedeskapi/request/" + i.id}}}};
}

// Renders the same comment record as the core API but in the service desk shape: the public flag
// is exposed, and the author goes through sdUser and so carries no avatars.
Json renderSdComment(const Store& st, const CommentRec& cm, const RenderCtx& ctx) {
    return {{"id", cm.id},
            {"body", cm.body},
            {"public", cm.isPublic},
            {"author", sdUser(st, cm.author, ctx)},
            {"created", dateObject(st, cm.created)},
            {"_links", {{"self", ctx.base + "/rest/servicedeskapi/request/comment/" + cm.id}}}};
}

// Runs fn on the request named by the first capture (id or key), or answers 404.
void withRequest(Call& c, const std::function<void(IssueRec&)>& fn) {
    // An existing issue whose project has no service desk gets the same 404 text as a missing one,
    // so the answer does not show which case applied.
    IssueRec* i = c.st.FindIssue(c.Arg(1));
    if (i == nullptr || deskOf(c.st, *i) == nullptr) {
        sdError(c,
                404,
                "The request with key or id '" + c.Arg(1)
                    + "' does not exist or you do not have permission to see it.");
        return;
    }
    // fn receives a mutable reference and writes its own response; nothing is sent here on
    // success.
    fn(*i);
}

// Ignores start and limit: it always answers one page claiming start 0, limit 50 and isLastPage
// true, whatever the number of desks. A desk whose project cannot be found still appears, with an
// empty project name and key.
void listDesks(Call& c) {
    Json values = Json::array();
    for (const auto& sd : c.st.serviceDesks) {
        const ProjectRec* p = c.st.FindProject(sd.projectId);
        values.push_back({{"id", sd.id},
                          {"projectId", sd.projectId},
                          {"projectName", p ? p->name : ""},
                          {"projectKey", p ? p->key : ""}});
    }
    SendJSON(c, 200, page(values, 0, 50, true));
}

void requestTypes(Call& c) {
    // Request types come out in the order they were seeded and are paged by the caller's start and
    // limit.
    const ServiceDeskRec* sd = c.st.FindServiceDesk(c.Arg(1));
    if (sd == nullptr) {
        sdError(c, 404, "The service desk with id '" + c.Arg(1) + "' does not exist.");
        return;
    }
    Json all = Json::array();
    for (const auto& rt : sd->requestTypes) {
        all.push_back({{"id", rt.id},
                       {"name", rt.name},
                       {"description", rt.description},
                       {"serviceDeskId", sd->id},
                       {"issueTypeId", rt.issueTypeId}});
    }
    sendPage(c, all);
}

void requestTypeFields(Call& c) {
    const ServiceDeskRec* sd = c.st.FindServiceDesk(c.Arg(1));
    const RequestTypeRec* rt = nullptr;
    // Looks the type up only inside the named desk, so an unknown desk and a type belonging to
    // another desk both end in the same request-type 404. The loop does not stop at a match, so
    // with repeated ids the last one wins.
    if (sd != nullptr) {
        for (const auto& r : sd->requestTypes) {
            if (r.id == c.Arg(2)) {
                rt = &r;
            }
        }
    }
    if (rt == nullptr) {
        sdError(c, 404, "The request type with id '" + c.Arg(2) + "' does not exist.");
        return;
    }
    Json fields = Json::array();
    for (const auto& id : rt->fields) {
        const FieldRec* f = c.st.FindField(id);
        // A field is required exactly when its id is in the request type's requiredFields. Ids
        // missing from the store's field list are still listed, named by their id and with an
        // empty jiraSchema.
        bool required = std::find(rt->requiredFields.begin(), rt->requiredFields.end(), id)
                        != rt->requiredFields.end();
        fields.push_back({{"fieldId", id},
                          {"name", f ? f->name : id},
                          {"required", required},
                          {"jiraSchema", f ? f->schema : Json::object()},
                          {"validValues", Json::array()},
                          {"visible", true}});
    }
    SendJSON(c,
             200,
             {{"requestTypeFields", fields},
              {"canRaiseOnBehalfOf", true},
              {"canAddRequestParticipants", true}});
}

void searchRequests(Call& c) {
    // An empty searchTerm lists every request; otherwise only the summary is matched through
    // TextMatches. Every match is rendered before sendPage slices, so the work grows with the
    // number of matches rather than the page size.
    std::string term = c.Param("searchTerm");
    Json all = Json::array();
    for (const auto& i : c.st.issues) {
        if (deskOf(c.st, i) != nullptr && (term.empty() || TextMatches(i.summary, term))) {
            all.push_back(renderRequest(c.st, i, c.ctx));
        }
    }
    sendPage(c, all);
}

void getRequest(Call& c) {
    withRequest(c, [&](IssueRec& i) { SendJSON(c, 200, renderRequest(c.st, i, c.ctx)); });
}

void createRequest(Call& c) {
    auto body = BodyJSON(c);
    if (!body) {
        return;
    }
    // Reads a body member as text: strings as they are, other JSON as its dump. So serviceDeskId
    // 10 and "10" both look up 10, and a missing member yields an empty string.
    auto text = [&](const char* key) {
        auto it = body->find(key);
        return it == body->end() ? std::string()
               : it->is_string() ? it->get<std::string>()
                                 : it->dump();
    };
    // Checks run in this order, and the first failure answers: desk, request type in that desk,
    // requestFieldValues shape, unknown field ids, then missing required ones. An unknown desk is
    // a 400 here, not the 404 the GET resources give.
    const ServiceDeskRec* sd = c.st.FindServiceDesk(text("serviceDeskId"));
    if (sd == nullptr) {
        sdError(c, 400, "The service desk with id '" + text("serviceDeskId") + "' does not exist.");
        return;
    }
    const RequestTypeRec* rt = nullptr;
    for (const auto& r : sd->requestTypes) {
        if (r.id == text("requestTypeId")) {
            rt = &r;
        }
    }
    if (rt == nullptr) {
        sdError(c,
                400,
                "The request type with id '" + text("requestTypeId")
                    + "' does not exist in this service desk.");
        return;
    }
    // A missing requestFieldValues becomes an empty object, which then fails on the first required
    // field. A present but non-object value is returned as it is and refused just below.
    Json values = body->value("requestFieldValues", Json::object());
    if (!values.is_object()) {
        sdError(c, 400, "The request field values must be an object of field ids and values.");
        return;
    }
    for (const auto& [id, value] : values.items()) {
        if (std::find(rt->fields.begin(), rt->fields.end(), id) == rt->fields.end()) {
            sdError(c, 400, "The field '" + id + "' is not valid for this request type.");
            return;
        }
    }
    for (const auto& id : rt->requiredFields) {
        if (!values.contains(id)) {
            sdError(c, 400, "Field '" + id + "' is required.");
            return;
        }
    }
    // Requires the desk's project to exist; loadProjects builds a desk only for a project it
    // found.
    const ProjectRec* project = c.st.FindProject(sd->projectId);
    // The request's field values become the issue's fields as given, with project and issuetype
    // taken from the desk and the request type. CreateIssue then applies its own validation on top
    // of the checks above.
    Json fields = values;
    fields["project"] = {{"id", project->id}};
    fields["issuetype"] = {{"id", rt->issueTypeId}};
    FieldErrors errors;
    IssueRec* i = c.st.CreateIssue({{"fields", fields}}, c.user, errors);
    if (i == nullptr) {
        // Flattens CreateIssue's errors into one message: the first general message, then each
        // field error as 'id: text', joined by spaces. With no general message and errors
        // {summary: Field is required}, the text is 'summary: Field is required'.
        std::string message = errors.messages.empty() ? "" : errors.messages.front();
        for (const auto& [k, v] : errors.errors) {
            message += (message.empty() ? "" : " ") + k + ": " + v;
        }
        sdError(c, 400, message);
        return;
    }
    // requestTypeId is set on the returned record because it is not among the fields passed to
    // CreateIssue; the rendered answer already shows it.
    i->requestTypeId = rt->id;
    SendJSON(c, 201, renderRequest(c.st, *i, c.ctx));
}

void listComments(Call& c) {
    withRequest(c, [&](IssueRec& i) {
        Json all = Json::array();
        // Lists every stored comment, public or not, in stored order.
        for (const auto& cm : i.comments) {
            all.push_back(renderSdComment(c.st, cm, c.ctx));
        }
        sendPage(c, all);
    });
}

void addComment(Call& c) {
    withRequest(c, [&](IssueRec& i) {
        auto body = BodyJSON(c);
        if (!body) {
            return;
        }
        // body must be a non-empty string. public defaults to true and is set on the record
        // AddComment returns, after that record is already on the issue.
        std::string text = body->value("body", "");
        if (text.empty()) {
            sdError(c, 400, "The comment body can not be empty.");
            return;
        }
        CommentRec& cm = c.st.AddComment(i, text, c.user);
        cm.isPublic = body->value("public", true);
        SendJSON(c, 201, renderSdComment(c.st, cm, c.ctx));
    });
}

void listTransitions(Call& c) {
    withRequest(c, [&](IssueRec& i) {
        Json values = Json::array();
        // Lists the transitions AvailableTransitions offers from the current status as one unpaged
        // page. Unlike doTransition, listing needs no opt-in header.
        for (const auto* t : c.st.AvailableTransitions(i.statusId)) {
            values.push_back({{"id", t->id}, {"name", t->name}});
        }
        SendJSON(c, 200, page(values, 0, 50, true));
    });
}

void doTransition(Call& c) {
    // The opt-in check comes before the request lookup, so a caller without the header gets 412
    // even for a request that does not exist.
    if (!optedIn(c)) {
        return;
    }
    withRequest(c, [&](IssueRec& i) {
        auto body = BodyJSON(c);
        if (!body) {
            return;
        }
        // Reads id as text the same way createRequest does: a numeric 21 becomes "21". A missing
        // id becomes an empty string, which matches no transition and answers 400.
        std::string id = body->contains("id")
                             ? ((*body)["id"].is_string() ? (*body)["id"].get<std::string>()
                                                          : (*body)["id"].dump())
                             : "";
        for (const auto* t : c.st.AvailableTransitions(i.statusId)) {
            if (t->id == id) {
                FieldErrors errors;
                // Applies only a transition available from the current status, and answers with an
                // empty 204.
                c.st.Transition(i, *t, Json::object(), c.user, errors);
                SendEmpty(c, 204);
                return;
            }
        }
        sdError(c, 400, "The transition with id '" + id + "' is not valid for this request.");
    });
}

void attachTemporaryFile(Call& c) {
    {
        // Checks the desk under the store mutex and then releases it, so the lock is not held
        // while the upload body is received; it is taken again before the store changes. Because
        // the desk check comes first, an unknown desk answers 404 even without the opt-in header.
        std::lock_guard lock(c.st.mutex);
        if (c.st.FindServiceDesk(c.Arg(1)) == nullptr) {
            sdError(c, 404, "The service desk with id '" + c.Arg(1) + "' does not exist.");
            return;
        }
    }
    if (!optedIn(c)) {
        return;
    }
    auto uploads = ReceiveUploads(c);
    if (!uploads) {
        return;
    }
    std::lock_guard lock(c.st.mutex);
    // The salt is drawn once per store, on the first upload: a six-digit number from 100000 to
    // 999999, reused for every later temporary id.
    if (c.st.temporaryIdSalt.empty()) {
        c.st.temporaryIdSalt = std::to_string(std::random_device{}() % 900000 + 100000);
    }
    Json temps = Json::array();
    for (const auto& u : *uploads) {
        // With salt 482913 and NewId 10057, the id is temp48291310057. The record keeps the
        // uploaded file, its name and the desk from the path, which attachToRequest later
        // compares.
        std::string id = "temp" + c.st.temporaryIdSalt + c.st.NewId();
        c.st.temporaryFiles[id] = {u.file, u.filename, c.Arg(1)};
        temps.push_back({{"temporaryAttachmentId", id}, {"fileName", u.filename}});
    }
    SendJSON(c, 201, {{"temporaryAttachments", temps}});
}

// The comment that shows the customer the files attached to a request: images as
// thumbnails, other files as links, one a line.
std::string attachmentCommentBody(const Json& attached) {
    std::string body;
    for (const auto& a : attached) {
        const std::string name = a["filename"];
        // Builds Jira wiki markup, one entry per line. An image/ mime type makes !name|thumbnail!;
        // anything else, including a missing mimeType, makes an attachment link [^name]. For a.png
        // (image/png) and log.txt (text/plain), the body is !a.png|thumbnail! and [^log.txt]
        // joined by a newline.
        const bool image = a.value("mimeType", "").starts_with("image/");
        body +=
            (body.empty() ? "" : "\n") + (image ? "!" + name + "|thumbnail!" : "[^" + name + "]");
    }
    return body;
}

void attachToRequest(Call& c) {
    if (!optedIn(c)) {
        return;
    }
    withRequest(c, [&](IssueRec& i) {
        auto body = BodyJSON(c);
        if (!body) {
            return;
        }
        // Both members are required: a non-empty array of ids and a real boolean public. Anything
        // else, including public given as a string, gets the same 400.
        auto idsAt = body->find("temporaryAttachmentIds");
        auto publicAt = body->find("public");
        const Json* ids = idsAt == body->end() ? nullptr : &*idsAt;
        const Json* isPublic = publicAt == body->end() ? nullptr : &*publicAt;
        if (ids == nullptr || !ids->is_array() || ids->empty() || isPublic == nullptr
            || !isPublic->is_boolean()) {
            sdError(c,
                    400,
                    "The body must hold a list 'temporaryAttachmentIds' and a boolean 'public'.");
            return;
        }
        // A temporary file belongs to the service desk it was uploaded to.
        const std::string desk = deskOf(c.st, i)->id;
        // Checks every id before any is consumed, so one unknown, non-string or other-desk id
        // refuses the whole call and leaves all temporary files in place. deskOf cannot be null
        // here because withRequest already required a desk. id.dump() shows a string id in quotes
        // in the message.
        for (const auto& id : *ids) {
            auto temp = id.is_string() ? c.st.temporaryFiles.find(id.get<std::string>())
                                       : c.st.temporaryFiles.end();
            if (temp == c.st.temporaryFiles.end() || temp->second.serviceDeskId != desk) {
                sdError(c,
                        400,
                        "The temporary attachment '" + id.dump()
                            + "' does not exist or has expired.");
                return;
            }
        }
        Json values = Json::array();
        for (const auto& idJson : *ids) {
            // extract removes the temporary entry, so a temporary id becomes an attachment only
            // once; its file becomes the attachment's file.
            auto temp = c.st.temporaryFiles.extract(idJson.get<std::string>());
            const TemporaryFileRec& t = temp.mapped();
            std::error_code ec;
            // If the file's size cannot be read, the error code is set and the attachment is
            // recorded with size 0 instead of throwing.
            auto size = static_cast<std::uint64_t>(std::filesystem::file_size(t.file, ec));
            AttachmentRec& a = c.st.AddAttachment(i, t.filename, "", t.file, ec ? 0 : size, c.user);
            // The content link uses the customershim path that portalDownload serves.
            values.push_back({{"filename", a.filename},
                              {"author", sdUser(c.st, a.author, c.ctx)},
                              {"created", dateObject(c.st, a.created)},
                              {"size", a.size},
                              {"mimeType", a.mimeType},
                              {"_links",
                               {{"jiraRest", c.ctx.base + "/rest/api/2/attachment/" + a.id},
                                {"content",
                                 c.ctx.base + "/servicedesk/customershim/secure/attachment/" + a.id
                                     + "/" + PercentEncode(a.filename)}}}});
        }
        // Returns the attachments as one fixed page. A public call also posts a comment, built by
        // attachmentCommentBody from these same values and authored by the caller, and returns it
        // under comment.
        Json result = {{"attachments", page(values, 0, 50, true)}};
        if (isPublic->get<bool>()) {
            CommentRec& cm = c.st.AddComment(i, attachmentCommentBody(values), c.user);
            result["comment"] = renderSdComment(c.st, cm, c.ctx);
        }
        SendJSON(c, 201, result);
    });
}

// The portal serves a file only to a caller that names the request it hangs on.
void portalDownload(Call& c) {
    {
        std::lock_guard lock(c.st.mutex);
        // fromIssue is resolved by FindIssue, like a request path. Each failed condition (no such
        // attachment, no such issue, an issue on no desk, or an attachment hanging on another
        // issue) gets the same HTML 404.
        auto a = c.st.attachments.find(c.Arg(1));
        const IssueRec* request = c.st.FindIssue(c.Param("fromIssue"));
        if (a == c.st.attachments.end() || request == nullptr || deskOf(c.st, *request) == nullptr
            || a->second.issueId != request->id) {
            c.res.status = 404;
            c.res.set_content("<html><body>The attachment could not be found.</body></html>",
                              "text/html");
            return;
        }
    }
    // The lock is released before SendAttachmentFile, which is given the attachment id again
    // rather than the record found above.
    SendAttachmentFile(c, c.Arg(1));
}

} // namespace

// Each ([^/]+) capture becomes Arg(1), Arg(2) in order, and the trailing /? accepts paths with or
// without a final slash. The two routes registered with true, attachTemporaryFile and
// portalDownload, are the handlers that lock c.st.mutex themselves.
void AddServiceDeskRoutes(Router& r) {
    r.Add("GET", kSd + "servicedesk/?", listDesks);
    r.Add("GET", kSd + "servicedesk/([^/]+)/requesttype/?", requestTypes);
    r.Add("GET", kSd + "servicedesk/([^/]+)/requesttype/([^/]+)/field/?", requestTypeFields);
    r.Add("POST", kSd + "servicedesk/([^/]+)/attachTemporaryFile/?", attachTemporaryFile, true);
    r.Add("GET", kSd + "request/?", searchRequests);
    r.Add("POST", kSd + "request/?", createRequest);
    r.Add("GET", kSd + "request/([^/]+)/?", getRequest);
    r.Add("GET", kSd + "request/([^/]+)/comment/?", listComments);
    r.Add("POST", kSd + "request/([^/]+)/comment/?", addComment);
    r.Add("GET", kSd + "request/([^/]+)/transition/?", listTransitions);
    r.Add("POST", kSd + "request/([^/]+)/transition/?", doTransition);
    r.Add("POST", kSd + "request/([^/]+)/attachment/?", attachToRequest);
    // The portal download sits outside rest/servicedeskapi, accepts only numeric attachment ids,
    // and ignores the file name after the id.
    r.Add("GET", "servicedesk/customershim/secure/attachment/([0-9]+)/.*", portalDownload, true);
}

} // namespace quorvex::jirasim
