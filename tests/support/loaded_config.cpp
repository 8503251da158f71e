/*
 * Parses and decodes configuration text for tests, turning failures into non-fatal test failures;
 * decoding still runs on default settings if parsing failed.
 */
#include "support/loaded_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvex::testing {

LoadedConfig::LoadedConfig(std::string_view yaml) {
    auto parsed = config::Settings::Parse(
        yaml, [](std::string_view) { return std::optional<std::string>(); });
    EXPECT_TRUE(parsed.has_value()) << parsed.error().text();
    if (parsed) {
        settings = *std::move(parsed);
    }
    auto decoded = config::LoadConfig(conf, settings);
    EXPECT_TRUE(decoded.has_value()) << decoded.error().text();
}

} // namespace quorvex::testing
