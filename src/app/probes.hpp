// The reachability probes of pushIssues: each site's root address must answer 200 twice,
// three seconds apart, before a run starts; otherwise the run stops at once.
#pragma once

#include "config/config.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "http/http_client.hpp"

#include <memory>
#include <string>

namespace quorvex::app {

struct ProbeServersManager {
    // The probe client; made by NewProbeServersManager over a transport that, unlike the
    // push transports, honours the environment's proxy settings.
    std::shared_ptr<http::HttpClient> client;
    std::string ServerFrom;
    std::string ServerTo;
    std::string ServerFromScheme;
    std::string ServerToScheme;
    std::string ServerFromPort;
    std::string ServerToPort;

    // true when at least one site answered 200 in both tests; otherwise an error whose text
    // is the probe table as indented JSON. Waits go through clock.
    Result<bool> RunProbes(Clock& clock);
};

ProbeServersManager NewProbeServersManager(const config::Config& conf);

} // namespace quorvex::app
