// HistoriesService: the change log of an issue, the one reader of it for every step that
// looks back (removed labels and versions, status changes, when the source last changed).
// Server issues carry theirs in the issue record; Cloud ones have to be asked for, page by
// page.
#pragma once

#include "core/error.hpp"
#include "jira/records.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace quorvex::jira {

class Client;

struct HistoriesService {
    Client* client = nullptr;

    // Every change-log entry of the issue, in the order of the pages. A page that is not the
    // last but names no further page that has not been read yet ends the reading with an
    // error rather than asking for the same page again.
    Result<std::vector<History>> getCloudIssueAllChangeLogs(std::string_view issueKey) const;

    // The change log of issue, in the order Jira lists it: read from a Cloud site, else the
    // one the record carries (read with expand=changelog); nullopt when the record of a
    // Server issue carries none.
    Result<std::optional<std::vector<History>>> ChangeLog(const Issue& issue, bool isCloud) const;
};

// The time of the newest change set; nullopt for an empty change log.
std::optional<Time> NewestChange(const std::vector<History>& histories);

} // namespace quorvex::jira
