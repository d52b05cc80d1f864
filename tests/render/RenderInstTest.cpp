// Render instances: the sort-key bit layouts, the draw order they give, the pass manager's execution
// (newest-first list, only recorded draws, ascending keys, the sort array in or beside the thread's
// temporary buffer), and two blended instances drawn through the effect cache in key order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../support/GamePackage.h"
#include "../support/ClipSpaceQuad.h"
#include "GFXPlatformSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "foundation/threads/ThreadLocalStorage.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderInst.h"
#include "stream/DataStreamFactory.h"

namespace {

uint32_t KeyLayer(uint64_t key) {
    return uint32_t(key >> 46) & 0xFFFFu;
}
uint32_t KeyDepth(uint64_t key) {
    return uint32_t(key >> 34) & 0xFFFu;
}
uint32_t KeySubLayer(uint64_t key) {
    return uint32_t(key >> 24) & 0x3FFu;
}
uint32_t KeyMode(uint64_t key) {
    return uint32_t(key >> 62);
}

ZqEffectCacheVariantRef VariantAt(uintptr_t address) {
    ZqEffectCacheVariantRef ref;
    ref.mpProgram = reinterpret_cast<ZqEffectCacheProgram*>(address);
    return ref;
}

TEST(RenderInstKeys, LayerAndSubLayerAreClamped) {
    struct Case {
        int layer, subLayer;
        uint32_t storedLayer, storedSubLayer;
    };
    const Case cases[] = {
        {0, 0, 32768, 0},   {40000, 5, 65535, 5},    {32767, 1022, 65535, 1022}, {32766, 1023, 65534, 1023},
        {-40000, -5, 0, 0}, {-32768, 5000, 0, 1023}, {-32767, 256, 1, 256},
    };
    for (const Case& c : cases) {
        const uint64_t key = ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Alpha, c.layer, c.subLayer);
        EXPECT_EQ(KeyLayer(key), c.storedLayer) << c.layer;
        EXPECT_EQ(KeySubLayer(key), c.storedSubLayer) << c.subLayer;
        EXPECT_EQ(KeyMode(key), 1u);
        EXPECT_EQ(KeyDepth(key), 4095u);
        EXPECT_EQ(key & 0xFFFFFFu, 0u);
        ZqRenderInst inst;
        inst.SetRenderLayer(eTransparencyMode_Alpha, c.layer, c.subLayer);
        EXPECT_EQ(inst.GetSortKey(), key);
        EXPECT_EQ(inst.GetRenderLayer(), int(c.storedLayer) - 32768);
    }
    EXPECT_EQ(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Opaque, 40000, 0),
              ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Opaque, 32767, 0));
    EXPECT_EQ(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Opaque, -40000, -5, 3.0f),
              ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Opaque, -32768, 0, 3.0f));
}

TEST(RenderInstKeys, DepthQuantisation) {
    struct Case {
        float depth;
        uint32_t nearFirst, farFirst;
    };
    const Case cases[] = {
        {0.0f, 0, 4095},    {-3.0f, 0, 4095},  {10.0f, 204, 3890},
        {199.99f, 4094, 0}, {200.0f, 4095, 0}, {1e9f, 4095, 0},
    };
    for (const Case& c : cases) {
        const uint64_t depthKey = ZqRenderInst::GetDepthSortKey(c.depth);
        EXPECT_EQ(KeyDepth(depthKey), c.nearFirst) << c.depth;
        EXPECT_EQ(depthKey & ~(uint64_t(0xFFF) << 34), 0u) << c.depth;
        EXPECT_EQ(KeyDepth(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, c.depth)), c.farFirst)
            << c.depth;
        EXPECT_EQ(KeyDepth(ZqRenderInst::GetGBufferSortyKey(false, 0, true, c.depth, {})), c.nearFirst)
            << c.depth;
    }
}

TEST(RenderInstKeys, OpaqueAndGBufferTakePointerBits) {
    // Addresses above 32 bits: only bits 8-27 of each pointer reach the opaque key.
    const ZqEffectCacheVariantRef variant = VariantAt(uintptr_t(0x7F12345678ull));
    const void* vertexState = reinterpret_cast<const void*>(uintptr_t(0x55ABCDEF12ull));
    const uint64_t opaque =
        ZqRenderInst::GetOpaqueSortKey(eTransparencyMode_Overlay, -2, variant, vertexState);
    EXPECT_EQ(KeyMode(opaque), 2u);
    EXPECT_EQ(KeyLayer(opaque), 32766u);
    EXPECT_EQ((opaque >> 40) & 0x3Fu, 0u);
    EXPECT_EQ((opaque >> 20) & 0xFFFFFu, 0x23456u);
    EXPECT_EQ(opaque & 0xFFFFFu, 0xBCDEFu);

    const uint64_t gbuffer = ZqRenderInst::GetGBufferSortyKey(false, 7, true, 10.0f, variant);
    EXPECT_EQ(gbuffer >> 62, 0u);
    EXPECT_EQ(KeyLayer(gbuffer), 32775u);
    EXPECT_EQ((gbuffer >> 32) & 3u, 0u);
    EXPECT_EQ(uint32_t(gbuffer), 0x12345678u);
    EXPECT_EQ(ZqRenderInst::GetGBufferSortyKey(true, 7, true, 10.0f, variant) >> 62, 2u);
    EXPECT_EQ(ZqRenderInst::GetGBufferSortyKey(false, 7, false, 10.0f, variant) >> 62, 1u);
}

TEST(RenderInstKeys, OrderOfDraws) {
    using K = ZqRenderInst;
    // Alpha far first, G-buffer near first.
    EXPECT_LT(K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 10.0f),
              K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 5.0f));
    EXPECT_LT(K::GetGBufferSortyKey(false, 0, true, 5.0f, {}),
              K::GetGBufferSortyKey(false, 0, true, 10.0f, {}));
    // Every mode-2 draw after every mode-0 draw, whatever the layer, depth and sub-layer.
    EXPECT_LT(K::GetAlphaSortKey(eTransparencyMode_Opaque, 40000, 5000, 0.0f),
              K::GetAlphaSortKey(eTransparencyMode_Overlay, -40000, 0, 500.0f));
    EXPECT_LT(K::GetOpaqueSortKey(eTransparencyMode_Opaque, 40000, VariantAt(~uintptr_t(0)), nullptr),
              K::GetAlphaSortKey(eTransparencyMode_Overlay, -40000, 0));
    // Layers order before depths; sub-layers order draws of one layer and depth.
    EXPECT_LT(K::GetAlphaSortKey(eTransparencyMode_Alpha, -1, 0, 300.0f),
              K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 0.0f));
    EXPECT_LT(K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 255, 1.0f),
              K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 256, 1.0f));
}

TEST(RenderInstKeys, NewInstanceAndDrawRecord) {
    ZqRenderInst inst;
    EXPECT_EQ(inst.GetSortKey(), 0u);
    EXPECT_EQ(inst.mPrimitiveType, eGFXPlatformPrimitive_None);
    EXPECT_EQ(inst.mMaxIndex, 0xFFFFu);
    // Counts and ranges past 16 bits are kept whole.
    inst.DrawPrimitive(eGFXPlatformPrimitive_Triangles, 70000, 100000, 1);
    inst.SetIndexRange(65536, 200000);
    EXPECT_EQ(inst.mStartIndex, 70000u);
    EXPECT_EQ(inst.mPrimitiveCount, 100000u);
    EXPECT_EQ(inst.mMinIndex, 65536u);
    EXPECT_EQ(inst.mMaxIndex, 200000u);
}

// Instances on a heap, executed with a draw function that records what it was handed.
class RenderInstExecute : public ::testing::Test {
protected:
    static std::vector<const ZqRenderInst*>& Drawn() {
        static std::vector<const ZqRenderInst*> sDrawn;
        return sDrawn;
    }
    static bool Record(const ZqRenderInst& inst, const ZqEffectDrawParams&) {
        Drawn().push_back(&inst);
        return true;
    }
    void SetUp() override { Drawn().clear(); }
    void TearDown() override { Drawn().clear(); }

    ZqRenderInst* Add(uint64_t key, GFXPlatformPrimitiveType type = eGFXPlatformPrimitive_Triangles) {
        mInstances.emplace_back(new ZqRenderInst());
        ZqRenderInst* inst = mInstances.back().get();
        inst->SetSortKey(key);
        inst->DrawPrimitive(type, 0, 1, 1);
        mManager.AddRenderInst(inst);
        return inst;
    }
    void ExpectDrawnAscending(size_t count) {
        ASSERT_EQ(Drawn().size(), count);
        for (size_t i = 1; i < Drawn().size(); ++i)
            ASSERT_LE(Drawn()[i - 1]->GetSortKey(), Drawn()[i]->GetSortKey()) << i;
    }

    std::vector<std::unique_ptr<ZqRenderInst>> mInstances;
    ZqRenderInstManager mManager;
    LinearHeap mHeap{0x1000};
    ZqEffectDrawParams mParams;
};

TEST_F(RenderInstExecute, DrawsRecordedInstancesInKeyOrder) {
    mManager.Execute(mHeap, mParams, &Record);  // empty: nothing
    EXPECT_TRUE(Drawn().empty());

    ZqRenderInst* notDrawn = Add(1, eGFXPlatformPrimitive_None);
    ZqRenderInst* c = Add(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Overlay, -5, 0));
    ZqRenderInst* a = Add(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 50.0f));
    ZqRenderInst* b = Add(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 20.0f));
    EXPECT_EQ(mManager.GetCount(), 4);
    EXPECT_EQ(mManager.GetHead(), b);
    EXPECT_EQ(b->mpNext, a);
    mManager.Execute(mHeap, mParams, &Record);
    EXPECT_EQ(Drawn(), (std::vector<const ZqRenderInst*>{a, b, c}));
    (void)notDrawn;
}

TEST_F(RenderInstExecute, OnlyUndrawnInstancesDrawNothing) {
    Add(3, eGFXPlatformPrimitive_None);
    Add(2, eGFXPlatformPrimitive_None);
    const int marker = Memory::GetTempBufferMarker();
    mManager.Execute(mHeap, mParams, &Record);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(mManager.GetCount(), 2);
    EXPECT_EQ(Memory::GetTempBufferMarker(), marker);
}

// The thread system and memory with the main thread's temporary buffer, for one test.
struct RenderInstTempBuffers {
    RenderInstTempBuffers() {
        Thread::Initialize();
        Memory::Initialize();
    }
    ~RenderInstTempBuffers() {
        Memory::Shutdown();
        Thread::Shutdown();
    }
};

TEST_F(RenderInstExecute, ListLongerThanTheTemporaryBufferStillDraws) {
    RenderInstTempBuffers buffers;
    ThreadLocalStorage* storage = Thread::GetLocalStorage();
    ASSERT_TRUE(storage && storage->mMemory.mpTempBuffer);
    // Leave room for 8 entries in the buffer: the array for 3000 instances comes from the general heap.
    const int marker = Memory::GetTempBufferMarker();
    const int room = storage->mMemory.mTempBufferSize - marker;
    ASSERT_GT(room, 128);
    ASSERT_NE(Memory::AllocTempBuffer(uint32_t(room - 128), 1), nullptr);
    const int filled = Memory::GetTempBufferMarker();
    std::mt19937_64 random(7);
    for (int i = 0; i < 3000; ++i)
        Add(random(), i % 7 == 0 ? eGFXPlatformPrimitive_None : eGFXPlatformPrimitive_Lines);
    mManager.Execute(mHeap, mParams, &Record);
    EXPECT_EQ(Memory::GetTempBufferMarker(), filled);
    Memory::SetTempBufferMarker(marker);
    ExpectDrawnAscending(3000 - 429);
}

// Two overlapping half-transparent quads drawn through the effect cache with the game's own package: the
// far one must be drawn first. They are added near first, so the list alone (newest first) would give the
// other order and another colour.
class RenderInstPixels : public RenderJobsOnContext {
protected:
    void Start() { StartWithJobs(true); }
    // The program of a type from the package, built for frame 1 (its creation jobs run on this thread).
    ZqEffectCacheVariantRef Built(ZqEffectType type) {
        RenderFrameUpdateList list(mHeap, 1);
        const ZqEffectCacheVariantRef ref =
            ZqEffectCache::GetVariantRef(list, 1, type, {}, {}, eBlendMode_Normal, eEffectQuality_Low);
        RenderUpdateListResult result;
        for (int tries = 0; list.BeginFrame(result, eRenderFrameWait_Block, 1) != 0 && tries < 10; ++tries)
            list.ResubmitFailedJobs();
        return ref;
    }
    // A clip-space square as a mesh vertex state of float3 positions.
    void MakeQuad(float x0, float y0, float x1, float y1) { FillClipSpaceQuad(mpQuadBuffer, *mpQuad, x0, y0, x1, y1); }
    // An instance of the quad with identity camera and object buffers and a flat colour, alpha-blended.
    bool Fill(ZqRenderInst& inst, const ZqEffectCacheVariantRef& ref, const float (&color)[4], float depth) {
        ZqEffectParameterTypes types;
        types.Set(eEffectParameter_BufferCamera);
        types.Set(eEffectParameter_BufferObject);
        types.Set(eEffectParameter_BufferSimple);
        ZqEffectParameterGroup* group = inst.mParameters.AllocateParametersWithBuffer(mHeap, types);
        if (!group) return false;
        auto* camera = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferCamera));
        auto* object = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferObject));
        auto* simple = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferSimple));
        if (!camera || !object || !simple) return false;
        std::memset(camera, 0, sizeof(ZqEffectParameter_BufferCamera));
        std::memset(object, 0, sizeof(ZqEffectParameter_BufferObject));
        for (int i = 0; i < 4; ++i) camera[i * 5] = 1.0f;
        for (int i = 0; i < 3; ++i) object[i * 5] = 1.0f;
        std::memcpy(simple, color, sizeof color);
        inst.mRenderState = FlatState();
        inst.mRenderState.SetBlendMode(eBlendMode_Alpha, false);
        inst.mpVertexState = mpQuad.get();
        inst.mEffectRef = ref;
        inst.DrawPrimitive(eGFXPlatformPrimitive_TriangleFan, 0, 2, 1);
        inst.SetIndexRange(0, 3);
        inst.SetSortKey(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, depth));
        return true;
    }

    LinearHeap mHeap{16384};
    Ptr<ZqMeshBuffer> mpQuadBuffer = new ZqMeshBuffer();
    Ptr<ZqMeshVertexState> mpQuad = new ZqMeshVertexState();
};

TEST_F(RenderInstPixels, AlphaInstancesBlendFarFirst) {
    Start();
    std::vector<uint8_t> package = testsupport::GamePackageBytes();
    ASSERT_TRUE(ZqEffectCacheInternal::LoadPackage(
        *ZqEffectCacheInternal::GetContext(),
        DataStreamFactory::CreateMemoryStream(Symbol("GameShaders.zqfxpack"), package.data(), package.size()),
        "GameShaders.zqfxpack"));
    const ZqEffectCacheVariantRef ref = Built(eEffectType_SceneSimple);
    ASSERT_TRUE(ref);
    MakeQuad(-0.5f, -0.5f, 0.5f, 0.5f);

    ZqRenderInst nearInst, farInst;
    ASSERT_TRUE(Fill(nearInst, ref, {0.0f, 1.0f, 0.0f, 0.5f}, 5.0f));
    ASSERT_TRUE(Fill(farInst, ref, {1.0f, 0.0f, 0.0f, 0.5f}, 10.0f));
    ZqRenderInstManager manager;
    manager.AddRenderInst(&farInst);
    manager.AddRenderInst(&nearInst);

    gGL.ClearColor(0, 0, 0, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    ZqEffectParameterBoundState bound;
    ZqEffectDrawParams params;
    params.mpBoundState = &bound;
    manager.Execute(mHeap, params);
    // Red over black gives 128; green over that halves the red: (64, 128, 0), alpha 0.5 * 0.5 + 0.75 * 0.5.
    // The other order gives (128, 64, 0).
    EXPECT_TRUE(GLRectHasColor(20, 20, 24, 24, {64, 128, 0, 159}, 2));
    EXPECT_TRUE(GLRectHasColor(0, 0, 64, 12, {0, 0, 0, 255}));
}

}  // namespace
