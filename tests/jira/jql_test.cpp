/*
 * Checks two ways of building JQL safely: quoting one value so its quote characters and
 * backslashes are escaped, and turning a list of issue keys into an `issue in (...)` query sorted
 * by creation date. The key list is accepted only when every key has the letters, dash, digits
 * shape; otherwise the error names the first key that fails.
 */
#include "jira/jql.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

// The second case shows why escaping matters: the embedded quotes are escaped, so `or project =
// ...` stays inside the quoted value instead of joining the query. A backslash is doubled, and a
// quote of the other kind passes through unchanged.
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

// Lowercase keys come back uppercased ("src-7" becomes "SRC-7"), and an underscore or digit after
// the first letter is allowed. One bad key fails the whole list, even after a good one, and an
// empty list is an error as well.
TEST(IssueKeysJQL, TakesOnlyIssueKeys) {
    struct Case {
        std::vector<std::string> keys;
        const char* want; // the query, or the error
    };

    const Case cases[] = {
        {{"SRC-7"}, R"(issue in ("SRC-7") ORDER BY created ASC)"},
        {{"src-7", "A_B2-10"}, R"(issue in ("SRC-7","A_B2-10") ORDER BY created ASC)"},
        {{"SRC-7", "SRC-7) OR project = X"}, "\"SRC-7) OR project = X\" is not an issue key"},
        {{"7-SRC"}, "\"7-SRC\" is not an issue key"},
        {{"SRC-"}, "\"SRC-\" is not an issue key"},
        {{"-7"}, "\"-7\" is not an issue key"},
        {{"SRC-7a"}, "\"SRC-7a\" is not an issue key"},
        {{}, "no issue key given"},
    };
    for (const Case& c : cases) {
        // Traces the last key, because each failing case puts its bad key at the end.
        SCOPED_TRACE(c.keys.empty() ? "(none)" : c.keys.back());
        auto jql = IssueKeysJQL(c.keys);
        // A prefix match is used, so an error may carry more text after the quoted key.
        const std::string got = jql ? *jql : jql.error().text();
        EXPECT_TRUE(got.starts_with(c.want)) << got;
    }
}

} // namespace
} // namespace quorvex::jira
