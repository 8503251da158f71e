/*
 * Converts a synced target between sub-task and standard issue when its source's kind differs from
 * the target's. ConvertIssueKindIfRequired drives the step. CheckIfSubtaskConversionRequired
 * compares the two kinds and finds the target issue type, plus the synced parent for a sub-task.
 * ConvertIssue then picks ConvertToSubTask or ConvertToTask, each walking the session client's
 * wizard pages in a fixed order under the session the first page returns.
 * CheckIfIssueConversionSuccess reads the target's issue type again for the verdict. The service
 * keeps references to the sync meta, the client and the issue type map, so these must outlive it.
 */
#include "fields/issue_conversion_helper_service.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"

namespace quorvex::fields {
namespace {

// Wraps a failed wizard step with its message, filled with the target key.
template <class T> Result<T> step(Result<T> r, const char* format, const std::string& targetKey) {
    // Only failures are changed; format must hold one %s, which receives the target key.
    if (!r) {
        return Fail(Wrap(Sprintf(format, targetKey), std::move(r).error()));
    }
    return r;
}

} // namespace

bool IssueConversionHelperService::isSubtask(
    const jira::Issue& issue, const std::map<std::string, std::string>& types) const {
    // Without a "subtask" entry in the server's type map no issue counts as a sub-task, so no
    // conversion is ever required.
    auto it = types.find("subtask");
    return it != types.end() && jira::IssueFieldsOf(issue).Type.ID == it->second;
}

std::string IssueConversionHelperService::mappedIssueType(const jira::Issue& source) const {
    // An unmapped source type gives empty text, which ConvertIssue rejects and which never matches
    // a reread type id.
    auto it = m_issueTypeMap.find(jira::IssueFieldsOf(source).Type.ID);
    return it == m_issueTypeMap.end() ? std::string() : it->second;
}

Result<SubtaskConversion>
IssueConversionHelperService::CheckIfSubtaskConversionRequired(const jira::Issue& source,
                                                               const jira::Issue& target) const {
    const config::Config& conf = m_syncMeta.SyncConfig;
    const bool sourceIsSubtask = isSubtask(source, conf.serverFrom.issueTypes);
    const bool targetIsSubtask = isSubtask(target, conf.serverTo.issueTypes);
    SubtaskConversion out;
    // Same kind on both sides: Required stays false and nothing else is filled in.
    if (sourceIsSubtask == targetIsSubtask) {
        return out;
    }
    out.Required = true;
    out.IssueTypeID = mappedIssueType(source);
    // Conversion into a standard issue needs no parent.
    if (!sourceIsSubtask) {
        return out;
    }
    const auto& parent = jira::IssueFieldsOf(source).Parent;
    // A sub-task source without a parent asks the finder for an empty key.
    const std::string parentKey = parent ? parent->Key : std::string();
    auto synced = m_findSyncedIssue(parentKey);
    if (!synced) {
        return Fail(std::move(synced).error());
    }
    // The finder succeeded but found no synced parent, so there is no target parent to convert
    // under.
    if (!*synced) {
        return Fail(Sprintf("Could not find the Parent Issue - %s. Parent issue might not been "
                            "synced. Unable to convert %s into a sub-task.",
                            parentKey,
                            target.Key));
    }
    // This is the target-side parent key; its being non-empty is what makes ConvertIssue choose
    // ConvertToSubTask.
    out.ParentKey = **synced;
    return out;
}

quorvex::Status IssueConversionHelperService::ConvertIssue(const jira::Issue& source,
                                                           const jira::Issue* target,
                                                           std::string_view parentKey,
                                                           std::string_view issueTypeID,
                                                           const EpicInfo& epic) const {
    if (target == nullptr) {
        return Fail("currentIssue is required.");
    }
    if (issueTypeID.empty()) {
        return Fail("convertToIssueTypeId is required to convert an issue.");
    }
    // A non-empty parentKey chooses a sub-task; an empty one means a standard issue.
    if (!parentKey.empty()) {
        return ConvertToSubTask(*target, issueTypeID, parentKey);
    }
    return ConvertToTask(source, *target, issueTypeID, epic);
}

quorvex::Status IssueConversionHelperService::ConvertToTask(const jira::Issue& source,
                                                            const jira::Issue& target,
                                                            std::string_view issueTypeID,
                                                            const EpicInfo& epic) const {
    // Each page takes the target id and the session from the first page. QUORVEX_TRY returns at
    // the first failed page, so the later pages are never opened.
    const jira::IssueConversionService& pages = m_sessionClient.IssueConversionService;
    const std::string& key = target.Key;
    const jira::IssueConversionSession session =
        QUORVEX_TRY(step(pages.OpenConvertSubtaskPage(target.ID),
                         "Unable to open initial Convert Subtask Page and will not be able to "
                         "convert %s to non-subtask issue.",
                         key));
    QUORVEX_TRY(step(pages.OpenConvertSubtaskSetIssuePage(target.ID, issueTypeID, session),
                     "Unable to open Subtask Set Issue page and will not be able to convert %s to "
                     "non subtask issue.",
                     key));
    quorvex::Status fields;
    // An epic needs the target's epic status field configured. Its name falls back to the target's
    // summary when EpicInfo carries none.
    if (jira::IssueFieldsOf(source).Type.Name == "Epic") {
        const config::CustomFields& custom = m_syncMeta.SyncConfig.serverTo.customFields;
        if (custom.epicStatus.empty()) {
            return Fail("Epic Status custom field on target system is not set. Please check "
                        "configuration.");
        }
        const std::string name =
            epic.EpicName.empty() ? jira::IssueFieldsOf(target).Summary : epic.EpicName;
        fields = pages.OpenConvertSubTaskToEpicUpdateFieldsPage(
            target.ID, session, {custom.epicName, name, custom.epicStatus});
    } else {
        fields = pages.OpenConvertSubTaskUpdateFieldsPage(target.ID, session);
    }
    QUORVEX_TRY(step(std::move(fields),
                     "Unable to open Convert Subtask Update Fields page and will not be able to "
                     "convert %s to non subtask issue.",
                     key));
    // The final page's outcome, wrapped on failure, is the result of the whole conversion.
    return step(pages.OpenConvertSubTaskConvert(target.ID, session),
                "Unable to open Convert Subtask page that will proceed to open the issue page and "
                "will not be able to convert %s to non subtask issue.",
                key);
}

quorvex::Status IssueConversionHelperService::ConvertToSubTask(const jira::Issue& target,
                                                               std::string_view issueTypeID,
                                                               std::string_view parentKey) const {
    const jira::IssueConversionService& pages = m_sessionClient.IssueConversionService;
    const std::string& key = target.Key;
    const jira::IssueConversionSession session =
        QUORVEX_TRY(step(pages.OpenConvertIssuePage(target.ID),
                         "Unable to open initial Convert Task Page and will not be able to convert "
                         "%s to non-subtask issue.",
                         key));
    QUORVEX_TRY(
        step(pages.OpenConvertIssueSetIssueTypePage(target.ID, issueTypeID, parentKey, session),
             "Unable to open Convert Issue Set Issue page and will not be able to convert %s to "
             "Subtask.",
             key));
    QUORVEX_TRY(step(pages.OpenConvertIssueUpdateFieldsPage(target.ID, session),
                     "Unable to open Convert Issue Update Fields page and will not be able to "
                     "convert %s to Subtask.",
                     key));
    return step(pages.OpenConvertIssueConvert(target.ID, session),
                "Unable to open Convert Issue page that will convert and proceed to open the issue "
                "page and will not be able to convert %s to Subtask.",
                key);
}

Result<bool>
IssueConversionHelperService::CheckIfIssueConversionSuccess(const jira::Issue& source,
                                                            const jira::Issue& target) const {
    // Compared against the reread type id: an unmapped source type (empty text) can never count as
    // success.
    const std::string expected = mappedIssueType(source);
    // Only the issue type is looked at: the rest of the issue need not travel.
    jira::GetQueryOptions options;
    options.Fields = "issuetype";
    auto reread = m_syncMeta.ToJiraClient->IssueService.GetIssue(target.Key, &options);
    if (!reread) {
        // A failed read is returned as an error, not as a false verdict.
        return Fail(std::move(*reread.err));
    }
    // True only when the target's current type id equals the mapped one.
    return jira::IssueFieldsOf(reread.value).Type.ID == expected;
}

quorvex::Status ConvertIssueKindIfRequired(const IssueConversionHelperService& service,
                                           const jira::Issue& source,
                                           const jira::Issue& target,
                                           const EpicInfo& epic) {
    const SubtaskConversion need =
        QUORVEX_TRY(service.CheckIfSubtaskConversionRequired(source, target));
    if (!need.Required) {
        return {};
    }
    // A failed wizard is logged and the step goes on. The target is read again either way, so the
    // verdict rests on its actual type.
    if (auto st = service.ConvertIssue(source, &target, need.ParentKey, need.IssueTypeID, epic);
        !st) {
        log::Warning(Wrap(Sprintf("Unable to convert issue into subtask/task. Skipping conversion "
                                  "for %s",
                                  target.Key),
                          std::move(st).error())
                         .text());
    }
    const std::string failed = Sprintf(
        "Convert issue into subtask/task was not successful. Skipping conversion/updates for %s",
        target.Key);
    auto converted = service.CheckIfIssueConversionSuccess(source, target);
    if (!converted) {
        // Why the target could not be read again is worth as much as the verdict.
        return Fail(Wrap(failed, std::move(converted).error()));
    }
    // The target was read but still has another type, so the update of this target stops with an
    // error.
    if (!*converted) {
        return Fail(failed);
    }
    return {};
}

} // namespace quorvex::fields
