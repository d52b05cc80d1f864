#include <gtest/gtest.h>

#include <cstdint>

#include "containers/DArray.h"

namespace {

TEST(DArray, GrowsToEightThenDoubles) {
    DArray<int32_t> array;
    EXPECT_EQ(array.GetData(), nullptr);
    for (int32_t i = 0; i < 9; ++i) {
        ASSERT_TRUE(array.Push_Back(i));
        EXPECT_EQ(array.GetCapacity(), i < 8 ? 8 : 16) << i;
    }
    EXPECT_EQ(array[8], 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.GetData()) % 16, 0u);
}

TEST(DArray, CopiesKeepTheCapacityOnlyWithABlock) {
    DArray<int32_t> three;
    for (int32_t i = 0; i < 3; ++i) three.Push_Back(i);
    DArray<int32_t> copy(three);
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy.GetCapacity(), 8);
    EXPECT_EQ(copy[2], 2);

    // An emptied array still has a block and a capacity; its copy has neither, so appending to the
    // copy allocates before it writes.
    three.Clear();
    DArray<int32_t> emptyCopy(three);
    EXPECT_EQ(emptyCopy.GetData(), nullptr);
    EXPECT_EQ(emptyCopy.GetCapacity(), 0);
    ASSERT_TRUE(emptyCopy.Push_Back(4));
    EXPECT_EQ(emptyCopy[0], 4);

    DArray<int32_t>& alias = copy;
    copy = alias;
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_TRUE(copy.Reserve(20));
    EXPECT_EQ(copy[1], 1);
}

}  // namespace
