#include "resource/preload/PreloadPackage.h"

#include <algorithm>
#include <utility>

#include "foundation/memory/StaticOrder.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaClassDescription.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/PreloadTimer.h"
#include "scene/Scene.h"

bool PreloadPackage::gEnableSkippingRenderResources = true;
VH_STATIC_GROUP(27) Deque<DlgObjID> PreloadPackage::RuntimeDataDialog::sPreloadedStartNodeCache;

namespace {

PreloadPackage::Services sServices;

// Asks each resource's record for a background load.
void DefaultSubmitBatch(PreloadPackage::Batch& batch) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return;
    for (const PreloadPackage::Request& request : batch.mRequests) {
        HandleBase handle = cache->RetrieveObject(request.mAddress, request.mpType);
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (info == nullptr || handle.IsNotFound()) continue;
        info->LoadAsync(request.mDelay);
        batch.mHandles.push_back(handle);
    }
}

// Without a background loader the wait loads what is still missing now.
void DefaultWaitBatch(PreloadPackage::Batch& batch) {
    for (HandleBase& handle : batch.mHandles)
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo(); info != nullptr && !handle.Loaded())
            info->EnsureIsLoaded();
}

PreloadTimer* ObjectCachePreloadTimer() {
    return ObjCacheMgr::spGlobalObjCache != nullptr ? &ObjCacheMgr::spGlobalObjCache->GetPreloadTimer()
                                                    : nullptr;
}

// With a background loader the batch becomes one loader batch on the preload's own clock: every delay
// and deadline counts from the batch's base time. The loader keeps the handles it requested; they move to
// the preload's batch so that a wait can name them again.
void ManagerSubmitBatch(AsyncLoadManager& loader, PreloadPackage::Batch& batch) {
    AsyncLoadManager::Batch loads;
    loads.mpTimer = batch.mpTimer;
    loads.mBaseTime = batch.mBaseTime;
    loads.mHandles.reserve(batch.mRequests.size());
    for (const PreloadPackage::Request& request : batch.mRequests)
        loader.LoadAsync(loads, request.mAddress, request.mpType, request.mPriority, request.mDelay,
                         request.mDeadline, request.mBatchOffset, false);
    loader.SubmitBatch(loads);
    batch.mHandles = std::move(loads.mHandles);
}

// The loader's batch wait installs objects, which only the main thread may do; elsewhere the default wait
// asks the main thread for each missing resource, and its load first waits for the pending background one.
void ManagerWaitBatch(AsyncLoadManager& loader, PreloadPackage::Batch& batch) {
    if (!Thread::IsMainThread()) {
        DefaultWaitBatch(batch);
        return;
    }
    AsyncLoadManager::Batch loads;
    loads.mHandles = std::move(batch.mHandles);
    loader.Wait(loads);
    batch.mHandles = std::move(loads.mHandles);
}

// An installed service comes first, then the background loader, then the defaults.
void Submit(PreloadPackage::Batch& batch) {
    if (sServices.mpSubmitBatch != nullptr)
        sServices.mpSubmitBatch(batch);
    else if (AsyncLoadManager* loader = AsyncLoadManager::smSingleton)
        ManagerSubmitBatch(*loader, batch);
    else
        DefaultSubmitBatch(batch);
}

void Wait(PreloadPackage::Batch& batch) {
    if (sServices.mpWaitBatch != nullptr)
        sServices.mpWaitBatch(batch);
    else if (AsyncLoadManager* loader = AsyncLoadManager::smSingleton)
        ManagerWaitBatch(*loader, batch);
    else
        DefaultWaitBatch(batch);
}

const MetaClassDescription* FindType(uint64_t hash) {
    return MetaClassDescription::FindMetaClassDescription(hash);
}

}  // namespace

PreloadPackage::Batch::Batch(PreloadTimer* timer)
    : mpTimer(timer), mBaseTime(timer != nullptr ? timer->mTime : 0.0f) {}

void PreloadPackage::SetServices(const Services& services) {
    sServices = services;
}

void PreloadPackage::SetFinishRenderFrame(void (*finish)()) {
    sServices.mpFinishRenderFrame = finish;
}

void PreloadPackage::RuntimeDataScene::PreloadScene(float delay, int batchOffset, bool, bool wait,
                                                    bool skipRenderResources) const {
    const bool onMainThread = Thread::IsMainThread();
    Batch batch(ObjectCachePreloadTimer());
    const bool skipRender = gEnableSkippingRenderResources && skipRenderResources;
    for (int i = 0; i < mResources.GetSize(); ++i) {
        const ResourceKey& key = mResources[i];
        const MetaClassDescription* type = FindType(key.mMetaClassDescriptionCrc);
        if (type == nullptr) continue;
        if (skipRender && (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagVideoMemory) != 0)
            continue;
        Request request;
        request.mAddress = ResourceAddress(key.mResourceName);
        request.mpType = type;
        request.mPriority = wait ? 0 : -1;
        request.mDelay = delay;
        request.mDeadline = -1.0f;
        request.mBatchOffset = batchOffset;
        batch.mRequests.push_back(request);
    }
    Submit(batch);
    if (wait) {
        Wait(batch);
        if (onMainThread && sServices.mpFinishRenderFrame != nullptr) sServices.mpFinishRenderFrame();
    }
}

void PreloadPackage::RuntimeDataDialog::PreloadDialogStartNode(const DlgObjID& startNode, float timeOffset,
                                                               float window, int batchOffset, bool unused,
                                                               bool wait, bool timed) const {
    const DlgObjIdAndStartNodeOffset* offset = nullptr;
    for (int i = 0; i < mStartNodeOffsets.GetSize(); ++i) {
        if (mStartNodeOffsets[i].mID == startNode) {
            offset = &mStartNodeOffsets[i];
            break;
        }
    }
    if (offset != nullptr) window += offset->mOffset.mfMinDurationToPreload;

    PreloadRequest request;
    request.mNode = startNode;
    request.mStartNode = startNode;
    request.mTimeOffset = timeOffset;
    request.mWindow = window;
    request.mStartTime = 0.0f;
    request.mBatchOffset = batchOffset;
    request.mbFromStart = true;
    request.mbUnused = unused;
    request.mbWait = wait;
    request.mbTimed = timed;
    if (RunPreloadRequest(request) || offset == nullptr) return;

    // No list of its own: serve it from the chained node's list, from the start node's point in it.
    request.mNode = offset->mOffset.mStartNodeChain;
    request.mStartTime = offset->mOffset.fStartTimeSeconds;
    request.mbFromStart = false;
    RunPreloadRequest(request);
}

bool PreloadPackage::RuntimeDataDialog::RunPreloadRequest(const PreloadRequest& request) const {
    Deque<DlgObjID>& cache = sPreloadedStartNodeCache;
    if (std::find(cache.begin(), cache.end(), request.mStartNode) != cache.end()) return true;

    const DlgObjIdAndResourceVector* entry = nullptr;
    for (int i = 0; i < mDialogResourceVectors.GetSize(); ++i) {
        if (mDialogResourceVectors[i].mID == request.mNode) {
            entry = &mDialogResourceVectors[i];
            break;
        }
    }
    if (entry == nullptr) return false;

    PreloadTimer* timer = nullptr;
    if (request.mbTimed && sServices.mpBottomScenePreloadTimer != nullptr)
        timer = sServices.mpBottomScenePreloadTimer();
    else if (request.mbTimed)
        if (Ptr<Scene> bottom = Scene::GetBottomScene()) timer = &bottom->mSceneTimer;
    if (timer == nullptr) timer = ObjectCachePreloadTimer();
    Batch batch(timer);

    const DialogResourceInfo* first = entry->mVector.GetData();
    const DialogResourceInfo* end = first + entry->mVector.GetSize();
    const DialogResourceInfo* begin = first;
    if (!request.mbFromStart && !request.mbWait) {
        // The list is sorted by mfEarliest: begin at the first resource not used before the start time.
        begin =
            std::lower_bound(first, end, request.mStartTime, [](const DialogResourceInfo& info, float time) {
                return info.mResourceSeenTimes.mfEarliest < time;
            });
    }
    for (const DialogResourceInfo* it = begin; it != end; ++it) {
        const MetaClassDescription* type = FindType(it->mResourceKey.mMetaClassDescriptionCrc);
        if (type == nullptr) continue;
        const ResourceSeenTimes& seen = it->mResourceSeenTimes;
        if (request.mWindow > 0.0f && request.mWindow + request.mStartTime < seen.mfEarliest) break;
        if (request.mStartTime > seen.mfLatest) continue;  // no longer needed
        Request load;
        load.mAddress = ResourceAddress(it->mResourceKey.mResourceName);
        load.mpType = type;
        load.mDelay = std::max(0.0f, seen.mfEarliest - request.mStartTime + request.mTimeOffset);
        if (request.mbTimed) {
            load.mDeadline = std::max(0.0f, seen.mfLatest - request.mStartTime + request.mTimeOffset);
            load.mPriority = 0;
        } else {
            load.mDeadline = -1.0f;
            load.mPriority = request.mbWait ? 0 : -1;
        }
        load.mBatchOffset = request.mBatchOffset;
        batch.mRequests.push_back(load);
    }
    Submit(batch);
    if (request.mbWait) Wait(batch);

    cache.push_front(request.mStartNode);
    if (static_cast<int>(cache.size()) > kStartNodeCacheSize) cache.pop_back();
    return true;
}
