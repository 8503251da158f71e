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
    std::vector<std::string> ids;
    std::map<std::string, std::string> names; // id -> name
    bool hasEpic = false;
};

IssueTypeList printIssueTypes(const jira::BaseCreateMetaInfo& meta) {
    IssueTypeList list;
    for (const auto& project : meta.Projects) {
        for (const auto& type : project.IssueTypes) {
            line(Sprintf("%s - %s", type.Name, type.ID));
            if (!list.names.contains(type.ID)) {
                list.ids.push_back(type.ID);
            }
            list.names[type.ID] = type.Name;
            list.hasEpic = list.hasEpic || type.Name == "Epic";
        }
    }
    line("");
    return list;
}

void printStatuses(const CloudProjectConfig& project,
                   const jira::CloudSearchStatuses& statuses,
                   const IssueTypeList& types) {
    const auto grouped = project.generateCloudProjectIssueTypeAndStatuses(&statuses, types.names);
    if (!grouped) {
        line("Could not retrieve project statuses per issue type");
    } else {
        for (const auto& id : types.ids) {
            auto it = grouped->find(id);
            if (it == grouped->end()) {
                continue;
            }
            line(types.names.at(id));
            for (const auto& status : it->second) {
                line(Sprintf("- %s - %s", status.Name, status.ID));
            }
        }
    }
    line("");
}

std::string joinedOrAny(const std::vector<std::string>& ids) {
    if (ids.empty()) {
        return "any";
    }
    std::string out;
    for (const auto& id : ids) {
        out += (out.empty() ? "" : ",") + id;
    }
    return out;
}

void printWorkflows(const jira::CloudPageBeanWorkflow& workflows) {
    for (const auto& workflow : workflows.Values) {
        line(workflow.ID.Name);
        line("Transitions");
        for (const auto& t : workflow.Transitions) {
            line(t.Name);
            line(Sprintf("- ID - %s", t.ID));
            line(Sprintf("- FROM [%s]", joinedOrAny(t.From)));
            line(Sprintf("- TO [%s]", t.To));
        }
    }
}

// Steps 8 to 11: the workflow schemes and the transitions of their default workflows. false
// when the project has none, which ends the report of this side.
Result<bool> printWorkflowSchemes(const CloudProjectConfig& project) {
    std::optional<jira::CloudWorkflowSchemeProjectAssociations> schemes;
    if (project.Project.Simplified) {
        line(Sprintf("%s is a next-gen project. Getting workflow transitions is not yet supported "
                     "for next-gen projects.",
                     project.Project.Key));
    } else {
        schemes = QUORVEX_TRY(project.generateCloudWorkflowSchemeProjectAssociations());
    }
    if (!schemes || schemes->Values.empty()) {
        line(Sprintf("No workflow scheme was found for project (%s)", project.Project.Key));
        return false;
    }
    line("Workflow Schemes");
    std::vector<std::string> names;
    for (const auto& association : schemes->Values) {
        line(Sprintf("Scheme: %s", association.WorkflowScheme.Name));
        line(Sprintf("defaultWorkflow: %s", association.WorkflowScheme.DefaultWorkflow));
        names.push_back(association.WorkflowScheme.DefaultWorkflow);
    }
    line("");
    line("Workflow Transitions");
    printWorkflows(QUORVEX_TRY(project.generateCloudWorkflows(names)));
    return true;
}

} // namespace

Result<jira::BaseCreateMetaInfo> CloudProjectConfig::generateCloudCreateMetaInfo() const {
    return valueOr(CustomJiraClient->MetaService.CloudGetBaseCreateMeta(Project.Key),
                   "generating meta issue types");
}

Result<epicCustomFields> CloudProjectConfig::generateCloudEpicCustomFields() const {
    jira::FieldService fields{BaseClient.get()};
    // A failed field list is judged by the lookups below, as an empty one.
    auto list = fields.CloudGetList();
    std::vector<jira::BaseField> all =
        list ? std::move(list.value) : std::vector<jira::BaseField>{};
    epicCustomFields out;
    auto name = GetCloudEpicNameCustomField(all);
    if (!name) {
        return Fail(Wrap("could not retrieve epic name custom field", std::move(name).error()));
    }
    out.EpicNameCustomField = std::move(*name);
    auto link = GetCloudEpicLinkCustomField(all);
    if (!link) {
        return Fail(Wrap("could not get epic link custom field", std::move(link).error()));
    }
    out.EpicLinkCustomField = std::move(*link);
    return out;
}

Result<jira::CloudSearchPriorities> CloudProjectConfig::generateCloudPriorities() const {
    jira::PriorityService priorities{BaseClient.get()};
    jira::CloudSearchPrioritiesOptions options;
    options.StartAt = "0";
    options.MaxResults = "500";
    return valueOr(priorities.CloudSearchPriorities(&options),
                   "problem retrieving priorities list");
}

Result<jira::CloudSearchStatuses> CloudProjectConfig::generateCloudStatuses() const {
    jira::StatusService statuses{BaseClient.get()};
    jira::CloudSearchStatusesOptions options;
    options.ProjectId = Project.ID;
    options.MaxResults = 200;
    options.Expand = "usages";
    return valueOr(statuses.CloudGetAllStatusesWithContext(&options), "get project statuses");
}

std::optional<std::map<std::string, std::vector<CloudIssueTypeStatus>>>
CloudProjectConfig::generateCloudProjectIssueTypeAndStatuses(
    const jira::CloudSearchStatuses* statuses,
    const std::map<std::string, std::string>& issueTypeNames) const {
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
    if (workflowNames.empty()) {
        return Fail(Wrap("could not generate cloud workflows",
                         quorvex::Error("workflow names are required")));
    }
    jira::WorkflowService workflows{BaseClient.get()};
    jira::CloudWorkflowsOptions options;
    options.MaxResults = 200;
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

Status ProjectConfigHelper::generateCloudProjectConfig(std::string_view side) {
    CloudProject = QUORVEX_TRY(NewCloudProjectConfig(*Mirrant, side));
    const CloudProjectConfig& project = *CloudProject;
    heading(Sprintf(" --- Config For %s Cloud Server: %s", side, project.Config.host),
            project.Project.Key);
    const IssueTypeList types = printIssueTypes(QUORVEX_TRY(project.generateCloudCreateMetaInfo()));
    if (!types.hasEpic) {
        return Fail("could not find the default epic issue type from the issue type list");
    }

    const epicCustomFields epic = QUORVEX_TRY(project.generateCloudEpicCustomFields());
    line("Epic Custom Fields");
    line(Sprintf("%s - %s", epic.EpicNameCustomField.Name, epic.EpicNameCustomField.ID));
    line(Sprintf("%s - %s", epic.EpicLinkCustomField.Name, epic.EpicLinkCustomField.ID));
    line("");

    const jira::CloudSearchPriorities priorities = QUORVEX_TRY(project.generateCloudPriorities());
    line("Project Priorities");
    for (const auto& p : priorities.Values) {
        line(Sprintf("%s - %s", p.Name, p.ID));
    }
    line("");

    line("Project Statuses per Issue Type");
    printStatuses(project, QUORVEX_TRY(project.generateCloudStatuses()), types);
    if (!QUORVEX_TRY(printWorkflowSchemes(project))) {
        return {};
    }

    line("");
    line("Usernames");
    const std::vector<jira::CloudUser> users = QUORVEX_TRY(project.generateCloudProjectUsers());
    for (const auto& user : users) {
        line(Sprintf("%s - %s", user.DisplayName, user.AccountID));
    }
    line("");
    return {};
}

} // namespace quorvex::report
