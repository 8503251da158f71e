/*
 * Checks the timestamp forms used by Jira. Time::Parse reads
 * "YYYY-MM-DDThh:mm:ss[.fraction]±hhmm", and Format writes the time back with exactly three
 * fraction digits and the same offset. Times compare by instant across offsets. Date reads and
 * writes plain days, and a default Time or Date is year 1.
 */
#include "core/jira_time.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(Time, ReadsAndWritesBackWithThreeFractionDigits) {
    struct Case {
        const char* in;
        const char* out;
    };

    // The fraction is brought to three digits: six digits become .123, one digit is padded to
    // .100, and no fraction gives .000. Offsets from -0930 to +1400 and a leap day survive the
    // round trip.
    const Case cases[] = {
        {"2024-03-05T14:07:09.123+0100", "2024-03-05T14:07:09.123+0100"},
        {"2024-03-05T14:07:09.123456+0100", "2024-03-05T14:07:09.123+0100"},
        {"2024-03-05T14:07:09.1+0100", "2024-03-05T14:07:09.100+0100"},
        {"2024-03-05T14:07:09+0000", "2024-03-05T14:07:09.000+0000"},
        {"2024-03-05T00:30:00.000-0930", "2024-03-05T00:30:00.000-0930"},
        {"2024-02-29T23:59:59.999+1400", "2024-02-29T23:59:59.999+1400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto t = Time::Parse(c.in);
        ASSERT_TRUE(t) << t.error().text();
        EXPECT_EQ(t->Format(), c.out);
    }
}

TEST(Time, RejectsOtherForms) {
    // Refused forms: a colon in the offset, Z, a space instead of T, a dot with no digits, month
    // 13, hour 24, trailing text, a bare date, and the empty string.
    for (const char* in : {"2024-03-05T14:07:09.123+01:00",
                           "2024-03-05T14:07:09Z",
                           "2024-03-05 14:07:09.000+0100",
                           "2024-03-05T14:07:09.+0100",
                           "2024-13-05T14:07:09.000+0100",
                           "2024-03-05T24:07:09.000+0100",
                           "2024-03-05T14:07:09.000+0100x",
                           "2024-03-05",
                           ""}) {
        SCOPED_TRACE(in);
        EXPECT_FALSE(Time::Parse(in));
    }
}

TEST(Time, ComparesInstantsAcrossZones) {
    auto a = Time::Parse("2024-03-05T10:00:00.000+0100");
    auto b = Time::Parse("2024-03-05T09:30:00.000+0000");
    ASSERT_TRUE(a && b);
    // 10:00+0100 is 09:00 UTC, which is earlier than 09:30 UTC even though its clock reads later.
    EXPECT_LT(*a, *b);
    EXPECT_EQ(*Time::Parse("2024-03-05T10:00:00.000+0100"),
              *Time::Parse("2024-03-05T09:00:00.000+0000"));
}

TEST(Time, ZeroInstantIsYearOneInUtc) {
    Time zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(zero.Format(), "0001-01-01T00:00:00.000+0000");
}

TEST(Date, ReadsAndWritesDays) {
    auto d = Date::Parse("2024-03-05");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Format(), "2024-03-05");
    EXPECT_EQ(Date().Format(), "0001-01-01");
    // 2023 is not a leap year, so 29 February is refused; single-digit month and day, and a full
    // timestamp, are refused too.
    for (const char* bad :
         {"2024-13-45", "2023-02-29", "2024-3-5", "2024-03-05T00:00:00.000+0000"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Date::Parse(bad));
    }
}

} // namespace
} // namespace quorvex
