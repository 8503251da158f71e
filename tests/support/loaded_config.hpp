// A configuration file as the binary reads it, for tests that build parts of a run
// themselves: parsed without environment overrides and decoded, failures reported as test
// failures.
#pragma once

#include "config/config.hpp"

#include <string_view>

namespace quorvex::testing {

struct LoadedConfig {
    // yaml: the file's text (JSON is YAML too: a configuration made as Json is dumped).
    explicit LoadedConfig(std::string_view yaml);

    config::Settings settings;
    config::Config conf;
};

} // namespace quorvex::testing
