#include <gtest/gtest.h>

#include <ctime>

#include "StringPrinting.h"
#include "foundation/DateStamp.h"

namespace {

DateStamp Local(long t) {
    return DateStamp(t);
}

}  // namespace

TEST(DateStamp, UnsetStamp) {
    DateStamp d;
    EXPECT_EQ(d.ToString("%Y"), "");
    EXPECT_EQ(d.ToString(nullptr), "");
    EXPECT_EQ(d.ToLong(), 0);
    d.FromLong(0);
    EXPECT_EQ(d, DateStamp());
    d.FromLong(-5);
    EXPECT_EQ(d, DateStamp());
}

TEST(DateStamp, StampFormatsToday) {
    DateStamp d;
    d.Stamp();
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char expect[32];
    strftime(expect, sizeof expect, "%Y-%m-%d", &local);
    // The day may turn between the two readings; accept either day.
    const String got = d.ToString("%Y-%m-%d");
    if (got != expect) {
        const time_t before = now - 5;
        localtime_r(&before, &local);
        strftime(expect, sizeof expect, "%Y-%m-%d", &local);
    }
    EXPECT_EQ(got, expect);

    const String asc = d.ToString(nullptr);
    EXPECT_FALSE(asc.empty());
    EXPECT_NE(asc.back(), '\n');
    EXPECT_EQ(asc.size(), 24u);  // "Www Mmm dd hh:mm:ss yyyy"
}

TEST(DateStamp, ConversionsAndDifferences) {
    const long t = 1700000000;
    const DateStamp a = Local(t), b = Local(t + 90);
    EXPECT_EQ(a.ToLong(), t);
    EXPECT_EQ(b.SecondsSince(a), 90.0);
    EXPECT_EQ(a.SecondsSince(b), -90.0);
    DateStamp c;
    c.FromLong(t);
    EXPECT_EQ(c, a);
    tm back{};
    a.ToStructTM(back);
    EXPECT_EQ(DateStamp(back), a);
}

TEST(DateStamp, ResultTooLongIsEmpty) {
    const DateStamp a = Local(1700000000);
    String longFormat;
    for (int i = 0; i < 70; ++i) longFormat += 'x';
    EXPECT_EQ(a.ToString(longFormat.c_str()), "");
    EXPECT_EQ(a.ToString("  %Y \t"), a.ToString("%Y"));  // surrounding white space is trimmed
}

// operator< demands that every field be less; it is not an order.
TEST(DateStamp, LessThanRequiresEveryFieldLess) {
    const DateStamp a = Local(1700000000), b = Local(1700000000 + 3600);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    DateStamp lo, hi;
    lo.mYear = 100;
    hi.mSec = hi.mMin = hi.mHour = hi.mMday = hi.mMon = hi.mWday = hi.mIsdst = 1;
    hi.mYear = 101;
    hi.mYday = 1;
    EXPECT_TRUE(lo < hi);
}
