// Issue resources: read, create, edit, comments, remote links, properties, transitions,
// change logs and edit metadata.
#include "routes.hpp"

#include <algorithm>
#include <set>

namespace quorvex::jirasim {
namespace {

// The version group is non-capturing, so in kIssue the first capture is the issue id or key. In
// the longer paths, the comment id or property key is the second capture.
const std::string kApi = "rest/api/(?:2|latest|3)/";
const std::string kIssue = kApi + "issue/([^/]+)";

// Runs `fn` on the issue named by the first capture, or answers Jira's 404.
void withIssue(Call& c, const std::function<void(IssueRec&)>& fn) {
    // Every issue route goes through here, so an unknown id or key gets the same 404 everywhere.
    IssueRec* i = c.st.FindIssue(c.Arg(1));
    if (i == nullptr) {
        SendIssueNotFound(c);
        return;
    }
    fn(*i);
}

void getIssue(Call& c) {
    withIssue(c, [&](IssueRec& i) { SendJSON(c, 200, c.st.RenderIssue(i, c.ctx, c.View())); });
}

void deleteIssue(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        // Only the literal "true" allows deleting sub-tasks. The scan looks through every issue
        // for one whose parentId is this issue's id, and the 400 is sent before anything is
        // deleted. An issue with no sub-tasks is deleted whatever the flag says.
        const bool subtasks = c.Param("deleteSubtasks") == "true";
        const bool hasSubtasks =
            std::any_of(c.st.issues.begin(), c.st.issues.end(), [&](const IssueRec& other) {
                return other.parentId == i.id;
            });
        if (hasSubtasks && !subtasks) {
            SendErrors(c,
                       400,
                       {"The issue '" + i.key
                        + "' has subtasks.  You must specify the 'deleteSubtasks' parameter to "
                          "delete this issue and all its subtasks."});
            return;
        }
        c.st.DeleteIssue(i.id, subtasks);
        SendEmpty(c, 204);
    });
}

void createIssue(Call& c) {
    auto body = BodyJSON(c);
    if (!body) {
        return;
    }
    FieldErrors errors;
    IssueRec* i = c.st.CreateIssue(*body, c.user, errors);
    if (i == nullptr) {
        SendJSON(c, 400, errors.ToJson());
        return;
    }
    // After a successful create, each update.comment operation that holds add.body adds a comment
    // by the caller. Other operations are ignored, and a body without update or comment adds none.
    for (const auto& op : body->value("update", Json::object()).value("comment", Json::array())) {
        if (op.contains("add") && op["add"].contains("body")) {
            c.st.AddComment(*i, op["add"]["body"].get<std::string>(), c.user);
        }
    }
    // The 201 answer carries only id, key and self, not the rendered issue.
    SendJSON(c, 201, {{"id", i->id}, {"key", i->key}, {"self", c.st.IssueSelf(*i, c.ctx)}});
}

void editIssue(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        auto body = BodyJSON(c);
        if (!body) {
            return;
        }
        FieldErrors errors;
        c.st.EditIssue(i, *body, c.user, true, errors);
        // Any field error answers 400; success answers 204 with no body.
        if (!errors.empty()) {
            SendJSON(c, 400, errors.ToJson());
            return;
        }
        SendEmpty(c, 204);
    });
}

void listComments(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        Json all = Json::array();
        for (const auto& cm : i.comments) {
            all.push_back(c.st.RenderComment(cm, c.ctx));
        }
        // total counts every comment, while comments holds only the slice that ReadPaging selects.
        Paging pg = ReadPaging(c, std::min(50, c.st.commentPageSize), c.st.commentPageSize);
        SendJSON(c,
                 200,
                 {{"startAt", pg.start},
                  {"maxResults", pg.max},
                  {"total", all.size()},
                  {"comments", Slice(all, pg)}});
    });
}

// Jira reads a posted comment into its comment record: a body of another shape, or a member
// that record does not have, is refused before anything is stored.
std::optional<std::string> commentBody(Call& c) {
    // These are the members a comment may carry; any other member is refused by its name.
    static const std::set<std::string, std::less<>> known = {"self",
                                                             "id",
                                                             "author",
                                                             "body",
                                                             "renderedBody",
                                                             "updateAuthor",
                                                             "created",
                                                             "updated",
                                                             "visibility",
                                                             "properties",
                                                             "jsdPublic"};
    auto body = BodyJSON(c);
    if (!body) {
        return std::nullopt;
    }
    // Checks run in this order. A non-object body is refused, naming its JSON type. Then the first
    // unknown member is refused. Then a body member that is neither string nor null is refused,
    // e.g. {"body":5} names number. A missing, null or empty body member gets a field error under
    // "comment" instead of a message.
    if (!body->is_object()) {
        SendErrors(
            c, 400, {"Can not deserialize a comment out of " + std::string(body->type_name())});
        return std::nullopt;
    }
    for (const auto& [member, value] : body->items()) {
        if (!known.contains(member)) {
            SendErrors(c, 400, {"Unrecognized field \"" + member + "\", not marked as ignorable"});
            return std::nullopt;
        }
    }
    auto it = body->find("body");
    if (it != body->end() && !it->is_string() && !it->is_null()) {
        SendErrors(c,
                   400,
                   {"Can not deserialize instance of java.lang.String out of "
                    + std::string(it->type_name())});
        return std::nullopt;
    }
    if (it == body->end() || !it->is_string() || it->get<std::string>().empty()) {
        SendErrors(c, 400, {}, {{"comment", "Comment body can not be empty!"}});
        return std::nullopt;
    }
    return it->get<std::string>();
}

void addComment(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        auto text = commentBody(c);
        if (!text) {
            return;
        }
        // The body is parsed again because commentBody returns only the text; it has already
        // parsed once. visibility is copied onto the stored comment as sent, whatever its shape.
        CommentRec& rec = c.st.AddComment(i, *text, c.user);
        auto body = Json::parse(c.body);
        if (body.contains("visibility")) {
            rec.visibility = body["visibility"];
        }
        SendJSON(c, 201, c.st.RenderComment(rec, c.ctx));
    });
}

void commentNotFound(Call& c, const std::string& id) {
    SendErrors(c, 404, {"Can not find a comment for the id: " + id + "."});
}

void getComment(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        CommentRec* cm = c.st.FindComment(i, c.Arg(2));
        cm ? SendJSON(c, 200, c.st.RenderComment(*cm, c.ctx)) : commentNotFound(c, c.Arg(2));
    });
}

void updateComment(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        // The comment is looked up before the body is checked, so an unknown id gets 404 even when
        // the body is bad.
        CommentRec* cm = c.st.FindComment(i, c.Arg(2));
        if (cm == nullptr) {
            commentNotFound(c, c.Arg(2));
            return;
        }
        auto text = commentBody(c);
        if (!text) {
            return;
        }
        c.st.EditComment(i, *cm, *text, c.user);
        SendJSON(c, 200, c.st.RenderComment(*cm, c.ctx));
    });
}

void deleteComment(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        // Existence is checked here, so DeleteComment is only called for a comment that exists.
        auto it = std::find_if(i.comments.begin(), i.comments.end(), [&](const CommentRec& cm) {
            return cm.id == c.Arg(2);
        });
        if (it == i.comments.end()) {
            commentNotFound(c, c.Arg(2));
            return;
        }
        c.st.DeleteComment(i, c.Arg(2));
        SendEmpty(c, 204);
    });
}

Json renderLink(const Json& stored, const std::string& self) {
    Json j = stored;
    // The link's self is the issue's self plus /remotelink/ and the stored numeric id, so every
    // stored link needs a numeric id.
    j["self"] = self + "/remotelink/" + std::to_string(stored["id"].get<long long>());
    return j;
}

void listRemoteLinks(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        Json out = Json::array();
        for (const auto& l : i.remoteLinks) {
            out.push_back(renderLink(l, c.st.IssueSelf(i, c.ctx)));
        }
        SendJSON(c, 200, out);
    });
}

void addRemoteLink(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        auto body = BodyJSON(c);
        if (!body) {
            return;
        }
        // object must be an object with a non-empty url and title. Each missing one gets its own
        // field error, so {"object":{"url":"x"}} reports only title. The store's created flag
        // picks 201 for a new link and 200 otherwise.
        const Json object = body->value("object", Json());
        if (!object.is_object() || object.value("url", "").empty()
            || object.value("title", "").empty()) {
            Json errors = Json::object();
            if (!object.is_object() || object.value("url", "").empty()) {
                errors["url"] = "'url' is required.";
            }
            if (!object.is_object() || object.value("title", "").empty()) {
                errors["title"] = "'title' is required.";
            }
            SendErrors(c, 400, {}, errors);
            return;
        }
        bool created = false;
        const Json& stored = c.st.AddRemoteLink(i, *body, c.user, created);
        SendJSON(
            c,
            created ? 201 : 200,
            {{"id", stored["id"]}, {"self", renderLink(stored, c.st.IssueSelf(i, c.ctx))["self"]}});
    });
}

void listProperties(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        Json keys = Json::array();
        for (const auto& [k, v] : i.properties) {
            keys.push_back({{"self", c.st.IssueSelf(i, c.ctx) + "/properties/" + k}, {"key", k}});
        }
        SendJSON(c, 200, {{"keys", keys}});
    });
}

void getProperty(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        auto it = i.properties.find(c.Arg(2));
        if (it == i.properties.end()) {
            SendErrors(c, 404, {"The property with key '" + c.Arg(2) + "' does not exist."});
            return;
        }
        SendJSON(c, 200, {{"key", it->first}, {"value", it->second}});
    });
}

void setProperty(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        // The whole body is the value, so any JSON value is accepted, not only objects. The size
        // limit is measured on the compact dump, so a body of { "a" : 1 } counts as the 7
        // characters of {"a":1}.
        Json value;
        try {
            value = Json::parse(c.body);
        } catch (const Json::exception&) {
            SendErrors(c, 400, {"The property value must be a valid JSON."});
            return;
        }
        if (value.dump().size() > kMaxPropertyLength) {
            SendErrors(c, 400, {kPropertyTooLong});
            return;
        }
        // The answer is 200 when the key is replaced and 201 when it is new.
        bool existed = i.properties.contains(c.Arg(2));
        i.properties[c.Arg(2)] = value;
        SendEmpty(c, existed ? 200 : 201);
    });
}

void deleteProperty(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        // erase returns 0 when the key was absent.
        if (i.properties.erase(c.Arg(2)) == 0) {
            SendErrors(c, 404, {"The property with key '" + c.Arg(2) + "' does not exist."});
            return;
        }
        SendEmpty(c, 204);
    });
}

Json renderTransition(const Store& st, const TransitionRec& t, const RenderCtx& ctx) {
    const StatusRec* to = st.FindStatus(t.to);
    // A transition whose target status is unknown renders "to" as null. isGlobal means the
    // transition has no from statuses; the remaining flags are constant.
    return {{"id", t.id},
            {"name", t.name},
            {"to", to ? st.RenderStatus(*to, ctx) : Json(nullptr)},
            {"hasScreen", false},
            {"isGlobal", t.from.empty()},
            {"isInitial", false},
            {"isAvailable", true},
            {"isConditional", false}};
}

void listTransitions(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        // transitionId keeps only the transition with exactly that id; an empty value keeps all
        // available ones.
        std::string only = c.Param("transitionId");
        Json list = Json::array();
        for (const auto* t : c.st.AvailableTransitions(i.statusId)) {
            if (only.empty() || t->id == only) {
                list.push_back(renderTransition(c.st, *t, c.ctx));
            }
        }
        SendJSON(c, 200, {{"expand", "transitions"}, {"transitions", list}});
    });
}

void doTransition(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        auto body = BodyJSON(c);
        if (!body) {
            return;
        }
        Json t = body->value("transition", Json::object());
        // A string id is taken as is, and any other id by its JSON text, so {"id":31} and
        // {"id":"31"} both match transition "31". A missing id becomes empty. The loop keeps the
        // last match.
        std::string id = t.contains("id")
                             ? (t["id"].is_string() ? t["id"].get<std::string>() : t["id"].dump())
                             : "";
        const TransitionRec* found = nullptr;
        for (const auto* avail : c.st.AvailableTransitions(i.statusId)) {
            if (avail->id == id) {
                found = avail;
            }
        }
        if (found == nullptr) {
            SendErrors(c, 400, {"Transition id '" + id + "' is not valid for this issue."});
            return;
        }
        FieldErrors errors;
        // The transition's own field checks happen in the store; any errors answer 400.
        c.st.Transition(i, *found, *body, c.user, errors);
        if (!errors.empty()) {
            SendJSON(c, 400, errors.ToJson());
            return;
        }
        SendEmpty(c, 204);
    });
}

// Cloud's paged change log; Server has no such resource.
void changelogPage(Call& c) {
    // Server answers the 404 that a missing resource gets, naming the requested path.
    if (!c.st.cloud) {
        SendErrors(c, 404, {"null for uri: " + c.ctx.base + "/" + c.rel});
        return;
    }
    withIssue(c, [&](IssueRec& i) {
        Json all = Json::array();
        for (const auto& h : i.history) {
            all.push_back(c.st.RenderHistory(h, c.ctx));
        }
        Paging pg = ReadPaging(c, 100, 100);
        std::string self = c.st.IssueSelf(i, c.ctx) + "/changelog";
        // nextPage is added only when IsLast is false. It points startAt at pg.start + pg.max,
        // e.g. 0 + 100 = 100.
        auto pageURL = [&](int start) {
            return self + "?maxResults=" + std::to_string(pg.max)
                   + "&startAt=" + std::to_string(start);
        };
        Json page = {{"self", pageURL(pg.start)},
                     {"maxResults", pg.max},
                     {"startAt", pg.start},
                     {"total", all.size()},
                     {"isLast", IsLast(all, pg)},
                     {"values", Slice(all, pg)}};
        if (!IsLast(all, pg)) {
            page["nextPage"] = pageURL(pg.start + pg.max);
        }
        SendJSON(c, 200, page);
    });
}

void editMeta(Call& c) {
    withIssue(c, [&](IssueRec& i) {
        const IssueTypeRec* type = c.st.FindIssueType(i.issueTypeId);
        const ProjectRec* project = c.st.FindProject(i.projectId);
        Json fields = Json::object();
        // The project field is left out of the edit metadata.
        for (const auto* f : c.st.ScreenFields(*type)) {
            if (f->id != "project") {
                fields[f->id] = c.st.RenderFieldMeta(*f, *type, *project, c.ctx);
            }
        }
        SendJSON(c, 200, {{"fields", fields}});
    });
}

} // namespace

void AddIssueRoutes(Router& r) {
    // The trailing /? lets every path also match with a trailing slash.
    r.Add("POST", kApi + "issue/?", createIssue);
    r.Add("GET", kIssue + "/?", getIssue);
    r.Add("PUT", kIssue + "/?", editIssue);
    r.Add("DELETE", kIssue + "/?", deleteIssue);
    r.Add("GET", kIssue + "/comment/?", listComments);
    r.Add("POST", kIssue + "/comment/?", addComment);
    r.Add("GET", kIssue + "/comment/([^/]+)/?", getComment);
    r.Add("PUT", kIssue + "/comment/([^/]+)/?", updateComment);
    r.Add("DELETE", kIssue + "/comment/([^/]+)/?", deleteComment);
    r.Add("GET", kIssue + "/remotelink/?", listRemoteLinks);
    r.Add("POST", kIssue + "/remotelink/?", addRemoteLink);
    r.Add("GET", kIssue + "/properties/?", listProperties);
    r.Add("GET", kIssue + "/properties/([^/]+)/?", getProperty);
    r.Add("PUT", kIssue + "/properties/([^/]+)/?", setProperty);
    r.Add("DELETE", kIssue + "/properties/([^/]+)/?", deleteProperty);
    r.Add("GET", kIssue + "/transitions/?", listTransitions);
    r.Add("POST", kIssue + "/transitions/?", doTransition);
    r.Add("GET", kIssue + "/changelog/?", changelogPage);
    r.Add("GET", kIssue + "/editmeta/?", editMeta);
}

} // namespace quorvex::jirasim
