#include <gtest/gtest.h>

#include "../StringPrinting.h"
#include "foundation/text/StringMask.h"

TEST(StringMask, MatchTable) {
    using M = StringMask::MaskMode;
    struct Case {
        const char* mask;
        const char* text;
        int mode;
        bool match;
    };
    const Case cases[] = {
        {"*.prop", "Module.PROP", 0, true},
        {"*.prop", "a.prop.prop", 0, true},
        {"*.prop", "a.prop.x", 0, false},
        {"a?c", "abc", 0, true},
        {"a?c", "a.c", 0, false},
        {"a?c", "ac", 0, false},
        {"abc", "xxabcyy", 1, true},
        {"abc", "xxabc", 2, true},
        {"abc", "xxabcy", 2, false},
        {"abc", "ABC", 0, true},
        {"abc", "xxabc", 0, false},
        {"abc", "abcx", 0, false},
        {"abc", "abc", 7, true},  // any other mode anchors like 0
        {"abc", "xabc", 7, false},
        {"", "", 0, true},
        {"", "x", 0, false},
        {"", "anything", 1, true},
        {"*", "", 0, true},
        {"*", "a/b.c", 0, true},
        {"**", "", 0, true},
        {"a*b*c", "aXXbYYc", 0, true},
        {"a*b*c", "aXXbYYcZ", 0, false},
        {"a*", "", 0, false},
        {"*x*", "abc", 0, false},
        {"*/*.d3dtx", "tex/Stone.D3DTX", 0, true},
        {"\xE4*", "\xC4x", 0, false},  // bytes above 0x7F compare exactly
        {"*a?", "xa.", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringMask::MaskCompare(c.mask, c.text, nullptr, static_cast<M>(c.mode)), c.match)
            << "mask '" << c.mask << "' text '" << c.text << "' mode " << c.mode;
}

TEST(StringMask, MaskEndCutsAListEntry) {
    const char* list = "ab*;x";
    const char* semicolon = list + 3;
    EXPECT_TRUE(StringMask::MaskCompare(list, "ab;", semicolon, StringMask::eMaskMode_Whole));
    EXPECT_TRUE(StringMask::MaskCompare(list, "abz", semicolon, StringMask::eMaskMode_Whole));
    EXPECT_FALSE(StringMask::MaskCompare(list, "xb", semicolon, StringMask::eMaskMode_Whole));
    const char* other = "ab;x";
    EXPECT_TRUE(StringMask::MaskCompare(other, "ab", other + 2, StringMask::eMaskMode_Whole));
}

TEST(StringMask, EqualityMeansAWholeMatch) {
    const StringMask mask("*.prop");
    EXPECT_TRUE(mask == String("scene.PROP"));
    EXPECT_TRUE(mask == "x.prop");
    EXPECT_TRUE(mask != "x.propy");
    EXPECT_FALSE(mask != String("y.prop"));
}
