#include "render/shadow/ShadowMapCache.h"

#include <algorithm>

#include "foundation/memory/LinearHeap.h"

namespace {

void AppendCacheRect(ShadowMapCacheRect*& first, ShadowMapCacheRect*& last, int32_t& count,
                     ShadowMapCacheRect* rect) {
    rect->mpPrev = last;
    rect->mpNext = nullptr;
    if (last)
        last->mpNext = rect;
    else
        first = rect;
    last = rect;
    ++count;
}

void UnlinkCacheRect(ShadowMapCacheRect*& first, ShadowMapCacheRect*& last, int32_t& count,
                     ShadowMapCacheRect* rect) {
    if (rect->mpPrev)
        rect->mpPrev->mpNext = rect->mpNext;
    else
        first = rect->mpNext;
    if (rect->mpNext)
        rect->mpNext->mpPrev = rect->mpPrev;
    else
        last = rect->mpPrev;
    rect->mpPrev = rect->mpNext = nullptr;
    --count;
}

// A rectangle record: the first recycled one, else a new one from the heap (null without memory).
ShadowMapCacheRect* TakeCacheRect(ShadowMapCache& cache) {
    if (ShadowMapCacheRect* rect = cache.mpFirstFreeRect) {
        UnlinkCacheRect(cache.mpFirstFreeRect, cache.mpLastFreeRect, cache.mFreeRectCount, rect);
        return rect;
    }
    return cache.mpHeap->NewNoDestruct<ShadowMapCacheRect>();
}

void RecycleCacheRect(ShadowMapCache& cache, ShadowMapCacheRect* rect) {
    AppendCacheRect(cache.mpFirstFreeRect, cache.mpLastFreeRect, cache.mFreeRectCount, rect);
}

}  // namespace

namespace ShadowMapCacheUtil {

bool AllocateFromPage(ShadowMapCacheRef& ref, ShadowMapCache& cache, ShadowMapCache::Page& page, int width,
                      int height) {
    ShadowMapCacheRect* found = page.mpFirstRect;
    while (found && (found->mWidth < width || found->mHeight < height)) found = found->mpNext;
    if (!found) return false;

    // Guillotine split of the rest of the rectangle: to the right of the map and above it, the larger
    // leftover kept in one piece. An empty piece needs no record.
    const int restWidth = found->mWidth - width, restHeight = found->mHeight - height;
    const bool rightWhole = !(restWidth < restHeight);
    const int pieces[2][4] = {
        {found->mX + width, found->mY, restWidth, rightWhole ? found->mHeight : height},
        {found->mX, found->mY + height, rightWhole ? width : found->mWidth, restHeight},
    };
    for (const int* piece : pieces) {
        if (piece[2] <= 0 || piece[3] <= 0) continue;
        ShadowMapCacheRect* rect = TakeCacheRect(cache);
        if (!rect) continue;  // out of frame memory: the leftover is lost for this frame
        rect->mX = piece[0];
        rect->mY = piece[1];
        rect->mWidth = piece[2];
        rect->mHeight = piece[3];
        AppendCacheRect(page.mpFirstRect, page.mpLastRect, page.mRectCount, rect);
    }

    const float pageWidth = static_cast<float>(page.mWidth), pageHeight = static_cast<float>(page.mHeight);
    ref.mTarget = page.mTarget;
    ref.mU = static_cast<float>(found->mX) / pageWidth;
    ref.mV = static_cast<float>(found->mY) / pageHeight;
    ref.mWidth = static_cast<float>(width) / pageWidth;
    ref.mHeight = static_cast<float>(height) / pageHeight;

    UnlinkCacheRect(page.mpFirstRect, page.mpLastRect, page.mRectCount, found);
    RecycleCacheRect(cache, found);
    return true;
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
        if (AllocateFromPage(ref, cache, *page, width, height)) return ref;
    }

    ShadowMapCache::Page* page = cache.mpHeap->NewNoDestruct<ShadowMapCache::Page>();
    ShadowMapCacheRect* whole = page ? TakeCacheRect(cache) : nullptr;
    if (!whole) return ref;
    page->mWidth = std::max(width, ShadowMapCache::kMinPageSize);
    page->mHeight = std::max(height, ShadowMapCache::kMinPageSize);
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
    AppendCacheRect(page->mpFirstRect, page->mpLastRect, page->mRectCount, whole);

    AllocateFromPage(ref, cache, *page, width, height);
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
