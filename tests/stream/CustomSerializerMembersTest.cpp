// A type with its own SerializeAsync that handles its described members through Meta::SerializeAsyncMembers and
// then stores a value of its own: binary streams (with and without a debug section, across several fills of the
// reader's buffer, with the stream's versions matching or looked up one by one) and the JSON stream must read
// back what was written, and damaged or unusual stored forms must read as the walk through every member's own
// SerializeAsync reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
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
#include "stream/MetaStream_JSON.h"

using serialization_test::AllBytes;
using serialization_test::NewMemory;
using serialization_test::StreamOver;
using serialization_test::WriteObject;

namespace {

// A fixed-size record: a symbol and a number.
struct CsLink {
    static constexpr auto kMetaTypeName = MetaName{"CsLink"};
    Symbol mID;
    int32_t mKind = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<CsLink>(d, {}, META_MEMBER(CsLink, mID, 0), META_MEMBER(CsLink, mKind, 0));
    }
};

// Its own SerializeAsync: the described members the default way, then mExtra (not described).
struct CsOwner {
    static constexpr auto kMetaTypeName = MetaName{"CsOwner"};
    int32_t mCount = 0;  // plain value
    Symbol mName;        // symbol (never blocked)
    String mText;
    bool mbOn = false;
    CsLink mLink;
    uint16_t mShort = 0;  // plain value of two bytes
    int32_t mExtra = 0;

    static MetaOpResult SerializeAsync(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                       void* userData) {
        auto* stream = static_cast<MetaStream*>(userData);
        const MetaOpResult r = Meta::SerializeAsyncMembers(obj, type, member, stream);
        if (r != eMetaOpResultSuccess) return r;
        stream->serialize_int32(static_cast<CsOwner*>(obj)->mExtra);
        return eMetaOpResultSuccess;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<CsOwner>(d, {}, META_MEMBER(CsOwner, mCount, 0), META_MEMBER(CsOwner, mName, 0),
                              META_MEMBER(CsOwner, mText, 0), META_MEMBER(CsOwner, mbOn, 0),
                              META_MEMBER(CsOwner, mLink, 0), META_MEMBER(CsOwner, mShort, 0),
                              MetaOp{eMetaOpSerializeAsync, &CsOwner::SerializeAsync});
    }
};

struct CsGraph {
    static constexpr auto kMetaTypeName = MetaName{"CsGraph"};
    DCArray<CsOwner> mOwners;
    int32_t mTail = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<CsGraph>(d, {}, META_MEMBER(CsGraph, mOwners, 0), META_MEMBER(CsGraph, mTail, 0));
    }
};

constexpr int kCsOwners = 40;

CsOwner CsMakeOwner(int i) {
    CsOwner owner;
    owner.mCount = i * 3;
    owner.mName = Symbol(uint64_t(5000 + i));
    owner.mText = String(std::string(size_t(i % 7) * 5, char('a' + i % 26)).c_str());
    owner.mbOn = i % 2 == 1;
    owner.mLink.mID = Symbol(uint64_t(6000 + i));
    owner.mLink.mKind = -i;
    owner.mShort = uint16_t(i * 11);
    owner.mExtra = 100 + i;
    return owner;
}

// Every member of `owner` equals the same member of `want`; `i` names the owner in failures.
void CsExpectSameOwner(const CsOwner& owner, const CsOwner& want, int i) {
    EXPECT_EQ(owner.mCount, want.mCount) << i;
    EXPECT_EQ(owner.mName.mCrc64, want.mName.mCrc64) << i;
    EXPECT_EQ(owner.mText, want.mText) << i;
    EXPECT_EQ(owner.mbOn, want.mbOn) << i;
    EXPECT_EQ(owner.mLink.mID.mCrc64, want.mLink.mID.mCrc64) << i;
    EXPECT_EQ(owner.mLink.mKind, want.mLink.mKind) << i;
    EXPECT_EQ(owner.mShort, want.mShort) << i;
    EXPECT_EQ(owner.mExtra, want.mExtra) << i;
}

void CsExpectOwner(const CsOwner& owner, int i) { CsExpectSameOwner(owner, CsMakeOwner(i), i); }

CsGraph CsMakeGraph() {
    CsGraph graph;
    for (int i = 0; i < kCsOwners; ++i) graph.mOwners.Push_Back(CsMakeOwner(i));
    graph.mTail = 77;
    return graph;
}

// Reads a graph; with `lookUpVersions` the stream's versions-match flag is dropped first, so every object looks its
// version up in the table as it would in a stream holding an older type.
// With `keepDebug` the stream is attached as a partial stream holding all of the file, so the reader keeps the debug
// section and takes the symbols' text lengths from it.
MetaOpResult CsRead(std::vector<uint8_t>& bytes, CsGraph& graph, bool lookUpVersions, MetaStream* stream,
                    bool keepDebug = true) {
    Ptr<DataStream> whole = StreamOver(bytes);
    uint64_t missing = 1;
    if (keepDebug ? !stream->AttachToPartialStream(whole, whole, &missing) || missing != 0
                  : !stream->Attach(whole, eMetaStream_Read, MetaStreamParams{}))
        return eMetaOpResultFailure;
    if (lookUpVersions) stream->mRuntimeFlags &= ~uint32_t(MetaStream::eStreamFlag_VersionsMatch);
    return PerformMetaOperation(&graph, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, stream);
}

class CustomSerializerMembers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        serialization_test::EnsureHeaps();
    }
};

TEST_F(CustomSerializerMembers, BinaryStreamsReadBackWhatWasWritten) {
    for (const bool debugSection : {true, false}) {
        for (const bool lookUpVersions : {false, true}) {
            SCOPED_TRACE(std::string(debugSection ? "debug section" : "no debug section") +
                         (lookUpVersions ? ", versions looked up" : ", versions match"));
            CsGraph written = CsMakeGraph();
            std::vector<uint8_t> bytes = WriteObject(written, debugSection);
            ASSERT_GT(bytes.size(), 3u * MetaStream::kReadBufferSize);
            MetaStream stream;
            CsGraph read;
            ASSERT_EQ(CsRead(bytes, read, lookUpVersions, &stream, debugSection), eMetaOpResultSuccess);
            ASSERT_EQ(read.mOwners.GetSize(), kCsOwners);
            for (int i = 0; i < kCsOwners; ++i) CsExpectOwner(read.mOwners[i], i);
            EXPECT_EQ(read.mTail, 77);
            EXPECT_TRUE(stream.GetErrors().empty());
        }
    }
}

TEST_F(CustomSerializerMembers, TheJsonStreamReadsBackWhatItWrote) {
    CsGraph written = CsMakeGraph();
    Ptr<DataStream> target = NewMemory();
    {
        MetaStream_JSON out(MetaStream_JSON::eJSONMode_StreamData);
        ASSERT_TRUE(out.Attach(target, eMetaStream_Write, MetaStreamParams{}));
        ASSERT_EQ(PerformMetaOperation(&written, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
                  eMetaOpResultSuccess);
        out.Close();
    }
    std::vector<uint8_t> bytes = AllBytes(target);
    MetaStream_JSON in(MetaStream_JSON::eJSONMode_StreamData);
    ASSERT_TRUE(in.Attach(StreamOver(bytes), eMetaStream_Read, MetaStreamParams{}));
    CsGraph read;
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    ASSERT_EQ(read.mOwners.GetSize(), kCsOwners);
    for (int i = 0; i < kCsOwners; ++i) CsExpectOwner(read.mOwners[i], i);
    EXPECT_EQ(read.mTail, 77);
}

int32_t CsReadInt(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

void CsWriteInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}

// The stored form of an owner's mLink: its block (size 16) holding the id's CRC and the kind.
size_t CsFindLink(const std::vector<uint8_t>& bytes, int i) {
    const uint64_t id = 6000 + uint64_t(i);
    for (size_t at = 0; at + 16 <= bytes.size(); ++at) {
        uint64_t crc;
        std::memcpy(&crc, &bytes[at + 4], 8);
        if (CsReadInt(bytes, at) == 16 && crc == id && CsReadInt(bytes, at + 12) == -i) return at;
    }
    return 0;
}

// Where the length of an owner's mText is stored, given where its mLink lies: the text's block (size 8 + length)
// ends where mbOn (one byte, no block) begins, right before the link.
size_t CsFindTextLength(const std::vector<uint8_t>& bytes, size_t link) {
    const size_t end = link - 1;
    for (size_t at = end - 8;; --at) {
        if (size_t(CsReadInt(bytes, at)) == end - at && size_t(CsReadInt(bytes, at + 4)) == end - at - 8) return at + 4;
        if (at == 0) return 0;
    }
}

// A binary reader that is not the meta stream's own kind: the default serialization walks every member through
// its type's SerializeAsync and the virtual block functions. It reads what the meta stream reads.
class CsWalkingStream final : public MetaStream {
public:
    int GetStreamType() const override { return 2; }
};

// Damaged or unusual stored forms read by the meta stream exactly as the walk reads them: the same values, the
// same errors, the same end.
TEST_F(CustomSerializerMembers, DamagedFormsReadAsTheWalkReadsThem) {
    struct Case {
        const char* name;
        bool debugSection;
        // Changes the stored bytes (given where the owner's link lies, where the debug section starts).
        void (*damage)(std::vector<uint8_t>& bytes, size_t link, size_t debug);
    };
    const Case cases[] = {
        {"sound", true, [](std::vector<uint8_t>&, size_t, size_t) {}},
        {"link block larger", false, [](std::vector<uint8_t>& b, size_t at, size_t) { CsWriteInt(b, at, 20); }},
        {"link block smaller", false, [](std::vector<uint8_t>& b, size_t at, size_t) { CsWriteInt(b, at, 8); }},
        {"link block too small", false, [](std::vector<uint8_t>& b, size_t at, size_t) { CsWriteInt(b, at, 3); }},
        {"link block past the section", false,
         [](std::vector<uint8_t>& b, size_t at, size_t) { CsWriteInt(b, at, 0x100000); }},
        {"bool in the older four-byte form", false, [](std::vector<uint8_t>& b, size_t at, size_t) { b[at - 1] = 2; }},
        {"text length past the section", false,
         [](std::vector<uint8_t>& b, size_t at, size_t) { CsWriteInt(b, CsFindTextLength(b, at), 0x7FFFFFF0); }},
        {"text length past its block", false,
         [](std::vector<uint8_t>& b, size_t at, size_t) {
             const size_t length = CsFindTextLength(b, at);
             CsWriteInt(b, length, CsReadInt(b, length) + 9);
         }},
        {"symbol text stored", true, [](std::vector<uint8_t>& b, size_t, size_t debug) { CsWriteInt(b, debug, 3); }},
        {"symbol text past the section", true,
         [](std::vector<uint8_t>& b, size_t, size_t debug) { CsWriteInt(b, debug + 8, 0x7FFFFFFF); }},
    };
    for (const Case& c : cases) {
        for (const int owner : {0, kCsOwners / 2, kCsOwners - 1}) {
            SCOPED_TRACE(std::string(c.name) + ", owner " + std::to_string(owner));
            CsGraph written = CsMakeGraph();
            std::vector<uint8_t> bytes = WriteObject(written, c.debugSection);
            const size_t link = CsFindLink(bytes, owner);
            ASSERT_NE(link, 0u);
            const size_t debug = 20 + 12 * size_t(CsReadInt(bytes, 16)) + size_t(CsReadInt(bytes, 4));
            ASSERT_EQ(CsReadInt(bytes, 8) != 0, c.debugSection);
            // The text cases damage the owner's text, never the header.
            ASSERT_NE(CsFindTextLength(bytes, link), 0u);
            c.damage(bytes, link, debug);

            MetaStream plain;
            CsGraph fast;
            const MetaOpResult fastResult = CsRead(bytes, fast, false, &plain);
            CsWalkingStream walking;
            CsGraph walked;
            const MetaOpResult walkResult = CsRead(bytes, walked, false, &walking);
            EXPECT_EQ(fastResult, walkResult);
            EXPECT_EQ(plain.GetErrors().size(), walking.GetErrors().size());
            EXPECT_EQ(plain.GetPos(), walking.GetPos());
            // Both took the same symbol text lengths from the debug section.
            ASSERT_EQ(plain.BeginDebugSection(), c.debugSection);
            ASSERT_EQ(walking.BeginDebugSection(), c.debugSection);
            EXPECT_EQ(plain.GetPos(), walking.GetPos());
            if (c.debugSection) {
                plain.EndDebugSection();
                walking.EndDebugSection();
            }
            ASSERT_EQ(fast.mOwners.GetSize(), walked.mOwners.GetSize());
            for (int i = 0; i < fast.mOwners.GetSize(); ++i)
                CsExpectSameOwner(fast.mOwners[i], walked.mOwners[i], i);
            EXPECT_EQ(fast.mTail, walked.mTail);
            if (std::string(c.name) == "sound") {
                for (int i = 0; i < kCsOwners; ++i) CsExpectOwner(fast.mOwners[i], i);
                EXPECT_TRUE(plain.GetErrors().empty());
            }
            plain.CheckForErrors();
            walking.CheckForErrors();
        }
    }
}

}  // namespace
