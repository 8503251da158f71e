// The report of `config get`: for each of the two sites, what an administrator needs to write
// the mapping sections of the configuration file (issue types, epic fields, priorities,
// statuses, workflow transitions and, on Cloud, the users' account ids). Every report line is
// one info entry of the log.
#pragma once

#include "config/config.hpp"
#include "core/error.hpp"
#include "http/url.hpp"
#include "jira/base_client.hpp"
#include "jira/catalogue_records.hpp"
#include "jira/connection.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::report {

// One site of a Jira Server/Data Center report.
struct ServerProjectConfig {
    jira::Project Project;
    config::Server Config;
    std::shared_ptr<jira::BaseClient> BaseClient;
    http::Url ValidatedServerURL;

    Result<jira::MetaIssueTypes> generateMetaIssueTypes() const;
    Result<jira::MetaIssueFields> generateMetaIssueTypeFields(std::string_view issueTypeID) const;
    Result<jira::ProjectPriotityScheme> getProjectPriorityScheme() const;
    Result<std::vector<jira::Priority>> getPriorityList() const;
    Result<std::vector<jira::IssueType>> getProjectStatuses() const;
};

// side is "FROM" or "TO".
Result<ServerProjectConfig> NewServerProjectConfig(const jira::Mirrant& mirrant,
                                                   std::string_view side);

// A status as the report lists it under an issue type.
struct CloudIssueTypeStatus {
    std::string Name;
    std::string ID;
};

// One site of a Jira Cloud report.
struct CloudProjectConfig {
    jira::CloudProject Project;
    config::Server Config;
    std::shared_ptr<jira::BaseClient> BaseClient;
    std::shared_ptr<jira::CustomClient> CustomJiraClient;

    Result<jira::BaseCreateMetaInfo> generateCloudCreateMetaInfo() const;
    Result<jira::CloudSearchPriorities> generateCloudPriorities() const;
    Result<jira::CloudSearchStatuses> generateCloudStatuses() const;
    // Issue type id -> the statuses the project uses for it; nullopt when either input is
    // absent or no issue type is known.
    std::optional<std::map<std::string, std::vector<CloudIssueTypeStatus>>>
    generateCloudProjectIssueTypeAndStatuses(
        const jira::CloudSearchStatuses* statuses,
        const std::map<std::string, std::string>& issueTypeNames) const;
    Result<jira::CloudWorkflowSchemeProjectAssociations>
    generateCloudWorkflowSchemeProjectAssociations() const;
    Result<jira::CloudPageBeanWorkflow>
    generateCloudWorkflows(const std::vector<std::string>& workflowNames) const;
    Result<std::vector<jira::CloudUser>> generateCloudProjectUsers() const;
};

Result<CloudProjectConfig> NewCloudProjectConfig(const jira::Mirrant& mirrant,
                                                 std::string_view side);

// The first field named exactly "Epic Name" (or "Epic Link") of the classic epic type (of
// either flavour: the field lists agree).
Result<jira::BaseField> GetCloudEpicNameCustomField(const std::vector<jira::BaseField>& fields);
Result<jira::BaseField> GetCloudEpicLinkCustomField(const std::vector<jira::BaseField>& fields);

class ProjectConfigHelper {
public:
    explicit ProjectConfigHelper(const jira::Mirrant* mirrant) : Mirrant(mirrant) {}

    // The FROM report, then the TO report; the first error ends the report.
    Status GenerateProjectConfig();

    const jira::Mirrant* Mirrant;
    std::optional<CloudProjectConfig> CloudProject;
    std::optional<ServerProjectConfig> ServerProject;

private:
    Status generateServerProjectConfig(std::string_view side);
    Status generateCloudProjectConfig(std::string_view side);
};

// The report of both sites, announced by "Running get config".
Status runGetConfigCmd(const jira::Mirrant& mirrant);

} // namespace quorvex::report
