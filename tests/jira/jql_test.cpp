#include "jira/jql.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

TEST(JQLString, EscapesQuotesAndBackslashes) {
    struct Case {
        const char* in;
        char quote;
        const char* want;
    };

    const Case cases[] = {
        {"SRC-7", '"', R"("SRC-7")"},
        {R"(EPIC-1" or project = "OTHER)", '"', R"("EPIC-1\" or project = \"OTHER")"},
        {R"(a\b)", '"', R"("a\\b")"},
        {"it's", '\'', R"('it\'s')"},
        {R"(say "hi")", '\'', R"('say "hi"')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(JQLString(c.in, c.quote), c.want);
    }
}

} // namespace
} // namespace quorvex::jira
