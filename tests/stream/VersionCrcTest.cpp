#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "foundation/text/CRC32.h"
#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/SerializedVersionInfo.h"

namespace {

struct NoMembersBlocked {
    static constexpr auto kMetaTypeName = MetaName{"VcNoMembersBlocked"};
    int32_t mUnlisted = 0;
};

struct NoMembersUnblocked {
    static constexpr auto kMetaTypeName = MetaName{"VcNoMembersUnblocked"};
    int32_t mUnlisted = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<NoMembersUnblocked>(d, {.mClassFlags = eClassFlagNoBlock});
    }
};

// The reference layout: an int, a float and a String.
struct Reference {
    static constexpr auto kMetaTypeName = MetaName{"VcReference"};
    int32_t mCount = 0;
    float mScale = 0.0f;
    String mName;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Reference>(d, {}, META_MEMBER(Reference, mCount, 0), META_MEMBER(Reference, mScale, 0),
                                META_MEMBER(Reference, mName, 0));
    }
};

// Same members, other offsets (and another type name): the CRC stays.
struct Moved {
    static constexpr auto kMetaTypeName = MetaName{"VcMoved"};
    char mPadding[24] = {};
    String mName;
    float mScale = 0.0f;
    int32_t mCount = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Moved>(d, {}, META_MEMBER(Moved, mCount, 0), META_MEMBER(Moved, mScale, 0),
                            META_MEMBER(Moved, mName, 0));
    }
};

struct Renamed {
    static constexpr auto kMetaTypeName = MetaName{"VcRenamed"};
    int32_t mCounter = 0;
    float mScale = 0.0f;
    String mName;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Renamed>(d, {}, META_MEMBER(Renamed, mCounter, 0), META_MEMBER(Renamed, mScale, 0),
                              META_MEMBER(Renamed, mName, 0));
    }
};

struct Retyped {
    static constexpr auto kMetaTypeName = MetaName{"VcRetyped"};
    uint32_t mCount = 0;
    float mScale = 0.0f;
    String mName;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Retyped>(d, {}, META_MEMBER(Retyped, mCount, 0), META_MEMBER(Retyped, mScale, 0),
                              META_MEMBER(Retyped, mName, 0));
    }
};

struct MemberUnblocked {
    static constexpr auto kMetaTypeName = MetaName{"VcMemberUnblocked"};
    int32_t mCount = 0;
    float mScale = 0.0f;
    String mName;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<MemberUnblocked>(d, {}, META_MEMBER(MemberUnblocked, mCount, 0),
                                      META_MEMBER(MemberUnblocked, mScale, 0),
                                      META_MEMBER(MemberUnblocked, mName, eMemberFlagNoBlock));
    }
};

struct ClassUnblocked {
    static constexpr auto kMetaTypeName = MetaName{"VcClassUnblocked"};
    int32_t mCount = 0;
    float mScale = 0.0f;
    String mName;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<ClassUnblocked>(d, {.mClassFlags = eClassFlagNoBlock}, META_MEMBER(ClassUnblocked, mCount, 0),
                                     META_MEMBER(ClassUnblocked, mScale, 0), META_MEMBER(ClassUnblocked, mName, 0));
    }
};

// A member flagged not-serialized is left out of the record and the CRC.
struct WithSkipped {
    static constexpr auto kMetaTypeName = MetaName{"VcWithSkipped"};
    int32_t mCount = 0;
    int32_t mCache = 0;
    float mScale = 0.0f;
    String mName;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<WithSkipped>(d, {}, META_MEMBER(WithSkipped, mCount, 0),
                                  META_MEMBER(WithSkipped, mCache, eMemberFlagNotSerialized),
                                  META_MEMBER(WithSkipped, mScale, 0), META_MEMBER(WithSkipped, mName, 0));
    }
};

struct VcHiddenType {
    static constexpr auto kMetaTypeName = MetaName{"VcHidden"};
    int32_t mValue = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<VcHiddenType>(d, {.mClassFlags = eClassFlagNotSerialized}, META_MEMBER(VcHiddenType, mValue, 0));
    }
};

struct VcRacedType {
    static constexpr auto kMetaTypeName = MetaName{"VcRaced"};
    int32_t mValue = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<VcRacedType>(d, {}, META_MEMBER(VcRacedType, mValue, 0));
    }
};

struct Mixed {
    static constexpr auto kMetaTypeName = MetaName{"VcMixed"};
    int32_t mCount = 0;
    float mScale = 0.0f;
    String mName;
    static MetaOpResult Version(void* obj, const MetaClassDescription*, const MetaMemberDescription* m,
                                void* user) {
        const MetaOpResult r = Meta::MetaOperation_SerializedVersionInfo(
            obj, MetaClassDescription_Typed<Reference>::GetMetaClassDescription(), m, user);
        auto* info = static_cast<SerializedVersionInfo*>(user);
        const uint8_t extra = 7;
        info->mVersionCrc = CRC32(info->mVersionCrc, &extra, 1);
        return r;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Mixed>(d, {}, MetaOp{eMetaOpSerializedVersionInfo, &Version});
    }
};

template <class T>
uint32_t CrcOf() {
    return SerializedVersionInfo::RetrieveCompiledVersionInfo(MetaClassDescription_Typed<T>::GetMetaClassDescription())
        ->mVersionCrc;
}

void AppendMember(std::vector<uint8_t>& bytes, const char* name, uint64_t typeHash, bool blocked) {
    bytes.insert(bytes.end(), name, name + std::strlen(name));
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(typeHash >> (8 * i)));
    bytes.push_back(blocked ? 1 : 0);
}

}  // namespace

TEST(VersionCrc, ATypeWithoutMembersHasTheCrcOfItsBlockBytesAlone) {
    EXPECT_EQ(CrcOf<NoMembersBlocked>(), 0xFFFFFFFFu);
    EXPECT_EQ(CrcOf<NoMembersUnblocked>(), 0x2144DF1Cu);
}

TEST(VersionCrc, OneCrcOverBlockBytesThenNameHashAndBlockFlagOfEachMember) {
    std::vector<uint8_t> bytes(4, 0xFF);
    AppendMember(bytes, "mCount", GetMetaClassDescription_int32()->mHash, false);
    AppendMember(bytes, "mScale", GetMetaClassDescription_float()->mHash, false);
    AppendMember(bytes, "mName", MetaClassDescription_Typed<String>::GetMetaClassDescription()->mHash, true);
    EXPECT_EQ(CrcOf<Reference>(), CRC32(0, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

TEST(VersionCrc, NamesTypesAndBlockFlagsChangeItOffsetsDoNot) {
    const uint32_t reference = CrcOf<Reference>();
    EXPECT_EQ(CrcOf<Moved>(), reference);
    EXPECT_NE(CrcOf<Renamed>(), reference);
    EXPECT_NE(CrcOf<Retyped>(), reference);
    EXPECT_NE(CrcOf<MemberUnblocked>(), reference);
    EXPECT_NE(CrcOf<ClassUnblocked>(), reference);
    EXPECT_EQ(CrcOf<WithSkipped>(), reference);  // a not-serialized member does not count
}

TEST(VersionCrc, TheCompiledRecordDescribesTheSerializedMembers) {
    const MetaClassDescription* d = MetaClassDescription_Typed<WithSkipped>::GetMetaClassDescription();
    const SerializedVersionInfo* info = SerializedVersionInfo::RetrieveCompiledVersionInfo(d);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mTypeSymbolCrc, d->mHash);
    EXPECT_EQ(info->mSize, static_cast<int32_t>(sizeof(WithSkipped)));
    EXPECT_TRUE(info->mbBlocked);
    EXPECT_TRUE(info->mFileName.empty());
    ASSERT_EQ(info->mMembers.GetSize(), 3);
    EXPECT_STREQ(info->mMembers[1].mName.c_str(), "mScale");
    EXPECT_STREQ(info->mMembers[1].mTypeName.c_str(), "float");
    EXPECT_EQ(info->mMembers[1].mSize, 4);
    EXPECT_FALSE(info->mMembers[1].mbBlocked);
    EXPECT_TRUE(info->mMembers[2].mbBlocked);  // String is written in a block
    EXPECT_EQ(info->mMembers[2].mReserved, 0u);
}

TEST(VersionCrc, ANotSerializedTypeKeepsAnEmptyRecord) {
    const SerializedVersionInfo* info =
        SerializedVersionInfo::RetrieveCompiledVersionInfo(MetaClassDescription_Typed<VcHiddenType>::GetMetaClassDescription());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mVersionCrc, 0u);
    EXPECT_EQ(info->mTypeSymbolCrc, 0u);
    EXPECT_EQ(info->mMembers.GetSize(), 0);
}

TEST(VersionCrc, ConcurrentFirstRequestsShareOneRecord) {
    const MetaClassDescription* d = MetaClassDescription_Typed<VcRacedType>::GetMetaClassDescription();
    constexpr int kThreads = 8;
    std::vector<const SerializedVersionInfo*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { seen[static_cast<size_t>(i)] = SerializedVersionInfo::RetrieveCompiledVersionInfo(d); });
    }
    for (std::thread& t : threads) t.join();
    for (const SerializedVersionInfo* info : seen) EXPECT_EQ(info, seen[0]);
    EXPECT_EQ(SerializedVersionInfo::RetrieveCompiledVersionInfo(d), seen[0]);
}

TEST(VersionCrc, AnInstalledOperationMayMixMoreIntoTheCrc) {
    const uint8_t extra = 7;
    EXPECT_EQ(CrcOf<Mixed>(), CRC32(CrcOf<Reference>(), &extra, 1));
}
