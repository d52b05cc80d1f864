#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../containers/RecordingMetaStream.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/text/BinaryBuffer.h"
#include "foundation/text/DebugString.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {

struct Leaf {
    static constexpr auto kMetaTypeName = MetaName{"LifecycleTestLeaf"};
    int32_t mValue = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        // clang-format off
        MetaDescribe<Leaf>(d,
                           {},
                           META_MEMBER(Leaf, mValue, 0));
        // clang-format on
    }
};

struct Branch : Leaf {
    static constexpr auto kMetaTypeName = MetaName{"LifecycleTestBranch"};
    Leaf mInner;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        // clang-format off
        MetaDescribe<Branch>(d,
                             {},
                             META_BASE_CLASS(Branch, Leaf),
                             META_MEMBER(Branch, mInner, 0));
        // clang-format on
    }
};

struct Tree {
    static constexpr auto kMetaTypeName = MetaName{"LifecycleTestTree"};
    Leaf mFirst;
    int32_t mCount = 0;
    Branch mBranch;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        // clang-format off
        MetaDescribe<Tree>(d,
                           {},
                           META_MEMBER(Tree, mFirst, 0),
                           META_MEMBER(Tree, mCount, 0),
                           META_MEMBER(Tree, mBranch, 0));
        // clang-format on
    }
};

MetaOpResult Collect(Tree& tree, Meta::CollectTypedInfo& info) {
    return PerformMetaOperation(&tree, eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, &info);
}

TEST(CollectTyped, FindsMembersOfTheWantedTypeButDoesNotSearchAMatch) {
    Tree tree;
    Meta::CollectTypedInfo info;
    info.mpWantedType = MetaClassDescription_Typed<Leaf>::GetMetaClassDescription();
    EXPECT_EQ(Collect(tree, info), eMetaOpResultSuccess);
    // mBranch is not a Leaf by type (no derived flag), so its inner Leaf and its base part are found by
    // the member walk: base part first, then mInner.
    ASSERT_EQ(info.GetSize(), 3);
    EXPECT_EQ(info[0], &tree.mFirst);
    EXPECT_EQ(info[1], static_cast<Leaf*>(&tree.mBranch));
    EXPECT_EQ(info[2], &tree.mBranch.mInner);
}

TEST(CollectTyped, WithTheDerivedFlagAMatchIsCollectedAsItsBasePartOnly) {
    Tree tree;
    Meta::CollectTypedInfo info;
    info.mpWantedType = MetaClassDescription_Typed<Leaf>::GetMetaClassDescription();
    info.mFlags = Meta::CollectTypedInfo::eCollectDerived;
    EXPECT_EQ(Collect(tree, info), eMetaOpResultSuccess);
    ASSERT_EQ(info.GetSize(), 2);
    EXPECT_EQ(info[1], static_cast<Leaf*>(&tree.mBranch));
}

TEST(CollectTyped, TheTopLevelObjectIsOneEntryAndTheArrayGrowsPastEight) {
    Tree tree;
    Meta::CollectTypedInfo info;
    info.mpWantedType = MetaClassDescription_Typed<Tree>::GetMetaClassDescription();
    EXPECT_EQ(Collect(tree, info), eMetaOpResultSuccess);
    ASSERT_EQ(info.GetSize(), 1);
    EXPECT_EQ(info[0], &tree);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(info.Append(&tree));
    EXPECT_EQ(info.GetSize(), 21);
    EXPECT_EQ(info.mCapacity, 32);
}

TEST(LifecycleDefaults, PlaceholderResults) {
    Leaf leaf;
    String name("before");
    EXPECT_EQ(PerformMetaOperation(&leaf, eMetaOpGetObjectName, &Meta::MetaOperation_GetObjectName, &name),
              eMetaOpResultFailure);
    EXPECT_EQ(name, String("Zq Object"));
    float length = 5;
    EXPECT_EQ(PerformMetaOperation(&leaf, eMetaOpGetLength, &Meta::MetaOperation_GetLength, &length),
              eMetaOpResultFailure);
    EXPECT_EQ(length, 0.0f);
    uint32_t vram = 9;
    EXPECT_EQ(PerformMetaOperation(&leaf, eMetaOpGetEstimatedVramUsage,
                                   &Meta::MetaOperation_GetEstimatedVramUsage, &vram),
              eMetaOpResultSuccess);
    EXPECT_EQ(vram, 0u);
    EXPECT_EQ(PerformMetaOperation(&leaf, eMetaOpGetDependentResourceHandles,
                                   &Meta::MetaOperation_GetDependentResourceHandles, nullptr),
              eMetaOpResultSuccess);
    EXPECT_EQ(
        PerformMetaOperation(&leaf, eMetaOpAddToChoreInst, &Meta::MetaOperation_AddToChoreInst, nullptr),
        eMetaOpResultFailure);
    EXPECT_EQ(PerformMetaOperation(&leaf, eMetaOpCreateKeyFramedValue,
                                   &Meta::MetaOperation_CreateKeyFramedValue, nullptr),
              eMetaOpResultFailure);
}

TEST(LifecycleDefaults, DestroyFreesThroughTheDescription) {
    const MetaClassDescription* d = MetaClassDescription_Typed<String>::GetMetaClassDescription();
    auto* text = static_cast<String*>(d->New());
    ASSERT_NE(text, nullptr);
    *text = "a text long enough to take a block of the string heap";
    // The sanitizer reports a leak if Destroy does not free the object and its text.
    EXPECT_EQ(Meta::MetaOperation_Destroy(text, d, nullptr, nullptr), eMetaOpResultSuccess);
}

TEST(LifecycleDefaults, DeleteWithoutALocationFails) {
    Leaf leaf;
    Meta::DeleteInfo info;
    info.mName = Symbol("some.prop");
    EXPECT_EQ(PerformMetaOperation(&leaf, eMetaOpDelete, &Meta::MetaOperation_Delete, &info),
              eMetaOpResultFailure);
}

TEST(LifecycleDefaults, EmbeddedResourceName) {
    EXPECT_EQ(Meta::EmbeddedResourceName(42, "mMesh"), String("\"42:mMesh\" Embedded Resource"));
    EXPECT_EQ(Meta::EmbeddedResourceName(0xFFFFFFFFFFFFFFFFull, "m"),
              String("\"18446744073709551615:m\" Embedded Resource"));
}

// A type whose load and naming are recorded.
struct Loadable {
    static constexpr auto kMetaTypeName = MetaName{"LifecycleTestLoadable"};
    int32_t mValue = 0;
    String mName;
    static inline MetaOpResult smLoadResult = eMetaOpResultSuccess;

    static MetaOpResult SerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
        static_cast<MetaStream*>(userData)->serialize_int(static_cast<Loadable*>(obj)->mValue);
        return smLoadResult;
    }
    static MetaOpResult SetObjectName(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                      void* userData) {
        static_cast<Loadable*>(obj)->mName = *static_cast<const String*>(userData);
        return eMetaOpResultSuccess;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        // clang-format off
        MetaDescribe<Loadable>(d,
                               {},
                               META_MEMBER(Loadable, mValue, 0),
                               MetaOp{eMetaOpSerializeAsync, &SerializeAsync},
                               MetaOp{eMetaOpSetObjectName, &SetObjectName});
        // clang-format on
    }
};

TEST(Copy, ALoadedCopyIsNamedBeforeTheDestinationIsConsidered) {
    const MetaClassDescription* d = MetaClassDescription_Typed<Loadable>::GetMetaClassDescription();
    RecordingMetaStream source(eMetaStream_Read, {7, 0, 0, 0});
    Meta::CopyInfo info;
    info.mDestName = "copy.prop";
    Loadable::smLoadResult = eMetaOpResultSuccess;
    EXPECT_TRUE(Meta::CopyFrom(&source, d, info));
    auto* copy = static_cast<Loadable*>(info.mpNewObject);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mValue, 7);
    EXPECT_EQ(copy->mName, String("copy.prop"));
    d->Delete(copy);
}

TEST(Copy, AnUnreadableSourceReportsFailure) {
    const MetaClassDescription* d = MetaClassDescription_Typed<Loadable>::GetMetaClassDescription();
    {
        Meta::CopyInfo info;
        EXPECT_FALSE(Meta::CopyFrom(nullptr, d, info));
        d->Delete(info.mpNewObject);
    }
    {
        RecordingMetaStream source(eMetaStream_Read, {});
        Meta::CopyInfo info;
        Loadable::smLoadResult = eMetaOpResultFailure;
        EXPECT_FALSE(Meta::CopyFrom(&source, d, info));
        Loadable::smLoadResult = eMetaOpResultSuccess;
        d->Delete(info.mpNewObject);
    }
    {
        // The default Copy has no resource system to open the source with.
        Loadable object;
        Meta::CopyInfo info;
        info.mSourceName = Symbol("a.prop");
        info.mDestName = "b.prop";
        EXPECT_EQ(PerformMetaOperation(&object, eMetaOpCopy, &Meta::MetaOperation_Copy, &info),
                  eMetaOpResultFailure);
        d->Delete(info.mpNewObject);
    }
}

std::vector<uint8_t> SizePrefix(int32_t size) {
    const auto u = static_cast<uint32_t>(size);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

MetaOpResult SerializeBuffer(BinaryBuffer& buffer, MetaStream& stream) {
    return PerformMetaOperation(&buffer, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

TEST(BinaryBufferSerialize, WritesTheSizeThenTheBytesAndReadsThemBack) {
    BinaryBuffer written;
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(written.SetData(3, bytes, 16));
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(SerializeBuffer(written, out), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{3, 0, 0, 0, 1, 2, 3}));

    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    BinaryBuffer read;
    ASSERT_TRUE(read.SetData(10, nullptr, 16));
    EXPECT_EQ(SerializeBuffer(read, in), eMetaOpResultSuccess);
    ASSERT_EQ(read.mDataSize, 3);
    EXPECT_EQ(read.mpData[2], 3);
    EXPECT_EQ(in.mPosition, 7u);

    RecordingMetaStream empty(eMetaStream_Read, SizePrefix(0));
    EXPECT_EQ(SerializeBuffer(read, empty), eMetaOpResultSuccess);
    EXPECT_EQ(read.mpData, nullptr);
    EXPECT_EQ(read.mDataSize, 0);
}

TEST(BinaryBufferSerialize, DamagedSizesFailWithoutAllocatingOrSeeking) {
    for (int32_t size : {-1, -100, INT32_MIN, 5, INT32_MAX}) {
        std::vector<uint8_t> stored = SizePrefix(size);
        stored.insert(stored.end(), {9, 9, 9, 9});  // four bytes follow: fewer than 5
        RecordingMetaStream in(eMetaStream_Read, stored);
        BinaryBuffer buffer;
        ASSERT_TRUE(buffer.SetData(2, nullptr, 16));
        EXPECT_EQ(SerializeBuffer(buffer, in), eMetaOpResultFailure) << size;
        EXPECT_EQ(buffer.mpData, nullptr) << size;
        EXPECT_EQ(buffer.mDataSize, 0) << size;
        EXPECT_EQ(in.mPosition, 4u) << size;     // only the size was consumed
        EXPECT_TRUE(in.mCalls.empty()) << size;  // no Advance, no byte read
        EXPECT_EQ(in.mErrors, 0) << size;
    }
}

TEST(DebugStringSerialize, TheTextNeverReachesTheStream) {
    DebugString written("tool only");
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(
        PerformMetaOperation(&written, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
        eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{0, 0, 0, 0}));

    std::vector<uint8_t> stored = {2, 0, 0, 0, 'h', 'i'};
    RecordingMetaStream in(eMetaStream_Read, stored);
    DebugString read("kept");
    EXPECT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(static_cast<const String&>(read), String("kept"));
    EXPECT_EQ(in.mPosition, stored.size());
}

}  // namespace

namespace {

TEST(MathSerialize, VectorsQuaternionsAndSymbolsWriteTheirComponentsInOrder) {
    RecordingMetaStream out(eMetaStream_Write);
    Vector3 v(1.0f, 2.0f, 3.0f);
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    Symbol s(0x0102030405060708ull);
    PerformMetaOperation(&v, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    PerformMetaOperation(&q, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    PerformMetaOperation(&s, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    ASSERT_EQ(out.mBytes.size(), 12u + 16u + 8u);

    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    Vector3 v2;
    Quaternion q2(1, 1, 1, 1);
    Symbol s2;
    EXPECT_EQ(PerformMetaOperation(&v2, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(PerformMetaOperation(&q2, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(PerformMetaOperation(&s2, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(v2.z, 3.0f);
    EXPECT_EQ(q2.x, 0.0f);
    EXPECT_EQ(q2.w, 1.0f);
    EXPECT_EQ(s2, s);
}

}  // namespace
