#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "../support/ObjectCacheSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "skeleton/WalkBoxes.h"
#include "stream/MetaStream.h"

// Stored forms, a handle cache, and meta-stream round trips for the walking types. Main thread.
class SkeletonFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        Meta::MetaConvertFrom_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    void TearDown() override {
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
    }

    // Writes `object` through its type's SerializeAsync and hands back the bytes as a stream to read.
    template <class T>
    static Ptr<DataStream> Write(T& object, MetaOpResult* result = nullptr) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        const MetaOpResult r =
            PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
        if (result != nullptr) *result = r;
        return out.CloseAndDetachStream();
    }
    template <class T>
    static MetaOpResult Read(const Ptr<DataStream>& file, T& object) {
        MetaStream in;
        EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        return PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    }
};

// Walk boxes from flat lists: vertices (x, y, z) and triangles (three vertex indices).
struct TriSpec {
    int a, b, c;
};
inline WalkBoxes MakeBoxes(std::initializer_list<Vector3> verts, std::initializer_list<TriSpec> tris) {
    WalkBoxes boxes;
    for (const Vector3& v : verts) {
        WalkBoxes::Vert* vert = boxes.mVerts.Push_Back();
        vert->mPos = v;
    }
    for (const TriSpec& t : tris) {
        WalkBoxes::Tri* tri = boxes.mTris.Push_Back();
        tri->mVerts[0] = t.a;
        tri->mVerts[1] = t.b;
        tri->mVerts[2] = t.c;
    }
    EXPECT_TRUE(boxes.Rebuild());
    return boxes;
}

inline bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) { return (a - b).Length() <= tolerance; }
