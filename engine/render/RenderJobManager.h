#pragma once

#include <cstdint>

#include "foundation/memory/LinearHeap.h"
#include "jobs/JobContext.h"
#include "scene/RenderObjectInterface.h"

class RenderFrame;
class RenderSceneView;
struct ZqRenderTargetContext;

// The job scope of one render step: render objects submit jobs into its context while they render and may
// register finalizers. End waits until every job of the step has finished, then runs the finalizers on the
// calling thread in the order they were added. Begin, AddFinalizer and End run on one thread.
class RenderJobManager {
public:
    struct Finalizer {
        Finalizer* mpPrev;
        Finalizer* mpNext;
        void (*mpFunction)(void*);
        void* mpData;
    };

    explicit RenderJobManager(LinearHeap& heap) : mHeap(heap) {}
    RenderJobManager(const RenderJobManager&) = delete;
    RenderJobManager& operator=(const RenderJobManager&) = delete;

    // Holds one outstanding count itself, so that the context cannot signal completion while jobs are
    // still being added.
    void Begin() { mContext.Submit(); }
    void AddFinalizer(void (*fn)(void*), void* data);
    void End();

    JobContext& GetJobContext() { return mContext; }
    int GetFinalizerCount() const { return mFinalizerCount; }

private:
    LinearHeap& mHeap;
    int32_t mFinalizerCount = 0;
    Finalizer* mpFirst = nullptr;
    Finalizer* mpLast = nullptr;
    JobContext mContext;
};

// The record handed to every render object.
struct RenderParameters {
    RenderFrame* mpFrame = nullptr;
    RenderJobManager* mpJobManager = nullptr;
    ZqRenderTargetContext* mpTargetContext = nullptr;
    uint32_t mFrameIndex = 0;
};

// A list grown in pages of PageSize items: a pointer to the newest page and the number of items in it;
// each page holds its items followed by a pointer to the next, older page, which is full. Pages come from
// a heap and live as long as it.
template <class T, int PageSize>
class PagedList {
public:
    struct Page {
        T mItems[PageSize];
        Page* mpOlder;
    };

    void Add(LinearHeap& heap, const T& item);
    int GetCount() const {
        int count = mNewestCount;
        for (const Page* p = mpNewest != nullptr ? mpNewest->mpOlder : nullptr; p != nullptr; p = p->mpOlder)
            count += PageSize;
        return count;
    }
    bool IsEmpty() const { return mpNewest == nullptr; }
    // The newest page's items in page order, then each older page's in page order.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        if (mpNewest == nullptr) return;
        for (int i = 0; i < mNewestCount; ++i) fn(mpNewest->mItems[i]);
        for (const Page* p = mpNewest->mpOlder; p != nullptr; p = p->mpOlder)
            for (int i = 0; i < PageSize; ++i) fn(p->mItems[i]);
    }

private:
    Page* mpNewest = nullptr;
    int32_t mNewestCount = 0;
};

// A render object that renders view by view: Render calls RenderView for every view, then clears the
// whole dirty mask.
class RenderObjectBase_PerView : public RenderObjectInterface {
public:
    RenderObjectBase_PerView(Ptr<Scene> scene, unsigned category)
        : RenderObjectInterface(scene, category, eRenderObjectPriority_Default) {}
    void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters) override;
    virtual void RenderView(RenderSceneView& view) = 0;
};

template <class T, int PageSize>
void PagedList<T, PageSize>::Add(LinearHeap& heap, const T& item) {
    if (mpNewest == nullptr || mNewestCount == PageSize) {
        Page* page = heap.NewNoDestruct<Page>();
        if (page == nullptr) return;
        page->mpOlder = mpNewest;
        mpNewest = page;
        mNewestCount = 0;
    }
    mpNewest->mItems[mNewestCount++] = item;
}
