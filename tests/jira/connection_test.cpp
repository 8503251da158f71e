#include "core/text.hpp"
#include "http/client.hpp"
#include "http/transport.hpp"
#include "jira/base_client.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "log/logger.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvex::jira {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::LoopbackServer;

struct Env {
    FakeClock clock;
    std::ostringstream lines;
    std::vector<std::string> errors;

    ConnectionEnv get() {
        ConnectionEnv env;
        env.clock = &clock;
        env.stderrLines = &lines;
        env.errorLog = [this](std::string_view m) { errors.emplace_back(m); };
        return env;
    }
};

config::Server siteAt(const LoopbackServer& s) {
    config::Server server;
    server.host = "127.0.0.1";
    server.port = s.port;
    server.scheme = "http";
    server.projectkey = "ABC";
    return server;
}

TEST(Connection, BearerWinsOverBasicAndThePathKeepsTheContext) {
    LoopbackServer s;
    std::vector<std::string> auth;
    s.server.Get("/jira/rest/api/2/field",
                 [&](const httplib::Request& req, httplib::Response& res) {
                     auth.push_back(req.get_header_value("Authorization"));
                     res.set_content("[]", "application/json");
                 });
    s.Start();
    Env env;
    config::Server server = siteAt(s);
    server.path = "/jira";
    server.auth.username = "user";
    server.auth.password = "pass";
    for (std::string token : {"pat-token", ""}) {
        server.auth.personalAccessToken = token;
        auto client =
            CreateCustomJiraClient(server, std::make_shared<http::Transport>(), env.get());
        ASSERT_TRUE(client) << client.error().text();
        Json fields;
        auto r = (*client)->Do(*(*client)->NewRequest("GET", "/rest/api/2/field"), &fields);
        ASSERT_TRUE(r) << r.err->text();
    }
    EXPECT_EQ(auth, (std::vector<std::string>{"Bearer pat-token", "Basic dXNlcjpwYXNz"}));
}

// A site that answers A-0, refuses A-1 and does not know A-2.
void unauthorizedAndMissingRoutes(LoopbackServer& s) {
    s.server.Get("/rest/api/2/issue/A-0", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"key": "A-0"})", "application/json");
    });
    s.server.Get("/rest/api/2/issue/A-1",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
    s.server.Get("/rest/api/2/issue/A-2",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
}

TEST(Connection, RestClientRetriesUnauthorizedOnceTheSiteAcceptedTheLoginButNotMissing) {
    LoopbackServer s;
    unauthorizedAndMissingRoutes(s);
    s.Start();
    Env env;
    config::Server server = siteAt(s);
    auto bundle = New(&server, std::make_shared<http::Transport>(), env.get());
    ASSERT_TRUE(bundle);
    auto client = NewClient((*bundle)->Client, s.URL());
    ASSERT_TRUE(client);

    Issue issue;
    auto missing = (*client)->Do(*(*client)->NewRequest("GET", "rest/api/2/issue/A-2"), &issue);
    EXPECT_EQ(s.Requests(), 1);
    EXPECT_EQ(StatusCodeOf(*missing.err), 404);
    ASSERT_TRUE((*client)->Do(*(*client)->NewRequest("GET", "rest/api/2/issue/A-0"), &issue));

    auto denied = (*client)->Do(*(*client)->NewRequest("GET", "rest/api/2/issue/A-1"), &issue);
    EXPECT_EQ(s.Requests(), 13);
    EXPECT_FALSE(denied.resp);
    EXPECT_EQ(NewJiraError(denied.resp.get(), *denied.err).text(),
              "No response returned: GET " + s.URL("/rest/api/2/issue/A-1")
                  + " giving up after 11 attempt(s)");
    EXPECT_EQ(env.errors, std::vector<std::string>(11, "400s error codes"));
    EXPECT_EQ(env.clock.Sleeps().size(), 10u);
}

TEST(Connection, ALoginRefusedBeforeTheSiteAcceptedAnyRequestEndsTheRunAtOnce) {
    struct Case {
        const char* name;
        bool report; // the report's bundle, else the push's
        std::string token;
        const char* want;
    };

    const Case cases[] = {
        {"push, user and password",
         false,
         "",
         "127.0.0.1:%d/jira refused the login of user 'sync' on the first request (401 "
         "Unauthorized): check auth.username and auth.password of this site (on Cloud the "
         "password is an API token). Not tried again: repeated failed logins lock a Jira Server "
         "account behind a CAPTCHA."},
        {"report, token",
         true,
         "a-token",
         "127.0.0.1:%d/jira refused the personal access token on the first request (401 "
         "Unauthorized): check auth.personalAccessToken of this site. Not tried again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer s;
        s.server.Get("/jira/rest/api/2/issue/A-1",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
        s.Start();
        Env env;
        config::Server server = siteAt(s);
        server.path = "/jira";
        server.auth = {c.token, "sync", "wrong", ""};
        auto transport = std::make_shared<http::Transport>();
        auto bundle = c.report ? NewMirrantAuth(&server, transport, env.get())
                               : New(&server, transport, env.get());
        ASSERT_TRUE(bundle);
        auto client = NewClient((*bundle)->Client, s.URL("/jira"));
        ASSERT_TRUE(client);
        log::ScopedCapture capture;
        Issue issue;
        EXPECT_THROW(
            (void)(*client)->Do(*(*client)->NewRequest("GET", "rest/api/2/issue/A-1"), &issue),
            log::FatalExit);
        EXPECT_EQ(s.Requests(), 1);
        EXPECT_TRUE(env.clock.Sleeps().empty());
        ASSERT_EQ(capture.Entries().size(), 1u);
        EXPECT_EQ(capture.Entries()[0]["level"], "fatal");
        EXPECT_EQ(capture.Entries()[0]["msg"], Sprintf(c.want, s.port));
    }
}

// Jira Server's answer while a user's logins wait for a CAPTCHA: every request of the user is
// refused, right password or wrong, so the run ends at the first such answer, whenever it
// comes; a 403 that says nothing of a CAPTCHA is the request's own refusal.
TEST(Connection, ASiteThatWantsACaptchaEndsTheRunAtOnceWhenever) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> headers;
        bool ends;
    };

    const Case cases[] = {
        {"both headers",
         {{"X-Seraph-LoginReason", "AUTHENTICATION_DENIED"},
          {"X-Authentication-Denied-Reason", "CAPTCHA_CHALLENGE; login-url=http://h/login.jsp"}},
         true},
        {"the denied reason alone",
         {{"X-Authentication-Denied-Reason", "captcha_challenge"}},
         true},
        {"the login reason alone", {{"X-Seraph-LoginReason", "AUTHENTICATION_DENIED"}}, true},
        {"a plain refusal", {}, false},
        {"a failed login's reason", {{"X-Seraph-LoginReason", "AUTHENTICATED_FAILED"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer s;
        s.server.Get("/rest/api/2/issue/A-0", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"key": "A-0"})", "application/json");
        });
        s.server.Get("/rest/api/2/issue/A-1", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 403;
            for (const auto& [name, value] : c.headers) {
                res.set_header(name, value);
            }
        });
        s.Start();
        Env env;
        config::Server server = siteAt(s);
        server.auth = {"", "sync", "right", ""};
        auto bundle = New(&server, std::make_shared<http::Transport>(), env.get());
        ASSERT_TRUE(bundle);
        auto client = NewClient((*bundle)->Client, s.URL());
        ASSERT_TRUE(client);
        Issue issue;
        ASSERT_TRUE((*client)->Do(*(*client)->NewRequest("GET", "rest/api/2/issue/A-0"), &issue));
        log::ScopedCapture capture;
        auto refused = [&] {
            return (*client)->Do(*(*client)->NewRequest("GET", "rest/api/2/issue/A-1"), &issue);
        };
        if (c.ends) {
            EXPECT_THROW((void)refused(), log::FatalExit);
            ASSERT_EQ(capture.Entries().size(), 1u);
            EXPECT_EQ(capture.Entries()[0]["msg"],
                      Sprintf("127.0.0.1:%d wants a CAPTCHA answered before it accepts another "
                              "login of user 'sync' (403 Forbidden, too many failed logins): log "
                              "in once in a browser as that user and answer the CAPTCHA, or have "
                              "a Jira administrator reset the user's failed login count; then "
                              "check auth.password of this site. Not tried again.",
                              s.port));
        } else {
            EXPECT_EQ(StatusCodeOf(*refused().err), 403);
        }
        EXPECT_EQ(s.Requests(), 2);
        EXPECT_TRUE(env.clock.Sleeps().empty());
    }
}

TEST(Connection, AttachmentClientHasOneLongLimit) {
    struct Case {
        std::int64_t minutes;
        std::chrono::milliseconds limit;
    };

    for (auto c : {Case{5, 300s}, Case{0, 1800s}}) {
        config::Server server;
        server.host = "h";
        server.attachmentTimeoutMinutes = c.minutes;
        Env env;
        auto bundle = New(&server, std::make_shared<http::Transport>(), env.get());
        ASSERT_TRUE(bundle);
        EXPECT_EQ((*bundle)->AttachmentClient->Timeout(), c.limit);
        EXPECT_EQ((*bundle)->Client->Timeout(), 0s); // the limit is per attempt, inside the retries
    }
    auto report = NewMirrantAuth(nullptr, std::make_shared<http::Transport>());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().text(), "New MirrantAuth: server is required");
    EXPECT_EQ(New(nullptr, std::make_shared<http::Transport>()).error().text(),
              "server is required");
    config::Server server;
    EXPECT_EQ(New(&server, nullptr).error().text(),
              "failed to configure retry client: transport cannot be nil");
}

TEST(Connection, SessionClientSendsCookiesBack) {
    LoopbackServer s;
    std::string cookie;
    s.server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "atlassian.xsrf.token=t1; Path=/");
        res.set_content("{}", "application/json");
    });
    s.server.Get("/form", [&](const httplib::Request& req, httplib::Response& res) {
        cookie = req.get_header_value("Cookie");
        res.set_content("<html/>", "text/html");
    });
    s.Start();
    Env env;
    auto client = CreateCustomJiraClientWithSession(
        siteAt(s), std::make_shared<http::Transport>(), env.get());
    ASSERT_TRUE(client);
    ASSERT_TRUE((*client)->LoadPage(*(*client)->NewRequest("GET", "login")));
    ASSERT_TRUE((*client)->LoadPage(*(*client)->NewRequest("GET", "form")));
    EXPECT_EQ(cookie, "atlassian.xsrf.token=t1");
}

TEST(Connection, ProxyLineOnlyForTheSideThatHasOne) {
    config::Config conf;
    conf.serverFrom.proxyServer = "http://proxyuser:s3cret@proxy.local:3128";
    Env env;
    auto from = std::make_shared<http::Transport>();
    auto to = std::make_shared<http::Transport>();
    ASSERT_TRUE(PrepareClientTransport(conf, from, to, env.get()));
    // "2024/03/05 00:00:00 " in local time, then the proxy without its credentials.
    std::string line = env.lines.str();
    EXPECT_EQ(line.substr(20), "ProxyServer is set on ServerFrom: http://proxy.local:3128\n");
    EXPECT_EQ(
        line.size(),
        20 + std::string("ProxyServer is set on ServerFrom: http://proxy.local:3128\n").size());
    ASSERT_TRUE(from->Proxy());
    EXPECT_EQ(from->Proxy()->Host, "proxy.local:3128");
    EXPECT_FALSE(to->Proxy());

    conf.serverTo.proxyServer = "http://proxy:port/";
    auto bad = PrepareClientTransport(conf, from, to, env.get());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with(
        "prepareTransport toProxyURL: getProxyURL parsing proxy url: "));
}

TEST(Connection, ServerURLs) {
    struct Case {
        const char* scheme;
        bool cloud;
        std::int64_t port;
        const char* path;
        const char* url;
        bool line;
    };

    const Case cases[] = {
        {"http", true, 0, "", "http://jira.example.com", false},
        {"", true, 0, "", "https://jira.example.com", false},
        {"", false, 8443, "jira", "https://jira.example.com:8443/jira", true},
        {"http", false, 8080, "/ctx", "http://jira.example.com:8080/ctx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        config::Server server;
        server.host = "jira.example.com";
        server.scheme = c.scheme;
        server.isCloud = c.cloud;
        server.port = c.port;
        server.path = c.path;
        Env env;
        auto url = GetAndValidateServerURL(server, env.get());
        ASSERT_TRUE(url);
        EXPECT_EQ(url->String(), c.url);
        EXPECT_EQ(env.lines.str().find(
                      "Scheme for server (jira.example.com) was not set. Defaulting to https\n")
                      != std::string::npos,
                  c.line);
    }
}

TEST(BaseClient, ReadsWithItsQueryAndTurnsFailuresIntoJiraErrors) {
    LoopbackServer s;
    std::string query;
    s.server.Get(
        "/rest/api/3/issue/createmeta", [&](const httplib::Request& req, httplib::Response& res) {
            query = req.target.substr(req.target.find('?') + 1);
            res.set_content(R"({"projects":[{"key":"ABC","issuetypes":[{"id":"1","name":"Epic",
            "fields":{"summary":{"required":true}}}]}]})",
                            "application/json");
        });
    s.server.Get("/rest/api/2/project/NOPE", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"errorMessages":["No project could be found with key 'NOPE'."]})",
                        "application/json");
    });
    s.Start();
    auto base = BaseClient::New(nullptr, s.URL());
    ASSERT_TRUE(base);
    http::QueryValues q{{"projectKeys", "ABC"}, {"expand", "projects.issuetypes.fields"}};
    auto meta = (*base)->Get<BaseCreateMetaInfo>("rest/api/3/issue/createmeta?dropped=1", &q);
    ASSERT_TRUE(meta) << meta.err->text();
    EXPECT_EQ(query, "expand=projects.issuetypes.fields&projectKeys=ABC");
    ASSERT_EQ(meta.value.Projects.size(), 1u);
    EXPECT_EQ(meta.value.Projects[0].IssueTypes[0].Name, "Epic");
    EXPECT_TRUE(meta.value.Projects[0].IssueTypes[0].Fields.contains("summary"));

    auto project = (*base)->GetProject("NOPE");
    ASSERT_FALSE(project);
    EXPECT_EQ(project.resp->StatusCode, 404);
    EXPECT_TRUE(project.err->text().starts_with("request failed with status code 404."));
    EXPECT_EQ(StatusCodeOf(*project.err), 404);
    auto custom = NewCustomClient(*base);
    EXPECT_EQ(custom->MetaService.baseClient, base->get());
    EXPECT_EQ(custom->MetaService.client, nullptr);
}

TEST(Connection, ValidationTexts) {
    config::Config conf;
    EXPECT_EQ(ValidateAndLoadServerURLs(conf).error().text(),
              "Please re-check your (FROM) server configuration (Host, Scheme)");
    conf.serverFrom.host = "a";
    EXPECT_EQ(ValidateAndLoadServerURLs(conf).error().text(),
              "Please re-check your (TO) server configuration (Host, Scheme)");
    EXPECT_EQ(ValidateProjectConfig(conf).error().text(),
              "Please re-check your (FROM) project key");
    conf.serverFrom.projectkey = "A";
    EXPECT_EQ(ValidateProjectConfig(conf).error().text(), "Please re-check your (TO) project key");
}

} // namespace
} // namespace quorvex::jira
