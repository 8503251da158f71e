// Start-up checks of the configuration: which settings are missing or contradictory,
// and which sync options are in force, each reported as its own log line.
#pragma once

#include "config/config.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::config {

// Mode "quorvex": FROM, then (only when FROM passed) TO, then the sync options;
// mode "migrateAM": migrateAMServer only; mode "sites": what it takes to reach both sites
// (host, project key, credentials of FROM, then of TO), for the commands that read them
// before the mappings are written; any other mode passes. Contradictory sync options end
// the process (fatal entry).
bool ValidateConfig(const Config& conf, std::string_view mode, const Settings& settings);

// What is wrong with a host that holds more than a host name (a scheme, a path,
// credentials), naming the keys of serverKey ("serverFrom") to move it to; nullopt for a
// plain host name (with or without a port).
std::optional<std::string> HostProblem(std::string_view host, std::string_view serverKey);

// Every check runs; each failure is an error entry naming label ("FROM", "TO",
// "MigrateAM").
bool validateServer(Server server, std::string_view label);

bool validateSyncOptions(const Config& conf, const Settings& settings);

} // namespace quorvex::config
