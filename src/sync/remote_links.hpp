// The remote link from a source issue to its target issue, added once: a second run finds
// the link by its exact URL and adds nothing.
#pragma once

#include "jira/records.hpp"

#include <string_view>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::sync {

void processSourceRemoteLinks(run::PushContext& ctx,
                              const jira::Issue& source,
                              std::string_view linkURL,
                              std::string_view linkTitle);

} // namespace quorvex::sync
