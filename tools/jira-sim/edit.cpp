// Issue creation and edits as Jira validates them, and the change log they leave.
#include "store.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace quorvex::jirasim {
namespace {

// Error text for a field that can't be taken here; also used for project, for fields off the
// type's screen and for a resolution on a transition without one.
std::string notOnScreen(const std::string& id) {
    return "Field '" + id + "' cannot be set. It is not on the appropriate screen, or unknown.";
}

// Member key of j as text: strings as they are, integers in decimal, anything else or a missing
// member as empty, so {"id": 3} and {"id": "3"} look the same.
std::string text(const Json& j, const char* key) {
    if (auto it = j.find(key); it != j.end()) {
        if (it->is_string()) {
            return it->get<std::string>();
        }
        if (it->is_number_integer()) {
            return std::to_string(it->get<long long>());
        }
    }
    return {};
}

// The type name of one of Jira's own custom field types ("select", "textfield" ...), or ""
// for any other field.
std::string customType(const FieldRec& f) {
    // Fields whose schema custom value lacks kCustomTypePrefix get an empty type and fall to the
    // generic branches of setCustom.
    const std::string custom = f.schema.value("custom", "");
    return custom.starts_with(kCustomTypePrefix) ? custom.substr(kCustomTypePrefix.size()) : "";
}

// Characters, not bytes: Jira measures text in characters.
size_t characters(const std::string& s) {
    // Counts every byte that isn't a UTF-8 continuation byte (10xxxxxx), so é, two bytes, counts
    // once.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

// yyyy-MM-ddTHH:mm:ss.SSS followed by a zone of sign and four digits.
bool validDateTime(const std::string& s) {
    // Fixed layout of 28 characters, e.g. 2024-02-01T10:00:00.000+0000; ValidDate checks the date
    // part, and the loop below checks the remaining digit positions.
    if (s.size() != 28 || !ValidDate(s.substr(0, 10)) || s[10] != 'T' || s[13] != ':'
        || s[16] != ':' || s[19] != '.' || (s[23] != '+' && s[23] != '-')) {
        return false;
    }
    for (size_t i : {11u, 12u, 14u, 15u, 17u, 18u, 20u, 21u, 22u, 24u, 25u, 26u, 27u}) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

// Space-separated, as the change log shows labels; an empty list gives an empty text.
std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) {
        out += (out.empty() ? "" : " ") + s;
    }
    return out;
}

// Jira keeps text with "\n" line endings, whatever a client sent.
std::string unixLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // A \r\n pair keeps only its \n and a lone \r becomes \n: a\r\nb\rc gives a\nb\nc.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

// Writes single fields of an incoming body onto an issue record, checking them as Jira does and
// recording each refusal in m_errors under the field id. A refused field keeps the issue's old
// value while the other fields still apply; callers drop the whole result when any error was
// recorded. Holds references to the store, issue, project and errors, which must outlive it.
class FieldApplier {
public:
    FieldApplier(Store& st, IssueRec& issue, const ProjectRec& project, FieldErrors& errors)
        : m_st(st), m_issue(issue), m_project(project), m_errors(errors) {}

    // Dispatches built-in fields by id; every other id goes to setCustom, which refuses ids
    // without a matching field record.
    void Set(const std::string& id, const Json& value) {
        if (id == "summary") {
            setSummary(value);
        } else if (id == "description") {
            // Any non-string, including null, empties the description.
            m_issue.description = value.is_string() ? unixLineEnds(value.get<std::string>()) : "";
        } else if (id == "environment") {
            // Environment is kept in the custom map unchecked, and changeItems reads it back from
            // there.
            m_issue.custom[id] = value;
        } else if (id == "priority") {
            setPriority(value);
        } else if (id == "assignee" || id == "reporter") {
            setUser(id, value);
        } else if (id == "labels") {
            setLabels(value);
        } else if (id == "components") {
            m_issue.componentIds = components(value);
        } else if (id == "fixVersions" || id == "versions") {
            (id == "fixVersions" ? m_issue.fixVersionIds : m_issue.versionIds) =
                versionIds(id, value);
        } else if (id == "duedate") {
            setDueDate(value);
        } else if (id == "security") {
            setSecurity(value);
        } else {
            setCustom(id, value);
        }
    }

    // One "update" operation ({"add": x}, {"remove": x} or {"set": x}) on a field.
    void Update(const std::string& id, const Json& op) {
        // Exactly one key, e.g. {"add": "x"}; an empty or two-key object is refused.
        if (!op.is_object() || op.size() != 1) {
            m_errors.errors[id] = "Operation value must be an object with a single operation";
            return;
        }
        const std::string verb = op.begin().key();
        const Json& value = op.begin().value();
        if (verb == "set") {
            Set(id, value);
            return;
        }
        // Only these four list fields take add and remove; any other field supports set alone.
        std::vector<std::string>* list = id == "labels"        ? &m_issue.labels
                                         : id == "components"  ? &m_issue.componentIds
                                         : id == "fixVersions" ? &m_issue.fixVersionIds
                                         : id == "versions"    ? &m_issue.versionIds
                                                               : nullptr;
        if (list == nullptr || (verb != "add" && verb != "remove")) {
            m_errors.errors[id] = "Field '" + id + "' does not support operation '" + verb + "'";
            return;
        }
        std::vector<std::string> items;
        // A non-string label is dropped without an error.
        if (id == "labels") {
            if (value.is_string()) {
                items.push_back(value.get<std::string>());
            }
        } else if (id == "components") {
            // A single component or version is wrapped in an array to reuse the lookup, which
            // records its own error for an unknown entry.
            items = components(Json::array({value}));
        } else {
            items = versionIds(id, Json::array({value}));
        }
        // add skips a value already present and remove erases only its first occurrence, so adding
        // x twice leaves one x.
        for (const auto& item : items) {
            auto it = std::find(list->begin(), list->end(), item);
            if (verb == "add" && it == list->end()) {
                list->push_back(item);
            } else if (verb == "remove" && it != list->end()) {
                list->erase(it);
            }
        }
    }

private:
    void setSummary(const Json& value) {
        std::string s = value.is_string() ? value.get<std::string>() : "";
        // Empty or whitespace-only text is refused. The length check counts bytes, so more than
        // 255 bytes is refused here, unlike the character count used for textfield custom fields.
        if (s.find_first_not_of(" \t\r\n") == std::string::npos) {
            m_errors.errors["summary"] = "You must specify a summary of the issue.";
        } else if (s.size() > 255) {
            m_errors.errors["summary"] = "Summary must be less than 255 characters.";
        } else {
            m_issue.summary = s;
        }
    }

    void setPriority(const Json& value) {
        // null restores the store's default priority instead of clearing it.
        if (value.is_null()) {
            m_issue.priorityId = m_st.defaultPriority;
            return;
        }
        std::string id = text(value, "id");
        std::string name = text(value, "name");
        // An id takes precedence over a name; when an id was given, a found record with a
        // different id is refused as well.
        const NamedRec* p = !id.empty() ? m_st.FindPriority(id) : m_st.FindPriority(name);
        if (p == nullptr || (!id.empty() && p->id != id)) {
            m_errors.errors["priority"] = id.empty() ? "Priority name '" + name + "' is not valid"
                                                     : "The priority selected is invalid.";
            return;
        }
        m_issue.priorityId = p->id;
    }

    void setUser(const std::string& id, const Json& value) {
        int& slot = id == "assignee" ? m_issue.assignee : m_issue.reporter;
        if (value.is_null()) {
            // -1 marks no user; changeItems shows it as a null id and name.
            slot = -1;
            return;
        }
        int user = m_st.ResolveUser(value);
        if (user < 0) {
            // Cloud reads users by account id and Server by name or key; the refusal text differs
            // too, and only Server quotes the user.
            std::string who = m_st.cloud ? text(value, "accountId") + text(value, "id")
                                         : text(value, "name") + text(value, "key");
            m_errors.errors[id] = m_st.cloud ? "Specify a valid value for " + id
                                             : "User '" + who + "' does not exist.";
            return;
        }
        slot = user;
    }

    void setLabels(const Json& value) {
        std::vector<std::string> labels;
        // A non-array value clears the labels. One label with a space refuses the whole list and
        // keeps the old labels; empty and repeated labels are dropped, so [a, a, ""] gives [a].
        for (const auto& l : value.is_array() ? value : Json::array()) {
            std::string s = l.is_string() ? l.get<std::string>() : "";
            if (s.find(' ') != std::string::npos) {
                m_errors.errors["labels"] =
                    "The label '" + s + "' contains spaces which is invalid.";
                return;
            }
            if (!s.empty() && std::find(labels.begin(), labels.end(), s) == labels.end()) {
                labels.push_back(s);
            }
        }
        m_issue.labels = labels;
    }

    // Looks each entry up among the project's components by id, or by name when no id is given,
    // and the last match wins. Unknown entries record an error and are left out, while the rest
    // are still returned.
    std::vector<std::string> components(const Json& value) {
        std::vector<std::string> ids;
        for (const auto& c : value.is_array() ? value : Json::array()) {
            std::string id = text(c, "id");
            std::string name = text(c, "name");
            const NamedRec* found = nullptr;
            for (const auto& pc : m_project.components) {
                if ((!id.empty() && pc.id == id) || (id.empty() && pc.name == name)) {
                    found = &pc;
                }
            }
            if (found == nullptr) {
                m_errors.errors["components"] =
                    id.empty() ? "Component name '" + name + "' is not valid"
                               : "Component with id '" + id + "' does not exist.";
                continue;
            }
            ids.push_back(found->id);
        }
        return ids;
    }

    // Same lookup as components, over the store's versions restricted to this project.
    std::vector<std::string> versionIds(const std::string& field, const Json& value) {
        std::vector<std::string> ids;
        for (const auto& v : value.is_array() ? value : Json::array()) {
            std::string id = text(v, "id");
            std::string name = text(v, "name");
            const VersionRec* found = nullptr;
            for (const auto& pv : m_st.versions) {
                if (pv.projectId == m_project.id
                    && ((!id.empty() && pv.id == id) || (id.empty() && pv.name == name))) {
                    found = &pv;
                }
            }
            if (found == nullptr) {
                m_errors.errors[field] = id.empty()
                                             ? "Version name '" + name + "' is not valid"
                                             : "Version with id '" + id + "' does not exist.";
                continue;
            }
            ids.push_back(found->id);
        }
        return ids;
    }

    void setDueDate(const Json& value) {
        // null or an empty text clears the due date; anything else must pass ValidDate, non-text
        // values as their JSON dump.
        if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) {
            m_issue.duedate.clear();
            return;
        }
        std::string s = value.is_string() ? value.get<std::string>() : value.dump();
        if (!ValidDate(s)) {
            m_errors.errors["duedate"] = "Error parsing date string: " + s;
            return;
        }
        m_issue.duedate = s;
    }

    void setSecurity(const Json& value) {
        if (value.is_null()) {
            m_issue.securityId.clear();
            return;
        }
        std::string id = text(value, "id");
        std::string name = text(value, "name");
        // The id, or the name when no id is given, goes to FindSecurity; a found level whose id
        // differs from a given id is refused.
        const NamedRec* s = m_st.FindSecurity(id.empty() ? name : id);
        if (s == nullptr || (!id.empty() && s->id != id)) {
            m_errors.errors["security"] = id.empty()
                                              ? "Security level name '" + name + "' is not valid"
                                              : "Security level '" + id + "' is not valid";
            return;
        }
        m_issue.securityId = s->id;
    }

    // An option of a select-like field, in the form Jira stores and answers it: chosen by
    // "id" or "value" among options (the allowed values, or a parent option's children).
    std::optional<Json> option(const FieldRec& f, const Json& options, const Json& v) {
        // Each chosen option must be an object; only setCustom's generic branch wraps a plain
        // string as {"value": s} before calling here.
        if (!v.is_object()) {
            m_errors.errors[f.id] = "Could not find valid 'id' or 'value' in the Parent Option "
                                    "object.";
            return std::nullopt;
        }
        std::string id = text(v, "id");
        std::string val = text(v, "value");
        for (const auto& a : options.is_array() ? options : Json::array()) {
            // Matching is by id when one is given, otherwise by value; the first match is
            // returned.
            if ((!id.empty() && text(a, "id") == id) || (id.empty() && text(a, "value") == val)) {
                Json chosen = a;
                // children is dropped so a stored option holds only its own members, plus child
                // when cascadingOption adds one.
                chosen.erase("children");
                return chosen;
            }
        }
        m_errors.errors[f.id] = id.empty() ? "Option value '" + val + "' is not valid"
                                           : "Option id '" + id + "' is not valid";
        return std::nullopt;
    }

    // A parent option and, when given, one of its children.
    std::optional<Json> cascadingOption(const FieldRec& f, const Json& v) {
        auto parent = option(f, f.allowedValues, v);
        // A missing or null child stores the parent alone.
        if (!parent || !v.contains("child") || v["child"].is_null()) {
            return parent;
        }
        Json children = Json::array();
        // The child is looked up among the children of the allowed value whose id equals the
        // chosen parent's; an unknown child refuses the whole value.
        for (const auto& a : f.allowedValues) {
            if (text(a, "id") == text(*parent, "id")) {
                children = a.value("children", Json::array());
            }
        }
        auto child = option(f, children, v["child"]);
        if (!child) {
            return std::nullopt;
        }
        (*parent)["child"] = *child;
        return parent;
    }

    void setText(const FieldRec& f, const std::string& type, const Json& value) {
        // Only textfield has the 255-character limit; textarea text is stored at any length.
        if (!value.is_string()) {
            m_errors.errors[f.id] = "Operation value must be a string";
        } else if (type == "textfield" && characters(value.get<std::string>()) > 255) {
            m_errors.errors[f.id] =
                "The entered text is too long. It exceeds the allowed limit of 255 characters.";
        } else {
            m_issue.custom[f.id] = value;
        }
    }

    void setDate(const FieldRec& f, const std::string& type, const Json& value) {
        // datetime needs the full layout checked by validDateTime and datepicker a plain date; the
        // value is stored as sent.
        const bool withTime = type == "datetime";
        const std::string s = value.is_string() ? value.get<std::string>() : "";
        if (withTime ? !validDateTime(s) : !ValidDate(s)) {
            m_errors.errors[f.id] = withTime ? "Invalid date format. Please enter the date in "
                                               "the format \"yyyy-MM-dd'T'HH:mm:ss.SSSZ\"."
                                             : "Invalid date format. Please enter the date in "
                                               "the format \"yyyy-MM-dd\".";
            return;
        }
        m_issue.custom[f.id] = value;
    }

    void setOptions(const FieldRec& f, const Json& value) {
        // Each valid option is kept and each invalid one records an error; the kept ones are
        // stored even then, but any error makes the caller discard the result.
        if (!value.is_array()) {
            m_errors.errors[f.id] = "data was not an array";
            return;
        }
        Json out = Json::array();
        for (const auto& v : value) {
            if (auto o = option(f, f.allowedValues, v)) {
                out.push_back(*o);
            }
        }
        m_issue.custom[f.id] = out;
    }

    void setCustom(const std::string& id, const Json& value) {
        const FieldRec* f = m_st.FindField(id);
        // The record must carry exactly this id; otherwise the field is refused as not on the
        // screen.
        if (f == nullptr || f->id != id) {
            m_errors.errors[id] = notOnScreen(id);
            return;
        }
        const std::string type = customType(*f);
        // The request type field is recognized by its full custom schema before any type checks,
        // so null also goes to setRequestType.
        if (f->schema.value("custom", "") == kRequestTypeFieldType) {
            setRequestType(*f, value);
        } else if (value.is_null()) {
            // For other fields null is stored as is, clearing the value.
            m_issue.custom[id] = value;
        } else if (type == "textfield" || type == "textarea") {
            setText(*f, type, value);
        } else if (type == "datetime" || type == "datepicker") {
            setDate(*f, type, value);
        } else if (type == "multiselect" || type == "multicheckboxes") {
            setOptions(*f, value);
        } else if (type == "cascadingselect") {
            if (auto o = cascadingOption(*f, value)) {
                m_issue.custom[id] = *o;
            }
        } else if (type == "select" || type == "radiobuttons") {
            if (auto o = option(*f, f->allowedValues, value)) {
                m_issue.custom[id] = *o;
            }
        } else if (!f->allowedValues.is_array()) {
            m_issue.custom[id] = value;
        } else if (value.is_array()) {
            setOptions(*f, value);
        } else if (auto o = option(
                       *f, f->allowedValues, value.is_string() ? Json{{"value", value}} : value)) {
            m_issue.custom[id] = *o;
        }
    }

    // Takes a request type of the project's service desk, by id or name; the field shows it
    // as the request type object.
    void setRequestType(const FieldRec& f, const Json& value) {
        // null clears the request type; a non-string is compared as its JSON dump, so 11 matches
        // id 11.
        if (value.is_null()) {
            m_issue.requestTypeId.clear();
            return;
        }
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        for (const auto& sd : m_st.serviceDesks) {
            if (sd.projectId != m_project.id) {
                continue;
            }
            for (const auto& rt : sd.requestTypes) {
                // Ids match exactly and names without letter case, over service desks of this
                // project only; the first match wins.
                if (rt.id == text || Lower(rt.name) == Lower(text)) {
                    m_issue.requestTypeId = rt.id;
                    return;
                }
            }
        }
        m_errors.errors[f.id] = "The request type '" + text + "' does not exist in this project.";
    }

    Store& m_st;
    IssueRec& m_issue;
    const ProjectRec& m_project;
    FieldErrors& m_errors;
};

// Linear search of the fields on the type's screen; create always checks it, edits only when
// screenCheck is set, and transitions never.
bool onScreen(const Store& st, const IssueTypeRec& type, const std::string& id) {
    for (const auto* f : st.ScreenFields(type)) {
        if (f->id == id) {
            return true;
        }
    }
    return false;
}

} // namespace

void Store::AddHistory(IssueRec& issue, Json items, int user) {
    // An edit that changed nothing logs no entry and leaves updated alone; otherwise the entry's
    // time also becomes the issue's updated time.
    if (items.empty()) {
        return;
    }
    HistoryRec h;
    h.id = NewId();
    h.author = user;
    h.created = NowMs();
    h.items = std::move(items);
    issue.updated = h.created;
    issue.history.push_back(std::move(h));
}

namespace {

Json historyItem(const Store& st,
                 std::string_view field,
                 std::string_view fieldId,
                 Json from,
                 Json fromString,
                 Json to,
                 Json toString) {
    Json item = {{"field", field},
                 {"fieldtype", "jira"},
                 {"from", std::move(from)},
                 {"fromString", std::move(fromString)},
                 {"to", std::move(to)},
                 {"toString", std::move(toString)}};
    // fieldId is written only for Cloud; fieldtype stays jira unless the caller overrides it, as
    // customItems and the request type item do.
    if (st.cloud) {
        item["fieldId"] = fieldId;
    }
    return item;
}

// One item per added or removed member of a list field, as Jira writes versions and
// components.
void listItems(Store& st,
               std::string_view field,
               std::string_view fieldId,
               const std::vector<std::string>& before,
               const std::vector<std::string>& after,
               const std::function<std::string(const std::string&)>& name,
               Json& items) {
    // Removed ids come first, then added ones, each in its list's order; an id present in both
    // lists logs nothing.
    for (const auto& id : before) {
        if (std::find(after.begin(), after.end(), id) == after.end()) {
            items.push_back(historyItem(st, field, fieldId, id, name(id), nullptr, nullptr));
        }
    }
    for (const auto& id : after) {
        if (std::find(before.begin(), before.end(), id) == before.end()) {
            items.push_back(historyItem(st, field, fieldId, nullptr, nullptr, id, name(id)));
        }
    }
}

// How the change log shows a custom field value: texts as they are, options by their value
// (a cascade as "parent - child"), lists joined by commas.
std::string shownValue(const Json& v) {
    // A cascade {value: A, child: {value: B}} shows as A - B, a list of two options as x,y,
    // numbers and booleans as their JSON text, and null as empty.
    if (v.is_string()) {
        return v.get<std::string>();
    }
    if (v.is_array()) {
        std::string out;
        for (const auto& e : v) {
            out += (out.empty() ? "" : ",") + shownValue(e);
        }
        return out;
    }
    if (v.is_object()) {
        std::string out = text(v, "value");
        if (v.contains("child")) {
            out += " - " + shownValue(v["child"]);
        }
        return out;
    }
    return v.is_null() ? "" : v.dump();
}

Json shownOrNull(const Json& v) {
    return v.is_null() ? Json(nullptr) : Json(shownValue(v));
}

// Ids of an option, or of a list of options joined by commas; texts and other values have no id
// and give null.
Json optionIds(const Json& v) {
    if (v.is_object()) {
        return text(v, "id");
    }
    if (v.is_array()) {
        std::string out;
        for (const auto& e : v) {
            out += (out.empty() ? "" : ",") + text(e, "id");
        }
        return out;
    }
    return nullptr;
}

void customItems(Store& st, const Json& before, const Json& after, Json& items) {
    // Walks only the keys present in after; an entry is logged when it differs from before and its
    // field record exists and is marked custom, with fieldtype set to custom.
    for (const auto& [id, value] : after.items()) {
        const Json old = before.value(id, Json());
        const FieldRec* f = st.FindField(id);
        if (old == value || f == nullptr || !f->custom) {
            continue;
        }
        Json item = historyItem(st,
                                f->name,
                                f->id,
                                optionIds(old),
                                shownOrNull(old),
                                optionIds(value),
                                shownOrNull(value));
        item["fieldtype"] = "custom";
        items.push_back(std::move(item));
    }
}

Json orNull(const std::string& s) {
    // An empty text means unset, logged as null.
    return s.empty() ? Json(nullptr) : Json(s);
}

// One item for a field that holds one value: its id (or null) and its shown text.
void valueItem(Store& st,
               std::string_view field,
               std::string_view fieldId,
               const std::string& before,
               const std::string& after,
               const std::function<Json(const std::string&)>& shown,
               Json& items,
               bool withIds = true) {
    // Equal values log nothing. withIds false logs null ids with only the shown texts, as for
    // summary, description and environment; an empty side is null on both members.
    if (before == after) {
        return;
    }
    items.push_back(historyItem(st,
                                field,
                                fieldId,
                                withIds ? orNull(before) : Json(nullptr),
                                before.empty() ? Json(nullptr) : shown(before),
                                withIds ? orNull(after) : Json(nullptr),
                                after.empty() ? Json(nullptr) : shown(after)));
}

// Every field an edit, a transition or a conversion changed, as Jira's change log items:
// one per field, one per added or removed version or component.
Json changeItems(Store& st, const IssueRec& before, const IssueRec& after) {
    // Items follow a fixed order: summary, type, parent, description, environment, priority,
    // users, due date, status, resolution, labels, versions, components, security, custom fields,
    // then request type.
    Json items = Json::array();
    const auto same = [](const std::string& s) { return Json(s); };
    valueItem(st, "summary", "summary", before.summary, after.summary, same, items, false);
    valueItem(
        st,
        "issuetype",
        "issuetype",
        before.issueTypeId,
        after.issueTypeId,
        [&](const std::string& id) {
            const IssueTypeRec* t = st.FindIssueType(id);
            return t ? Json(t->name) : Json(nullptr);
        },
        items);
    const auto parentKey = [&](const std::string& id) {
        const IssueRec* p = st.FindIssue(id);
        return p ? Json(p->key) : Json(nullptr);
    };
    // Cloud and Server name the parent item differently; both use the field id parent.
    valueItem(st,
              st.cloud ? "IssueParentAssociation" : "Parent",
              "parent",
              before.parentId,
              after.parentId,
              parentKey,
              items);
    valueItem(st,
              "description",
              "description",
              before.description,
              after.description,
              same,
              items,
              false);
    const auto environment = [](const IssueRec& i) {
        const Json v = i.custom.value("environment", Json());
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    valueItem(st,
              "environment",
              "environment",
              environment(before),
              environment(after),
              same,
              items,
              false);
    valueItem(
        st,
        "priority",
        "priority",
        before.priorityId,
        after.priorityId,
        [&](const std::string& id) {
            const NamedRec* p = st.FindPriority(id);
            return p ? Json(p->name) : Json(nullptr);
        },
        items);
    for (auto [field, slot] :
         {std::pair{"assignee", &IssueRec::assignee}, std::pair{"reporter", &IssueRec::reporter}}) {
        // Assignee and reporter are read through member pointers; a change logs one item, and -1
        // on either side shows as a null id and name.
        const int from = before.*slot;
        const int to = after.*slot;
        if (from == to) {
            continue;
        }
        // Server names users by key, Cloud by account id.
        const auto id = [&](int u) {
            if (u < 0) {
                return Json(nullptr);
            }
            const UserRec& rec = st.users[static_cast<size_t>(u)];
            return Json(st.cloud ? rec.accountId : rec.key);
        };
        const auto name = [&](int u) {
            return u < 0 ? Json(nullptr) : Json(st.users[static_cast<size_t>(u)].displayName);
        };
        items.push_back(historyItem(st, field, field, id(from), name(from), id(to), name(to)));
    }
    // The shown due date gets a midnight time, so 2024-03-05 shows as 2024-03-05 00:00:00.0.
    valueItem(
        st,
        "duedate",
        "duedate",
        before.duedate,
        after.duedate,
        [](const std::string& date) { return Json(date + " 00:00:00.0"); },
        items);
    valueItem(
        st,
        "status",
        "status",
        before.statusId,
        after.statusId,
        [&](const std::string& id) {
            const StatusRec* s = st.FindStatus(id);
            // A status without a record shows as empty text, not null.
            return Json(s ? s->name : "");
        },
        items);
    valueItem(
        st,
        "resolution",
        "resolution",
        before.resolutionId,
        after.resolutionId,
        [&](const std::string& id) {
            const NamedRec* r = st.FindResolution(id);
            return r ? Json(r->name) : Json(nullptr);
        },
        items);
    // Labels log one item for the whole list with null ids and each side space-joined; the vectors
    // compare in order, so a reordering alone also logs.
    if (before.labels != after.labels) {
        items.push_back(historyItem(
            st, "labels", "labels", nullptr, join(before.labels), nullptr, join(after.labels)));
    }
    auto versionName = [&](const std::string& id) {
        const VersionRec* v = st.FindVersion(id);
        // A version without a record shows by its id.
        return v ? v->name : id;
    };
    listItems(st,
              "Fix Version",
              "fixVersions",
              before.fixVersionIds,
              after.fixVersionIds,
              versionName,
              items);
    listItems(st, "Version", "versions", before.versionIds, after.versionIds, versionName, items);
    const ProjectRec* project = st.FindProject(after.projectId);
    auto componentName = [&](const std::string& id) {
        // Component names come from the project after the change; an unknown id shows as itself.
        for (const auto& c : project ? project->components : std::vector<NamedRec>{}) {
            if (c.id == id) {
                return c.name;
            }
        }
        return id;
    };
    listItems(st,
              "Component",
              "components",
              before.componentIds,
              after.componentIds,
              componentName,
              items);
    valueItem(
        st,
        "security",
        "security",
        before.securityId,
        after.securityId,
        [&](const std::string& id) {
            const NamedRec* s = st.FindSecurity(id);
            return s ? Json(s->name) : Json(nullptr);
        },
        items);
    customItems(st, before.custom, after.custom, items);
    // A request type change logs one custom item for each field with the request type schema,
    // showing names, or null for a side without a type.
    if (before.requestTypeId != after.requestTypeId) {
        for (const auto& f : st.fields) {
            if (f.schema.value("custom", "") != kRequestTypeFieldType) {
                continue;
            }
            const auto name = [&](const std::string& id) {
                const RequestTypeRec* rt = st.FindRequestType(id);
                return rt ? Json(rt->name) : Json(nullptr);
            };
            Json item = historyItem(
                st,
                f.name,
                f.id,
                orNull(before.requestTypeId),
                before.requestTypeId.empty() ? Json(nullptr) : name(before.requestTypeId),
                orNull(after.requestTypeId),
                after.requestTypeId.empty() ? Json(nullptr) : name(after.requestTypeId));
            item["fieldtype"] = "custom";
            items.push_back(std::move(item));
        }
    }
    return items;
}

// Applies the "fields" and "update" of an edit or transition body to `work`; errors name
// what Jira would refuse. Comments and properties are left to the caller.
void applyEditBody(Store& st,
                   IssueRec& work,
                   const IssueTypeRec& type,
                   const ProjectRec& project,
                   const Json& body,
                   bool screenCheck,
                   FieldErrors& errors) {
    // The applier writes into work and errors collects every refusal; the caller decides from
    // errors whether work is kept.
    FieldApplier apply(st, work, project, errors);
    const Json fieldsIn = body.value("fields", Json::object());
    const Json updateIn = body.value("update", Json::object());
    for (const auto& [id, value] : fieldsIn.items()) {
        if (id == "issuetype") {
            // Issue type is taken by id, or by name when no id is given, and is handled before the
            // screen check, so it may change even when off the screen, but never between sub-task
            // and standard types.
            const IssueTypeRec* to = st.FindIssueType(
                text(value, "id").empty() ? text(value, "name") : text(value, "id"));
            if (to == nullptr) {
                errors.errors["issuetype"] = "valid issue type is required";
            } else if (to->subtask != type.subtask) {
                errors.errors["issuetype"] = "Issue type can not be changed between sub-task and "
                                             "standard types through this resource.";
            } else {
                work.issueTypeId = to->id;
            }
            continue;
        }
        // project can never be changed through an edit.
        if (id == "project" || (screenCheck && !onScreen(st, type, id))) {
            errors.errors[id] = notOnScreen(id);
            continue;
        }
        if (id == "parent") {
            // The parent is found by key, or by id when no key is given; edits don't check its
            // project or type.
            const IssueRec* parent =
                st.FindIssue(text(value, "key").empty() ? text(value, "id") : text(value, "key"));
            if (parent == nullptr) {
                errors.errors["parent"] = "Could not find issue by id or key.";
            } else {
                work.parentId = parent->id;
            }
            continue;
        }
        apply.Set(id, value);
    }
    for (const auto& [id, ops] : updateIn.items()) {
        if (id == "comment") {
            continue; // comments are added once the edit is known to be valid
        }
        if (screenCheck && !onScreen(st, type, id)) {
            errors.errors[id] = notOnScreen(id);
            continue;
        }
        // A single operation object is treated as a list of one, so {"add": "x"} and [{"add":
        // "x"}] do the same.
        for (const auto& op : ops.is_array() ? ops : Json::array({ops})) {
            apply.Update(id, op);
        }
    }
}

// The comments an edit or transition body adds through "update": {"comment": [{"add": ...}]}.
void addBodyComments(Store& st, IssueRec& issue, const Json& body, int user) {
    const Json updateIn = body.value("update", Json::object());
    // Only add operations with a text body add a comment; others are skipped without an error.
    // Callers run this once the edit is known to be valid.
    for (const auto& op : updateIn.value("comment", Json::array())) {
        if (op.contains("add") && op["add"].contains("body") && op["add"]["body"].is_string()) {
            st.AddComment(issue, op["add"]["body"].get<std::string>(), user);
        }
    }
}

// The "properties" of a create or edit body: a list of {"key", "value"} objects.
bool validProperties(const Json& properties, FieldErrors& errors) {
    if (properties.is_null()) {
        return true;
    }
    // Each element must be an object with exactly the members key and value and a non-empty key;
    // one bad element fails the whole list with a single message.
    bool ok = properties.is_array();
    for (const auto& p : ok ? properties : Json::array()) {
        ok = ok && p.is_object() && p.contains("key") && p["key"].is_string()
             && !p["key"].get<std::string>().empty() && p.contains("value")
             && std::all_of(p.items().begin(), p.items().end(), [](const auto& member) {
                    return member.key() == "key" || member.key() == "value";
                });
    }
    if (!ok) {
        errors.messages.push_back(
            "Issue properties must be a list of objects with a \"key\" and a \"value\".");
        return false;
    }
    for (const auto& p : properties) {
        // The limit applies to the length of the value's compact JSON text, not to the key.
        if (p["value"].dump().size() > kMaxPropertyLength) {
            errors.messages.push_back(kPropertyTooLong);
            return false;
        }
    }
    return true;
}

} // namespace

void Store::SetProperties(IssueRec& issue, const Json& properties, FieldErrors& errors) {
    // Validates again on its own, so any caller gets the same rules; a later entry with the same
    // key overwrites an earlier one.
    if (!validProperties(properties, errors)) {
        return;
    }
    for (const auto& p : properties.is_array() ? properties : Json::array()) {
        issue.properties[p["key"].get<std::string>()] = p["value"];
    }
}

void Store::EditIssue(
    IssueRec& issue, const Json& body, int user, bool screenCheck, FieldErrors& errors) {
    const ProjectRec* project = FindProject(issue.projectId);
    const IssueTypeRec* type = FindIssueType(issue.issueTypeId);
    // A missing project or issue type record is reported as a body that can't be read.
    if (!body.is_object() || project == nullptr || type == nullptr) {
        errors.messages.push_back("Can not deserialize the request body.");
        return;
    }
    IssueRec work = issue; // applied only when the whole edit is valid, as Jira does
    applyEditBody(*this, work, *type, *project, body, screenCheck, errors);
    const Json properties = body.value("properties", Json());
    // Property errors and field errors both stop here, before issue itself is touched.
    if (!validProperties(properties, errors) || !errors.empty()) {
        return;
    }
    // Items come from comparing the untouched issue with work before work replaces it.
    Json items = changeItems(*this, issue, work);
    issue = std::move(work);
    SetProperties(issue, properties, errors);
    // Comments and history come after the swap so they land on the committed issue; AddHistory
    // runs last, so its time becomes updated whenever anything changed.
    addBodyComments(*this, issue, body, user);
    AddHistory(issue, std::move(items), user);
}

void Store::Transition(IssueRec& issue,
                       const TransitionRec& transition,
                       const Json& body,
                       int user,
                       FieldErrors& errors) {
    const ProjectRec* project = FindProject(issue.projectId);
    const IssueTypeRec* type = FindIssueType(issue.issueTypeId);
    if (!body.is_object() || project == nullptr || type == nullptr) {
        errors.messages.push_back("Can not deserialize the request body.");
        return;
    }
    IssueRec work = issue;
    // The resolution is on the screen of a resolving transition only.
    Json screen = body;
    // With a resolution, the transition's own value is the default unless the body picks another;
    // an engaged but empty value clears the resolution, and no value at all leaves it as is.
    std::string resolutionId = transition.resolution.value_or("");
    if (screen.contains("fields") && screen["fields"].is_object()
        && screen["fields"].contains("resolution")) {
        const Json chosen = screen["fields"]["resolution"];
        // Removed from the body copy so applyEditBody doesn't treat resolution as an ordinary
        // field; it is checked here against the transition instead.
        screen["fields"].erase("resolution");
        const NamedRec* r =
            FindResolution(text(chosen, "id").empty() ? text(chosen, "name") : text(chosen, "id"));
        // A body resolution is accepted only by a transition whose resolution is set and
        // non-empty.
        if (!transition.resolution || transition.resolution->empty()) {
            errors.errors["resolution"] = notOnScreen("resolution");
        } else if (r == nullptr) {
            errors.errors["resolution"] =
                "Resolution '" + text(chosen, "name") + text(chosen, "id") + "' is not valid.";
        } else {
            resolutionId = r->id;
        }
    }
    // false skips the screen check, so a transition body may set any field.
    applyEditBody(*this, work, *type, *project, screen, false, errors);
    const Json properties = body.value("properties", Json());
    if (!validProperties(properties, errors) || !errors.empty()) {
        return;
    }
    const std::int64_t now = NowMs();
    work.statusId = transition.to;
    if (transition.resolution) {
        if (resolutionId.empty()) {
            work.resolutionId.clear();
            work.resolutionDate = 0;
        } else if (work.resolutionId != resolutionId) {
            work.resolutionId = resolutionId;
            work.resolutionDate = now;
        }
    }
    Json items = changeItems(*this, issue, work);
    issue = std::move(work);
    // A transition counts as an update even when it leads back to the same status.
    issue.updated = now;
    SetProperties(issue, properties, errors);
    addBodyComments(*this, issue, body, user);
    AddHistory(issue, std::move(items), user);
}

IssueRec* Store::CreateIssue(const Json& body, int user, FieldErrors& errors) {
    // A non-object body reads as having no fields, giving both the project and issue type errors.
    const Json fieldsIn = body.is_object() ? body.value("fields", Json::object()) : Json::object();
    const Json projectRef = fieldsIn.value("project", Json());
    const Json typeRef = fieldsIn.value("issuetype", Json());
    const ProjectRec* project = nullptr;
    const IssueTypeRec* type = nullptr;
    if (projectRef.is_null()) {
        errors.errors["project"] = "project is required";
    } else {
        // Project by id, or by key when no id is given; the issue type below likewise by id, or by
        // name.
        project = FindProject(text(projectRef, "id").empty() ? text(projectRef, "key")
                                                             : text(projectRef, "id"));
        if (project == nullptr) {
            errors.errors["project"] = "valid project is required";
        }
    }
    if (typeRef.is_null()) {
        errors.errors["issuetype"] = "issue type is required";
    } else {
        type = FindIssueType(text(typeRef, "id").empty() ? text(typeRef, "name")
                                                         : text(typeRef, "id"));
        // The type must also belong to the project when the project was found; either failure
        // leaves type null.
        if (type == nullptr
            || (project != nullptr
                && std::find(project->issueTypeIds.begin(), project->issueTypeIds.end(), type->id)
                       == project->issueTypeIds.end())) {
            errors.errors["issuetype"] = "valid issue type is required";
            type = nullptr;
        }
    }
    // Both references are checked before returning, so a body missing both reports both errors.
    if (project == nullptr || type == nullptr) {
        return nullptr;
    }
    IssueRec issue;
    issue.projectId = project->id;
    issue.issueTypeId = type->id;
    // Defaults that body fields may override: initial status, default priority, and the creating
    // user as reporter.
    issue.statusId = initialStatus;
    issue.priorityId = defaultPriority;
    issue.reporter = user;
    FieldApplier apply(*this, issue, *project, errors);
    for (const auto& [id, value] : fieldsIn.items()) {
        if (id == "project" || id == "issuetype") {
            continue;
        }
        // Jira takes an empty parent object as no parent at all.
        if (id == "parent" && value.is_object() && value.empty()) {
            continue;
        }
        // Create always checks the screen, unlike transitions.
        if (!onScreen(*this, *type, id)) {
            errors.errors[id] = notOnScreen(id);
            continue;
        }
        if (id == "parent") {
            std::string ref = text(value, "key").empty() ? text(value, "id") : text(value, "key");
            const IssueRec* parent = FindIssue(ref);
            const IssueTypeRec* pt = parent ? FindIssueType(parent->issueTypeId) : nullptr;
            if (parent == nullptr) {
                errors.errors["parent"] = "Could not find issue by id or key.";
            } else if (pt != nullptr && pt->subtask) {
                errors.errors["parent"] =
                    "Issue type is a sub-task but the parent issue is also a sub-task.";
            } else if (type->subtask && parent->projectId != project->id) {
                errors.errors["parent"] = "The parent issue must be in the same project.";
            } else {
                issue.parentId = parent->id;
            }
            continue;
        }
        apply.Set(id, value);
    }
    for (const auto* f : ScreenFields(*type)) {
        // Required screen fields absent from the body are refused; a present but invalid value
        // already got its error from the applier. Project, issue type and parent are handled
        // separately.
        if (!IsRequired(*f, *type) || fieldsIn.contains(f->id) || f->id == "project"
            || f->id == "issuetype" || f->id == "parent") {
            continue;
        }
        errors.errors[f->id] = f->id == "summary" ? "You must specify a summary of the issue."
                                                  : f->name + " is required.";
    }
    // A sub-task without a parent is refused, unless a named parent was refused already.
    if (type->subtask && issue.parentId.empty() && !errors.errors.contains("parent")) {
        errors.errors["parent"] =
            "Issue type is a sub-task but parent issue key or id not specified.";
    }
    const Json properties = body.value("properties", Json());
    if (!validProperties(properties, errors) || !errors.empty()) {
        return nullptr;
    }
    issue.id = NewId();
    // The key joins the project key and the next free number, e.g. ABC-8 after ABC-7.
    issue.key = project->key + "-" + std::to_string(NextIssueNumber(project->id));
    issue.created = issue.updated = NowMs();
    // Only Cloud issues get the store's searchLag.
    issue.searchLag = cloud ? searchLag : 0;
    SetProperties(issue, properties, errors);
    issues.push_back(std::move(issue));
    return &issues.back();
}

int Store::NextIssueNumber(const std::string& projectId) {
    // Raises lastIssueNumber to the highest number among the project's keys before counting on, so
    // with keys ABC-3 and ABC-7 and a last number of 5 it returns 8. projectId must name a
    // project, and each of its keys must end in a dash and a number.
    ProjectRec* project = FindProject(projectId);
    for (const auto& other : issues) {
        if (other.projectId == projectId) {
            auto dash = other.key.rfind('-');
            project->lastIssueNumber =
                std::max(project->lastIssueNumber, std::stoi(other.key.substr(dash + 1)));
        }
    }
    return ++project->lastIssueNumber;
}

CommentRec& Store::AddComment(IssueRec& issue, std::string body, int user) {
    CommentRec c;
    c.id = NewId();
    c.issueId = issue.id;
    c.body = std::move(body);
    c.author = c.updateAuthor = user;
    c.created = c.updated = NowMs();
    issue.comments.push_back(std::move(c));
    // The comment's time also becomes the issue's updated time; the returned reference points into
    // issue.comments.
    issue.updated = issue.comments.back().created;
    return issue.comments.back();
}

void Store::EditComment(IssueRec& issue, CommentRec& comment, std::string body, int user) {
    comment.body = std::move(body);
    comment.updateAuthor = user;
    comment.updated = NowMs();
    issue.updated = comment.updated;
}

void Store::DeleteComment(IssueRec& issue, std::string_view id) {
    // updated moves even when no comment has the id.
    std::erase_if(issue.comments, [&](const CommentRec& c) { return c.id == id; });
    issue.updated = NowMs();
}

CommentRec* Store::FindComment(IssueRec& issue, std::string_view id) {
    for (auto& comment : issue.comments) {
        if (comment.id == id) {
            return &comment;
        }
    }
    return nullptr;
}

AttachmentRec& Store::AddAttachment(IssueRec& issue,
                                    std::string filename,
                                    std::string mimeType,
                                    std::string file,
                                    std::uint64_t size,
                                    int user) {
    AttachmentRec a;
    a.id = NewId();
    a.issueId = issue.id;
    a.filename = std::move(filename);
    // An empty or generic octet-stream type is replaced by one guessed from the file name.
    a.mimeType = mimeType.empty() || mimeType == "application/octet-stream"
                     ? GuessMimeType(a.filename)
                     : std::move(mimeType);
    a.file = std::move(file);
    a.size = size;
    a.author = user;
    a.created = NowMs();
    issue.attachmentIds.push_back(a.id);
    // Adding logs an Attachment item with the new id and file name on its to side.
    AddHistory(issue,
               Json::array({historyItem(
                   *this, "Attachment", "attachment", nullptr, nullptr, a.id, a.filename)}),
               user);
    // The id is copied first because a is moved into the map in the same statement.
    std::string id = a.id;
    return attachments[id] = std::move(a);
}

void Store::DeleteAttachment(const std::string& attachmentId, int user) {
    auto it = attachments.find(attachmentId);
    // An unknown id does nothing; an attachment whose issue is gone is still removed along with
    // its file.
    if (it == attachments.end()) {
        return;
    }
    if (IssueRec* i = FindIssue(it->second.issueId)) {
        std::erase(i->attachmentIds, attachmentId);
        AddHistory(*i,
                   Json::array({historyItem(*this,
                                            "Attachment",
                                            "attachment",
                                            attachmentId,
                                            it->second.filename,
                                            nullptr,
                                            nullptr)}),
                   user);
    }
    std::error_code ec;
    // A failure to remove the file is ignored through ec.
    std::filesystem::remove(it->second.file, ec);
    attachments.erase(it);
}

const Json& Store::AddRemoteLink(IssueRec& issue, const Json& body, int user, bool& created) {
    const std::string globalId = body.value("globalId", "");
    Json* stored = nullptr;
    for (auto& l : issue.remoteLinks) {
        // A link with a matching non-empty globalId is replaced by the body but keeps its id;
        // without a globalId every call adds a new link.
        if (!globalId.empty() && l.value("globalId", "") == globalId) {
            Json id = l["id"];
            l = body;
            l["id"] = id;
            stored = &l;
        }
    }
    created = stored == nullptr;
    if (created) {
        Json link = body;
        // Link ids are numbers, so the store's new id is parsed as one.
        link["id"] = std::stoll(NewId());
        issue.remoteLinks.push_back(std::move(link));
        stored = &issue.remoteLinks.back();
    }
    const std::string title = (*stored)["object"].value("title", "");
    // Every call logs an item, for a replaced link as well as a new one, titled from object.title.
    AddHistory(issue,
               Json::array({historyItem(*this,
                                        "RemoteIssueLink",
                                        "RemoteIssueLink",
                                        nullptr,
                                        nullptr,
                                        std::to_string((*stored)["id"].get<long long>()),
                                        "This issue links to \"" + title + "\"")}),
               user);
    return *stored;
}

void Store::DeleteIssue(const std::string& issueId, bool subtasks) {
    std::vector<std::string> doomed = {issueId};
    // Only direct sub-tasks go along; their own children aren't searched.
    if (subtasks) {
        for (const auto& other : issues) {
            if (other.parentId == issueId) {
                doomed.push_back(other.id);
            }
        }
    }
    for (const auto& id : doomed) {
        const IssueRec* i = FindIssue(id);
        // Each doomed issue's attachment files and records go first; a missing issue is skipped.
        for (const auto& attachmentId : i ? i->attachmentIds : std::vector<std::string>{}) {
            std::error_code ec;
            std::filesystem::remove(attachments[attachmentId].file, ec);
            attachments.erase(attachmentId);
        }
        std::erase_if(issues, [&](const IssueRec& other) { return other.id == id; });
    }
}

std::string Store::NewAttachmentPath() {
    // The incremented counter gives each upload a distinct path within attachmentDir.
    return attachmentDir + "/upload-" + std::to_string(++m_fileCounter);
}

Result<std::string> Store::WriteAttachmentFile(std::string_view content) {
    std::string path = NewAttachmentPath();
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open or write leaves the stream bad, and the error names the path.
    if (!out) {
        return Fail("cannot write attachment file " + path);
    }
    return path;
}

} // namespace quorvex::jirasim
