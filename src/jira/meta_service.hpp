// MetaService: the create and edit metadata of a project's issue types (Server and Cloud
// forms) read through a Jira Client, or through the configuration report's base client.
#pragma once

#include "jira/meta_records.hpp"
#include "jira/service_result.hpp"

#include <string_view>

namespace quorvex::jira {

class Client;
class BaseClient;
struct BaseCreateMetaInfo;

struct MetaService {
    Client* client = nullptr;
    // Set only in the configuration report's bundle (CustomClient); empty in a Client.
    BaseClient* baseClient = nullptr;

    // Each read returns the first page Jira gives; no further page is asked for.
    ServiceResult<MetaIssueTypes> GetCreateMetaIssueTypes(std::string_view projectKey) const;
    ServiceResult<MetaIssueFields> GetCreateMetaIssueTypeFields(std::string_view projectKey,
                                                                std::string_view issueTypeID) const;
    ServiceResult<EditMetaIssue> GetEditMetaIssueFields(std::string_view issueKey) const;
    ServiceResult<CloudPageOfCreateMetaIssueTypes>
    CloudGetCreateMetaIssueTypeForProject(std::string_view projectKey) const;
    ServiceResult<CloudPageOfCreateMetaIssueTypeWithField>
    CloudGetCreateMetaIssueTypeFields(std::string_view projectKey,
                                      std::string_view issueTypeID) const;

    // The same reads through the base client; without one they fail with "BaseClient is
    // not set" and send nothing.
    ServiceResult<MetaIssueTypes> GetBaseCreateMetaIssueTypes(std::string_view projectKey) const;
    ServiceResult<MetaIssueFields>
    GetBaseCreateMetaIssueTypeFields(std::string_view projectKey,
                                     std::string_view issueTypeID) const;
    ServiceResult<EditMetaIssue> GetBaseEditMetaIssueFields(std::string_view issueKey) const;
    // Every issue type of the projects (keys comma-separated) with its create fields.
    ServiceResult<BaseCreateMetaInfo> CloudGetBaseCreateMeta(std::string_view projectKeys) const;
};

} // namespace quorvex::jira
