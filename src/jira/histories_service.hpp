// HistoriesService: the whole change log of a Cloud issue, read page by page. Server issues
// carry theirs in the issue record; Cloud ones have to be asked for.
#pragma once

#include "core/error.hpp"
#include "jira/records.hpp"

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
};

} // namespace quorvex::jira
