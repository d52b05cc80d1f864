#include "reflection/ReflectionHeap.h"

#include <cstdint>
#include <cstdlib>

namespace {
class HeapLockScope {
public:
    explicit HeapLockScope(CriticalLock& lock) : mLock(lock) { mLock.Enter(); }
    ~HeapLockScope() { mLock.Leave(); }
    HeapLockScope(const HeapLockScope&) = delete;
    HeapLockScope& operator=(const HeapLockScope&) = delete;

private:
    CriticalLock& mLock;
};

constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t RoundUp(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}
}  // namespace

void* ReflectionHeap::Alloc(size_t size) {
    const size_t header = RoundUp(sizeof(Page));
    size = RoundUp(size == 0 ? 1 : size);
    HeapLockScope guard(mLock);
    if (mpPages == nullptr || mpPages->mSize - mpPages->mUsed < size) {
        if (size > SIZE_MAX - header) return nullptr;
        size_t pageSize = size + header > kPageSize ? size + header : kPageSize;
        Page* page = static_cast<Page*>(std::malloc(pageSize));
        if (page == nullptr) return nullptr;
        page->mpNext = mpPages;
        page->mSize = pageSize;
        page->mUsed = header;
        mpPages = page;
    }
    void* block = reinterpret_cast<char*>(mpPages) + mpPages->mUsed;
    mpPages->mUsed += size;
    return block;
}

void ReflectionHeap::Reset() {
    HeapLockScope guard(mLock);
    while (mpPages != nullptr) {
        Page* next = mpPages->mpNext;
        std::free(mpPages);
        mpPages = next;
    }
}

size_t ReflectionHeap::GetPageCount() const {
    HeapLockScope guard(mLock);
    size_t count = 0;
    for (Page* page = mpPages; page != nullptr; page = page->mpNext) ++count;
    return count;
}

ReflectionHeap& Meta::GetGlobalHeap() {
    static ReflectionHeap heap;
    return heap;
}
