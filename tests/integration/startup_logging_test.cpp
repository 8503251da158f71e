// The log of the real binary: JSON lines on standard output and in ./quorvex.log, the
// decoration fields of every entry after start-up, the TCP endpoint, and the per-run
// text log of `config get`.
#include "core/text.hpp"
#include "jira_sim.hpp"
#include "support/startup_run.hpp"
#include "support/tcp_endpoint.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::testing {
namespace {

// Builds a configuration with both sides on port 1, where the test expects nothing to answer, so a
// push fails with status 1. Both passwords contain "secret", which the first test searches the log
// for. The extra text is appended after the last top-level key, so it must be whole top-level YAML
// lines that end in a newline.
std::string config(const std::string& extra = "") {
    return "serverFrom:\n"
           "  host: 127.0.0.1\n"
           "  port: 1\n"
           "  scheme: http\n"
           "  projectkey: FROMP\n"
           "  auth: {username: sync, password: from-secret}\n"
           "  customFields: {epicName: customfield_10011, epicLink: customfield_10014}\n"
           "  issueTypes: {story: '10001'}\n"
           "serverTo:\n"
           "  host: localhost\n"
           "  port: 1\n"
           "  scheme: http\n"
           "  projectkey: TOP\n"
           "  auth: {username: sync, password: to-secret}\n"
           "  customFields: {epicName: customfield_20011, epicLink: customfield_20014}\n"
           "  issueTypes: {story: '20001'}\n"
           // Probing makes a real push stop at once on the closed ports above.
           "isProbingEnabled: true\n"
           + extra;
}

// Keys that every entry written after start-up must carry. pushJQL is among them even when the
// configuration has none; it then holds an empty string.
const char* const kDecoration[] = {
    "serverfrom.host", "serverto.host", "serverfrom.projectkey", "serverto.projectkey", "pushJQL"};

TEST(StartupLogging, StandardOutputAndLogFileHoldTheSameJSONLines) {
    Runner runner;
    runner.Dir().Write("home/.quorvex.yaml", config());
    RunResult r = runner.Run({"pushIssues"});
    ASSERT_FALSE(r.out.empty());
    // Standard output and the default log file must match byte for byte, not just in content.
    EXPECT_EQ(r.out, r.logFile);
    // The source location must be a relative path under src/ with a line number, such as
    // src/cli/push.cpp:42.
    std::regex file(R"(src/[a-z_/]+\.cpp:\d+)");
    // An RFC 3339 time: fractional seconds of one to nine digits are optional, and the zone is
    // either Z or an offset such as +02:00.
    std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))");
    for (const auto& line : r.OutLines()) {
        auto entry = DecodeJSON(line);
        ASSERT_TRUE(entry) << line;
        EXPECT_TRUE(std::regex_match(entry->value("file", ""), file)) << line;
        EXPECT_TRUE(std::regex_match(entry->value("time", ""), time)) << line;
        EXPECT_TRUE(entry->contains("level") && entry->contains("msg")) << line;
        // Each line is scanned as raw text, so a password would be caught in any field, not only
        // in msg.
        EXPECT_EQ(line.find("secret"), std::string::npos) << "a password reached the log";
    }
}

// The log of a failed run is what a user reports: commands that neither push nor report leave
// it alone, and the next run adds to it.
TEST(StartupLogging, TheRunLogIsAppendedToAndKeptByCommandsThatDoNotRun) {
    Runner runner;
    runner.Dir().Write("home/.quorvex.yaml", config());
    const std::string earlier = "an earlier run\n";
    runner.Dir().Write("work/quorvex.log", earlier);
    const RunResult push = runner.Run({"pushIssues"});
    // The closed port makes the push fail, yet it still writes its log.
    EXPECT_EQ(push.status, 1);
    ASSERT_FALSE(push.out.empty());
    // The earlier text must still come first, so the log is opened for appending, not truncated.
    EXPECT_EQ(push.logFile, earlier + push.out);

    // Every one of these ends before any log is written, including the one with an unknown flag.
    const std::vector<std::vector<std::string>> leaveIt = {{"--version"},
                                                           {"--help"},
                                                           {"pushIssues", "--help"},
                                                           {"help"},
                                                           {"completion", "bash"},
                                                           {"pushIssues", "--bogus"}};
    for (const auto& args : leaveIt) {
        // Labels the case with its first one or two arguments, for example "completion bash" or
        // "--help".
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const RunResult r = runner.Run(args);
        // The same runner keeps its work folder, so the file checked here is the one the failed
        // push extended.
        EXPECT_EQ(r.logFile, earlier + push.out);
    }
}

TEST(StartupLogging, TheRunLogGoesWhereTheFlagOrTheConfigurationSays) {
    struct Case {
        const char* name;
        std::string extra; // configuration
        std::vector<std::string> args;
        const char* written; // below the working folder
    };

    // The configuration names the file under logs.file, and the flag wins when both are given.
    const Case cases[] = {
        {"the flag", "", {"--log-file", "logs/run.log"}, "logs/run.log"},
        {"the configuration", "logs: {file: logs/conf.log}\n", {}, "logs/conf.log"},
        {"the flag over the configuration",
         "logs: {file: logs/conf.log}\n",
         {"--log-file", "logs/run.log"},
         "logs/run.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runner runner;
        runner.Dir().Write("home/.quorvex.yaml", config(c.extra));
        // The logs folder is made beforehand, because a log file in a missing folder ends the
        // start, as the next test shows.
        std::filesystem::create_directories(runner.Work() / "logs");
        std::vector<std::string> args = {"pushIssues"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runner.Run(args);
        EXPECT_EQ(r.status, 1);
        std::ifstream in(runner.Work() / c.written);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(written, r.out);
        // Once a path is named, the default file in the work folder must not be created at all.
        EXPECT_FALSE(std::filesystem::exists(runner.Work() / "quorvex.log"));
        // Only the chosen file may exist; with the flag over the configuration, logs/conf.log must
        // be absent.
        for (const char* other : {"logs/run.log", "logs/conf.log"}) {
            EXPECT_EQ(std::filesystem::exists(runner.Work() / other),
                      other == std::string(c.written))
                << other;
        }
    }
}

TEST(StartupLogging, ALogFileThatCannotBeWrittenEndsTheStartNamingItsFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* said;
    };

    const Case cases[] = {
        {"a missing folder",
         {"pushIssues", "--log-file", "gone/run.log"},
         "cannot write the log file gone/run.log in the folder gone (open gone/run.log: No such "
         "file or directory): name a file in a writable folder with --log-file or the "
         "configuration's logs.file"},
        {"a folder in the file's place",
         {"config", "check"},
         "cannot write the log file ./quorvex.log in the folder . (open ./quorvex.log: Is a "
         "directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runner runner;
        runner.Dir().Write("home/.quorvex.yaml", config());
        // A folder named quorvex.log takes the default file's place. This is what the second case
        // hits; the first case names its own file, so the folder is never touched.
        std::filesystem::create_directories(runner.Work() / "quorvex.log");
        const RunResult r = runner.Run(c.args);
        // Status 3 marks a start-up error, unlike status 1 for a failed push. The message goes to
        // standard error in text form, because no log file could be opened.
        EXPECT_EQ(r.status, 3) << "a start-up error";
        EXPECT_NE(r.err.find(std::string("level=FATAL msg=\"") + c.said), std::string::npos)
            << r.err;
    }
}

TEST(StartupLogging, EntriesAfterStartUpCarryTheDecorationFields) {
    struct Case {
        std::string name;
        std::string extra;
        // A value of nullopt removes the variable from the child's environment instead of setting
        // it.
        std::map<std::string, std::optional<std::string>> env;
        std::map<std::string, std::string> fields;
        std::optional<std::string> buildURL;
    };

    const Case cases[] = {
        {"from the file, pushJQL missing",
         "",
         {},
         {{"serverfrom.host", "127.0.0.1"},
          {"serverto.host", "localhost"},
          {"serverfrom.projectkey", "FROMP"},
          {"serverto.projectkey", "TOP"},
          {"pushJQL", ""}},
         std::nullopt},
        {"environment overrides and a build job address",
         "pushJQL: project = FROMP\n",
         {{"SERVERFROM.HOST", "127.0.0.9"}, {"bamboo_buildResultsUrl", "https://ci.example/b/1"}},
         {{"serverfrom.host", "127.0.0.9"}, {"pushJQL", "project = FROMP"}},
         "https://ci.example/b/1"},
        {"an empty build job address still gives the field, a number its text",
         "pushJQL: 42\n",
         {{"bamboo_buildResultsUrl", ""}},
         {{"pushJQL", "42"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner runner;
        runner.Dir().Write("home/.quorvex.yaml", config(c.extra));
        for (const auto& [name, value] : c.env) {
            runner.Env(name, value);
        }
        RunResult r = runner.Run({"pushIssues"});
        auto entries = r.Entries();
        ASSERT_FALSE(entries.empty()) << r.out << r.err;
        // Validation logs before the hooks exist; whatever comes after them is decorated.
        const Json& last = entries.back();
        for (const char* key : kDecoration) {
            EXPECT_TRUE(last.contains(key)) << key << " in " << last.dump();
        }
        for (const auto& [key, want] : c.fields) {
            // Each expected field is compared as a JSON string. A missing key yields a null Json
            // and fails the comparison.
            EXPECT_EQ(last.value(key, Json()), want) << key;
        }
        if (c.buildURL) {
            EXPECT_EQ(last.value("buildURL", Json()), *c.buildURL);
        } else {
            // With no build job variable set at all, the field must be absent rather than empty.
            EXPECT_FALSE(last.contains("buildURL"));
        }
        EXPECT_FALSE(entries.front().contains("serverfrom.host")) << "start-up lines are plain";
    }
}

TEST(StartupLogging, TCPEndpointReceivesEachEntryAsOneLineOnItsOwnConnection) {
    TCPEndpoint endpoint;
    Runner runner;
    runner.Dir().Write("home/.quorvex.yaml",
                       config("syslogendpoint: " + endpoint.Address() + "\n"));
    RunResult r = runner.Run({"pushIssues"});
    auto got = endpoint.Received();
    // At least two receptions are needed: the empty start-up test connection plus one or more
    // entries.
    ASSERT_GE(got.size(), 2u) << r.out;
    EXPECT_EQ(got.front(), "") << "the start-up test connection sends nothing";
    got.erase(got.begin());
    auto lines = r.OutLines();
    ASSERT_GE(lines.size(), got.size());
    // The entries sent are the last ones written, in the same order and bytes.
    size_t first = lines.size() - got.size();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], lines[first + i] + "\n");
        // Each connection carries exactly one newline, so no entry is split or merged with
        // another.
        EXPECT_EQ(std::count(got[i].begin(), got[i].end(), '\n'), 1);
    }
}

TEST(StartupLogging, DeadTCPEndpointCostsOneWarning) {
    std::string address;
    {
        // The endpoint goes out of scope before the run. Its address is then used as one the test
        // treats as having no listener.
        TCPEndpoint gone;
        address = gone.Address();
    }
    Runner runner;
    runner.Dir().Write("home/.quorvex.yaml", config("syslogendpoint: " + address + "\n"));
    RunResult r = runner.Run({"pushIssues"});
    int warnings = 0;
    for (const auto& e : r.Entries()) {
        // Matched by prefix, because the warning's text goes on past this sentence.
        if (e.value("msg", "").starts_with("Connection to the TCP logging endpoint failed. ")) {
            ++warnings;
            EXPECT_EQ(e["level"], "warning");
        }
    }
    // Many entries are written, but a dead endpoint must give only one warning, not one per entry.
    EXPECT_EQ(warnings, 1) << r.out;
    EXPECT_EQ(r.err.find("Failed to fire hook"), std::string::npos);
}

// A Server site for one side of `config get`: its project, and the user of that side.
std::unique_ptr<jirasim::Site> reportSite(const std::string& project, const std::string& password) {
    // Each site has the user "sync" with that side's password and one project. It also has the two
    // epic fields under the ids the serverFrom configuration names.
    auto site =
        jirasim::Site::Start(Json{{"users", {{{"name", "sync"}, {"password", password}}}},
                                  {"projects", {{{"key", project}}}},
                                  {"fields",
                                   {{{"id", "customfield_10011"}, {"name", "Epic Name"}},
                                    {{"id", "customfield_10014"}, {"name", "Epic Link"}}}}});
    // EXPECT is used rather than ASSERT, because gtest's ASSERT macros can only be used in
    // functions that return void. A failure returns nullptr, which the caller's ASSERT stops on.
    EXPECT_TRUE(site) << site.error().text();
    return site ? std::move(*site) : nullptr;
}

TEST(StartupLogging, ConfigGetSwitchesToAPerRunTextLog) {
    auto from = reportSite("FROMP", "from-secret");
    auto to = reportSite("TOP", "to-secret");
    ASSERT_TRUE(from && to);
    // The two sides of the configuration, pointed at the two sites.
    std::string yaml = config("logs:\n  directory: logs\n");
    const std::string port = "port: 1\n";
    // Two "port: 1" lines exist, one per side. The first is replaced with the source site's port,
    // then the search resumes past it for the target side's line.
    const auto fromPort = yaml.find(port);
    yaml.replace(fromPort, port.size(), "port: " + std::to_string(from->Port()) + "\n");
    yaml.replace(
        yaml.find(port, fromPort + 1), port.size(), "port: " + std::to_string(to->Port()) + "\n");
    // 15 is the length of "host: localhost", which is replaced so both sides reach the local
    // sites.
    yaml.replace(yaml.find("host: localhost"), 15, "host: 127.0.0.1");
    Runner runner;
    runner.Dir().Write("home/.quorvex.yaml", yaml);
    std::filesystem::create_directories(runner.Work() / "logs");
    RunResult r = runner.Run({"config", "get"});
    // Unlike a push against closed ports, config get must succeed once both sites answer.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(runner.Work() / "logs")) {
        names.push_back(f.path().filename().string());
    }
    // Exactly one file is expected, so the run made a single per-run log in the configured
    // directory.
    ASSERT_EQ(names.size(), 1u);
    // The name holds the command, a three-letter month, a two-digit day, a four-digit year, then
    // six time digits and am or pm.
    std::regex name(R"(mirrant-config-get-[A-Z][a-z]{2}-\d\d-\d{4}_\d{6}(am|pm)\.log)");
    EXPECT_TRUE(std::regex_match(names[0], name)) << names[0];
    // From the switch on, standard output carries text lines.
    std::regex text(R"re(time="[^"]+" level=[A-Z]+ msg=".*" file="src/[a-z_/]+\.cpp")re");
    auto lines = r.OutLines();
    ASSERT_FALSE(lines.empty());
    // Only the last line is checked; earlier lines may still be JSON from before the switch.
    EXPECT_TRUE(std::regex_match(lines.back(), text)) << lines.back();
}

} // namespace
} // namespace quorvex::testing
