// The frame's shadow-map cache (pages shared by shadow maps, first fit with guillotine splits) and the
// scene's shadow layers as the shadow code relies on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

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
    // A page of squares of one size follows their order and needs no rectangle records.
    EXPECT_EQ(f.mCache.mFreeRectCount, 0);

    const ShadowMapCacheRef fifth = f.Take(512);
    EXPECT_EQ(f.mCache.mPageCount, 2);
    EXPECT_NE(fifth.mTarget, first.mTarget);
    ExpectShadowMapRef(fifth, fifth.mTarget, 0.0f, 0.0f, 0.5f, 0.5f);
    // Another size on that page: its free rectangles are made as the splits would have left them, and the
    // used-up records wait for reuse.
    ExpectShadowMapRef(f.Take(256), fifth.mTarget, 0.5f, 0.0f, 0.25f, 0.25f);
    EXPECT_EQ(f.mCache.mpLastPage->mRectCount, 3);
    EXPECT_EQ(f.mCache.mFreeRectCount, 1);

    // A page is a 1024 x 1024 target of the usage, cleared to depth 1.
    const auto* page = f.Target(first.mTarget);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mWidth, 1024u);
    EXPECT_EQ(page->mHeight, 1024u);
    EXPECT_EQ(page->mUsage, eRenderTargetUsage_ShadowMap24);
    EXPECT_EQ(page->mClear.mDepth, 1.0f);
}

// Pages made because the last one is full of squares of one size are made like it: the same target size,
// usage and clear, linked after it, and they place their squares in the same order.
TEST(ShadowMapCache, APageAfterAFullOneRepeatsItsOrder) {
    for (int size : {512, 256}) {
        SCOPED_TRACE(size);
        ShadowCacheFixture f;
        const int perPage = (1024 / size) * (1024 / size);
        std::vector<ShadowMapCacheRef> refs;
        for (int i = 0; i < 3 * perPage + 1; ++i) refs.push_back(f.Take(size, eRenderTargetUsage_ShadowMap16));
        ASSERT_EQ(f.mCache.mPageCount, 4);
        const ShadowMapCache::Page* previous = nullptr;
        int index = 0;
        for (const ShadowMapCache::Page* page = f.mCache.mpFirstPage; page; page = page->mpNext, ++index) {
            EXPECT_EQ(page->mpPrev, previous);
            EXPECT_EQ(page->mTarget, refs[size_t(index * perPage)].mTarget);
            EXPECT_EQ(page->mRectCount, index < 3 ? 0 : 2);
            const auto* target = f.Target(page->mTarget);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->mWidth, 1024u);
            EXPECT_EQ(target->mHeight, 1024u);
            EXPECT_EQ(target->mUsage, eRenderTargetUsage_ShadowMap16);
            EXPECT_EQ(target->mClear.mDepth, 1.0f);
            previous = page;
        }
        EXPECT_EQ(f.mCache.mpLastPage, previous);
        for (int i = perPage; i < int(refs.size()); ++i) {
            const ShadowMapCacheRef& first = refs[size_t(i % perPage)];
            ExpectShadowMapRef(refs[size_t(i)], refs[size_t(i / perPage * perPage)].mTarget, first.mU, first.mV,
                               first.mWidth, first.mHeight);
        }
        // The last page, made that way, gives up its order for another size as a page made for it would.
        const ShadowMapCacheRef other = f.Take(128, eRenderTargetUsage_ShadowMap16);
        EXPECT_EQ(other.mTarget, refs.back().mTarget);
        EXPECT_EQ(f.mCache.mPageCount, 4);
        ExpectShadowMapRef(other, other.mTarget, float(size) / 1024.0f, 0.0f, 0.125f, 0.125f);
    }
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

// Every request of a mixed sequence gets what first fit with guillotine splits over plain lists of free
// rectangles gives, whichever way the cache keeps its pages.
TEST(ShadowMapCache, RequestsMatchPlainFirstFitLists) {
    struct Rect {
        int mX, mY, mWidth, mHeight;
    };
    struct ModelPage {
        ZqRenderTargetUsage mUsage;
        int mWidth, mHeight;
        std::vector<Rect> mFree;
        ZqRenderTargetID mTarget;
    };
    const int sizes[][2] = {{512, 512}, {256, 256}, {512, 512}, {128, 128}, {1024, 1024}, {64, 64},
                            {384, 384}, {300, 200}, {512, 512}, {2048, 2048}, {256, 256}, {128, 128}};
    for (int seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        ShadowCacheFixture f;
        std::vector<ModelPage> pages;
        unsigned state = unsigned(seed) * 2654435761u;
        for (int request = 0; request < 60; ++request) {
            state = state * 1664525u + 1013904223u;
            // Long runs of one size, as the planner asks, broken now and then by another.
            const int* size = sizes[(state >> 28) % 3 == 0 ? (state >> 16) % 12 : seed % 12];
            const ZqRenderTargetUsage usage =
                (state >> 8) % 7 == 0 ? eRenderTargetUsage_ShadowMap16 : eRenderTargetUsage_ShadowMap24;
            const ShadowMapCacheRef got =
                ShadowMapCacheUtil::AllocateShadowMapFromCache(f.mCache, f.mTargets, size[0], size[1], usage);

            ModelPage* page = nullptr;
            size_t found = 0;
            for (ModelPage& p : pages) {
                if (p.mUsage != usage) continue;
                for (found = 0; found < p.mFree.size(); ++found)
                    if (p.mFree[found].mWidth >= size[0] && p.mFree[found].mHeight >= size[1]) break;
                if (found < p.mFree.size()) {
                    page = &p;
                    break;
                }
            }
            if (!page) {
                const int w = std::max(size[0], 1024), h = std::max(size[1], 1024);
                pages.push_back({usage, w, h, {{0, 0, w, h}}, got.mTarget});
                page = &pages.back();
                found = 0;
            }
            const Rect r = page->mFree[found];
            page->mFree.erase(page->mFree.begin() + long(found));
            const int restWidth = r.mWidth - size[0], restHeight = r.mHeight - size[1];
            const bool rightWhole = !(restWidth < restHeight);
            if (restWidth > 0) page->mFree.push_back({r.mX + size[0], r.mY, restWidth, rightWhole ? r.mHeight : size[1]});
            if (restHeight > 0) page->mFree.push_back({r.mX, r.mY + size[1], rightWhole ? size[0] : r.mWidth, restHeight});
            ExpectShadowMapRef(got, page->mTarget, float(r.mX) / float(page->mWidth), float(r.mY) / float(page->mHeight),
                               float(size[0]) / float(page->mWidth), float(size[1]) / float(page->mHeight));
            ASSERT_EQ(f.mCache.mPageCount, int(pages.size())) << request;
        }
        int page = 0;
        for (ShadowMapCache::Page* p = f.mCache.mpFirstPage; p; p = p->mpNext, ++page)
            EXPECT_EQ(p->mRectCount, int(pages[size_t(page)].mFree.size())) << page;
    }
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
