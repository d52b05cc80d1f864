// Values read past the end of a section read nothing: an array whose elements ran past the end is refused instead
// of being filled with zeros.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SerializationTestSupport.h"
#include "containers/DCArray.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

using serialization_test::ReadObject;
using serialization_test::StreamOver;
using serialization_test::WriteObject;

namespace {

struct SrRecord {
    static constexpr auto kMetaTypeName = MetaName{"SrRecord"};
    Symbol mName;
    int32_t mFirst = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<SrRecord>(d, {}, META_MEMBER(SrRecord, mName, 0), META_MEMBER(SrRecord, mFirst, 0));
    }
};

struct SrList {
    static constexpr auto kMetaTypeName = MetaName{"SrList"};
    DCArray<SrRecord> mRecords;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<SrList>(d, {}, META_MEMBER(SrList, mRecords, 0));
    }
};

TEST(ShortReads, AnArrayCountBeyondItsElementsIsRefused) {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    serialization_test::EnsureHeaps();
    SrList written;
    for (int i = 0; i < 3; ++i) {
        SrRecord* r = written.mRecords.Push_Back();
        r->mName = Symbol(uint64_t(0x5151000 + i));
        r->mFirst = 40 + i;
    }
    std::vector<uint8_t> bytes = WriteObject(written, false);
    ASSERT_FALSE(bytes.empty());
    // The stored count (3) stands right before the first record's symbol.
    const uint64_t crc = written.mRecords[0].mName.mCrc64;
    size_t at = 0;
    for (size_t i = 4; i + 8 <= bytes.size() && at == 0; ++i)
        if (std::memcmp(bytes.data() + i, &crc, 8) == 0) at = i - 4;
    ASSERT_NE(at, 0u);
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + at, 4);
    ASSERT_EQ(count, 3);
    struct Case {
        int32_t mCount;
        bool mRead;
    } const cases[] = {{3, true}, {2, true}, {4, false}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCount);
        std::memcpy(bytes.data() + at, &c.mCount, 4);
        SrList read;
        const MetaOpResult result = ReadObject(bytes, read);
        EXPECT_EQ(result == eMetaOpResultSuccess, c.mRead);
        if (c.mRead) {
            ASSERT_EQ(read.mRecords.GetSize(), c.mCount);
            for (int i = 0; i < c.mCount; ++i) EXPECT_EQ(read.mRecords[i].mFirst, 40 + i);
        }
    }
}

}  // namespace
