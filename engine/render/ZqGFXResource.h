#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/CriticalSection.h"
#include "scene/LinkedList.h"

// A reference-counted object that owns GPU memory (mesh buffers, vertex states, parameter buffers). When the
// last reference goes it moves to the released list, and the render thread deletes it once neither a frame
// still being built or executed nor a GPU frame in flight can use it. docs/render-resources.md describes the
// two clocks and the lists.
class ZqGFXResource : public ListNode<ZqGFXResource, 0> {
public:
    enum : int32_t { kListNone = -1, kListLive = 0, kListReleased = 1 };

    // Needs the resource context (between ZqGFXResourceUtil::Initialize and Shutdown); joins the live list.
    ZqGFXResource();
    // Unlinking is done by whoever deletes the resource.
    virtual ~ZqGFXResource() = default;
    ZqGFXResource(const ZqGFXResource&) = delete;
    ZqGFXResource& operator=(const ZqGFXResource&) = delete;

    // Adds delta to the count and returns the new count. At zero: OnDestroyed, then the resource joins the
    // released list (or is deleted at once when the context is gone). A released resource must not be
    // referenced again.
    int ModifyRefCount(int delta);
    // Called when the count reaches zero, before the resource is queued.
    virtual void OnDestroyed() {}

    uint32_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_relaxed); }
    uint32_t GetGFXUsedFrame() const { return mGFXUsedFrame; }
    int32_t GetListIndex() const { return mListIndex; }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

    std::atomic<uint32_t> mLastUsedFrame{0};  // only raised
    uint32_t mGFXUsedFrame = 0;               // only raised, render thread only
    int32_t mListIndex = kListLive;           // changed under the context lock
    std::atomic<int32_t> mRefCount{0};
};

inline void PtrModifyRefCount(ZqGFXResource* resource, int delta) {
    resource->ModifyRefCount(delta);
}

using ZqGFXResourceList = LinkedList<ZqGFXResource, 0>;

// The bookkeeping of every GPU resource: one lock over both lists.
struct ZqGFXResourceContext {
    CriticalSection mLock;
    ZqGFXResourceList mLists[2];  // live, released

    static ZqGFXResourceContext* mpResourceContext;
};

namespace ZqGFXResourceUtil {
// Creates the context unless one exists.
void Initialize();
// Deletes every released resource (and what their deletion releases), detaches the live ones without
// deleting them and frees the context; from then on a release deletes at once.
void Shutdown();
// Raises the last-used frame (never lowers it). Any thread.
void SetUsedOnFrame(ZqGFXResource& resource, uint32_t frame);
// Raises the GPU-used frame. Render thread only.
void SetGFXUsedOnFrame(ZqGFXResource& resource, uint32_t gpuFrame);
// Deletes each released resource whose last-used frame is at most `frame` and whose GPU-used frame is at
// most `gpuFrame`, repeating while deletions release more; the others keep their order behind resources
// released meanwhile. Render thread, after each executed frame. Allocates nothing.
void DestroyPendingResources(uint32_t frame, uint32_t gpuFrame);
// Deletes every released resource at once, whatever its frames.
void Reset();
}  // namespace ZqGFXResourceUtil
