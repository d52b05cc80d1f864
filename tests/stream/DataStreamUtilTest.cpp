#include <gtest/gtest.h>

#include "stream/DataStream.h"
#include "stream/DataStreamUtil.h"

namespace {

constexpr uint64_t kEmpty = DataStreamUtil::kEmptyWindowOffset;

TEST(DataStreamUtil, ClampSizeToSubStream) {
    const struct {
        uint64_t base, offset, window, expected;
    } cases[] = {
        {110, 10, 100, 100}, {50, 10, 100, 40}, {200, 10, 0, 190},
        {5, 10, 0, 0},       {10, 10, 0, 0},    {100, kEmpty, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataStreamUtil::ClampSizeToSubStream(c.base, c.offset, c.window), c.expected)
            << c.base << " " << c.offset << " " << c.window;
    }
}

TEST(DataStreamUtil, NestedWindowsStayInsideTheOuterWindow) {
    const struct {
        uint64_t baseOffset, baseSize, offset, size, offsetOut, sizeOut;
    } cases[] = {
        {100, 50, 20, 30, 120, 30},     // inside
        {100, 50, 20, 0, 120, 30},      // to the outer end, not 50 bytes beyond the inner offset
        {100, 50, 20, 40, 120, 30},     // cut at the outer end
        {100, 0, 20, 30, 120, 30},      // outer reaches to the end: inner size as it is
        {100, 0, 20, 0, 120, 0},
        {100, 50, 50, 0, kEmpty, 0},    // starts at the outer end: empty
        {100, 50, 70, 10, kEmpty, 0},   // past it
        {0, 0, 0, 0, 0, 0},
        {10, 0, kEmpty, 0, kEmpty, 0},  // a start beyond 64 bits
    };
    for (const auto& c : cases) {
        uint64_t offset = 1, size = 1;
        DataStreamUtil::GetSubStreamParam(offset, size, c.baseOffset, c.baseSize, c.offset, c.size);
        EXPECT_EQ(offset, c.offsetOut) << c.baseOffset << "," << c.baseSize << " / " << c.offset << "," << c.size;
        EXPECT_EQ(size, c.sizeOut) << c.baseOffset << "," << c.baseSize << " / " << c.offset << "," << c.size;
    }
}

TEST(DataStreamUtil, WindowTransfers) {
    const struct {
        uint64_t offset, size, position;
        uint32_t requested, count;
        uint64_t source;
    } cases[] = {
        {10, 100, 80, 50, 20, 90},  {10, 100, 100, 5, 0, 110}, {10, 100, 150, 5, 0, 160},
        {10, 0, 1000, 5, 5, 1010},  {kEmpty, 0, 0, 5, 0, kEmpty}, {10, 0, kEmpty - 5, 5, 0, kEmpty},
        {0, 0, kEmpty - 3, 10, 3, kEmpty - 3},
    };
    for (const auto& c : cases) {
        uint64_t source = 0;
        EXPECT_EQ(DataStreamUtil::GetWindowTransfer(c.offset, c.size, c.position, c.requested, source), c.count)
            << c.offset << "," << c.size << " at " << c.position;
        EXPECT_EQ(source, c.source) << c.offset << "," << c.size << " at " << c.position;
    }
}

TEST(DataStreamUtil, WrapperSourceTypeTakesTheKindUnderneath) {
    DataStreamInfo inner;
    inner.mSourceType = 0;
    DataStreamInfo outer;
    DataStreamUtil::SetWrapperSourceType(outer, inner);
    EXPECT_EQ(outer.mSourceType, 4);
    EXPECT_EQ(outer.mWrappedSourceType, 0);
    DataStreamInfo twice;
    DataStreamUtil::SetWrapperSourceType(twice, outer);
    EXPECT_EQ(twice.mSourceType, 4);
    EXPECT_EQ(twice.mWrappedSourceType, 0);
}

}  // namespace
