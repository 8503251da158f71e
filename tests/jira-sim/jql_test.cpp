// The JQL subset: every query form the push builds, and Jira's refusals.
#include "jql.hpp"
#include "sim_test_util.hpp"

namespace quorvex::jirasim::testing {
namespace {

// Search returns matching keys in result order. Creation order differs from key order, so ordering
// by created puts ABC-3 first. Values and keys are matched without regard to case, and they may be
// single-quoted, double-quoted or bare. Without ORDER BY, results come back in descending key
// order, as in the summary and card cases.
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
        // When the search fails, the error text is printed.
        ASSERT_TRUE(keys) << keys.error().text();
        EXPECT_EQ(*keys, tc.keys);
    }
}

// Unknown values, fields and operators get plain messages. Syntax errors start with "Error in the
// JQL Query:" and give a 1-based character position. In "project = ABC order", the word order
// starts at character 15. For the unclosed parenthesis, the query is 29 characters long, so the
// end is reported at character 30.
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

TEST(JqlTest, DatesReadJirasFormatsAndPeriodsInTheSitesZone) {
    Json seed = ServerSeed(); // zone +0100; the clock reads 11:00 there on 2024-03-05
    // issues[0] is ABC-1 and issues[1] is ABC-2, as the due-date cases show.
    seed["issues"][0]["duedate"] = "2024-03-07";
    seed["issues"][1]["duedate"] = "2024-03-05";
    // A ManualClock fixes the site's now, and only the test moves it.
    ManualClock clock;
    auto site = StartSite(seed, clock);

    // Times are read in the site zone with the clock at 11:00. -1h therefore means after 10:00,
    // -90m means before 09:30 and -10m means from 10:50 on. ABC-1 matches >= 10:00 but not >
    // 10:00, so it was created at 10:00. Ordering by duedate ascending puts issues without a due
    // date last.
    struct Case {
        const char* jql;
        std::vector<std::string> keys;
    } cases[] = {
        {"created >= \"2024/03/05 10:00\" order by key", {"ABC-1", "ABC-2", "ABC-4"}},
        {"created > \"2024-03-05 10:00\" order by key", {"ABC-2", "ABC-4"}},
        {"created <= \"2024/03/05 09:00\"", {"ABC-3"}},
        {"created < \"2024/03/05\"", {}},
        {"created >= 2024-03-06", {"ABC-4"}},
        {"createdDate = \"2024/03/05 09:00\"", {"ABC-3"}},
        {"created > -1h order by key", {"ABC-2", "ABC-4"}},
        {"created < \"-90m\"", {"ABC-3"}},
        {"created >= \"-4w 2d\" order by key", {"ABC-1", "ABC-2", "ABC-3", "ABC-4"}},
        {"updated >= -10m order by key", {"ABC-2", "ABC-4"}},
        {"duedate <= \"2024/03/05\"", {"ABC-2"}},
        {"duedate < 3d order by key", {"ABC-1", "ABC-2"}},
        {"due = \"2024-03-07\"", {"ABC-1"}},
        {"duedate is EMPTY and project = ABC order by key", {"ABC-3", "ABC-4"}},
        {"duedate != \"2024-03-07\"", {"ABC-2"}},
        {"resolution = Unresolved and project = ABC order by key",
         {"ABC-1", "ABC-2", "ABC-3", "ABC-4"}},
        {"resolution is not EMPTY", {}},
        {"resolutiondate is EMPTY and key = ABC-1", {"ABC-1"}},
        {"project = ABC order by duedate asc, key asc", {"ABC-2", "ABC-1", "ABC-3", "ABC-4"}},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.jql);
        auto keys = site->Search(tc.jql);
        ASSERT_TRUE(keys) << keys.error().text();
        EXPECT_EQ(*keys, tc.keys);
    }

    // After a day has passed, -1h reaches past every creation time.
    clock.Advance(std::chrono::hours(24));
    EXPECT_EQ(*site->Search("created > -1h"), std::vector<std::string>{})
        << "now moves with the clock";
    // A skew of -24h pulls the site's now back to the first reading.
    site->SetClockSkew(std::chrono::hours(-24));
    EXPECT_EQ(*site->Search("created > -1h order by key"),
              (std::vector<std::string>{"ABC-2", "ABC-4"}))
        << "and with the site's skew";
}

// The user's zone decides how times are read. 10:00 in UTC is 11:00 on the site, so ABC-1, created
// at 10:00 site time, drops out.
TEST(JqlTest, DatesAreReadInTheQueryingUsersZone) {
    Json seed = ServerSeed();
    seed["users"][0]["timeZone"] = "UTC"; // alice; the site is at +0100
    auto site = StartSite(seed);
    auto client = ClientFor(*site);
    // This httplib Get overload encodes params into the query string; the headers are left empty.
    httplib::Params params = {{"jql", "created >= \"2024/03/05 10:00\" order by key"},
                              {"fields", "key"}};
    Json page =
        BodyOf(client->Get(Path(*site, "/rest/api/2/search").c_str(), params, httplib::Headers{}));
    std::vector<std::string> keys;
    for (const auto& i : page["issues"]) {
        keys.push_back(i["key"]);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"ABC-2", "ABC-4"})) << "10:00 UTC is 11:00 there";
    EXPECT_EQ(BodyOf(client->Get(Path(*site, "/rest/api/2/myself").c_str()))["timeZone"], "UTC");
    EXPECT_EQ(*site->Search("created >= \"2024/03/05 10:00\" order by key"),
              (std::vector<std::string>{"ABC-1", "ABC-2", "ABC-4"}))
        << "without a user, the site's zone";
}

// Date errors list the accepted formats. Month 13 fails as an invalid date, and 'is' is refused
// with anything but EMPTY or NULL.
TEST(JqlTest, RefusesDatesAndResolutionsJiraRefuses) {
    auto site = StartSite(ServerSeed());

    struct Case {
        const char* jql;
        const char* message;
    } cases[] = {
        {"updated > yesterday",
         "Date value 'yesterday' for field 'updated' is invalid. Valid formats include: "
         "'yyyy/MM/dd HH:mm', 'yyyy-MM-dd HH:mm', 'yyyy/MM/dd', 'yyyy-MM-dd', or a period format "
         "e.g. '-5d', '4w 2d'."},
        {"duedate = \"2024/13/01\"",
         "Date value '2024/13/01' for field 'duedate' is invalid. Valid formats include: "
         "'yyyy/MM/dd HH:mm', 'yyyy-MM-dd HH:mm', 'yyyy/MM/dd', 'yyyy-MM-dd', or a period format "
         "e.g. '-5d', '4w 2d'."},
        {"updated ~ x", "The operator '~' is not supported by the 'updated' field."},
        {"resolution = Nope", "The value 'Nope' does not exist for the field 'resolution'."},
        {"created is \"2024/03/05\"",
         "Error in the JQL Query: The operator 'is' can only be used with 'EMPTY' or 'NULL'."},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.jql);
        auto keys = site->Search(tc.jql);
        ASSERT_FALSE(keys);
        EXPECT_EQ(keys.error().text(), tc.message);
    }
}

// Each query word must begin a word of the text. SRC-7 begins SRC-70 but sits inside SRC-17. Case
// and word order are ignored, "epic:" must appear in the text, and empty text matches nothing.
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
