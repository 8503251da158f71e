// What one push run learns about the target and shares between all its issues.
#pragma once

#include "jira/records.hpp"

#include <map>
#include <mutex>
#include <string>

namespace quorvex::run {

struct TargetValueStore {
    // Version name -> version: the versions the target project has (filled from the target
    // the first time a list is synced while it is empty, then grown by every creation).
    std::map<std::string, jira::Version> Versions;
    // Held by a worker from reading Versions to the last version it creates: a version two
    // pairs both miss is created once.
    std::mutex Mutex;
};

} // namespace quorvex::run
