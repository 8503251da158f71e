// The JQL subset: every query form the push builds, and Jira's refusals.
#include "jql.hpp"
#include "sim_test_util.hpp"

namespace quorvex::jirasim::testing {
namespace {

TEST(JqlTest, SelectsAndOrdersLikeJira) {
    auto site = StartSite(ServerSeed());

    struct Case {
        const char* jql;
        std::vector<std::string> keys;
    } cases[] = {
        {"project='ABC' order by created asc", {"ABC-3", "ABC-1", "ABC-2", "ABC-4"}},
        {"project='ABC' and issuetype='epic' order by created asc", {"ABC-1"}},
        {"project = \"ABC\" ORDER BY created DESC", {"ABC-4", "ABC-2", "ABC-1", "ABC-3"}},
        {"issue in (\"ABC-4\",\"ABC-1\") ORDER BY created ASC", {"ABC-1", "ABC-4"}},
        {"issuekey = ABC-3", {"ABC-3"}},
        {"key = abc-3", {"ABC-3"}},
        {"project = \"ABC\" and summary ~ \"(SRC-7)\"", {"ABC-4", "ABC-2", "ABC-1"}},
        {"project = \"ABC\" and summary ~ \"(epic:SRC-7)\"", {"ABC-4"}},
        {"summary ~ \"\\\"quoted\\\"\"", {"ABC-4"}},
        {"summary ~ 'card'", {"ABC-3", "ABC-2"}},
        {"summary !~ card and project = ABC order by key", {"ABC-1", "ABC-4"}},
        {"project = \"ABC\" and cf[10030] ~ \"SRC-70\"", {"ABC-2"}},
        {"\"Epic Link\" = ABC-1", {"ABC-2"}},
        {"labels = backend", {"ABC-4"}},
        {"labels in (ui, money) order by key asc", {"ABC-2", "ABC-4"}},
        {"labels is EMPTY and project = ABC order by key", {"ABC-1", "ABC-3"}},
        {"issuetype = Story OR issuetype = Epic ORDER BY key", {"ABC-1", "ABC-2", "ABC-4"}},
        {"project = ABC AND (status = \"In Progress\" OR fixVersion = \"1.0\") ORDER BY key",
         {"ABC-2", "ABC-3"}},
        {"parent = ABC-2", {"ABC-3"}},
        {"assignee = bob", {"ABC-2"}},
        {"NOT type = Story and project = ABC order by key", {"ABC-1", "ABC-3"}},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.jql);
        auto keys = site->Search(tc.jql);
        ASSERT_TRUE(keys) << keys.error().text();
        EXPECT_EQ(*keys, tc.keys);
    }
}

TEST(JqlTest, RefusesWhatJiraRefuses) {
    auto site = StartSite(ServerSeed());

    struct Case {
        const char* jql;
        const char* message;
    } cases[] = {
        {"project = ZZZ", "The value 'ZZZ' does not exist for the field 'project'."},
        {"issuekey = ABC-99", "An issue with key 'ABC-99' does not exist for field 'issuekey'."},
        {"nosuchfield = 1",
         "Field 'nosuchfield' does not exist or you do not have permission to view it."},
        {"summary = x", "The operator '=' is not supported by the 'summary' field."},
        {"summary ~ \"unterminated",
         "Error in the JQL Query: The quoted string 'unterminated' has not been completed. (line "
         "1, character 11)"},
        {"project = ABC order",
         "Error in the JQL Query: Expecting either 'OR' or 'AND' but got 'order'. (line 1, "
         "character 15)"},
        {"project = ABC and (labels = x",
         "Error in the JQL Query: Expecting ')' but got the end of the query. (line 1, character "
         "30)"},
        {"summary ~ \"\\q\"",
         "Error in the JQL Query: '\\q' is an illegal JQL escape sequence. The valid escape "
         "sequences are \\', \\\", \\t, \\n, \\r, \\\\, '\\ ' and \\uXXXX. (line 1, character 12)"},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.jql);
        auto keys = site->Search(tc.jql);
        ASSERT_FALSE(keys);
        EXPECT_EQ(keys.error().text(), tc.message);
    }
}

TEST(JqlTest, TextSearchMatchesWordBeginnings) {
    struct Case {
        const char* text;
        const char* query;
        bool match;
    } cases[] = {
        {"Fix login (SRC-7)", "(SRC-7)", true},
        {"Fix login (SRC-70)", "(SRC-7)", true},
        {"Fix login (SRC-17)", "(SRC-7)", false},
        {"Fix login (epic:SRC-7)", "(epic:SRC-7)", true},
        {"Fix login (SRC-7)", "(epic:SRC-7)", false},
        {"FIX LOGIN", "login fix", true},
        {"", "x", false},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.text) + " ~ " + tc.query);
        EXPECT_EQ(TextMatches(tc.text, tc.query), tc.match);
    }
}

} // namespace
} // namespace quorvex::jirasim::testing
