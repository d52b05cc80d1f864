#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reflection/FilterArea.h"

namespace {

// The pieces of a split, in set order.
std::vector<std::string> Pieces(const char* text) {
    std::vector<std::string> pieces;
    for (const String& piece : FilterArea::Split(String(text), ';')) pieces.emplace_back(piece.c_str());
    return pieces;
}

TEST(FilterArea, SplitTrimsPiecesAndKeepsEachOnce) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Pieces("a; b;a"), (V{"a", "b"}));
    EXPECT_EQ(Pieces("a;;b"), (V{"", "a", "b"}));
    EXPECT_EQ(Pieces(""), (V{""}));
}

TEST(FilterArea, TestMatchesAnyPieceAnywhereInTheName) {
    FilterArea area;
    area.mText = "camera;light";
    EXPECT_TRUE(area.Test(String("maincamera01")));
    EXPECT_TRUE(area.Test(String("spotlight")));
    EXPECT_FALSE(area.Test(String("mesh")));
}

}  // namespace
