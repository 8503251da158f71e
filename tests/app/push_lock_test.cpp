/*
 * Tests SiteIdentity, PairIdentity and PairLockFile. A site name lowercases scheme and host, takes
 * an empty scheme as https, replaces port 0 with the scheme's default and normalises the path's
 * slashes but keeps its case. A pair is named "SRC on site -> TGT on site", and configurations
 * that differ only in these ways share one lock file.
 */
#include "app/push_lock.hpp"

#include <gtest/gtest.h>

namespace quorvex::app {
namespace {

// Every server gets project key "SRC" unless the test overrides it.
config::Server server(std::string scheme, std::string host, std::int64_t port, std::string path) {
    config::Server s;
    s.scheme = std::move(scheme);
    s.host = std::move(host);
    s.port = port;
    s.path = std::move(path);
    s.projectkey = "SRC";
    return s;
}

TEST(PushLock, ASiteIsNamedAsTheConnectionsReachIt) {
    struct Case {
        config::Server server;
        std::string want;
    };

    const Case cases[] = {
        {server("http", "jira.example.com", 8080, "/jira"), "http://jira.example.com:8080/jira"},
        {server("HTTP", "Jira.Example.COM", 8080, "/jira/"), "http://jira.example.com:8080/jira"},
        {server("https", "jira.example.com", 0, ""), "https://jira.example.com:443"},
        {server("", "jira.example.com", 443, "jira"), "https://jira.example.com:443/jira"},
        {server("http", "jira.example.com", 0, ""), "http://jira.example.com:80"},
        // Context paths are case-sensitive on the server.
        {server("http", "jira.example.com", 80, "/Jira"), "http://jira.example.com:80/Jira"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(SiteIdentity(c.server), c.want);
    }
}

TEST(PushLock, TwoFilesForTheSameProjectsShareALockAndOtherPairsDoNot) {
    config::Config conf;
    conf.serverFrom = server("http", "jira.example.com", 8080, "/jira");
    conf.serverTo = server("https", "acme.example.net", 0, "");
    conf.serverTo.projectkey = "TGT";
    config::Config same = conf;
    // This pair differs only in letter case, a trailing slash, lowercase project keys and an
    // explicit default port 443, so it must name the same pair.
    same.serverFrom = server("HTTP", "JIRA.example.com", 8080, "/jira/");
    same.serverFrom.projectkey = "src";
    same.serverTo.port = 443;
    same.serverTo.projectkey = "tgt";

    EXPECT_EQ(PairIdentity(conf),
              "SRC on http://jira.example.com:8080/jira -> TGT on https://acme.example.net:443");
    EXPECT_EQ(PairIdentity(same), PairIdentity(conf));
    const std::filesystem::path dir = "/state";
    EXPECT_EQ(PairLockFile(dir, same), PairLockFile(dir, conf));
    // The file name begins with the uppercased project keys, source first.
    EXPECT_TRUE(PairLockFile(dir, conf).filename().string().starts_with("push-SRC-to-TGT-"));

    config::Config otherTarget = conf;
    otherTarget.serverTo.projectkey = "OPS";
    config::Config reversed = conf;
    std::swap(reversed.serverFrom, reversed.serverTo);
    // Changing the target project or swapping the two sides gives another lock file, so direction
    // counts.
    for (const config::Config* other : {&otherTarget, &reversed}) {
        EXPECT_NE(PairLockFile(dir, *other), PairLockFile(dir, conf));
    }
}

} // namespace
} // namespace quorvex::app
