// ProjectService: a project, its statuses, priority scheme and versions, read and created
// through a Jira Client; the configuration report's reads go through its base client.
#pragma once

#include "jira/meta_records.hpp"
#include "jira/records.hpp"
#include "jira/service_result.hpp"

#include <string_view>
#include <vector>

namespace quorvex::jira {

class Client;
class BaseClient;
struct CloudProject;
struct CloudSearchProjectOptions;
struct CloudUser;

struct ProjectService {
    Client* client = nullptr;
    // Set only in the configuration report's bundle (CustomClient); empty in a Client.
    BaseClient* baseClient = nullptr;

    ServiceResult<Project> Get(std::string_view projectKeyOrID) const;
    // The project's issue types, each with its statuses.
    ServiceResult<std::vector<IssueType>> GetProjectStatuses(std::string_view projectKey) const;
    ServiceResult<ProjectPriotityScheme>
    GetProjectPriorityScheme(std::string_view projectKey) const;
    Result<std::vector<Version>> GetProjectVersions(std::string_view projectKey) const;
    // The version is returned in every case, empty when the call failed.
    ServiceResult<Version> GetVersion(std::string_view versionID) const;
    // Sends exactly the non-empty members of the record; the answer is not read.
    quorvex::Status CreateVersion(const Version& version) const;

    // Reads of the configuration report, through the base client.
    ServiceResult<std::vector<IssueType>> GetBaseProjectStatuses(std::string_view projectKey) const;
    ServiceResult<ProjectPriotityScheme>
    GetBaseProjectPriorityScheme(std::string_view projectKey) const;
    // Options, when given, replace the whole query.
    ServiceResult<CloudProject>
    CloudGetProject(std::string_view projectIDOrKey,
                    const CloudSearchProjectOptions* options = nullptr) const;
    ServiceResult<std::vector<CloudUser>>
    CloudGetProjectUsers(std::string_view projectIDOrKey,
                         const CloudSearchProjectOptions* options = nullptr) const;
};

} // namespace quorvex::jira
