// One page of source issues brought over to a service desk as customer requests: each
// issue's request is found by the marker in its summary or created, then its follow-up
// steps run. Per-issue failures are logged and recorded in the run's error flag; failures
// the run cannot go on after (no client, a failed request search, the workflow step) end it.
#pragma once

#include "jira/records.hpp"

#include <string>
#include <string_view>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::sync {

void createAndInsertServiceDeskIssues(run::PushContext& ctx, const jira::SearchIssues& page);

// The request field value "summary" of a request Jira returned; empty when it has none.
std::string RequestSummary(const jira::SDRequest& request);

} // namespace quorvex::sync
