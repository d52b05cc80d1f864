#pragma once
// Shadow-map rectangles for one frame. Most shadow maps of a frame share a few large depth targets
// ("pages"): a request takes the first free rectangle large enough on a page of the same usage (splitting
// what is left of it in two), and a new page is made when none fits. A map can instead get a target of its
// own. The cache lives on the frame heap and is used on the main thread only; rectangles are never given
// back within the frame, and the records of used-up rectangles are recycled.
#include <cstdint>

#include "render/ZqRenderTarget.h"

class LinearHeap;

// A shadow map: its target and its rectangle inside it, as fractions of the page (1024 texels for every
// page the planner asks for).
struct ShadowMapCacheRef {
    ZqRenderTargetID mTarget = kRenderTargetID_None;
    float mU = 0.0f;
    float mV = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
};

// A free rectangle of a page, in texels from the page's texel (0, 0); also the unit of recycling.
struct ShadowMapCacheRect {
    ShadowMapCacheRect* mpPrev = nullptr;
    ShadowMapCacheRect* mpNext = nullptr;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

struct ShadowMapCache {
    // Pages have at least this many texels on each side, so four 512-texel maps share one.
    static constexpr int kMinPageSize = 1024;

    struct Page {
        Page* mpPrev = nullptr;
        Page* mpNext = nullptr;
        ZqRenderTargetID mTarget = kRenderTargetID_None;
        ZqRenderTargetUsage mUsage = eRenderTargetUsage_Unused;
        int32_t mWidth = 0;  // the page's texels
        int32_t mHeight = 0;
        float mInverseWidth = 0.0f;  // 1 / mWidth when that is exact (a power of two), else 0
        float mInverseHeight = 0.0f;
        int32_t mRectCount = 0;
        ShadowMapCacheRect* mpFirstRect = nullptr;  // free rectangles in the order they were added
        ShadowMapCacheRect* mpLastRect = nullptr;
    };

    explicit ShadowMapCache(LinearHeap& heap) : mpHeap(&heap) {}

    LinearHeap* mpHeap;
    int32_t mPageCount = 0;
    Page* mpFirstPage = nullptr;
    Page* mpLastPage = nullptr;
    // Records of used-up rectangles, reused before the heap is asked for new ones (a stack through mpNext).
    int32_t mFreeRectCount = 0;
    ShadowMapCacheRect* mpFirstFreeRect = nullptr;
    // Page records made but not yet used (taken from the heap kPagesPerBlock at a time).
    static constexpr int kPagesPerBlock = 8;
    ShadowMapCache::Page* mpSparePages = nullptr;
    int32_t mSparePageCount = 0;
    // Every page before this one is used up (a page never gets a rectangle back within the frame), so the
    // first-fit walk starts here; null while no page has room.
    Page* mpFirstOpenPage = nullptr;
};

namespace ShadowMapCacheUtil {
// A width x height rectangle on a page of `usage` (first fit in page order, a new page when none fits).
// The ref has target -1 only when the frame heap has no memory left.
ShadowMapCacheRef AllocateShadowMapFromCache(ShadowMapCache& cache, ZqRenderTargetContext& targets, int width,
                                             int height, ZqRenderTargetUsage usage);
// Places a rectangle on one page: the first free rectangle large enough, its rest split in two (the larger
// leftover kept whole). False, `ref` untouched, when none is large enough.
bool AllocateFromPage(ShadowMapCacheRef& ref, ShadowMapCache& cache, ShadowMapCache::Page& page, int width,
                      int height);
// A target of its own, width x height, cleared to depth 1 and named "ShadowMap <name>"; the ref covers it
// whole (0, 0, 1, 1).
ShadowMapCacheRef AllocateShadowMap(ZqRenderTargetContext& targets, int width, int height,
                                    ZqRenderTargetUsage usage, const char* name);
}  // namespace ShadowMapCacheUtil
