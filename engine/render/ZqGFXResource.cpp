#include "render/ZqGFXResource.h"

ZqGFXResourceContext* ZqGFXResourceContext::mpResourceContext = nullptr;

namespace {

// Moves every element of `from` to the tail of `to`, keeping their order; `from` ends empty.
void SpliceGFXList(ZqGFXResourceList& to, ZqGFXResourceList& from) {
    if (from.mpHead == nullptr) return;
    if (to.mpTail != nullptr) {
        ZqGFXResourceList::Links(to.mpTail).mpNext = from.mpHead;
        ZqGFXResourceList::Links(from.mpHead).mpPrev = to.mpTail;
    } else {
        to.mpHead = from.mpHead;
    }
    to.mpTail = from.mpTail;
    to.mCount += from.mCount;
    from = ZqGFXResourceList();
}

// Takes the released list whole under the lock.
ZqGFXResourceList TakeReleased(ZqGFXResourceContext& context) {
    CriticalSectionGuard guard(&context.mLock);
    ZqGFXResourceList taken = context.mLists[ZqGFXResource::kListReleased];
    context.mLists[ZqGFXResource::kListReleased] = ZqGFXResourceList();
    return taken;
}

void DetachAll(ZqGFXResourceList& list) {
    while (ZqGFXResource* resource = list.GetHead()) {
        list.Remove(resource);
        resource->mListIndex = ZqGFXResource::kListNone;
    }
}

}  // namespace

ZqGFXResource::ZqGFXResource() {
    ZqGFXResourceContext* context = ZqGFXResourceContext::mpResourceContext;
    if (context == nullptr) {
        // Made outside the context's life: it stands in no list and is deleted when released.
        mListIndex = kListNone;
        return;
    }
    CriticalSectionGuard guard(&context->mLock);
    context->mLists[kListLive].PushBack(this);
}

int ZqGFXResource::ModifyRefCount(int delta) {
    const int count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count != 0) return count;
    OnDestroyed();
    ZqGFXResourceContext* context = ZqGFXResourceContext::mpResourceContext;
    if (context == nullptr) {
        delete this;
        return 0;
    }
    CriticalSectionGuard guard(&context->mLock);
    if (mListIndex == kListReleased) return 0;
    if (mListIndex != kListNone) context->mLists[mListIndex].Remove(this);
    mListIndex = kListReleased;
    context->mLists[kListReleased].PushBack(this);
    return 0;
}

namespace ZqGFXResourceUtil {

void Initialize() {
    if (ZqGFXResourceContext::mpResourceContext != nullptr) return;
    auto* context = new ZqGFXResourceContext();
    InitializeCriticalSectionAndSpinCount(&context->mLock, 4000);
    ZqGFXResourceContext::mpResourceContext = context;
}

void Shutdown() {
    ZqGFXResourceContext* context = ZqGFXResourceContext::mpResourceContext;
    if (context == nullptr) return;
    for (;;) {
        ZqGFXResource* resource;
        {
            CriticalSectionGuard guard(&context->mLock);
            resource = context->mLists[ZqGFXResource::kListReleased].GetHead();
            if (resource == nullptr) break;
            context->mLists[ZqGFXResource::kListReleased].Remove(resource);
        }
        delete resource;
    }
    {
        CriticalSectionGuard guard(&context->mLock);
        DetachAll(context->mLists[ZqGFXResource::kListLive]);
        DetachAll(context->mLists[ZqGFXResource::kListReleased]);
        ZqGFXResourceContext::mpResourceContext = nullptr;
    }
    DeleteCriticalSection(&context->mLock);
    delete context;
}

void SetUsedOnFrame(ZqGFXResource& resource, uint32_t frame) {
    uint32_t seen = resource.mLastUsedFrame.load(std::memory_order_relaxed);
    while (seen < frame &&
           !resource.mLastUsedFrame.compare_exchange_weak(seen, frame, std::memory_order_relaxed)) {
    }
}

void SetGFXUsedOnFrame(ZqGFXResource& resource, uint32_t gpuFrame) {
    if (gpuFrame > resource.mGFXUsedFrame) resource.mGFXUsedFrame = gpuFrame;
}

void DestroyPendingResources(uint32_t frame, uint32_t gpuFrame) {
    ZqGFXResourceContext* context = ZqGFXResourceContext::mpResourceContext;
    if (context == nullptr) return;
    ZqGFXResourceList retained;
    for (;;) {
        ZqGFXResourceList taken = TakeReleased(*context);
        if (taken.IsEmpty()) break;
        bool deleted = false;
        ZqGFXResource* resource = taken.GetHead();
        while (resource != nullptr) {
            ZqGFXResource* next = ZqGFXResourceList::Next(resource);
            if (resource->mGFXUsedFrame <= gpuFrame &&
                resource->mLastUsedFrame.load(std::memory_order_relaxed) <= frame) {
                taken.Remove(resource);
                // Its destructor may release further resources: they land in the released list.
                delete resource;
                deleted = true;
            }
            resource = next;
        }
        SpliceGFXList(retained, taken);
        if (!deleted) break;
    }
    if (retained.IsEmpty()) return;
    CriticalSectionGuard guard(&context->mLock);
    SpliceGFXList(context->mLists[ZqGFXResource::kListReleased], retained);
}

void Reset() {
    ZqGFXResourceContext* context = ZqGFXResourceContext::mpResourceContext;
    if (context == nullptr) return;
    for (;;) {
        ZqGFXResourceList taken = TakeReleased(*context);
        if (taken.IsEmpty()) return;
        while (ZqGFXResource* resource = taken.GetHead()) {
            taken.Remove(resource);
            delete resource;
        }
    }
}

}  // namespace ZqGFXResourceUtil
