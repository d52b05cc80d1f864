#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Poison.h"
#include "foundation/memory/VHAllocator.h"

// A paged bump allocator. Blocks are never freed one by one: a caller pushes a context, allocates,
// and pops the context to release everything allocated since, running the destructors of the
// objects placed with New (newest first). Pages stay allocated and are reused after a reset.
// Not locked: one thread at a time uses an instance.
//
// When a page cannot be allocated, every allocation function returns null (and PushContext false).
//
// Under AddressSanitizer the pages' data areas are poisoned except the blocks handed out (exactly the
// bytes asked for); popping a context and FreeAll poison what they release.
class LinearHeap : public VHAllocator {
public:
    // Page header; the data area starts kPageHeaderSize bytes after the page's start.
    struct Page {
        int32_t mSize;  // bytes in the data area
        int32_t mIndex;
        Page* mpNext;
        char* Data() { return reinterpret_cast<char*>(this) + kPageHeaderSize; }
    };
    static constexpr int kPageHeaderSize = 32;

    // A destructor record placed in front of an object that needs destruction.
    struct ObjWrapperBase {
        virtual ~ObjWrapperBase() = default;
        ObjWrapperBase* mpNextRecord = nullptr;
    };
    template <class T>
    struct ObjWrapper : ObjWrapperBase {
        template <class... Args>
        explicit ObjWrapper(Args&&... args) : mObject(std::forward<Args>(args)...) {}
        T mObject;
    };

    struct Context {
        ObjWrapperBase* mpDestructors;
        int32_t mNumDestructors;
        Page* mpSavedPage;
        int32_t mSavedOffset;
        Context* mpParent;
        int32_t mFailedPushes;  // pushes made on this context that found no memory; their pops do nothing
    };

    explicit LinearHeap(int pageSize = 0x80000, HeapType heap = eHeapType_Async);
    ~LinearHeap() override;
    LinearHeap(const LinearHeap&) = delete;
    LinearHeap& operator=(const LinearHeap&) = delete;

    void SetPageSize(int pageSize) { mPageSize = pageSize; }
    int GetPageSize() const { return mPageSize; }
    void SetHeapType(HeapType heap) { mHeapType = heap; }

    // A block of `size` bytes aligned to `alignment`, or null when no page can be had.
    void* InternalAllocate(uint32_t size, uint32_t alignment) override;
    // Does nothing: blocks are released by context.
    void InternalFree(void*) override {}
    // InternalAllocate for callers that allocate often: a block that fits the current page is cut here,
    // without a call; `alignment` is a power of two.
    void* BumpAllocate(uint32_t size, uint32_t alignment) {
        if (mpCurrentPage != nullptr) {
            const uintptr_t data = reinterpret_cast<uintptr_t>(mpCurrentPage->Data());
            const uintptr_t start = (data + static_cast<uintptr_t>(mOffset) + alignment - 1) &
                                    ~static_cast<uintptr_t>(alignment - 1);
            const uint64_t end = start - data + size;
            if (end <= static_cast<uint64_t>(mpCurrentPage->mSize)) {
                mOffset = static_cast<int32_t>(end);
                UnpoisonMemory(reinterpret_cast<void*>(start), size);
                return reinterpret_cast<void*>(start);
            }
        }
        return Allocate(size, alignment);
    }

    // False when no memory was left for the context record; the matching PopContext still balances it.
    bool PushContext();
    void PopContext();
    void FreeAll();
    void ReleaseAll();

    // A zero-terminated copy of `length` bytes of `text` (the whole text when `length` is 0).
    char* StringIntern(const char* text, uint32_t length);

    int GetBasePageIndex() const;
    int GetPageIndexForAlloc(const void* block) const;
    // Releases the first page and returns the page count (one released page of the heap's page size is kept
    // for the next new page, until ReleaseAll). Refused (a message on stderr, the count
    // unchanged) while a context is pushed or an object of the base context placed with New lives in
    // the page: their pops and destructors would reach the released page.
    int FreeFirstPage();
    int GetCurrentPageBytesFree() const { return mpCurrentPage ? mpCurrentPage->mSize - mOffset : mPageSize; }
    int GetPageCount() const { return mPageCount; }
    int GetTotalSize() const { return mTotalSize; }

    // Constructs a T whose destructor runs when the current context is popped; null without memory.
    template <class T, class... Args>
    T* New(Args&&... args) {
        constexpr uint32_t align = alignof(ObjWrapper<T>) > 16 ? alignof(ObjWrapper<T>) : 16;
        void* memory = Allocate(sizeof(ObjWrapper<T>), align);
        if (!memory) return nullptr;
        auto* record = new (memory) ObjWrapper<T>(std::forward<Args>(args)...);
        LinkDestructor(record);
        return &record->mObject;
    }

    // Constructs `count` objects that are never destroyed by the heap; null without memory.
    template <class T>
    T* NewNoDestruct(int count = 1) {
        if (count < 1) return nullptr;
        constexpr uint32_t align = alignof(T) > 16 ? alignof(T) : 16;
        void* memory = Allocate(static_cast<uint64_t>(sizeof(T)) * static_cast<uint64_t>(count), align);
        if (!memory) return nullptr;
        T* objects = static_cast<T*>(memory);
        for (int i = 0; i < count; ++i) new (objects + i) T();
        return objects;
    }

private:
    void* Allocate(uint64_t size, uint32_t alignment);
    Page* NewPage(uint64_t dataSize);
    void LinkDestructor(ObjWrapperBase* record);
    void RunDestructors(Context& context);
    void PoisonFrom(Page* page, int32_t offset) const;

    Context* mpCurrentContext;
    Context mBaseContext;
    Page* mpFirstPage = nullptr;
    Page* mpCurrentPage = nullptr;
    Page* mpSparePage = nullptr;  // a released page kept for the next new one; not counted
    int32_t mOffset = 0;
    int32_t mPageCount = 0;
    int32_t mTotalSize = 0;
    int32_t mPageSize;
    HeapType mHeapType;
};
