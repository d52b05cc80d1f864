#include "render/ZqRenderResource.h"

#include "foundation/threads/Thread.h"
#include "render/GFXResourceServices.h"

ZqRenderResource::Manager* ZqRenderResource::smManager = nullptr;

namespace {

using RenderList = ZqRenderResource::List;

// Takes the manager's list whole under its lock; every taken element ends in no list.
RenderList TakeRenderList(ZqRenderResource::Manager& manager, ZqRenderResource::RenderResourceList which) {
    CriticalSectionGuard guard(&manager.mLocks[which]);
    RenderList taken = manager.mLists[which];
    manager.mLists[which] = RenderList();
    for (ZqRenderResource* r = taken.GetHead(); r != nullptr; r = RenderList::Next(r))
        r->mListIndex.store(ZqRenderResource::eList_None, std::memory_order_relaxed);
    return taken;
}

void WaitForGFXFrame(const ZqRenderResource& resource) {
    if ((resource.mFlags & ZqRenderResource::kFlag_NoGPUWait) != 0) return;
    uint32_t lastUsed = 0, gfxBusy = 0;
    resource.GetFramesWithOwned(lastUsed, gfxBusy);
    GFXResourceServices::sServices.mpWaitFrameFinished(gfxBusy);
}

// Main thread, as a resource is released: the frame being built may already draw it (a frame records a
// raw pointer without always stamping the resource), so the render thread keeps it until that frame and
// every one before it has finished executing.
void StampReleaseFrame(ZqRenderResource& resource) {
    ZqRenderResource::SetUsedOnFrame(&resource, GFXResourceServices::sServices.mpGetBuildingFrame());
}

bool StoreCurrentGFXFrame(void* data) {
    static_cast<ZqRenderResource*>(data)->mGFXBusyFrame.store(
        GFXResourceServices::sServices.mpGetCurrentFrameIndex(), std::memory_order_relaxed);
    return true;
}

}  // namespace

ZqRenderResource::ZqRenderResource() {
    if (Manager* manager = smManager)
        _AddToList(*manager, manager->mResetDepth > 0 ? eList_LiveDuringReset : eList_Live);
}

ZqRenderResource::~ZqRenderResource() {
    if (Manager* manager = smManager) _RemoveFromList(*manager);
}

void ZqRenderResource::Initialize() {
    if (smManager != nullptr) return;
    auto* manager = new Manager();
    for (CriticalSection& lock : manager->mLocks) InitializeCriticalSectionAndSpinCount(&lock, 4000);
    smManager = manager;
}

void ZqRenderResource::Shutdown() {
    Manager* manager = smManager;
    if (manager == nullptr) return;
    for (CriticalSection& lock : manager->mLocks) {
        EnterCriticalSection(&lock);
        LeaveCriticalSection(&lock);
    }
    smManager = nullptr;
    for (CriticalSection& lock : manager->mLocks) DeleteCriticalSection(&lock);
    delete manager;
}

void ZqRenderResource::Destroy(ZqRenderResource* resource) {
    if (resource == nullptr) return;
    const ThreadType type = Thread::GetCurrentThreadType();
    Manager* manager = smManager;
    if (type == kThreadType_Render || manager == nullptr ||
        !GFXResourceServices::sServices.mpIsRenderThreadInitialized()) {
        WaitForGFXFrame(*resource);
        delete resource;
        return;
    }
    if (type == kThreadType_Main) {
        resource->mFlags |= kFlag_DestroyRequested;
        resource->OnDestroyFromMainThread();
        if ((resource->mFlags & kFlag_NoGPUWait) != 0) {
            delete resource;
            return;
        }
        StampReleaseFrame(*resource);
        resource->_RemoveFromList(*manager);
        resource->_AddToList(*manager, eList_PendingRenderThread);
        return;
    }
    resource->_RemoveFromList(*manager);
    resource->_AddToList(*manager, eList_PendingMainThread);
}

void ZqRenderResource::UpdateDestroyedResources() {
    Manager* manager = smManager;
    if (manager == nullptr) return;
    RenderList taken = TakeRenderList(*manager, eList_PendingMainThread);
    if (taken.IsEmpty()) return;
    ZqRenderResource* resource = taken.GetHead();
    while (resource != nullptr) {
        ZqRenderResource* next = RenderList::Next(resource);
        resource->mFlags |= kFlag_DestroyRequested;
        resource->OnDestroyFromMainThread();
        if ((resource->mFlags & kFlag_NoGPUWait) != 0) {
            taken.Remove(resource);
            delete resource;
        } else {
            StampReleaseFrame(*resource);
        }
        resource = next;
    }
    _AppendList(*manager, taken, eList_PendingRenderThread);
}

void ZqRenderResource::DeletePendingFromRenderThread(uint32_t frame, uint32_t gpuFrame) {
    Manager* manager = smManager;
    if (manager == nullptr) return;
    RenderList taken = TakeRenderList(*manager, eList_PendingRenderThread);
    if (taken.IsEmpty()) return;
    RenderList doomed;
    ZqRenderResource* resource = taken.GetHead();
    while (resource != nullptr) {
        ZqRenderResource* next = RenderList::Next(resource);
        uint32_t lastUsed = 0, gfxBusy = 0;
        resource->GetFramesWithOwned(lastUsed, gfxBusy);
        if (gfxBusy <= gpuFrame && lastUsed <= frame) {
            taken.Remove(resource);
            doomed.PushBack(resource);
            resource->OnDestroyFromRenderThread();
        }
        resource = next;
    }
    // Each GPU-busy frame is at most gpuFrame, a frame the caller knows complete: nothing to wait for.
    while (ZqRenderResource* r = doomed.GetHead()) {
        doomed.Remove(r);
        delete r;
    }
    _AppendList(*manager, taken, eList_PendingRenderThread);
}

void ZqRenderResource::DestroyFromRenderThread(ZqRenderResource* resource) {
    if (resource == nullptr) return;
    WaitForGFXFrame(*resource);
    delete resource;
}

void ZqRenderResource::SetUsedOnFrame(ZqRenderResource* resource, uint32_t frame) {
    if (resource == nullptr) return;
    uint32_t seen = resource->mLastUsedFrame.load(std::memory_order_relaxed);
    while (seen < frame &&
           !resource->mLastUsedFrame.compare_exchange_weak(seen, frame, std::memory_order_relaxed)) {
    }
}

void ZqRenderResource::SetGFXBusyOnFrame(ZqRenderResource* resource, RenderFrameUpdateList& list) {
    if (resource == nullptr) return;
    const GFXResourceServices& services = GFXResourceServices::sServices;
    SetUsedOnFrame(resource, services.mpGetUpdateListFrame(list));
    services.mpExecuteOnUpdateList(list, &StoreCurrentGFXFrame, resource);
}

void ZqRenderResource::SetGFXBusyOnFrame(ZqRenderResource* resource, uint32_t gpuFrame) {
    if (resource == nullptr) return;
    resource->mGFXBusyFrame.store(gpuFrame, std::memory_order_relaxed);
}

void ZqRenderResource::GetFramesWithOwned(uint32_t& lastUsedFrame, uint32_t& gfxBusyFrame) const {
    lastUsedFrame = GetLastUsedFrame();
    gfxBusyFrame = GetGFXBusyFrame();
    RaiseToOwnedFrames(lastUsedFrame, gfxBusyFrame);
}

bool ZqRenderResource::IsGFXBusyThisFrame() const {
    if ((mFlags & kFlag_NoGPUWait) != 0) return false;
    return !GFXResourceServices::sServices.mpIsFrameFinished(GetGFXBusyFrame(), false);
}

void ZqRenderResource::WaitUntilGFXNotBusy() const {
    WaitForGFXFrame(*this);
}

void ZqRenderResource::_QueueForDestruction() {
    mFlags |= kFlag_DestroyRequested;
    OnDestroyFromMainThread();
}

void ZqRenderResource::_AddToList(Manager& manager, RenderResourceList list) {
    CriticalSectionGuard guard(&manager.mLocks[list]);
    mListIndex.store(list, std::memory_order_relaxed);
    manager.mLists[list].PushBack(this);
}

void ZqRenderResource::_RemoveFromList(Manager& manager) {
    for (;;) {
        const int32_t index = mListIndex.load(std::memory_order_relaxed);
        if (index == eList_None) return;
        CriticalSectionGuard guard(&manager.mLocks[index]);
        // Another thread may have moved the resource between the read and the lock.
        if (mListIndex.load(std::memory_order_relaxed) != index) continue;
        manager.mLists[index].Remove(this);
        mListIndex.store(eList_None, std::memory_order_relaxed);
        return;
    }
}

void ZqRenderResource::_SwapList(Manager& manager, List& list, RenderResourceList which) {
    CriticalSectionGuard guard(&manager.mLocks[which]);
    if (manager.mLists[which].IsEmpty()) return;
    const List held = manager.mLists[which];
    manager.mLists[which] = list;
    list = held;
    for (ZqRenderResource* r = list.GetHead(); r != nullptr; r = List::Next(r))
        r->mListIndex.store(eList_None, std::memory_order_relaxed);
}

void ZqRenderResource::_AppendList(Manager& manager, List& list, RenderResourceList which) {
    if (list.IsEmpty()) return;
    CriticalSectionGuard guard(&manager.mLocks[which]);
    while (ZqRenderResource* r = list.GetHead()) {
        list.Remove(r);
        r->mListIndex.store(which, std::memory_order_relaxed);
        manager.mLists[which].PushBack(r);
    }
}

void ZqRenderResource::DevicePreReset() {
    Manager* manager = smManager;
    if (manager == nullptr) return;
    ++manager->mResetDepth;
    {
        CriticalSectionGuard guard(&manager->mLocks[eList_Live]);
        for (ZqRenderResource* r = manager->mLists[eList_Live].GetHead(); r != nullptr; r = List::Next(r))
            r->OnDevicePreReset();
    }
    --manager->mResetDepth;
    RenderList madeMeanwhile = TakeRenderList(*manager, eList_LiveDuringReset);
    _AppendList(*manager, madeMeanwhile, eList_Live);
}

void ZqRenderResource::DevicePostReset() {
    Manager* manager = smManager;
    if (manager == nullptr) return;
    CriticalSectionGuard guard(&manager->mLocks[eList_Live]);
    for (ZqRenderResource* r = manager->mLists[eList_Live].GetHead(); r != nullptr; r = List::Next(r))
        r->OnDevicePostReset();
}
