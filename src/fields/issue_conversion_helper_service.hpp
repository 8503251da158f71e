// IssueConversionHelperService: keeps a synced target issue of the same kind as its source (a
// sub-task when the source is one, a standard issue when it is not). Jira's REST interface
// cannot change that kind, so a target whose source changed kind is converted through the
// conversion wizard pages, then read again to see whether Jira did it.
#pragma once

#include "core/error.hpp"
#include "fields/field_mapping.hpp"
#include "jira/records.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::jira {
class Client;
} // namespace quorvex::jira

namespace quorvex::run {
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::fields {

// The key of the target issue synced from a source issue key; nullopt when it was never
// synced, an error when the search failed.
using SyncedIssueFinder =
    std::function<Result<std::optional<std::string>>(std::string_view sourceKey)>;

struct SubtaskConversion {
    bool Required = false;
    std::string ParentKey;   // the target parent, for a conversion into a sub-task
    std::string IssueTypeID; // the target issue type to convert to
};

class IssueConversionHelperService {
public:
    IssueConversionHelperService(run::SyncMeta& syncMeta,
                                 const jira::Client& sessionClient,
                                 SyncedIssueFinder findSyncedIssue,
                                 const std::map<std::string, std::string>& issueTypeMap)
        : m_syncMeta(syncMeta), m_sessionClient(sessionClient),
          m_findSyncedIssue(std::move(findSyncedIssue)), m_issueTypeMap(issueTypeMap) {}

    // Whether the target must change kind, and into what. A source sub-task whose parent has
    // no synced target cannot be converted: that is an error.
    Result<SubtaskConversion> CheckIfSubtaskConversionRequired(const jira::Issue& source,
                                                               const jira::Issue& target) const;

    // Into a sub-task of parentKey when one is given, otherwise into a standard issue.
    quorvex::Status ConvertIssue(const jira::Issue& source,
                                 const jira::Issue* target,
                                 std::string_view parentKey,
                                 std::string_view issueTypeID,
                                 const EpicInfo& epic) const;
    quorvex::Status ConvertToTask(const jira::Issue& source,
                                  const jira::Issue& target,
                                  std::string_view issueTypeID,
                                  const EpicInfo& epic) const;
    quorvex::Status ConvertToSubTask(const jira::Issue& target,
                                     std::string_view issueTypeID,
                                     std::string_view parentKey) const;

    // Whether the target, read again, now has the issue type its source maps to.
    Result<bool> CheckIfIssueConversionSuccess(const jira::Issue& source,
                                               const jira::Issue& target) const;

private:
    bool isSubtask(const jira::Issue& issue, const std::map<std::string, std::string>& types) const;
    std::string mappedIssueType(const jira::Issue& source) const;

    run::SyncMeta& m_syncMeta;
    const jira::Client& m_sessionClient;
    SyncedIssueFinder m_findSyncedIssue;
    const std::map<std::string, std::string>& m_issueTypeMap;
};

// The conversion step of an update: converts the target when its source changed kind. An
// error means the target cannot be updated in this run (the conversion was needed but could
// not be asked for, or Jira did not do it); a failed wizard alone is only logged.
quorvex::Status ConvertIssueKindIfRequired(const IssueConversionHelperService& service,
                                           const jira::Issue& source,
                                           const jira::Issue& target,
                                           const EpicInfo& epic);

} // namespace quorvex::fields
