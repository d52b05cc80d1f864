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
        // The walk is bound by the latency of each next link, so it runs from both ends at once and meets in
        // the middle: two independent chains of loads. What may go is gathered in head-to-tail order (the
        // front half appended, the back half prepended) and deleted in that order after the walk.
        ZqGFXResourceList doomedFront;
        ZqGFXResourceList doomedBack;
        const auto mayGo = [frame, gpuFrame](const ZqGFXResource* r) {
            return r->mGFXUsedFrame <= gpuFrame && r->mLastUsedFrame.load(std::memory_order_relaxed) <= frame;
        };
        ZqGFXResource* front = taken.GetHead();
        ZqGFXResource* back = taken.GetTail();
        for (;;) {
            if (front == back) {
                if (mayGo(front)) {
                    taken.Remove(front);
                    doomedFront.PushBack(front);
                }
                break;
            }
            ZqGFXResource* nextFront = ZqGFXResourceList::Next(front);
            ZqGFXResource* nextBack = ZqGFXResourceList::Prev(back);
            const bool adjacent = nextFront == back;
            if (mayGo(front)) {
                taken.Remove(front);
                doomedFront.PushBack(front);
            }
            if (mayGo(back)) {
                taken.Remove(back);
                doomedBack.PushFront(back);
            }
            if (adjacent) break;
            front = nextFront;
            back = nextBack;
        }
        SpliceGFXList(doomedFront, doomedBack);
        const bool deleted = !doomedFront.IsEmpty();
        while (ZqGFXResource* resource = doomedFront.GetHead()) {
            doomedFront.Remove(resource);
            // Its destructor may release further resources: they land in the released list.
            delete resource;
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
