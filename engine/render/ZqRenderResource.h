#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/CriticalSection.h"
#include "scene/LinkedList.h"

class RenderFrameUpdateList;

// A resource with an explicit owner that holds GPU objects (textures, fonts). Its owner destroys it through
// Destroy from any thread; the main thread then runs OnDestroyFromMainThread and stamps it with the frame
// it is building, and the render thread runs OnDestroyFromRenderThread and deletes it once every frame up to
// that one (and every frame that used it or what it owns) has finished executing. The manager also
// announces device resets to every live resource. docs/render-resources.md has the lists, locks, threads
// and the lifetime rule.
class ZqRenderResource : public ListNode<ZqRenderResource, 0> {
public:
    enum RenderResourceList : int32_t {
        eList_None = -1,
        eList_Live = 0,
        eList_LiveDuringReset = 1,  // made while a device reset was being announced
        eList_PendingRenderThread = 2,
        eList_PendingMainThread = 3,  // destroyed on a thread that is neither the main nor the render thread
        eList_Count = 4,
    };
    enum : uint32_t {
        kFlag_DestroyRequested = 1,
        kFlag_NoGPUWait = 2,  // holds nothing the GPU must finish with: deleted at once on the main thread
    };
    static constexpr int32_t kThreadType_Render = 1;

    using List = LinkedList<ZqRenderResource, 0>;

    // One lock per list; no operation holds two at once.
    struct Manager {
        CriticalSection mLocks[eList_Count];
        List mLists[eList_Count];
        std::atomic<int32_t> mResetDepth{0};  // above 0 while a device reset is being announced
    };

    // Joins list 0, or list 1 while a reset is being announced; no list without a manager.
    ZqRenderResource();
    // Leaves whatever list it is in.
    virtual ~ZqRenderResource();
    ZqRenderResource(const ZqRenderResource&) = delete;
    ZqRenderResource& operator=(const ZqRenderResource&) = delete;

    virtual void OnDestroyFromMainThread() {}
    virtual void OnDestroyFromRenderThread() {}
    virtual void OnDevicePreReset() {}
    virtual void OnDevicePostReset() {}
    // A resource that owns render resources it deletes with itself (a font's pages) raises both frames to
    // the newest of what it owns: it goes only when they could go too. Render thread, or the deleting thread.
    virtual void RaiseToOwnedFrames(uint32_t& lastUsedFrame, uint32_t& gfxBusyFrame) const {
        (void)lastUsedFrame;
        (void)gfxBusyFrame;
    }

    static void Initialize();
    // Frees the manager (deletes no resource).
    static void Shutdown();

    // Releases a resource from any thread; null does nothing.
    static void Destroy(ZqRenderResource* resource);
    // Main thread: finishes destructions requested on other threads.
    static void UpdateDestroyedResources();
    // Render thread: deletes the pending resources whose last-used frame is at most `frame` and whose
    // GPU-busy frame is at most `gpuFrame`, counting what each owns (RaiseToOwnedFrames). `frame` is the
    // newest frame that no frame still queued, failed, retained or executing can be.
    static void DeletePendingFromRenderThread(uint32_t frame, uint32_t gpuFrame);
    // Waits for the resource's GPU frame (unless it needs no wait) and deletes it.
    static void DestroyFromRenderThread(ZqRenderResource* resource);

    static void SetUsedOnFrame(ZqRenderResource* resource, uint32_t frame);
    // Marks the resource used on the list's frame and, when the render thread executes the list, busy on the
    // GPU frame then being recorded.
    static void SetGFXBusyOnFrame(ZqRenderResource* resource, RenderFrameUpdateList& list);
    // Render thread: the GPU frame that last used the resource (may lower it).
    static void SetGFXBusyOnFrame(ZqRenderResource* resource, uint32_t gpuFrame);
    bool IsGFXBusyThisFrame() const;
    void WaitUntilGFXNotBusy() const;

    // For resources embedded in another resource that deletes them itself: flag 1 and the main-thread hook.
    void _QueueForDestruction();
    static Manager* _GetManager() { return smManager; }

    // Each under the lock of the list it touches.
    void _AddToList(Manager& manager, RenderResourceList list);
    void _RemoveFromList(Manager& manager);
    // Exchanges `list` with the manager's list when that is non-empty; every element of `list` ends in no
    // list.
    static void _SwapList(Manager& manager, List& list, RenderResourceList which);
    // Moves the elements of `list`, in order, to the tail of the manager's list.
    static void _AppendList(Manager& manager, List& list, RenderResourceList which);

    static void DevicePreReset();
    static void DevicePostReset();

    uint32_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_relaxed); }
    uint32_t GetGFXBusyFrame() const { return mGFXBusyFrame.load(std::memory_order_relaxed); }
    // Both frames with those of what the resource owns.
    void GetFramesWithOwned(uint32_t& lastUsedFrame, uint32_t& gfxBusyFrame) const;
    int32_t GetListIndex() const { return mListIndex.load(std::memory_order_relaxed); }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t flags) { mFlags |= flags; }

    std::atomic<uint32_t> mLastUsedFrame{0};  // only raised
    std::atomic<int32_t> mListIndex{eList_None};
    uint32_t mFlags = 0;
    std::atomic<uint32_t> mGFXBusyFrame{0};

    static Manager* smManager;
};
