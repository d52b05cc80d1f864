// Render instances: the sort-key bit layouts, the draw order they give, and the pass manager's execution
// (newest-first list, only recorded draws, ascending keys, the pointer array in or beside the thread's
// temporary buffer).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "GFXPlatformSupport.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "foundation/threads/ThreadLocalStorage.h"
#include "render/ZqRenderInst.h"

namespace {

uint32_t KeyLayer(uint64_t key) { return uint32_t(key >> 46) & 0xFFFFu; }
uint32_t KeyDepth(uint64_t key) { return uint32_t(key >> 34) & 0xFFFu; }
uint32_t KeySubLayer(uint64_t key) { return uint32_t(key >> 24) & 0x3FFu; }
uint32_t KeyMode(uint64_t key) { return uint32_t(key >> 62); }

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
        {0, 0, 32768, 0},        {40000, 5, 65535, 5},    {32767, 1022, 65535, 1022}, {32766, 1023, 65534, 1023},
        {-40000, -5, 0, 0},      {-32768, 5000, 0, 1023}, {-32767, 256, 1, 256},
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
        {0.0f, 0, 4095}, {-3.0f, 0, 4095}, {10.0f, 204, 3890}, {199.99f, 4094, 0}, {200.0f, 4095, 0}, {1e9f, 4095, 0},
    };
    for (const Case& c : cases) {
        const uint64_t depthKey = ZqRenderInst::GetDepthSortKey(c.depth);
        EXPECT_EQ(KeyDepth(depthKey), c.nearFirst) << c.depth;
        EXPECT_EQ(depthKey & ~(uint64_t(0xFFF) << 34), 0u) << c.depth;
        EXPECT_EQ(KeyDepth(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, c.depth)), c.farFirst)
            << c.depth;
        EXPECT_EQ(KeyDepth(ZqRenderInst::GetGBufferSortyKey(false, 0, true, c.depth, {})), c.nearFirst) << c.depth;
    }
}

TEST(RenderInstKeys, OpaqueAndGBufferTakePointerBits) {
    // Addresses above 32 bits: only bits 8-27 of each pointer reach the opaque key.
    const ZqEffectCacheVariantRef variant = VariantAt(uintptr_t(0x7F12345678ull));
    const void* vertexState = reinterpret_cast<const void*>(uintptr_t(0x55ABCDEF12ull));
    const uint64_t opaque = ZqRenderInst::GetOpaqueSortKey(eTransparencyMode_Overlay, -2, variant, vertexState);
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
    EXPECT_LT(K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 10.0f), K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 5.0f));
    EXPECT_LT(K::GetGBufferSortyKey(false, 0, true, 5.0f, {}), K::GetGBufferSortyKey(false, 0, true, 10.0f, {}));
    // Every mode-2 draw after every mode-0 draw, whatever the layer, depth and sub-layer.
    EXPECT_LT(K::GetAlphaSortKey(eTransparencyMode_Opaque, 40000, 5000, 0.0f),
              K::GetAlphaSortKey(eTransparencyMode_Overlay, -40000, 0, 500.0f));
    EXPECT_LT(K::GetOpaqueSortKey(eTransparencyMode_Opaque, 40000, VariantAt(~uintptr_t(0)), nullptr),
              K::GetAlphaSortKey(eTransparencyMode_Overlay, -40000, 0));
    // Layers order before depths; sub-layers order draws of one layer and depth.
    EXPECT_LT(K::GetAlphaSortKey(eTransparencyMode_Alpha, -1, 0, 300.0f), K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 0.0f));
    EXPECT_LT(K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 255, 1.0f), K::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 256, 1.0f));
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

TEST_F(RenderInstExecute, ListLongerThanTheTemporaryBufferStillDraws) {
    // Leave room for a handful of pointers in this thread's temporary buffer (when it has one): the array
    // of 3000 then comes from the general heap.
    const int marker = Memory::GetTempBufferMarker();
    ThreadLocalStorage* storage = Thread::GetLocalStorage();
    if (storage && storage->mMemory.mpTempBuffer) {
        const int room = storage->mMemory.mTempBufferSize - marker;
        if (room > 64) {
            ASSERT_NE(Memory::AllocTempBuffer(uint32_t(room - 64), 1), nullptr);
        }
    }
    const int filled = Memory::GetTempBufferMarker();
    std::mt19937_64 random(7);
    for (int i = 0; i < 3000; ++i) Add(random(), i % 7 == 0 ? eGFXPlatformPrimitive_None : eGFXPlatformPrimitive_Lines);
    mManager.Execute(mHeap, mParams, &Record);
    EXPECT_EQ(Memory::GetTempBufferMarker(), filled);
    Memory::SetTempBufferMarker(marker);
    ExpectDrawnAscending(3000 - 429);
}

// Two overlapping half-transparent quads on the headless context: the far one must be drawn first. They
// are added near first, so the list alone (newest first) would give the other order and another colour.
class RenderInstPixels : public GFXPlatformOnContext {
protected:
    struct Colored {
        const ZqRenderInst* mpInst;
        float mColor[4];
    };
    static std::vector<Colored>& Colors() {
        static std::vector<Colored> sColors;
        return sColors;
    }
    static FlatProgram*& Program() {
        static FlatProgram* sProgram = nullptr;
        return sProgram;
    }
    static GFXPlatformVertexState*& Quad() {
        static GFXPlatformVertexState* sQuad = nullptr;
        return sQuad;
    }
    // Binds the flat program with the instance's colour and draws the quad with the instance's states.
    static bool DrawFlat(const ZqRenderInst& inst, const ZqEffectDrawParams&) {
        for (const Colored& c : Colors()) {
            if (c.mpInst != &inst) continue;
            Program()->Bind(c.mColor[0], c.mColor[1], c.mColor[2], c.mColor[3]);
            GFXPlatformDrawParams draw;
            draw.mpVertexState = Quad();
            draw.mRenderState = inst.mRenderState;
            draw.mPrimitiveType = inst.mPrimitiveType;
            draw.mStartIndex = inst.mStartIndex;
            draw.mPrimitiveCount = inst.mPrimitiveCount;
            draw.mInstanceCount = inst.mInstanceCount;
            GFXPlatform::Draw(draw);
            return true;
        }
        return false;
    }
    void TearDown() override {
        Colors().clear();
        Program() = nullptr;
        Quad() = nullptr;
        GFXPlatformOnContext::TearDown();
    }
};

TEST_F(RenderInstPixels, AlphaInstancesBlendFarFirst) {
    StartPlatform();
    ZqRenderStateBlock::Initialize();
    FlatProgram flat;
    ASSERT_NE(flat.mpProgram, nullptr);
    PositionGeometry geometry(flat.mpProgram, QuadCorners(-0.5f, -0.5f, 0.5f, 0.5f));
    Program() = &flat;
    Quad() = geometry.mpState;

    ZqRenderStateBlock blended = FlatState();
    blended.SetBlendMode(eBlendMode_Alpha, false);
    ZqRenderInst nearInst, farInst;
    ZqRenderInstManager manager;
    for (ZqRenderInst* inst : {&nearInst, &farInst}) {
        inst->mRenderState = blended;
        inst->DrawPrimitive(eGFXPlatformPrimitive_Quads, 0, 1, 1);
    }
    nearInst.SetSortKey(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 5.0f));
    farInst.SetSortKey(ZqRenderInst::GetAlphaSortKey(eTransparencyMode_Alpha, 0, 0, 10.0f));
    Colors() = {{&farInst, {1.0f, 0.0f, 0.0f, 0.5f}}, {&nearInst, {0.0f, 1.0f, 0.0f, 0.5f}}};
    manager.AddRenderInst(&nearInst);
    manager.AddRenderInst(&farInst);
    ASSERT_EQ(manager.GetHead(), &farInst);

    gGL.ClearColor(0, 0, 0, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    LinearHeap heap(0x1000);
    manager.Execute(heap, ZqEffectDrawParams(), &DrawFlat);
    // Red over black gives 128; green over that halves the red: (64, 128, 0), alpha 0.5 * 0.5 + 0.75 * 0.5. The
    // other order gives (128, 64, 0).
    EXPECT_TRUE(GLRectHasColor(20, 20, 24, 24, {64, 128, 0, 159}, 2));
    EXPECT_TRUE(GLRectHasColor(0, 0, 64, 12, {0, 0, 0, 255}));
}

}  // namespace
