// The catalogue reads of the configuration report: the base-client reads of MetaService and
// ProjectService, and the small Cloud catalogue services.
#include "jira/catalogue_service.hpp"

#include "core/text.hpp"
#include "jira/meta_service.hpp"
#include "jira/project_service.hpp"
#include "jira/service_call.hpp"

namespace quorvex::jira {
namespace {

// How one read words its failures.
struct CatalogueCall {
    const char* name;          // for the "BaseClient is not set" error
    // If this is set, the request error is wrapped under the format filled with the path. For
    // example, kNewRequestFormat with "rest/api/2/project/ABC/statuses" gives "problem creating a
    // new request (rest/api/2/project/ABC/statuses)".
    const char* requestFormat; // "%s" takes the path; nullptr: the error as it is
    // If this is set, only errors from Send are wrapped with it; a failure to build the request
    // never gets it.
    const char* answerContext; // nullptr: Jira's error as it is
};

// Failures are checked in three stages, in order: no base client, a request that cannot be built,
// then Send. Only the last can carry a decoded value. On a Send error, only err is changed, so
// anything else Send put into the result comes back unchanged.
template <class T>
ServiceResult<T> catalogueGet(const BaseClient* base,
                              const CatalogueCall& call,
                              const std::string& path,
                              const http::QueryValues* query = nullptr) {
    if (base == nullptr) {
        return ServiceResult<T>(
            quorvex::Error(Sprintf("BaseClient is not set. %s cannot be called.", call.name)));
    }
    auto req = base->NewGetRequest(path, query);
    if (!req) {
        return ServiceResult<T>(
            call.requestFormat == nullptr
                ? std::move(req).error()
                : Wrap(Sprintf(call.requestFormat, path), std::move(req).error()));
    }
    ServiceResult<T> out = base->Send<T>(*req);
    // The error is moved out of the result and replaced with the wrapped one.
    if (out.err && call.answerContext != nullptr) {
        out.err = Wrap(call.answerContext, std::move(*out.err));
    }
    return out;
}

// The options' query, or none when no options are given (the path's own query stays).
template <class Options> std::optional<http::QueryValues> queryOf(const Options* options) {
    // Null options give nullopt, which orNull turns into a null query pointer.
    if (options == nullptr) {
        return std::nullopt;
    }
    return ToQueryValues(*options);
}

// The returned pointer points into the optional itself. Each caller keeps its query in a local
// that outlives the catalogueGet call.
const http::QueryValues* orNull(const std::optional<http::QueryValues>& q) {
    return q ? &*q : nullptr;
}

constexpr const char* kNewRequestFormat = "problem creating a new request (%s)";
// These checks run before the base-client check, so an empty id gets this text even when
// baseClient is null.
constexpr const char* kProjectRequired =
    "project id or key is required to request the project details";
constexpr const char* kGetProjectFormat = "problem creating request to get project (%s)";

} // namespace

ServiceResult<MetaIssueTypes>
MetaService::GetBaseCreateMetaIssueTypes(std::string_view projectKey) const {
    // Unlike the other reads, this one uses its own "with context" wording for request failures.
    static constexpr CatalogueCall call{"GetBaseCreateMetaIssueTypes",
                                        "problem creating a new request with context (%s)",
                                        "problem retrieving meta issues types"};
    return catalogueGet<MetaIssueTypes>(
        baseClient, call, ServicePath("rest/api/2/issue/createmeta/%s/issuetypes", {projectKey}));
}

ServiceResult<MetaIssueFields>
MetaService::GetBaseCreateMetaIssueTypeFields(std::string_view projectKey,
                                              std::string_view issueTypeID) const {
    static constexpr CatalogueCall call{"GetBaseCreateMetaIssueTypeFields",
                                        kNewRequestFormat,
                                        "problem retrieving meta issues type fields"};
    return catalogueGet<MetaIssueFields>(
        baseClient,
        call,
        ServicePath("rest/api/2/issue/createmeta/%s/issuetypes/%s", {projectKey, issueTypeID}));
}

ServiceResult<EditMetaIssue>
MetaService::GetBaseEditMetaIssueFields(std::string_view issueKey) const {
    // Both texts are null, so request and answer errors come back exactly as NewGetRequest and
    // Send gave them.
    static constexpr CatalogueCall call{"GetBaseEditMetaIssueFields", nullptr, nullptr};
    return catalogueGet<EditMetaIssue>(
        baseClient, call, ServicePath("/rest/api/2/issue/%s/editmeta", {issueKey}));
}

ServiceResult<BaseCreateMetaInfo>
MetaService::CloudGetBaseCreateMeta(std::string_view projectKeys) const {
    static constexpr CatalogueCall call{
        "CloudGetBaseCreateMeta", "problem creating request to create meta (%s)", nullptr};
    // projectKeys is passed as one value exactly as given; a comma-separated list is not split
    // here.
    const http::QueryValues query = {{"expand", "projects.issuetypes.fields"},
                                     {"projectKeys", std::string(projectKeys)}};
    return catalogueGet<BaseCreateMetaInfo>(
        baseClient, call, "rest/api/3/issue/createmeta", &query);
}

ServiceResult<std::vector<IssueType>>
ProjectService::GetBaseProjectStatuses(std::string_view projectKey) const {
    // A request failure reads "problem creating a new request (path)", and an answer failure is
    // wrapped under "problem retrieving project statuses".
    static constexpr CatalogueCall call{
        "GetBaseProjectStatuses", kNewRequestFormat, "problem retrieving project statuses"};
    return catalogueGet<std::vector<IssueType>>(
        baseClient, call, ServicePath("rest/api/2/project/%s/statuses", {projectKey}));
}

ServiceResult<ProjectPriotityScheme>
ProjectService::GetBaseProjectPriorityScheme(std::string_view projectKey) const {
    // The context ends in a blank, so the text reads "priority scheme : cause".
    static constexpr CatalogueCall call{
        "GetBaseProjectPriorityScheme", kNewRequestFormat, "problem retrieving priority scheme "};
    return catalogueGet<ProjectPriotityScheme>(
        baseClient, call, ServicePath("rest/api/2/project/%s/priorityscheme", {projectKey}));
}

ServiceResult<CloudProject>
ProjectService::CloudGetProject(std::string_view projectIDOrKey,
                                const CloudSearchProjectOptions* options) const {
    // An empty id or key fails at once, without building a request.
    if (projectIDOrKey.empty()) {
        return {quorvex::Error(kProjectRequired)};
    }
    static constexpr CatalogueCall call{"CloudGetProject", kGetProjectFormat, nullptr};
    const auto query = queryOf(options);
    return catalogueGet<CloudProject>(
        baseClient, call, ServicePath("rest/api/3/project/%s", {projectIDOrKey}), orNull(query));
}

ServiceResult<std::vector<CloudUser>>
ProjectService::CloudGetProjectUsers(std::string_view projectIDOrKey,
                                     const CloudSearchProjectOptions* options) const {
    if (projectIDOrKey.empty()) {
        return {quorvex::Error(kProjectRequired)};
    }
    // This shares CloudGetProject's request wording, so a failed build here also reads "problem
    // creating request to get project (...)".
    static constexpr CatalogueCall call{"CloudGetProjectUsers", kGetProjectFormat, nullptr};
    const auto query = queryOf(options);
    return catalogueGet<std::vector<CloudUser>>(
        baseClient,
        call,
        "rest/api/3/user/assignable/multiProjectSearch?projectKeys="
            + http::QueryEscape(projectIDOrKey),
        orNull(query));
}

ServiceResult<jira::CloudSearchPriorities>
PriorityService::CloudSearchPriorities(const CloudSearchPrioritiesOptions* options) const {
    static constexpr CatalogueCall call{
        "CloudSearchPriorities", "problem creating request to search priorities (%s)", nullptr};
    // With no options, no query is passed and the search uses only what the path gives.
    const auto query = queryOf(options);
    return catalogueGet<jira::CloudSearchPriorities>(
        baseClient, call, "rest/api/3/priority/search", orNull(query));
}

ServiceResult<CloudSearchStatuses>
StatusService::CloudGetAllStatusesWithContext(const CloudSearchStatusesOptions* options) const {
    static constexpr CatalogueCall call{"CloudGetAllStatusesWithContext",
                                        "problem creating request to search statuses (%s)",
                                        nullptr};
    const auto query = queryOf(options);
    return catalogueGet<CloudSearchStatuses>(
        baseClient, call, "rest/api/3/statuses/search", orNull(query));
}

ServiceResult<CloudPageBeanWorkflow>
WorkflowService::CloudGetWorkflows(const CloudWorkflowsOptions* options) const {
    static constexpr CatalogueCall call{
        "CloudGetWorkflows", "problem creating request to search workflows (%s)", nullptr};
    const auto query = queryOf(options);
    return catalogueGet<CloudPageBeanWorkflow>(
        baseClient, call, "rest/api/3/workflow/search", orNull(query));
}

ServiceResult<CloudWorkflowSchemeProjectAssociations>
WorkflowSchemeService::CloudGetWorkflowSchemeProjectAssociations(
    const std::vector<std::string>& projectIDs) const {
    // An empty list is rejected before the base client is checked.
    if (projectIDs.empty()) {
        return ServiceResult<CloudWorkflowSchemeProjectAssociations>(
            quorvex::Error("problem requesting for the workflow scheme project association. "
                           "project id/s is required"));
    }
    static constexpr CatalogueCall call{
        "CloudGetWorkflowSchemeProjectAssociations",
        "problem creating request to get workflow scheme project associations (%s)",
        nullptr};
    // Jira takes the ids as one comma-separated value; each id is escaped on its own so
    // the commas stay commas.
    std::string ids;
    for (const auto& id : projectIDs) {
        // For example, {"10000", "10001"} gives "10000,10001", and a single id gives no comma.
        ids += (ids.empty() ? "" : ",") + http::QueryEscape(id);
    }
    return catalogueGet<CloudWorkflowSchemeProjectAssociations>(
        baseClient, call, "rest/api/3/workflowscheme/project?projectId=" + ids);
}

ServiceResult<std::vector<BaseField>> FieldService::CloudGetList() const {
    // No wording is added, so errors come back exactly as the base client gave them.
    static constexpr CatalogueCall call{"CloudGetList", nullptr, nullptr};
    return catalogueGet<std::vector<BaseField>>(baseClient, call, "rest/api/3/field");
}

} // namespace quorvex::jira
