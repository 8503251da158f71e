// What one push run learns about the target and shares between all its issues.
#pragma once

#include "jira/records.hpp"

#include <map>
#include <string>

namespace quorvex::run {

struct TargetValueStore {
    // Version name -> version: the versions the target project has (filled from the target
    // the first time a list is synced while it is empty, then grown by every creation).
    std::map<std::string, jira::Version> Versions;
};

} // namespace quorvex::run
