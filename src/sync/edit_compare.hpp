// Whether an edit would change its target: an edit whose every field the target already holds
// is not sent, so that a pair synced again (a full run, a pair whose other side moved) writes
// nothing it does not have to.
#pragma once

#include "jira/records.hpp"

#include <string_view>

namespace quorvex::sync {

// Whether the target, as read with the fields of an identity search, already holds every
// member of the edit body's "fields", compared as Jira keeps each kind: objects (options,
// users, versions, components, the issue type) by the members the edit names, lists in any
// order, times and dates as the moments they name, the description with its line endings as
// Jira stores them, an empty value as an absent one. A field the read does not carry, an
// "update" operation or any other member makes the edit one that changes the target.
bool EditChangesTarget(const Json& edit, const jira::Issue& target);

// Whether the target's sync property, as the read brought it, already names the source issue:
// a pair whose edit is not sent leaves it as it is.
bool TargetPropertyNamesSource(const jira::Issue& target, std::string_view sourceKey);

} // namespace quorvex::sync
