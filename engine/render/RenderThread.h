#pragma once
// The hand-over of built frames from the main thread to the render thread, which executes and presents them
// on the GL context while the main thread builds the next one. Four frame records rotate: one is built on
// the calling side, up to three are in the render thread's hands. The GL context belongs to one thread at a
// time and is handed over through the device (AcquireThread / ReleaseThread). When no frame comes for
// 0.05 s the render thread draws overlay frames of its own (RenderOverlay). With the hand-over switched off
// (gMultithreadRenderEnable) SubmitCurrentFrame prepares, executes and presents the frame on the calling
// thread. docs/render.md, "The render thread", tells who holds the context when.
#include <atomic>
#include <cstdint>

#include "foundation/threads/CriticalSection.h"
#include "render/RenderFrameUpdateList.h"

class LinearHeap;
class RenderFrame;

enum RenderThreadLockType : int32_t {
    eRenderThreadLock_RenderTarget = 0,
};

// The hand-over switch; true at start. Changed through RenderThread::SetMutlithreadEnabled.
extern std::atomic<bool> gMultithreadRenderEnable;

// What the render thread calls outside itself, as plain functions so that tests install doubles (a device
// that records hand-overs and presents, an update list that fails). The defaults are the engine's own.
struct RenderThreadServices {
    void (*mpAcquireThread)();
    void (*mpReleaseThread)();
    void (*mpPresent)();
    // Executes `frame` and then `second` (may be null); true when something was drawn and is to be
    // presented. The default is RenderFrame::Execute.
    bool (*mpExecute)(RenderFrame* frame, RenderFrame* second);
    // Applies an update list: 0 ready, 1 not ready, -1 failed (RenderFrameUpdateList::BeginFrame).
    int (*mpPrepareList)(RenderFrameUpdateList& list, RenderUpdateListResult& result,
                         RenderFrameWaitMode mode, unsigned frameIndex);
    void (*mpEndList)(RenderFrameUpdateList& list, unsigned frameIndex);
    // Frees what no frame up to `frame` (and no GPU frame after `gpuFrame`) uses any more.
    void (*mpReleaseResources)(unsigned frame, unsigned gpuFrame);
    unsigned (*mpGetCompletedFrameIndex)();
    // Memory reclaims after failed frames: the doubled sizes, clamped to at least 32 MiB.
    bool (*mpHasSeparateVram)();
    void (*mpReclaimVram)(uint64_t bytes);
    void (*mpReclaimMemory)(uint64_t bytes);

    static RenderThreadServices sServices;
    static const RenderThreadServices kDefaults;
};

class RenderThread {
public:
    static constexpr uint32_t kFirstFrameIndex = 2;
    static constexpr int kNumFrames = 4;
    static constexpr int kMaxFailures = 5;  // a record failing once more is dropped
    static constexpr uint64_t kMinimumReclaim = 0x2000000;

    static void Initialize();
    static void Shutdown();

    // Opens a RenderFrame on the current record (nesting onto a fresh record when one is open); false when
    // none was opened (no context, a submit in progress, three nested frames).
    static bool BeginFrame();
    static void EndFrame();
    static bool IsInFrame();
    static void SubmitCurrentFrame();
    // Main thread, before it builds a frame: true when the frame can be built and submitted without waiting
    // for the render thread. Waits for a record while the render thread has had every record for less than
    // kFrameDeadlineSeconds; past that it says once that the render thread is late and answers false, after
    // a wait of 20 ms at most, until a record is free again. Its caller goes on (reads input, runs the game)
    // and builds no frame meanwhile. The other waits for the render thread say the same once, and go on
    // waiting.
    static bool ReadyForFrame();
    static constexpr double kFrameDeadlineSeconds = 3.0;
    // True from that report until the render thread gives a record back.
    static bool IsLate();
    // Waits until the render thread has given back every record, then takes the GL context.
    static void FinishFrame();
    static void CheckFailedFrames();
    static void DestroyPendingResources();
    static void Resume();
    static void SuspendDevice() {}
    static void ResumeDevice() {}
    static void SetMutlithreadEnabled(bool enabled);
    static bool IsMultithreadEnabled();
    static bool IsInitialized();
    static bool IsRenderThread();
    static bool IsMainThread();
    static int GetCPU() { return 2; }
    // Lock type 0 while the module exists; null for other types or without it.
    static CriticalSection* GetLock(RenderThreadLockType type);
    static LinearHeap* GetCurrentHeap();
    static RenderFrame* GetCurrentFrame();
    static RenderFrameUpdateList* GetCurrentResourceUpdateList();
    static unsigned GetCurrentFrameIndex();

    // Overlay passes stop (a running pass is waited out) before the overlay runtime frees its entries, and
    // start again when it is created.
    static void StopOverlayPasses();
    static void StartOverlayPasses();

    // For tests and diagnostics: records in each place, the semaphore counts, frames in flight.
    struct Counts {
        int mFree = 0, mFailed = 0, mSubmitted = 0, mHeld = 0;
        int mFreeSemaphore = 0, mSubmittedSemaphore = 0, mInFlight = 0, mDepth = 0;
        int mDropped = 0;   // records dropped after failing six times, since Initialize
        int mRetained = 0;  // 1 while the render thread keeps a record for redrawing
    };
    static Counts GetCounts();
    // Main-thread wait inside SubmitCurrentFrame since Initialize, in seconds.
    static double GetSubmitWaitSeconds();
};
