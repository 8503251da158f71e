// Arbitrary bytes as a configuration file: parsed as YAML, decoded into the Config records,
// validated and read by path, as start-up does. Whatever the bytes, the loader must answer
// with a value or an error, within the fuzzer's time and memory limits.
#include "config/config.hpp"
#include "config/validate.hpp"
#include "log/logger.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Validation logs every problem it finds; the fuzzer has no use for the lines.
    quorvex::log::Default().SetOutputs({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex::config;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings =
        Settings::Parse(text, [](std::string_view) { return std::optional<std::string>(); });
    if (!settings) {
        return 0;
    }
    (void)settings->Resolved();
    (void)settings->GetString("serverFrom.auth.password");
    (void)settings->Get("serverTo.customFieldMapping");
    Config cfg;
    try {
        if (LoadConfig(cfg, *settings)) {
            (void)ValidateConfig(cfg, "quorvex", *settings);
        }
    } catch (const quorvex::log::FatalExit&) {
        // A fatal entry ends start-up by design; main turns it into exit status 1.
    }
    return 0;
}
