#include <gtest/gtest.h>

#include "foundation/text/String.h"
#include "scene/Agent.h"

// The visibility key, computed while compiling, is the run-time key of the visibility text.
TEST(Agent, RuntimeVisibilityKeyIsTheKeyOfItsText) {
    EXPECT_EQ(Agent::kRuntimeVisibilityKey, String("Runtime: Visible"));
    EXPECT_EQ(Agent::kRuntimeVisibilityKeySymbol, Symbol(Agent::kRuntimeVisibilityKey));
    EXPECT_EQ(Agent::kRuntimeVisibilityKeySymbol.GetCRC(), 0x9C3C5C9DCB9E790Eull);
    EXPECT_EQ(Agent::kGroupVisibilityKey, String("Group - Visible"));
}
