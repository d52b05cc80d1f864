#include "render/RenderJobManager.h"

void RenderJobManager::AddFinalizer(void (*fn)(void*), void* data) {
    void* memory = mHeap.InternalAllocate(sizeof(Finalizer), 16);
    if (memory == nullptr) return;
    auto* record = new (memory) Finalizer{mpLast, nullptr, fn, data};
    if (mpLast != nullptr)
        mpLast->mpNext = record;
    else
        mpFirst = record;
    mpLast = record;
    ++mFinalizerCount;
}

void RenderJobManager::End() {
    mContext.Consume(true);
    mContext.Wait();
    while (Finalizer* record = mpFirst) {
        mpFirst = record->mpNext;
        if (mpFirst != nullptr)
            mpFirst->mpPrev = nullptr;
        else
            mpLast = nullptr;
        --mFinalizerCount;
        record->mpFunction(record->mpData);
    }
}

void RenderObjectBase_PerView::Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters&) {
    views.ForEach([this](RenderSceneView* view) { RenderView(*view); });
    ClearRenderDirty();
}
