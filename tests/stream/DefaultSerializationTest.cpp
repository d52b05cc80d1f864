#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"
#include "SerializationTestSupport.h"

using serialization_test::AllBytes;
using serialization_test::Files;
using serialization_test::LocateInFiles;
using serialization_test::NewMemory;
using serialization_test::ReadObject;
using serialization_test::StreamOver;
using serialization_test::WriteObject;

namespace {

// ---- An older layout and the class as it is now ----

struct OldLayout {
    static constexpr auto kMetaTypeName = MetaName{"DsOldLayout"};
    int32_t mKept = 0;
    String mGoneBlocked;
    int32_t mFlag = 0;
    int32_t mGoneUnblocked = 0;
    int32_t mGoneUnknown = 0;
    int32_t mBadConversion = 0;
    int32_t mTail = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<OldLayout>(d, {}, META_MEMBER(OldLayout, mKept, 0), META_MEMBER(OldLayout, mGoneBlocked, 0),
                                META_MEMBER(OldLayout, mFlag, 0), META_MEMBER(OldLayout, mGoneUnblocked, 0),
                                META_MEMBER(OldLayout, mGoneUnknown, 0), META_MEMBER(OldLayout, mBadConversion, 0),
                                META_MEMBER(OldLayout, mTail, 0));
    }
};

struct NewLayout {
    static constexpr auto kMetaTypeName = MetaName{"DsNewLayout"};
    int32_t mKept = 0;
    bool mFlag = false;         // was int32: converted
    float mAdded = 7.5f;        // not stored: keeps its constructed value
    String mBadConversion{"x"};  // was int32: String refuses the conversion
    int32_t mTail = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<NewLayout>(d, {}, META_MEMBER(NewLayout, mKept, 0), META_MEMBER(NewLayout, mFlag, 0),
                                META_MEMBER(NewLayout, mAdded, 0), META_MEMBER(NewLayout, mBadConversion, 0),
                                META_MEMBER(NewLayout, mTail, 0));
    }
};

// Holds a NewLayout (so the class is read as a member) and a value behind it.
struct Holder {
    static constexpr auto kMetaTypeName = MetaName{"DsHolder"};
    NewLayout mInner;
    int32_t mAfter = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Holder>(d, {}, META_MEMBER(Holder, mInner, 0), META_MEMBER(Holder, mAfter, 0));
    }
};

struct OldHolder {
    static constexpr auto kMetaTypeName = MetaName{"DsOldHolder"};
    OldLayout mInner;
    int32_t mAfter = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<OldHolder>(d, {}, META_MEMBER(OldHolder, mInner, 0), META_MEMBER(OldHolder, mAfter, 0));
    }
};

struct Empty {
    static constexpr auto kMetaTypeName = MetaName{"DsEmpty"};
};

struct Raced {
    static constexpr auto kMetaTypeName = MetaName{"DsRaced"};
    int32_t mA = 0;
    float mB = 0.0f;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Raced>(d, {}, META_MEMBER(Raced, mA, 0), META_MEMBER(Raced, mB, 0));
    }
};

// Members of several sizes with padding between some of them, a bool between numbers, a string longer than
// the stream's write buffer and a blocked class member.
struct PinnedInner {
    static constexpr auto kMetaTypeName = MetaName{"DsPinnedInner"};
    int32_t mX = 7;
    int32_t mY = 8;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<PinnedInner>(d, {}, META_MEMBER(PinnedInner, mX, 0), META_MEMBER(PinnedInner, mY, 0));
    }
};

struct Pinned {
    static constexpr auto kMetaTypeName = MetaName{"DsPinned"};
    int16_t mShort = 0x0102;
    int32_t mInt = 0x03040506;
    uint32_t mUint = 0x0708090A;
    double mDouble = 1.5;
    bool mBool = true;
    int64_t mLong = -2;
    float mFloat = 2.5f;
    String mText = String(600, 't');
    PinnedInner mInner;
    int32_t mTail = 9;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Pinned>(d, {}, META_MEMBER(Pinned, mShort, 0), META_MEMBER(Pinned, mInt, 0),
                             META_MEMBER(Pinned, mUint, 0), META_MEMBER(Pinned, mDouble, 0),
                             META_MEMBER(Pinned, mBool, 0), META_MEMBER(Pinned, mLong, 0),
                             META_MEMBER(Pinned, mFloat, 0), META_MEMBER(Pinned, mText, 0),
                             META_MEMBER(Pinned, mInner, 0), META_MEMBER(Pinned, mTail, 0));
    }
};

template <class T>
void Append(std::vector<uint8_t>& bytes, T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

constexpr uint64_t kUnknownTypeHash = 0x0123456789ABCDEFull;

class DefaultSerialization : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaConvertFrom_InitializeIntrinsics();
        serialization_test::EnsureHeaps();
    }
    void TearDown() override { SerializedVersionInfo::SetVersLocator(nullptr); }
};

void ReplaceHash(std::vector<uint8_t>& bytes, uint64_t from, uint64_t to) {
    uint8_t a[8];
    uint8_t b[8];
    std::memcpy(a, &from, 8);
    std::memcpy(b, &to, 8);
    auto it = std::search(bytes.begin(), bytes.end(), a, a + 8);
    ASSERT_NE(it, bytes.end());
    std::copy(b, b + 8, it);
}

// Writes `old` (an OldHolder), then makes the file say it holds a NewLayout of OldLayout's version, and
// files OldLayout's compiled record as that stored version (its "mGoneUnknown" renamed to an unknown type).
std::vector<uint8_t> WriteAsOlderVersion(OldHolder& old) {
    std::vector<uint8_t> bytes = WriteObject(old);
    const MetaClassDescription* oldType = MetaClassDescription_Typed<OldLayout>::GetMetaClassDescription();
    const MetaClassDescription* newType = MetaClassDescription_Typed<NewLayout>::GetMetaClassDescription();
    const MetaClassDescription* holderType = MetaClassDescription_Typed<Holder>::GetMetaClassDescription();
    ReplaceHash(bytes, oldType->mHash, newType->mHash);
    ReplaceHash(bytes, MetaClassDescription_Typed<OldHolder>::GetMetaClassDescription()->mHash, holderType->mHash);
    // The holder's own layout is unchanged apart from its member's type: list its current version.
    const uint32_t oldHolderCrc =
        SerializedVersionInfo::RetrieveCompiledVersionInfo(MetaClassDescription_Typed<OldHolder>::GetMetaClassDescription())
            ->mVersionCrc;
    const uint32_t holderCrc = SerializedVersionInfo::RetrieveCompiledVersionInfo(holderType)->mVersionCrc;
    uint8_t a[4];
    uint8_t b[4];
    std::memcpy(a, &oldHolderCrc, 4);
    std::memcpy(b, &holderCrc, 4);
    auto it = std::search(bytes.begin(), bytes.begin() + 20 + 12 * 8, a, a + 4);
    EXPECT_NE(it, bytes.begin() + 20 + 12 * 8);
    std::copy(b, b + 4, it);

    SerializedVersionInfo stored = *SerializedVersionInfo::RetrieveCompiledVersionInfo(oldType);
    stored.mTypeSymbolCrc = newType->mHash;
    for (auto& m : stored.mMembers) {
        if (m.mName == "mGoneUnknown") m.mTypeNameSymbolCrc = kUnknownTypeHash;
    }
    Ptr<DataStream> file = NewMemory();
    EXPECT_TRUE(stored.WriteVers(file));
    Files()[SerializedVersionInfo::GetFileName(newType->mHash, stored.mVersionCrc, false).c_str()] = AllBytes(file);
    SerializedVersionInfo::SetVersLocator(&LocateInFiles);
    return bytes;
}

OldHolder SampleOld() {
    OldHolder old;
    old.mInner.mKept = 11;
    old.mInner.mGoneBlocked = "dropped text";
    old.mInner.mFlag = 5;
    old.mInner.mGoneUnblocked = 22;
    old.mInner.mGoneUnknown = 33;
    old.mInner.mBadConversion = 44;
    old.mInner.mTail = 55;
    old.mAfter = 66;
    return old;
}

}  // namespace

TEST_F(DefaultSerialization, BlocksFrameEveryMemberExceptUnblockedTypes) {
    OldLayout old;
    old.mGoneBlocked = "abc";
    const std::vector<uint8_t> bytes = WriteObject(old);
    // Header 20 + one version entry; the body: int32 (4), String in a block (4 + 4 + 3), five int32 (20).
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes[16], 1u);
    EXPECT_EQ(bytes.size(), 32u + 4 + 11 + 20);
    const uint8_t blockSize[4] = {11, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&bytes[32 + 4], blockSize, 4), 0);
}

TEST_F(DefaultSerialization, StoredBytesOfARecordAreEachValueInOrderWithBlockSizes) {
    Pinned written;
    std::vector<uint8_t> body;
    Append<int16_t>(body, 0x0102);
    Append<int32_t>(body, 0x03040506);
    Append<uint32_t>(body, 0x0708090A);
    Append<double>(body, 1.5);
    body.push_back('1');
    Append<int64_t>(body, -2);
    Append<float>(body, 2.5f);
    Append<int32_t>(body, 4 + 4 + 600);
    Append<uint32_t>(body, 600);
    body.insert(body.end(), 600, 't');
    Append<int32_t>(body, 4 + 4 + 4);
    Append<int32_t>(body, 7);
    Append<int32_t>(body, 8);
    Append<int32_t>(body, 9);

    std::vector<uint8_t> bytes = WriteObject(written);
    // Header 20 bytes and two version entries (the record, its inner class), then the body.
    ASSERT_EQ(bytes.size(), 20u + 2 * 12 + body.size());
    EXPECT_EQ(bytes[16], 2u);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), bytes.end() - static_cast<std::ptrdiff_t>(body.size())));

    Pinned read;
    read.mShort = 0;
    read.mInt = 0;
    read.mUint = 0;
    read.mDouble = 0;
    read.mBool = false;
    read.mLong = 0;
    read.mFloat = 0;
    read.mText = String();
    read.mInner.mX = read.mInner.mY = 0;
    read.mTail = 0;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mShort, 0x0102);
    EXPECT_EQ(read.mInt, 0x03040506);
    EXPECT_EQ(read.mUint, 0x0708090Au);
    EXPECT_EQ(read.mDouble, 1.5);
    EXPECT_TRUE(read.mBool);
    EXPECT_EQ(read.mLong, -2);
    EXPECT_EQ(read.mFloat, 2.5f);
    EXPECT_EQ(read.mText.size(), 600u);
    EXPECT_EQ(read.mInner.mX, 7);
    EXPECT_EQ(read.mInner.mY, 8);
    EXPECT_EQ(read.mTail, 9);
}

TEST_F(DefaultSerialization, AClassWithoutMembersWritesOnlyItsVersionEntry) {
    Empty e;
    std::vector<uint8_t> bytes = WriteObject(e);
    EXPECT_EQ(bytes.size(), 32u);
    EXPECT_EQ(ReadObject(bytes, e), eMetaOpResultSuccess);
}

TEST_F(DefaultSerialization, ACurrentVersionRoundTrips) {
    OldHolder written = SampleOld();
    std::vector<uint8_t> bytes = WriteObject(written);
    OldHolder read;
    uint32_t flags = 0;
    EXPECT_EQ(ReadObject(bytes, read, &flags), eMetaOpResultSuccess);
    EXPECT_TRUE(flags & MetaStream::eStreamFlag_VersionsMatch);
    EXPECT_EQ(read.mInner.mKept, 11);
    EXPECT_STREQ(read.mInner.mGoneBlocked.c_str(), "dropped text");
    EXPECT_EQ(read.mInner.mTail, 55);
    EXPECT_EQ(read.mAfter, 66);
}

TEST_F(DefaultSerialization, AnOlderLayoutIsReadMemberByMember) {
    OldHolder old = SampleOld();
    std::vector<uint8_t> bytes = WriteAsOlderVersion(old);
    Holder read;
    uint32_t flags = 0;
    // mBadConversion cannot be converted: the result is failure, but every stored member is consumed.
    EXPECT_EQ(ReadObject(bytes, read, &flags), eMetaOpResultFailure);
    EXPECT_FALSE(flags & MetaStream::eStreamFlag_VersionsMatch);
    EXPECT_TRUE(flags & MetaStream::eStreamFlag_MembersConverted);
    EXPECT_EQ(read.mInner.mKept, 11);
    EXPECT_TRUE(read.mInner.mFlag);                        // int32 5 converted to bool
    EXPECT_EQ(read.mInner.mAdded, 7.5f);                   // not stored: as constructed
    EXPECT_STREQ(read.mInner.mBadConversion.c_str(), "x");  // refused conversion leaves it
    EXPECT_EQ(read.mInner.mTail, 55);
    // The holder's own member walk stops at the member that failed.
    EXPECT_EQ(read.mAfter, 0);
}

namespace {

struct Consumed {
    std::vector<String> mNames;
    int32_t mValue = 0;
};

bool ConsumeUnblocked(MetaStream* stream, SerializedVersionInfo::MemberDesc* member, void* userData) {
    auto* consumed = static_cast<Consumed*>(userData);
    consumed->mNames.push_back(member->mName);
    if (member->mName != "mGoneUnblocked") return false;
    int value = 0;
    stream->serialize_int32(value);
    consumed->mValue = value;
    return true;
}

}  // namespace

TEST_F(DefaultSerialization, TheMissingMemberCallbackIsAskedFirst) {
    OldHolder old = SampleOld();
    std::vector<uint8_t> bytes = WriteAsOlderVersion(old);
    Holder read;
    Consumed consumed;
    ReadObject(bytes, read, nullptr, &ConsumeUnblocked, &consumed);
    ASSERT_EQ(consumed.mNames.size(), 3u);
    EXPECT_STREQ(consumed.mNames[0].c_str(), "mGoneBlocked");
    EXPECT_STREQ(consumed.mNames[1].c_str(), "mGoneUnblocked");
    EXPECT_STREQ(consumed.mNames[2].c_str(), "mGoneUnknown");
    EXPECT_EQ(consumed.mValue, 22);
    EXPECT_EQ(read.mInner.mTail, 55);
}

TEST_F(DefaultSerialization, AnUnknownVersionOrAClassMissingFromTheTableFails) {
    OldHolder old = SampleOld();
    std::vector<uint8_t> bytes = WriteAsOlderVersion(old);
    Files().clear();  // the stored layout cannot be found
    // The store remembers what it read before; use a version nobody filed.
    const MetaClassDescription* newType = MetaClassDescription_Typed<NewLayout>::GetMetaClassDescription();
    const uint32_t storedCrc =
        SerializedVersionInfo::RetrieveCompiledVersionInfo(MetaClassDescription_Typed<OldLayout>::GetMetaClassDescription())
            ->mVersionCrc;
    uint8_t a[4];
    std::memcpy(a, &storedCrc, 4);
    auto it = std::search(bytes.begin(), bytes.begin() + 20 + 12 * 8, a, a + 4);
    ASSERT_NE(it, bytes.begin() + 20 + 12 * 8);
    *it ^= 0x5A;
    Holder read;
    EXPECT_EQ(ReadObject(bytes, read), eMetaOpResultFailure);
    (void)newType;

    // A stream whose table does not list the class at all.
    OldLayout plain;
    std::vector<uint8_t> other = WriteObject(plain);
    ReplaceHash(other, MetaClassDescription_Typed<OldLayout>::GetMetaClassDescription()->mHash, kUnknownTypeHash);
    OldLayout back;
    back.mKept = 9;
    EXPECT_EQ(ReadObject(other, back), eMetaOpResultFailure);
    EXPECT_EQ(back.mKept, 9);
}

TEST_F(DefaultSerialization, ConcurrentFirstSerializationsBuildOneAccelerator) {
    const MetaClassDescription* d = MetaClassDescription_Typed<Raced>::GetMetaClassDescription();
    std::vector<MetaSerializeAccel*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] { seen[i] = Meta::MetaSerialize_GenerateAccel(d); });
    }
    for (std::thread& t : threads) t.join();
    for (MetaSerializeAccel* a : seen) EXPECT_EQ(a, seen[0]);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0][2].mpMember, nullptr);
    EXPECT_STREQ(seen[0][1].mpMember->mpName, "mB");
}

namespace {
struct SelfNamed {
    static constexpr auto kMetaTypeName = MetaName{"DsSelfNamed"};
    int32_t mA = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<SelfNamed>(d, {}, META_MEMBER(SelfNamed, mA, 0));
    }
};
}  // namespace

TEST_F(DefaultSerialization, AStoredLayoutNamingItsOwnClassCannotRecurseWithoutEnd) {
    SelfNamed object;
    std::vector<uint8_t> bytes = WriteObject(object);
    const MetaClassDescription* d = MetaClassDescription_Typed<SelfNamed>::GetMetaClassDescription();
    const uint32_t compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(d)->mVersionCrc;
    const uint32_t stored = compiled ^ 0x1u;
    ASSERT_EQ(bytes[16], 1u);
    std::memcpy(&bytes[28], &stored, 4);  // the only table entry's version CRC

    // The stored layout: one unblocked member that the class no longer has, of the class itself. Reading
    // it reads a temporary of the class, which finds the same stored layout again, and so on.
    SerializedVersionInfo layout;
    layout.mTypeSymbolCrc = d->mHash;
    layout.mVersionCrc = stored;
    layout.mSize = 4;
    layout.mbBlocked = true;
    SerializedVersionInfo::MemberDesc* gone = layout.mMembers.AddElement();
    gone->mName = "mGone";
    gone->mTypeNameSymbolCrc = d->mHash;
    gone->mSize = 4;
    gone->mbBlocked = false;
    Ptr<DataStream> file = NewMemory();
    ASSERT_TRUE(layout.WriteVers(file));
    Files()[SerializedVersionInfo::GetFileName(d->mHash, stored, false).c_str()] = AllBytes(file);
    SerializedVersionInfo::SetVersLocator(&LocateInFiles);

    // It stops at the nesting bound: the stream records the damage (the dropped member's own result does
    // not count, so the object itself reads).
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(StreamOver(bytes), eMetaStream_Read, MetaStreamParams{}));
    SelfNamed read;
    PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    ASSERT_EQ(stream.GetErrors().size(), 1u);
    EXPECT_EQ(stream.GetErrors()[0].mType, eMetaStreamError_Error);
    EXPECT_TRUE(stream.CheckForErrors());
}

namespace {
struct FirstWritten {
    static constexpr auto kMetaTypeName = MetaName{"DsFirstWritten"};
    int32_t mA = 3;
    String mB{"text"};
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FirstWritten>(d, {}, META_MEMBER(FirstWritten, mA, 0), META_MEMBER(FirstWritten, mB, 0));
    }
};
}  // namespace

TEST_F(DefaultSerialization, ThreadsWritingAClassForTheFirstTimeAtOnceAgree) {
    constexpr int kThreads = 8;
    std::vector<std::vector<uint8_t>> files(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                FirstWritten object;
                files[static_cast<size_t>(t)] = WriteObject(object);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::vector<uint8_t>& f : files) EXPECT_EQ(f, files[0]);
    FirstWritten read;
    read.mA = 0;
    EXPECT_EQ(ReadObject(files[0], read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mA, 3);
}

namespace {

std::vector<std::string> gMainCalls;

template <MetaOpResult kResult>
MetaOpResult RecordMain(void*, const MetaClassDescription*, const MetaMemberDescription* m, void*) {
    gMainCalls.push_back(m != nullptr ? m->mpName : "?");
    return kResult;
}

struct MainOk {
    static constexpr auto kMetaTypeName = MetaName{"DsMainOk"};
    int32_t mV = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<MainOk>(d, {.mClassFlags = eClassFlagNoBlock}, META_MEMBER(MainOk, mV, 0),
                             MetaOp{eMetaOpSerializeMain, &RecordMain<eMetaOpResultSuccess>});
    }
};

struct MainFails {
    static constexpr auto kMetaTypeName = MetaName{"DsMainFails"};
    int32_t mV = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<MainFails>(d, {.mClassFlags = eClassFlagNoBlock}, META_MEMBER(MainFails, mV, 0),
                                MetaOp{eMetaOpSerializeMain, &RecordMain<eMetaOpResultFailure>});
    }
};

struct Hidden {
    static constexpr auto kMetaTypeName = MetaName{"DsHidden"};
    int32_t mV = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Hidden>(d, {.mClassFlags = eClassFlagNotSerialized}, META_MEMBER(Hidden, mV, 0),
                             MetaOp{eMetaOpSerializeMain, &RecordMain<eMetaOpResultFailure>});
    }
};

struct Mains {
    static constexpr auto kMetaTypeName = MetaName{"DsMains"};
    MainOk mFirst;
    Hidden mHidden;          // its type is not serialized: neither pass visits it
    int32_t mSkipped = 0;    // flagged not serialized
    MainFails mSecond;
    MainOk mThird;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Mains>(d, {}, META_MEMBER(Mains, mFirst, 0), META_MEMBER(Mains, mHidden, 0),
                            META_MEMBER(Mains, mSkipped, eMemberFlagNotSerialized), META_MEMBER(Mains, mSecond, 0),
                            META_MEMBER(Mains, mThird, 0));
    }
};

// Main passes two levels down, beside members whose types have none of their own anywhere inside.
struct PlainPair {
    static constexpr auto kMetaTypeName = MetaName{"DsPlainPair"};
    int32_t mA = 0;
    float mB = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<PlainPair>(d, {}, META_MEMBER(PlainPair, mA, 0), META_MEMBER(PlainPair, mB, 0));
    }
};

struct MainInside {
    static constexpr auto kMetaTypeName = MetaName{"DsMainInside"};
    PlainPair mPlain;
    MainOk mDeep;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<MainInside>(d, {}, META_MEMBER(MainInside, mPlain, 0), META_MEMBER(MainInside, mDeep, 0));
    }
};

struct MainsNested {
    static constexpr auto kMetaTypeName = MetaName{"DsMainsNested"};
    PlainPair mBefore;
    MainInside mInside;
    String mText;
    MainOk mLast;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<MainsNested>(d, {}, META_MEMBER(MainsNested, mBefore, 0), META_MEMBER(MainsNested, mInside, 0),
                                  META_MEMBER(MainsNested, mText, 0), META_MEMBER(MainsNested, mLast, 0));
    }
};

}  // namespace

TEST_F(DefaultSerialization, SerializeMainReachesMainPassesNestedInPlainMembers) {
    MainsNested m;
    gMainCalls.clear();
    EXPECT_EQ(PerformMetaOperation(&m, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, nullptr),
              eMetaOpResultSuccess);
    EXPECT_EQ(gMainCalls, (std::vector<std::string>{"mDeep", "mLast"}));
    PlainPair plain;
    EXPECT_EQ(PerformMetaOperation(&plain, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, nullptr),
              eMetaOpResultSuccess);
}

TEST_F(DefaultSerialization, SerializeMainStopsAtTheFirstMemberThatFails) {
    Mains m;
    gMainCalls.clear();
    EXPECT_EQ(PerformMetaOperation(&m, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, nullptr),
              eMetaOpResultFailure);
    EXPECT_EQ(gMainCalls, (std::vector<std::string>{"mFirst", "mSecond"}));
}

TEST_F(DefaultSerialization, NotSerializedClassesAndMembersWriteNothing) {
    Mains m;
    m.mSkipped = 77;
    std::vector<uint8_t> bytes = WriteObject(m);
    // Version entries for Mains, MainOk and MainFails; then three unblocked int32 members.
    ASSERT_EQ(bytes[16], 3u);
    EXPECT_EQ(bytes.size(), 20u + 3 * 12 + 3 * 4);
    Hidden h;
    Ptr<DataStream> target = NewMemory();
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
    EXPECT_EQ(PerformMetaOperation(&h, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream),
              eMetaOpResultNotHandled);
    EXPECT_EQ(stream.GetVersionCount(), 0);
}
