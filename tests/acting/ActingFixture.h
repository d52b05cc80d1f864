#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../support/ObjectCacheSupport.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "stream/MetaStream.h"

// A handle cache, no master preferences unless a test installs some (UsePreferences), and the engine's
// random generator at its starting seeds; each test leaves the generator and the preferences as it found
// them.
class ActingFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        Meta::MetaConvertFrom_InitializeIntrinsics();
        Meta::MetaToString_InitializeIntrinsics();
        Meta::MetaFromString_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mSavedRandom = Random::Global::gtRand.GetState();
        Random::Global::gtRand = Random::RandomNumberGenerator();
        EngineProperties::InstallPreferencesGetter(nullptr);
    }
    void TearDown() override {
        EngineProperties::InstallPreferencesGetter(nullptr);
        spPreferences = nullptr;
        Random::Global::gtRand.SetState(mSavedRandom);
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
    }

public:
    // Makes `prefs` the master preferences until the test ends.
    static void UsePreferences(PropertySet& prefs) {
        spPreferences = &prefs;
        EngineProperties::InstallPreferencesGetter([] { return spPreferences; });
    }

    // Writes `object` through its type's SerializeAsync (or `write`) and hands back the bytes to read.
    template <class T>
    static Ptr<DataStream> Write(T& object, MetaOpResult* result = nullptr) {
        return WriteWith([&](MetaStream& out) {
            const MetaOpResult r =
                PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
            if (result != nullptr) *result = r;
        });
    }
    template <class F>
    static Ptr<DataStream> WriteWith(F write) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        write(out);
        return out.CloseAndDetachStream();
    }
    // Reads `object` through its SerializeAsync, then (on success) its SerializeMain.
    template <class T>
    static MetaOpResult Read(const Ptr<DataStream>& file, T& object, uint32_t* streamFlags = nullptr) {
        MetaStream in;
        EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        MetaOpResult r = PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
        if (r == eMetaOpResultSuccess)
            r = PerformMetaOperation(&object, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
        if (streamFlags != nullptr) *streamFlags = in.mRuntimeFlags;
        return r;
    }
    static std::vector<uint8_t> Bytes(const Ptr<DataStream>& file) {
        std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(file->Read(op));
        return bytes;
    }

    static inline PropertySet* spPreferences = nullptr;
    Random::RandomNumberGenerator::State mSavedRandom{};
};
