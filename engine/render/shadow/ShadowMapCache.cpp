#include "render/shadow/ShadowMapCache.h"

#include <algorithm>
#include <bit>
#include <new>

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

constexpr float kMinPageInverse = 1.0f / float(ShadowMapCache::kMinPageSize);

inline float PageInverse(int32_t size) {
    return size == ShadowMapCache::kMinPageSize ? kMinPageInverse : ExactInverse(size);
}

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

// The square orders for 2, 4, 8 and 16 squares to a page side: the guillotine split above, run on squares of
// one unit (every length a multiple of the square's, so the comparisons and the order are the same at any
// size). Made when the program is compiled.
constexpr int kSquareOrderCount = 4;  // 2, 4, 8, 16 squares to a side
constexpr int kSquareSteps = 4 + 16 + 64 + 256;

struct ShadowMapSquareSteps {
    ShadowMapSquareOrder::Step mSteps[kSquareSteps] = {};
};

constexpr ShadowMapSquareSteps MakeSquareSteps() {
    ShadowMapSquareSteps out;
    int next = 0;
    for (int i = 0; i < kSquareOrderCount; ++i) {
        const int n = 2 << i;
        struct Free {
            int mX = 0, mY = 0, mWidth = 0, mHeight = 0;
        };
        Free list[2 * 256] = {};
        int count = 1;
        list[0] = {0, 0, n, n};
        for (int k = 0; k < n * n; ++k) {
            const Free found = list[0];  // every piece holds a square: the first one fits
            for (int j = 1; j < count; ++j) list[j - 1] = list[j];
            --count;
            const int restWidth = found.mWidth - 1, restHeight = found.mHeight - 1;
            const bool rightWhole = !(restWidth < restHeight);
            if (restWidth > 0) list[count++] = {found.mX + 1, found.mY, restWidth, rightWhole ? found.mHeight : 1};
            if (restHeight > 0) list[count++] = {found.mX, found.mY + 1, rightWhole ? 1 : found.mWidth, restHeight};
            // x / n is exact (n a power of two) and equals texels / page size, as a list placement gives.
            out.mSteps[next++] = {float(found.mX) / float(n), float(found.mY) / float(n), 1.0f / float(n),
                                  1.0f / float(n), count};
        }
    }
    return out;
}

constexpr ShadowMapSquareSteps kSquareStepTable = MakeSquareSteps();
constexpr ShadowMapSquareOrder kSquareOrders[kSquareOrderCount] = {
    {2, 0.5f, kSquareStepTable.mSteps},
    {4, 0.25f, kSquareStepTable.mSteps + 4},
    {8, 0.125f, kSquareStepTable.mSteps + 4 + 16},
    {16, 0.0625f, kSquareStepTable.mSteps + 4 + 16 + 64},
};
static_assert(kSquareStepTable.mSteps[1].mU == 0.5f && kSquareStepTable.mSteps[2].mV == 0.5f &&
                  kSquareStepTable.mSteps[3].mFreeRects == 0,
              "four squares to a page fill its quadrants in reading order");

// The order for squares of `size` texels on a page of `pageSize` texels a side, when there is one.
const ShadowMapSquareOrder* SquareOrderFor(int size, int pageSize) {
    if (size <= 0 || (size & (size - 1)) != 0 || pageSize <= 0 || (pageSize & (pageSize - 1)) != 0)
        return nullptr;
    const int shift = std::countr_zero(unsigned(pageSize)) - std::countr_zero(unsigned(size));  // n = 1 << shift
    if (shift < 1 || shift > kSquareOrderCount) return nullptr;
    return &kSquareOrders[shift - 1];
}

// The next square of the page's order (the page has room: its count of free rectangles is not 0).
inline void PlaceSquare(ShadowMapCacheRef& ref, ShadowMapCache::Page& page) {
    const ShadowMapSquareOrder::Step& step = *page.mpNextSquare++;
    page.mRectCount = step.mFreeRects;
    ref.mTarget = page.mTarget;
    ref.mU = step.mU;
    ref.mV = step.mV;
    ref.mWidth = step.mWidth;
    ref.mHeight = step.mHeight;
}

// Gives a page that followed a square order its list of free rectangles: the whole page, split by the same
// squares again.
void LeaveSquareOrder(ShadowMapCache& cache, ShadowMapCache::Page& page) {
    const int size = page.mSquareSize;
    const int count = int(page.mpNextSquare - page.mpFirstSquare);
    page.mSquareSize = 0;
    page.mpNextSquare = nullptr;
    page.mpFirstSquare = nullptr;
    page.mRectCount = 0;
    page.mpFirstRect = page.mpLastRect = nullptr;
    // Records for the whole page and every split are at hand first: a leftover lost on the way would let the
    // splits that follow place squares elsewhere than they were given, and the list would call used room free.
    for (int needed = 1 + 2 * count; cache.mFreeRectCount < needed;) {
        ShadowMapCacheRect* rect = cache.mpHeap->NewNoDestruct<ShadowMapCacheRect>();
        if (!rect) return;  // without frame memory the page's room is lost
        RecycleCacheRect(cache, rect);
    }
    ShadowMapCacheRect* whole = TakeCacheRect(cache);
    whole->mX = whole->mY = 0;
    whole->mWidth = page.mWidth;
    whole->mHeight = page.mHeight;
    AppendCacheRect(page, whole);
    ShadowMapCacheRef unused;
    for (int i = 0; i < count; ++i) PlaceOnPage(unused, cache, page, size, size);
}

// Memory for a page record, not yet constructed; null without frame memory. Records come from the heap a few
// at a time (one allocation for several pages), each filled when it is taken.
inline ShadowMapCache::Page* TakePageRecord(ShadowMapCache& cache) {
    if (cache.mSparePageCount == 0) {
        cache.mpSparePages = static_cast<ShadowMapCache::Page*>(cache.mpHeap->BumpAllocate(
            uint32_t(sizeof(ShadowMapCache::Page) * ShadowMapCache::kPagesPerBlock), alignof(ShadowMapCache::Page)));
        if (!cache.mpSparePages) return nullptr;
        cache.mSparePageCount = ShadowMapCache::kPagesPerBlock;
    }
    --cache.mSparePageCount;
    return cache.mpSparePages++;
}

// A page's target is cleared to depth 1 (colour and stencil 0) before its first map is drawn.
constexpr ZqRenderTargetClear kPageClear{.mDepth = 1.0f};

// A new page after the last one, with its target; null without frame memory.
ShadowMapCache::Page* NewPage(ShadowMapCache& cache, ZqRenderTargetContext& targets, int width, int height,
                              float inverseWidth, float inverseHeight, ZqRenderTargetUsage usage) {
    ShadowMapCache::Page* page = TakePageRecord(cache);
    if (!page) return nullptr;
    new (page) ShadowMapCache::Page;
    page->mWidth = width;
    page->mHeight = height;
    page->mInverseWidth = inverseWidth;
    page->mInverseHeight = inverseHeight;
    page->mUsage = usage;
    page->mTarget = ZqRenderTargetUtil::AllocateTemporaryTarget(targets, static_cast<unsigned>(width),
                                                                static_cast<unsigned>(height), usage, kPageClear);
    page->mpPrev = cache.mpLastPage;
    if (cache.mpLastPage)
        cache.mpLastPage->mpNext = page;
    else
        cache.mpFirstPage = page;
    cache.mpLastPage = page;
    ++cache.mPageCount;
    if (!cache.mpFirstOpenPage) cache.mpFirstOpenPage = page;
    return page;
}

inline void StartSquareOrder(ShadowMapCache::Page& page, int size, const ShadowMapSquareOrder* order) {
    page.mSquareSize = size;
    page.mpNextSquare = order->mpSteps;
    page.mpFirstSquare = order->mpSteps;
}

}  // namespace

namespace ShadowMapCacheUtil {

ShadowMapCacheRef _AllocateSquarePageAfter(ShadowMapCache& cache, ZqRenderTargetContext& targets,
                                           ShadowMapCache::Page& full) {
    ShadowMapCache::Page* page = TakePageRecord(cache);
    if (!page) {
        cache.mpFirstOpenPage = nullptr;  // every page is used up
        return ShadowMapCacheRef{};
    }
    // The full page as it was made (same size, usage and square order, no rectangle records: a page in a
    // square order keeps none) with its first square placed. Read field by field rather than as a copy of
    // the record: its count and next square were just written, and a wider read would wait for those
    // writes. The record is written before its target is made, so that the next request, which reads it at
    // once, finds those writes done rather than still queued.
    const ShadowMapSquareOrder::Step& step = *full.mpFirstSquare;
    new (page) ShadowMapCache::Page{.mpPrev = &full,
                                    .mpNext = nullptr,
                                    .mTarget = kRenderTargetID_None,
                                    .mUsage = full.mUsage,
                                    .mWidth = full.mWidth,
                                    .mHeight = full.mHeight,
                                    .mInverseWidth = full.mInverseWidth,
                                    .mInverseHeight = full.mInverseHeight,
                                    .mRectCount = step.mFreeRects,
                                    .mSquareSize = full.mSquareSize,
                                    .mpFirstRect = nullptr,
                                    .mpLastRect = nullptr,
                                    .mpNextSquare = &step + 1,
                                    .mpFirstSquare = full.mpFirstSquare};
    full.mpNext = page;
    cache.mpLastPage = page;
    ++cache.mPageCount;
    cache.mpFirstOpenPage = page;
    page->mTarget =
        ZqRenderTargetUtil::AllocateTemporaryTarget(targets, static_cast<unsigned>(page->mWidth),
                                                    static_cast<unsigned>(page->mHeight), page->mUsage, kPageClear);
    return ShadowMapCacheRef{
        .mTarget = page->mTarget, .mU = step.mU, .mV = step.mV, .mWidth = step.mWidth, .mHeight = step.mHeight};
}

bool AllocateFromPage(ShadowMapCacheRef& ref, ShadowMapCache& cache, ShadowMapCache::Page& page, int width,
                      int height) {
    if (page.mSquareSize != 0) {
        if (width == page.mSquareSize && height == page.mSquareSize) {
            if (page.mRectCount == 0) return false;
            PlaceSquare(ref, page);
            return true;
        }
        if (page.mRectCount == 0 || width > page.mWidth || height > page.mHeight) return false;
        LeaveSquareOrder(cache, page);
    }
    return PlaceOnPage(ref, cache, page, width, height);
}

ShadowMapCacheRef _AllocateShadowMapFromCache(ShadowMapCache& cache, ZqRenderTargetContext& targets, int width,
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

    const int pageWidth = std::max(width, ShadowMapCache::kMinPageSize);
    const int pageHeight = std::max(height, ShadowMapCache::kMinPageSize);
    // A square map that tiles the page takes no rectangle record: the page follows the square order.
    const ShadowMapSquareOrder* order =
        width == height && pageWidth == pageHeight ? SquareOrderFor(width, pageWidth) : nullptr;
    ShadowMapCacheRect* whole = nullptr;
    if (!order && !(whole = TakeCacheRect(cache))) return ref;
    ShadowMapCache::Page* page = NewPage(cache, targets, pageWidth, pageHeight, PageInverse(pageWidth),
                                         PageInverse(pageHeight), usage);
    if (!page) {
        if (whole) RecycleCacheRect(cache, whole);
        return ref;
    }
    if (order) {
        StartSquareOrder(*page, width, order);
        PlaceSquare(ref, *page);
        return ref;
    }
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
