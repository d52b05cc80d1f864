#include "foundation/memory/LinearHeap.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory/Poison.h"

LinearHeap::LinearHeap(int pageSize, HeapType heap)
    : mpCurrentContext(&mBaseContext),
      mBaseContext{nullptr, 0, nullptr, 0, nullptr, 0},
      mPageSize(pageSize),
      mHeapType(heap) {}

LinearHeap::~LinearHeap() {
    ReleaseAll();
}

LinearHeap::Page* LinearHeap::NewPage(uint64_t dataSize) {
    if (dataSize > 0x7FFFFFFFu - kPageHeaderSize) return nullptr;
    if (Page* spare = mpSparePage; spare != nullptr && static_cast<uint64_t>(spare->mSize) >= dataSize) {
        mpSparePage = nullptr;
        spare->mIndex = mPageCount++;
        spare->mpNext = nullptr;
        mTotalSize += spare->mSize;
        return spare;  // its data area stayed poisoned
    }
    void* memory = operator new[](kPageHeaderSize + static_cast<size_t>(dataSize),
                                  AlignedHeap{mHeapType, 32});
    if (!memory) return nullptr;
    auto* page = static_cast<Page*>(memory);
    page->mSize = static_cast<int32_t>(dataSize);
    page->mIndex = mPageCount++;
    page->mpNext = nullptr;
    mTotalSize += page->mSize;
    PoisonMemory(page->Data(), static_cast<size_t>(dataSize));  // the header stays addressable
    return page;
}

void* LinearHeap::Allocate(uint64_t size, uint32_t alignment) {
    if (alignment == 0) alignment = 1;
    Page* page = mpCurrentPage ? mpCurrentPage : mpFirstPage;
    Page** link = &mpFirstPage;  // the link that leads to `page`
    Page* previous = nullptr;     // the page that link belongs to (none for the first-page pointer)
    int64_t offset = mpCurrentPage ? mOffset : 0;
    for (;;) {
        if (!page) {
            // Pages are only 16-byte aligned by the general heap: leave room to align larger requests.
            uint64_t need = size + (alignment > 16 ? alignment - 1 : 0);
            if (need < static_cast<uint64_t>(mPageSize)) need = static_cast<uint64_t>(mPageSize);
            page = NewPage(need);
            if (!page) return nullptr;
            // The index after the last page's: indices stay distinct and rise along the list also once the
            // oldest pages have been released (the page count would give a new page the index of a kept one).
            page->mIndex = previous ? previous->mIndex + 1 : 0;
            *link = page;
            offset = 0;
        }
        const uintptr_t data = reinterpret_cast<uintptr_t>(page->Data());
        const uintptr_t end = data + static_cast<uintptr_t>(offset);
        // Alignments are powers of two but for odd callers: those take the division.
        const uintptr_t start = (alignment & (alignment - 1)) == 0
                                    ? (end + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1)
                                    : (end + alignment - 1) / alignment * alignment;
        const uint64_t alignedOffset = start - data;
        if (alignedOffset + size <= static_cast<uint64_t>(page->mSize)) {
            mpCurrentPage = page;
            mOffset = static_cast<int32_t>(alignedOffset + size);
            UnpoisonMemory(reinterpret_cast<void*>(start), static_cast<size_t>(size));
            return reinterpret_cast<void*>(start);
        }
        previous = page;
        link = &page->mpNext;
        page = page->mpNext;
        offset = 0;
    }
}

void* LinearHeap::InternalAllocate(uint32_t size, uint32_t alignment) {
    return Allocate(size, alignment);
}

void LinearHeap::LinkDestructor(ObjWrapperBase* record) {
    record->mpNextRecord = mpCurrentContext->mpDestructors;
    mpCurrentContext->mpDestructors = record;
    ++mpCurrentContext->mNumDestructors;
}

void LinearHeap::RunDestructors(Context& context) {
    ObjWrapperBase* record = context.mpDestructors;
    context.mpDestructors = nullptr;
    context.mNumDestructors = 0;
    while (record) {
        ObjWrapperBase* next = record->mpNextRecord;
        record->~ObjWrapperBase();
        record = next;
    }
}

bool LinearHeap::PushContext() {
    Page* savedPage = mpCurrentPage;
    const int32_t savedOffset = mOffset;
    void* memory = Allocate(sizeof(Context), 16);
    if (!memory) {
        ++mpCurrentContext->mFailedPushes;
        return false;
    }
    mpCurrentContext = new (memory) Context{nullptr, 0, savedPage, savedOffset, mpCurrentContext, 0};
    return true;
}

void LinearHeap::PopContext() {
    Context* context = mpCurrentContext;
    if (context->mFailedPushes > 0) {
        --context->mFailedPushes;
        return;
    }
    if (context == &mBaseContext) return;
    RunDestructors(*context);
    Page* const page = context->mpSavedPage ? context->mpSavedPage : mpFirstPage;
    const int32_t offset = context->mpSavedPage ? context->mSavedOffset : 0;
    mpCurrentContext = context->mpParent;
    PoisonFrom(page, offset);  // the context record itself lies in the released space
    mpCurrentPage = page;
    mOffset = offset;
}

// Everything behind (page, offset) up to the current page was handed out since that position.
void LinearHeap::PoisonFrom(Page* page, int32_t offset) const {
#if VH_ADDRESS_SANITIZER
    for (; page; page = page->mpNext, offset = 0) {
        PoisonMemory(page->Data() + offset, static_cast<size_t>(page->mSize - offset));
        if (page == mpCurrentPage) break;
    }
#else
    (void)page;
    (void)offset;
#endif
}

void LinearHeap::FreeAll() {
    while (mpCurrentContext != &mBaseContext) {
        mpCurrentContext->mFailedPushes = 0;
        PopContext();
    }
    RunDestructors(mBaseContext);
    mBaseContext = Context{nullptr, 0, nullptr, 0, nullptr, 0};
    PoisonFrom(mpFirstPage, 0);
    mpCurrentPage = mpFirstPage;
    mOffset = 0;
}

void LinearHeap::ReleaseAll() {
    FreeAll();
    operator delete[](mpSparePage);
    mpSparePage = nullptr;
    while (Page* page = mpFirstPage) {
        mpFirstPage = page->mpNext;
        operator delete[](page);
    }
    mpCurrentPage = nullptr;
    mOffset = 0;
    mPageCount = 0;
    mTotalSize = 0;
}

char* LinearHeap::StringIntern(const char* text, uint32_t length) {
    const size_t bytes = length ? length : strlen(text);
    auto* copy = static_cast<char*>(Allocate(bytes + 1, 1));
    if (!copy) return nullptr;
    memcpy(copy, text, bytes);
    copy[bytes] = '\0';
    return copy;
}

int LinearHeap::GetBasePageIndex() const {
    return mpFirstPage ? mpFirstPage->mIndex : -1;
}

int LinearHeap::GetPageIndexForAlloc(const void* block) const {
    const char* p = static_cast<const char*>(block);
    for (Page* page = mpFirstPage; page; page = page->mpNext)
        if (p >= page->Data() && p < page->Data() + page->mSize) return page->mIndex;
    return -1;
}

int LinearHeap::FreeFirstPage() {
    Page* page = mpFirstPage;
    if (!page) return mPageCount;
    // A pushed context keeps a position in the pages (and its record lives in them), and the base
    // context's destructor records run at FreeAll: none of them may be left pointing into the page.
    if (mpCurrentContext != &mBaseContext) {
        fprintf(stderr, "LinearHeap::FreeFirstPage: refused while a context is pushed\n");
        return mPageCount;
    }
    for (ObjWrapperBase* record = mBaseContext.mpDestructors; record; record = record->mpNextRecord) {
        const char* at = reinterpret_cast<const char*>(record);
        if (at >= page->Data() && at < page->Data() + page->mSize) {
            fprintf(stderr,
                    "LinearHeap::FreeFirstPage: refused while objects in the page await destruction\n");
            return mPageCount;
        }
    }
    mpFirstPage = page->mpNext;
    if (mpCurrentPage == page) {
        mpCurrentPage = mpFirstPage;
        mOffset = 0;
    }
    mTotalSize -= page->mSize;
    // A heap trimmed from the front (a stored event page) soon needs a new page at the back: the released one
    // is kept for it instead of going back to the general heap.
    if (mpSparePage == nullptr && page->mSize == mPageSize) {
        PoisonMemory(page->Data(), static_cast<size_t>(page->mSize));
        mpSparePage = page;
    } else {
        operator delete[](page);
    }
    if (--mPageCount <= 0) {
        mPageCount = 0;
        mpCurrentPage = nullptr;
        mTotalSize = 0;
    }
    return mPageCount;
}
