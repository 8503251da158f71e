// The target of a source issue as the follow-up steps receive it: the issue the identity
// search found, the answer of the create that just made it, or a service desk request.
#pragma once

#include "jira/records.hpp"

#include <variant>

namespace quorvex::sync {

using TargetIssue =
    std::variant<const jira::Issue*, const jira::CreateIssueResponse*, const jira::SDRequest*>;

} // namespace quorvex::sync
