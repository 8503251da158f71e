/*
 * Reads the source project for a push run, and collects the parents and epics that a JQL selection
 * depends on. sourcePage runs every source search, with every custom field and the sync property;
 * a failed search ends the process. GetRootIssues reads a selection page by page, and
 * fetchAndProcessIssues collects each issue's parent (for subtasks, or for any issue on Cloud) and
 * its epic link (Server only). It climbs further through fetchRootByKey, which calls GetRootIssues
 * again for the single key, so the chain is followed to its top. Keys are collected in order met,
 * duplicates included.
 */
#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "jira/jql.hpp"
#include "log/logger.hpp"
#include "run/pair_state.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"

namespace quorvex::run {

jira::SearchIssues
SearchHelperService::sourcePage(std::string_view caller, int start, std::string_view jql) const {
    // "*all" brings every custom field along, as a read of the issue would, so the steps
    // after need not read each issue of the page again for them.
    std::vector<std::string> fields = searchFields();
    fields.emplace_back("*all");
    auto page = searchPage(*m_syncMeta.FromJiraClient,
                           {jql,
                            start,
                            std::move(fields),
                            shouldExpandChangelog(),
                            {},
                            {std::string(kSyncIssuePropertyKey)}});
    // Logs the JQL before the fatal error, so the failing query is on record.
    if (!page) {
        log::Error(Sprintf("jql = (%s)", jql));
        log::Fatal(Wrap(Sprintf("error searching for issues in %s", caller), page.error()).text());
    }
    for (jira::Issue& issue : page->Issues) {
        // Only issues that came with fields are marked as holding all their custom fields.
        issue.AllCustomFields = issue.Fields.has_value();
    }
    return *std::move(page);
}

jira::SearchIssues SearchHelperService::GetIssuesFrom(int start, std::string_view issueType) const {
    const std::string project = jira::JQLString(m_syncMeta.SyncConfig.serverFrom.projectkey, '\'');
    // Ordered by creation, so successive start indexes walk the project in one stable order.
    const std::string jql = issueType.empty()
                                ? Sprintf("project=%s order by created asc", project)
                                : Sprintf("project=%s and issuetype=%s order by created asc",
                                          project,
                                          jira::JQLString(issueType, '\''));
    // The same fields as a JQL selection: the later steps read assignee, priority, status,
    // attachments and versions, and would otherwise see them empty and wipe the target's.
    return sourcePage("GetIssuesFrom", start, jql);
}

jira::SearchIssues SearchHelperService::GetIssuesByJQL(int start, std::string_view jql) const {
    return sourcePage("GetIssuesByJQL", start, jql);
}

Result<std::vector<std::string>> SearchHelperService::GetRootIssues(
    int start, std::string_view jql, std::vector<std::string> keys) const {
    for (;;) {
        auto pageKeys = fetchAndProcessIssues(start, jql);
        if (!pageKeys) {
            return Wrap("error getting root issues", pageKeys.error());
        }
        // A page that adds no key ends the collection, whether or not more pages exist.
        if (pageKeys->empty()) {
            return keys;
        }
        keys.insert(keys.end(), pageKeys->begin(), pageKeys->end());
        // Advances a whole page size whatever the page held.
        start += kSearchPageSize;
    }
}

Result<std::vector<std::string>>
SearchHelperService::fetchAndProcessIssues(int start, std::string_view jql) const {
    // GetIssuesByJQL already ends the process on a failed search; here only warnings or errors in
    // an answer fail the collection.
    const jira::SearchIssues page = GetIssuesByJQL(start, jql);
    if (!page.WarningMessages.empty() || !page.ErrorMessages.empty()) {
        return Fail(Sprintf("problem getting root issues: %v ; %v",
                            ListText(page.WarningMessages),
                            ListText(page.ErrorMessages)));
    }
    const bool sourceIsCloud = m_syncMeta.SyncConfig.serverFrom.isCloud;
    std::vector<std::string> keys;
    for (const jira::Issue& issue : page.Issues) {
        const auto& fields = issue.Fields;
        const bool hasParent =
            fields.has_value() && fields->Parent.has_value() && !fields->Parent->Key.empty();
        const bool isSubtask = fields.has_value() && fields->Type.Subtask;
        // On Server only a subtask's parent is climbed, since epics come through the epic-link
        // field; on Cloud any parent counts.
        if (hasParent && (isSubtask || sourceIsCloud)) {
            keys.push_back(fields->Parent->Key);
            // Example on Server: SUB-3 (subtask of STORY-2, whose epic is EPIC-1) adds STORY-2,
            // then the search for STORY-2 adds EPIC-1. EPIC-1 adds nothing, and each level's
            // second page comes back empty, so SUB-3 yields [STORY-2, EPIC-1].
            auto above = fetchRootByKey(fields->Parent->Key);
            if (!above) {
                return std::unexpected(above.error());
            }
            keys.insert(keys.end(), above->begin(), above->end());
        }
        if (!sourceIsCloud) {
            if (auto epic = getEpicLink(issue)) {
                keys.push_back(*epic);
                auto above = fetchRootByKey(*epic);
                if (!above) {
                    return std::unexpected(above.error());
                }
                keys.insert(keys.end(), above->begin(), above->end());
            }
        }
    }
    return keys;
}

Result<std::vector<std::string>> SearchHelperService::fetchRootByKey(std::string_view key) const {
    // The key comes from an issue field; as a string literal it cannot extend the query.
    return GetRootIssues(0, "issuekey = " + jira::JQLString(key), {});
}

std::optional<std::string> SearchHelperService::getEpicLink(const jira::Issue& issue) const {
    auto custom = m_syncMeta.FromJiraClient->IssueService.CustomFieldsOf(issue);
    // An unreadable custom-field set is logged and treated as no epic link; the collection goes
    // on.
    if (!custom) {
        log::Info(
            Sprintf("problem getting custom fields of issue (%s) %v", issue.Key, *custom.err));
        return std::nullopt;
    }
    const std::string& epicField = m_syncMeta.SyncConfig.serverFrom.customFields.epicLink;
    const auto it = custom.value.find(epicField);
    // Only a string value counts as a link; a missing or non-string value means no epic.
    if (it == custom.value.end() || !it->second.is_string()) {
        return std::nullopt;
    }
    return it->second.get<std::string>();
}

} // namespace quorvex::run
