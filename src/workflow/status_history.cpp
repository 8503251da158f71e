// The latest status change of an issue, from the change log its record carries (Server) or
// from the change-log resource (Cloud).
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/histories_service.hpp"
#include "log/logger.hpp"
#include "workflow/workflow_helper_service.hpp"

namespace quorvex::workflow {

std::optional<FieldChange> findLatestHistoryItemWithField(const std::vector<jira::History>& entries,
                                                          std::string_view field) {
    std::optional<FieldChange> latest;
    for (const jira::History& entry : entries) {
        for (const jira::HistoryItem& item : entry.Items) {
            // Custom fields may be called "status" too; only Jira's own status counts.
            if (item.Field != field || item.FieldType != "jira") {
                continue;
            }
            if (!latest || entry.Created > latest->Entry.Created) {
                latest = FieldChange{entry, item};
            }
        }
    }
    return latest;
}

Result<std::optional<FieldChange>>
getLatestStatusChange(const jira::Issue& issue, jira::Client& client, bool isCloud) {
    auto entries = jira::HistoriesService{&client}.ChangeLog(issue, isCloud);
    if (!entries) {
        return Wrap(Sprintf("problem retrieving cloud issue history of issue (%s)", issue.Key),
                    entries.error());
    }
    if (!*entries) {
        return Fail(Sprintf("problem retrieving issue history of issue (%s)", issue.Key));
    }
    auto latest = findLatestHistoryItemWithField(**entries, "status");
    if (!latest) {
        log::Info(Sprintf("no status changes found on the issue history for (%s)", issue.Key));
    }
    return latest;
}

} // namespace quorvex::workflow
