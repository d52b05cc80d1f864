// The frame's shadow-map cache (pages shared by shadow maps, first fit with guillotine splits) and the
// scene's shadow layers as the shadow code relies on them.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/LinearHeap.h"
#include "render/ZqRenderTarget.h"
#include "render/shadow/ShadowMapCache.h"
#include "scene/SceneRenderRegistry.h"

namespace {

struct ShadowCacheFixture {
    LinearHeap mHeap{0x10000};
    ZqRenderTargetContext mTargets{mHeap};
    ShadowMapCache mCache{mHeap};

    ShadowMapCacheRef Take(int size, ZqRenderTargetUsage usage = eRenderTargetUsage_ShadowMap24) {
        return ShadowMapCacheUtil::AllocateShadowMapFromCache(mCache, mTargets, size, size, usage);
    }
    const ZqRenderTargetContext::Temporary* Target(ZqRenderTargetID id) {
        for (auto* t = mTargets.mTemporaries.GetHead(); t;
             t = LinkedList<ZqRenderTargetContext::Temporary, 0>::Next(t))
            if (t->mID == id) return t;
        return nullptr;
    }
};

void ExpectShadowMapRef(const ShadowMapCacheRef& ref, ZqRenderTargetID target, float u, float v, float w,
                        float h) {
    EXPECT_EQ(ref.mTarget, target);
    EXPECT_FLOAT_EQ(ref.mU, u);
    EXPECT_FLOAT_EQ(ref.mV, v);
    EXPECT_FLOAT_EQ(ref.mWidth, w);
    EXPECT_FLOAT_EQ(ref.mHeight, h);
}

TEST(ShadowMapCache, FourQuarterMapsShareAPageAndTheFifthOpensAnother) {
    ShadowCacheFixture f;
    const ShadowMapCacheRef first = f.Take(512);
    ASSERT_NE(first.mTarget, kRenderTargetID_None);
    const float expected[4][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}};
    ExpectShadowMapRef(first, first.mTarget, 0.0f, 0.0f, 0.5f, 0.5f);
    for (int i = 1; i < 4; ++i)
        ExpectShadowMapRef(f.Take(512), first.mTarget, expected[i][0], expected[i][1], 0.5f, 0.5f);
    EXPECT_EQ(f.mCache.mPageCount, 1);
    EXPECT_EQ(f.mCache.mpFirstPage->mRectCount, 0);
    // The used-up rectangle records wait for reuse instead of being left on the heap.
    EXPECT_EQ(f.mCache.mFreeRectCount, 3);

    const ShadowMapCacheRef fifth = f.Take(512);
    EXPECT_EQ(f.mCache.mPageCount, 2);
    EXPECT_NE(fifth.mTarget, first.mTarget);
    ExpectShadowMapRef(fifth, fifth.mTarget, 0.0f, 0.0f, 0.5f, 0.5f);
    EXPECT_EQ(f.mCache.mFreeRectCount, 1);  // the new page's rectangles came from them

    // A page is a 1024 x 1024 target of the usage, cleared to depth 1.
    const auto* page = f.Target(first.mTarget);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mWidth, 1024u);
    EXPECT_EQ(page->mHeight, 1024u);
    EXPECT_EQ(page->mUsage, eRenderTargetUsage_ShadowMap24);
    EXPECT_EQ(page->mClear.mDepth, 1.0f);
}

TEST(ShadowMapCache, AWholePageMapLeavesNothingAndUsagesNeverShare) {
    ShadowCacheFixture f;
    const ShadowMapCacheRef whole = f.Take(1024);
    ExpectShadowMapRef(whole, whole.mTarget, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(f.mCache.mpFirstPage->mRectCount, 0);
    const ShadowMapCacheRef small = f.Take(256);
    EXPECT_NE(small.mTarget, whole.mTarget);
    EXPECT_EQ(f.mCache.mPageCount, 2);

    // The second page has room left, but not for another usage.
    const ShadowMapCacheRef other = f.Take(256, eRenderTargetUsage_ShadowMap16);
    EXPECT_EQ(f.mCache.mPageCount, 3);
    EXPECT_NE(other.mTarget, small.mTarget);
    EXPECT_EQ(f.Take(256).mTarget, small.mTarget);
    EXPECT_EQ(f.Take(256, eRenderTargetUsage_ShadowMap16).mTarget, other.mTarget);

    // Mixed sizes: first fit in the page's list order, the larger leftover kept whole.
    ShadowCacheFixture g;
    const ShadowMapCacheRef wide = g.Take(768);  // leaves (768, 0) 256 x 1024, then (0, 768) 768 x 256
    ExpectShadowMapRef(g.Take(256), wide.mTarget, 0.75f, 0.0f, 0.25f, 0.25f);
    ExpectShadowMapRef(g.Take(256), wide.mTarget, 0.0f, 0.75f, 0.25f, 0.25f);
    const ShadowMapCacheRef half = g.Take(512);  // no 512 x 512 rectangle is left on the first page
    EXPECT_NE(half.mTarget, wide.mTarget);
    EXPECT_EQ(g.mCache.mPageCount, 2);
    ExpectShadowMapRef(g.Take(256), wide.mTarget, 0.75f, 0.25f, 0.25f, 0.25f);  // older leftovers first
}

TEST(ShadowMapCache, AMapOfItsOwnCoversItsTarget) {
    ShadowCacheFixture f;
    for (int size : {512, 1024, 2048}) {
        const ShadowMapCacheRef ref = ShadowMapCacheUtil::AllocateShadowMap(
            f.mTargets, size, size, eRenderTargetUsage_ShadowMap24, "Sun");
        ExpectShadowMapRef(ref, ref.mTarget, 0.0f, 0.0f, 1.0f, 1.0f);
        const auto* target = f.Target(ref.mTarget);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->mWidth, static_cast<unsigned>(size));
        EXPECT_EQ(target->mClear.mDepth, 1.0f);
        ASSERT_NE(target->mpName, nullptr);
        EXPECT_STREQ(target->mpName, "ShadowMap Sun");
    }
    EXPECT_EQ(f.mCache.mPageCount, 0);
}

class ShadowLayerLight : public SceneLightInstance {
public:
    explicit ShadowLayerLight(bool contributes) : mbContributes(contributes) {}
    bool IsContributingShadowLight() const override { return mbContributes; }
    bool mbContributes;
};

TEST(ShadowLayers, AGroupMergesOnlyWithExactlyItsShadowLights) {
    ShadowLayerLight a(true), b(true), off(false);
    SceneLightGroup ab(nullptr), abOff(nullptr), onlyA(nullptr), abc(nullptr), none(nullptr);
    ShadowLayerLight c(true);
    ab.mLights = {&a, &b};
    abOff.mLights = {&off, &b, &a};
    onlyA.mLights = {&a};
    abc.mLights = {&a, &b, &c};
    none.mLights = {&off};

    ShadowLayer layer;
    EXPECT_TRUE(layer.CanMergeLightGroup(none));  // no shadow light: only an empty layer
    layer.MergeLightGroup(ab);
    EXPECT_EQ(layer.mLights.size(), 2u);
    EXPECT_TRUE(layer.CanMergeLightGroup(ab));
    EXPECT_TRUE(layer.CanMergeLightGroup(abOff));   // a light switched off or without shadows is ignored
    EXPECT_FALSE(layer.CanMergeLightGroup(onlyA));  // subset
    EXPECT_FALSE(layer.CanMergeLightGroup(abc));    // superset
    EXPECT_FALSE(layer.CanMergeLightGroup(none));
    layer.MergeLightGroup(abOff);
    EXPECT_EQ(layer.mLights.size(), 2u);
    layer.RemoveLight(&c);
    EXPECT_EQ(layer.mLights.size(), 2u);
    layer.RemoveLight(&a);
    SceneLightGroup onlyB(nullptr);
    onlyB.mLights = {&off, &b};
    EXPECT_TRUE(layer.CanMergeLightGroup(onlyB));
    EXPECT_FALSE(layer.CanMergeLightGroup(ab));
}

}  // namespace
