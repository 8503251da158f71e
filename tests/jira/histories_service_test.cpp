// The whole change log of a Cloud issue, page by page, against jira-sim.
#include "jira/histories_service.hpp"
#include "support/service_fixture.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

using testing::CloudSeed;
using testing::StartSimSite;

// CLD-1 with `count` label changes, so `count` change-log entries.
testing::SimSite cloudIssueWithHistory(int count) {
    // Each edit replaces the labels with one new value, so entry i records a change to "l"
    // followed by i. The loop stops early if no site was started.
    testing::SimSite s = StartSimSite(CloudSeed());
    for (int i = 0; i < count && s.site; ++i) {
        const Json edit = {{"fields", {{"labels", {"l" + std::to_string(i)}}}}};
        EXPECT_TRUE(s.site->EditIssue("CLD-1", edit));
    }
    return s;
}

TEST(HistoriesService, ReadsEveryPageInOrder) {
    testing::SimSite s = cloudIssueWithHistory(250);
    ASSERT_TRUE(s.client);
    // Clearing the journal drops the edit requests, so only the reader's own changelog GETs are
    // counted below.
    s.site->ClearJournal();

    auto all = HistoriesService{s.client.get()}.getCloudIssueAllChangeLogs("CLD-1");

    ASSERT_TRUE(all) << all.error().text();
    ASSERT_EQ(all->size(), 250U);
    EXPECT_EQ(all->front().Items.at(0).ToString, "l0");
    EXPECT_EQ(all->back().Items.at(0).ToString, "l249");
    const auto calls = s.site->Journal("GET", "/changelog");
    // 250 entries at 100 per page take three requests, at startAt 0, 100 and 200. The last page
    // returns the remaining 50 entries.
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].query, "startAt=0&maxResults=100");
    EXPECT_EQ(calls[1].query, "startAt=100&maxResults=100");
    EXPECT_EQ(calls[2].query, "startAt=200&maxResults=100");
}

// A page that claims more follow but links nowhere new must not make the reader ask for
// the same page forever.
TEST(HistoriesService, StopsWithAnErrorWhenAPageNamesNoFurtherPage) {
    struct Case {
        const char* name;
        const char* nextPage;
    };

    const Case cases[] = {
        {"no link", ""},
        {"no startAt", "http://127.0.0.1/rest/api/2/issue/CLD-1/changelog?maxResults=100"},
        {"the same page again",
         "http://127.0.0.1/rest/api/2/issue/CLD-1/changelog?maxResults=100&startAt=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SimSite s = cloudIssueWithHistory(1);
        ASSERT_TRUE(s.client);
        Json page = {
            {"isLast", false}, {"startAt", 0}, {"maxResults", 100}, {"values", Json::array()}};
        // An empty nextPage leaves the member out of the page, which covers the "no link" case.
        if (*c.nextPage != '\0') {
            page["nextPage"] = c.nextPage;
        }
        // The fault answers changelog GETs with a page that claims more follow (isLast false) but
        // holds no values. The cases differ only in its nextPage link.
        jirasim::Fault brokenPaging;
        brokenPaging.method = "GET";
        brokenPaging.pathPattern = "/changelog";
        brokenPaging.times = 0;
        brokenPaging.status = 200;
        brokenPaging.body = page.dump();
        s.site->AddFault(brokenPaging);
        s.site->ClearJournal();

        auto all = HistoriesService{s.client.get()}.getCloudIssueAllChangeLogs("CLD-1");

        ASSERT_FALSE(all);
        EXPECT_NE(all.error().text().find("names no further page"), std::string::npos)
            << all.error().text();
        // At most one request may be sent. The reader must judge the missing, startless or
        // repeated link from the first answer alone.
        EXPECT_LE(s.site->Journal("GET", "/changelog").size(), 1U);
    }
}

TEST(HistoriesService, ReturnsTheFirstFailure) {
    testing::SimSite s = cloudIssueWithHistory(1);
    ASSERT_TRUE(s.client);

    // CLD-404 is not a seeded issue, so the first page request fails and its status has to reach
    // the returned error.
    auto all = HistoriesService{s.client.get()}.getCloudIssueAllChangeLogs("CLD-404");

    ASSERT_FALSE(all);
    EXPECT_NE(all.error().text().find("404"), std::string::npos) << all.error().text();
}

} // namespace
} // namespace quorvex::jira
