#include <gtest/gtest.h>

#include "containers/BitSet.h"

namespace {

enum Letter : int { eLetter_A = 0 };

// 18 bits standing for 31 to 48: bit j of the one word is value 31 + j.
using Offset = BitSet<Letter, 18, 31>;
using Wide = BitSet<Letter, 69, 0>;

TEST(BitSet, ValuesMapToWordBitsFromTheFirstValue) {
    Offset set;
    set.Set(static_cast<Letter>(31));
    set.Set(static_cast<Letter>(48));
    EXPECT_EQ(set.mWords[0], 0x20001u);
    EXPECT_TRUE(set.Test(static_cast<Letter>(48)));
    EXPECT_FALSE(set.Test(static_cast<Letter>(47)));

    // Values outside the range are never members and change nothing.
    for (int outside : {-1, 0, 30, 49, 1000}) {
        set.Set(static_cast<Letter>(outside));
        EXPECT_FALSE(set.Test(static_cast<Letter>(outside))) << outside;
    }
    EXPECT_EQ(set.mWords[0], 0x20001u);
    set.Clear(static_cast<Letter>(31));
    EXPECT_EQ(set.mWords[0], 0x20000u);

    Wide wide;
    wide.Set(static_cast<Letter>(68));
    wide.Set(static_cast<Letter>(32));
    EXPECT_EQ(wide.mWords[1], 1u);
    EXPECT_EQ(wide.mWords[2], 0x10u);
    EXPECT_EQ(Wide::All().mWords[2], 0x1Fu);
    EXPECT_EQ(Wide::All().Count(), 69);
    EXPECT_EQ(Offset::All().mWords[0], 0x3FFFFu);
}

TEST(BitSet, SetOperations) {
    Wide a = Wide::Of(static_cast<Letter>(1));
    a.Set(static_cast<Letter>(40));
    Wide b = Wide::Of(static_cast<Letter>(40));
    b.Set(static_cast<Letter>(66));
    EXPECT_EQ((a & b), Wide::Of(static_cast<Letter>(40)));
    EXPECT_EQ((a | b).Count(), 3);
    EXPECT_TRUE((a | b).Contains(a));
    EXPECT_FALSE(a.Contains(b));
    EXPECT_TRUE(a.Contains(Wide()));
    Wide c = a | b;
    c.Remove(a);
    EXPECT_EQ(c, Wide::Of(static_cast<Letter>(66)));
    EXPECT_NE(a, b);
    c.ClearAll();
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_FALSE(a.IsEmpty());
}

}  // namespace
