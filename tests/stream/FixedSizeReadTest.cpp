// Reading values whose stored form has a fixed size (nested blocked records of plain values and symbols): the
// reader takes them whole when the stored block sizes are the expected ones and walks them otherwise, so both
// must give the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "SerializationTestSupport.h"
#include "containers/DCArray.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

using serialization_test::ReadObject;
using serialization_test::StreamOver;
using serialization_test::WriteObject;

namespace {

// Three levels of blocked records: an id (a symbol), a link (an id and a number), a node (two links, a name,
// a plain value).
struct FsId {
    static constexpr auto kMetaTypeName = MetaName{"FsId"};
    Symbol mID;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FsId>(d, {}, META_MEMBER(FsId, mID, 0));
    }
};

struct FsLink {
    static constexpr auto kMetaTypeName = MetaName{"FsLink"};
    FsId mId;
    int32_t mKind = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FsLink>(d, {}, META_MEMBER(FsLink, mId, 0), META_MEMBER(FsLink, mKind, 0));
    }
};

struct FsNode {
    static constexpr auto kMetaTypeName = MetaName{"FsNode"};
    FsLink mPrev;
    FsLink mNext;
    Symbol mName;
    uint16_t mFlags = 0;
    int64_t mStamp = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FsNode>(d, {}, META_MEMBER(FsNode, mPrev, 0), META_MEMBER(FsNode, mNext, 0),
                             META_MEMBER(FsNode, mName, 0), META_MEMBER(FsNode, mFlags, 0),
                             META_MEMBER(FsNode, mStamp, 0));
    }
};

// Many nodes, so the stored form runs across several fills of the reader's buffer, then a tail value.
struct FsGraph {
    static constexpr auto kMetaTypeName = MetaName{"FsGraph"};
    DCArray<FsNode> mNodes;
    FsNode mLast;
    int32_t mTail = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FsGraph>(d, {}, META_MEMBER(FsGraph, mNodes, 0), META_MEMBER(FsGraph, mLast, 0),
                              META_MEMBER(FsGraph, mTail, 0));
    }
};

FsNode FsMakeNode(int i) {
    FsNode node;
    node.mPrev.mId.mID = Symbol(uint64_t(1000 + i));
    node.mPrev.mKind = i;
    node.mNext.mId.mID = Symbol(uint64_t(2000 + i));
    node.mNext.mKind = -i;
    node.mName = Symbol(uint64_t(3000 + i));
    node.mFlags = uint16_t(i * 7);
    node.mStamp = int64_t(i) << 40;
    return node;
}

void FsExpectNode(const FsNode& node, int i) {
    EXPECT_EQ(node.mPrev.mId.mID.mCrc64, uint64_t(1000 + i)) << i;
    EXPECT_EQ(node.mPrev.mKind, i) << i;
    EXPECT_EQ(node.mNext.mId.mID.mCrc64, uint64_t(2000 + i)) << i;
    EXPECT_EQ(node.mNext.mKind, -i) << i;
    EXPECT_EQ(node.mName.mCrc64, uint64_t(3000 + i)) << i;
    EXPECT_EQ(node.mFlags, uint16_t(i * 7)) << i;
    EXPECT_EQ(node.mStamp, int64_t(i) << 40) << i;
}

constexpr int kFsNodes = 60;

FsGraph FsMakeGraph() {
    FsGraph graph;
    for (int i = 0; i < kFsNodes; ++i) graph.mNodes.Push_Back(FsMakeNode(i));
    graph.mLast = FsMakeNode(kFsNodes);
    graph.mTail = 77;
    return graph;
}

class FixedSizeRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        serialization_test::EnsureHeaps();
    }
};

TEST_F(FixedSizeRead, NestedRecordsOfValuesAndSymbolsReadBackWithAndWithoutDebugSection) {
    for (const bool debugSection : {true, false}) {
        SCOPED_TRACE(debugSection ? "debug section" : "no debug section");
        FsGraph written = FsMakeGraph();
        std::vector<uint8_t> bytes = WriteObject(written, debugSection);
        ASSERT_GT(bytes.size(), 4u * MetaStream::kReadBufferSize);
        // Read twice: the second read uses what the first recorded about the types.
        for (int pass = 0; pass < 2; ++pass) {
            FsGraph read;
            ASSERT_EQ(ReadObject(bytes, read), eMetaOpResultSuccess);
            ASSERT_EQ(read.mNodes.GetSize(), kFsNodes);
            for (int i = 0; i < kFsNodes; ++i) FsExpectNode(read.mNodes[i], i);
            FsExpectNode(read.mLast, kFsNodes);
            EXPECT_EQ(read.mTail, 77);
        }
    }
}

// The node's stored form from its first block on: blocks of prev (id (symbol), kind), next, then name,
// flags, stamp (no blocks for symbols and plain values).
constexpr int32_t kFsIdBlock = 4 + 8;
constexpr int32_t kFsLinkBlock = 4 + kFsIdBlock + 4;
constexpr size_t kFsNodeBytes = 2 * kFsLinkBlock + 8 + 2 + 8;

int32_t FsReadInt(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

void FsWriteInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}

// Finds the stored form of mLast: its prev block is the last link block with kind kFsNodes.
size_t FsFindLastNode(const std::vector<uint8_t>& bytes) {
    for (size_t at = bytes.size() - kFsNodeBytes; at > 0; --at) {
        if (FsReadInt(bytes, at) == kFsLinkBlock && FsReadInt(bytes, at + 4) == kFsIdBlock &&
            FsReadInt(bytes, at + 4 + kFsIdBlock) == kFsNodes)
            return at;
    }
    return 0;
}

TEST_F(FixedSizeRead, ABlockLargerThanItsValuesIsWalkedAndItsExtraBytesSkipped) {
    FsGraph written = FsMakeGraph();
    std::vector<uint8_t> bytes = WriteObject(written, false);
    const size_t last = FsFindLastNode(bytes);
    ASSERT_NE(last, 0u);
    ASSERT_EQ(FsReadInt(bytes, last - 4), int32_t(4 + kFsNodeBytes));  // mLast's own block
    // Four more bytes in mLast's prev link (as a newer writer might store): every enclosing size grows by 4.
    const int32_t extra = 0x7A7A7A7A;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(last + kFsLinkBlock),
                 reinterpret_cast<const uint8_t*>(&extra), reinterpret_cast<const uint8_t*>(&extra) + 4);
    FsWriteInt(bytes, last, kFsLinkBlock + 4);
    FsWriteInt(bytes, last - 4, int32_t(4 + kFsNodeBytes + 4));
    FsWriteInt(bytes, 4, FsReadInt(bytes, 4) + 4);  // the default section's size

    FsGraph read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOpResultSuccess);
    for (int i = 0; i < kFsNodes; ++i) FsExpectNode(read.mNodes[i], i);
    FsExpectNode(read.mLast, kFsNodes);
    EXPECT_EQ(read.mTail, 77);
}

TEST_F(FixedSizeRead, ADamagedBlockSizeIsAnErrorAsWhenWalked) {
    FsGraph written = FsMakeGraph();
    std::vector<uint8_t> bytes = WriteObject(written, false);
    const size_t last = FsFindLastNode(bytes);
    ASSERT_NE(last, 0u);
    // mLast's next link claims to run past the end of the section: its values are read, then the reader moves
    // to the section's end (mLast's remaining values are not there) and back to the end of mLast's block.
    FsWriteInt(bytes, last + kFsLinkBlock, 0x100000);

    MetaStream stream;
    ASSERT_TRUE(stream.Attach(StreamOver(bytes), eMetaStream_Read, MetaStreamParams{}));
    FsGraph read;
    PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    ASSERT_EQ(stream.GetErrors().size(), 1u);
    EXPECT_EQ(stream.GetErrors()[0].mType, eMetaStreamError_Error);
    for (int i = 0; i < kFsNodes; ++i) FsExpectNode(read.mNodes[i], i);
    EXPECT_EQ(read.mLast.mPrev.mKind, kFsNodes);
    EXPECT_EQ(read.mLast.mNext.mKind, -kFsNodes);
    EXPECT_EQ(read.mLast.mName.mCrc64, 0u);
    EXPECT_EQ(read.mLast.mStamp, 0);
    EXPECT_EQ(read.mTail, 77);
    stream.CheckForErrors();
}

// A class with a base and a member of a class type, whose stored values take every size the reader copies
// (one to eight bytes, longer runs, a long run of plain values), bools inside and at the end of a fixed form and a
// string that ends the fixed run of the base.
struct FwBase {
    static constexpr auto kMetaTypeName = MetaName{"FwBase"};
    uint16_t mHalf = 0;
    uint8_t mByte = 0;  // with mHalf: three bytes back to back
    bool mOn = false;
    int32_t mKind = 0;
    Symbol mId;
    String mText;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FwBase>(d, {}, META_MEMBER(FwBase, mHalf, 0), META_MEMBER(FwBase, mByte, 0),
                             META_MEMBER(FwBase, mOn, 0), META_MEMBER(FwBase, mKind, 0), META_MEMBER(FwBase, mId, 0),
                             META_MEMBER(FwBase, mText, 0));
    }
};

struct FwInner {
    static constexpr auto kMetaTypeName = MetaName{"FwInner"};
    int32_t mA = 0;
    int16_t mB = 0;  // with mA: six bytes
    // Seventy-two bytes back to back.
    int64_t mW0 = 0, mW1 = 0, mW2 = 0, mW3 = 0, mW4 = 0, mW5 = 0, mW6 = 0, mW7 = 0, mW8 = 0;
    uint8_t mLast = 0;
    bool mEnd = false;  // the last byte of the fixed form
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FwInner>(d, {}, META_MEMBER(FwInner, mA, 0), META_MEMBER(FwInner, mB, 0),
                              META_MEMBER(FwInner, mW0, 0), META_MEMBER(FwInner, mW1, 0), META_MEMBER(FwInner, mW2, 0),
                              META_MEMBER(FwInner, mW3, 0), META_MEMBER(FwInner, mW4, 0), META_MEMBER(FwInner, mW5, 0),
                              META_MEMBER(FwInner, mW6, 0), META_MEMBER(FwInner, mW7, 0), META_MEMBER(FwInner, mW8, 0),
                              META_MEMBER(FwInner, mLast, 0), META_MEMBER(FwInner, mEnd, 0));
    }
};

constexpr int64_t FwInner::*kFwWide[] = {&FwInner::mW0, &FwInner::mW1, &FwInner::mW2, &FwInner::mW3, &FwInner::mW4,
                                         &FwInner::mW5, &FwInner::mW6, &FwInner::mW7, &FwInner::mW8};

struct FwHolder : FwBase {
    static constexpr auto kMetaTypeName = MetaName{"FwHolder"};
    FwInner mInner;
    int64_t mStamp = 0;
    int32_t mTail = 0;  // with mStamp: twelve bytes
    bool mAfter = false;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FwHolder>(d, {}, META_BASE_CLASS(FwHolder, FwBase), META_MEMBER(FwHolder, mInner, 0),
                               META_MEMBER(FwHolder, mStamp, 0), META_MEMBER(FwHolder, mTail, 0),
                               META_MEMBER(FwHolder, mAfter, 0));
    }
};

FwHolder FwSample() {
    FwHolder h;
    h.mHalf = 0xA1B2;
    h.mByte = 0xC3;
    h.mOn = true;
    h.mKind = -7;
    h.mId = Symbol(uint64_t(0x1122334455667788ull));
    h.mText = "between";
    h.mInner.mA = 0x01020304;
    h.mInner.mB = -2;
    for (int i = 0; i < 9; ++i) h.mInner.*kFwWide[i] = (int64_t(i + 1) << 33) | (i * 3);
    h.mInner.mLast = 0x5A;
    h.mInner.mEnd = true;
    h.mStamp = int64_t(1) << 50;
    h.mTail = 99;
    h.mAfter = true;
    return h;
}

void FwExpectSame(const FwHolder& a, const FwHolder& b) {
    EXPECT_EQ(a.mHalf, b.mHalf);
    EXPECT_EQ(a.mByte, b.mByte);
    EXPECT_EQ(a.mOn, b.mOn);
    EXPECT_EQ(a.mKind, b.mKind);
    EXPECT_EQ(a.mId.mCrc64, b.mId.mCrc64);
    EXPECT_STREQ(a.mText.c_str(), b.mText.c_str());
    EXPECT_EQ(a.mInner.mA, b.mInner.mA);
    EXPECT_EQ(a.mInner.mB, b.mInner.mB);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.mInner.*kFwWide[i], b.mInner.*kFwWide[i]) << i;
    EXPECT_EQ(a.mInner.mLast, b.mInner.mLast);
    EXPECT_EQ(a.mInner.mEnd, b.mInner.mEnd);
    EXPECT_EQ(a.mStamp, b.mStamp);
    EXPECT_EQ(a.mTail, b.mTail);
    EXPECT_EQ(a.mAfter, b.mAfter);
}

struct FwRead {
    MetaOpResult mResult = eMetaOpResultFailure;
    size_t mErrors = 0;
    FwHolder mObject;
};

// Reads the holder; with `walk` the stream is told that its versions do not all match, so every class is looked
// up in its version table and walked member by member (the stored versions are the compiled ones all the same).
FwRead FwReadBack(std::vector<uint8_t>& bytes, bool walk) {
    FwRead read;
    MetaStream stream;
    if (!stream.Attach(StreamOver(bytes), eMetaStream_Read, MetaStreamParams{})) return read;
    if (walk) stream.mRuntimeFlags &= ~uint32_t(MetaStream::eStreamFlag_VersionsMatch);
    read.mResult = PerformMetaOperation(&read.mObject, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                        &stream);
    read.mErrors = stream.GetErrors().size();
    stream.Close();
    return read;
}

TEST_F(FixedSizeRead, AClassWithABaseAndAClassMemberReadsTheSameWhetherItsVersionsMatchOrNot) {
    for (const bool debugSection : {true, false}) {
        SCOPED_TRACE(debugSection ? "debug section" : "no debug section");
        FwHolder written = FwSample();
        std::vector<uint8_t> bytes = WriteObject(written, debugSection);
        ASSERT_FALSE(bytes.empty());
        for (const bool walk : {false, true}) {
            SCOPED_TRACE(walk ? "walked" : "versions match");
            FwRead read = FwReadBack(bytes, walk);
            ASSERT_EQ(read.mResult, eMetaOpResultSuccess);
            EXPECT_EQ(read.mErrors, 0u);
            FwExpectSame(read.mObject, written);
        }
        // Every byte of the holder's stored form changed in turn (bools to other characters, block sizes to other
        // sizes, values to other values): a read whose versions match gives what the member-by-member walk gives.
        // The form runs from its base's block size (before mHalf and mByte) to mAfter (after mTail).
        const uint8_t first[] = {0xB2, 0xA1, 0xC3};
        const uint8_t last[] = {99, 0, 0, 0, '1'};
        const auto from = std::search(bytes.begin(), bytes.end(), std::begin(first), std::end(first));
        const auto to = std::search(from, bytes.end(), std::begin(last), std::end(last));
        ASSERT_TRUE(from - bytes.begin() >= 4 && to != bytes.end());
        for (size_t at = size_t(from - bytes.begin()) - 4; at < size_t(to - bytes.begin()) + 5; ++at) {
            for (const uint8_t to : {uint8_t(bytes[at] ^ 0x01), uint8_t('2')}) {
                if (to == bytes[at]) continue;
                std::vector<uint8_t> changed = bytes;
                changed[at] = to;
                FwRead matched = FwReadBack(changed, false);
                FwRead walked = FwReadBack(changed, true);
                SCOPED_TRACE(testing::Message() << "byte " << at << " set to " << int(to));
                EXPECT_EQ(matched.mResult, walked.mResult);
                EXPECT_EQ(matched.mErrors, walked.mErrors);
                FwExpectSame(matched.mObject, walked.mObject);
                if (HasFailure()) return;
            }
        }
    }
}

// Types that only the test below reads, so that its threads record their read shapes at the same time.
struct FrPart {
    static constexpr auto kMetaTypeName = MetaName{"FrPart"};
    Symbol mId;
    int32_t mKind = 0;
    bool mOn = false;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FrPart>(d, {}, META_MEMBER(FrPart, mId, 0), META_MEMBER(FrPart, mKind, 0),
                             META_MEMBER(FrPart, mOn, 0));
    }
};

struct FrWhole : FrPart {
    static constexpr auto kMetaTypeName = MetaName{"FrWhole"};
    FrPart mOther;
    String mText;
    int64_t mStamp = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FrWhole>(d, {}, META_BASE_CLASS(FrWhole, FrPart), META_MEMBER(FrWhole, mOther, 0),
                              META_MEMBER(FrWhole, mText, 0), META_MEMBER(FrWhole, mStamp, 0));
    }
};

TEST_F(FixedSizeRead, ThreadsReadingAClassForTheFirstTimeAtOnceReadItWhole) {
    FrWhole written;
    written.mId = Symbol(uint64_t(41));
    written.mKind = 42;
    written.mOn = true;
    written.mOther.mId = Symbol(uint64_t(43));
    written.mOther.mKind = -44;
    written.mText = "text";
    written.mStamp = int64_t(45) << 40;
    std::vector<uint8_t> bytes = WriteObject(written, false);
    ASSERT_FALSE(bytes.empty());
    constexpr int kThreads = 8;
    constexpr int kReads = 50;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&bytes, &good, t] {
            std::vector<uint8_t> own = bytes;
            for (int i = 0; i < kReads; ++i) {
                FrWhole read;
                if (ReadObject(own, read) == eMetaOpResultSuccess && read.mId.mCrc64 == 41 && read.mKind == 42 &&
                    read.mOn && read.mOther.mId.mCrc64 == 43 && read.mOther.mKind == -44 && !read.mOther.mOn &&
                    std::strcmp(read.mText.c_str(), "text") == 0 && read.mStamp == int64_t(45) << 40)
                    ++good[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kReads) << t;
}

}  // namespace
