// The first mistakes of a new configuration, in whole runs of the real binary against jira-sim:
// each ends the run at once with exit status 1 and a line that says what to change, after
// at most one request to the site (a refused login is not tried again).
#include "support/push_run.hpp"

#include <gtest/gtest.h>

namespace quorvex::pushtest {
namespace {

// Whether a line of the run's standard output (either log form) holds text.
bool saidSomewhere(const testing::RunResult& run, const std::string& text) {
    for (const std::string& line : run.OutLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(Mistakes, EachEndsTheRunAtOnceWithTheKeyToChange) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::function<void(Json&, const jirasim::Site&)> plant;
        std::string line; // empty: the refused login's line
        size_t fromRequests;
        Json sourcePatch = Json::object(); // of the source site's seed
    };

    const auto port = [](const jirasim::Site& s) { return std::to_string(s.Port()); };
    const std::vector<std::string> push = {"pushIssues"};
    const std::vector<std::string> get = {"config", "get"};
    const std::vector<std::string> check = {"config", "check"};
    const auto wrongPassword = [](Json& c, const jirasim::Site&) {
        c["serverFrom"]["auth"]["password"] = "not-the-password";
    };
    const auto refused = [&](const jirasim::Site& s) {
        return "127.0.0.1:" + port(s)
               + " refused the login of user 'sync' on the first request (401 Unauthorized): "
                 "check auth.username and auth.password of this site";
    };
    const auto noChange = [](Json&, const jirasim::Site&) {};
    // The sync user has failed to log in as often as the site allows: every login of the
    // user, right password or wrong, waits for a CAPTCHA answered in a browser.
    const Json behindCaptcha = {{"captchaAfterFailedLogins", 3},
                                {"users",
                                 {{{"name", "sync"},
                                   {"accountId", "acc-sync"},
                                   {"displayName", "Sync Robot"},
                                   {"password", "sync-secret"},
                                   {"failedLogins", 3}}}}};
    const auto captchaLine = [&](const jirasim::Site& s) {
        return "127.0.0.1:" + port(s)
               + " wants a CAPTCHA answered before it accepts another login of user 'sync' (403 "
                 "Forbidden, too many failed logins): log in once in a browser as that user and "
                 "answer the CAPTCHA, or have a Jira administrator reset the user's failed login "
                 "count";
    };
    const Case cases[] = {
        {"a wrong password, pushing", push, wrongPassword, "", 1},
        {"a wrong password, reporting", get, wrongPassword, "", 1},
        {"a wrong password, checking", check, wrongPassword, "", 1},
        {"a login behind a CAPTCHA, pushing", push, noChange, "captcha", 1, behindCaptcha},
        {"a login behind a CAPTCHA, reporting", get, noChange, "captcha", 1, behindCaptcha},
        {"a scheme in the host",
         push,
         [](Json& c, const jirasim::Site&) { c["serverFrom"]["host"] = "http://127.0.0.1"; },
         "serverFrom.host \\\"http://127.0.0.1\\\" holds a scheme (write http under "
         "serverFrom.scheme): write the host name alone there (host: 127.0.0.1)",
         0},
        {"a trailing slash in the host",
         get,
         [](Json& c, const jirasim::Site&) { c["serverFrom"]["host"] = "127.0.0.1/"; },
         "serverFrom.host \\\"127.0.0.1/\\\" holds a path (a host name ends without /): write the "
         "host name alone there (host: 127.0.0.1)",
         0},
        {"a context path in the host",
         push,
         [](Json& c, const jirasim::Site&) { c["serverFrom"]["host"] = "127.0.0.1/jira"; },
         "serverFrom.host \\\"127.0.0.1/jira\\\" holds a path (write /jira under "
         "serverFrom.path): write the host name alone there (host: 127.0.0.1)",
         0},
        {"https against a plain http port, pushing",
         push,
         [](Json& c, const jirasim::Site&) { c["serverFrom"]["scheme"] = "https"; },
         "(the site does not answer in TLS on this port: check the scheme (http or https) and the "
         "port of this site)",
         0},
        {"https against a plain http port, reporting",
         get,
         [](Json& c, const jirasim::Site&) { c["serverFrom"]["scheme"] = "https"; },
         "(the site does not answer in TLS on this port: check the scheme (http or https) and the "
         "port of this site)",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRun run(false, {SeedIssue("Task", "One", {{"key", "SRC-1"}})}, true, {}, c.sourcePatch);
        ASSERT_TRUE(run.from && run.to);
        c.plant(run.config, *run.from);
        run.runner.Env("QUORVEX_TEST_NOW", "2024-03-05T13:07:09.123+0000");
        const auto path = WriteConfig(run.runner.Dir().Path(), run.config);
        std::vector<std::string> args = c.command;
        args.insert(args.end(), {"--config", path.string()});
        const testing::RunResult result = run.runner.Run(args);
        // A mistake in the file itself stops the start; the others stop the run.
        const int status = c.line.starts_with("serverFrom.host") ? 3 : 1;
        EXPECT_EQ(result.status, status) << result.out << result.err;
        const std::string line = c.line.empty()        ? refused(*run.from)
                                 : c.line == "captcha" ? captchaLine(*run.from)
                                                       : c.line;
        EXPECT_TRUE(saidSomewhere(result, line)) << line << "\n" << result.out << result.err;
        EXPECT_EQ(run.from->Journal().size(), c.fromRequests);
        EXPECT_TRUE(run.to->Journal().empty());
    }
}

// A refused login costs the account one failed login, not eleven: on a site that asks for a
// CAPTCHA after two failures in a row, the right password still works after the wrong one.
TEST(Mistakes, ARefusedLoginIsOneFailedLogin) {
    PushRun run(false,
                {SeedIssue("Task", "One", {{"key", "SRC-1"}})},
                true,
                {},
                {{"captchaAfterFailedLogins", 2}});
    ASSERT_TRUE(run.from && run.to);
    const std::string password = run.config["serverFrom"]["auth"]["password"];
    run.config["serverFrom"]["auth"]["password"] = "not-the-password";
    const testing::RunResult wrong = run.Push();
    EXPECT_EQ(wrong.status, 1) << wrong.out << wrong.err;
    EXPECT_EQ(run.from->Journal().size(), 1u);
    run.config["serverFrom"]["auth"]["password"] = password;
    const testing::RunResult right = run.Push();
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "One (SRC-1)").size(), 1u);
}

} // namespace
} // namespace quorvex::pushtest
