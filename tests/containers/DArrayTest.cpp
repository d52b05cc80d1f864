#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "RecordingMetaStream.h"
#include "TestElementTypes.h"
#include "containers/BitSetBase.h"
#include "containers/ContainerSupport.h"
#include "containers/DArray.h"
#include "containers/SArray.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

namespace {

using test_elements::Perform;
using test_elements::Picky;

struct Marker {
    static constexpr auto kMetaTypeName = MetaName{"DArrayTestMarker"};
};

std::vector<int32_t> Values(const DArray<int32_t>& array) {
    return std::vector<int32_t>(array.GetData(), array.GetData() + array.GetSize());
}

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

TEST(DArray, AppendingOneOfItsOwnElements) {
    for (int32_t size : {7, 8}) {  // 8: the append grows the block the value lies in
        DArray<int32_t> array;
        for (int32_t i = 0; i < size; ++i) array.Push_Back(10 + i);
        ASSERT_TRUE(array.Push_Back(array[size - 1]));
        ASSERT_EQ(array.GetSize(), size + 1);
        EXPECT_EQ(array[size], 10 + size - 1) << size;
    }
}

TEST(DArray, ACopyWithoutElementsRecordsTheCapacityAndAllocatesBeforeItsFirstAppend) {
    DArray<int32_t> three;
    for (int32_t i = 0; i < 3; ++i) three.Push_Back(i);
    DArray<int32_t> copy(three);
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy.GetCapacity(), 8);
    EXPECT_EQ(copy[2], 2);

    // An emptied array keeps its block and capacity; its copy records the capacity with no block
    // behind it, and appending to the copy allocates before it writes.
    three.Clear();
    DArray<int32_t> emptyCopy(three);
    EXPECT_EQ(emptyCopy.GetData(), nullptr);
    EXPECT_EQ(emptyCopy.GetCapacity(), 8);
    ASSERT_TRUE(emptyCopy.Push_Back(4));
    ASSERT_NE(emptyCopy.GetData(), nullptr);
    EXPECT_EQ(emptyCopy[0], 4);
    EXPECT_EQ(emptyCopy.GetCapacity(), 8);
    DArray<int32_t> reserved(three);
    EXPECT_TRUE(reserved.Reserve(2));  // a capacity that is only recorded is not storage
    EXPECT_NE(reserved.GetData(), nullptr);

    DArray<int32_t>& alias = copy;
    copy = alias;
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_TRUE(copy.Reserve(20));
    EXPECT_EQ(copy[1], 1);
}

TEST(DArray, StoredFormReflectionAndReading) {
    test_elements::InstallCoreOperations();
    MetaClassDescription* d = MetaClassDescription_Typed<DArray<int>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "DArray<int>");
    EXPECT_EQ(d->mClassFlags.load(), uint32_t(eClassFlagInitialized));
    ASSERT_NE(d->mpFirstMember, nullptr);
    EXPECT_STREQ(d->mpFirstMember->mpName, "mSize");
    EXPECT_STREQ(d->mpFirstMember->mpNextMember->mpName, "mCapacity");

    DArray<int> array;
    array.Push_Back(5);
    array.Push_Back(6);
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(array, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}));
    EXPECT_TRUE(out.mCalls.empty());

    DArray<int> target;
    target.Push_Back(1);
    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    EXPECT_EQ(Perform(target, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(Values(target), (std::vector<int32_t>{1, 5, 6}));
    EXPECT_EQ(target.GetCapacity(), 10);  // the stored count plus the old capacity

    // Counts of 0 or below change nothing; a count beyond the bytes left allocates nothing.
    for (std::vector<uint8_t> bytes :
         {std::vector<uint8_t>{0, 0, 0, 0}, std::vector<uint8_t>{0xfe, 0xff, 0xff, 0xff},
          std::vector<uint8_t>{0, 0, 0, 0x40, 1, 0, 0, 0}}) {
        RecordingMetaStream damaged(eMetaStream_Read, bytes);
        EXPECT_EQ(Perform(target, eMetaOpSerializeAsync, &damaged),
                  bytes[3] == 0x40 ? eMetaOpResultFailure : eMetaOpResultSuccess);
        EXPECT_EQ(target.GetSize(), 3);
        EXPECT_EQ(target.GetCapacity(), 10);
    }

    // Elements that take no bytes (a raw pointer type) are not weighed against the bytes left, but their
    // count is bounded: above the bound nothing is allocated.
    for (int32_t count : {3, ContainerSupport::kMaxStoredCountOfEmptyElements + 1, INT32_MAX}) {
        DArray<Marker*> markers;
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &count, 4);
        RecordingMetaStream stored(eMetaStream_Read, bytes);
        const MetaOpResult result = Perform(markers, eMetaOpSerializeAsync, &stored);
        if (count == 3) {
            EXPECT_EQ(markers.GetCapacity(), 3);  // the elements read as far as their serializer goes
        } else {
            EXPECT_EQ(result, eMetaOpResultFailure) << count;
            EXPECT_EQ(markers.GetCapacity(), 0) << count;
            EXPECT_EQ(markers.GetData(), nullptr) << count;
        }
    }

    // Reading into a copy that records a capacity without a block.
    DArray<int> emptied;
    emptied.Push_Back(1);
    emptied.Clear();
    DArray<int> blockless(emptied);
    RecordingMetaStream again(eMetaStream_Read, out.mBytes);
    EXPECT_EQ(Perform(blockless, eMetaOpSerializeAsync, &again), eMetaOpResultSuccess);
    EXPECT_EQ(Values(blockless), (std::vector<int32_t>{5, 6}));

    Meta::ObjectState state;
    EXPECT_EQ(Perform(array, eMetaOpObjectState, &state), eMetaOpResultSuccess);
    uint32_t expected = 0;
    for (int v : {5, 6}) expected = CRC32(expected, &v, 4);
    EXPECT_EQ(state.mStateValue, expected);

    DArray<Picky> picky;
    for (uint32_t v : {98u, 1u}) picky.Push_Back(Picky{v});
    Picky::smCalls = 0;
    EXPECT_EQ(Perform(picky, eMetaOpSerializeMain, nullptr), eMetaOpResultFailure);
    RecordingMetaStream pickyOut(eMetaStream_Write);
    EXPECT_EQ(Perform(picky, eMetaOpSerializeAsync, &pickyOut), eMetaOpResultFailure);
    EXPECT_EQ(Picky::smCalls, 4);  // every element, whatever the answers
}

TEST(SArray, WritesItsElementsWithoutACountAndStopsAtAFailure) {
    test_elements::InstallCoreOperations();
    SArray<float, 9> floats;
    EXPECT_EQ(floats[8], 0.0f);  // new arrays are zero
    for (int i = 0; i < 9; ++i) floats[i] = float(i);
    MetaClassDescription* d = MetaClassDescription_Typed<SArray<float, 9>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "SArray<float,9>");
    EXPECT_EQ(d->mpFirstMember, nullptr);
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(floats, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes.size(), 36u);
    EXPECT_EQ(out.mCalls.front(), "BeginObject(SArray,null)");
    EXPECT_EQ(out.mCalls.back(), "EndObject(SArray)");

    SArray<Picky, 9> picky;
    RecordingMetaStream in(eMetaStream_Read, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 99, 0, 0, 0, 5, 0, 0, 0});
    EXPECT_EQ(Perform(picky, eMetaOpSerializeAsync, &in), eMetaOpResultFailure);
    EXPECT_EQ(picky[3].mValue, 99u);
    EXPECT_EQ(picky[4].mValue, 0u);  // the last five are left unread
    EXPECT_EQ(in.mPosition, 16u);
    EXPECT_EQ(in.mCalls.back(), "EndObject(SArray)");
    EXPECT_STREQ((GetMetaTypeName<SArray<unsigned int, 3>>()), "SArray<unsigned int,3>");
}

TEST(BitSetBase, StoredWordsAndConversionBetweenWidths) {
    BitSetBase<3> bits;
    EXPECT_EQ(bits.mWords[2], 0u);
    bits.mWords[0] = 0x1;
    bits.mWords[1] = 0x80000000;
    bits.mWords[2] = 0x10;
    MetaClassDescription* d3 = MetaClassDescription_Typed<BitSetBase<3>>::GetMetaClassDescription();
    EXPECT_STREQ(d3->mpTypeName, "BitSetBase<3>");
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(bits, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0x80, 0x10, 0, 0, 0}));
    BitSetBase<3> back;
    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    Perform(back, eMetaOpSerializeAsync, &in);
    EXPECT_EQ(back.mWords[1], 0x80000000u);

    BitSetBase<2> two;
    two.mWords[0] = 0x1;
    two.mWords[1] = 0x80000000;
    BitSetBase<4> four;
    for (uint32_t& w : four.mWords) w = 0xffffffff;
    Meta::ConvertFromInfo fromTwo{&two, MetaClassDescription_Typed<BitSetBase<2>>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(four, eMetaOpConvertFrom, &fromTwo), eMetaOpResultSuccess);
    EXPECT_EQ(std::vector<uint32_t>(four.mWords, four.mWords + 4),
              (std::vector<uint32_t>{1, 0x80000000, 0, 0}));

    BitSetBase<9> nine;
    for (int i = 0; i < 9; ++i) nine.mWords[i] = uint32_t(i + 1);
    Meta::ConvertFromInfo fromNine{&nine,
                                   MetaClassDescription_Typed<BitSetBase<9>>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(two, eMetaOpConvertFrom, &fromNine), eMetaOpResultSuccess);
    EXPECT_EQ(two.mWords[0], 1u);
    EXPECT_EQ(two.mWords[1], 2u);

    // Not a bit set: the default conversion answers, and it knows no such pair: failure, words untouched.
    int number = 7;
    Meta::ConvertFromInfo fromInt{&number, GetMetaClassDescription_int32()};
    EXPECT_EQ(Perform(two, eMetaOpConvertFrom, &fromInt), eMetaOpResultFailure);
    EXPECT_EQ(two.mWords[0], 1u);
}

}  // namespace
