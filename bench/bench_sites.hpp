// What the attachment benchmarks share: jira-sim as a child process serving the sites of a
// seed file, an authenticated Jira client for one of its sites, and a generated file.
#pragma once

#include "jira/client.hpp"
#include "jira/upload.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace quorvex::bench {

// jira-sim serving the first two sites of a seed; stopped when this goes.
struct SimProcess {
    pid_t pid = -1;
    std::string from; // base URL of the first site
    std::string to;   // base URL of the second site

    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();
};

// Starts simPath --seed seedPath and reads the two sites' base URLs; false when it cannot.
bool StartSim(const std::string& simPath, const std::string& seedPath, SimProcess& sim);

// A client over basic authentication, no retries and a 30 minute limit for a whole exchange,
// as the attachment client of a push is; nullptr (with the reason on standard error) when
// the base URL is refused.
std::unique_ptr<jira::Client>
BasicAuthClient(const std::string& base, const std::string& user, const std::string& password);

// size bytes of a repeating pattern, produced as they are read.
jira::ReadFunc GeneratedFile(std::int64_t size);

} // namespace quorvex::bench
