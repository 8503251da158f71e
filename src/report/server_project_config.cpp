// The report of a Jira Server/Data Center site.
#include "core/text.hpp"
#include "jira/meta_service.hpp"
#include "jira/project_service.hpp"
#include "report/project_config.hpp"
#include "report/report_support.hpp"

namespace quorvex::report {
namespace {

// Steps 10 to 13: the priorities, project-specific when the user may read the scheme.
void printPriorities(const ServerProjectConfig& project, SiteReading& r) {
    // A failed scheme read is not fatal: its error and a warning go into the report, and the
    // function falls back to listing the plain priority list further down.
    auto scheme = project.getProjectPriorityScheme();
    if (!scheme) {
        r.line(scheme.error().text());
        r.line("");
        r.line("User provided for Mirrant does not have access to Project Priority Scheme.");
        r.line("*Only priorities that this user can see will be shown and may not be project "
               "specific.");
    }
    // The plain list is read either way. With a scheme it only supplies names for the scheme's
    // ids, and a failed read just prints its error and leaves the list empty.
    auto list = project.getPriorityList();
    std::vector<jira::Priority> priorities;
    if (list) {
        priorities = std::move(*list);
    } else {
        r.line(list.error().text());
    }
    // Id to name lookup for the scheme branch; a repeated id keeps the last name.
    std::map<std::string, std::string> names;
    for (const auto& p : priorities) {
        names[p.ID] = p.Name;
    }
    // Without a scheme, every priority in the plain list is printed and recorded, in the list's
    // own order.
    if (!scheme) {
        for (const auto& p : priorities) {
            r.line(Sprintf("%s - %s", p.Name, p.ID));
            r.found.priorities.push_back({p.ID, p.Name});
        }
        return;
    }
    r.line("Project Priorities");
    // With a scheme, its OptionIds decide both the order and which priorities appear. An id the
    // plain list lacks is still printed and recorded, with an empty name: id 10005 gives the line
    // " - 10005".
    for (const auto& id : scheme->OptionIds) {
        auto it = names.find(id);
        const std::string name = it == names.end() ? std::string() : it->second;
        r.line(Sprintf("%s - %s", name, id));
        r.found.priorities.push_back({id, name});
    }
}

// The create screen of every issue type: the fields of the project and its security levels.
void readCreateScreens(const ServerProjectConfig& project, SiteReading& r) {
    // Walks c.issueTypes, so readServerSite must fill them first. A type whose fields cannot be
    // read is noted and skipped, and the other types are still read.
    for (const CatalogueIssueType& type : r.found.issueTypes) {
        auto fields = project.generateMetaIssueTypeFields(type.id);
        if (!fields) {
            r.note(fields.error().text());
            continue;
        }
        for (const jira::MetaIssueField& field : fields->Values) {
            // Each field gets an array even when it offers no values, so noteCreateScreen sees an
            // empty array rather than null.
            Json allowed = Json::array();
            for (const jira::AllowedValue& value : field.AllowedValues) {
                allowed.push_back(jira::ToJson(value));
            }
            noteCreateScreen(r.found, type.id, field.FieldId, allowed);
        }
    }
}

} // namespace

// Each of these reads builds a short-lived service over BaseClient, mostly for Project.Key, and
// wraps any error through valueOr so the failure text names the step.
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

// Takes no project key: this is the client's list, not one scoped to Project.
Result<std::vector<jira::Priority>> ServerProjectConfig::getPriorityList() const {
    return valueOr(BaseClient->GetPriorityList(), "problem retrieving priorities list");
}

Result<std::vector<jira::IssueType>> ServerProjectConfig::getProjectStatuses() const {
    return valueOr(
        jira::ProjectService{nullptr, BaseClient.get()}.GetBaseProjectStatuses(Project.Key),
        "get project statuses");
}

// Copies the chosen side's settings, client and validated URL, then reads the project named by
// projectkey. That read is the only one that can fail here, and its error comes back wrapped.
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

// The order of steps matters. The catalogue is begun before any line, issue types come before
// their create screens, and the field list comes before the epic fields printed from it. Only the
// config, the issue types and the statuses end the read on failure; other reads note or print
// their errors and go on.
Status readServerSite(const jira::Mirrant& mirrant,
                      std::string_view side,
                      SiteReading& r,
                      std::optional<ServerProjectConfig>& kept) {
    // The config is stored in the caller's optional first. The reference below points into it, and
    // the caller keeps the project record even when a later step fails.
    kept = QUORVEX_TRY(NewServerProjectConfig(mirrant, side));
    const ServerProjectConfig& project = *kept;
    SiteCatalogue& c = r.found;
    r.Begin(side, project.Config, project.Project.Key, project.Project.ID);
    r.heading(Sprintf(" --- Config For %s Server: %s", side, project.Config.host),
              project.Project.Key);
    const jira::MetaIssueTypes types = QUORVEX_TRY(project.generateMetaIssueTypes());
    for (const auto& type : types.Values) {
        r.line(Sprintf("%s - %s", type.Name, type.Id));
        c.issueTypes.push_back({type.Id, type.Name, type.Subtask});
    }
    r.line("");
    readCreateScreens(project, r);
    // The field list must be in the catalogue before printEpicFields prints from it.
    readFieldList(*project.BaseClient, "rest/api/2/field", r);
    printEpicFields(r);
    printPriorities(project, r);
    r.line("");
    r.line("Project Statuses per Issue Type");
    // Statuses are grouped under the issue type id; a type listed twice appends to the same list.
    const std::vector<jira::IssueType> statuses = QUORVEX_TRY(project.getProjectStatuses());
    for (const auto& type : statuses) {
        r.line(type.Name);
        for (const auto& status : type.Statuses) {
            r.line(Sprintf("- %s - %s", status.Name, status.ID));
            c.statuses[type.ID].push_back({status.ID, status.Name});
        }
    }
    r.line("");
    r.line("Transitions");
    r.line("Please go to the link below to view your workflow and click on edit (pencil icon) to "
           "view the transition ID's");
    // Only a link is given for transitions; the transitions actually seen are read from the
    // project's issues just below.
    r.line(Sprintf("%s/plugins/servlet/project-config/%s/workflows",
                   project.ValidatedServerURL.Redacted(),
                   project.Project.Key));
    r.line("");
    readWorkflowsFromIssues(*project.BaseClient, r);
    printWorkflowsFromIssues(r);
    readServiceDesk(*project.BaseClient, r);
    printSiteCatalogue(r);
    r.line(Sprintf(" --- End Config For %s Server", side));
    r.line("");
    return {};
}

// A fresh SiteReading keeps print true, so the report lines are written, and the project record
// lands in ServerProject.
Status ProjectConfigHelper::generateServerProjectConfig(std::string_view side) {
    SiteReading r;
    return readServerSite(*Mirrant, side, r, ServerProject);
}

} // namespace quorvex::report
