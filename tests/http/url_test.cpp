#include "http/url.hpp"

#include <gtest/gtest.h>

namespace quorvex::http {
namespace {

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

} // namespace
} // namespace quorvex::http
