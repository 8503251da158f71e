/*
 * Checks GetFieldMappedValue, which looks up a value in the mapping of a named field under
 * serverFrom in a loaded YAML configuration. Each case loads its own text and runs the lookup
 * while log messages are captured. It then compares either the mapped text and the single log line
 * the lookup produces, or the returned error text. The cases show that integer and quoted keys and
 * values are read alike, that keys match across letter case, and that empty or boolean targets are
 * reported as not found.
 */
#include "config/value_mapping.hpp"
#include "support/loaded_config.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::config {
namespace {

using quorvex::testing::LoadedConfig;

// One case: YAML loaded as the configuration, the value and field name to look up, and either the
// mapped text or the error expected.
struct MappedValueCase {
    const char* name;
    const char* yaml;
    const char* value;
    const char* field;
    std::string want;      // expected mapped value, when wantError is empty
    std::string wantError; // expected error text
};

// The field name picks the section: "priority" reads prioritiesFieldMapping and "status" reads
// workflowStatusFieldMapping. "labels" has no section in these configurations, so it fails as
// empty even when another mapping is present.
TEST(GetFieldMappedValue, MapsByLowerCaseKey) {
    const std::vector<MappedValueCase> cases = {
        {"integer value",
         "serverFrom:\n  prioritiesFieldMapping:\n    mapping:\n      3: 10\n",
         "3",
         "priority",
         "10",
         ""},
        {"text key and value",
         "serverFrom:\n  prioritiesFieldMapping:\n    mapping:\n      \"3\": \"10\"\n",
         "3",
         "priority",
         "10",
         ""},
        {"key differing in case",
         "serverFrom:\n  workflowStatusFieldMapping:\n    mapping:\n      Open: \"31\"\n",
         "OPEN",
         "status",
         "31",
         ""},
        {"empty value",
         "serverFrom:\n  prioritiesFieldMapping:\n    mapping:\n      \"3\": \"\"\n      \"4\": "
         "5\n",
         "3",
         "priority",
         "",
         "'3' value for 'priority' was not found on the mapping"},
        {"value missing",
         "serverFrom:\n  prioritiesFieldMapping:\n    mapping:\n      \"4\": 5\n",
         "3",
         "priority",
         "",
         "'3' value for 'priority' was not found on the mapping"},
        {"unknown field",
         "serverFrom:\n  prioritiesFieldMapping:\n    mapping:\n      \"4\": 5\n",
         "4",
         "labels",
         "",
         "'labels' field mapping is empty. re-check the configuration file"},
        {"no section",
         "serverFrom:\n  host: a\n",
         "4",
         "priority",
         "",
         "'priority' field mapping is empty. re-check the configuration file"},
        {"boolean value has no meaning",
         "serverFrom:\n  prioritiesFieldMapping:\n    mapping:\n      \"4\": true\n",
         "4",
         "priority",
         "",
         "'4' value for 'priority' was not found on the mapping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded(c.yaml);
        log::ScopedCapture capture;
        auto got = GetFieldMappedValue(c.value, c.field, loaded.settings);
        if (c.wantError.empty()) {
            // The streamed error text is built only when the assertion fails, so an unexpected
            // failure shows its reason.
            ASSERT_TRUE(got.has_value()) << got.error().text();
            EXPECT_EQ(*got, c.want);
            // For the first case this is the single line "Mapped field (priority) value = 3 is
            // mapped to value = 10".
            EXPECT_EQ(capture.Messages(),
                      std::vector<std::string>{"Mapped field (" + std::string(c.field)
                                               + ") value = " + c.value
                                               + " is mapped to value = " + c.want});
        } else {
            // Only the error text is compared on failure; log output is not checked in this
            // branch.
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().text(), c.wantError);
        }
    }
}

} // namespace
} // namespace quorvex::config
