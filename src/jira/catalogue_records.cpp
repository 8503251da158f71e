/*
 * Binds the Cloud catalogue records to their JSON keys, and turns the search option records into
 * query parameters. Each describe lists a record's fields with the keys the codec uses once
 * QUORVEX_JSON_DEFINE instantiates it. The project and user records use camelCase keys, mostly
 * with kOmitEmpty. The page, status, workflow and scheme records use the field names exactly as
 * they stand, with no kOmitEmpty. Each ToQueryValues adds scalar options through query::AddIf and
 * list options through query::AddEach, under the parameter names written there.
 */
#include "jira/catalogue_records.hpp"

#include "jira/query_values.hpp"

namespace quorvex::jira {
namespace {

template <class V> void describe(V& v, CloudProject& r) {
    v("expand", r.Expand, kOmitEmpty);
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
    v("lead", r.Lead, kOmitEmpty);
    v("components", r.Components, kOmitEmpty);
    v("issueTypes", r.IssueTypes, kOmitEmpty);
    v("url", r.URL, kOmitEmpty);
    v("email", r.Email, kOmitEmpty);
    v("assigneeType", r.AssigneeType, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("roles", r.Roles, kOmitEmpty);
    // Unlike the other fields of the project, projectCategory is passed without kOmitEmpty.
    v("projectCategory", r.ProjectCategory);
    v("simplified", r.Simplified, kOmitEmpty);
    v("style", r.Style, kOmitEmpty);
}

template <class V> void describe(V& v, CloudUser& r) {
    v("self", r.Self, kOmitEmpty);
    v("accountId", r.AccountID, kOmitEmpty);
    v("accountType", r.AccountType, kOmitEmpty);
    v("emailAddress", r.EmailAddress, kOmitEmpty);
    // avatarUrls is the one user field passed without kOmitEmpty.
    v("avatarUrls", r.AvatarUrls);
    v("displayName", r.DisplayName, kOmitEmpty);
    v("active", r.Active, kOmitEmpty);
    v("timeZone", r.TimeZone, kOmitEmpty);
    v("locale", r.Locale, kOmitEmpty);
}

template <class V> void describe(V& v, CloudSearchPriorities& r) {
    // The keys here are the field names exactly, capital first letter included, as in every
    // describe from here to the end of this namespace.
    v("MaxResults", r.MaxResults);
    v("StartAt", r.StartAt);
    v("Total", r.Total);
    v("IsLast", r.IsLast);
    v("Values", r.Values);
}

template <class V> void describe(V& v, CloudStatusScopeProject& r) {
    v("ID", r.ID);
}

template <class V> void describe(V& v, CloudStatusScope& r) {
    v("Type", r.Type);
    v("Project", r.Project);
}

template <class V> void describe(V& v, CloudStatusUsage& r) {
    v("Project", r.Project);
    v("IssueTypes", r.IssueTypes);
}

template <class V> void describe(V& v, CloudStatus& r) {
    v("ID", r.ID);
    v("Name", r.Name);
    v("StatusCategory", r.StatusCategory);
    // Scope and Usages each nest a CloudStatusScopeProject, so a project id sits one level down,
    // under "Project".
    v("Scope", r.Scope);
    v("Description", r.Description);
    v("Usages", r.Usages);
}

template <class V> void describe(V& v, CloudSearchStatuses& r) {
    v("Self", r.Self);
    v("NextPage", r.NextPage);
    v("MaxResults", r.MaxResults);
    v("StartAt", r.StartAt);
    v("Total", r.Total);
    v("IsLast", r.IsLast);
    v("Values", r.Values);
}

template <class V> void describe(V& v, CloudPublishedWorkflowID& r) {
    // A workflow's ID is this pair of entity id and name, not a plain string.
    v("EntityID", r.EntityID);
    v("Name", r.Name);
}

template <class V> void describe(V& v, CloudIDName& r) {
    v("ID", r.ID);
    v("Name", r.Name);
}

template <class V> void describe(V& v, CloudTransitions& r) {
    v("Description", r.Description);
    // From is a list, while To is a single value.
    v("From", r.From);
    v("ID", r.ID);
    v("Name", r.Name);
    v("To", r.To);
    v("Type", r.Type);
}

template <class V> void describe(V& v, CloudWorkflow& r) {
    v("Description", r.Description);
    v("ID", r.ID);
    v("Projects", r.Projects);
    v("Statuses", r.Statuses);
    v("Transitions", r.Transitions);
}

template <class V> void describe(V& v, CloudPageBeanWorkflow& r) {
    v("IsLast", r.IsLast);
    v("MaxResults", r.MaxResults);
    v("NextPage", r.NextPage);
    v("Self", r.Self);
    v("StartAt", r.StartAt);
    v("Total", r.Total);
    v("Values", r.Values);
}

template <class V> void describe(V& v, CloudWorkflowScheme& r) {
    v("ID", r.ID);
    v("Name", r.Name);
    v("Description", r.Description);
    v("DefaultWorkflow", r.DefaultWorkflow);
    v("IssueTypeMappings", r.IssueTypeMappings);
    v("Self", r.Self);
}

template <class V> void describe(V& v, CloudWorkflowSchemeProjectAssociation& r) {
    v("ProjectIDs", r.ProjectIDs);
    v("WorkflowScheme", r.WorkflowScheme);
}

template <class V> void describe(V& v, CloudWorkflowSchemeProjectAssociations& r) {
    v("Values", r.Values);
}

} // namespace

QUORVEX_JSON_DEFINE(CloudProject)
QUORVEX_JSON_DEFINE(CloudUser)
QUORVEX_JSON_DEFINE(CloudSearchPriorities)
QUORVEX_JSON_DEFINE(CloudStatusScopeProject)
QUORVEX_JSON_DEFINE(CloudStatusScope)
QUORVEX_JSON_DEFINE(CloudStatusUsage)
QUORVEX_JSON_DEFINE(CloudStatus)
QUORVEX_JSON_DEFINE(CloudSearchStatuses)
QUORVEX_JSON_DEFINE(CloudPublishedWorkflowID)
QUORVEX_JSON_DEFINE(CloudIDName)
QUORVEX_JSON_DEFINE(CloudTransitions)
QUORVEX_JSON_DEFINE(CloudWorkflow)
QUORVEX_JSON_DEFINE(CloudPageBeanWorkflow)
QUORVEX_JSON_DEFINE(CloudWorkflowScheme)
QUORVEX_JSON_DEFINE(CloudWorkflowSchemeProjectAssociation)
QUORVEX_JSON_DEFINE(CloudWorkflowSchemeProjectAssociations)

QueryValues ToQueryValues(const CloudSearchProjectOptions& o) {
    QueryValues q;
    // Expand and Properties are the only parameter names in this file written with a capital first
    // letter.
    query::AddIf(q, "Expand", o.Expand);
    query::AddEach(q, "Properties", o.Properties);
    return q;
}

QueryValues ToQueryValues(const CloudSearchPrioritiesOptions& o) {
    QueryValues q;
    query::AddIf(q, "startAt", o.StartAt);
    query::AddIf(q, "maxResults", o.MaxResults);
    query::AddEach(q, "ids", o.IDs);
    query::AddIf(q, "onlyDefault", o.OnlyDefault);
    return q;
}

// StartAt and MaxResults are integers in this record but text in the priority options; both kinds
// go through AddIf.
QueryValues ToQueryValues(const CloudSearchStatusesOptions& o) {
    QueryValues q;
    query::AddIf(q, "expand", o.Expand);
    query::AddIf(q, "projectId", o.ProjectId);
    query::AddIf(q, "startAt", o.StartAt);
    query::AddIf(q, "maxResults", o.MaxResults);
    query::AddIf(q, "searchString", o.SearchString);
    query::AddIf(q, "statusCategory", o.StatusCategory);
    return q;
}

QueryValues ToQueryValues(const CloudWorkflowsOptions& o) {
    QueryValues q;
    query::AddIf(q, "startAt", o.StartAt);
    query::AddIf(q, "maxResults", o.MaxResults);
    query::AddEach(q, "workflowName", o.WorkflowName);
    query::AddIf(q, "expand", o.Expand);
    query::AddIf(q, "queryString", o.QueryString);
    query::AddIf(q, "orderBy", o.OrderBy);
    return q;
}

} // namespace quorvex::jira
