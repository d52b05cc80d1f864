#include "render/shadow/ShadowMapCache.h"

#include <algorithm>

#include "foundation/memory/LinearHeap.h"

namespace {

// Pages keep their rectangles in a doubly linked list in the order they were added; the recycled records are
// a stack (any record serves).
inline void AppendCacheRect(ShadowMapCache::Page& page, ShadowMapCacheRect* rect) {
    ShadowMapCacheRect* last = page.mpLastRect;
    rect->mpPrev = last;
    rect->mpNext = nullptr;
    if (last)
        last->mpNext = rect;
    else
        page.mpFirstRect = rect;
    page.mpLastRect = rect;
    ++page.mRectCount;
}

inline void UnlinkCacheRect(ShadowMapCache::Page& page, ShadowMapCacheRect* rect) {
    if (rect->mpPrev)
        rect->mpPrev->mpNext = rect->mpNext;
    else
        page.mpFirstRect = rect->mpNext;
    if (rect->mpNext)
        rect->mpNext->mpPrev = rect->mpPrev;
    else
        page.mpLastRect = rect->mpPrev;
    --page.mRectCount;
}

// A rectangle record: the last recycled one, else a new one from the heap (null without memory).
inline ShadowMapCacheRect* TakeCacheRect(ShadowMapCache& cache) {
    if (ShadowMapCacheRect* rect = cache.mpFirstFreeRect) {
        cache.mpFirstFreeRect = rect->mpNext;
        --cache.mFreeRectCount;
        return rect;
    }
    return cache.mpHeap->NewNoDestruct<ShadowMapCacheRect>();
}

inline void RecycleCacheRect(ShadowMapCache& cache, ShadowMapCacheRect* rect) {
    rect->mpPrev = nullptr;
    rect->mpNext = cache.mpFirstFreeRect;
    cache.mpFirstFreeRect = rect;
    ++cache.mFreeRectCount;
}

// 1 / size when that is exact (a power of two: then x * it equals x / size), else 0.
inline float ExactInverse(int32_t size) { return size > 0 && (size & (size - 1)) == 0 ? 1.0f / float(size) : 0.0f; }

inline float PageFraction(int32_t texels, int32_t size, float inverse) {
    return inverse != 0.0f ? float(texels) * inverse : float(texels) / float(size);
}

inline bool PlaceOnPage(ShadowMapCacheRef& ref, ShadowMapCache& cache, ShadowMapCache::Page& page, int width,
                        int height) {
    ShadowMapCacheRect* found = page.mpFirstRect;
    while (found && (found->mWidth < width || found->mHeight < height)) found = found->mpNext;
    if (!found) return false;

    // Guillotine split of the rest of the rectangle: to the right of the map and above it, the larger
    // leftover kept in one piece. An empty piece needs no record.
    const int x = found->mX, y = found->mY;
    const int restWidth = found->mWidth - width, restHeight = found->mHeight - height;
    const bool rightWhole = !(restWidth < restHeight);
    if (restWidth > 0) {
        if (ShadowMapCacheRect* rect = TakeCacheRect(cache)) {  // without frame memory the leftover is lost
            rect->mX = x + width;
            rect->mY = y;
            rect->mWidth = restWidth;
            rect->mHeight = rightWhole ? found->mHeight : height;
            AppendCacheRect(page, rect);
        }
    }
    if (restHeight > 0) {
        if (ShadowMapCacheRect* rect = TakeCacheRect(cache)) {
            rect->mX = x;
            rect->mY = y + height;
            rect->mWidth = rightWhole ? width : found->mWidth;
            rect->mHeight = restHeight;
            AppendCacheRect(page, rect);
        }
    }
    UnlinkCacheRect(page, found);
    RecycleCacheRect(cache, found);

    ref.mTarget = page.mTarget;
    ref.mU = PageFraction(x, page.mWidth, page.mInverseWidth);
    ref.mV = PageFraction(y, page.mHeight, page.mInverseHeight);
    ref.mWidth = PageFraction(width, page.mWidth, page.mInverseWidth);
    ref.mHeight = PageFraction(height, page.mHeight, page.mInverseHeight);
    return true;
}

}  // namespace

namespace ShadowMapCacheUtil {

bool AllocateFromPage(ShadowMapCacheRef& ref, ShadowMapCache& cache, ShadowMapCache::Page& page, int width,
                      int height) {
    return PlaceOnPage(ref, cache, page, width, height);
}

ShadowMapCacheRef AllocateShadowMapFromCache(ShadowMapCache& cache, ZqRenderTargetContext& targets, int width,
                                             int height, ZqRenderTargetUsage usage) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // One ref for every way out, built in place (a failed placement leaves it untouched).
    ShadowMapCacheRef ref;
    while (cache.mpFirstOpenPage && cache.mpFirstOpenPage->mRectCount == 0)
        cache.mpFirstOpenPage = cache.mpFirstOpenPage->mpNext;
    for (ShadowMapCache::Page* page = cache.mpFirstOpenPage; page; page = page->mpNext) {
        if (page->mUsage != usage) continue;
        if (PlaceOnPage(ref, cache, *page, width, height)) return ref;
    }

    // Page records come from the heap a few at a time (one allocation for several pages).
    if (cache.mSparePageCount == 0) {
        cache.mpSparePages = cache.mpHeap->NewNoDestruct<ShadowMapCache::Page>(ShadowMapCache::kPagesPerBlock);
        cache.mSparePageCount = cache.mpSparePages != nullptr ? ShadowMapCache::kPagesPerBlock : 0;
    }
    ShadowMapCache::Page* page = cache.mSparePageCount > 0 ? cache.mpSparePages++ : nullptr;
    if (page != nullptr) --cache.mSparePageCount;
    ShadowMapCacheRect* whole = page ? TakeCacheRect(cache) : nullptr;
    if (!whole) return ref;
    page->mWidth = std::max(width, ShadowMapCache::kMinPageSize);
    page->mHeight = std::max(height, ShadowMapCache::kMinPageSize);
    page->mInverseWidth = ExactInverse(page->mWidth);
    page->mInverseHeight = ExactInverse(page->mHeight);
    page->mUsage = usage;
    ZqRenderTargetClear clear;
    clear.mDepth = 1.0f;
    page->mTarget = ZqRenderTargetUtil::AllocateTemporaryTarget(
        targets, static_cast<unsigned>(page->mWidth), static_cast<unsigned>(page->mHeight), usage, clear);
    page->mpPrev = cache.mpLastPage;
    if (cache.mpLastPage)
        cache.mpLastPage->mpNext = page;
    else
        cache.mpFirstPage = page;
    cache.mpLastPage = page;
    ++cache.mPageCount;
    if (!cache.mpFirstOpenPage) cache.mpFirstOpenPage = page;

    whole->mX = whole->mY = 0;
    whole->mWidth = page->mWidth;
    whole->mHeight = page->mHeight;
    AppendCacheRect(*page, whole);

    PlaceOnPage(ref, cache, *page, width, height);
    return ref;
}

ShadowMapCacheRef AllocateShadowMap(ZqRenderTargetContext& targets, int width, int height,
                                    ZqRenderTargetUsage usage, const char* name) {
    ZqRenderTargetClear clear;
    clear.mDepth = 1.0f;
    ShadowMapCacheRef ref;
    ref.mTarget =
        ZqRenderTargetUtil::AllocateTemporaryTarget(targets, static_cast<unsigned>(std::max(width, 1)),
                                                    static_cast<unsigned>(std::max(height, 1)), usage, clear);
    ZqRenderTargetUtil::SetRenderTargetName(targets, ref.mTarget, "ShadowMap %s", name ? name : "");
    ref.mU = ref.mV = 0.0f;
    ref.mWidth = ref.mHeight = 1.0f;
    return ref;
}

}  // namespace ShadowMapCacheUtil
