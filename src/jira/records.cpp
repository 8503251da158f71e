/*
 * Binds each record of records.hpp to its JSON keys and adds the record helpers that need code.
 * Each describe function hands a visitor every JSON key with its member, and with kOmitEmpty where
 * the member may be left out. One function serves both reading and writing, as the ReadRecord and
 * WriteRecord calls for IssueFields show. QUORVEX_JSON_DEFINE lines then cover the records, except
 * IssueFields, whose conversions are written out so that its custom fields travel beside the
 * described members. The sort functors for histories and attachments and the two ToQueryValues
 * overloads follow.
 */
#include "jira/records.hpp"

#include "jira/query_values.hpp"

#include <algorithm>

namespace quorvex::jira {
namespace {

// The first argument is the JSON key and may differ from the member's name. The member is passed
// by non-const reference, so the same call can fill it on a read or take its value on a write.
template <class V> void describe(V& v, UserGroup& r) {
    v("self", r.Self, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
}

template <class V> void describe(V& v, UserGroups& r) {
    v("items", r.Items, kOmitEmpty);
}

// Groups is the one member of User passed without kOmitEmpty.
template <class V> void describe(V& v, User& r) {
    v("self", r.Self, kOmitEmpty);
    v("accountId", r.AccountID, kOmitEmpty);
    v("accountType", r.AccountType, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
    v("emailAddress", r.EmailAddress, kOmitEmpty);
    v("displayName", r.DisplayName, kOmitEmpty);
    v("groups", r.Groups);
    v("active", r.Active, kOmitEmpty);
}

// No member of Status carries kOmitEmpty. The optional Status members of Transition and
// IssueFields are flagged where those records refer to them.
template <class V> void describe(V& v, Status& r) {
    v("self", r.Self);
    v("description", r.Description);
    v("iconUrl", r.IconURL);
    v("name", r.Name);
    v("id", r.ID);
}

template <class V> void describe(V& v, IssueType& r) {
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
    v("iconUrl", r.IconURL, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("subtask", r.Subtask, kOmitEmpty);
    v("avatarId", r.AvatarID, kOmitEmpty);
    v("statuses", r.Statuses, kOmitEmpty);
}

template <class V> void describe(V& v, ProjectCategory& r) {
    v("self", r.Self);
    v("id", r.ID);
    v("name", r.Name);
    v("description", r.Description);
}

// Lead is an optional User and is flagged. Assignee and RealAssignee are plain Users and are
// unflagged.
template <class V> void describe(V& v, ProjectComponent& r) {
    v("self", r.Self);
    v("id", r.ID);
    v("name", r.Name);
    v("description", r.Description);
    v("lead", r.Lead, kOmitEmpty);
    v("assigneeType", r.AssigneeType);
    v("assignee", r.Assignee);
    v("realAssigneeType", r.RealAssigneeType);
    v("realAssignee", r.RealAssignee);
    v("isAssigneeTypeValid", r.IsAssigneeTypeValid);
    v("project", r.Project);
    v("projectId", r.ProjectID);
}

// ProjectCategory is the only member of Project passed without kOmitEmpty.
template <class V> void describe(V& v, Project& r) {
    v("expand", r.Expand, kOmitEmpty);
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
    v("lead", r.Lead, kOmitEmpty);
    v("components", r.Components, kOmitEmpty);
    v("issueTypes", r.IssueTypes, kOmitEmpty);
    v("url", r.URL, kOmitEmpty);
    v("email", r.Email, kOmitEmpty);
    v("assigneeType", r.AssigneeType, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("roles", r.Roles, kOmitEmpty);
    v("projectCategory", r.ProjectCategory);
    v("projectTypeKey", r.ProjectTypeKey, kOmitEmpty);
}

template <class V> void describe(V& v, Component& r) {
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
}

template <class V> void describe(V& v, Priority& r) {
    v("self", r.Self, kOmitEmpty);
    v("iconUrl", r.IconURL, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("statusColor", r.StatusColor, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
}

template <class V> void describe(V& v, Security& r) {
    v("id", r.ID, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
}

template <class V> void describe(V& v, Version& r) {
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
    v("archived", r.Archived, kOmitEmpty);
    v("released", r.Released, kOmitEmpty);
    v("releaseDate", r.ReleaseDate, kOmitEmpty);
    v("userReleaseDate", r.UserReleaseDate, kOmitEmpty);
    v("project", r.Project, kOmitEmpty);
    v("projectId", r.ProjectID, kOmitEmpty);
    v("startDate", r.StartDate, kOmitEmpty);
}

template <class V> void describe(V& v, Parent& r) {
    v("id", r.ID, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
}

template <class V> void describe(V& v, IssueLinkType& r) {
    v("id", r.ID, kOmitEmpty);
    v("self", r.Self, kOmitEmpty);
    v("name", r.Name);
    v("inward", r.Inward);
    v("outward", r.Outward);
}

template <class V> void describe(V& v, CommentVisibility& r) {
    v("type", r.Type, kOmitEmpty);
    v("value", r.Value, kOmitEmpty);
}

template <class V> void describe(V& v, Comment& r) {
    v("id", r.ID, kOmitEmpty);
    v("self", r.Self, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("author", r.Author);
    v("body", r.Body, kOmitEmpty);
    v("updateAuthor", r.UpdateAuthor);
    v("updated", r.Updated, kOmitEmpty);
    v("created", r.Created, kOmitEmpty);
    v("visibility", r.Visibility);
}

template <class V> void describe(V& v, Comments& r) {
    v("comments", r.Comments, kOmitEmpty);
    v("startAt", r.StartAt, kOmitEmpty);
    v("maxResults", r.MaxResults, kOmitEmpty);
    v("total", r.Total, kOmitEmpty);
}

template <class V> void describe(V& v, Attachment& r) {
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("filename", r.Filename, kOmitEmpty);
    v("author", r.Author, kOmitEmpty);
    v("created", r.Created, kOmitEmpty);
    v("size", r.Size, kOmitEmpty);
    v("mimeType", r.MimeType, kOmitEmpty);
    v("content", r.Content, kOmitEmpty);
    v("thumbnail", r.Thumbnail, kOmitEmpty);
}

template <class V> void describe(V& v, HistoryItem& r) {
    v("field", r.Field, kOmitEmpty);
    v("fieldtype", r.FieldType, kOmitEmpty);
    v("from", r.From, kOmitEmpty);
    v("fromString", r.FromString, kOmitEmpty);
    v("to", r.To, kOmitEmpty);
    v("toString", r.ToString, kOmitEmpty);
}

// Created is a Time value here and is passed without kOmitEmpty, unlike the text dates of Comment
// and Attachment.
template <class V> void describe(V& v, History& r) {
    v("id", r.ID, kOmitEmpty);
    v("author", r.Author);
    v("created", r.Created);
    v("items", r.Items, kOmitEmpty);
}

template <class V> void describe(V& v, Changelog& r) {
    // The JSON key startAt fills the member StartsAt; CloudIssueChangelog below does the same.
    v("startAt", r.StartsAt, kOmitEmpty);
    v("maxResults", r.MaxResults, kOmitEmpty);
    v("total", r.Total, kOmitEmpty);
    v("histories", r.Histories, kOmitEmpty);
}

template <class V> void describe(V& v, CloudIssueChangelog& r) {
    v("self", r.Self, kOmitEmpty);
    v("nextPage", r.NextPage, kOmitEmpty);
    v("maxResults", r.MaxResults, kOmitEmpty);
    v("startAt", r.StartsAt, kOmitEmpty);
    v("total", r.Total, kOmitEmpty);
    // The JSON key isLast fills the member LastPage.
    v("isLast", r.LastPage, kOmitEmpty);
    v("values", r.Values, kOmitEmpty);
}

// Several keys differ from their members: issuetype fills Type, comment fills Comments, attachment
// fills Attachments and versions fills AffectsVersions. Custom is not described here; the
// hand-written from_json and to_json below take care of it.
template <class V> void describe(V& v, IssueFields& r) {
    v("assignee", r.Assignee, kOmitEmpty);
    v("expand", r.Expand, kOmitEmpty);
    v("issuetype", r.Type);
    v("description", r.Description, kOmitEmpty);
    v("summary", r.Summary, kOmitEmpty);
    v("reporter", r.Reporter, kOmitEmpty);
    v("project", r.Project);
    v("issuelinks", r.IssueLinks, kOmitEmpty);
    v("components", r.Components, kOmitEmpty);
    v("labels", r.Labels, kOmitEmpty);
    v("comment", r.Comments, kOmitEmpty);
    v("parent", r.Parent, kOmitEmpty);
    v("status", r.Status, kOmitEmpty);
    v("attachment", r.Attachments, kOmitEmpty);
    v("priority", r.Priority, kOmitEmpty);
    v("security", r.Security, kOmitEmpty);
    v("fixVersions", r.FixVersions, kOmitEmpty);
    v("versions", r.AffectsVersions, kOmitEmpty);
    // Duedate, Created and Updated are Date and Time values passed without kOmitEmpty, as are
    // issuetype and project above.
    v("duedate", r.Duedate);
    v("created", r.Created);
    v("updated", r.Updated);
}

template <class V> void describe(V& v, Issue& r) {
    v("expand", r.Expand, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("self", r.Self, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
    // AllCustomFields is not described, so it is never read from or written to JSON and stays
    // false after decoding until code sets it.
    v("fields", r.Fields, kOmitEmpty);
    v("changelog", r.Changelog, kOmitEmpty);
    v("properties", r.Properties, kOmitEmpty);
}

template <class V> void describe(V& v, IssueLink& r) {
    v("id", r.ID, kOmitEmpty);
    v("self", r.Self, kOmitEmpty);
    v("type", r.Type);
    v("outwardIssue", r.OutwardIssue);
    v("inwardIssue", r.InwardIssue);
}

template <class V> void describe(V& v, Transition& r) {
    v("id", r.ID, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    // The JSON key to fills the Status member.
    v("to", r.Status, kOmitEmpty);
}

template <class V> void describe(V& v, TransitionResponse& r) {
    v("transitions", r.Transitions, kOmitEmpty);
}

template <class V> void describe(V& v, RemoteLinkObject& r) {
    v("url", r.URL, kOmitEmpty);
    v("title", r.Title, kOmitEmpty);
}

template <class V> void describe(V& v, RemoteLink& r) {
    v("object", r.Object);
}

template <class V> void describe(V& v, EntityProperty& r) {
    v("key", r.Key);
    v("value", r.Value);
}

template <class V> void describe(V& v, ElementErrors& r) {
    v("errors", r.Errors, kOmitEmpty);
}

template <class V> void describe(V& v, Error& r) {
    v("status", r.Status, kOmitEmpty);
    v("elementErrors", r.ElementErrors, kOmitEmpty);
}

template <class V> void describe(V& v, CreateIssueResponse& r) {
    v("id", r.ID, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
    v("errors", r.Errors, kOmitEmpty);
}

template <class V> void describe(V& v, JiraResponse& r) {
    v("issues", r.Issues, kOmitEmpty);
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("errors", r.Errors, kOmitEmpty);
    v("body", r.Body, kOmitEmpty);
    v("author", r.Author, kOmitEmpty);
    v("updateAuthor", r.UpdateAuthor, kOmitEmpty);
    v("updated", r.Updated, kOmitEmpty);
    v("created", r.Created, kOmitEmpty);
}

template <class V> void describe(V& v, SearchRequest& r) {
    v("jql", r.Jql, kOmitEmpty);
    v("fields", r.Fields, kOmitEmpty);
    v("maxResults", r.MaxResults, kOmitEmpty);
    v("startAt", r.StartAt, kOmitEmpty);
    v("expand", r.Expand, kOmitEmpty);
    v("properties", r.Properties, kOmitEmpty);
}

template <class V> void describe(V& v, SearchIssues& r) {
    v("startat", r.StartAt, kOmitEmpty);
    v("maxresults", r.MaxResults, kOmitEmpty);
    v("total", r.Total, kOmitEmpty);
    v("issues", r.Issues, kOmitEmpty);
    v("warningMessages", r.WarningMessages, kOmitEmpty);
    v("errorMessages", r.ErrorMessages, kOmitEmpty);
}

template <class V> void describe(V& v, searchResult& r) {
    v("issues", r.Issues);
    v("startAt", r.StartAt);
    v("maxResults", r.MaxResults);
    v("total", r.Total);
}

template <class V> void describe(V& v, Links& r) {
    v("jiraRest", r.JiraRest, kOmitEmpty);
    v("web", r.Web, kOmitEmpty);
}

template <class V> void describe(V& v, CurrentStatus& r) {
    v("status", r.Status, kOmitEmpty);
}

template <class V> void describe(V& v, SDRequest& r) {
    // issueId and issueKey fill ID and Key, and _links fills Links. RequestFieldValues stays raw
    // Json, so its shape is whatever was read or built: GenerateRequestFromIssue in sd_service.cpp
    // writes an object, while GetAttachmentsFromRequestFields reads an array.
    v("issueId", r.ID, kOmitEmpty);
    v("issueKey", r.Key, kOmitEmpty);
    v("requestTypeId", r.RequestTypeID, kOmitEmpty);
    v("serviceDeskId", r.ServiceDeskID, kOmitEmpty);
    v("requestFieldValues", r.RequestFieldValues, kOmitEmpty);
    v("_links", r.Links, kOmitEmpty);
    v("currentStatus", r.CurrentStatus, kOmitEmpty);
}

template <class V> void describe(V& v, Author& r) {
    v("key", r.Key, kOmitEmpty);
}

template <class V> void describe(V& v, Created& r) {
    v("jira", r.Jira, kOmitEmpty);
}

template <class V> void describe(V& v, SDComment& r) {
    v("id", r.ID, kOmitEmpty);
    v("body", r.Body, kOmitEmpty);
    v("public", r.Public, kOmitEmpty);
    v("author", r.Author, kOmitEmpty);
    v("created", r.Created, kOmitEmpty);
}

template <class V> void describe(V& v, sdCommentResult& r) {
    v("values", r.Values);
    // IsLastPage is optional, so a missing isLastPage stays empty rather than becoming false.
    // GetRequestComments treats an empty value as the last page.
    v("isLastPage", r.IsLastPage, kOmitEmpty);
}

template <class V> void describe(V& v, sdSearchResult& r) {
    v("values", r.Values);
}

template <class V> void describe(V& v, SDAttachment& r) {
    v("id", r.ID, kOmitEmpty);
    v("filename", r.Filename, kOmitEmpty);
}

template <class V> void describe(V& v, TemporaryAttachment& r) {
    // The key fileName is camel case here, unlike filename in Attachment and SDAttachment.
    v("temporaryAttachmentId", r.TemporaryAttachmentID);
    v("fileName", r.FileName);
}

template <class V> void describe(V& v, AttachTemporaryFile& r) {
    v("temporaryAttachments", r.TemporaryAttachments);
}

template <class V> void describe(V& v, RequestAttachment& r) {
    v("temporaryAttachmentIds", r.TemporaryAttachmentIds);
    v("public", r.Public);
}

template <class V> void describe(V& v, RequestType& r) {
    v("id", r.ID, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
    v("serviceDeskId", r.ServiceDeskId, kOmitEmpty);
}

template <class V> void describe(V& v, ProjectRequestType& r) {
    v("size", r.Size, kOmitEmpty);
    v("start", r.Start, kOmitEmpty);
    v("limit", r.Limit, kOmitEmpty);
    v("isLastPage", r.LastPage, kOmitEmpty);
    v("values", r.Values, kOmitEmpty);
}

// True only for a non-empty text made entirely of ASCII digits. A sign, a space or an empty id
// makes it false, so such ids fall into the text group of HistoryByIdDesc.
bool isDecimal(const std::string& s) {
    return !s.empty()
           && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal texts compare as numbers of any length: first without leading zeros by
// length, then digit by digit.
int compareDecimal(const std::string& a, const std::string& b) {
    // An all-zero text strips to an empty view, so "000" and "0" compare equal.
    auto strip = [](const std::string& s) {
        size_t i = s.find_first_not_of('0');
        return std::string_view(s).substr(i == std::string::npos ? s.size() : i);
    };
    std::string_view x = strip(a);
    std::string_view y = strip(b);
    // Once leading zeros are gone, the longer number is the larger. For example, "0099" strips to
    // "99", which has two digits against the three of "100", so the result is -1.
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    // Equal lengths compare digit by digit. Only the sign of the result carries meaning, because
    // compare may return magnitudes other than 1.
    return x.compare(y);
}

Time::Instant createdInstant(const Attachment& a) {
    auto t = Time::Parse(a.Created);
    // Every unreadable Created maps to the same Instant::min. Such attachments therefore tie with
    // each other, and std::sort leaves their order among themselves unspecified.
    return t ? t->UTC() : Time::Instant::min();
}

} // namespace

// IssueFields is not in this list; its two conversions are written out below, between this list
// and the next.
QUORVEX_JSON_DEFINE(UserGroup)
QUORVEX_JSON_DEFINE(UserGroups)
QUORVEX_JSON_DEFINE(User)
QUORVEX_JSON_DEFINE(Status)
QUORVEX_JSON_DEFINE(IssueType)
QUORVEX_JSON_DEFINE(ProjectCategory)
QUORVEX_JSON_DEFINE(ProjectComponent)
QUORVEX_JSON_DEFINE(Project)
QUORVEX_JSON_DEFINE(Component)
QUORVEX_JSON_DEFINE(Priority)
QUORVEX_JSON_DEFINE(Security)
QUORVEX_JSON_DEFINE(Version)
QUORVEX_JSON_DEFINE(Parent)
QUORVEX_JSON_DEFINE(IssueLinkType)
QUORVEX_JSON_DEFINE(CommentVisibility)
QUORVEX_JSON_DEFINE(Comment)
QUORVEX_JSON_DEFINE(Comments)
QUORVEX_JSON_DEFINE(Attachment)
QUORVEX_JSON_DEFINE(HistoryItem)
QUORVEX_JSON_DEFINE(History)
QUORVEX_JSON_DEFINE(Changelog)
QUORVEX_JSON_DEFINE(CloudIssueChangelog)

// The custom fields are not described member by member: every id containing
// "customfield" is kept as Jira sent it.
void from_json(const ::quorvex::Json& j, IssueFields& v) {
    // The described members are read first. The loop below then copies every matching top-level
    // member of j into Custom.
    ReadRecord(j, v, [](auto& visitor, IssueFields& r) { describe(visitor, r); });
    for (const auto& [id, value] : j.items()) {
        // The test is a substring search, so an id holding customfield anywhere is kept, not only
        // one that begins with it.
        if (id.find("customfield") != std::string::npos) {
            v.Custom[id] = value;
        }
    }
}

void to_json(::quorvex::Json& j, const IssueFields& v) {
    WriteRecord(j, v, [](auto& visitor, IssueFields& r) { describe(visitor, r); });
    for (const auto& [id, value] : v.Custom) {
        // Custom entries are written onto the same object after the described members. No
        // described key contains customfield, so an id read in by from_json cannot overwrite one
        // of them.
        j[id] = value;
    }
}

QUORVEX_JSON_DEFINE(Issue)
QUORVEX_JSON_DEFINE(IssueLink)
QUORVEX_JSON_DEFINE(Transition)
QUORVEX_JSON_DEFINE(TransitionResponse)
QUORVEX_JSON_DEFINE(RemoteLinkObject)
QUORVEX_JSON_DEFINE(RemoteLink)
QUORVEX_JSON_DEFINE(EntityProperty)
QUORVEX_JSON_DEFINE(ElementErrors)
QUORVEX_JSON_DEFINE(Error)
QUORVEX_JSON_DEFINE(CreateIssueResponse)
QUORVEX_JSON_DEFINE(JiraResponse)
QUORVEX_JSON_DEFINE(SearchRequest)
QUORVEX_JSON_DEFINE(SearchIssues)
QUORVEX_JSON_DEFINE(searchResult)
QUORVEX_JSON_DEFINE(Links)
QUORVEX_JSON_DEFINE(CurrentStatus)
QUORVEX_JSON_DEFINE(SDRequest)
QUORVEX_JSON_DEFINE(Author)
QUORVEX_JSON_DEFINE(Created)
QUORVEX_JSON_DEFINE(SDComment)
QUORVEX_JSON_DEFINE(sdCommentResult)
QUORVEX_JSON_DEFINE(sdSearchResult)
QUORVEX_JSON_DEFINE(SDAttachment)
QUORVEX_JSON_DEFINE(TemporaryAttachment)
QUORVEX_JSON_DEFINE(AttachTemporaryFile)
QUORVEX_JSON_DEFINE(RequestAttachment)
QUORVEX_JSON_DEFINE(RequestType)
QUORVEX_JSON_DEFINE(ProjectRequestType)

// Mixing numeric and text comparison pair by pair would not be a strict weak order ("2" >
// "10a" > "10" > "2"), which std::sort must have; so decimal ids form one numerically
// ordered group and other ids, compared as text, rank above it.
const IssueFields& IssueFieldsOf(const Issue& issue) {
    // This function-local static is built once on first use and never changed, so a reference to
    // it stays valid for the life of the program. The other branch refers into issue and is valid
    // only as long as issue is.
    static const IssueFields kNone;
    return issue.Fields ? *issue.Fields : kNone;
}

// Worked order for the ids 9999, 10000 and abc: abc comes first because it is the non-decimal one,
// then 10000, then 9999.
bool HistoryByIdDesc::operator()(const History& a, const History& b) const {
    bool da = isDecimal(a.ID);
    bool db = isDecimal(b.ID);
    if (da && db) {
        // compareDecimal("10000", "9999") returns 1, so 10000 sorts before 9999. Equal numbers
        // such as "007" and "7" are equivalent, so neither goes first.
        return compareDecimal(a.ID, b.ID) > 0;
    }
    if (da != db) {
        // Exactly one of the two ids is decimal here. a goes first only when b is the decimal one,
        // that is, when a is the text id.
        return db;
    }
    // Text ids sort in descending byte order, so "b" comes before "a".
    return a.ID > b.ID;
}

bool AttachmentByDateCreated::operator()(const Attachment& a, const Attachment& b) const {
    // Both Created texts are parsed again on every comparison.
    return createdInstant(a) < createdInstant(b);
}

QueryValues ToQueryValues(const SearchOptions& o) {
    QueryValues q;
    // The int members take the integral overload and are added only when non-zero, so a StartAt of
    // 0 gives the same query as leaving it out. The string members are added only when non-empty.
    // For example, StartAt 50, MaxResults 0 and Fields "summary" give startAt=50 and
    // fields=summary.
    query::AddIf(q, "startAt", o.StartAt);
    query::AddIf(q, "maxResults", o.MaxResults);
    query::AddIf(q, "expand", o.Expand);
    query::AddIf(q, "fields", o.Fields);
    query::AddIf(q, "validateQuery", o.ValidateQuery);
    return q;
}

QueryValues ToQueryValues(const GetQueryOptions& o) {
    QueryValues q;
    query::AddIf(q, "fields", o.Fields);
    query::AddIf(q, "expand", o.Expand);
    query::AddIf(q, "properties", o.Properties);
    query::AddIf(q, "fieldsByKeys", o.FieldsByKeys);
    // FieldsByKeys and UpdateHistory take the bool overload, because the integral one excludes
    // bool. A set flag becomes "true"; a false flag is left out and is never written as "false" or
    // "0".
    query::AddIf(q, "updateHistory", o.UpdateHistory);
    query::AddIf(q, "projectKeys", o.ProjectKeys);
    return q;
}

} // namespace quorvex::jira
