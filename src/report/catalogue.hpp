// What one site offers the mappings of the configuration file: the project's issue types,
// statuses, workflow transitions, priorities, fields, security levels and service desk, read
// once and then printed as the report, written as the mapping sections, or held against the
// configuration by config check.
#pragma once

#include "core/error.hpp"
#include "jira/connection.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::report {

// An issue type, status, priority or security level: what the configuration names by id,
// and what people call it.
struct Named {
    std::string id;
    std::string name;
};

struct CatalogueIssueType {
    std::string id;
    std::string name;
    bool subtask = false;
};

struct CatalogueTransition {
    std::string id;
    std::string name;
    // The status ids it starts from; empty: any status.
    std::vector<std::string> from;
    std::string to;
    // The transition that creates an issue: it cannot be taken.
    bool initial = false;
};

// The transitions that serve some issue types of the project.
struct CatalogueWorkflow {
    std::string name;
    std::vector<std::string> issueTypeIds;
    std::vector<CatalogueTransition> transitions;
    // Read from the project's issues, as a site without a workflow resource (Jira Server, a
    // team-managed project) allows: only the statuses below had an issue to read them from.
    bool fromIssues = false;
    std::vector<std::string> statusesRead;

    // The transitions that lead into a status and can be taken.
    std::vector<const CatalogueTransition*> Into(std::string_view statusId) const;
};

struct CatalogueField {
    std::string id;
    std::string name;
    // The schema's custom type key ("com.atlassian.jira.plugin.system.customfieldtypes:select"),
    // or for a system field its schema type.
    std::string type;
    bool custom = false;
};

struct CatalogueRequestTypeField {
    std::string id;
    std::string name;
    bool required = false;
};

struct CatalogueRequestType {
    std::string id;
    std::string name;
    std::string issueTypeId;
    std::vector<CatalogueRequestTypeField> fields;
};

struct CatalogueServiceDesk {
    std::string id;
    std::vector<CatalogueRequestType> requestTypes;
};

struct SiteCatalogue {
    // "FROM" or "TO", and the site as the configuration names it.
    std::string side;
    std::string site;
    bool cloud = false;
    // A team-managed ("next-gen") Cloud project: issue types of its own, no workflow scheme.
    bool teamManaged = false;
    std::string projectKey;
    std::string projectId;
    // The Cloud account of the configured user (myself); empty on Server.
    std::string accountId;

    std::vector<CatalogueIssueType> issueTypes;
    // Issue type id -> the statuses the project uses for it.
    std::map<std::string, std::vector<Named>> statuses;
    std::vector<CatalogueWorkflow> workflows;
    std::vector<Named> priorities;
    std::vector<CatalogueField> fields;
    // Issue type id -> the ids of the fields of its create screen.
    std::map<std::string, std::set<std::string>> createFields;
    std::vector<Named> securityLevels;
    std::optional<CatalogueServiceDesk> serviceDesk;
    std::optional<CatalogueField> epicName;
    std::optional<CatalogueField> epicLink;
    // The field that holds a customer request's type.
    std::optional<CatalogueField> requestTypeField;
    // What could not be read, as lines for the report; the rest stands without it.
    std::vector<std::string> notes;

    const CatalogueIssueType* IssueType(std::string_view id) const;
    const CatalogueField* Field(std::string_view id) const;
    // Every status of the project, each once, in the order the issue types list them.
    std::vector<Named> AllStatuses() const;
    // The workflow that serves an issue type (nullptr when none was read).
    const CatalogueWorkflow* WorkflowOf(std::string_view issueTypeId) const;
    // The custom fields on some create screen of the project.
    std::vector<const CatalogueField*> ProjectCustomFields() const;
};

// The custom type key of the field that holds a customer request's type.
inline constexpr std::string_view kRequestTypeType = "com.atlassian.servicedesk:vp-origin";

// Reads a side ("FROM" or "TO") of the Mirrant. An error of a read the report cannot do
// without (the project, its issue types, statuses and priorities) is returned; what else
// fails becomes a note.
Result<SiteCatalogue> ReadSiteCatalogue(const jira::Mirrant& mirrant, std::string_view side);

} // namespace quorvex::report
