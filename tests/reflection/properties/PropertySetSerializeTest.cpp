#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/MetaInitialize.h"
#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "reflection/properties/ToolProps.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ResourceLogicalLocation.h"
#include "resource/UserFolderBudget.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "../../support/RemoveEntry.h"

namespace {

// A value whose stored form fails to read when it holds 13; it counts the set-up and save hooks it gets.
struct PsProbeValue {
    static constexpr char kMetaTypeName[] = "PsProbeValue";
    int32_t mValue = 0;

    static inline int sSetups = 0;
    static inline const PropertySet* sSetupSet = nullptr;
    static inline int sSaves = 0;
    static inline Symbol sSaveName;

    static MetaOpResult Serialize(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
        auto* value = static_cast<PsProbeValue*>(obj);
        auto* stream = static_cast<MetaStream*>(userData);
        stream->serialize_int32(value->mValue);
        return stream->IsRead() && value->mValue == 13 ? eMetaOpResultFailure : eMetaOpResultSuccess;
    }
    static MetaOpResult Setup(void*, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
        ++sSetups;
        sSetupSet = static_cast<PropertySet::SetupValueInfo*>(userData)->mpSet;
        return eMetaOpResultSuccess;
    }
    static MetaOpResult Save(void*, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
        ++sSaves;
        sSaveName = static_cast<PropertySet::SaveValueInfo*>(userData)->mResourceName;
        return eMetaOpResultSuccess;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<PsProbeValue>(d, {.mClassFlags = eClassFlagNoBlock}, META_MEMBER(PsProbeValue, mValue, 0),
                                   MetaOp{eMetaOpSerializeAsync, &Serialize},
                                   MetaOp{eMetaOpSetupPropertyValue, &Setup},
                                   MetaOp{eMetaOpSavePropertyValue, &Save});
    }
};

const MetaClassDescription* SetType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }

int DropRecord(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->mpObject.store(nullptr);
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

// A handle cache and a resource finder per test (parent handles are read by name); the value types' stored
// forms installed.
class PropertySetSerializeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        SetType();
    }
    void TearDown() override {
        for (auto& set : mSets) set->ClearParents();
        mHandles.clear();
        for (HandleObjectInfo* info : mInfos) {
            info->mpObject.store(nullptr);
            info->ModifyHandleCount(-1);
        }
        mSets.clear();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&DropRecord, nullptr);
        HandleObjectInfoCache::Destroy();
        ResourceFinder::GetMasterLocator()->ClearSets();
    }

    // A set reachable through a handle (a record naming it, the set installed as its object).
    PropertySet& Make(const char* name, Handle<PropertySet>* handle) {
        mSets.push_back(std::make_unique<PropertySet>());
        PropertySet* set = mSets.back().get();
        HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol(name)), SetType(), set);
        info->ModifyHandleCount(1);
        mInfos.push_back(info);
        mHandles.emplace_back(std::make_unique<Handle<PropertySet>>(info));
        *handle = *mHandles.back();
        return *set;
    }

    // `set` written through its type's SerializeAsync, then `trailer` as a plain int32; the stream file.
    static Ptr<DataStream> Write(PropertySet& set, int32_t trailer = 0x5EED, MetaOpResult* result = nullptr) {
        MetaStream out;
        if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return Ptr<DataStream>();
        const MetaOpResult r = PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &out);
        if (result != nullptr) *result = r;
        out.serialize_int32(trailer);
        return out.CloseAndDetachStream();
    }
    // Reads a set from `file` and then the trailing int32.
    static MetaOpResult Read(const Ptr<DataStream>& file, PropertySet& set, int32_t* trailer = nullptr,
                             MetaStream* keep = nullptr) {
        MetaStream local;
        MetaStream& in = keep != nullptr ? *keep : local;
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultNotHandled;
        const MetaOpResult result = PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &in);
        int32_t value = 0;
        in.serialize_int32(value);
        if (trailer != nullptr) *trailer = value;
        return result;
    }
    // The payload bytes of a written file (after the stream header).
    static std::vector<uint8_t> Payload(const Ptr<DataStream>& file) {
        MetaStream in;
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return {};
        std::vector<uint8_t> bytes(static_cast<size_t>(in.GetBytesLeftToRead()));
        in.ReadData(bytes.data(), static_cast<unsigned>(bytes.size()));
        return bytes;
    }
    // The whole file as bytes, and a memory file made from such bytes.
    static std::vector<uint8_t> FileBytes(const Ptr<DataStream>& file) {
        std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        file->Read(op);
        return bytes;
    }
    static void Replace(std::vector<uint8_t>& bytes, uint64_t from, uint64_t to) {
        for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
            if (std::memcmp(bytes.data() + i, &from, 8) == 0) {
                std::memcpy(bytes.data() + i, &to, 8);
                return;
            }
        }
        ADD_FAILURE() << "symbol not found in the file";
    }

    std::vector<std::unique_ptr<PropertySet>> mSets;
    std::vector<HandleObjectInfo*> mInfos;
    std::vector<std::unique_ptr<Handle<PropertySet>>> mHandles;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint64_t U64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
uint64_t TypeSymbol(const MetaClassDescription* type) {
    Symbol symbol;
    type->GetDescriptionSymbol(symbol);
    return symbol.mCrc64;
}

TEST_F(PropertySetSerializeTest, EmptySetWritesVersionFlagsAndAnEmptyBlock) {
    PropertySet set;
    set.mPropertyFlags.mFlags = 0x20 | PropertySet::eInPostLoadQueue | PropertySet::ePostLoadLocked;
    Ptr<DataStream> file = Write(set);
    const std::vector<uint8_t> expected = {0x02, 0, 0, 0, 0x20, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0,
                                           0,    0, 0, 0, 0xED, 0x5E, 0, 0};
    EXPECT_EQ(Payload(file), expected);
    // The post-load bits are only left out of the file.
    EXPECT_EQ(set.mPropertyFlags.mFlags, 0x20 | PropertySet::eInPostLoadQueue | PropertySet::ePostLoadLocked);
    EXPECT_EQ(set.mPropVersion, 2);
}

TEST_F(PropertySetSerializeTest, KeysAreGroupedByTypeInUnsignedKeyOrder) {
    // Keys whose hashes differ in the top bit: a signed order would put the high one first.
    std::vector<Symbol> high, low;
    for (int i = 0; high.size() < 2 || low.size() < 2; ++i) {
        Symbol s(String("k") + String(std::to_string(i).c_str()));
        ((s.mCrc64 >> 63) ? high : low).push_back(s);
    }
    PropertySet set;
    set.SetKeyValue<int32_t>(high[0], 1);
    set.SetKeyValue<float>(low[1], 2.0f);
    set.SetKeyValue<int32_t>(low[0], 3);
    std::vector<uint8_t> b = Payload(Write(set));
    ASSERT_GE(b.size(), 20u);
    EXPECT_EQ(U32(b, 12), 0u);  // no parents
    ASSERT_EQ(U32(b, 16), 2u);  // two groups
    size_t at = 20;
    int seen = 0;
    for (int g = 0; g < 2; ++g) {
        const uint64_t type = U64(b, at);
        const uint32_t count = U32(b, at + 8);
        at += 12;
        if (type == TypeSymbol(MetaClassDescription_Typed<int32_t>::GetMetaClassDescription())) {
            ASSERT_EQ(count, 2u);
            const Symbol first = low[0].mCrc64 < high[0].mCrc64 ? low[0] : high[0];
            const Symbol second = first == low[0] ? high[0] : low[0];
            EXPECT_EQ(U64(b, at), first.mCrc64);
            EXPECT_EQ(U64(b, at + 12), second.mCrc64);
            seen |= 1;
        } else {
            EXPECT_EQ(type, TypeSymbol(MetaClassDescription_Typed<float>::GetMetaClassDescription()));
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(U64(b, at), low[1].mCrc64);
            seen |= 2;
        }
        at += count * 12;
    }
    EXPECT_EQ(seen, 3);
}

TEST_F(PropertySetSerializeTest, RoundTripKeepsParentsAndValuesOfManyTypes) {
    PropertySet set;
    Handle<PropertySet> first, second;
    first = Symbol("first.prop");
    second = Symbol("second.prop");
    set.mParentList.push_back({first, false, {}});
    set.mParentList.push_back({second, false, {}});
    set.mPropertyFlags.mFlags = 0x1000000;
    set.SetKeyValue<int32_t>(Symbol("i32"), -5);
    set.SetKeyValue<uint32_t>(Symbol("u32"), 4000000000u);
    set.SetKeyValue<int64_t>(Symbol("i64"), -9000000000LL);
    set.SetKeyValue<uint8_t>(Symbol("u8"), 200);
    set.SetKeyValue<int16_t>(Symbol("i16"), -300);
    set.SetKeyValue<float>(Symbol("f"), 1.5f);
    set.SetKeyValue<double>(Symbol("d"), -2.25);
    set.SetKeyValue<bool>(Symbol("b"), true);
    set.SetKeyValue<String>(Symbol("s"), String("text"));
    set.SetKeyValue<Symbol>(Symbol("sym"), Symbol("value"));
    set.SetKeyValue<Vector3>(Symbol("v"), Vector3(1, 2, 3));
    set.SetKeyValue<Color>(Symbol("c"), Color(0.1f, 0.2f, 0.3f, 0.4f));
    set.SetKeyValue<Quaternion>(Symbol("q"), Quaternion(0, 0, 0, 1));
    PropertySet inner;
    inner.SetKeyValue<int32_t>(Symbol("inner"), 77);
    set.SetKeyValue<PropertySet>(Symbol("embedded"), inner);

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = Write(set, 0x5EED, &written);
    ASSERT_EQ(written, eMetaOpResultSuccess);
    PropertySet read;
    read.mPropertyFlags.mFlags = PropertySet::eAgentRuntimeSet;
    int32_t trailer = 0;
    ASSERT_EQ(Read(file, read, &trailer), eMetaOpResultSuccess);
    EXPECT_EQ(trailer, 0x5EED);

    EXPECT_EQ(read.mPropVersion, 2);
    // The file's flags, except that 0x8000 keeps its value in memory.
    EXPECT_EQ(read.mPropertyFlags.mFlags, 0x1000000 | PropertySet::eAgentRuntimeSet);
    ASSERT_EQ(read.mParentList.size(), 2u);
    EXPECT_EQ(read.mParentList.front().mhParent.GetObjectName(), Symbol("first.prop"));
    EXPECT_EQ(read.mParentList.back().mhParent.GetObjectName(), Symbol("second.prop"));
    for (const PropertySet::ParentInfo& parent : read.mParentList) EXPECT_FALSE(parent.mbChildRegistered);

    EXPECT_EQ(read.GetNumKeys(false), 14);
    int32_t i32 = 0;
    EXPECT_TRUE(read.GetKeyValue(Symbol("i32"), i32, PropertySet::eSearchOwn));
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(*read.GetKeyValuePtr<uint32_t>(Symbol("u32")), 4000000000u);
    EXPECT_EQ(*read.GetKeyValuePtr<int64_t>(Symbol("i64")), -9000000000LL);
    EXPECT_EQ(*read.GetKeyValuePtr<uint8_t>(Symbol("u8")), 200);
    EXPECT_EQ(*read.GetKeyValuePtr<int16_t>(Symbol("i16")), -300);
    EXPECT_EQ(*read.GetKeyValuePtr<float>(Symbol("f")), 1.5f);
    EXPECT_EQ(*read.GetKeyValuePtr<double>(Symbol("d")), -2.25);
    EXPECT_EQ(*read.GetKeyValuePtr<bool>(Symbol("b")), true);
    EXPECT_EQ(*read.GetKeyValuePtr<String>(Symbol("s")), String("text"));
    EXPECT_EQ(*read.GetKeyValuePtr<Symbol>(Symbol("sym")), Symbol("value"));
    const Vector3* v = read.GetKeyValuePtr<Vector3>(Symbol("v"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->z, 3.0f);
    const Color* c = read.GetKeyValuePtr<Color>(Symbol("c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->a, 0.4f);
    const Quaternion* q = read.GetKeyValuePtr<Quaternion>(Symbol("q"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->w, 1.0f);
    PropertySet* embedded = read.GetKeyValuePtr<PropertySet>(Symbol("embedded"));
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(*embedded->GetKeyValuePtr<int32_t>(Symbol("inner")), 77);
}

TEST_F(PropertySetSerializeTest, ParentsThatAreNotWritten) {
    Handle<PropertySet> generated, plain;
    Make("generated.prop", &generated).mPropertyFlags.mFlags = PropertySet::eGeneratedSet;
    Make("plain.prop", &plain);
    Handle<PropertySet> missing;
    missing = Symbol("missing.prop");  // does not load: written as it is
    PropertySet set;
    set.mParentList.push_back({generated, false, {}});
    set.mParentList.push_back({missing, false, {}});
    set.mParentList.push_back({plain, false, {}});

    std::vector<uint8_t> b = Payload(Write(set));
    ASSERT_GE(b.size(), 32u);
    ASSERT_EQ(U32(b, 12), 2u);
    EXPECT_EQ(U64(b, 16), Symbol("missing.prop").mCrc64);
    EXPECT_EQ(U64(b, 24), Symbol("plain.prop").mCrc64);

    // A runtime set names no parents at all.
    set.mPropertyFlags.mFlags = PropertySet::eRuntimeSet;
    b = Payload(Write(set));
    EXPECT_EQ(U32(b, 12), 0u);
    set.mParentList.clear();
}

TEST_F(PropertySetSerializeTest, UnknownTypeFailsAndLeavesTheReaderAfterTheSet) {
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("kept"), 9);
    set.SetKeyValue<double>(Symbol("lost"), 1.0);
    std::vector<uint8_t> bytes = FileBytes(Write(set, 0x1234));
    Replace(bytes, TypeSymbol(MetaClassDescription_Typed<double>::GetMetaClassDescription()), 0x0123456789ABCDEFull);
    Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol("damaged"), bytes.data(), bytes.size());

    PropertySet read;
    int32_t trailer = 0;
    MetaStream in;
    EXPECT_EQ(Read(file, read, &trailer, &in), eMetaOpResultFailure);
    EXPECT_EQ(trailer, 0x1234);
    EXPECT_FALSE(in.GetErrors().empty());
    EXPECT_EQ(read.GetKeyValuePtr<double>(Symbol("lost")), nullptr);
    // A group written before the unknown one stays read (the group order follows the type descriptions).
    const int32_t* kept = read.GetKeyValuePtr<int32_t>(Symbol("kept"));
    if (kept != nullptr) {
        EXPECT_EQ(*kept, 9);
    }
}

TEST_F(PropertySetSerializeTest, ValueThatFailsToReadIsReported) {
    PropertySet set;
    set.SetKeyValue<PsProbeValue>(Symbol("bad"), PsProbeValue{13});
    set.SetKeyValue<int32_t>(Symbol("other"), 4);
    Ptr<DataStream> file = Write(set, 0x4321);
    PropertySet read;
    int32_t trailer = 0;
    MetaStream in;
    EXPECT_EQ(Read(file, read, &trailer, &in), eMetaOpResultFailure);
    EXPECT_EQ(trailer, 0x4321);
    EXPECT_FALSE(in.GetErrors().empty());
}

TEST_F(PropertySetSerializeTest, ReadingReplacesParentsAndKeepsPostLoadBits) {
    PropertySet source;
    Handle<PropertySet> named;
    named = Symbol("named.prop");
    source.mParentList.push_back({named, false, {}});
    source.mPropertyFlags.mFlags = PropertySet::eOwnHandleInfo | PropertySet::eAgentRuntimeSet | 0x4;
    Ptr<DataStream> file = Write(source);
    source.mParentList.clear();

    Handle<PropertySet> old;
    PropertySet& target = Make("target.prop", &old);
    Handle<PropertySet> parentHandle;
    PropertySet& parent = Make("parent.prop", &parentHandle);
    ASSERT_TRUE(target.AddParent(parentHandle));
    ASSERT_EQ(parent.GetChildList().size(), 1u);
    target.mPropertyFlags.mFlags = PropertySet::eInPostLoadQueue;
    ASSERT_EQ(Read(file, target), eMetaOpResultSuccess);
    // The old parent no longer lists the set; the read parent waits for PostLoad.
    EXPECT_TRUE(parent.GetChildList().empty());
    ASSERT_EQ(target.mParentList.size(), 1u);
    EXPECT_EQ(target.mParentList.front().mhParent.GetObjectName(), Symbol("named.prop"));
    // 0x2000000 is cleared, 0x8000 keeps its in-memory value (clear), 0x1000 too (set).
    EXPECT_EQ(target.mPropertyFlags.mFlags, PropertySet::eInPostLoadQueue | 0x4);
}

TEST_F(PropertySetSerializeTest, WritingReleasesTheLockTakenByAKeyChange) {
    Handle<PropertySet> handle;
    PropertySet& set = Make("locked.prop", &handle);
    set.SetHandleToSelf(handle);
    set.SetKeyValue<int32_t>(Symbol("k"), 1);
    ASSERT_NE(set.mPropertyFlags.mFlags & PropertySet::eLockedByKeyChange, 0);
    ASSERT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable));
    Write(set);
    EXPECT_EQ(set.mPropertyFlags.mFlags & PropertySet::eLockedByKeyChange, 0);
    EXPECT_FALSE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable));
}

TEST_F(PropertySetSerializeTest, SerializeMainSetsUpEveryValueAfterReading) {
    PropertySet set;
    set.SetKeyValue<PsProbeValue>(Symbol("a"), PsProbeValue{1});
    set.SetKeyValue<PsProbeValue>(Symbol("b"), PsProbeValue{2});
    Ptr<DataStream> file = Write(set);
    PropertySet read;
    MetaStream in;
    ASSERT_EQ(Read(file, read, nullptr, &in), eMetaOpResultSuccess);
    PsProbeValue::sSetups = 0;
    EXPECT_EQ(PerformMetaOperation(&read, eMetaOpSerializeMain, nullptr, &in), eMetaOpResultSuccess);
    EXPECT_EQ(PsProbeValue::sSetups, 2);
    EXPECT_EQ(PsProbeValue::sSetupSet, &read);

    Meta::SaveInfo save;
    save.mResourceName = Symbol("saved.prop");
    PsProbeValue::sSaves = 0;
    read.SaveAllValues(save);
    EXPECT_EQ(PsProbeValue::sSaves, 2);
    EXPECT_EQ(PsProbeValue::sSaveName, Symbol("saved.prop"));
}

TEST_F(PropertySetSerializeTest, PostLoadQueueIsWorkedWhenTheOutermostScopeCloses) {
    Handle<PropertySet> handle;
    PropertySet& set = Make("queued.prop", &handle);
    set.SetHandleToSelf(handle);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    PropertySet::DelayPostLoadOperations();
    PropertySet::DelayPostLoadOperations();
    set.mPropertyFlags.mFlags |= PropertySet::eInPostLoadQueue;
    PropertySet::sgPostLoadQueue.mSets.push_back(&set);
    // AddToCache while queued holds a lock on the set's own record until the queue is worked.
    ASSERT_EQ(PerformMetaOperation(&set, eMetaOpAddToCache, nullptr, info), eMetaOpResultSuccess);
    EXPECT_NE(set.mPropertyFlags.mFlags & PropertySet::ePostLoadLocked, 0);
    const int locks = info->mLockCount.load();
    PropertySet::CompletePostLoadOperations();
    EXPECT_EQ(PropertySet::sgPostLoadQueue.mSets.size(), 1u);  // an inner scope leaves the queue alone
    PropertySet::CompletePostLoadOperations();
    EXPECT_TRUE(PropertySet::sgPostLoadQueue.mSets.empty());
    EXPECT_EQ(PropertySet::sgPostLoadQueue.mDepth, 0);
    EXPECT_EQ(set.mPropertyFlags.mFlags & (PropertySet::eInPostLoadQueue | PropertySet::ePostLoadLocked), 0);
    EXPECT_EQ(info->mLockCount.load(), locks - 1);
}

TEST_F(PropertySetSerializeTest, RemoveFromDelayedProcessingQueueTakesEmbeddedSetsAlong) {
    PropertySet set;
    PropertySet inner;
    set.SetKeyValue<PropertySet>(Symbol("inner"), inner);
    PropertySet* embedded = set.GetKeyValuePtr<PropertySet>(Symbol("inner"));
    ASSERT_NE(embedded, nullptr);
    PropertySet stray;
    stray.mPropertyFlags.mFlags = PropertySet::eInPostLoadQueue;  // flagged, not queued: left as it is
    set.mPropertyFlags.mFlags = PropertySet::eInPostLoadQueue;
    embedded->mPropertyFlags.mFlags = PropertySet::eInPostLoadQueue;
    PropertySet::sgPostLoadQueue.mSets.push_back(&set);
    PropertySet::sgPostLoadQueue.mSets.push_back(embedded);

    set.RemoveFromDelayedProcessingQueue();
    stray.RemoveFromDelayedProcessingQueue();
    EXPECT_TRUE(PropertySet::sgPostLoadQueue.mSets.empty());
    EXPECT_EQ(set.mPropertyFlags.mFlags, 0);
    EXPECT_EQ(embedded->mPropertyFlags.mFlags & PropertySet::eInPostLoadQueue, 0);
    EXPECT_EQ(stray.mPropertyFlags.mFlags, PropertySet::eInPostLoadQueue);
}

TEST_F(PropertySetSerializeTest, RegisteredDescriptionMakesSetsInTheirPool) {
    Meta::Initialize2();
    const MetaClassDescription* type = SetType();
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("prop"), type);
    const MetaClassDescription* handleType = MetaClassDescription_Typed<Handle<PropertySet>>::GetDescriptionAddress();
    EXPECT_TRUE(handleType->IsInitialized());
    EXPECT_EQ(handleType->mClassFlags.load() & 0x20004u, 0x20004u);
    void* made = type->New();
    ASSERT_NE(made, nullptr);
    static_cast<PropertySet*>(made)->SetKeyValue<int32_t>(Symbol("k"), 1);
    type->Delete(made);

    // A key record copied through its description is an empty record of its own.
    const MetaClassDescription* keyType = MetaClassDescription_Typed<PropertySet::KeyInfo>::GetMetaClassDescription();
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("k"), 1);
    const PropertySet::KeyInfo* key = &*set.GetKeyMap().begin();
    alignas(PropertySet::KeyInfo) unsigned char storage[sizeof(PropertySet::KeyInfo)];
    keyType->CopyConstruct(storage, const_cast<PropertySet::KeyInfo*>(key));
    auto* copy = reinterpret_cast<PropertySet::KeyInfo*>(storage);
    EXPECT_TRUE(copy->mValue.IsEmpty());
    EXPECT_FALSE(copy->IsLinked());
    keyType->Destroy(copy);
    void* made2 = keyType->New();
    ASSERT_NE(made2, nullptr);
    keyType->Delete(made2);
}

}  // namespace

namespace {

TEST_F(PropertySetSerializeTest, OlderVersionsAreRead) {
    // Version 0 names types and keys as text.
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    PropertySet header;
    header.mPropertyFlags.mFlags = 0x4;
    ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&header, SetType(), nullptr, &out), eMetaOpResultSuccess);
    out.BeginBlock();
    int32_t zero = 0, one = 1, value = 42, trailer = 0x777;
    String typeName("int32"), keyName("old key");
    out.serialize_int32(zero);
    out.serialize_int32(one);
    out.serialize_String(typeName);
    out.serialize_int32(one);
    out.serialize_String(keyName);
    out.serialize_int32(value);
    out.EndBlock();
    out.serialize_int32(trailer);
    Ptr<DataStream> file = out.CloseAndDetachStream();

    PropertySet read;
    int32_t after = 0;
    ASSERT_EQ(Read(file, read, &after), eMetaOpResultSuccess);
    EXPECT_EQ(after, 0x777);
    EXPECT_EQ(read.mPropVersion, 0);
    ASSERT_NE(read.GetKeyValuePtr<int32_t>(Symbol("old key")), nullptr);
    EXPECT_EQ(*read.GetKeyValuePtr<int32_t>(Symbol("old key")), 42);

    // An unknown version reads symbols and becomes 1.
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("k"), 5);
    Ptr<DataStream> written = Write(set);
    std::vector<uint8_t> bytes = FileBytes(written);
    const std::vector<uint8_t> start = Payload(written);
    const auto at = std::search(bytes.begin(), bytes.end(), start.begin(), start.end());
    ASSERT_NE(at, bytes.end());
    const size_t payload = static_cast<size_t>(at - bytes.begin());
    ASSERT_EQ(bytes[payload], 2);
    bytes[payload] = 7;
    Ptr<DataStream> patched = DataStreamFactory::CreateMemoryStream(Symbol("v7"), bytes.data(), bytes.size());
    PropertySet seven;
    ASSERT_EQ(Read(patched, seven), eMetaOpResultSuccess);
    EXPECT_EQ(seven.mPropVersion, 1);
    EXPECT_EQ(*seven.GetKeyValuePtr<int32_t>(Symbol("k")), 5);
}

TEST_F(PropertySetSerializeTest, SetsNestedTooDeepFailWithoutLosingTheirPlace) {
    PropertySet deep;
    deep.SetKeyValue<int32_t>(Symbol("leaf"), 1);
    for (int level = 0; level < 80; ++level) {
        PropertySet outer;
        outer.SetKeyValue<PropertySet>(Symbol("next"), deep);
        deep.ClearKeys(true);
        deep.SetKeyValue<PropertySet>(Symbol("next"), outer);
        deep.RemoveKey(Symbol("leaf"));
    }
    Ptr<DataStream> file = Write(deep, 0xD00D);
    PropertySet read;
    int32_t trailer = 0;
    MetaStream in;
    EXPECT_EQ(Read(file, read, &trailer, &in), eMetaOpResultFailure);
    EXPECT_EQ(trailer, 0xD00D);
    EXPECT_FALSE(in.GetErrors().empty());
}

}  // namespace

namespace {

TEST_F(PropertySetSerializeTest, EmbeddedSetsAreCachedWithTheirOwnerAndLeaveWithIt) {
    PropertySet owner;
    PropertySet middle;
    PropertySet inner;
    middle.SetKeyValue<PropertySet>(Symbol("deeper"), inner);
    owner.SetKeyValue<PropertySet>(Symbol("emb"), middle);
    owner.SetKeyValue<int32_t>(Symbol("plain"), 1);
    PropertySet* embedded = owner.GetKeyValuePtr<PropertySet>(Symbol("emb"));
    ASSERT_NE(embedded, nullptr);
    PropertySet* deeper = embedded->GetKeyValuePtr<PropertySet>(Symbol("deeper"));
    ASSERT_NE(deeper, nullptr);

    Handle<PropertySet> handle;
    handle.SetObject(ResourceAddress(Symbol("owner.prop")), SetType());
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    // The owner's name hash, "-", the key's hash and " Embedded Properties".
    const String name = PropertySet::GetPropertySetKeyHandleName(info, Symbol("emb"));
    EXPECT_EQ(std::string(name.c_str()), std::to_string(Symbol("owner.prop").mCrc64) + "-" +
                                             std::to_string(Symbol("emb").mCrc64) + " Embedded Properties");
    EXPECT_TRUE(PropertySet::GetPropertySetKeyHandleName(nullptr, Symbol("emb")).empty());

    ASSERT_EQ(PerformMetaOperation(&owner, eMetaOpAddToCache, nullptr, info), eMetaOpResultSuccess);
    EXPECT_EQ(owner.GetHandleObjectInfo(), info);
    ASSERT_NE(embedded->GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(embedded->GetHandleObjectInfo()->mObjectName, Symbol(name));
    EXPECT_EQ(embedded->GetHandleObjectInfo()->mpObject.load(), embedded);
    EXPECT_NE(embedded->mPropertyFlags.mFlags & PropertySet::eEmbeddedSet, 0);
    // The cache ran the embedded set's own AddToCache, which registered the set nested in it.
    ASSERT_NE(deeper->GetHandleObjectInfo(), nullptr);
    EXPECT_NE(deeper->mPropertyFlags.mFlags & PropertySet::eEmbeddedSet, 0);

    HandleObjectInfo* entry = embedded->GetHandleObjectInfo();
    ASSERT_EQ(PerformMetaOperation(&owner, eMetaOpRemoveFromCache, nullptr, info), eMetaOpResultSuccess);
    EXPECT_EQ(embedded->GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(deeper->GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(entry->mpObject.load(), nullptr);
    owner.mpHandleObjectInfo = nullptr;
}

}  // namespace

namespace {

int UnloadAndRemove(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

// Sets saved into and loaded from a folder of the finder's master, with the job services that save them.
class PropertySetResourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();  // the test thread is the main thread
    }
    void SetUp() override {
        ResourceFinder::Initialize();
        char folder[] = "/tmp/vh-propsets-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
        MainThreadActions::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        mFolder = ResourceLocationFactory::CreateDirectory(Symbol("<PropertySetResourceTest>/"), String(mRoot.c_str()), false);
        ASSERT_TRUE(mFolder);
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("data"), 0, Ptr<ResourceLogicalLocation>(mFolder.get()));
    }
    void TearDown() override {
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
        HandleObjectInfoCache::Destroy();
        ResourceFinder::GetMasterLocator()->ClearSets();
        ResourceConcreteLocation* folder = mFolder.get();
        mFolder = nullptr;
        folder->ClearSets();
        delete folder;  // locations are deleted explicitly
        ResourceDirectory::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Saves `set` as `name` through its Save operation (from the main thread a job that the save waits for).
    MetaOpResult Save(PropertySet& set, const char* name) {
        if (!mFolder->HasResource(Symbol(name)) && !mFolder->Create(String(name), eResourceAccess_Write))
            return eMetaOpResultFailure;
        Meta::SaveInfo save;
        save.mResourceName = Symbol(name);
        save.mpLocation = mFolder;
        return PerformMetaOperation(&set, eMetaOpSave, nullptr, &save);
    }
    // Starts the background write that a set's Save makes on the main thread (and then waits for), and
    // leaves it pending.
    bool StartSave(PropertySet& set, const char* name) {
        if (!mFolder->HasResource(Symbol(name)) && !mFolder->Create(String(name), eResourceAccess_Write)) return false;
        Meta::SaveInfo save;
        save.mResourceName = Symbol(name);
        save.mpLocation = mFolder;
        return Meta::AsyncSave(&set, SetType(), nullptr, &save, &set.mAsyncSaveJob,
                               &PropertySet::_OnAsyncCopyCompleteCallback);
    }
    static void Finish(PropertySet& set) {
        while (!set.mAsyncSaveJob.IsEmpty()) JobCallbacks::Get()->CallCallbacks(0);
    }

    std::string mRoot;
    Ptr<ResourceConcreteLocation> mFolder;
};

TEST_F(PropertySetResourceTest, SavedSetLoadsThroughItsHandle) {
    PropertySet set;
    Handle<PropertySet> parent;
    parent = Symbol("absent parent.prop");
    set.mParentList.push_back({parent, false, {}});
    set.SetKeyValue<int32_t>(Symbol("count"), 12);
    set.SetKeyValue<String>(Symbol("title"), String("saved"));
    ASSERT_EQ(Save(set, "saved.prop"), eMetaOpResultSuccess);
    // The write runs as a job whose completion has run (on this, the main thread) when Save answers.
    Finish(set);
    EXPECT_TRUE(set.mAsyncSaveJob.IsEmpty());
    set.mParentList.clear();

    Handle<PropertySet> loaded;
    loaded = Symbol("saved.prop");
    PropertySet* read = loaded.GetObject();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetHandleObjectInfo(), loaded.GetHandleObjectInfo());
    EXPECT_EQ(*read->GetKeyValuePtr<int32_t>(Symbol("count")), 12);
    EXPECT_EQ(*read->GetKeyValuePtr<String>(Symbol("title")), String("saved"));
    ASSERT_EQ(read->mParentList.size(), 1u);
    EXPECT_EQ(read->mParentList.front().mhParent.GetObjectName(), Symbol("absent parent.prop"));
    EXPECT_EQ(PropertySet::sgPostLoadQueue.mDepth, 0);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A background save that the user's folders' budget refuses answers false before any file is made: nothing
// is pending, no temporary file appears beside the old one, which stays byte for byte.
TEST_F(PropertySetResourceTest, ASavePastTheDiskBudgetIsRefusedBeforeAnyFile) {
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("count"), 1);
    ASSERT_EQ(Save(set, "budget.prop"), eMetaOpResultSuccess);
    Finish(set);
    const std::string path = mRoot + "/budget.prop";
    const std::string before = ReadAll(path);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(ResourceFolderRoots::Add(String(mRoot.c_str()), ResourceFolderRoots::Use::kWrite));
    UserFolderBudget::SetLimits(1000, 100);
    set.SetKeyValue<String>(Symbol("bulk"), String(std::string(5000, 'b').c_str()));
    EXPECT_FALSE(StartSave(set, "budget.prop"));
    EXPECT_TRUE(set.mAsyncSaveJob.IsEmpty());
    EXPECT_EQ(Save(set, "budget.prop"), eMetaOpResultFailure);
    EXPECT_EQ(ReadAll(path), before);
    for (const auto& entry : std::filesystem::directory_iterator(mRoot))
        EXPECT_EQ(entry.path().filename().string(), "budget.prop");
    UserFolderBudget::Reset();
}

TEST_F(PropertySetResourceTest, DeletingAResourceCancelsItsPendingSave) {
    Handle<PropertySet> handle;
    handle = Symbol("pending.prop");
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("k"), 1);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    info->mpObject.store(&set);
    info->mpClassDescription = SetType();
    ASSERT_TRUE(StartSave(set, "pending.prop"));
    ASSERT_FALSE(set.mAsyncSaveJob.IsEmpty());

    Meta::DeleteInfo request;
    request.mpInfo = info;
    request.mName = Symbol("pending.prop");
    request.mpLocation = mFolder.get();
    EXPECT_EQ(PerformMetaOperation(&set, eMetaOpDelete, nullptr, &request), eMetaOpResultSuccess);
    EXPECT_TRUE(set.mAsyncSaveJob.IsEmpty());
    EXPECT_FALSE(mFolder->HasResource(Symbol("pending.prop")));
    info->mpObject.store(nullptr);
}

}  // namespace

namespace {

TEST_F(PropertySetResourceTest, ReloadRevertsTheSetAndItsDirectParents) {
    PropertySet grand, parent, child;
    grand.SetKeyValue<int32_t>(Symbol("g"), 1);
    parent.SetKeyValue<int32_t>(Symbol("p"), 2);
    Handle<PropertySet> grandName, parentName;
    grandName = Symbol("grand.prop");
    parentName = Symbol("parent.prop");
    parent.mParentList.push_back({grandName, false, {}});
    child.mParentList.push_back({parentName, false, {}});
    child.SetKeyValue<int32_t>(Symbol("c"), 3);
    for (auto [set, name] : {std::pair{&grand, "grand.prop"}, std::pair{&parent, "parent.prop"},
                             std::pair{&child, "child.prop"}}) {
        ASSERT_EQ(Save(*set, name), eMetaOpResultSuccess);
        Finish(*set);
        set->mParentList.clear();
    }

    Handle<PropertySet> handle;
    handle = Symbol("child.prop");
    ASSERT_NE(handle.GetObject(), nullptr);
    ASSERT_NE(parentName.GetObject(), nullptr);
    ASSERT_NE(grandName.GetObject(), nullptr);
    handle.GetObject()->SetKeyValue<int32_t>(Symbol("c"), 30);
    parentName.GetObject()->SetKeyValue<int32_t>(Symbol("p"), 20);
    grandName.GetObject()->SetKeyValue<int32_t>(Symbol("g"), 10);

    PropertySet::Reload(handle);
    EXPECT_EQ(*handle.GetObject()->GetKeyValuePtr<int32_t>(Symbol("c")), 3);
    EXPECT_EQ(*parentName.GetObject()->GetKeyValuePtr<int32_t>(Symbol("p")), 2);
    // Only direct parents are reverted.
    EXPECT_EQ(*grandName.GetObject()->GetKeyValuePtr<int32_t>(Symbol("g")), 10);
}

}  // namespace

namespace {

TEST_F(PropertySetResourceTest, CopyWaitsForThePendingSaveOfItsSource) {
    Handle<PropertySet> handle;
    handle = Symbol("source.prop");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("k"), 41);
    info->mpObject.store(&set);
    info->mpClassDescription = SetType();
    ASSERT_TRUE(StartSave(set, "source.prop"));
    ASSERT_FALSE(set.mAsyncSaveJob.IsEmpty());

    Meta::CopyInfo request;
    request.mpSourceInfo = info;
    request.mSourceName = Symbol("source.prop");
    request.mDestName = String("copy.prop");
    request.mpSourceLocation = mFolder.get();
    request.mpDestLocation = mFolder.get();
    EXPECT_EQ(PerformMetaOperation(&set, eMetaOpCopy, nullptr, &request), eMetaOpResultSuccess);
    EXPECT_TRUE(set.mAsyncSaveJob.IsEmpty());
    auto* made = static_cast<PropertySet*>(request.mpNewObject);
    info->mpObject.store(nullptr);
    ASSERT_NE(made, nullptr);
    const int32_t* copied = made->GetKeyValuePtr<int32_t>(Symbol("k"));
    const int32_t value = copied != nullptr ? *copied : -1;
    Finish(*made);
    SetType()->Delete(made);
    ASSERT_EQ(value, 41);

    Handle<PropertySet> copy;
    copy = Symbol("copy.prop");
    ASSERT_NE(copy.GetObject(), nullptr);
    EXPECT_EQ(*copy.GetObject()->GetKeyValuePtr<int32_t>(Symbol("k")), 41);
}

TEST_F(PropertySetSerializeTest, ObjectStateFollowsTheKeyValues) {
    Meta::MetaObjectState_InitializeIntrinsics();
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("a"), 1);
    set.SetKeyValue<String>(Symbol("b"), String("text"));
    auto state = [&set](MetaOpResult* result = nullptr) {
        Meta::ObjectState record;
        const MetaOpResult r = PerformMetaOperation(&set, eMetaOpObjectState, &Meta::MetaOperation_ObjectState, &record);
        if (result != nullptr) *result = r;
        return record.mStateValue;
    };
    MetaOpResult result = eMetaOpResultFailure;
    const uint32_t before = state(&result);
    EXPECT_EQ(result, eMetaOpResultSuccess);
    EXPECT_EQ(state(), before);
    set.SetKeyValue<int32_t>(Symbol("a"), 2);
    EXPECT_NE(state(), before);
}

}  // namespace

namespace {

TEST_F(PropertySetSerializeTest, FurtherSetOfFlag0x400IsReadDroppedAndNeverWritten) {
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    PropertySet header;
    header.mPropVersion = 2;
    header.mPropertyFlags.mFlags = PropertySet::eReadExtraSet;
    ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&header, SetType(), nullptr, &out), eMetaOpResultSuccess);
    out.BeginBlock();
    int32_t zero = 0, one = 1, value = 5, trailer = 0xABC;
    Symbol intType(TypeSymbol(MetaClassDescription_Typed<int32_t>::GetMetaClassDescription()));
    Symbol key("k");
    out.serialize_int32(zero);
    out.serialize_int32(one);
    out.serialize_Symbol(intType);
    out.serialize_int32(one);
    out.serialize_Symbol(key);
    out.serialize_int32(value);
    PropertySet extra;
    extra.SetKeyValue<int32_t>(Symbol("dropped"), 1);
    ASSERT_EQ(PerformMetaOperation(&extra, eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultSuccess);
    out.EndBlock();
    out.serialize_int32(trailer);
    Ptr<DataStream> file = out.CloseAndDetachStream();

    PropertySet read;
    int32_t after = 0;
    ASSERT_EQ(Read(file, read, &after), eMetaOpResultSuccess);
    EXPECT_EQ(after, 0xABC);
    EXPECT_EQ(*read.GetKeyValuePtr<int32_t>(key), 5);
    EXPECT_EQ(read.GetKeyValuePtr<int32_t>(Symbol("dropped")), nullptr);
    EXPECT_EQ(read.mPropertyFlags.mFlags, PropertySet::eReadExtraSet);

    // Written again without the further set, and so without the bit: it reads back.
    Ptr<DataStream> again = Write(read);
    EXPECT_EQ(read.mPropertyFlags.mFlags, PropertySet::eReadExtraSet);
    PropertySet reread;
    ASSERT_EQ(Read(again, reread, &after), eMetaOpResultSuccess);
    EXPECT_EQ(after, 0x5EED);
    EXPECT_EQ(*reread.GetKeyValuePtr<int32_t>(key), 5);
    EXPECT_EQ(reread.mPropertyFlags.mFlags, 0);
}

// Tool properties: written as a false flag alone; a stored true flag is followed by a property set, which is
// read past and dropped so that what follows reads from its place.
TEST_F(PropertySetSerializeTest, ToolPropsWriteAFalseFlagAndReadPastAStoredSet) {
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ToolProps props;
    props.mbHasProps = true;
    ASSERT_EQ(PerformMetaOperation(&props, eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultSuccess);
    EXPECT_FALSE(props.mbHasProps);
    int32_t trailer = 0x1234;
    out.serialize_int32(trailer);
    const std::vector<uint8_t> written = Payload(out.CloseAndDetachStream());
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[0], '0');

    MetaStream stored;
    ASSERT_TRUE(stored.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    bool flag = true;
    stored.serialize_bool(flag);
    PropertySet toolSet;
    toolSet.SetKeyValue<int32_t>(Symbol("tool only"), 7);
    ASSERT_EQ(PerformMetaOperation(&toolSet, eMetaOpSerializeAsync, nullptr, &stored), eMetaOpResultSuccess);
    stored.serialize_int32(trailer);
    Ptr<DataStream> file = stored.CloseAndDetachStream();

    const size_t queuedBefore = PropertySet::smModifiedPropertySetList.size();
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ToolProps read;
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, nullptr, &in), eMetaOpResultSuccess);
    int32_t after = 0;
    in.serialize_int32(after);
    EXPECT_EQ(after, 0x1234);
    EXPECT_EQ(PropertySet::smModifiedPropertySetList.size(), queuedBefore);
}

}  // namespace
