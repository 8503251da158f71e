// The report of a Jira Cloud site.
#include "core/text.hpp"
#include "jira/catalogue_service.hpp"
#include "jira/meta_service.hpp"
#include "jira/project_service.hpp"
#include "report/project_config.hpp"
#include "report/report_support.hpp"

namespace quorvex::report {
namespace {

// The issue types of the create metadata, in the order Jira lists them.
struct IssueTypeList {
    // Issue type ids in first-seen order, each once.
    std::vector<std::string> ids;
    std::map<std::string, std::string> names; // id -> name
};

// Walks every project of the create metadata; a type listed under several projects is printed each
// time but added to ids and r.found.issueTypes only once, while its name is overwritten by the
// latest one.
IssueTypeList printIssueTypes(const jira::BaseCreateMetaInfo& meta, SiteReading& r) {
    IssueTypeList list;
    for (const auto& project : meta.Projects) {
        for (const auto& type : project.IssueTypes) {
            r.line(Sprintf("%s - %s", type.Name, type.ID));
            if (!list.names.contains(type.ID)) {
                list.ids.push_back(type.ID);
                r.found.issueTypes.push_back({type.ID, type.Name, type.Subtasks});
            }
            list.names[type.ID] = type.Name;
            for (const auto& [fieldId, field] : type.Fields) {
                // Every field of the type's create screen is recorded; a field without
                // allowedValues passes a null Json, so only its id is noted.
                const Json* allowed = FindMember(field, "allowedValues");
                noteCreateScreen(r.found, type.ID, fieldId, allowed ? *allowed : Json());
            }
        }
    }
    r.line("");
    return list;
}

void printStatuses(const CloudProjectConfig& project,
                   const jira::CloudSearchStatuses& statuses,
                   const IssueTypeList& types,
                   SiteReading& r) {
    // Statuses are grouped only by their usages in this project, and only for the listed issue
    // types.
    const auto grouped = project.generateCloudProjectIssueTypeAndStatuses(&statuses, types.names);
    // nullopt comes from missing statuses or no issue types; a single line then replaces the list
    // and r.found.statuses gets nothing.
    if (!grouped) {
        r.line("Could not retrieve project statuses per issue type");
    } else {
        // Printed in the issue types' order rather than the map's id order; types without statuses
        // are skipped.
        for (const auto& id : types.ids) {
            auto it = grouped->find(id);
            if (it == grouped->end()) {
                continue;
            }
            r.line(types.names.at(id));
            for (const auto& status : it->second) {
                r.line(Sprintf("- %s - %s", status.Name, status.ID));
                r.found.statuses[id].push_back({status.ID, status.Name});
            }
        }
    }
    r.line("");
}

// An empty start list means any status, the same rule CatalogueTransition keeps.
std::string joinedOrAny(const std::vector<std::string>& ids) {
    return ids.empty() ? "any" : Join(ids, ",");
}

void printWorkflows(const jira::CloudPageBeanWorkflow& workflows,
                    const jira::CloudWorkflowSchemeProjectAssociations& schemes,
                    SiteReading& r) {
    for (const auto& workflow : workflows.Values) {
        r.line(workflow.ID.Name);
        r.line("Transitions");
        // In aggregate order: name, issue type ids, transitions, fromIssues false and no statuses
        // read.
        CatalogueWorkflow found{workflow.ID.Name, {}, {}, false, {}};
        for (const auto& t : workflow.Transitions) {
            r.line(t.Name);
            r.line(Sprintf("- ID - %s", t.ID));
            r.line(Sprintf("- FROM [%s]", joinedOrAny(t.From)));
            r.line(Sprintf("- TO [%s]", t.To));
            // Transitions of type "initial" are marked so that Into leaves them out.
            found.transitions.push_back({t.ID, t.Name, t.From, t.To, t.Type == "initial"});
        }
        // The issue types the schemes give this workflow: by their mappings, and the
        // unmapped ones by the default workflow.
        for (const CatalogueIssueType& type : r.found.issueTypes) {
            // A type belongs to this workflow when some associated scheme maps it to this name, or
            // leaves it unmapped with this as default; with differing schemes a type can land in
            // more than one workflow.
            for (const auto& association : schemes.Values) {
                const auto& scheme = association.WorkflowScheme;
                auto mapped = scheme.IssueTypeMappings.find(type.id);
                const std::string& name = mapped != scheme.IssueTypeMappings.end()
                                              ? mapped->second
                                              : scheme.DefaultWorkflow;
                if (name == workflow.ID.Name) {
                    found.issueTypeIds.push_back(type.id);
                    // Stops at the first matching scheme so a type is added to one workflow only
                    // once.
                    break;
                }
            }
        }
        r.found.workflows.push_back(std::move(found));
    }
}

// Steps 8 to 11: the workflow schemes and the transitions of their workflows; a
// team-managed project, which has none, has its transitions read from its issues.
Status printWorkflowSchemes(const CloudProjectConfig& project, SiteReading& r) {
    std::optional<jira::CloudWorkflowSchemeProjectAssociations> schemes;
    // A team-managed project skips the scheme lookup and falls through to reading transitions from
    // issues.
    if (project.Project.Simplified) {
        r.line(Sprintf("%s is a next-gen project. Getting workflow transitions is not yet "
                       "supported for next-gen projects.",
                       project.Project.Key));
    } else {
        schemes = QUORVEX_TRY(project.generateCloudWorkflowSchemeProjectAssociations());
    }
    // Also taken when a company-managed project has no associated scheme.
    if (!schemes || schemes->Values.empty()) {
        r.line(Sprintf("No workflow scheme was found for project (%s)", project.Project.Key));
        r.line("");
        // Relies on issue types and statuses already being in r.found, which readCloudSite fills
        // before calling this.
        readWorkflowsFromIssues(*project.BaseClient, r);
        printWorkflowsFromIssues(r);
        return {};
    }
    r.line("Workflow Schemes");
    // The workflow names to fetch, each once and never empty: scheme defaults first, then the
    // per-type mappings.
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::ranges::find(names, name) == names.end()) {
            names.push_back(name);
        }
    };
    for (const auto& association : schemes->Values) {
        r.line(Sprintf("Scheme: %s", association.WorkflowScheme.Name));
        r.line(Sprintf("defaultWorkflow: %s", association.WorkflowScheme.DefaultWorkflow));
        add(association.WorkflowScheme.DefaultWorkflow);
    }
    // Issue types may have workflows of their own beside the default one.
    for (const auto& association : schemes->Values) {
        for (const auto& [type, name] : association.WorkflowScheme.IssueTypeMappings) {
            add(name);
        }
    }
    r.line("");
    r.line("Workflow Transitions");
    // An empty names list makes generateCloudWorkflows fail, and that error is returned from here.
    printWorkflows(QUORVEX_TRY(project.generateCloudWorkflows(names)), *schemes, r);
    r.line("");
    return {};
}

} // namespace

Result<jira::BaseCreateMetaInfo> CloudProjectConfig::generateCloudCreateMetaInfo() const {
    return valueOr(CustomJiraClient->MetaService.CloudGetBaseCreateMeta(Project.Key),
                   "generating meta issue types");
}

Result<jira::CloudSearchPriorities> CloudProjectConfig::generateCloudPriorities() const {
    jira::PriorityService priorities{BaseClient.get()};
    jira::CloudSearchPrioritiesOptions options;
    // Up to 500 priorities from the first one, in a single request.
    options.StartAt = "0";
    options.MaxResults = "500";
    return valueOr(priorities.CloudSearchPriorities(&options),
                   "problem retrieving priorities list");
}

Result<jira::CloudSearchStatuses> CloudProjectConfig::generateCloudStatuses() const {
    jira::StatusService statuses{BaseClient.get()};
    jira::CloudSearchStatusesOptions options;
    options.ProjectId = Project.ID;
    // Up to 200 of the project's statuses in one request; usages is expanded because the grouping
    // reads each status's usages.
    options.MaxResults = 200;
    options.Expand = "usages";
    return valueOr(statuses.CloudGetAllStatusesWithContext(&options), "get project statuses");
}

std::optional<std::map<std::string, std::vector<CloudIssueTypeStatus>>>
CloudProjectConfig::generateCloudProjectIssueTypeAndStatuses(
    const jira::CloudSearchStatuses* statuses,
    const std::map<std::string, std::string>& issueTypeNames) const {
    // Null statuses or no issue types give nullopt rather than an empty map.
    if (statuses == nullptr || issueTypeNames.empty()) {
        return std::nullopt;
    }
    std::map<std::string, std::vector<CloudIssueTypeStatus>> grouped;
    for (const auto& status : statuses->Values) {
        for (const auto& usage : status.Usages) {
            if (usage.Project.ID != Project.ID) {
                continue;
            }
            for (const auto& typeID : usage.IssueTypes) {
                if (issueTypeNames.contains(typeID)) {
                    grouped[typeID].push_back({status.Name, status.ID});
                }
            }
        }
    }
    return grouped;
}

Result<jira::CloudWorkflowSchemeProjectAssociations>
CloudProjectConfig::generateCloudWorkflowSchemeProjectAssociations() const {
    jira::WorkflowSchemeService schemes{BaseClient.get()};
    return valueOr(schemes.CloudGetWorkflowSchemeProjectAssociations({Project.ID}),
                   "problem retrieving workflow scheme project associations");
}

Result<jira::CloudPageBeanWorkflow>
CloudProjectConfig::generateCloudWorkflows(const std::vector<std::string>& workflowNames) const {
    // Refused before any request when no workflow names are given.
    if (workflowNames.empty()) {
        return Fail(Wrap("could not generate cloud workflows",
                         quorvex::Error("workflow names are required")));
    }
    jira::WorkflowService workflows{BaseClient.get()};
    jira::CloudWorkflowsOptions options;
    options.MaxResults = 200;
    // Transitions are expanded because printWorkflows reads them.
    options.Expand = "transitions,projects";
    options.WorkflowName = workflowNames;
    return valueOr(workflows.CloudGetWorkflows(&options), "could not get workflows");
}

Result<std::vector<jira::CloudUser>> CloudProjectConfig::generateCloudProjectUsers() const {
    jira::ProjectService projects{nullptr, BaseClient.get()};
    return valueOr(projects.CloudGetProjectUsers(Project.Key),
                   "problem fetching username for a cloud project");
}

Result<CloudProjectConfig> NewCloudProjectConfig(const jira::Mirrant& mirrant,
                                                 std::string_view side) {
    // The server config and both clients come from the chosen side; the project is then fetched by
    // its configured key, and a failure there returns no config.
    const ReportSide s = reportSide(mirrant, side);
    CloudProjectConfig out;
    out.Config = s.server;
    out.BaseClient = s.baseClient;
    out.CustomJiraClient = s.customClient;
    jira::ProjectService projects{nullptr, out.BaseClient.get()};
    out.Project = QUORVEX_TRY(valueOr(projects.CloudGetProject(out.Config.projectkey),
                                      "problem creating new cloud project config"));
    return out;
}

Status readCloudSite(const jira::Mirrant& mirrant,
                     std::string_view side,
                     SiteReading& r,
                     std::optional<CloudProjectConfig>& kept) {
    // kept holds the config for the caller, and project refers into it for the rest of the read.
    kept = QUORVEX_TRY(NewCloudProjectConfig(mirrant, side));
    const CloudProjectConfig& project = *kept;
    SiteCatalogue& c = r.found;
    r.Begin(side, project.Config, project.Project.Key, project.Project.ID);
    c.teamManaged = project.Project.Simplified;
    r.heading(Sprintf(" --- Config For %s Cloud Server: %s", side, project.Config.host),
              project.Project.Key);
    // Issue types are read first, because statuses and workflows below are matched against them.
    const IssueTypeList types =
        printIssueTypes(QUORVEX_TRY(project.generateCloudCreateMetaInfo()), r);

    // A failed field read only becomes a note.
    readFieldList(*project.BaseClient, "rest/api/3/field", r);
    printEpicFields(r);

    // Priorities, statuses, workflow schemes and users are essential: a failure of any returns
    // here.
    const jira::CloudSearchPriorities priorities = QUORVEX_TRY(project.generateCloudPriorities());
    r.line("Project Priorities");
    for (const auto& p : priorities.Values) {
        r.line(Sprintf("%s - %s", p.Name, p.ID));
        c.priorities.push_back({p.ID, p.Name});
    }
    r.line("");

    r.line("Project Statuses per Issue Type");
    printStatuses(project, QUORVEX_TRY(project.generateCloudStatuses()), types, r);
    QUORVEX_TRY(printWorkflowSchemes(project, r));

    r.line("Usernames");
    const std::vector<jira::CloudUser> users = QUORVEX_TRY(project.generateCloudProjectUsers());
    for (const auto& user : users) {
        r.line(Sprintf("%s - %s", user.DisplayName, user.AccountID));
    }
    r.line("");
    // The account, the service desk and the catalogue printout come last, and their failures are
    // only notes.
    readMyself(*project.BaseClient, r);
    readServiceDesk(*project.BaseClient, r);
    printSiteCatalogue(r);
    return {};
}

// Uses a fresh SiteReading and keeps the project config in CloudProject; the catalogue that was
// read is not returned.
Status ProjectConfigHelper::generateCloudProjectConfig(std::string_view side) {
    SiteReading r;
    return readCloudSite(*Mirrant, side, r, CloudProject);
}

} // namespace quorvex::report
