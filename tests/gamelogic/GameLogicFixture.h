#pragma once

#include <gtest/gtest.h>

#include "../support/ObjectCacheSupport.h"
#include "core/SaveLoadManager.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "gamelogic/GameLogic.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "stream/MetaStream.h"

// A handle cache with a game-logic set ("runtime_game_logic.prop") that has one parent of defaults, and the
// runtime sets of the saved-game manager. Main thread.
class GameLogicFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        Meta::MetaComparison_InitializeIntrinsics();
        Meta::MetaArithmetic_InitializeIntrinsics();
        Meta::MetaConvertFrom_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mDefaults = Cached("logic_defaults.prop");
        mLogic = Cached("runtime_game_logic.prop");
        mLogic.GetObject()->AddParent(mDefaults);
        GameLogic::shGameLogicProps = mLogic;
    }
    void TearDown() override {
        GameLogic::shGameLogicProps = Handle<PropertySet>();
        mLogic.GetObject()->ClearParents();
        mLogic = Handle<PropertySet>();
        mDefaults = Handle<PropertySet>();
        SaveLoadManager::ClearRuntimeProperties(true);
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
    }
    static Handle<PropertySet> Cached(const char* name) { return testsupport::CachedPropertySet(name); }
    PropertySet& Logic() { return *mLogic.GetObject(); }
    PropertySet& Defaults() { return *mDefaults.GetObject(); }
    int32_t LogicInt(const char* key) {
        int32_t value = -1;
        Logic().GetKeyValue<int32_t>(Symbol(key), value);
        return value;
    }

    // Writes `object` through its type's SerializeAsync and hands back the bytes as a stream to read.
    template <class T>
    static Ptr<DataStream> Write(T& object, MetaOpResult* result = nullptr) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        const MetaOpResult r = PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
        if (result != nullptr) *result = r;
        return out.CloseAndDetachStream();
    }
    template <class T>
    static MetaOpResult Read(const Ptr<DataStream>& file, T& object, uint32_t* streamFlags = nullptr) {
        MetaStream in;
        EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        const MetaOpResult r = PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
        if (streamFlags != nullptr) *streamFlags = in.mRuntimeFlags;
        return r;
    }

    Handle<PropertySet> mDefaults;
    Handle<PropertySet> mLogic;
};
