#include "http/client.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::http {
namespace {

using namespace std::chrono_literals;
using testing::BodyOf;
using testing::LoopbackServer;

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
    EXPECT_EQ(BodyOf(*resp), "ok");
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
    EXPECT_EQ(BodyOf(*resp).size(), big.size());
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
        BodyOf(*resp);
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
        BodyOf(*resp);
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
    EXPECT_EQ(BodyOf(*viaProxy), "via proxy");
    EXPECT_EQ(proxiedTarget, site.URL("/x"));
    EXPECT_EQ(BodyOf(*direct), "direct");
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

} // namespace
} // namespace quorvex::http
