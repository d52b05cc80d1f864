#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/DateStamp.h"
#include "foundation/UID.h"
#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/text/BinaryBuffer.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"
#include "SerializationTestSupport.h"

using serialization_test::AllBytes;
using serialization_test::NewMemory;
using serialization_test::ReadObject;
using serialization_test::StreamOver;
using serialization_test::WriteObject;

namespace {

// Twenty members of every kind the default walk meets: intrinsics, text, value types with their own
// SerializeAsync, classes walked by default, a polymorphic base and a container.
struct Mixed20 {
    static constexpr auto kMetaTypeName = MetaName{"RtMixed20"};
    signed char mI8 = 0;
    unsigned char mU8 = 0;
    short mI16 = 0;
    unsigned short mU16 = 0;
    int32_t mI32 = 0;
    uint32_t mU32 = 0;
    int64_t mI64 = 0;
    uint64_t mU64 = 0;
    float mF = 0.0f;
    double mD = 0.0;
    bool mB = false;
    String mText;
    Symbol mSymbol;
    Vector3 mPosition;
    Quaternion mRotation;
    Color mColor;
    Transform mTransform;
    DateStamp mStamp;
    BinaryBuffer mBuffer;
    DCArray<int> mValues;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Mixed20>(d, {}, META_MEMBER(Mixed20, mI8, 0), META_MEMBER(Mixed20, mU8, 0),
                              META_MEMBER(Mixed20, mI16, 0), META_MEMBER(Mixed20, mU16, 0),
                              META_MEMBER(Mixed20, mI32, 0), META_MEMBER(Mixed20, mU32, 0),
                              META_MEMBER(Mixed20, mI64, 0), META_MEMBER(Mixed20, mU64, 0),
                              META_MEMBER(Mixed20, mF, 0), META_MEMBER(Mixed20, mD, 0), META_MEMBER(Mixed20, mB, 0),
                              META_MEMBER(Mixed20, mText, 0), META_MEMBER(Mixed20, mSymbol, 0),
                              META_MEMBER(Mixed20, mPosition, 0), META_MEMBER(Mixed20, mRotation, 0),
                              META_MEMBER(Mixed20, mColor, 0), META_MEMBER(Mixed20, mTransform, 0),
                              META_MEMBER(Mixed20, mStamp, 0), META_MEMBER(Mixed20, mBuffer, 0),
                              META_MEMBER(Mixed20, mValues, 0));
    }
};

Mixed20 Sample() {
    Mixed20 m;
    m.mI8 = -7;
    m.mU8 = 250;
    m.mI16 = -30000;
    m.mU16 = 60000;
    m.mI32 = -2000000000;
    m.mU32 = 4000000000u;
    m.mI64 = -9000000000000000000LL;
    m.mU64 = 18000000000000000000ULL;
    m.mF = 1.25f;
    m.mD = -2.5e300;
    m.mB = true;
    m.mText = "twenty members";
    m.mSymbol = Symbol("some symbol");
    m.mPosition = Vector3{1, 2, 3};
    m.mRotation = Quaternion{0.5f, 0.5f, 0.5f, 0.5f};
    m.mColor = Color(0.1f, 0.2f, 0.3f, 0.4f);
    m.mTransform.mTrans = Vector3{4, 5, 6};
    m.mStamp.mYear = 126;
    m.mStamp.mYday = 300;
    m.mStamp.mIsdst = 255;
    const uint8_t raw[5] = {9, 8, 7, 6, 5};
    m.mBuffer.SetData(5, raw, 16);
    for (int i = 0; i < 10; ++i) m.mValues.Push_Back(i * i - 20);
    return m;
}

class RoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        serialization_test::EnsureHeaps();
    }
};

}  // namespace

TEST_F(RoundTrip, TwentyMembersOfMixedKinds) {
    Mixed20 written = Sample();
    std::vector<uint8_t> bytes = WriteObject(written);
    Mixed20 read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mI8, written.mI8);
    EXPECT_EQ(read.mU8, written.mU8);
    EXPECT_EQ(read.mI16, written.mI16);
    EXPECT_EQ(read.mU16, written.mU16);
    EXPECT_EQ(read.mI32, written.mI32);
    EXPECT_EQ(read.mU32, written.mU32);
    EXPECT_EQ(read.mI64, written.mI64);
    EXPECT_EQ(read.mU64, written.mU64);
    EXPECT_EQ(read.mF, written.mF);
    EXPECT_EQ(read.mD, written.mD);
    EXPECT_EQ(read.mB, written.mB);
    EXPECT_STREQ(read.mText.c_str(), written.mText.c_str());
    EXPECT_EQ(read.mSymbol.mCrc64, written.mSymbol.mCrc64);
    EXPECT_EQ(std::memcmp(&read.mPosition, &written.mPosition, sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(&read.mRotation, &written.mRotation, sizeof(Quaternion)), 0);
    EXPECT_EQ(std::memcmp(&read.mColor, &written.mColor, sizeof(Color)), 0);
    EXPECT_EQ(read.mTransform.mTrans.z, 6.0f);
    EXPECT_EQ(read.mStamp.mYear, 126);
    EXPECT_EQ(read.mStamp.mYday, 300);
    EXPECT_EQ(read.mStamp.mIsdst, 255);
    ASSERT_EQ(read.mBuffer.mDataSize, 5);
    EXPECT_EQ(read.mBuffer.mpData[4], 5);
    ASSERT_EQ(read.mValues.GetSize(), 10);
    EXPECT_EQ(read.mValues[9], 61);
}

TEST_F(RoundTrip, AShortStreamFailsInsteadOfInventingValues) {
    Mixed20 written = Sample();
    std::vector<uint8_t> bytes = WriteObject(written);
    // Cut the default section short: patch its stored size and drop the tail.
    const uint32_t cut = 40;
    uint32_t size = 0;
    std::memcpy(&size, &bytes[4], 4);
    size -= cut;
    std::memcpy(&bytes[4], &size, 4);
    bytes.resize(bytes.size() - cut);
    Mixed20 read;
    EXPECT_NE(ReadObject(bytes, read), eMetaOpResultSuccess);
}

TEST_F(RoundTrip, AMillionIntsInADCArray) {
    DCArray<int> written;
    constexpr int kCount = 1000000;
    ASSERT_TRUE(written.Resize(kCount));
    for (int i = 0; i < kCount; ++i) written.Push_Back(i * 7 - 3000000);
    std::vector<uint8_t> bytes = WriteObject(written);
    EXPECT_EQ(bytes.size(), 20u + 4 + sizeof(int) * kCount);  // header, count, the ints
    DCArray<int> read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOpResultSuccess);
    ASSERT_EQ(read.GetSize(), kCount);
    EXPECT_EQ(std::memcmp(&read[0], &written[0], sizeof(int) * kCount), 0);
}

TEST_F(RoundTrip, AnIntArrayLongerThanItsStreamIsRefusedBeforeAllocating) {
    DCArray<int> written;
    for (int i = 0; i < 100; ++i) written.Push_Back(i);
    std::vector<uint8_t> bytes = WriteObject(written);
    // Count 100 000 over 400 bytes of elements.
    const int32_t count = 100000;
    std::memcpy(&bytes[20], &count, 4);
    DCArray<int> read;
    EXPECT_EQ(ReadObject(bytes, read), eMetaOpResultFailure);
    EXPECT_EQ(read.GetSize(), 0);
    EXPECT_EQ(read.mCapacity, 0);
}

TEST_F(RoundTrip, BoolArraysKeepTheirOneByteTextForm) {
    DCArray<bool> written;
    written.Push_Back(true);
    written.Push_Back(false);
    std::vector<uint8_t> bytes = WriteObject(written);
    ASSERT_EQ(bytes.size(), 20u + 4 + 2);
    EXPECT_EQ(bytes[24], '1');
    EXPECT_EQ(bytes[25], '0');
    DCArray<bool> read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOpResultSuccess);
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_TRUE(read[0]);
    EXPECT_FALSE(read[1]);
}

#include "containers/DArray.h"
#include "containers/List.h"
#include "containers/Map.h"
#include "containers/SArray.h"
#include "containers/Set.h"

TEST_F(RoundTrip, ContainersThroughTheBinaryStream) {
    Map<String, int> map;
    map[String("one")] = 1;
    map[String("two")] = 2;
    std::vector<uint8_t> mapBytes = WriteObject(map);
    Map<String, int> mapRead;
    ASSERT_EQ(ReadObject(mapBytes, mapRead), eMetaOpResultSuccess);
    ASSERT_EQ(mapRead.size(), 2u);
    EXPECT_EQ(mapRead[String("two")], 2);

    Set<Symbol> set;
    set.insert(Symbol("a"));
    set.insert(Symbol("b"));
    std::vector<uint8_t> setBytes = WriteObject(set);
    Set<Symbol> setRead;
    ASSERT_EQ(ReadObject(setBytes, setRead), eMetaOpResultSuccess);
    EXPECT_EQ(setRead.size(), 2u);
    EXPECT_EQ(setRead.count(Symbol("b")), 1u);

    List<float> list;
    list.push_back(1.5f);
    list.push_back(-2.0f);
    std::vector<uint8_t> listBytes = WriteObject(list);
    List<float> listRead;
    ASSERT_EQ(ReadObject(listBytes, listRead), eMetaOpResultSuccess);
    ASSERT_EQ(listRead.size(), 2u);
    EXPECT_EQ(listRead.back(), -2.0f);

    DArray<Vector3> darray;
    darray.Push_Back(Vector3{1, 2, 3});
    darray.Push_Back(Vector3{4, 5, 6});
    std::vector<uint8_t> darrayBytes = WriteObject(darray);
    DArray<Vector3> darrayRead;
    ASSERT_EQ(ReadObject(darrayBytes, darrayRead), eMetaOpResultSuccess);
    ASSERT_EQ(darrayRead.GetSize(), 2);
    EXPECT_EQ(darrayRead[1].z, 6.0f);

    SArray<int, 3> sarray;
    sarray[0] = 7;
    sarray[2] = 9;
    std::vector<uint8_t> sarrayBytes = WriteObject(sarray);
    SArray<int, 3> sarrayRead;
    ASSERT_EQ(ReadObject(sarrayBytes, sarrayRead), eMetaOpResultSuccess);
    EXPECT_EQ(sarrayRead[0], 7);
    EXPECT_EQ(sarrayRead[2], 9);
}

TEST_F(RoundTrip, AnIdOwnerKeepsItsId) {
    UID::Owner written;
    written.miUniqueID = 4242;
    std::vector<uint8_t> bytes = WriteObject(written);
    UID::Owner read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.miUniqueID, 4242);
}
