#include "jira/project_service.hpp"

#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/service_call.hpp"

namespace quorvex::jira {
namespace {

constexpr const char* kNewRequestFormat = "problem creating a new request (%s)";
constexpr const char* kVersionPath = "rest/api/2/version";

} // namespace

ServiceResult<Project> ProjectService::Get(std::string_view projectKeyOrID) const {
    return CallJSON<Project>(
        *client, "GET", ServicePath("rest/api/2/project/%s", {projectKeyOrID}));
}

ServiceResult<std::vector<IssueType>>
ProjectService::GetProjectStatuses(std::string_view projectKey) const {
    return GetWrapped<std::vector<IssueType>>(
        *client,
        ServicePath("rest/api/2/project/%s/statuses", {projectKey}),
        kNewRequestFormat,
        "problem retrieving project statuses");
}

ServiceResult<ProjectPriotityScheme>
ProjectService::GetProjectPriorityScheme(std::string_view projectKey) const {
    // The context ends in a blank, so the text reads "priority scheme : cause".
    return GetWrapped<ProjectPriotityScheme>(
        *client,
        ServicePath("rest/api/2/project/%s/priorityscheme", {projectKey}),
        kNewRequestFormat,
        "problem retrieving priority scheme ");
}

Result<std::vector<Version>> ProjectService::GetProjectVersions(std::string_view projectKey) const {
    auto answer = GetWrapped<std::vector<Version>>(
        *client,
        ServicePath("rest/api/2/project/%s/versions", {projectKey}),
        kNewRequestFormat,
        "problem retrieving project versions");
    if (!answer) {
        return Fail(std::move(*answer.err));
    }
    return std::move(answer.value);
}

ServiceResult<Version> ProjectService::GetVersion(std::string_view versionID) const {
    return GetWrapped<Version>(
        *client, ServicePath("rest/api/2/version/%s", {versionID}), kNewRequestFormat, nullptr);
}

quorvex::Status ProjectService::CreateVersion(const Version& version) const {
    // The record's JSON form leaves its empty members out, and a JSON object keeps its
    // keys in alphabetical order: the body carries exactly the non-empty members.
    Json body = ToJson(version);
    auto req = client->NewRequest("POST", kVersionPath, &body);
    if (!req) {
        return Fail(Wrap(Sprintf(kNewRequestFormat, kVersionPath), req.error()));
    }
    DoResult r = client->Do(*req);
    if (r.err) {
        return Fail(std::move(*r.err));
    }
    DiscardBody(r);
    return {};
}

} // namespace quorvex::jira
