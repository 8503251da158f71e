// The report of a Jira Server/Data Center site.
#include "core/text.hpp"
#include "jira/meta_service.hpp"
#include "jira/project_service.hpp"
#include "report/project_config.hpp"
#include "report/report_support.hpp"

namespace quorvex::report {
namespace {

// The ids of the epic issue type's "Epic Name" and "Epic Link" fields, when present.
struct EpicFieldIDs {
    std::optional<std::string> name;
    std::optional<std::string> link;
};

EpicFieldIDs epicFieldIDs(const jira::MetaIssueFields& fields) {
    EpicFieldIDs ids;
    for (const auto& field : fields.Values) {
        if (field.Name == "Epic Name") {
            ids.name = field.FieldId;
        } else if (field.Name == "Epic Link") {
            ids.link = field.FieldId;
        }
        if (ids.name && ids.link) {
            break;
        }
    }
    return ids;
}

// Steps 10 to 13: the priorities, project-specific when the user may read the scheme.
void printPriorities(const ServerProjectConfig& project) {
    auto scheme = project.getProjectPriorityScheme();
    if (!scheme) {
        line(scheme.error().text());
        line("");
        line("User provided for Mirrant does not have access to Project Priority Scheme.");
        line("*Only priorities that this user can see will be shown and may not be project "
             "specific.");
    }
    auto list = project.getPriorityList();
    std::vector<jira::Priority> priorities;
    if (list) {
        priorities = std::move(*list);
    } else {
        line(list.error().text());
    }
    std::map<std::string, std::string> names;
    for (const auto& p : priorities) {
        names[p.ID] = p.Name;
    }
    if (!scheme) {
        for (const auto& p : priorities) {
            line(Sprintf("%s - %s", p.Name, p.ID));
        }
        return;
    }
    line("Project Priorities");
    for (const auto& id : scheme->OptionIds) {
        auto it = names.find(id);
        line(Sprintf("%s - %s", it == names.end() ? std::string() : it->second, id));
    }
}

} // namespace

Result<jira::MetaIssueTypes> ServerProjectConfig::generateMetaIssueTypes() const {
    return valueOr(
        jira::MetaService{nullptr, BaseClient.get()}.GetBaseCreateMetaIssueTypes(Project.Key),
        "generating meta issue types");
}

Result<jira::MetaIssueFields>
ServerProjectConfig::generateMetaIssueTypeFields(std::string_view issueTypeID) const {
    return valueOr(jira::MetaService{nullptr, BaseClient.get()}.GetBaseCreateMetaIssueTypeFields(
                       Project.Key, issueTypeID),
                   Sprintf("generating issue type fields for (%s)issueTypeID", issueTypeID));
}

Result<jira::ProjectPriotityScheme> ServerProjectConfig::getProjectPriorityScheme() const {
    return valueOr(
        jira::ProjectService{nullptr, BaseClient.get()}.GetBaseProjectPriorityScheme(Project.Key),
        "getting project priority scheme");
}

Result<std::vector<jira::Priority>> ServerProjectConfig::getPriorityList() const {
    return valueOr(BaseClient->GetPriorityList(), "problem retrieving priorities list");
}

Result<std::vector<jira::IssueType>> ServerProjectConfig::getProjectStatuses() const {
    return valueOr(
        jira::ProjectService{nullptr, BaseClient.get()}.GetBaseProjectStatuses(Project.Key),
        "get project statuses");
}

Result<ServerProjectConfig> NewServerProjectConfig(const jira::Mirrant& mirrant,
                                                   std::string_view side) {
    const ReportSide s = reportSide(mirrant, side);
    ServerProjectConfig out;
    out.Config = s.server;
    out.BaseClient = s.baseClient;
    out.ValidatedServerURL = s.url;
    out.Project = QUORVEX_TRY(valueOr(out.BaseClient->GetProject(out.Config.projectkey),
                                      "problem creating new server project config"));
    return out;
}

Status ProjectConfigHelper::generateServerProjectConfig(std::string_view side) {
    ServerProject = QUORVEX_TRY(NewServerProjectConfig(*Mirrant, side));
    const ServerProjectConfig& project = *ServerProject;
    heading(Sprintf(" --- Config For %s Server: %s", side, project.Config.host),
            project.Project.Key);
    const jira::MetaIssueTypes types = QUORVEX_TRY(project.generateMetaIssueTypes());
    const jira::MetaIssueType* epic = nullptr;
    for (const auto& type : types.Values) {
        line(Sprintf("%s - %s", type.Name, type.Id));
        if (type.Name == "Epic") {
            epic = &type;
        }
    }
    line("");
    if (epic == nullptr) {
        return Fail("could not find the default epic issue type from the issue type list");
    }
    const EpicFieldIDs epicFields =
        epicFieldIDs(QUORVEX_TRY(project.generateMetaIssueTypeFields(epic->Id)));
    line("Epic Custom Fields");
    if (epicFields.name) {
        line(Sprintf("Epic Name - %s", *epicFields.name));
    }
    if (epicFields.link) {
        line(Sprintf("Epic Link - %s", *epicFields.link));
    }
    line("");
    printPriorities(project);
    line("");
    line("Project Statuses per Issue Type");
    const std::vector<jira::IssueType> statuses = QUORVEX_TRY(project.getProjectStatuses());
    for (const auto& type : statuses) {
        line(type.Name);
        for (const auto& status : type.Statuses) {
            line(Sprintf("- %s - %s", status.Name, status.ID));
        }
    }
    line("");
    line("Transitions");
    line("Please go to the link below to view your workflow and click on edit (pencil icon) to "
         "view the transition ID's");
    line(Sprintf("%s/plugins/servlet/project-config/%s/workflows",
                 project.ValidatedServerURL.Redacted(),
                 project.Project.Key));
    line("");
    line(Sprintf(" --- End Config For %s Server", side));
    line("");
    return {};
}

} // namespace quorvex::report
