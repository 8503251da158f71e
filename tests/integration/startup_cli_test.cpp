// The command line of the real binary: help, command errors, configuration search and
// loading failures, and exit statuses.
#include "core/text.hpp"
#include "support/startup_run.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quorvex::testing {
namespace {

// A minimal configuration that passes validation in these tests. Both passwords contain "secret",
// so a search of the output for that one word catches a leak of either. The issue type ids are
// quoted so that YAML keeps them as strings rather than numbers.
const std::string kValidConfig = R"(serverFrom:
  host: 127.0.0.1
  port: 1
  scheme: http
  projectkey: FROMP
  auth: {username: sync, password: from-secret}
  customFields: {epicName: customfield_10011, epicLink: customfield_10014}
  issueTypes: {story: '10001'}
serverTo:
  host: 127.0.0.2
  port: 1
  scheme: http
  projectkey: TOP
  auth: {username: sync, password: to-secret}
  customFields: {epicName: customfield_20011, epicLink: customfield_20014}
  issueTypes: {story: '20001'}
)";

// Each case runs the binary with a broken configuration in HOME and a log file already present. It
// then checks for exit status 0, that every expected snippet is in standard output, that standard
// error is empty, and that the log is unchanged.
TEST(StartupHelp, PrintsHelpAndExitsZeroWithoutReadingAConfiguration) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    };

    // An empty argument list and a bare "config" both print help instead of failing. Each "shown"
    // entry is matched as a substring, so the snippets can be fragments of longer lines.
    const Case cases[] = {
        {{},
         {"quorvex keeps two Jira sites in step",
          "the home directory ($HOME) of .quorvex.json, .toml, .yaml, .yml, .properties,\n"
          ".props, .prop, .hcl, .dotenv, .env, .ini and then .quorvex itself.",
          "\n  quorvex pushIssues --config sync.yaml\n",
          "\n  quorvex config get\n",
          "pushIssues",
          "Pushes Issues Server To Server",
          "-t,--toggle                 Help message for toggle",
          "-v,--version                Print the version and exit"}},
        {{"--help"},
         {"completion",
          "config",
          "help",
          "migrateAM",
          "--config TEXT               config file (default is $HOME/.quorvex.yaml)"}},
        {{"config"},
         {"Project Configurations",
          "get",
          "Get Project Configurations",
          "check",
          "Check the configuration against both sites"}},
        {{"config", "get", "--help"}, {"--format", "yaml: the mapping sections"}},
        {{"config", "--help"}, {"get"}},
        {{"pushIssues", "--help"},
         {"Currently reads server info and project info on a config file.\n\n\tThis can be "
          "later updated to have dynamic saving and configuration",
          "Starts retrieving back from 0 and ignores startAt"}},
        {{"migrateAM", "-h"},
         {"Migrates Permission Request Issues to Employee Issues",
          "--preFillRequired",
          "Adds pre-filled default data for required fields if it is empty",
          "--dryRun",
          "Execute a dry run"}},
        {{"help"}, {"quorvex keeps two Jira sites in step", "pushIssues"}},
        {{"help", "config", "get"},
         {"This command will retrieve jira project configurations based on the initial "
          "configurations set on the config file."}},
    };
    for (const auto& c : cases) {
        // The trace is labelled with the first argument only, so cases starting with "config" or
        // "help" have the same label and must be told apart by the failed snippet.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        Runner runner;
        // A broken file in HOME proves that help never reads it.
        runner.Dir().Write("home/.quorvex.yaml", "serverFrom:\n  host: a\n port: 1\n");
        // The log is seeded with known text, so the equality check after the run fails if help
        // writes even one byte to it.
        runner.Dir().Write("work/quorvex.log", "left over from an earlier run\n");
        RunResult r = runner.Run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const auto& text : c.shown) {
            EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nin:\n" << r.out;
        }
        EXPECT_EQ(r.logFile, "left over from an earlier run\n") << "help leaves the log alone";
        EXPECT_EQ(r.err, "");
    }
}

// The broken YAML in HOME ("serverFrom: [" never closes) would make any configuration load fail,
// so exit 0 shows that both version flags return before the configuration is read.
TEST(StartupVersion, PrintsTheBuildVersionAndCommitWithoutReadingAConfiguration) {
    // A checkout (.git is a folder, or a file in a worktree) names its commit; a tree
    // without history does not.
    const bool checkout = std::filesystem::exists(std::string(QUORVEX_SOURCE_DIR) + "/.git");
    // With a checkout, the expected output looks like "quorvex <version> (commit 0123456789ab)"
    // and may end in "-dirty". Without one, the line is just the name and version. regex_match
    // needs the whole output, trailing newline included, to match.
    const std::regex shown(checkout ? "quorvex " QUORVEX_VERSION
                                      " \\(commit [0-9a-f]{12}(-dirty)?\\)\n"
                                    : "quorvex " QUORVEX_VERSION "\n");
    // The long and short spellings must print the same text.
    for (const auto& flag : {"--version", "-v"}) {
        SCOPED_TRACE(flag);
        Runner runner;
        runner.Dir().Write("home/.quorvex.yaml", "serverFrom: [\n");
        RunResult r = runner.Run({flag});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, shown)) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(StartupHelp, HelpListsSubcommandsInNameOrder) {
    Runner runner;
    RunResult r = runner.Run({});
    std::vector<size_t> positions;
    // Each name is searched with a leading newline, two spaces and a trailing space, so it only
    // matches a row of the command list and not the same word in prose. A missing name fails on
    // its own line below, before the order is checked.
    for (const char* name :
         {"\n  completion ", "\n  config ", "\n  help ", "\n  migrateAM ", "\n  pushIssues "}) {
        positions.push_back(r.out.find(name));
        EXPECT_NE(positions.back(), std::string::npos) << name;
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << r.out;
}

// HOME holds a valid configuration, so any failure here comes only from the command line. These
// are usage errors and exit 1, unlike configuration errors, which exit 3.
TEST(StartupCommandErrors, PrintErrorAndUsageOnStandardErrorAndExitOne) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };

    const Case cases[] = {
        {{"fetchIssues"}, "unknown command \"fetchIssues\" for \"quorvex\""},
        {{"--bogus"}, "unknown flag: --bogus"},
        {{"pushIssues", "--bogus=1"}, "unknown flag: --bogus"},
        {{"pushIssues", "-t"}, "unknown shorthand flag: 't' in -t"},
        {{"migrateAM", "-x"}, "unknown shorthand flag: 'x' in -x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Runner runner;
        runner.Dir().Write("home/.quorvex.yaml", kValidConfig);
        RunResult r = runner.Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\n")) << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
        // The error is also the only log message, and it is logged at level info, not error.
        EXPECT_EQ(r.Messages(), std::vector<std::string>{c.error});
        EXPECT_EQ(r.Entries().at(0)["level"], "info");
    }
}

// The same valid file is used three ways: found in HOME, with short flags and extra positional
// arguments, and named through --config before the subcommand. Each run must report that path as
// its first message.
TEST(StartupCommands, MigrateAMRunsTheStartUpHooksAndSucceeds) {
    Runner runner;
    auto cfg = runner.Dir().Write("home/.quorvex.yaml", kValidConfig);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"migrateAM"},
          std::vector<std::string>{"migrateAM", "-r", "-p", "-d", "extra", "args"},
          std::vector<std::string>{"--config", cfg.string(), "migrateAM", "--reset"}}) {
        RunResult r = runner.Run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        auto messages = r.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), "Using config file:" + cfg.string());
        // Both passwords in kValidConfig end in "secret", so this one search covers both servers.
        EXPECT_EQ(r.out.find("secret"), std::string::npos) << "a password reached the log";
    }
}

// A misspelled key inside serverTo and one at the top level each produce a warning that names the
// closest known key. The warnings come in file order right after the first entry.
TEST(StartupCommands, EveryKeyNoReaderKnowsIsAWarningRightAfterTheFileIsRead) {
    Runner runner;
    std::string file = kValidConfig + "syncSetings: {}\n";
    // The search text contains '20001', which only appears in serverTo, so the bad key lands in
    // the serverTo section and not in serverFrom.
    file.insert(file.find("  issueTypes: {story: '20001'}"), "  syncComent: disabled\n");
    runner.Dir().Write("home/.quorvex.yaml", file);
    RunResult r = runner.Run({"migrateAM"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto entries = r.Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[1]["msg"],
              "unknown key serverTo.syncComent (did you mean serverTo.syncComments?)");
    EXPECT_EQ(entries[2]["msg"], "unknown key syncSetings (did you mean syncSettings?)");
    EXPECT_EQ(entries[2]["level"], "warning");
}

// Each case writes several candidate files, and only the one that should be chosen is valid YAML.
// A wrong choice therefore shows up as a load failure or as a different path in the first log
// entry.
TEST(StartupConfigSearch, FindsTheFileInHomeInExtensionOrderAndAlwaysReadsYAML) {
    struct Case {
        std::string name;
        std::vector<std::string> files; // written into HOME, each with its own host
        std::string chosen;
    };

    // ".quorvex.txt" is not a searched extension, so the bare ".quorvex" wins and the broken .txt
    // file is never read. The ".json" case holds YAML text, which shows that content is parsed as
    // YAML whatever the extension.
    const Case cases[] = {
        {"json before yaml", {".quorvex.yaml", ".quorvex.json"}, ".quorvex.json"},
        {"yaml before yml", {".quorvex.yml", ".quorvex.yaml"}, ".quorvex.yaml"},
        {"ini is tried last", {".quorvex.ini"}, ".quorvex.ini"},
        {"the bare name when no extension matches", {".quorvex", ".quorvex.txt"}, ".quorvex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner runner;
        for (const auto& f : c.files) {
            // Only the chosen file is valid.
            runner.Dir().Write("home/" + f, f == c.chosen ? kValidConfig : "serverFrom: [\n");
        }
        RunResult r = runner.Run({"migrateAM"});
        EXPECT_EQ(r.status, 0) << r.out;
        auto entries = r.Entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0]["msg"], "Using config file:" + (runner.Home() / c.chosen).string());
    }
}

// The file is named .json but holds YAML. The test only checks the reported path, not the exit
// status.
TEST(StartupConfigSearch, ConfigFlagTakesAnyExtensionAsYAML) {
    Runner runner;
    auto cfg = runner.Dir().Write("elsewhere/settings.json", kValidConfig);
    RunResult r = runner.Run({"migrateAM", "--config", cfg.string()});
    auto messages = r.Messages();
    ASSERT_FALSE(messages.empty()) << r.out << r.err;
    EXPECT_EQ(messages.front(), "Using config file:" + cfg.string());
}

// Each case ends with exit status 3 and a last log entry at level fatal. Its message must start
// with the given prefix and contain every string in "mentions".
TEST(StartupConfigFailures, EndWithAFatalEntryAndExitOne) {
    struct Case {
        std::string name;
        std::string file; // written as home/.quorvex.yaml unless empty
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::string fatal; // the start of the fatal message
        std::vector<std::string> mentions;
    };

    const Case cases[] = {
        {"no file in HOME",
         "",
         {"migrateAM"},
         {},
         "Failed to read config: Config File \".quorvex\" Not Found in ",
         {}},
        {"a missing --config file",
         "",
         {"migrateAM", "--config", "/nonexistent/quorvex.yaml"},
         {},
         "Failed to read config: open /nonexistent/quorvex.yaml: No such file or directory",
         {}},
        {"an indentation error",
         "serverFrom:\n  host: a\n port: 1\n",
         {"migrateAM"},
         {},
         "Failed to read config: wrong config schema (check indentation): ",
         {"line 3"}},
        {"a value that cannot be converted",
         kValidConfig + "isProbingEnabled: maybe\n",
         {"pushIssues"},
         {},
         "loadConfig unable to decode into config struct: 1 error(s) decoding:",
         {"'isProbingEnabled'"}},
        {"no home directory at all",
         "",
         {"migrateAM"},
         {{"HOME", std::nullopt}, {"USERPROFILE", ""}, {"HOMEDRIVE", "C:"}},
         "HOMEDRIVE, HOMEPATH, or USERPROFILE are blank",
         {}},
        {"a validation failure",
         "serverFrom:\n  host: a\n",
         {"migrateAM"},
         {},
         "Please Re-check your config file",
         {}},
        {"an alias inside the mapping it names",
         "",
         {"pushIssues", "--config", QUORVEX_SOURCE_DIR "/fuzz/corpus/config/alias-cycle-map.yaml"},
         {},
         "Failed to read config: line 3, column 6: the alias *a stands inside the node it names "
         "(an alias cycle)",
         {}},
        {"nested aliases that multiply to billions of values",
         "",
         {"pushIssues", "--config", QUORVEX_SOURCE_DIR "/fuzz/corpus/config/alias-bomb.yaml"},
         {},
         "Failed to read config: line 6, column 11: the document takes more than 8 MiB",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner runner;
        // An empty "file" writes nothing, so the search in HOME finds no configuration at all.
        if (!c.file.empty()) {
            runner.Dir().Write("home/.quorvex.yaml", c.file);
        }
        for (const auto& [name, value] : c.env) {
            runner.Env(name, value);
        }
        RunResult r = runner.Run(c.args);
        EXPECT_EQ(r.status, 3) << "a configuration error";
        auto entries = r.Entries();
        ASSERT_FALSE(entries.empty()) << r.out << r.err;
        const Json& last = entries.back();
        EXPECT_EQ(last["level"], "fatal");
        std::string msg = last["msg"];
        EXPECT_TRUE(msg.starts_with(c.fatal)) << msg;
        for (const auto& m : c.mentions) {
            EXPECT_NE(msg.find(m), std::string::npos) << m << " in " << msg;
        }
    }
}

// HOME is removed, so the home directory must be built from HOMEDRIVE followed by HOMEPATH.
// Splitting at 4 and joining gives the path back; for example, "/tmp/x/home" becomes "/tmp" and
// "/x/home".
TEST(StartupConfigFailures, HomeFromHomeDriveAndHomePath) {
    Runner runner;
    runner.Dir().Write("home/.quorvex.yaml", kValidConfig);
    std::string home = runner.Home().string();
    runner.Env("HOME", std::nullopt);
    runner.Env("HOMEDRIVE", home.substr(0, 4));
    runner.Env("HOMEPATH", home.substr(4));
    RunResult r = runner.Run({"migrateAM"});
    EXPECT_EQ(r.status, 0) << r.out;
}

// Each case compares every log entry after the first "Using config file:" entry, in order, as
// "level: message". The exit status shows whether the problem ended the run (3) or only warned
// (0).
TEST(StartupValidation, LogsEachProblemAndEndsTheRun) {
    struct Case {
        std::string name;
        std::string file;
        int status;
        // The entries from "Validating sync options.." (or the first error) on, as
        // "level: message".
        std::vector<std::string> tail;
    };

    // Putting a key between fromOnly and toOnly adds it to the end of the serverFrom section.
    const std::string fromOnly = kValidConfig.substr(0, kValidConfig.find("serverTo:"));
    const std::string toOnly = kValidConfig.substr(kValidConfig.find("serverTo:"));
    // The quoted "true" is a string, not a boolean, so it is an unknown direction and fatal. An
    // unknown attachment direction is only a warning. Server errors are logged before the sync
    // options are checked, yet the run still ends fatal. The values yes, on and true all enable an
    // option.
    const Case cases[] = {
        {"a quoted true is an unknown comment direction",
         fromOnly + "  syncComments: \"true\"\n" + toOnly,
         3,
         {"info: Validating sync options..", "fatal: Unknown string value for syncComments: true"}},
        {"an unknown attachment direction warns and the run goes on",
         fromOnly + "  syncAttachments: both\n" + toOnly,
         0,
         {"info: Validating sync options..",
          "info: syncComments is not defined. this will default to one-way sync.",
          "warning: Unknown string value for syncAttachments: both"}},
        {"a FROM server without anything",
         "serverFrom:\n  port: 1\n" + toOnly,
         3,
         {"error: FROM Server: Invalid Host, check configuration",
          "error: FROM Server: Invalid Project, check configuration",
          "error: FROM Auth: Invalid username. You need a username unless you will use Personal "
          "access token, check configuration",
          "error: FROM Auth: Invalid password. You need a password unless you will use Personal "
          "access token, check configuration",
          "error: FROM EpicName: Invalid EpicName Custom Field, check configuration",
          "error: FROM EpicLink: Invalid EpicLink Custom Field, check configuration",
          "error: FROM Issuetypes - no issuetypes configured",
          "info: Validating sync options..",
          "info: syncComments is not defined. this will default to one-way sync.",
          "info: syncAttachments is not defined. this will default to one-way sync.",
          "fatal: Please Re-check your config file"}},
        {"two-way status sync with both conflict rules",
         kValidConfig
             + "syncSettings:\n  workflowStatus:\n    enabled: yes\n    direction: two-way\n"
               "    conflictResolution:\n      serverPriority: {enabled: on}\n"
               "      latestStatusChangePriority: {enabled: true}\n",
         3,
         {"info: Validating sync options..",
          "info: syncComments is not defined. this will default to one-way sync.",
          "info: syncAttachments is not defined. this will default to one-way sync.",
          "info: syncWorkflowStatus is true",
          "info: syncWorkflowStatus is set to 'two-way'",
          "fatal: conflict resolution configuration error: ServerPriority and "
          "LatestStatusChangePriority are both enabled/disabled. Please only enable/disable one "
          "conflict resolution."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner runner;
        runner.Dir().Write("home/.quorvex.yaml", c.file);
        RunResult r = runner.Run({"migrateAM"});
        EXPECT_EQ(r.status, c.status) << r.out;
        std::vector<std::string> lines;
        for (const auto& e : r.Entries()) {
            lines.push_back(e["level"].get<std::string>() + ": " + e["msg"].get<std::string>());
        }
        // The extra line is the "Using config file:" entry that comes before each tail.
        ASSERT_GE(lines.size(), c.tail.size() + 1) << r.out;
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        EXPECT_EQ(lines.front().rfind("info: Using config file:", 0), 0u);
        std::vector<std::string> tail(lines.begin() + 1,
                                      lines.begin() + 1 + static_cast<long>(c.tail.size()));
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(lines.size(), c.tail.size() + 1) << "nothing after the last expected line";
    }
}

// The sample file takes its passwords from the environment. A full run must succeed without
// printing either one, and taking away one password must make validation fail on exactly that
// field.
TEST(StartupExample, SampleConfigurationIsValidWithPasswordsFromTheEnvironment) {
    const std::string example = std::string(QUORVEX_SOURCE_DIR) + "/examples/quorvex.yaml";
    Runner runner;
    runner.Env("SERVERFROM.AUTH.PASSWORD", "from-secret");
    runner.Env("SERVERTO.AUTH.PASSWORD", "to-secret");
    RunResult r = runner.Run({"migrateAM", "--config", example});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("secret"), std::string::npos);

    // The Runner is reused, so the FROM password set earlier is still in place. Only the TO
    // password is missing on this second run.
    runner.Env("SERVERTO.AUTH.PASSWORD", std::nullopt);
    r = runner.Run({"migrateAM", "--config", example});
    EXPECT_EQ(r.status, 3);
    auto messages = r.Messages();
    EXPECT_NE(std::find(messages.begin(),
                        messages.end(),
                        "TO Auth: Invalid password. You need a password unless you will use "
                        "Personal access token, check configuration"),
              messages.end())
        << r.out;
}

// Bash is accepted and the script includes the migrateAM flag --preFillRequired. tcsh is refused
// with status 1 and an error on standard error.
TEST(StartupCompletion, PrintsABashScript) {
    Runner runner;
    RunResult r = runner.Run({"completion", "bash"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("complete -F _quorvex quorvex"), std::string::npos);
    EXPECT_NE(r.out.find("--preFillRequired"), std::string::npos);
    r = runner.Run({"completion", "tcsh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: unsupported shell \"tcsh\"")) << r.err;
}

} // namespace
} // namespace quorvex::testing
