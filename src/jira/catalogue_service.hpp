// The catalogue reads of the configuration report that have no home in the push's services:
// Cloud's priority, status, workflow, workflow scheme and field lists. Each service holds only
// the base client; none of them pages beyond what its options ask for.
#pragma once

#include "jira/base_client.hpp"
#include "jira/catalogue_records.hpp"

#include <string>
#include <vector>

namespace quorvex::jira {

struct PriorityService {
    BaseClient* baseClient = nullptr;

    ServiceResult<jira::CloudSearchPriorities>
    CloudSearchPriorities(const CloudSearchPrioritiesOptions* options = nullptr) const;
};

struct StatusService {
    BaseClient* baseClient = nullptr;

    ServiceResult<CloudSearchStatuses>
    CloudGetAllStatusesWithContext(const CloudSearchStatusesOptions* options = nullptr) const;
};

struct WorkflowService {
    BaseClient* baseClient = nullptr;

    ServiceResult<CloudPageBeanWorkflow>
    CloudGetWorkflows(const CloudWorkflowsOptions* options = nullptr) const;
};

struct WorkflowSchemeService {
    BaseClient* baseClient = nullptr;

    ServiceResult<CloudWorkflowSchemeProjectAssociations>
    CloudGetWorkflowSchemeProjectAssociations(const std::vector<std::string>& projectIDs) const;
};

struct FieldService {
    BaseClient* baseClient = nullptr;

    ServiceResult<std::vector<BaseField>> CloudGetList() const;
};

} // namespace quorvex::jira
