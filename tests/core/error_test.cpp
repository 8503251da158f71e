/*
 * Checks the error type. Wrap joins the texts and keeps the inner error as cause, so typed detail
 * such as an HTTP status stays reachable through Find. Embed keeps only the joined text.
 * QUORVEX_TRY hands a failed Result straight back out of the enclosing function.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// A detail type attached to an error and looked up again by its type.
struct HttpStatus {
    int code;
};

Result<int> failing() { return Fail(Error("inner", HttpStatus{404})); }

Result<int> twice() {
    // On failure the macro returns from twice before the multiplication, so the caller sees the
    // inner text and the 404 unchanged.
    int v = QUORVEX_TRY(failing());
    return v * 2;
}

TEST(Error, WrapKeepsCauseAndDetail) {
    Error e = Wrap("outer", Error("inner", HttpStatus{504}));
    EXPECT_EQ(e.text(), "outer: inner");
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->text(), "inner");
    ASSERT_NE(e.Find<HttpStatus>(), nullptr);
    EXPECT_EQ(e.Find<HttpStatus>()->code, 504);
}

TEST(Error, EmbedDropsCause) {
    Error e = Embed("outer", Error("inner", HttpStatus{504}));
    EXPECT_EQ(e.text(), "outer: inner");
    EXPECT_EQ(e.cause(), nullptr);
    EXPECT_EQ(e.Find<HttpStatus>(), nullptr);
}

TEST(Error, TryPropagates) {
    Result<int> r = twice();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "inner");
    EXPECT_EQ(r.error().Find<HttpStatus>()->code, 404);
}

} // namespace
} // namespace quorvex
