/*
 * Implements the issue operations as REST calls through a Client. Each method builds its path with
 * ServicePath. Most then hand the request to shared helpers (CallJSON, SendAndDecode, GetOpen)
 * that send it and decode the answer. Methods needing custom errors or bodies build the request
 * with client->NewRequest and send it with client->Do. Results carry the HTTP response together
 * with the error and the decoded value, and several methods clear the value on failure so callers
 * never see a partial decode. GetAllComments pages through GetComments, and CustomFieldsOf chooses
 * between an issue at hand and GetCustomFields.
 */
#include "jira/issue_service.hpp"

#include "core/text.hpp"
#include "http/url.hpp"
#include "jira/client.hpp"
#include "jira/service_call.hpp"
#include "log/logger.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quorvex::jira {
namespace {

// Go-style query: "?" and the encoded values, nothing when there are none.
void setQuery(http::Request& req, QueryValues values) {
    // The values are moved into EncodeQuery; a URL that already has a query would gain a second
    // "?".
    std::string query = http::EncodeQuery(std::move(values));
    if (!query.empty()) {
        req.URL += "?" + query;
    }
}

// Reads what is left of an answer and closes it; the text, or the read failure's.
Result<std::string> readAndClose(Response& resp) {
    // The body is closed even when reading it failed, and that read result is returned unchanged.
    auto body = http::ReadAll(*resp.Body);
    resp.Body->Close();
    return body;
}

// Pairs each member with its JSON name and the kOmitEmpty flag; the visitor V decides what is done
// with each pair.
template <class V> void describe(V& v, SearchJQLRequest& r) {
    v("jql", r.Jql, kOmitEmpty);
    v("nextPageToken", r.NextPageToken, kOmitEmpty);
    v("maxResults", r.MaxResults, kOmitEmpty);
    v("fields", r.Fields, kOmitEmpty);
    v("expand", r.Expand, kOmitEmpty);
    v("properties", r.Properties, kOmitEmpty);
    v("reconcileIssues", r.ReconcileIssues, kOmitEmpty);
}

template <class V> void describe(V& v, SearchJQLResults& r) {
    v("issues", r.Issues, kOmitEmpty);
    v("nextPageToken", r.NextPageToken, kOmitEmpty);
    v("isLast", r.IsLast, kOmitEmpty);
}

// A search sent as POST only reads: retried like a GET.
template <class T>
ServiceResult<T> searchByPost(const Client& client, const std::string& path, const Json& body) {
    // When the request cannot be built, the result carries the error and no response.
    auto req = client.NewRequest("POST", path, &body);
    if (!req) {
        ServiceResult<T> out;
        out.err = req.error();
        return out;
    }
    req->SafeToResend = true;
    return SendAndDecode<T>(client, *req);
}

} // namespace

QUORVEX_JSON_DEFINE(SearchJQLRequest)
QUORVEX_JSON_DEFINE(SearchJQLResults)

DoResult IssueService::DownloadAttachment(std::string_view attachmentID) const {
    return GetOpen(*client, ServicePath("secure/attachment/%s/", {attachmentID}));
}

ServiceResult<std::vector<Attachment>> IssueService::PostAttachment(
    std::string_view issueKeyOrID, ReadFunc r, std::string_view attachmentName) const {
    std::string path = ServicePath("rest/api/2/issue/%s/attachments", {issueKeyOrID});
    UploadConfig config = DefaultUploadConfig();
    config.Reader = std::move(r);
    config.AttachmentName = std::string(attachmentName);
    config.Client = client;
    // Captures this and the local path by reference, so the function may only be called before
    // PostAttachment returns.
    config.UploadFunc = [this, &path](std::shared_ptr<http::BodySource> body,
                                      std::string_view contentType) {
        return client->NewMultiPartRequest("POST", path, std::move(body), contentType, {});
    };
    DoResult sent = createMultipartUpload(std::move(config));
    ServiceResult<std::vector<Attachment>> out;
    out.resp = std::move(sent.resp);
    if (sent.err) {
        out.err = std::move(sent.err);
        return out;
    }
    // The response stays in out.resp after its body has been read and closed, so callers can still
    // inspect its status.
    auto body = readAndClose(*out.resp);
    // A read failure is turned into a Status so that read and decode failures get the same "failed
    // to decode response" wrap.
    quorvex::Status decoded = body ? Decode(*body, out.value) : quorvex::Status(Fail(body.error()));
    if (!decoded) {
        // Drops any attachments decoded before the failure.
        out.value.clear();
        out.err = Wrap("failed to decode response", decoded.error());
    }
    return out;
}

ServiceResult<RemoteLink> IssueService::AddRemoteLink(std::string_view issueKeyOrID,
                                                      const RemoteLink& link) const {
    Json body = ToJson(link);
    return CallJSON<RemoteLink>(
        *client, "POST", ServicePath("rest/api/2/issue/%s/remotelink", {issueKeyOrID}), &body);
}

ServiceResult<std::vector<RemoteLink>>
IssueService::GetRemoteLinks(std::string_view issueKeyOrID) const {
    return CallJSON<std::vector<RemoteLink>>(
        *client,
        "GET",
        ServicePath("rest/api/2/issue/%s/remotelink", {issueKeyOrID}),
        nullptr,
        {.keepValueOnFailure = true});
}

ServiceResult<TransitionResponse> IssueService::GetTransition(std::string_view issueKeyOrID,
                                                              std::string_view transitionID) const {
    // The transition id is escaped and added as the only query parameter.
    std::string path = ServicePath("rest/api/2/issue/%s/transitions", {issueKeyOrID})
                       + "?transitionId=" + http::QueryEscape(transitionID);
    return CallJSON<TransitionResponse>(
        *client, "GET", path, nullptr, {.keepValueOnFailure = true});
}

DoResult IssueService::DoTransition(std::string_view issueKeyOrID,
                                    std::string_view transitionID) const {
    // The body is {"transition":{"id":...}}; no fields or update members are sent with the
    // transition.
    Json body = {{"transition", {{"id", std::string(transitionID)}}}};
    auto req = client->NewRequest(
        "POST", ServicePath("/rest/api/2/issue/%s/transitions", {issueKeyOrID}), &body);
    if (!req) {
        return {nullptr, req.error()};
    }
    return SendLoggingRefusal(*client, *req);
}

ServiceResult<Comment> IssueService::AddComment(std::string_view issueKey,
                                                const Comment& comment) const {
    Json body = {{"body", comment.Body}};
    return CallJSON<Comment>(
        *client, "POST", ServicePath("/rest/api/latest/issue/%s/comment", {issueKey}), &body);
}

ServiceResult<Comment> IssueService::UpdateComment(std::string_view issueKey,
                                                   const Comment& comment) const {
    Json body = {{"body", comment.Body}};
    return CallJSON<Comment>(
        *client,
        "PUT",
        ServicePath("/rest/api/latest/issue/%s/comment/%s", {issueKey, comment.ID}),
        &body);
}

ServiceResult<Comments>
IssueService::GetComments(std::string_view issueKeyOrID, int startAt, int maxResults) const {
    // Both parameters are always present, so the "?" is added unconditionally, unlike setQuery.
    const std::string path = ServicePath("rest/api/latest/issue/%s/comment", {issueKeyOrID}) + "?"
                             + http::EncodeQuery({{"maxResults", std::to_string(maxResults)},
                                                  {"startAt", std::to_string(startAt)}});
    return CallJSON<Comments>(*client, "GET", path);
}

ServiceResult<std::vector<Comment>> IssueService::GetAllComments(std::string_view issueKeyOrID,
                                                                 int startAt) const {
    // Jira's largest comment page; sites that cap lower answer fewer and say how many.
    constexpr int kCommentPage = 5000;
    ServiceResult<std::vector<Comment>> out;
    for (;;) {
        // The next offset is startAt plus what has been collected: with startAt 0 and Total 7000,
        // a first page of 5000 sets next to 5000, and a second page of 2000 reaches 7000 and
        // stops.
        const int next = startAt + static_cast<int>(out.value.size());
        auto page = GetComments(issueKeyOrID, next, kCommentPage);
        out.resp = std::move(page.resp);
        // A failing page discards every comment gathered so far; only the last response and its
        // error are returned.
        if (!page) {
            out.value.clear();
            out.err = std::move(page.err);
            return out;
        }
        // Comments are moved out of the page, which is discarded at the end of the iteration.
        std::move(
            page.value.Comments.begin(), page.value.Comments.end(), std::back_inserter(out.value));
        // An empty page ends the read even when the total says more: the list shrank
        // while it was read, and asking again would never end.
        if (page.value.Comments.empty()
            || next + static_cast<int>(page.value.Comments.size()) >= page.value.Total) {
            return out;
        }
    }
}

DoResult IssueService::UpdateIssue(std::string_view issueKey,
                                   const std::map<std::string, Json>& data) const {
    // The map's entries become top-level members of the body in key order.
    Json body = Json::object();
    for (const auto& [name, value] : data) {
        body[name] = value;
    }
    auto req =
        client->NewRequest("PUT", ServicePath("rest/api/latest/issue/%s", {issueKey}), &body);
    if (!req) {
        return {nullptr, req.error()};
    }
    DoResult r = client->Do(*req);
    // Callers get the status and error only; the answer body goes to DiscardBody before returning.
    DiscardBody(r);
    return r;
}

ServiceResult<Issue> IssueService::GetIssue(std::string_view issueKeyOrID,
                                            const GetQueryOptions* options) const {
    // An empty key is refused before any request is built.
    if (issueKeyOrID.empty()) {
        return {quorvex::Error("issue id or key is required to get a jira issue")};
    }
    auto req = client->NewRequest("GET", ServicePath("rest/api/2/issue/%s", {issueKeyOrID}));
    if (!req) {
        return {
            Wrap(Sprintf("problem creating request to get issue (%s)", issueKeyOrID), req.error())};
    }
    // Options become the query string; without them the URL carries none.
    if (options != nullptr) {
        setQuery(*req, ToQueryValues(*options));
    }
    return SendAndDecode<Issue>(*client, *req);
}

ServiceResult<SearchIssues> IssueService::SearchPost(const SearchRequest& request) const {
    Json body = ToJson(request);
    return searchByPost<SearchIssues>(*client, "rest/api/latest/search", body);
}

ServiceResult<SearchIssues> IssueService::SearchGet(std::string_view jql,
                                                    const SearchOptions* options) const {
    auto req = client->NewRequest("GET", "rest/api/latest/search");
    if (!req) {
        return {req.error()};
    }
    QueryValues values = options != nullptr ? ToQueryValues(*options) : QueryValues{};
    // The jql value is added after the option values, so it comes last in the query.
    values.emplace_back("jql", std::string(jql));
    setQuery(*req, std::move(values));
    return SendAndDecode<SearchIssues>(*client, *req);
}

ServiceResult<SearchJQLResults> IssueService::SearchJQL(const SearchJQLRequest& request) const {
    Json body = ToJson(request);
    return searchByPost<SearchJQLResults>(*client, "rest/api/2/search/jql", body);
}

ServiceResult<CustomFields> IssueService::GetCustomFields(std::string_view issueKey) const {
    // Decoded as generic JSON so every member of "fields" is kept, whatever its type.
    auto answer =
        CallJSON<Json>(*client, "GET", ServicePath("rest/api/latest/issue/%s", {issueKey}));
    ServiceResult<CustomFields> out;
    out.resp = std::move(answer.resp);
    out.err = std::move(answer.err);
    if (!out) {
        return out;
    }
    if (!answer.value.is_object()) {
        out.err = quorvex::Error("json: cannot decode: expected an object, got "
                                 + std::string(answer.value.type_name()));
        return out;
    }
    auto fields = answer.value.find("fields");
    // A missing "fields" is logged but still returned as success with an empty map.
    if (fields == answer.value.end()) {
        log::Warning(Sprintf("no fields found for issue id (%s)", issueKey));
        return out;
    }
    // A "fields" member that is not an object yields an empty map with no warning.
    if (!fields->is_object()) {
        return out;
    }
    for (const auto& [id, value] : fields->items()) {
        // The match is a substring anywhere in the id, not only a prefix.
        if (id.find("customfield") != std::string::npos) {
            out.value[id] = value;
        }
    }
    return out;
}

ServiceResult<CustomFields> IssueService::CustomFieldsOf(const Issue& issue) const {
    // Without every field loaded, this costs a second read of the issue.
    if (!issue.AllCustomFields) {
        return GetCustomFields(issue.Key);
    }
    ServiceResult<CustomFields> out;
    // No request is made here, so the result has neither a response nor an error.
    out.value = IssueFieldsOf(issue).Custom;
    return out;
}

Result<CloudIssueChangelog> IssueService::CloudGetIssueChangeLogs(
    std::string_view issueKeyOrID, std::string_view startAt, std::string_view maxResults) const {
    // Both paging values are taken as text and escaped into the query.
    std::string path = ServicePath("/rest/api/2/issue/%s/changelog", {issueKeyOrID})
                       + "?startAt=" + http::QueryEscape(startAt)
                       + "&maxResults=" + http::QueryEscape(maxResults);
    auto answer = CallJSON<CloudIssueChangelog>(*client, "GET", path);
    // Only the error is returned; the response is dropped.
    if (!answer) {
        return Fail(std::move(*answer.err));
    }
    return std::move(answer.value);
}

ServiceResult<EntityProperty> IssueService::GetIssueProperty(std::string_view issueKey,
                                                             std::string_view propertyKey) const {
    auto req = client->NewRequest(
        "GET", ServicePath("rest/api/2/issue/%s/properties/%s", {issueKey, propertyKey}));
    if (!req) {
        return {Wrap(Sprintf("creating GET request for issue property with key: (%s) "
                             "from issue (%s)",
                             propertyKey,
                             issueKey),
                     req.error())};
    }
    ServiceResult<EntityProperty> out;
    // Do decodes into out.value; on failure the value is reset so a partial decode is not
    // returned.
    DoResult r = client->Do(*req, &out.value);
    out.resp = std::move(r.resp);
    if (r.err) {
        out.value = EntityProperty{};
        out.err = Wrap(
            Sprintf("getting issue property with key: (%s) from issue (%s)", propertyKey, issueKey),
            std::move(*r.err));
    }
    return out;
}

DoResult IssueService::SetIssueProperty(std::string_view issueKey,
                                        std::string_view propertyKey,
                                        const Json& value) const {
    auto req = client->NewRequest(
        "PUT", ServicePath("/rest/api/2/issue/%s/properties/%s", {issueKey, propertyKey}), &value);
    if (!req) {
        return {nullptr,
                Wrap(Sprintf("problem creating PUT request for issue property with key: (%s) on "
                             "issue (%s)",
                             propertyKey,
                             issueKey),
                     req.error())};
    }
    DoResult r = client->Do(*req);
    if (r.err) {
        r.err = Wrap(Sprintf("problem setting issue property with key: (%s) on issue (%s)",
                             propertyKey,
                             issueKey),
                     std::move(*r.err));
    }
    // The body is discarded whether or not the call failed.
    DiscardBody(r);
    return r;
}

} // namespace quorvex::jira
