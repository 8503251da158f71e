/*
 * Implements ProjectService's reads and its one write on a Jira Client. Each read builds its path
 * with ServicePath and makes one GET with no body through CallJSON, decoding the answer into the
 * returned record. CreateVersion posts a version's JSON form and does not decode the answer. Every
 * method uses *client, so client must be set before any call.
 */
#include "jira/project_service.hpp"

#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/service_call.hpp"

namespace quorvex::jira {
namespace {

// Shared by the reads and CreateVersion; its "%s" takes the request path.
constexpr const char* kNewRequestFormat = "problem creating a new request (%s)";
constexpr const char* kVersionPath = "rest/api/2/version";

} // namespace

ServiceResult<Project> ProjectService::Get(std::string_view projectKeyOrID) const {
    // Passes no options, so CallJSON's defaults word the errors.
    return CallJSON<Project>(
        *client, "GET", ServicePath("rest/api/2/project/%s", {projectKeyOrID}));
}

ServiceResult<std::vector<IssueType>>
ProjectService::GetProjectStatuses(std::string_view projectKey) const {
    return CallJSON<std::vector<IssueType>>(
        *client,
        "GET",
        ServicePath("rest/api/2/project/%s/statuses", {projectKey}),
        nullptr,
        {.requestFormat = kNewRequestFormat,
         .answerContext = "problem retrieving project statuses",
         .jiraError = false});
}

ServiceResult<ProjectPriotityScheme>
ProjectService::GetProjectPriorityScheme(std::string_view projectKey) const {
    // The context ends in a blank, so the text reads "priority scheme : cause".
    return CallJSON<ProjectPriotityScheme>(
        *client,
        "GET",
        ServicePath("rest/api/2/project/%s/priorityscheme", {projectKey}),
        nullptr,
        {.requestFormat = kNewRequestFormat,
         .answerContext = "problem retrieving priority scheme ",
         .jiraError = false});
}

Result<std::vector<Version>> ProjectService::GetProjectVersions(std::string_view projectKey) const {
    auto answer =
        CallJSON<std::vector<Version>>(*client,
                                       "GET",
                                       ServicePath("rest/api/2/project/%s/versions", {projectKey}),
                                       nullptr,
                                       {.requestFormat = kNewRequestFormat,
                                        .answerContext = "problem retrieving project versions",
                                        .jiraError = false});
    // Turns the ServiceResult into a Result: on failure only the error is kept, and on success the
    // decoded versions are moved out.
    if (!answer) {
        return Fail(std::move(*answer.err));
    }
    return std::move(answer.value);
}

ServiceResult<Version> ProjectService::GetVersion(std::string_view versionID) const {
    return CallJSON<Version>(
        *client,
        "GET",
        ServicePath("rest/api/2/version/%s", {versionID}),
        nullptr,
        {.requestFormat = kNewRequestFormat, .answerContext = nullptr, .jiraError = false});
}

quorvex::Status ProjectService::CreateVersion(const Version& version) const {
    // The record's JSON form leaves its empty members out, and a JSON object keeps its
    // keys in alphabetical order: the body carries exactly the non-empty members.
    Json body = ToJson(version);
    auto req = client->NewRequest("POST", kVersionPath, &body);
    if (!req) {
        // A failed request build wraps its cause with "problem creating a new request
        // (rest/api/2/version)".
        return Fail(Wrap(Sprintf(kNewRequestFormat, kVersionPath), req.error()));
    }
    DoResult r = client->Do(*req);
    if (r.err) {
        return Fail(std::move(*r.err));
    }
    // Success means only that Do returned no error; the answer body is passed to DiscardBody and
    // not decoded.
    DiscardBody(r);
    return {};
}

} // namespace quorvex::jira
