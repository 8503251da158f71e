/*
 * Tests ProbeServersManager::RunProbes against loopback HTTP servers or refused ports, with a fake
 * clock and a captured log. They check which answer combinations pass, the log lines written, the
 * text the failure carries, and how NewProbeServersManager turns configured ports into request
 * URLs.
 */
#include "support/loopback_server.hpp"
#include "app/probes.hpp"
#include "http/transport.hpp"
#include "log/logger.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace quorvex::app {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::LoopbackServer;

// Holds the server so it keeps running for the test; a refused site has only a port.
struct Site {
    std::unique_ptr<LoopbackServer> server;
    int port = 0;
};

// A site answering status to GET /, or refusing connections when status is 0.
Site site(int status) {
    // Status 0 starts no server and takes a port where connections are refused.
    if (status == 0) {
        return {nullptr, testing::RefusedPort()};
    }
    auto s = std::make_unique<LoopbackServer>();
    s->server.Get(
        "/", [status](const httplib::Request&, httplib::Response& res) { res.status = status; });
    s->Start();
    // The port is read before s is moved into the result.
    int port = s->port;
    return {std::move(s), port};
}

ProbeServersManager managerFor(int fromPort, int toPort) {
    ProbeServersManager m;
    m.client = std::make_shared<http::Transport>();
    m.ServerFrom = m.ServerTo = "127.0.0.1";
    m.ServerFromScheme = m.ServerToScheme = "http";
    m.ServerFromPort = std::to_string(fromPort);
    m.ServerToPort = std::to_string(toPort);
    return m;
}

// 200/200 and 200/refused pass, while 404/404 and refused/refused fail, so the "to" site refusing
// does not fail the run when "from" answers 200.
TEST(RunProbes, PassesWhenOneSiteAnswersTwice) {
    struct Case {
        int from, to;
        bool passed;
    };

    for (auto c :
         {Case{200, 200, true}, Case{200, 0, true}, Case{404, 404, false}, Case{0, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + "/" + std::to_string(c.to));
        Site from = site(c.from), to = site(c.to);
        FakeClock clock;
        log::ScopedCapture capture;
        auto result = managerFor(from.port, to.port).RunProbes(clock);
        EXPECT_EQ(result.has_value(), c.passed);
        auto messages = capture.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0],
                  "Checking L7 of serverfrom field 4 the following FQDN: http://127.0.0.1:"
                      + std::to_string(from.port));
        // When "from" answers, both of its probes are logged, and the first recorded sleep between
        // them is 3 s.
        if (c.from == 200) {
            EXPECT_EQ(messages[1], "[test #1]HTTP status code: 200");
            EXPECT_EQ(messages[2], "[test #2] HTTP status code: 200");
            EXPECT_EQ(clock.Sleeps().front(), Clock::Duration(3s));
        }
        // A refused "to" site ends the log with the unavailable-endpoint message.
        if (c.to == 0) {
            EXPECT_TRUE(messages.back().starts_with("Error, remote endpoint not available. "))
                << messages.back();
        }
    }
}

// With "from" at 404 and "to" refused, the error text is the tab-indented table of both sites, and
// only serverto carries status "nok".
TEST(RunProbes, FailureCarriesTheProbeTable) {
    Site from = site(404), to = site(0);
    FakeClock clock;
    log::ScopedCapture capture;
    auto m = managerFor(from.port, to.port);
    auto result = m.RunProbes(clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "{\n\t\"serverfrom\": {\n\t\t\"fqdn\": \"127.0.0.1\",\n\t\t\"port\": \""
                  + std::to_string(from.port)
                  + "\",\n\t\t\"scheme\": \"http\"\n\t},\n\t\"serverto\": {\n\t\t\"fqdn\": "
                    "\"127.0.0.1\",\n\t\t\"port\": \""
                  + std::to_string(to.port)
                  + "\",\n\t\t\"scheme\": \"http\",\n\t\t\"status\": \"nok\"\n\t}\n}");
}

// An explicit port 8443 is kept, and an unset serverTo port turns into "0".
TEST(RunProbes, AddressCarriesThePortUnlessItIsZero) {
    config::Config conf;
    conf.serverFrom.host = "a.example";
    conf.serverFrom.scheme = "https";
    conf.serverFrom.port = 8443;
    conf.serverTo.host = "b.example";
    auto m = NewProbeServersManager(conf);
    EXPECT_EQ(m.ServerFromPort, "8443");
    EXPECT_EQ(m.ServerToPort, "0");

    // Requests never leave the machine: the client records instead of sending.
    struct recorder final : http::HttpClient {
        std::vector<std::string> urls;

        Result<http::Response> Do(const http::Request& req) override {
            urls.push_back(req.URL);
            return Fail("not sent");
        }
    };

    // Every request fails, so RunProbes fails. The recorded URLs show both sites were tried: port
    // 0 is left out of the address, and an empty scheme stays empty.
    auto rec = std::make_shared<recorder>();
    m.client = rec;
    FakeClock clock;
    log::ScopedCapture capture;
    EXPECT_FALSE(m.RunProbes(clock));
    EXPECT_EQ(rec->urls, (std::vector<std::string>{"https://a.example:8443", "://b.example"}));
}

} // namespace
} // namespace quorvex::app
