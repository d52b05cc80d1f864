#include <gtest/gtest.h>

#include <set>

#include "reflection/FilterArea.h"

namespace {

TEST(FilterArea, SplitTrimsPiecesAndKeepsEachOnce) {
    EXPECT_EQ(FilterArea::Split(String("a; b;a"), ';'), (std::set<String>{String("a"), String("b")}));
    EXPECT_EQ(FilterArea::Split(String("a;;b"), ';'),
              (std::set<String>{String(""), String("a"), String("b")}));
    EXPECT_EQ(FilterArea::Split(String(""), ';'), (std::set<String>{String("")}));
}

TEST(FilterArea, TestMatchesAnyPieceAnywhereInTheName) {
    FilterArea area;
    area.mFilter = "camera;light";
    EXPECT_TRUE(area.Test(String("maincamera01")));
    EXPECT_TRUE(area.Test(String("spotlight")));
    EXPECT_FALSE(area.Test(String("mesh")));
}

}  // namespace
