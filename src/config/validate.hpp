// Start-up checks of the configuration: which settings are missing or contradictory,
// and which sync options are in force, each reported as its own log line.
#pragma once

#include "config/config.hpp"

#include <string_view>

namespace quorvex::config {

// Mode "quorvex": FROM, then (only when FROM passed) TO, then the sync options;
// mode "migrateAM": migrateAMServer only; any other mode passes. Contradictory sync
// options end the process (fatal entry).
bool ValidateConfig(const Config& conf, std::string_view mode, const Settings& settings);

// Every check runs; each failure is an error entry naming label ("FROM", "TO",
// "MigrateAM").
bool validateServer(Server server, std::string_view label);

bool validateSyncOptions(const Config& conf, const Settings& settings);

} // namespace quorvex::config
