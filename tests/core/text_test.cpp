/*
 * Checks the text helpers. Sprintf formats printf-style verbs for strings, numbers, errors and
 * Json values, and marks a verb without an argument as "%!s(MISSING)". Quote writes a
 * double-quoted string with escapes. ReplaceAll replaces every occurrence in one pass from left to
 * right.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(Sprintf, FormatsEachVerb) {
    Json obj = {{"a", 1}};

    struct Case {
        std::string got;
        std::string want;
    };

    // A Json string prints bare with %v and quoted with %q, while other Json values print as
    // compact JSON. An error prints its joined text under %w or %v. %v gives the shortest form of
    // a double (0.1, 1e+21), while %f gives six digits.
    const Case cases[] = {
        {Sprintf("%s - Posting Issue Error: %s", "MIRRANT ERROR", std::string("boom")),
         "MIRRANT ERROR - Posting Issue Error: boom"},
        {Sprintf("%d issues", 42), "42 issues"},
        {Sprintf("%d", -7L), "-7"},
        {Sprintf("%v|%v|%v", true, 3u, 2.5), "true|3|2.5"},
        {Sprintf("%q", "a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\""},
        {Sprintf("%w", Error("inner")), "inner"},
        {Sprintf("%v", Wrap("outer", Error("inner"))), "outer: inner"},
        {Sprintf("%t", false), "false"},
        {Sprintf("%f", 1.5), "1.500000"},
        {Sprintf("%.2f", 3.14159), "3.14"},
        {Sprintf("100%%"), "100%"},
        {Sprintf("%v", Json("bare")), "bare"},
        {Sprintf("%q", Json("x")), "\"x\""},
        {Sprintf("%v", obj), "{\"a\":1}"},
        {Sprintf("%v", Json(10)), "10"},
        {Sprintf("%v", Json(1e21)), "1e+21"},
        {Sprintf("%v", Json(0.1)), "0.1"},
        {Sprintf("%02d:%02d", 7, 5), "07:05"},
        {Sprintf("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
        {Sprintf("%x", 255), "ff"},
        {Sprintf("%s and %s", "one"), "one and %!s(MISSING)"},
        {Sprintf("%v", std::string_view("view")), "view"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(Quote, EscapesControlAndInvalidBytesButKeepsUnicode) {
    struct Case {
        std::string in;
        std::string want;
    };

    const Case cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"\a\b\f\r\v", "\"\\a\\b\\f\\r\\v\""},
        {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
        {"Grüße €", "\"Grüße €\""},
        {"\xff", "\"\\xff\""},
        {"\xc2\x85", "\"\\u0085\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Quote(c.in), c.want);
    }
}

TEST(ReplaceAll, ReplacesEveryOccurrenceWithoutSearchingWhatItPutIn) {
    struct Case {
        std::string text, from, to, want;
    };

    // "aaa" with "a" replaced by "aa" gives six a's, so inserted text is never searched again. An
    // empty "from" leaves the text unchanged instead of matching everywhere.
    const Case cases[] = {
        {"http://a/browse/K and http://a/x", "http://a", "{TO}", "{TO}/browse/K and {TO}/x"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abab", "ab", "", ""},
        {"unchanged", "", "x", "unchanged"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.from);
        std::string text = c.text;
        ReplaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.want);
    }
}

} // namespace
} // namespace quorvex
