/*
 * Tests the summary helpers used to find issues that were already copied. They cover writing the
 * identity suffix, removing sync-back markers, keeping only search hits whose summary ends in the
 * exact identity, and printing lists.
 */
#include "config/config.hpp"
#include "run/search_helper_service.hpp"

#include <gtest/gtest.h>

namespace quorvex::run {
namespace {

jira::Issue issueWithSummary(std::string key, std::string summary) {
    jira::Issue issue;
    issue.Key = std::move(key);
    issue.Fields.emplace();
    issue.Fields->Summary = std::move(summary);
    return issue;
}

// The summary is trimmed. An epic's suffix carries "epic:". The suffix is dropped only when both
// the custom-field lookup and key removal are switched on; either one alone keeps it.
TEST(FormatIssueSummary, WritesTheIdentitySuffix) {
    struct Case {
        const char* name;
        bool byCustomField;
        bool removeKey;
        bool isEpic;
        const char* want;
    };

    const Case cases[] = {
        {"ordinary", false, false, false, "Fix login (SRC-7)"},
        {"epic", false, false, true, "Fix login (epic:SRC-7)"},
        {"custom field keeps the suffix", true, false, false, "Fix login (SRC-7)"},
        {"remove alone keeps the suffix", false, true, false, "Fix login (SRC-7)"},
        {"custom field and remove", true, true, true, "Fix login"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config::Config conf;
        conf.serverTo.getIssueByIssuekeyCustomfield = c.byCustomField;
        conf.serverTo.removeIssueKeyFromSummary = c.removeKey;
        EXPECT_EQ(FormatIssueSummary(conf, "  Fix login \t", "SRC-7", c.isEpic), c.want);
    }
}

// Markers are removed wherever they appear, and the surrounding whitespace is trimmed. Markers
// without a hyphen, or without digits after it, stay in the text.
TEST(CleanSummary, RemovesSyncBackMarkers) {
    struct Case {
        const char* in;
        const char* want;
    };

    const Case cases[] = {
        {"Fix login RAZido(TGT-12)  ", "Fix login"},
        {"RAZido(TGT-4) Fix RAZido(TGT-5)", "Fix"},
        {"Fix RAZido(x)", "Fix RAZido(x)"},
        {"Fix RAZido(TGT-)", "Fix RAZido(TGT-)"},
        {"  plain  ", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CleanSummary(c.in), c.want);
    }
}

// Keeps TGT-1 and TGT-3, whose summaries end (trailing spaces allowed) in "(SRC-7)" or
// "(epic:SRC-7)". SRC-70, XSRC-7 and a suffix at the start are all rejected. Total becomes the
// kept count, while MaxResults is left unchanged.
TEST(FilterExistingIssueSearch, KeepsOnlyExactIdentities) {
    jira::SearchIssues found;
    found.StartAt = 0;
    found.MaxResults = 50;
    found.Total = 5;
    found.Issues = {issueWithSummary("TGT-1", "Fix login (SRC-7)"),
                    issueWithSummary("TGT-2", "Fix login (SRC-70)"),
                    issueWithSummary("TGT-3", "Epic (epic:SRC-7)  "),
                    issueWithSummary("TGT-4", "Other (XSRC-7)"),
                    issueWithSummary("TGT-5", "(SRC-7) at the start")};
    const jira::SearchIssues kept = filterExistingIssueSearchWithFields(found, "SRC-7");
    ASSERT_EQ(kept.Issues.size(), 2u);
    EXPECT_EQ(kept.Issues[0].Key, "TGT-1");
    EXPECT_EQ(kept.Issues[1].Key, "TGT-3");
    EXPECT_EQ(kept.Total, 2);
    EXPECT_EQ(kept.MaxResults, 50);
}

// Items are joined with single spaces, so "a" and "b c" print the same as three items "a", "b" and
// "c".
TEST(ListText, PrintsListsInBrackets) {
    EXPECT_EQ(ListText({}), "[]");
    EXPECT_EQ(ListText({"a", "b c"}), "[a b c]");
}

} // namespace
} // namespace quorvex::run
