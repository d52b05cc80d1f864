#include <gtest/gtest.h>

#include <cctype>

#include "StringPrinting.h"
#include "foundation/UID.h"

TEST(UID, GeneratorHandsOutIncreasingIds) {
    UID::Generator g;
    EXPECT_EQ(g.GetNextUniqueID(false), 1);
    EXPECT_EQ(g.GetNextUniqueID(true), 1);
    EXPECT_EQ(g.GetNextUniqueID(true), 2);
    EXPECT_TRUE(g.ValidID(1));
    EXPECT_TRUE(g.ValidID(2));
    EXPECT_FALSE(g.ValidID(0));
    EXPECT_FALSE(g.ValidID(3));  // the next id
    EXPECT_FALSE(g.ValidID(-1));
    g.Reset();
    EXPECT_FALSE(g.ValidID(1));
}

TEST(UID, ACounterBelowOneStartsAgainAtOne) {
    for (int32_t stored : {0, -2, -2147483647 - 1}) {
        UID::Generator g;
        g.miNextUniqueID = stored;  // as damaged data can hold it
        EXPECT_EQ(g.GetNextUniqueID(true), 1) << stored;
        EXPECT_EQ(g.GetNextUniqueID(true), 2) << stored;
    }
}

TEST(UID, GeneratorWrapsBeforeTheLargestId) {
    UID::Generator g;
    g.miNextUniqueID = 2147483647;
    EXPECT_EQ(g.GetNextUniqueID(true), 1);
    EXPECT_EQ(g.GetNextUniqueID(true), 2);
}

TEST(UID, OwnerTakesTheNextId) {
    EXPECT_EQ(UID::Owner().miUniqueID, UID::Generator::UninitUID());
    UID::Generator g;
    UID::Owner o(g);
    EXPECT_EQ(o.miUniqueID, 1);
    EXPECT_EQ(g.miNextUniqueID, 2);
}

TEST(UID, SystemGuidIsAFreshBracedVersion4Text) {
    const String a = GetSystemGUIDString();
    const String b = GetSystemGUIDString();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 38u) << a.c_str();
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = a[i];
        if (i == 0) EXPECT_EQ(c, '{');
        else if (i == 37) EXPECT_EQ(c, '}');
        else if (i == 9 || i == 14 || i == 19 || i == 24) EXPECT_EQ(c, '-');
        else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << a.c_str();
    }
    EXPECT_EQ(a[15], '4');                                 // version
    EXPECT_NE(String("89AB").find(a[20]), String::npos);  // variant
}
