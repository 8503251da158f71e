#include "core/clock.hpp"
#include "http/client.hpp"
#include "http/retry.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"
#include "loopback_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvex::http {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

std::string bodyOf(Response& r) {
    auto b = ReadAll(*r.Body);
    r.Body->Close();
    return b ? *b : "<read failed: " + b.error().text() + ">";
}

TEST(Url, ResolvesUnderTheContextPath) {
    struct Case {
        const char* base;
        const char* ref;
        const char* want;
    };

    const Case cases[] = {
        {"https://h/jira/", "rest/api/2/field", "https://h/jira/rest/api/2/field"},
        {"https://h/jira/",
         "rest/api/2/search?jql=a%3Db",
         "https://h/jira/rest/api/2/search?jql=a%3Db"},
        {"https://h/", "rest/api/2/issue/ABC-1", "https://h/rest/api/2/issue/ABC-1"},
        {"https://h/jira/", "http://other:8080/x", "http://other:8080/x"},
        {"https://h/a/b/", "../c", "https://h/a/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        auto base = Url::Parse(c.base);
        auto ref = Url::Parse(c.ref);
        ASSERT_TRUE(base && ref);
        EXPECT_EQ(base->ResolveReference(*ref).String(), c.want);
    }
}

TEST(Url, RedactsCredentialsAndEncodesQueriesInKeyOrder) {
    EXPECT_EQ(RedactURL("http://user:secret@proxy:3128"), "http://proxy:3128");
    EXPECT_EQ(RedactURL("http://proxy:bad port"), "<invalid URL>");
    EXPECT_EQ(RedactURL("user:secret@proxy:3128"), "proxy:3128");
    EXPECT_EQ(EncodeQuery({{"startAt", "0"}, {"jql", "project = \"A&B\""}, {"expand", "x"}}),
              "expand=x&jql=project+%3D+%22A%26B%22&startAt=0");
    auto bad = Url::Parse("http://u:secret@h:port");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text().find("secret"), std::string::npos);
}

TEST(Transport, StreamsABodyOfUnknownLengthInChunks) {
    LoopbackServer s;
    std::string encoding, got;
    s.server.Post("/up", [&](const httplib::Request& req, httplib::Response& res) {
        encoding = req.get_header_value("Transfer-Encoding");
        got = req.body;
        res.set_content("ok", "text/plain");
    });
    s.Start();

    // Produces its bytes in small pieces and never says how many there are.
    struct pieces final : BodySource {
        int left = 50;

        Result<size_t> Read(std::span<char> buf) override {
            if (left-- == 0) {
                return size_t{0};
            }
            buf[0] = 'a';
            buf[1] = 'b';
            return size_t{2};
        }
    };

    Request req;
    req.Method = "POST";
    req.URL = s.URL("/up");
    req.Body = std::make_shared<pieces>();
    Transport t;
    auto resp = t.Do(req);
    ASSERT_TRUE(resp) << resp.error().text();
    EXPECT_EQ(resp->StatusCode, 200);
    EXPECT_EQ(resp->Status, "200 OK");
    EXPECT_EQ(bodyOf(*resp), "ok");
    EXPECT_EQ(encoding, "chunked");
    std::string want;
    for (int i = 0; i < 50; ++i) {
        want += "ab";
    }
    EXPECT_EQ(got, want);
}

TEST(Transport, ReadsALargeBodyPieceByPiece) {
    LoopbackServer s;
    const std::string big(3 * 1024 * 1024, 'x');
    s.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    s.Start();
    Transport t;
    auto resp = t.Do(NewRequest("GET", s.URL("/big")));
    ASSERT_TRUE(resp);
    EXPECT_EQ(bodyOf(*resp).size(), big.size());
}

TEST(Transport, ReusesConnectionsAcrossClones) {
    LoopbackServer s;
    s.server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    s.Start();
    auto site = std::make_shared<Transport>();
    for (int i = 0; i < 20; ++i) {
        auto clone = site->Clone();
        Client c(std::make_shared<BasicAuthTransport>(BasicAuthTransport("u", "p", clone)), 10s);
        auto resp = c.Do(NewRequest("GET", s.URL("/x")));
        ASSERT_TRUE(resp);
        bodyOf(*resp);
    }
    EXPECT_LE(s.Connections(), 2u);
    EXPECT_EQ(s.Requests(), 20);
}

TEST(Transport, ASiteCountsAsAcceptingFromItsFirst2xxAnswerOnEveryClone) {
    LoopbackServer s;
    s.server.Get("/refused",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
    s.server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    s.Start();
    auto site = std::make_shared<Transport>();
    auto clone = site->Clone();
    for (const char* path : {"/refused", "/x"}) {
        EXPECT_FALSE(site->SiteAccepted()) << path;
        auto resp = clone->Do(NewRequest("GET", s.URL(path)));
        ASSERT_TRUE(resp);
        bodyOf(*resp);
    }
    EXPECT_TRUE(site->SiteAccepted());
    EXPECT_FALSE(std::make_shared<Transport>()->SiteAccepted()) << "another site";
}

TEST(Transport, ProxyIsUsedOnlyWhereItIsSet) {
    LoopbackServer proxy, site;
    std::string proxiedTarget;
    proxy.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        proxiedTarget = req.target;
        res.set_content("via proxy", "text/plain");
    });
    site.server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    proxy.Start();
    site.Start();

    // The environment names the proxy too; transports without one of their own ignore it.
    ::setenv("http_proxy", proxy.URL().c_str(), 1);
    Transport from, to;
    from.SetProxy(*Url::Parse(proxy.URL()));
    auto viaProxy = from.Do(NewRequest("GET", site.URL("/x")));
    auto direct = to.Do(NewRequest("GET", site.URL("/x")));
    ::unsetenv("http_proxy");
    ASSERT_TRUE(viaProxy && direct);
    EXPECT_EQ(bodyOf(*viaProxy), "via proxy");
    EXPECT_EQ(proxiedTarget, site.URL("/x"));
    EXPECT_EQ(bodyOf(*direct), "direct");
    EXPECT_EQ(proxy.Requests(), 1);
}

TEST(Transport, RefusedConnectionIsAnError) {
    Transport t;
    auto resp = t.Do(
        NewRequest("GET", "http://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/x"));
    ASSERT_FALSE(resp);
    EXPECT_NE(resp.error().text().find("GET http://127.0.0.1:"), std::string::npos)
        << resp.error().text();
}

TEST(AuthTransport, CredentialsGoOnACopyOfTheRequest) {
    LoopbackServer s;
    std::vector<std::string> seen;
    s.server.Get("/x", [&](const httplib::Request& req, httplib::Response& res) {
        seen.push_back(req.get_header_value("Authorization"));
        res.status = 204;
    });
    s.Start();
    Request req = NewRequest("GET", s.URL("/x"));
    BasicAuthTransport basic("Aladdin", "open sesame");
    PATAuthTransport bearer("tok3n");
    ASSERT_TRUE(basic.Do(req));
    ASSERT_TRUE(bearer.Do(req));
    EXPECT_FALSE(req.Header.Has("Authorization"));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "Bearer tok3n"}));
    EXPECT_EQ(basic.Client()->Timeout(), 60s);
    EXPECT_EQ(bearer.Client()->Timeout(), 0s);
}

TEST(AuthTransport, Base64OfEveryPaddingLength) {
    const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"\xff\xfe", "//4="}};
    for (auto [in, want] : cases) {
        EXPECT_EQ(Base64Encode(in), want) << in;
    }
}

TEST(Client, KeepsSessionCookies) {
    LoopbackServer s;
    std::string cookie;
    s.server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "JSESSIONID=abc; Path=/; HttpOnly");
        res.status = 204;
    });
    s.server.Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
        cookie = req.get_header_value("Cookie");
        res.status = 204;
    });
    s.Start();
    Client c(std::make_shared<Transport>());
    c.SetCookieJar(std::make_shared<CookieJar>());
    ASSERT_TRUE(c.Do(NewRequest("GET", s.URL("/login"))));
    ASSERT_TRUE(c.Do(NewRequest("GET", s.URL("/page"))));
    EXPECT_EQ(cookie, "JSESSIONID=abc");
}

struct RetryFixture : ::testing::Test {
    FakeClock clock;
    std::ostringstream stderrLines;
    std::vector<std::string> errorEntries;

    RetryClient client() {
        auto log = [this](std::string_view m) { errorEntries.emplace_back(m); };
        return RetryClient(
            std::make_shared<Client>(std::make_shared<Transport>(), 10s),
            [log](const Response* r, const Error* e) { return customRetryPolicy(r, e, log); },
            clock,
            stderrLines);
    }

    std::vector<Clock::Duration> waits() const { return clock.Sleeps(); }
};

// Answers status (with its Retry-After when given) to the first request and "done" to the
// others, keeping each request's body in bodies when given.
httplib::Server::Handler failOnceThenDone(int& calls,
                                          int status,
                                          const char* retryAfter,
                                          std::vector<std::string>* bodies = nullptr) {
    return
        [&calls, status, retryAfter, bodies](const httplib::Request& req, httplib::Response& res) {
            if (bodies != nullptr) {
                bodies->push_back(req.body);
            }
            if (calls++ == 0) {
                res.status = status;
                if (retryAfter != nullptr) {
                    res.set_header("Retry-After", retryAfter);
                }
                return;
            }
            res.set_content("done", "text/plain");
        };
}

// A retrying client over a fresh transport with the tool's policy (no error entries), its
// waits on clock and its lines in lines; warnings, when given, collects its warnings.
RetryClient retryingClient(FakeClock& clock,
                           std::ostream& lines,
                           std::vector<std::string>* warnings = nullptr) {
    ErrorLog warn;
    if (warnings != nullptr) {
        warn = [warnings](std::string_view m) { warnings->emplace_back(m); };
    }
    return RetryClient(
        std::make_shared<Client>(std::make_shared<Transport>(), 10s),
        [](const Response* r, const Error* e) { return customRetryPolicy(r, e, nullptr); },
        clock,
        lines,
        RetryOptions{},
        warn);
}

const std::vector<Clock::Duration> kTenWaits{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s, 30s, 30s};

TEST_F(RetryFixture, StatusCodesAreRetriedOrNotByThePolicy) {
    struct Case {
        int status;
        int attempts;
        const char* entry;
    };

    const Case cases[] = {
        {404, 1, nullptr},
        {400, 1, nullptr},
        {200, 1, nullptr},
        {500, 11, "500s error codes"},
        {502, 11, "500s error codes"},
        {401, 11, "400s error codes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackServer s;
        s.server.Get(
            "/x", [&](const httplib::Request&, httplib::Response& res) { res.status = c.status; });
        s.Start();
        FakeClock fresh;
        errorEntries.clear();
        auto log = [this](std::string_view m) { errorEntries.emplace_back(m); };
        std::ostringstream lines;
        RetryClient rc(
            std::make_shared<Client>(std::make_shared<Transport>(), 10s),
            [log](const Response* r, const Error* e) { return customRetryPolicy(r, e, log); },
            fresh,
            lines);
        auto resp = rc.Do(NewRequest("GET", s.URL("/x")));
        EXPECT_EQ(s.Requests(), c.attempts);
        if (c.attempts == 1) {
            ASSERT_TRUE(resp);
            EXPECT_EQ(resp->StatusCode, c.status);
            EXPECT_TRUE(fresh.Sleeps().empty());
            continue;
        }
        ASSERT_FALSE(resp);
        EXPECT_EQ(resp.error().text(), "GET " + s.URL("/x") + " giving up after 11 attempt(s)");
        EXPECT_EQ(fresh.Sleeps(), kTenWaits);
        EXPECT_EQ(errorEntries, std::vector<std::string>(11, c.entry));
        EXPECT_NE(lines.str().find("[DEBUG] GET " + s.URL("/x") + " (status: "
                                   + std::to_string(c.status) + "): retrying in 1s (10 left)"),
                  std::string::npos)
            << lines.str();
    }
}

TEST_F(RetryFixture, RefusedConnectionIsRetriedTenTimes) {
    std::string url = "http://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/x";
    auto rc = client();
    auto resp = rc.Do(NewRequest("GET", url));
    ASSERT_FALSE(resp);
    EXPECT_TRUE(resp.error().text().starts_with("GET " + url
                                                + " giving up after 11 attempt(s): GET " + url))
        << resp.error().text();
    EXPECT_EQ(waits(), kTenWaits);
    EXPECT_TRUE(errorEntries.empty());
    std::string lines = stderrLines.str();
    EXPECT_NE(lines.find(" [DEBUG] GET " + url + "\n"), std::string::npos);
    EXPECT_NE(lines.find("[ERR] GET " + url + " request failed: "), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] GET " + url + ": retrying in 30s (1 left)"), std::string::npos)
        << lines;
}

TEST_F(RetryFixture, RetryAfterSetsTheWait) {
    struct Case {
        int status;
        const char* retryAfter;
        Clock::Duration wait;
    };

    const Case cases[] = {
        {503, "7", 7s},
        {503, "0", 0s},
        {503, "soon", 1s},
        {429, "5", 5s},
        {429, "0", 1s},
        {429, nullptr, 1s},
        {500, "9", 1s},
        {503, "86400", 300s},
        {429, "86400", 300s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + (c.retryAfter ? c.retryAfter : "-"));
        LoopbackServer s;
        int calls = 0;
        std::vector<std::string> bodies;
        s.server.Put("/x", failOnceThenDone(calls, c.status, c.retryAfter, &bodies));
        s.Start();
        FakeClock fresh;
        std::ostringstream lines;
        RetryClient rc = retryingClient(fresh, lines);
        auto resp = rc.Do(NewRequest("PUT", s.URL("/x"), R"({"a":1})"));
        ASSERT_TRUE(resp) << resp.error().text();
        EXPECT_EQ(bodyOf(*resp), "done");
        EXPECT_EQ(fresh.Sleeps(), std::vector<Clock::Duration>{c.wait});
        // The body is sent again in full.
        EXPECT_EQ(bodies, (std::vector<std::string>{R"({"a":1})", R"({"a":1})"}));
    }
}

// Accepts connections on 127.0.0.1, reads each request whole, and closes without answering:
// a site that acted on the request and lost its answer.
class SilentSite {
public:
    SilentSite() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listener, 16);
        socklen_t len = sizeof addr;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            while (true) {
                const int conn = accept(m_listener, nullptr, nullptr);
                if (conn < 0) {
                    return;
                }
                std::string got;
                char buf[4096];
                ssize_t n = 0;
                while (!requestComplete(got) && (n = read(conn, buf, sizeof buf)) > 0) {
                    got.append(buf, static_cast<size_t>(n));
                }
                ++requests;
                close(conn);
            }
        });
    }

    ~SilentSite() {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }

    std::string URL() const { return "http://127.0.0.1:" + std::to_string(port) + "/x"; }

    int port = 0;
    std::atomic<int> requests{0};

private:
    static bool requestComplete(const std::string& got) {
        const size_t end = got.find("\r\n\r\n");
        if (end == std::string::npos) {
            return false;
        }
        const size_t at = got.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
        return got.size() >= end + 4 + length;
    }

    int m_listener = -1;
    std::thread m_thread;
};

TEST(RetryClient, AWriteThatMayHaveBeenStoredIsNotSentAgain) {
    struct Case {
        const char* name;
        int status;
        const char* retryAfter;
        bool safeToResend;
        int attempts; // the second attempt is answered 200
    };

    const Case cases[] = {
        {"502 after the site acted", 502, nullptr, false, 1},
        {"504", 504, nullptr, false, 1},
        {"500", 500, nullptr, false, 1},
        {"503 without a stated wait", 503, nullptr, false, 1},
        {"503 with Retry-After: not acted on", 503, "1", false, 2},
        {"429: not acted on", 429, "1", false, 2},
        {"401: not acted on", 401, nullptr, false, 2},
        {"a search sent as POST", 502, nullptr, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer s;
        int calls = 0;
        s.server.Post("/x", failOnceThenDone(calls, c.status, c.retryAfter));
        s.Start();
        FakeClock clock;
        std::ostringstream lines;
        std::vector<std::string> warnings;
        RetryClient rc = retryingClient(clock, lines, &warnings);
        Request req = NewRequest("POST", s.URL("/x"), R"({"a":1})");
        if (c.safeToResend) {
            req.SafeToResend = true;
        }
        auto resp = rc.Do(req);
        ASSERT_TRUE(resp) << resp.error().text();
        EXPECT_EQ(calls, c.attempts);
        if (c.attempts == 2) {
            EXPECT_EQ(resp->StatusCode, 200);
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        EXPECT_EQ(resp->StatusCode, c.status) << "the answer reaches the caller as it came";
        const std::string note = "POST " + s.URL("/x") + " (status: " + std::to_string(c.status)
                                 + "): not sent again, as the site may have stored it without "
                                   "answering; the next run looks for it";
        EXPECT_EQ(warnings, std::vector<std::string>{note});
        EXPECT_NE(lines.str().find("[ERR] " + note), std::string::npos) << lines.str();
        EXPECT_TRUE(clock.Sleeps().empty());
    }
}

TEST(RetryClient, AWriteWhoseAnswerNeverCameIsNotSentAgainOneNeverSentIs) {
    SilentSite silent;
    FakeClock clock;
    std::ostringstream lines;
    RetryClient rc = retryingClient(clock, lines);
    auto lost = rc.Do(NewRequest("POST", silent.URL(), R"({"a":1})"));
    ASSERT_FALSE(lost);
    EXPECT_EQ(silent.requests.load(), 1);
    EXPECT_TRUE(lost.error().text().starts_with(
        "POST " + silent.URL()
        + ": the request reached the site but no answer came back; not sent again: POST "
        + silent.URL() + ": "))
        << lost.error().text();
    EXPECT_TRUE(MayHaveActed(nullptr, &lost.error()));

    auto again = rc.Do(NewRequest("GET", silent.URL()));
    ASSERT_FALSE(again);
    EXPECT_EQ(silent.requests.load(), 12) << "a read is tried eleven times";

    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/x";
    auto never = rc.Do(NewRequest("POST", refused, R"({"a":1})"));
    ASSERT_FALSE(never);
    EXPECT_TRUE(
        never.error().text().starts_with("POST " + refused + " giving up after 11 attempt(s)"))
        << never.error().text();
    EXPECT_FALSE(MayHaveActed(nullptr, &never.error()));
}

TEST(RetryClient, AnAnswerCutShortIsAFailedAttempt) {
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        LoopbackServer s;
        int calls = 0;
        auto handler = [&](const httplib::Request&, httplib::Response& res) {
            if (calls++ > 0) {
                res.set_content("done", "text/plain");
                return;
            }
            // Announces 100 bytes, sends 10, then closes.
            res.set_content_provider(
                100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
                    sink.write("{\"id\":\"10", 10);
                    return false;
                });
        };
        s.server.Get("/x", handler);
        s.server.Post("/x", handler);
        s.Start();
        FakeClock clock;
        std::ostringstream lines;
        RetryClient rc = retryingClient(clock, lines);
        auto resp =
            rc.Do(NewRequest(method, s.URL("/x"), method == std::string("POST") ? "{}" : ""));
        if (method == std::string("GET")) {
            ASSERT_TRUE(resp) << resp.error().text();
            EXPECT_EQ(bodyOf(*resp), "done");
            EXPECT_EQ(calls, 2);
            continue;
        }
        ASSERT_FALSE(resp);
        EXPECT_EQ(calls, 1);
        EXPECT_NE(resp.error().text().find("no answer came back; not sent again"),
                  std::string::npos)
            << resp.error().text();
    }
}

TEST(RetryClient, ALongRetryAfterIsCutShortLoggedAndCountsAsAnAttempt) {
    LoopbackServer s;
    s.server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_header("Retry-After", "86400");
    });
    s.Start();
    FakeClock clock;
    std::ostringstream lines;
    std::vector<std::string> warnings;
    RetryClient rc = retryingClient(clock, lines, &warnings);
    auto resp = rc.Do(NewRequest("GET", s.URL("/x")));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().text(), "GET " + s.URL("/x") + " giving up after 11 attempt(s)");
    EXPECT_EQ(s.Requests(), 11);
    EXPECT_EQ(clock.Sleeps(), std::vector<Clock::Duration>(10, 300s));
    const std::string warning = "GET " + s.URL("/x")
                                + ": the site asked to wait 24h0m0s before trying again (status "
                                  "503); waiting 5m0s, the longest wait allowed";
    EXPECT_EQ(warnings, std::vector<std::string>(10, warning));
    EXPECT_NE(lines.str().find("[WARN] " + warning), std::string::npos) << lines.str();
}

TEST(RetryBackoff, DoublesUpToThirtySeconds) {
    RetryOptions o;
    std::vector<Clock::Duration> got;
    for (int i = 0; i < 10; ++i) {
        got.push_back(RetryBackoff(o, i, nullptr));
    }
    EXPECT_EQ(got, kTenWaits);
    EXPECT_EQ(RetryBackoff(o, 100, nullptr), Clock::Duration(30s));
    EXPECT_EQ(FormatDuration(90s), "1m30s");
    EXPECT_EQ(FormatDuration(0s), "0s");
}

} // namespace
} // namespace quorvex::http
