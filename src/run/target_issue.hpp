// The target of a source issue as the follow-up steps receive it: the issue the identity
// search found, the answer of the create that just made it, or a service desk request.
#pragma once

#include "jira/records.hpp"

#include <string>
#include <variant>

namespace quorvex::run {

using TargetIssue =
    std::variant<const jira::Issue*, const jira::CreateIssueResponse*, const jira::SDRequest*>;

// The key of whichever form the target has.
inline std::string TargetKey(const TargetIssue& target) {
    return std::visit([](const auto* issue) { return issue->Key; }, target);
}

// The issue id of whichever form the target has.
inline std::string TargetID(const TargetIssue& target) {
    return std::visit([](const auto* issue) { return issue->ID; }, target);
}

} // namespace quorvex::run
