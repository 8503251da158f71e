/*
 * Binds the base client's field and create-metadata records to their JSON keys, and implements the
 * client's request building and its two fixed reads. NewGetRequest asks the wrapped Client for a
 * GET under the base URL. When query values are given, withQuery replaces the URL's whole query
 * with them, and the header's Get and Send then send and decode. NewCustomClient pairs a base
 * client with a MetaService that points back at it.
 */
#include "jira/base_client.hpp"

#include "http/url.hpp"

namespace quorvex::jira {
namespace {

// Each describe lists a record's fields under their JSON keys for the QUORVEX_JSON_DEFINE lines
// below.
template <class V> void describe(V& v, BaseFieldSchema& r) {
    v("type", r.Type, kOmitEmpty);
    v("items", r.Items, kOmitEmpty);
    v("custom", r.Custom, kOmitEmpty);
    v("system", r.System, kOmitEmpty);
    v("customId", r.CustomID, kOmitEmpty);
}

template <class V> void describe(V& v, BaseField& r) {
    v("id", r.ID, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("custom", r.Custom, kOmitEmpty);
    v("navigable", r.Navigable, kOmitEmpty);
    v("searchable", r.Searchable, kOmitEmpty);
    v("clauseNames", r.ClauseNames, kOmitEmpty);
    v("schema", r.Schema, kOmitEmpty);
}

template <class V> void describe(V& v, BaseCreateMetaIssueType& r) {
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
    v("iconUrl", r.IconURL, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    // The JSON key "subtask" is singular while the field is Subtasks.
    v("subtask", r.Subtasks, kOmitEmpty);
    v("expand", r.Expand, kOmitEmpty);
    v("fields", r.Fields, kOmitEmpty);
}

template <class V> void describe(V& v, BaseCreateMetaProject& r) {
    v("expand", r.Expand, kOmitEmpty);
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("issuetypes", r.IssueTypes, kOmitEmpty);
}

template <class V> void describe(V& v, BaseCreateMetaInfo& r) {
    v("expand", r.Expand, kOmitEmpty);
    v("projects", r.Projects, kOmitEmpty);
}

} // namespace

QUORVEX_JSON_DEFINE(BaseFieldSchema)
QUORVEX_JSON_DEFINE(BaseField)
QUORVEX_JSON_DEFINE(BaseCreateMetaIssueType)
QUORVEX_JSON_DEFINE(BaseCreateMetaProject)
QUORVEX_JSON_DEFINE(BaseCreateMetaInfo)

Result<http::Request> BaseClient::withQuery(http::Request req, const http::QueryValues& query) {
    // A URL that does not parse fails the request through QUORVEX_TRY. Any query already in the
    // URL is discarded, and the new one has its keys in ascending order.
    auto url = QUORVEX_TRY(http::Url::Parse(req.URL));
    url.RawQuery = http::EncodeQuery(query);
    // HasQuery is set even when there are no values; the formatter then writes no "?" because the
    // encoded query is empty.
    url.HasQuery = true;
    req.URL = url.String();
    return req;
}

Result<http::Request> BaseClient::NewGetRequest(std::string_view path,
                                                const http::QueryValues* query) const {
    auto req = QUORVEX_TRY(m_client->NewRequest("GET", path));
    // Without query values, the query stays as NewRequest made it.
    if (query != nullptr) {
        return withQuery(std::move(req), *query);
    }
    return req;
}

Result<std::shared_ptr<BaseClient>> BaseClient::New(std::shared_ptr<http::HttpClient> httpClient,
                                                    std::string_view baseURL) {
    auto client = QUORVEX_TRY(NewClient(std::move(httpClient), baseURL));
    // The constructor is private, so the shared pointer is made with new rather than make_shared.
    return std::shared_ptr<BaseClient>(new BaseClient(std::move(client)));
}

ServiceResult<Project> BaseClient::GetProject(std::string_view projectKey) const {
    // The key is path-escaped, so a "/" inside it cannot add a path segment.
    return Get<Project>("rest/api/2/project/" + http::PathEscape(projectKey));
}

ServiceResult<std::vector<Priority>> BaseClient::GetPriorityList() const {
    return Get<std::vector<Priority>>("rest/api/2/priority");
}

std::shared_ptr<CustomClient> NewCustomClient(std::shared_ptr<BaseClient> base) {
    auto c = std::make_shared<CustomClient>();
    c->Base = std::move(base);
    // MetaService holds a raw pointer to the client that Base owns, which stays valid as long as
    // this CustomClient's Base still holds that client.
    c->MetaService.baseClient = c->Base.get();
    return c;
}

} // namespace quorvex::jira
