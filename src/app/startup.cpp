#include "app/app.hpp"
#include "config/known_keys.hpp"
#include "config/validate.hpp"
#include "core/text.hpp"
#include "log/logger.hpp"
#include "log/setup.hpp"

#include <cstdlib>
#include <filesystem>

namespace quorvex::app {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? "" : v;
}

std::string homeDir() {
    if (auto home = env("HOME"); !home.empty()) {
        return home;
    }
    if (auto profile = env("USERPROFILE"); !profile.empty()) {
        return profile;
    }
    auto drive = env("HOMEDRIVE");
    auto path = env("HOMEPATH");
    if (!drive.empty() && !path.empty()) {
        return drive + path;
    }
    log::Fatal("HOMEDRIVE, HOMEPATH, or USERPROFILE are blank");
}

bool isFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

// The first of .quorvex.<ext> in the listed extension order, then the bare name.
Result<std::string> findConfigFile(const std::string& home) {
    static const char* const kExtensions[] = {"json",
                                              "toml",
                                              "yaml",
                                              "yml",
                                              "properties",
                                              "props",
                                              "prop",
                                              "hcl",
                                              "dotenv",
                                              "env",
                                              "ini"};
    std::filesystem::path dir(home);
    for (const char* ext : kExtensions) {
        auto candidate = dir / (std::string(".quorvex.") + ext);
        if (isFile(candidate)) {
            return candidate.string();
        }
    }
    if (auto bare = dir / ".quorvex"; isFile(bare)) {
        return bare.string();
    }
    return Fail(Sprintf("Config File %q Not Found in %q", ".quorvex", "[" + home + "]"));
}

Error interpretConfigError(Error err) {
    if (err.Find<config::YAMLError>() != nullptr) {
        return Wrap("wrong config schema (check indentation)", std::move(err));
    }
    return err;
}

// The run's log file: --log-file, else the configuration's logs.file, else ./quorvex.log.
// Opened once the configuration is read, or before the start fails without one, so that the
// failure is in the file too.
void openRunLog(const Context& ctx, const config::Settings* settings) {
    std::string path = ctx.flags.logFile;
    if (path.empty() && settings != nullptr) {
        path = settings->GetString("logs.file");
    }
    log::OpenRunLog(path.empty() ? std::string(log::kDefaultLogFile) : path);
}

} // namespace

void initConfig(Context& ctx, Reading reading) {
    std::string path = ctx.flags.cfgFile;
    if (path.empty()) {
        auto found = findConfigFile(homeDir());
        if (!found) {
            openRunLog(ctx, nullptr);
            log::Fatal(Sprintf("Failed to read config: %v", found.error()));
        }
        path = *found;
    }
    auto settings = config::Settings::ReadFile(path);
    if (!settings) {
        openRunLog(ctx, nullptr);
        log::Fatal(Sprintf("Failed to read config: %v", interpretConfigError(settings.error())));
    }
    openRunLog(ctx, &*settings);
    ctx.settings = std::move(*settings);
    log::Info("Using config file:" + path);

    ctx.conf = config::Config{};
    if (auto st = config::LoadConfig(ctx.conf, ctx.settings); !st) {
        const auto* each = st.error().Find<config::DecodeErrors>();
        if (reading != Reading::Check || each == nullptr) {
            log::Fatal(st.error().text());
        }
        ctx.decodeErrors = each->lines;
    }
    // config check reports them among its findings.
    if (reading != Reading::Check) {
        config::WarnUnknownKeys(ctx.settings);
    }
    const char* mode = reading == Reading::Run ? "quorvex" : "sites";
    if (!config::ValidateConfig(ctx.conf, mode, ctx.settings)) {
        log::Fatal("Please Re-check your config file");
    }
}

bool StartUp(Context& ctx, Reading reading) {
    try {
        initConfig(ctx, reading);
    } catch (const log::FatalExit&) {
        return false;
    }
    initLogging(ctx);
    return true;
}

void initLogging(const Context& ctx) {
    std::map<std::string, Json> fields;
    for (const char* key : {"serverfrom.host",
                            "serverto.host",
                            "serverfrom.projectkey",
                            "serverto.projectkey",
                            "pushJQL"}) {
        // A missing key (a push without a custom query) or a non-text value must not
        // stop the run: the field holds the value's text form, or "".
        fields[key] = ctx.settings.GetString(key);
    }
    log::Default().AddHook(std::make_shared<log::DefaultFieldHook>(std::move(fields)));
    // Present even when empty: the field then says the job gave no address.
    if (const char* url = std::getenv("bamboo_buildResultsUrl"); url != nullptr) {
        log::Default().AddHook(std::make_shared<log::DefaultFieldHook>(
            std::map<std::string, Json>{{"buildURL", url}}));
    }
}

} // namespace quorvex::app
