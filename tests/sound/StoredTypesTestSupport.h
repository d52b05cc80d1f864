#pragma once
// The fixture of the sound tests that cache objects under names and write and read their stored forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../support/ObjectCacheSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/MetaStream.h"

namespace soundtest {

// Objects cached under names, streams written and read back; the cache is fresh per test.
class StoredTypesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    void TearDown() override {
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
    }
    template <class T>
    static HandleBase Cached(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        return HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type);
    }
    static Ptr<HandleObjectInfo> Info(const HandleBase& h) {
        return Ptr<HandleObjectInfo>(h.GetHandleObjectInfo());
    }

    // Writes `value` through its stored form and answers the whole written stream.
    template <class T>
    static Ptr<DataStream> Write(T& value) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        EXPECT_EQ(
            PerformMetaOperation(&value, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
            eMetaOpResultSuccess);
        return out.CloseAndDetachStream();
    }
    template <class T>
    static MetaOpResult Read(const Ptr<DataStream>& file, T& value) {
        MetaStream in;
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
        return PerformMetaOperation(&value, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    }
    template <class T>
    static T RoundTrip(T& value) {
        T copy;
        EXPECT_EQ(Read(Write(value), copy), eMetaOpResultSuccess);
        return copy;
    }
    static std::string Bytes(const Ptr<DataStream>& file) {
        std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(file->Read(op));
        return bytes;
    }
};

}  // namespace soundtest
