#include "core/json.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(Json, EncodeEscapesHtmlSensitiveCharacters) {
    Json j = {{"msg", "a<b>&c"}};
    EXPECT_EQ(EncodeJSON(j), R"({"msg":"a\u003cb\u003e\u0026c"})");
}

TEST(Json, FindMemberPrefersExactThenFolds) {
    Json j = Json::parse(R"({"Key":1,"key":2,"Other":3})");
    EXPECT_EQ(*FindMember(j, "key"), 2);
    EXPECT_EQ(*FindMember(j, "other"), 3);
    EXPECT_EQ(FindMember(j, "missing"), nullptr);
    EXPECT_EQ(FindMember(Json::array(), "key"), nullptr);
}

TEST(Json, DecodeRefusesDeepNestingAndKeepsItsErrorsShort) {
    // 513 levels is one past the limit; the 512 levels checked below are accepted.
    const std::string deep = std::string(513, '[') + std::string(513, ']');
    auto refused = DecodeJSON(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "JSON nested deeper than 512 levels");
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(DecodeJSON("[\"" + std::string(600, '[') + "\\\"\"]"));
    EXPECT_TRUE(DecodeJSON(std::string(512, '[') + std::string(512, ']')));

    // A megabyte-long unterminated string must give an error of at most 203 characters rather than
    // echoing the input back.
    auto unterminated = DecodeJSON("\"" + std::string(1 << 20, 'a'));
    ASSERT_FALSE(unterminated);
    EXPECT_LE(unterminated.error().text().size(), 203u) << unterminated.error().text();
}

TEST(Json, DecodeReportsSyntaxError) {
    EXPECT_FALSE(DecodeJSON("{"));
    EXPECT_EQ(*DecodeJSON("[1]"), Json::array({1}));
}

} // namespace
} // namespace quorvex
