#include "render/RenderThread.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <thread>

#include "containers/IntrusiveList.h"
#include "foundation/Metrics.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/threads/Thread.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "platform/posix/PlatformSemaphore.h"
#include "reflection/Console.h"
#include "render/GFXPlatform.h"
#include "render/GFXUtility.h"
#include "render/GameRender.h"
#include "render/RenderContextHost.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderGeometry.h"
#include "render/RenderOverlay.h"
#include "render/ZqEffectCache.h"
#include "render/ZqGFXResource.h"
#include "render/ZqRenderResource.h"
#include "render/ZqRenderTarget.h"
#include "resource/ObjCacheMgr.h"
#include "resource/preload/PreloadPackage.h"

std::atomic<bool> gMultithreadRenderEnable{true};

namespace {

constexpr int kFramePageSize = 0x100000;
constexpr int kOverlayPageSize = 0x8000;
constexpr int kSpinCount = 4000;
constexpr unsigned kIdleWaitMs = 20;
constexpr int kRetryWaitMs = 4;
constexpr double kOverlayPassSeconds = 0.05;
constexpr ThreadType kThreadType_Render = 1;
constexpr double kLateReportSeconds = RenderThread::kFrameDeadlineSeconds;

struct RenderThreadFrame {
    RenderThreadFrame* mpPrev = nullptr;
    RenderThreadFrame* mpNext = nullptr;
    LinearHeap mHeap{kFramePageSize};
    RenderFrameUpdateList* mpUpdateList = nullptr;
    RenderFrame* mpFrame = nullptr;
    RenderUpdateListResult mResult;
    int32_t mState = 0;  // -1 in a thread's hands, 0 free, 1 failed, 2 submitted
    std::atomic<int32_t> mFailCount{0};
    uint32_t mFrameIndex = 0;
    bool mInFrame = false;
    // Render thread only: handed back to the calling side as failed (or behind a failed one) and not
    // executed since. Such a record comes back later than frames submitted meanwhile.
    bool mFailedOut = false;
};

using FrameList = IntrusiveList<RenderThreadFrame>;

void SetFrameStates(FrameList& list, int32_t state) {
    for (RenderThreadFrame* f = list.mpHead; f != nullptr; f = f->mpNext) f->mState = state;
}

// A semaphore whose count can be read for diagnostics.
class CountingSemaphore {
public:
    explicit CountingSemaphore(int count) : mSemaphore(count), mCount(count) {}
    void Wait() {
        mSemaphore.Wait();
        mCount.fetch_sub(1, std::memory_order_acq_rel);
    }
    bool TimedWait(unsigned ms) {
        if (!mSemaphore.TimedWait(ms)) return false;
        mCount.fetch_sub(1, std::memory_order_acq_rel);
        return true;
    }
    void Post(int n = 1) {
        if (n <= 0) return;
        mCount.fetch_add(n, std::memory_order_acq_rel);
        mSemaphore.Post(n);
    }
    int Count() const { return mCount.load(std::memory_order_acquire); }

private:
    PlatformSemaphore mSemaphore;
    std::atomic<int> mCount;
};

class Lock {
public:
    explicit Lock(CriticalSection& cs) : mGuard(&cs) {}

private:
    CriticalSectionGuard mGuard;
};

// On the error stream, where a player's terminal or a test's log shows it, and on the console.
void SayLateness(const char* line) {
    std::fputs(line, stderr);
    if (ConsoleBase::pgCon != nullptr) Console_Printf("%s", line);
}

double Seconds(uint64_t from, uint64_t to) {
    return to > from ? double(to - from) * TimeStamp::SecondsPerCycle() : 0.0;
}

}  // namespace

struct RenderThreadContext {
    RenderThreadContext();
    ~RenderThreadContext();

    RenderThreadFrame mFrames[RenderThread::kNumFrames];
    LinearHeap mOverlayHeap{kOverlayPageSize};
    RenderThreadFrame* mFrameStack[RenderThread::kNumFrames] = {};
    FrameList mFreeFrames;
    FrameList mFailedFrames;
    FrameList mSubmittedFrames;
    CriticalSection mFreeLock;
    CriticalSection mFailedLock;
    CriticalSection mSubmittedLock;
    int32_t mFrameStackDepth = 0;
    FrameList mHeldFrames;
    int32_t mFinishDepth = 0;
    CountingSemaphore mSubmittedSemaphore{0};
    CountingSemaphore mFreeSemaphore{3};
    CountingSemaphore mContextSemaphore{0};
    std::atomic<int32_t> mFramesInFlight{0};
    CriticalSection mRenderTargetLock;
    int32_t mGuardCount = 0;
    // Failed records the calling side has taken and not yet submitted again (they come back to no list).
    int32_t mTakenFailed = 0;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mMainWantsContext{false};
    std::atomic<bool> mMainFinishing{false};
    std::atomic<bool> mMainHoldsContext{true};
    std::atomic<bool> mRenderHoldsContext{false};

    // Overlay passes: held by the thread that builds and executes an overlay frame; stopped while the
    // overlay runtime frees its entries.
    CriticalSection mOverlayPassLock;
    // The constant targets' entries of the render thread's overlay frames (its own): taken from the main
    // thread's state before the thread starts, then from each frame it is handed, whose builder read that
    // state. When overlay passes start the main thread hands a fresh reading over under the leaf lock
    // (never the overlay pass lock, which a pass holds while it waits for the context the main thread has).
    ZqRenderTargetConstants mOverlayConstants;
    CriticalSection mConstantsLock;
    ZqRenderTargetConstants mHandedConstants;
    std::atomic<bool> mConstantsHanded{false};
    std::atomic<bool> mOverlaysStopped{false};
    std::atomic<int> mDropped{0};
    std::atomic<int> mRetained{0};
    double mSubmitWaitSeconds = 0.0;
    uint64_t mLastLocalSubmit = 0;
    // Main thread: since when every record has been in the render thread's hands (0 while one is free), and
    // whether that has been reported; the report comes once until a record is free again.
    uint64_t mAllRecordsBusySince = 0;
    bool mLateReported = false;

    static int ThreadFunction(void* data);
    void Loop();

    RenderThreadFrame* Current() { return mFrameStack[mFrameStackDepth]; }
    void ReleaseContextFromMain();
    void TakeContextOnMain();
    void ReleaseContextFromRender();
    // False when the pass was given up while waiting (nothing to execute and the pass is not wanted).
    bool TakeContextOnRender(bool haveRecord);
    void GiveBack(RenderThreadFrame* frame);
    void SubmitList(FrameList& list);
    RenderThreadFrame* PopFinishedFrame(unsigned ms);
    void ExecuteHere(RenderThreadFrame* frame);
    // Main thread. True when a record is free (or comes back within `ms`); the record stays free.
    bool PeekFreeRecord(unsigned ms);
    // Says once that the render thread is late when it has finished nothing since `since` for the deadline;
    // true then.
    bool ReportIfLate(uint64_t since);
    // Since when the render thread has kept every record, or else now.
    uint64_t BusySince() const { return mAllRecordsBusySince != 0 ? mAllRecordsBusySince : TimeStamp::GetCycles(); }
    // A record came back: the lateness is over.
    void CaughtUp();
    // Waits on `s` in slices, saying once that the render thread is late when it is.
    void WaitReportingLateness(CountingSemaphore& s);
};

namespace {

// Read by any thread (the hooks below ask whether the render thread runs), written by the main thread.
std::atomic<RenderThreadContext*> mpContext{nullptr};
Thread* mpThread = nullptr;
uint32_t mNextFrameIndex = RenderThread::kFirstFrameIndex;

void PrepareFrame(RenderThreadFrame& f, uint32_t index) {
    f.mHeap.FreeAll();
    f.mFrameIndex = index;
    f.mResult = RenderUpdateListResult();
    f.mpFrame = nullptr;
    f.mpUpdateList = f.mHeap.New<RenderFrameUpdateList>(f.mHeap, index);
    f.mFailCount.store(0, std::memory_order_relaxed);
    f.mInFrame = false;
}

uint64_t Doubled(uint64_t bytes) {
    return std::max<uint64_t>(2 * bytes, RenderThread::kMinimumReclaim);
}

// Reclaims memory for the failed records and restarts their update lists' failed jobs. A record that has
// failed more than five times has its work dropped: its list's clean-up runs, nothing of it is presented.
void ProcessFailedFrames(FrameList& list) {
    uint64_t heap = 0, vram = 0;
    for (RenderThreadFrame* f = list.mpHead; f != nullptr; f = f->mpNext) {
        heap += uint64_t(std::max<int32_t>(int32_t(f->mResult.mFailedHeapAllocationSize), 0));
        vram += uint64_t(std::max<int32_t>(int32_t(f->mResult.mFailedVramAllocationSize), 0));
    }
    RenderThreadServices& s = RenderThreadServices::sServices;
    if (s.mpHasSeparateVram())
        s.mpReclaimVram(Doubled(vram));
    else
        heap += vram;
    s.mpReclaimMemory(Doubled(heap));
    for (RenderThreadFrame* f = list.mpHead; f != nullptr; f = f->mpNext) {
        if (f->mpUpdateList == nullptr) continue;
        if (f->mFailCount.load(std::memory_order_acquire) > RenderThread::kMaxFailures) {
            if (ConsoleBase::pgCon != nullptr)
                Console_Printf(
                    "render thread: frame %u failed %d times (heap %u bytes, video memory %u bytes); "
                    "its work is dropped\n",
                    f->mFrameIndex, int(f->mFailCount.load()), f->mResult.mFailedHeapAllocationSize,
                    f->mResult.mFailedVramAllocationSize);
            s.mpEndList(*f->mpUpdateList, f->mFrameIndex);
            f->mpUpdateList = nullptr;
            f->mpFrame = nullptr;
            if (mpContext != nullptr) mpContext.load()->mDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        f->mpUpdateList->ResubmitFailedJobs();
    }
}

// The engine's defaults.
void DeviceAcquire() {
    RenderDevice::AcquireThread();
}
void DeviceRelease() {
    RenderDevice::ReleaseThread();
}
void DevicePresent() {
    RenderDevice::Present();
}
bool ExecuteFrames(RenderFrame* frame, RenderFrame* second) {
    if (frame == nullptr) return false;
    RenderFrameExecuteParams params;
    params.mpSecondFrame = second;
    return frame->Execute(params);
}
int PrepareList(RenderFrameUpdateList& list, RenderUpdateListResult& result, RenderFrameWaitMode mode,
                unsigned index) {
    return list.BeginFrame(result, mode, index);
}
void EndList(RenderFrameUpdateList& list, unsigned index) {
    list.EndFrame(index);
}
void ReleaseResources(unsigned frame, unsigned gpuFrame) {
    ZqEffectCache::UpdateRenderThread(frame, gpuFrame);
    RenderGeometry::EndFrame(frame);
    ZqGFXResourceUtil::DestroyPendingResources(frame, gpuFrame);
    ZqRenderResource::DeletePendingFromRenderThread(frame, gpuFrame);
}
unsigned CompletedFrame() {
    return GFXUtility::GetCompletedFrameIndex(false);
}
bool SeparateVram() {
    return GFXUtility::GetMemoryStats().mTotalVram > 0;
}
void ReclaimVram(uint64_t bytes) {
    if (ObjCacheMgr::spGlobalObjCache != nullptr) ObjCacheMgr::spGlobalObjCache->ReclaimVram(bytes, true);
}
void ReclaimMemory(uint64_t bytes) {
    if (ObjCacheMgr::spGlobalObjCache != nullptr)
        ObjCacheMgr::spGlobalObjCache->ReclaimMemory(bytes, HeapType(-1), nullptr, true);
}

// The hooks of the lower floors, filled while this file is statically initialised. The thread that draws
// (the render thread, or the main thread with the hand-over off) runs render jobs while it waits for them.
bool IsRenderThreadHook() {
    return mpContext != nullptr && RenderThread::IsRenderThread();
}
void FinishRenderFrameHook() {
    RenderThread::SubmitCurrentFrame();
    RenderThread::FinishFrame();
    RenderThread::Resume();
}
void DestroyPendingHook() {
    if (RenderThread::IsMainThread()) RenderThread::DestroyPendingResources();
}
// A list's wait for a texture gives up once the render thread is told to stop.
bool RenderThreadStopping() {
    RenderThreadContext* c = mpContext;
    return c != nullptr && !c->mRunning.load(std::memory_order_acquire);
}
bool InstallHooks() {
    JobScheduler::spIsRenderThread = &IsRenderThreadHook;
    PreloadPackage::SetFinishRenderFrame(&FinishRenderFrameHook);
    ObjCacheMgr::spDestroyPendingRenderResources = &DestroyPendingHook;
    return true;
}
[[maybe_unused]] const bool sRenderThreadHooks = InstallHooks();

}  // namespace

const RenderThreadServices RenderThreadServices::kDefaults = {
    &DeviceAcquire,    &DeviceRelease,  &DevicePresent, &ExecuteFrames, &PrepareList,   &EndList,
    &ReleaseResources, &CompletedFrame, &SeparateVram,  &ReclaimVram,   &ReclaimMemory,
};
RenderThreadServices RenderThreadServices::sServices = RenderThreadServices::kDefaults;

// ---- The context.

RenderThreadContext::RenderThreadContext() {
    InitializeCriticalSectionAndSpinCount(&mFreeLock, kSpinCount);
    InitializeCriticalSectionAndSpinCount(&mFailedLock, kSpinCount);
    InitializeCriticalSectionAndSpinCount(&mSubmittedLock, kSpinCount);
    InitializeCriticalSectionAndSpinCount(&mRenderTargetLock, kSpinCount);
    InitializeCriticalSection(&mOverlayPassLock);
    InitializeCriticalSection(&mConstantsLock);
    mFrames[0].mState = -1;
    mFrameStack[0] = &mFrames[0];
    for (int i = 1; i < RenderThread::kNumFrames; ++i) {
        mFrames[i].mState = 0;
        mFreeFrames.Append(&mFrames[i]);
    }
}

RenderThreadContext::~RenderThreadContext() {
    DeleteCriticalSection(&mOverlayPassLock);
    DeleteCriticalSection(&mConstantsLock);
    DeleteCriticalSection(&mRenderTargetLock);
    DeleteCriticalSection(&mSubmittedLock);
    DeleteCriticalSection(&mFailedLock);
    DeleteCriticalSection(&mFreeLock);
}

bool RenderThreadContext::PeekFreeRecord(unsigned ms) {
    if (!mFreeSemaphore.TimedWait(ms)) return false;
    mFreeSemaphore.Post();
    return true;
}

bool RenderThreadContext::ReportIfLate(uint64_t since) {
    const double late = Seconds(since, TimeStamp::GetCycles());
    if (late < kLateReportSeconds) return false;
    if (!mLateReported) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "render thread: the render thread has not finished a frame for %d s; no frame is built until "
                      "it does\n",
                      int(late));
        SayLateness(line);
    }
    mLateReported = true;
    return true;
}

void RenderThreadContext::CaughtUp() {
    if (mLateReported) {
        char line[96];
        std::snprintf(line, sizeof line, "render thread: the render thread finished a frame again after %.1f s\n",
                      Seconds(mAllRecordsBusySince, TimeStamp::GetCycles()));
        SayLateness(line);
    }
    mAllRecordsBusySince = 0;
    mLateReported = false;
}

void RenderThreadContext::WaitReportingLateness(CountingSemaphore& s) {
    const uint64_t since = BusySince();
    while (!s.TimedWait(kIdleWaitMs)) ReportIfLate(since);
}

void RenderThreadContext::ReleaseContextFromMain() {
    mMainWantsContext.store(false, std::memory_order_release);
    if (mMainHoldsContext.load(std::memory_order_acquire)) {
        RenderThreadServices::sServices.mpReleaseThread();
        mMainHoldsContext.store(false, std::memory_order_release);
        mContextSemaphore.Post();
    }
}

void RenderThreadContext::TakeContextOnMain() {
    mMainWantsContext.store(true, std::memory_order_release);
    if (!mMainHoldsContext.load(std::memory_order_acquire)) {
        WaitReportingLateness(mContextSemaphore);
        RenderThreadServices::sServices.mpAcquireThread();
        mMainHoldsContext.store(true, std::memory_order_release);
    }
}

void RenderThreadContext::ReleaseContextFromRender() {
    if (mRenderHoldsContext.load(std::memory_order_acquire)) {
        RenderThreadServices::sServices.mpReleaseThread();
        mRenderHoldsContext.store(false, std::memory_order_release);
        mContextSemaphore.Post();
    }
}

bool RenderThreadContext::TakeContextOnRender(bool haveRecord) {
    if (mRenderHoldsContext.load(std::memory_order_acquire)) return true;
    // The calling side may keep the context for long (the hand-over switched off, a device shutdown): a pass
    // without a record is given up then rather than waiting with an overlay frame built.
    while (!mContextSemaphore.TimedWait(kIdleWaitMs)) {
        if (haveRecord) continue;
        if (!mRunning.load(std::memory_order_acquire) ||
            !gMultithreadRenderEnable.load(std::memory_order_acquire) ||
            mOverlaysStopped.load(std::memory_order_acquire))
            return false;
    }
    RenderThreadServices::sServices.mpAcquireThread();
    mRenderHoldsContext.store(true, std::memory_order_release);
    return true;
}

void RenderThreadContext::GiveBack(RenderThreadFrame* frame) {
    {
        Lock lock(mFreeLock);
        frame->mState = 0;
        mFreeFrames.Append(frame);
    }
    mFreeSemaphore.Post();
    mFramesInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

void RenderThreadContext::SubmitList(FrameList& list) {
    const int n = list.mCount;
    if (n == 0) return;
    mFramesInFlight.fetch_add(n, std::memory_order_acq_rel);
    {
        Lock lock(mSubmittedLock);
        SetFrameStates(list, 2);
        mSubmittedFrames.Append(list);
    }
    mSubmittedSemaphore.Post(n);
}

RenderThreadFrame* RenderThreadContext::PopFinishedFrame(unsigned ms) {
    if (ms != 0) {
        if (!mFreeSemaphore.TimedWait(ms)) return nullptr;
    } else {
        WaitReportingLateness(mFreeSemaphore);
    }
    for (;;) {
        {
            Lock lock(mFreeLock);
            if (RenderThreadFrame* f = mFreeFrames.PopHead()) {
                f->mState = -1;
                return f;
            }
        }
        // The post came from a failed record: resubmit all failed records (one post is already taken).
        FrameList failed;
        {
            Lock lock(mFailedLock);
            failed = mFailedFrames.TakeAll();
        }
        SetFrameStates(failed, -1);
        for (int i = 1; i < failed.mCount; ++i) mFreeSemaphore.Wait();
        mTakenFailed += failed.mCount;
        if (failed.mCount > 0) ProcessFailedFrames(failed);
        mTakenFailed -= failed.mCount;
        // The render thread needs the context for them, and this thread is about to wait for it.
        ReleaseContextFromMain();
        SubmitList(failed);
        WaitReportingLateness(mFreeSemaphore);
    }
}

// The hand-over switched off: the calling thread prepares, executes and presents the frame itself, with the
// overlays drawn over it.
void RenderThreadContext::ExecuteHere(RenderThreadFrame* f) {
    RenderThreadServices& s = RenderThreadServices::sServices;
    const uint64_t now = TimeStamp::GetCycles();
    const float dt = mLastLocalSubmit != 0 ? float(Seconds(mLastLocalSubmit, now)) : 0.0f;
    mLastLocalSubmit = now;
    CriticalSectionGuard overlays(&mOverlayPassLock);
    RenderFrame* ready = nullptr;
    bool prepared = f->mpUpdateList == nullptr;
    while (!prepared && f->mpUpdateList != nullptr) {
        const int result =
            s.mpPrepareList(*f->mpUpdateList, f->mResult, eRenderFrameWait_Block, f->mFrameIndex);
        if (result != -1) {
            prepared = true;
            break;
        }
        f->mFailCount.fetch_add(1, std::memory_order_acq_rel);
        FrameList one;
        one.Append(f);
        ProcessFailedFrames(one);
        one.PopHead();
    }
    if (prepared) ready = f->mpFrame;

    LinearHeap& heap = mOverlayHeap;
    ZqRenderTargetContext* targets = heap.New<ZqRenderTargetContext>(heap);
    RenderFrameUpdateList* overlayList = heap.New<RenderFrameUpdateList>(heap, f->mFrameIndex);
    RenderFrame* overlay = heap.New<RenderFrame>(heap, f->mFrameIndex, *overlayList);
    int overlayResult = 1;
    if (targets != nullptr && overlayList != nullptr && overlay != nullptr &&
        !mOverlaysStopped.load(std::memory_order_acquire)) {
        overlayResult = RenderOverlay::UpdateRenderThread(*overlay, *targets, dt, true, 0.0f);
        overlay->Finalize(*targets);
        RenderUpdateListResult ignored;
        if (s.mpPrepareList(*overlayList, ignored, eRenderFrameWait_Block, f->mFrameIndex) != 0)
            overlay = nullptr;
    } else {
        overlay = nullptr;
    }
    bool presented = false;
    if (ready != nullptr)
        presented = s.mpExecute(ready, overlay);
    else if (overlayResult == 2 && overlay != nullptr)
        presented = s.mpExecute(overlay, nullptr);
    else if (overlay != nullptr)
        overlay->Clear();
    if (overlayList != nullptr) s.mpEndList(*overlayList, f->mFrameIndex);
    if (f->mpUpdateList != nullptr) {
        s.mpEndList(*f->mpUpdateList, f->mFrameIndex);
        f->mpUpdateList = nullptr;
    }
    if (presented) s.mpPresent();
    s.mpReleaseResources(f->mFrameIndex, s.mpGetCompletedFrameIndex());
    heap.FreeAll();
}

int RenderThreadContext::ThreadFunction(void* data) {
    static_cast<RenderThreadContext*>(data)->Loop();
    if (RenderContextHost* host = RenderContextHost::Installed()) host->ThreadEnding();
    return 0;
}

void RenderThreadContext::Loop() {
    RenderThreadServices& s = RenderThreadServices::sServices;
    RenderThreadFrame* kept = nullptr;   // K: retained for redrawing
    RenderThreadFrame* retry = nullptr;  // R: not ready, tried again
    uint32_t passIndex = 1;
    uint32_t lastPresented = 1;
    uint64_t passClock = TimeStamp::GetCycles();
    uint64_t frameClock = passClock;
    for (;;) {
        // 1. Choose the record.
        RenderThreadFrame* chosen = nullptr;
        bool signalled = false;
        double dt = 0.0;
        if (retry != nullptr) {
            TimeStamp::GetTimeSource().SleepMilliseconds(kRetryWaitMs);
            if (!mRunning.load(std::memory_order_acquire)) break;
            dt = Seconds(passClock, TimeStamp::GetCycles());
            signalled = true;
            chosen = retry;
            retry = nullptr;
        } else {
            bool stop = false;
            for (;;) {
                const bool got = mSubmittedSemaphore.TimedWait(kIdleWaitMs);
                if (!mRunning.load(std::memory_order_acquire)) {
                    stop = true;
                    break;
                }
                dt = Seconds(passClock, TimeStamp::GetCycles());
                // With the hand-over off the calling thread draws; this thread only idles.
                const bool idle = !gMultithreadRenderEnable.load(std::memory_order_acquire) && !got;
                if (got || (dt >= kOverlayPassSeconds && !idle)) {
                    signalled = got;
                    break;
                }
                if (kept != nullptr && mMainFinishing.load(std::memory_order_acquire)) {
                    GiveBack(kept);
                    kept = nullptr;
                    mRetained.store(0, std::memory_order_release);
                }
                if (mMainWantsContext.load(std::memory_order_acquire)) ReleaseContextFromRender();
            }
            if (stop) break;
            if (signalled) {
                Lock lock(mSubmittedLock);
                chosen = mSubmittedFrames.PopHead();
                if (chosen != nullptr) chosen->mState = -1;
            }
        }
        if (chosen != nullptr) passIndex = chosen->mFrameIndex;
        passClock = TimeStamp::GetCycles();

        // 2. The context, then the overlay frame, built and executed under the overlay pass lock. The overlay
        // reads the device's sizes, which the main thread changes only while it holds the context.
        EnterCriticalSection(&mOverlayPassLock);
        const float sinceFrame = float(Seconds(frameClock, passClock));
        if (signalled) frameClock = passClock;
        if (!TakeContextOnRender(chosen != nullptr)) {
            LeaveCriticalSection(&mOverlayPassLock);
            continue;
        }

        // 3. The overlay frame, its constant targets as the main thread handed them over last.
        if (mConstantsHanded.load(std::memory_order_acquire)) {
            CriticalSectionGuard handed(&mConstantsLock);
            mOverlayConstants = mHandedConstants;
            mConstantsHanded.store(false, std::memory_order_relaxed);
        }
        if (chosen != nullptr && chosen->mpFrame != nullptr)
            ZqRenderTargetUtil::CaptureConstants(mOverlayConstants, chosen->mpFrame->mRenderTargets);
        LinearHeap& heap = mOverlayHeap;
        ZqRenderTargetContext* targets = heap.New<ZqRenderTargetContext>(heap);
        RenderFrameUpdateList* overlayList = heap.New<RenderFrameUpdateList>(heap, passIndex);
        RenderFrame* overlay = heap.New<RenderFrame>(heap, passIndex, *overlayList);
        int overlayResult = 1;
        const bool overlaysOn = !mOverlaysStopped.load(std::memory_order_acquire);
        if (targets != nullptr && overlayList != nullptr && overlay != nullptr) {
            if (overlaysOn)
                overlayResult =
                    RenderOverlay::UpdateRenderThread(*overlay, *targets, float(dt), signalled, sinceFrame);
            overlay->Finalize(*targets, &mOverlayConstants);
        }
        if (!overlaysOn) overlay = nullptr;

        // 4. Render jobs and the render thread's callbacks.
        if (JobScheduler* scheduler = JobScheduler::Get();
            scheduler != nullptr && scheduler->GetRenderLimit() == 0)
            scheduler->ExecuteRenderJobs(0);
        if (JobCallbacks* callbacks = JobCallbacks::Get()) callbacks->CallCallbacks(kThreadType_Render);

        // 5. Prepare the chosen record.
        RenderThreadFrame* ready = nullptr;
        bool failed = false;
        if (chosen != nullptr) {
            int result = 0;
            if (chosen->mpUpdateList != nullptr)
                result =
                    s.mpPrepareList(*chosen->mpUpdateList, chosen->mResult, eRenderFrameWait_Poll, passIndex);
            if (result == -1) {
                chosen->mFailCount.fetch_add(1, std::memory_order_acq_rel);
                failed = true;
            } else if (result == 1) {
                retry = chosen;
            } else {
                ready = chosen;
                chosen->mFailedOut = false;
            }
        }
        bool presented = false;
        if (!failed) {
            RenderFrame* main = ready != nullptr ? ready->mpFrame : nullptr;
            // 6. The overlay frame's list.
            if (overlay != nullptr && overlayList != nullptr) {
                RenderUpdateListResult ignored;
                if (s.mpPrepareList(*overlayList, ignored, eRenderFrameWait_Block, passIndex) != 0)
                    overlay = nullptr;
            }
            // 7. Execute.
            bool executed = false;
            if (main != nullptr)
                executed = s.mpExecute(main, overlay);
            else if (overlayResult == 1 && kept != nullptr && kept->mpFrame != nullptr)
                executed = s.mpExecute(kept->mpFrame, overlay);
            else if (overlayResult == 2 && overlay != nullptr)
                executed = s.mpExecute(overlay, nullptr);
            else if (overlay != nullptr)
                overlay->Clear();
            if (overlayList != nullptr) s.mpEndList(*overlayList, passIndex);
            if (ready != nullptr && ready->mpUpdateList != nullptr) {
                s.mpEndList(*ready->mpUpdateList, passIndex);
                ready->mpUpdateList = nullptr;
            }
            if (executed) {
                s.mpPresent();
                presented = true;
            }
        } else if (overlayList != nullptr) {
            s.mpEndList(*overlayList, passIndex);
        }
        heap.FreeAll();
        LeaveCriticalSection(&mOverlayPassLock);

        // 8. Let resources go.
        if (ready != nullptr && presented) lastPresented = passIndex;
        const bool retain = ready != nullptr && ready->mpFrame != nullptr && !ready->mpFrame->mbToolFrame &&
                            !mMainFinishing.load(std::memory_order_acquire);
        uint32_t bound;
        if (kept != nullptr)
            bound = kept->mFrameIndex - 1;
        else if (retry != nullptr)
            bound = retry->mFrameIndex - 1;
        else
            bound = retain ? lastPresented - 1 : lastPresented;
        // Failed records are resubmitted behind frames the calling side submitted while they were on their
        // way back, so frames newer than a failed one may already have executed: nothing a failed record
        // may draw goes before it has executed.
        for (const RenderThreadFrame& f : mFrames)
            if (f.mFailedOut) bound = std::min(bound, f.mFrameIndex - 1);
        s.mpReleaseResources(bound, s.mpGetCompletedFrameIndex());
        if (mMainWantsContext.load(std::memory_order_acquire)) ReleaseContextFromRender();

        // 9. Hand records back.
        if (failed) {
            FrameList later;
            {
                Lock lock(mSubmittedLock);
                later = mSubmittedFrames.TakeAll();
            }
            SetFrameStates(later, -1);
            for (int i = 0; i < later.mCount; ++i) mSubmittedSemaphore.Wait();
            const int m = later.mCount;
            chosen->mFailedOut = true;
            for (RenderThreadFrame* f = later.mpHead; f != nullptr; f = f->mpNext) f->mFailedOut = true;
            {
                Lock lock(mFailedLock);
                chosen->mState = 1;
                mFailedFrames.Append(chosen);
                SetFrameStates(later, 1);
                mFailedFrames.Append(later);
            }
            mFreeSemaphore.Post(m + 1);
            mFramesInFlight.fetch_sub(m + 1, std::memory_order_acq_rel);
        } else if (ready == nullptr) {
            if (kept != nullptr && mMainFinishing.load(std::memory_order_acquire)) {
                GiveBack(kept);
                kept = nullptr;
            }
        } else if (retain) {
            if (kept != nullptr) GiveBack(kept);
            kept = ready;
        } else {
            GiveBack(ready);
        }
        mRetained.store(kept != nullptr ? 1 : 0, std::memory_order_release);
    }
    ReleaseContextFromRender();
}

// ---- The interface.

void RenderThread::Initialize() {
    if (mpContext != nullptr) return;
    // On one or two processors the render thread would only take time from the main thread.
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors != 0 && processors <= 2) gMultithreadRenderEnable.store(false, std::memory_order_release);
    mpContext = new RenderThreadContext();
    mpContext.load()->mRunning.store(true, std::memory_order_release);
    ThreadParams params;
    params.mName = "RenderThread";
    params.mpEntryFunction = &RenderThreadContext::ThreadFunction;
    params.mpUserData = mpContext;
    params.mThreadType = kThreadType_Render;
    params.mPrivileges = 0;
    params.mPriorityClass = 0;
    params.mStackSize = 0x40000;
    params.mTempBufferSize = 0x20000;
    params.mProcessorIndex = GetCPU();
    PrepareFrame(*mpContext.load()->Current(), mNextFrameIndex++);
    ZqRenderTargetUtil::CaptureConstants(mpContext.load()->mOverlayConstants);
    // The clock reads its timebase on first use; read it here, before both threads use it.
    TimeStamp::SecondsPerCycle();
    RenderFrameUpdateServices& lists = RenderFrameUpdateServices::sServices;
    if (lists.mpIsShuttingDown == RenderFrameUpdateServices::kDefaults.mpIsShuttingDown)
        lists.mpIsShuttingDown = &RenderThreadStopping;
    mpThread = Thread::Create(params);
    // The game render step builds its frames on the records from now on.
    GameRender::sFrameSource = {&RenderThread::BeginFrame,      &RenderThread::CheckFailedFrames,
                                &RenderThread::GetCurrentFrame, &RenderThread::GetCurrentFrameIndex,
                                &RenderThread::EndFrame,        &RenderThread::SubmitCurrentFrame};
}

void RenderThread::Shutdown() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr) return;
    GameRender::sFrameSource = GameRenderFrameSource();
    SubmitCurrentFrame();
    FinishFrame();
    c->mRunning.store(false, std::memory_order_release);
    c->ReleaseContextFromMain();
    c->mSubmittedSemaphore.Post();
    if (mpThread != nullptr) mpThread->Wait();
    c->TakeContextOnMain();
    for (RenderThreadFrame& f : c->mFrames)
        if (f.mpFrame != nullptr) f.mpFrame->Clear();
    delete mpThread;
    mpThread = nullptr;
    // The records' heaps run the frames' and lists' destructors as they go.
    delete c;
    mpContext = nullptr;
    RenderFrameUpdateServices& lists = RenderFrameUpdateServices::sServices;
    if (lists.mpIsShuttingDown == &RenderThreadStopping)
        lists.mpIsShuttingDown = RenderFrameUpdateServices::kDefaults.mpIsShuttingDown;
    ZqRenderResource::UpdateDestroyedResources();
    ZqRenderResource::DeletePendingFromRenderThread(mNextFrameIndex + 1, GFXUtility::GetCurrentFrameIndex());
}

bool RenderThread::BeginFrame() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr || c->mGuardCount != 0) return false;
    if (c->Current()->mpFrame != nullptr && c->mFrameStackDepth + 1 <= 3) {
        CheckFailedFrames();
        RenderThreadFrame* f = c->PopFinishedFrame(0);
        ++c->mFrameStackDepth;
        PrepareFrame(*f, mNextFrameIndex - 1);
        c->mFrameStack[c->mFrameStackDepth] = f;
    }
    RenderThreadFrame* f = c->Current();
    if (f->mpFrame != nullptr) return false;
    f->mpFrame = f->mHeap.New<RenderFrame>(f->mHeap, f->mFrameIndex, *f->mpUpdateList);
    if (f->mpFrame == nullptr) return false;
    f->mpFrame->PrepareGlobalParameters();
    f->mInFrame = true;
    return true;
}

void RenderThread::EndFrame() {
    if (mpContext != nullptr) mpContext.load()->Current()->mInFrame = false;
}

bool RenderThread::IsInFrame() {
    return mpContext != nullptr && mpContext.load()->Current()->mInFrame;
}

void RenderThread::SubmitCurrentFrame() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr) return;
    ++c->mGuardCount;
    RenderThreadFrame* current = c->Current();
    if (!gMultithreadRenderEnable.load(std::memory_order_acquire)) {
        // One thread: the frame is drawn here and its record reused.
        c->ExecuteHere(current);
        if (c->mFrameStackDepth > 0) {
            current->mState = 0;
            {
                Lock lock(c->mFreeLock);
                c->mFreeFrames.Append(current);
            }
            c->mFreeSemaphore.Post();
            --c->mFrameStackDepth;
        } else {
            PrepareFrame(*current, mNextFrameIndex++);
        }
        --c->mGuardCount;
        return;
    }
    FrameList list;
    {
        Lock lock(c->mFailedLock);
        list = c->mFailedFrames.TakeAll();
    }
    SetFrameStates(list, -1);
    for (int i = 0; i < list.mCount; ++i) c->mFreeSemaphore.Wait();
    c->mTakenFailed += list.mCount;
    if (list.mCount > 0) ProcessFailedFrames(list);
    c->mTakenFailed -= list.mCount;
    c->ReleaseContextFromMain();
    list.Append(current);
    ZqRenderResource::UpdateDestroyedResources();
    c->SubmitList(list);
    if (c->mFrameStackDepth > 0) {
        --c->mFrameStackDepth;
    } else {
        const uint64_t start = TimeStamp::GetCycles();
        RenderThreadFrame* f = c->PopFinishedFrame(0);
        const uint64_t now = TimeStamp::GetCycles();
        c->mSubmitWaitSeconds += Seconds(start, now);
        // The last free record taken: from now on the next frame waits for the render thread.
        if (c->mFreeSemaphore.Count() > 0) c->CaughtUp();
        else if (c->mAllRecordsBusySince == 0) c->mAllRecordsBusySince = now;
        PrepareFrame(*f, mNextFrameIndex++);
        c->mFrameStack[0] = f;
    }
    --c->mGuardCount;
}

bool RenderThread::ReadyForFrame() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr || !gMultithreadRenderEnable.load(std::memory_order_acquire) || c->mFrameStackDepth > 0 ||
        c->mGuardCount != 0 || !IsMainThread())
        return true;
    // Once late, one short wait per call, so that the caller's loop goes on at its pace.
    if (c->mLateReported) {
        if (!c->PeekFreeRecord(kIdleWaitMs)) return false;
        c->CaughtUp();
        return true;
    }
    if (c->mAllRecordsBusySince == 0) c->mAllRecordsBusySince = TimeStamp::GetCycles();
    while (!c->PeekFreeRecord(kIdleWaitMs))
        if (c->ReportIfLate(c->mAllRecordsBusySince)) return false;
    c->CaughtUp();
    return true;
}

bool RenderThread::IsLate() {
    RenderThreadContext* c = mpContext;
    return c != nullptr && c->mLateReported;
}

void RenderThread::CheckFailedFrames() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr || c->mGuardCount != 0 || !gMultithreadRenderEnable.load(std::memory_order_acquire))
        return;
    c->mGuardCount = 1;
    FrameList failed;
    {
        Lock lock(c->mFailedLock);
        failed = c->mFailedFrames.TakeAll();
    }
    if (failed.mCount > 0) {
        SetFrameStates(failed, -1);
        for (int i = 0; i < failed.mCount; ++i) c->mFreeSemaphore.Wait();
        c->mTakenFailed += failed.mCount;
        ProcessFailedFrames(failed);
        c->mTakenFailed -= failed.mCount;
        c->ReleaseContextFromMain();
        ZqRenderResource::UpdateDestroyedResources();
        c->SubmitList(failed);
    }
    c->mGuardCount = 0;
}

void RenderThread::FinishFrame() {
    RenderThreadContext* c = mpContext;
    // The calling side is the main thread; a texture freed on a worker finishes nothing from there.
    if (c == nullptr || IsRenderThread() || !IsMainThread()) return;
    ++c->mFinishDepth;
    if (c->mFramesInFlight.load(std::memory_order_acquire) > 0) {
        c->mMainFinishing.store(true, std::memory_order_release);
        c->ReleaseContextFromMain();
        // Records on the nested frame stack, and failed records taken by an outer call that reclaims
        // memory, never come back: wait for the others only. The context goes to the render thread
        // before each wait (a call nested in a reclaim may have taken it back).
        const uint64_t since = c->BusySince();
        while (c->mHeldFrames.mCount < 3 - c->mFrameStackDepth - c->mTakenFailed) {
            c->ReleaseContextFromMain();
            if (RenderThreadFrame* f = c->PopFinishedFrame(kIdleWaitMs))
                c->mHeldFrames.Append(f);
            else
                c->ReportIfLate(since);
        }
        c->CaughtUp();
        if (c->mFinishDepth == 1) {
            const int n = c->mHeldFrames.mCount;
            {
                Lock lock(c->mFreeLock);
                SetFrameStates(c->mHeldFrames, 0);
                c->mFreeFrames.Append(c->mHeldFrames);
            }
            c->mFreeSemaphore.Post(n);
        }
    }
    c->TakeContextOnMain();
    if (c->mFinishDepth == 1) c->mMainFinishing.store(false, std::memory_order_release);
    --c->mFinishDepth;
}

void RenderThread::DestroyPendingResources() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr || c->mGuardCount > 0) return;
    CheckFailedFrames();
    if (gMultithreadRenderEnable.load(std::memory_order_acquire)) {
        ++c->mGuardCount;
        ZqRenderResource::UpdateDestroyedResources();
        c->ReleaseContextFromMain();
        --c->mGuardCount;
    } else {
        // The frame being built (mNextFrameIndex - 1) may already hold what was released during it: only
        // what no frame after the last executed one can draw goes.
        ZqRenderResource::DeletePendingFromRenderThread(mNextFrameIndex - 2,
                                                        GFXUtility::GetCurrentFrameIndex());
    }
}

void RenderThread::Resume() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr) return;
    ++c->mGuardCount;
    c->ReleaseContextFromMain();
    --c->mGuardCount;
}

void RenderThread::SetMutlithreadEnabled(bool enabled) {
    if (enabled == gMultithreadRenderEnable.load(std::memory_order_acquire)) return;
    SubmitCurrentFrame();
    FinishFrame();
    gMultithreadRenderEnable.store(enabled, std::memory_order_release);
}

bool RenderThread::IsMultithreadEnabled() {
    return gMultithreadRenderEnable.load(std::memory_order_acquire) && mpContext != nullptr;
}

bool RenderThread::IsInitialized() {
    return mpContext != nullptr;
}

bool RenderThread::IsRenderThread() {
    const ThreadType type = Thread::GetCurrentThreadType();
    return IsMultithreadEnabled() ? type == kThreadType_Render : type == kThreadType_Main;
}

bool RenderThread::IsMainThread() {
    return Thread::GetCurrentThreadType() == kThreadType_Main;
}

CriticalSection* RenderThread::GetLock(RenderThreadLockType type) {
    return type == eRenderThreadLock_RenderTarget && mpContext != nullptr
               ? &mpContext.load()->mRenderTargetLock
               : nullptr;
}

LinearHeap* RenderThread::GetCurrentHeap() {
    return &mpContext.load()->Current()->mHeap;
}
RenderFrame* RenderThread::GetCurrentFrame() {
    return mpContext.load()->Current()->mpFrame;
}
RenderFrameUpdateList* RenderThread::GetCurrentResourceUpdateList() {
    return mpContext.load()->Current()->mpUpdateList;
}
unsigned RenderThread::GetCurrentFrameIndex() {
    return mpContext != nullptr ? mpContext.load()->Current()->mFrameIndex : 0;
}

void RenderThread::StopOverlayPasses() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr) return;
    c->mOverlaysStopped.store(true, std::memory_order_release);
    // A pass that has begun holds the lock until its overlay frame has executed.
    EnterCriticalSection(&c->mOverlayPassLock);
    LeaveCriticalSection(&c->mOverlayPassLock);
}

void RenderThread::StartOverlayPasses() {
    RenderThreadContext* c = mpContext;
    if (c == nullptr) return;
    {
        CriticalSectionGuard lock(&c->mConstantsLock);
        ZqRenderTargetUtil::CaptureConstants(c->mHandedConstants);
        c->mConstantsHanded.store(true, std::memory_order_release);
    }
    c->mOverlaysStopped.store(false, std::memory_order_release);
}

RenderThread::Counts RenderThread::GetCounts() {
    Counts counts;
    RenderThreadContext* c = mpContext;
    if (c == nullptr) return counts;
    {
        Lock lock(c->mFreeLock);
        counts.mFree = c->mFreeFrames.mCount;
    }
    {
        Lock lock(c->mFailedLock);
        counts.mFailed = c->mFailedFrames.mCount;
    }
    {
        Lock lock(c->mSubmittedLock);
        counts.mSubmitted = c->mSubmittedFrames.mCount;
    }
    counts.mHeld = c->mHeldFrames.mCount;
    counts.mFreeSemaphore = c->mFreeSemaphore.Count();
    counts.mSubmittedSemaphore = c->mSubmittedSemaphore.Count();
    counts.mInFlight = c->mFramesInFlight.load(std::memory_order_acquire);
    counts.mDepth = c->mFrameStackDepth;
    counts.mDropped = c->mDropped.load(std::memory_order_acquire);
    counts.mRetained = c->mRetained.load(std::memory_order_acquire);
    return counts;
}

double RenderThread::GetSubmitWaitSeconds() {
    return mpContext != nullptr ? mpContext.load()->mSubmitWaitSeconds : 0.0;
}
