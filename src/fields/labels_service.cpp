/*
 * Builds the "labels" entry of a target payload from the source issue's labels. On an edit it also
 * merges in the target's labels, minus those the source's newest label change removed. The removed
 * set comes from the change histories that the owning SystemFieldService reads and caches; this
 * service reaches them as a friend.
 */
#include "fields/labels_service.hpp"

#include "config/config.hpp"
#include "fields/field_mapping.hpp"
#include "fields/system_field_service.hpp"
#include "log/logger.hpp"

#include <algorithm>
#include <sstream>

namespace quorvex::fields {

namespace {

// Splits on whitespace, since a change-log item holds its labels as one space-separated string.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::ranges::find(list, text) != list.end();
}

// The first "labels" item of the newest history that has one.
const jira::HistoryItem* newestLabelChange(const std::vector<jira::History>& newestFirst) {
    for (const jira::History& history : newestFirst) {
        for (const jira::HistoryItem& item : history.Items) {
            if (item.Field == "labels") {
                return &item;
            }
        }
    }
    return nullptr;
}

} // namespace

void LabelsService::syncLabels() {
    std::vector<std::string> labels = jira::IssueFieldsOf(m_service.m_source).Labels;
    const bool overrideTarget =
        m_service.m_conf.serverFrom.syncOtherSystemFieldsList.labelsOptions.overrideTargetLabels;
    // Without a target issue there is nothing to merge, so the source's change log is not
    // read for a new issue.
    if (!overrideTarget && m_service.m_currentTarget != nullptr) {
        const std::vector<std::string> removed = GetRemovedLabelsFromIssue();
        for (const std::string& label : jira::IssueFieldsOf(*m_service.m_currentTarget).Labels) {
            labels.push_back(label);
        }
        // Example: source [x], target [y, b], and the newest change removed b. The list becomes
        // [x, y, b] and then [x, y].
        std::erase_if(labels, [&](const std::string& label) { return contains(removed, label); });
    }
    m_service.payloadFields()["labels"] = labels;
}

std::vector<std::string> LabelsService::GetRemovedLabelsFromIssue() {
    auto histories = m_service.sourceHistories();
    if (!histories) {
        log::Fatal(histories.error().text());
    }
    const jira::HistoryItem* change = newestLabelChange(**histories);
    if (change == nullptr) {
        return {};
    }
    // Only labels that are in FromString but not in ToString count as removed. For example, "a b
    // c" to "a c" yields [b]. Older label changes are never consulted.
    const std::vector<std::string> previous = words(change->FromString);
    const std::vector<std::string> current = words(change->ToString);
    std::vector<std::string> removed;
    for (const std::string& label : previous) {
        if (!contains(current, label)) {
            removed.push_back(label);
        }
    }
    return removed;
}

} // namespace quorvex::fields
