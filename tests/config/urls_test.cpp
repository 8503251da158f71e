#include "config/urls.hpp"
#include "log/logger.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace quorvex::config {
namespace {

TEST(BuildURL, AddsSchemePortAndPath) {
    struct Case {
        Server server;
        std::string want;
    };

    auto make = [](std::string host, std::int64_t port, std::string scheme, std::string path) {
        Server s;
        s.host = std::move(host);
        s.port = port;
        s.scheme = std::move(scheme);
        s.path = std::move(path);
        return s;
    };
    const Case cases[] = {
        {make("jira.example", 8443, "", "jira"), "https://jira.example:8443/jira"},
        {make("jira.example", 0, "http", ""), "http://jira.example"},
        {make("jira.example", 0, "", "/ctx"), "https://jira.example/ctx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildURL(c.server).String(), c.want);
        EXPECT_EQ(c.server.GetServerURL(), c.want);
    }
    log::ScopedCapture capture;
    EXPECT_THROW(BuildURL(Server{}), log::FatalExit);
    EXPECT_EQ(capture.Messages(),
              std::vector<std::string>{
                  "Server Host Field is empty. Please check your configuration file"});
}

TEST(GetDomainFromURL, KeepsTheLastTwoLabels) {
    struct Case {
        std::string url;
        std::string want;
    };

    const Case cases[] = {
        {"https://a.b.c:8443/x", "b.c"},
        {"https://localhost:8080", "localhost"},
        {"http://jira.example.com", "example.com"},
        {"http://example.com", "example.com"},
    };
    for (const auto& c : cases) {
        auto u = ParseURL(c.url);
        ASSERT_TRUE(u);
        EXPECT_EQ(GetDomainFromURL(*u), c.want);
    }
}

TEST(CustomIssueLink, UsesAnAbsoluteIssueLinkURLOnly) {
    struct Case {
        std::string issueLinkURL;
        std::string want;
        std::vector<std::string> messages;
    };

    const Case cases[] = {
        {"", "https://to.example/browse/T-1", {}},
        {"https://portal.example", "https://portal.example", {}},
        {"/browse", "/browse", {}},
        {"portal.example",
         "https://to.example/browse/T-1",
         {"Invalid URL provided: parse \"portal.example\": invalid URI for request"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issueLinkURL);
        Config conf;
        conf.serverTo.issueLinkURL = c.issueLinkURL;
        log::ScopedCapture capture;
        EXPECT_EQ(conf.CustomIssueLink("https://to.example/browse/T-1"), c.want);
        EXPECT_EQ(capture.Messages(), c.messages);
    }
}

TEST(ReplaceDomainInURL, MovesLinksToTheNewHost) {
    struct Case {
        std::string link;
        std::string domain;
        std::string want;
        std::vector<std::string> messages;
    };

    const Case cases[] = {
        {"https://old.example/servicedesk/customer/portal/1/SD-1?x=1#top",
         "http://new.example:8080",
         "http://new.example:8080/servicedesk/customer/portal/1/SD-1?x=1#top",
         {}},
        {"https://same.example/a", "http://same.example", "https://same.example/a", {}},
        {"https://old.example/a",
         "https://new.example/jira",
         "https://old.example/a",
         {"New domain should not include a path or query: https://new.example/jira"}},
        {"https://old.example/a",
         "https://user:pw@new.example/?q",
         "https://old.example/a",
         {"New domain should not include a path or query: https://xxxxx@new.example/?q"}},
        {"https://old.example/a",
         "::bad",
         "https://old.example/a",
         {"Error parsing new domain: parse \"::bad\": missing protocol scheme"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + " " + c.domain);
        log::ScopedCapture capture;
        EXPECT_EQ(ReplaceDomainInURL(c.link, c.domain), c.want);
        EXPECT_EQ(capture.Messages(), c.messages);
    }
}

} // namespace
} // namespace quorvex::config
