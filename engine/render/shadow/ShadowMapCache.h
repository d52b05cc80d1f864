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

// Where the guillotine split puts one square after another on a page (n x n squares to the page), as the
// fractions of the page a ref gets, and how many free rectangles the page's list then holds: a page that has
// only taken squares of one size follows it without keeping rectangle records.
struct ShadowMapSquareOrder {
    struct Step {
        float mU;  // the ref's fractions for this square, laid out as in ShadowMapCacheRef
        float mV;
        float mWidth;
        float mHeight;
        int32_t mFreeRects;  // the page's free rectangles after this square
    };
    int32_t mSquaresPerSide = 0;
    float mFraction = 0.0f;  // a square's side as a fraction of the page's: 1 / mSquaresPerSide
    const Step* mpSteps = nullptr;  // mSquaresPerSide squared steps
};

struct ShadowMapCache {
    // Pages have at least this many texels on each side, so four 512-texel maps share one.
    static constexpr int kMinPageSize = 1024;
    // Square maps of a power-of-two size with 2 to this many of them to a page side follow a square order.
    static constexpr int kMaxSquaresPerSide = 16;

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
        // While every map on the page is a square of mSquareSize texels (0: not so), the page follows the
        // square order for that size and keeps no rectangle records: mRectCount is what its list would hold,
        // and the list is made (by the same splits) when a map of another size asks for room.
        int32_t mSquareSize = 0;
        ShadowMapCacheRect* mpFirstRect = nullptr;  // free rectangles in the order they were added
        ShadowMapCacheRect* mpLastRect = nullptr;
        const ShadowMapSquareOrder::Step* mpNextSquare = nullptr;  // the order's step for the next square
        const ShadowMapSquareOrder::Step* mpFirstSquare = nullptr;  // the order's first step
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
// The request on any page but the first open one, or one that leaves or does not follow a square order.
ShadowMapCacheRef _AllocateShadowMapFromCache(ShadowMapCache& cache, ZqRenderTargetContext& targets, int width,
                                              int height, ZqRenderTargetUsage usage);
// The first square of a new page like `full`, the last page, which a square of its size has used up.
ShadowMapCacheRef _AllocateSquarePageAfter(ShadowMapCache& cache, ZqRenderTargetContext& targets,
                                           ShadowMapCache::Page& full);

// A width x height rectangle on a page of `usage` (first fit in page order, a new page when none fits).
// The ref has target -1 only when the frame heap has no memory left.
inline ShadowMapCacheRef AllocateShadowMapFromCache(ShadowMapCache& cache, ZqRenderTargetContext& targets,
                                                    int width, int height, ZqRenderTargetUsage usage) {
    // The common request: the next square of the first page that has room (every page before it is used up),
    // when that page follows the square order of this size.
    ShadowMapCache::Page* page = cache.mpFirstOpenPage;
    if (!page || width <= 0 || page->mSquareSize != width || height != width || page->mUsage != usage)
        return _AllocateShadowMapFromCache(cache, targets, width, height, usage);
    if (page->mRectCount != 0) {
        const ShadowMapSquareOrder::Step& step = *page->mpNextSquare++;
        page->mRectCount = step.mFreeRects;
        ShadowMapCacheRef ref;
        ref.mTarget = page->mTarget;
        ref.mU = step.mU;
        ref.mV = step.mV;
        ref.mWidth = step.mWidth;
        ref.mHeight = step.mHeight;
        return ref;
    }
    // Every page is used up (this one is the first with room or none, and the last): a page like it.
    if (!page->mpNext) return _AllocateSquarePageAfter(cache, targets, *page);
    return _AllocateShadowMapFromCache(cache, targets, width, height, usage);
}
// Places a rectangle on one page: the first free rectangle large enough, its rest split in two (the larger
// leftover kept whole). False, `ref` untouched, when none is large enough.
bool AllocateFromPage(ShadowMapCacheRef& ref, ShadowMapCache& cache, ShadowMapCache::Page& page, int width,
                      int height);
// A target of its own, width x height, cleared to depth 1 and named "ShadowMap <name>"; the ref covers it
// whole (0, 0, 1, 1).
ShadowMapCacheRef AllocateShadowMap(ZqRenderTargetContext& targets, int width, int height,
                                    ZqRenderTargetUsage usage, const char* name);
}  // namespace ShadowMapCacheUtil
