#include <gtest/gtest.h>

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
    EXPECT_EQ(GetSystemGUIDString(), "");
}
