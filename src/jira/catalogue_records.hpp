// Records of the catalogue reads behind the configuration report: a Cloud project and its
// assignable users, and the pages of Cloud's priority, status, workflow and workflow scheme
// searches, with the option records that become their queries.
#pragma once

#include "jira/json_codec.hpp"
#include "jira/meta_records.hpp"
#include "jira/records.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::jira {

// Lead is optional, while the nested ProjectCategory record always holds a value.
struct CloudProject {
    std::string Expand;
    std::string Self;
    std::string ID;
    std::string Key;
    std::string Description;
    std::optional<User> Lead;
    std::vector<ProjectComponent> Components;
    std::vector<IssueType> IssueTypes;
    std::string URL;
    std::string Email;
    std::string AssigneeType;
    std::string Name;
    std::map<std::string, std::string> Roles;
    jira::ProjectCategory ProjectCategory;
    // A team-managed ("next-gen") project.
    bool Simplified = false;
    std::string Style;
};

struct CloudUser {
    std::string Self;
    std::string AccountID;
    std::string AccountType;
    std::string EmailAddress;
    CloudAvatarURLs AvatarUrls;
    std::string DisplayName;
    bool Active = false;
    std::string TimeZone;
    std::string Locale;
};

// Written into the query under these very names.
struct CloudSearchProjectOptions {
    std::string Expand;
    std::vector<std::string> Properties;
};

// One page of the priority search, with 64-bit counts; its values reuse the shared Priority
// record.
struct CloudSearchPriorities {
    std::int64_t MaxResults = 0;
    std::int64_t StartAt = 0;
    std::int64_t Total = 0;
    bool IsLast = false;
    std::vector<Priority> Values;
};

// The paging values are held as text here, but as integers in the status and workflow options.
struct CloudSearchPrioritiesOptions {
    std::string StartAt;
    std::string MaxResults;
    std::vector<std::string> IDs;
    bool OnlyDefault = false;
};

struct CloudStatusScopeProject {
    std::string ID;
};

// The project sits in a record of its own, so its id is nested under Project.
struct CloudStatusScope {
    std::string Type;
    CloudStatusScopeProject Project;
};

struct CloudStatusUsage {
    CloudStatusScopeProject Project;
    std::vector<std::string> IssueTypes;
};

// StatusCategory is plain text here, not a nested record.
struct CloudStatus {
    std::string ID;
    std::string Name;
    std::string StatusCategory;
    CloudStatusScope Scope;
    std::string Description;
    std::vector<CloudStatusUsage> Usages;
};

// Unlike the priority page, the status page also carries Self and NextPage as text.
struct CloudSearchStatuses {
    std::string Self;
    std::string NextPage;
    std::int64_t MaxResults = 0;
    std::int64_t StartAt = 0;
    std::int64_t Total = 0;
    bool IsLast = false;
    std::vector<CloudStatus> Values;
};

struct CloudSearchStatusesOptions {
    std::string Expand;
    std::string ProjectId;
    std::int64_t StartAt = 0;
    std::int64_t MaxResults = 0;
    std::string SearchString;
    std::string StatusCategory;
};

struct CloudPublishedWorkflowID {
    std::string EntityID;
    std::string Name;
};

struct CloudIDName {
    std::string ID;
    std::string Name;
};

// One transition, in which From holds a list while To holds one value.
struct CloudTransitions {
    std::string Description;
    std::vector<std::string> From;
    std::string ID;
    std::string Name;
    std::string To;
    std::string Type;
};

// Projects and Statuses are both id and name pairs; ID is the nested workflow identity record.
struct CloudWorkflow {
    std::string Description;
    CloudPublishedWorkflowID ID;
    std::vector<CloudIDName> Projects;
    std::vector<CloudIDName> Statuses;
    std::vector<CloudTransitions> Transitions;
};

// A page of workflows with the same paging fields as CloudSearchStatuses.
struct CloudPageBeanWorkflow {
    bool IsLast = false;
    std::int64_t MaxResults = 0;
    std::string NextPage;
    std::string Self;
    std::int64_t StartAt = 0;
    std::int64_t Total = 0;
    std::vector<CloudWorkflow> Values;
};

// isActive is never sent: Jira would then leave out every inactive workflow the report
// asks for by name.
struct CloudWorkflowsOptions {
    std::int64_t StartAt = 0;
    std::int64_t MaxResults = 0;
    std::vector<std::string> WorkflowName;
    std::string Expand;
    std::string QueryString;
    std::string OrderBy;
    bool isActive = false;
};

struct CloudWorkflowScheme {
    // This ID is numeric, while every other id field in this header is text or a nested record.
    std::int64_t ID = 0;
    std::string Name;
    std::string Description;
    std::string DefaultWorkflow;
    // A string-to-string map, decoded as Jira gives it.
    std::map<std::string, std::string> IssueTypeMappings;
    std::string Self;
};

// One workflow scheme, together with the ids of the projects listed with it.
struct CloudWorkflowSchemeProjectAssociation {
    std::vector<std::string> ProjectIDs;
    CloudWorkflowScheme WorkflowScheme;
};

struct CloudWorkflowSchemeProjectAssociations {
    std::vector<CloudWorkflowSchemeProjectAssociation> Values;
};

// Each declaration pairs with a QUORVEX_JSON_DEFINE in the source file, which uses that record's
// describe.
QUORVEX_JSON_DECLARE(CloudProject);
QUORVEX_JSON_DECLARE(CloudUser);
QUORVEX_JSON_DECLARE(CloudSearchPriorities);
QUORVEX_JSON_DECLARE(CloudStatusScopeProject);
QUORVEX_JSON_DECLARE(CloudStatusScope);
QUORVEX_JSON_DECLARE(CloudStatusUsage);
QUORVEX_JSON_DECLARE(CloudStatus);
QUORVEX_JSON_DECLARE(CloudSearchStatuses);
QUORVEX_JSON_DECLARE(CloudPublishedWorkflowID);
QUORVEX_JSON_DECLARE(CloudIDName);
QUORVEX_JSON_DECLARE(CloudTransitions);
QUORVEX_JSON_DECLARE(CloudWorkflow);
QUORVEX_JSON_DECLARE(CloudPageBeanWorkflow);
QUORVEX_JSON_DECLARE(CloudWorkflowScheme);
QUORVEX_JSON_DECLARE(CloudWorkflowSchemeProjectAssociation);
QUORVEX_JSON_DECLARE(CloudWorkflowSchemeProjectAssociations);

// The non-empty options as query parameters, a list giving one parameter per element.
QueryValues ToQueryValues(const CloudSearchProjectOptions& o);
QueryValues ToQueryValues(const CloudSearchPrioritiesOptions& o);
QueryValues ToQueryValues(const CloudSearchStatusesOptions& o);
QueryValues ToQueryValues(const CloudWorkflowsOptions& o);

} // namespace quorvex::jira
