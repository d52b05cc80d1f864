#include "render/RenderOverlay.h"

#include <atomic>
#include <cstring>
#include <new>

#include "containers/IntrusiveList.h"
#include "foundation/memory/GPool.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/CriticalSection.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderThread.h"
#include "render/RenderUtility.h"
#include "render/ZqOverlayData.h"
#include "render/ZqOverlayInstance.h"

namespace {

enum OverlayCommandType : int32_t {
    eRenderOverlayCommand_Bump = 0,
    eRenderOverlayCommand_BumpOnHitch = 1,
    eRenderOverlayCommand_Show = 2,
};

// One queued request; 16 bytes, from the shared pool of that size.
struct RenderOverlayCommand {
    RenderOverlayCommand* mpNext = nullptr;
    int32_t mCommandType = 0;
    union {
        float mSeconds;
        int32_t mMode;
    };
};
static_assert(sizeof(RenderOverlayCommand) <= 16);

struct CommandQueue {
    int32_t mCount = 0;
    RenderOverlayCommand* mpHead = nullptr;
    RenderOverlayCommand* mpTail = nullptr;
};

struct RenderOverlayEntry {
    // Membership in all entries, and in one state list.
    RenderOverlayEntry* mpAllPrev = nullptr;
    RenderOverlayEntry* mpAllNext = nullptr;
    RenderOverlayEntry* mpPrev = nullptr;
    RenderOverlayEntry* mpNext = nullptr;
    Symbol mOverlayName;
    Handle<ZqOverlayData> mhOverlay;
    ZqOverlayInstance* mpInstance = nullptr;
    CommandQueue mCommands;
    float mHitchBumpTime = 0.0f;
    int32_t mHideCountdown = 0;
    bool mbLocked = false;
};

using EntryList = IntrusiveList<RenderOverlayEntry>;

struct RenderOverlayContext {
    Symbol mTransitionOverlay;
    int32_t mTransitionState = eOverlayTransition_None;
    float mTransitionLevel = 0.0f;
    float mTransitionSpeed = 0.0f;
    uint32_t mDefaultOverlaysEnabled = 0;
    // All entries, linked through their mpAll links.
    int32_t mAllCount = 0;
    RenderOverlayEntry* mpAllHead = nullptr;
    RenderOverlayEntry* mpAllTail = nullptr;
    EntryList mIdleEntries;
    EntryList mRenderEntries;
    EntryList mPendingEntries;
    EntryList mReleasedEntries;
    CriticalSection mDefaultOverlayLock;
    CriticalSection mPendingLock;
    CriticalSection mReleasedLock;
    CriticalSection mCommandLock;
    // The render thread's own state as GetState reports it, copied at the end of every pass: the
    // transition and the entries being drawn change on that thread while a caller of GetState reads.
    CriticalSection mPublishedLock;
    RenderOverlay::State mPublished;
};

// Copies the render thread's own state for GetState when a pass ends, whichever way it returns.
struct PublishOnReturn {
    RenderOverlayContext* c;
    ~PublishOnReturn() {
        CriticalSectionGuard lock(&c->mPublishedLock);
        c->mPublished.mTransitionState = c->mTransitionState;
        c->mPublished.mTransitionLevel = c->mTransitionLevel;
        c->mPublished.mTransitionSpeed = c->mTransitionSpeed;
        c->mPublished.mbHasTransitionOverlay = c->mTransitionOverlay.GetCRC() != 0;
        c->mPublished.mRendering = c->mRenderEntries.mCount;
    }
};

// Published whole (release) once its locks are made: the render thread's passes read it (acquire).
std::atomic<RenderOverlayContext*> spContext{nullptr};
RenderOverlayContext* Context() {
    return spContext.load(std::memory_order_acquire);
}

GPool* CommandPool() {
    return GPool::GetGlobalGPoolForSize(16);
}

void FreeCommand(RenderOverlayCommand* command) {
    command->~RenderOverlayCommand();
    CommandPool()->Free(command);
}

RenderOverlayEntry* GetOverlayInstance(RenderOverlayContext* c, const Handle<ZqOverlayData>& overlay,
                                       bool create) {
    if (overlay.IsEmpty() || overlay.GetObject() == nullptr) return nullptr;
    const Symbol name = overlay.GetObjectName();
    for (RenderOverlayEntry* e = c->mpAllHead; e != nullptr; e = e->mpAllNext)
        if (e->mOverlayName == name) return e;
    if (!create) return nullptr;
    auto* e = new RenderOverlayEntry();
    e->mOverlayName = name;
    e->mhOverlay = overlay;
    e->mpAllPrev = c->mpAllTail;
    (c->mpAllTail ? c->mpAllTail->mpAllNext : c->mpAllHead) = e;
    c->mpAllTail = e;
    ++c->mAllCount;
    c->mIdleEntries.Append(e);
    return e;
}

// Hands an idle entry to the render thread (main thread).
void LockOverlay(RenderOverlayContext* c, RenderOverlayEntry* e) {
    if (e->mbLocked) return;
    if (e->mpInstance == nullptr) e->mpInstance = ZqOverlayInstance::Create(e->mhOverlay);
    if (e->mpInstance == nullptr) return;  // the data went away since the entry was made
    e->mpInstance->LockResources();
    e->mbLocked = true;
    c->mIdleEntries.Remove(e);
    CriticalSectionGuard lock(&c->mPendingLock);
    c->mPendingEntries.Append(e);
}

void QueueCommand(RenderOverlayContext* c, RenderOverlayEntry* e, int32_t type, float seconds, int32_t mode) {
    void* memory = CommandPool()->Alloc(sizeof(RenderOverlayCommand), "RenderOverlayCommand");
    if (memory == nullptr) return;
    auto* command = new (memory) RenderOverlayCommand();
    command->mCommandType = type;
    if (type == eRenderOverlayCommand_Show)
        command->mMode = mode;
    else
        command->mSeconds = seconds;
    CriticalSectionGuard lock(&c->mCommandLock);
    (e->mCommands.mpTail ? e->mCommands.mpTail->mpNext : e->mCommands.mpHead) = command;
    e->mCommands.mpTail = command;
    ++e->mCommands.mCount;
}

void Request(const Handle<ZqOverlayData>& overlay, int32_t type, float seconds, int32_t mode) {
    RenderOverlayContext* c = Context();
    if (c == nullptr) return;
    const bool create = !(type == eRenderOverlayCommand_Show && mode == eRenderOverlayShow_Hide);
    RenderOverlayEntry* e = GetOverlayInstance(c, overlay, create);
    if (e == nullptr) return;
    LockOverlay(c, e);
    if (!e->mbLocked) return;
    e->mHideCountdown = 0;
    QueueCommand(c, e, type, seconds, mode);
}

bool ValidDefaultType(RenderOverlayDefaultType type) {
    return type >= 0 && type <= 31;
}

[[maybe_unused]] const bool sContextCleared =
    (std::atexit([] { spContext.store(nullptr, std::memory_order_relaxed); }), true);

}  // namespace

void RenderOverlay::Initialize() {
    if (Context() == nullptr) {
        RenderOverlayContext* c = new RenderOverlayContext();
        InitializeCriticalSection(&c->mDefaultOverlayLock);
        InitializeCriticalSection(&c->mPendingLock);
        InitializeCriticalSection(&c->mReleasedLock);
        InitializeCriticalSection(&c->mCommandLock);
        InitializeCriticalSection(&c->mPublishedLock);
        spContext.store(c, std::memory_order_release);
    }
    RenderThread::StartOverlayPasses();
}

void RenderOverlay::Shutdown() {
    RenderOverlayContext* c = Context();
    if (c == nullptr) return;
    // The render thread's passes draw the entries: stop them (waiting out a running one) before freeing.
    RenderThread::StopOverlayPasses();
    c->mIdleEntries = EntryList();
    c->mRenderEntries = EntryList();
    c->mPendingEntries = EntryList();
    c->mReleasedEntries = EntryList();
    while (RenderOverlayEntry* e = c->mpAllHead) {
        c->mpAllHead = e->mpAllNext;
        if (e->mpInstance != nullptr) {
            e->mpInstance->UnlockResources();
            delete e->mpInstance;
        }
        while (RenderOverlayCommand* command = e->mCommands.mpHead) {
            e->mCommands.mpHead = command->mpNext;
            FreeCommand(command);
        }
        delete e;
    }
    DeleteCriticalSection(&c->mPublishedLock);
    DeleteCriticalSection(&c->mCommandLock);
    DeleteCriticalSection(&c->mReleasedLock);
    DeleteCriticalSection(&c->mPendingLock);
    DeleteCriticalSection(&c->mDefaultOverlayLock);
    spContext.store(nullptr, std::memory_order_release);
    delete c;
}

bool RenderOverlay::IsInitialized() {
    return Context() != nullptr;
}

void RenderOverlay::ShowOverlay(const Handle<ZqOverlayData>& overlay, RenderOverlayShowMode mode) {
    Request(overlay, eRenderOverlayCommand_Show, 0.0f, mode);
}

void RenderOverlay::BumpOverlay(const Handle<ZqOverlayData>& overlay, float seconds) {
    Request(overlay, eRenderOverlayCommand_Bump, seconds, 0);
}

void RenderOverlay::BumpOverlayOnHitch(const Handle<ZqOverlayData>& overlay, float seconds) {
    Request(overlay, eRenderOverlayCommand_BumpOnHitch, seconds, 0);
}

void RenderOverlay::HideOverlayOnLoadingFinished(const Handle<ZqOverlayData>& overlay) {
    RenderOverlayContext* c = Context();
    if (c == nullptr) return;
    if (RenderOverlayEntry* e = GetOverlayInstance(c, overlay, false))
        if (e->mHideCountdown < kHideCountdown) e->mHideCountdown = kHideCountdown;
}

bool RenderOverlay::IsOverlayShowing(const Handle<ZqOverlayData>& overlay) {
    RenderOverlayContext* c = Context();
    if (c == nullptr) return false;
    RenderOverlayEntry* e = GetOverlayInstance(c, overlay, false);
    return e != nullptr && e->mbLocked;
}

void RenderOverlay::SetDefaultOverlayEnabled(RenderOverlayDefaultType type, bool enabled) {
    RenderOverlayContext* c = Context();
    if (c == nullptr || !ValidDefaultType(type)) return;
    CriticalSectionGuard lock(&c->mDefaultOverlayLock);
    if (enabled)
        c->mDefaultOverlaysEnabled |= 1u << type;
    else
        c->mDefaultOverlaysEnabled &= ~(1u << type);
}

void RenderOverlay::ToggleDefaultOverlayEnabled(RenderOverlayDefaultType type) {
    RenderOverlayContext* c = Context();
    if (c == nullptr || !ValidDefaultType(type)) return;
    CriticalSectionGuard lock(&c->mDefaultOverlayLock);
    c->mDefaultOverlaysEnabled ^= 1u << type;
}

void RenderOverlay::UpdateMainThread(bool frameRendered) {
    RenderOverlayContext* c = Context();
    if (c == nullptr) return;
    EntryList released;
    {
        CriticalSectionGuard lock(&c->mReleasedLock);
        released = c->mReleasedEntries.TakeAll();
    }
    EntryList handBack, idle;
    while (RenderOverlayEntry* e = released.mpHead) {
        released.Remove(e);
        bool queued;
        {
            CriticalSectionGuard lock(&c->mCommandLock);
            queued = e->mCommands.mCount > 0;
        }
        if (queued) {
            handBack.Append(e);
        } else {
            e->mpInstance->UnlockResources();
            e->mbLocked = false;
            idle.Append(e);
        }
    }
    {
        CriticalSectionGuard lock(&c->mPendingLock);
        c->mPendingEntries.Append(handBack);
    }
    c->mIdleEntries.Append(idle);
    if (!frameRendered) return;
    for (RenderOverlayEntry* e = c->mpAllHead; e != nullptr; e = e->mpAllNext) {
        if (e->mHideCountdown <= 0) continue;
        if (--e->mHideCountdown == 0)
            QueueCommand(c, e, eRenderOverlayCommand_Show, 0.0f, eRenderOverlayShow_Hide);
    }
}

int RenderOverlay::UpdateRenderThread(RenderFrame& frame, ZqRenderTargetContext& targets, float timeStep,
                                      bool, float timeSinceMainFrame) {
    RenderOverlayContext* c = Context();
    if (c == nullptr) return 1;
    PublishOnReturn publish{c};

    // 1. The transition.
    const float step = c->mTransitionSpeed * timeStep;
    bool blackFading = false, overlayFading = false, finished = false, blackHeld = false;
    float& level = c->mTransitionLevel;
    switch (c->mTransitionState) {
        case eOverlayTransition_FadeToBlack:
            level -= step;
            blackFading = true;
            if (level <= 0.0f) {
                level = 0.0f;
                c->mTransitionState = eOverlayTransition_FadeInOverlay;
            }
            break;
        case eOverlayTransition_FadeInOverlay:
            level += step;
            overlayFading = true;
            if (level >= 1.0f) {
                level = 1.0f;
                c->mTransitionState = eOverlayTransition_None;
            }
            break;
        case eOverlayTransition_FadeOutOverlay:
            blackHeld = c->mTransitionOverlay.GetCRC() != 0;
            level -= step;
            overlayFading = true;
            if (level <= 0.0f) {
                level = 0.0f;
                c->mTransitionState = eOverlayTransition_FadeFromBlack;
            }
            break;
        case eOverlayTransition_FadeFromBlack:
            level += step;
            blackFading = true;
            if (level >= 1.0f) {
                level = 1.0f;
                c->mTransitionState = eOverlayTransition_None;
                finished = true;
            }
            break;
        default:
            break;
    }

    // 2. Entries handed over since the last pass.
    {
        CriticalSectionGuard lock(&c->mPendingLock);
        c->mRenderEntries.Append(c->mPendingEntries);
    }

    // 3. The game-area view.
    RenderFrameScene* scene = frame.AllocateEmptyScene();
    if (scene == nullptr) return 1;
    RenderViewParams viewParams;
    RenderDevice::GetGameRelativeViewport(viewParams.mViewport);
    RenderSceneView* view = frame.PushView(*scene, viewParams);
    if (view == nullptr) return 1;
    view->SetName("Progress Overlay");
    RenderPassParams passParams;
    passParams.mRenderTargets = ZqRenderTargetIDSet(kRenderTargetID_None);
    passParams.mbRenderToDevice = true;

    // 4. The black layer.
    if (blackHeld || (blackFading && level < 1.0f)) {
        if (RenderViewPass* black = view->PushPass(passParams, targets)) {
            RenderPrimitiveParams2D params;
            params.SetBlendMode(eBlendMode_Alpha);
            params.mColor = Color(0.0f, 0.0f, 0.0f, blackFading ? 1.0f - level : 1.0f);
            ZqOverlayDraws::sDraws.mpDrawBackground(*black, params, true, false);
        }
    }

    // 5. The overlay pass.
    RenderViewPass* pass = view->PushPass(passParams, targets);
    if (pass != nullptr) pass->SetName("Overlay Pass");

    // 6. The entries.
    int result = 1;
    EntryList done;
    for (RenderOverlayEntry* e = c->mRenderEntries.mpHead; e != nullptr;) {
        RenderOverlayEntry* next = e->mpNext;
        ZqOverlayInstance* instance = e->mpInstance;
        bool current = c->mTransitionOverlay.GetCRC() != 0 && e->mOverlayName == c->mTransitionOverlay;
        CommandQueue commands;
        {
            CriticalSectionGuard lock(&c->mCommandLock);
            commands = e->mCommands;
            e->mCommands = CommandQueue();
        }
        while (RenderOverlayCommand* command = commands.mpHead) {
            commands.mpHead = command->mpNext;
            switch (command->mCommandType) {
                case eRenderOverlayCommand_Bump:
                    instance->Bump(command->mSeconds);
                    break;
                case eRenderOverlayCommand_BumpOnHitch:
                    e->mHitchBumpTime = command->mSeconds;
                    break;
                case eRenderOverlayCommand_Show:
                    if (command->mMode == eRenderOverlayShow_Hide) {
                        if (!instance->IsVisible()) break;
                        if (current) {
                            switch (c->mTransitionState) {
                                case eOverlayTransition_None:
                                    level = 1.0f;
                                    c->mTransitionState = eOverlayTransition_FadeOutOverlay;
                                    break;
                                case eOverlayTransition_FadeToBlack:
                                case eOverlayTransition_FadeFromBlack:
                                    c->mTransitionState = eOverlayTransition_FadeFromBlack;
                                    break;
                                default:
                                    c->mTransitionState = eOverlayTransition_FadeOutOverlay;
                                    break;
                            }
                            instance->Bump(instance->GetFadeTime());
                        }
                        instance->SetVisible(false);
                    } else {
                        instance->SetVisible(true);
                        if (command->mMode == eRenderOverlayShow_Transition && !current &&
                            instance->HasBackground()) {
                            switch (c->mTransitionState) {
                                case eOverlayTransition_None:
                                    level = 1.0f;
                                    c->mTransitionState = eOverlayTransition_FadeToBlack;
                                    break;
                                case eOverlayTransition_FadeToBlack:
                                case eOverlayTransition_FadeFromBlack:
                                    c->mTransitionState = eOverlayTransition_FadeToBlack;
                                    break;
                                default:
                                    level = 0.0f;
                                    c->mTransitionState = eOverlayTransition_FadeInOverlay;
                                    break;
                            }
                            const float fade = instance->GetFadeTime();
                            c->mTransitionSpeed = fade >= 1e-6f ? 1.0f / fade : 1000000.0f;
                            c->mTransitionOverlay = e->mOverlayName;
                            current = true;
                            blackFading = true;
                        }
                    }
                    break;
                default:
                    break;
            }
            FreeCommand(command);
        }
        if (timeSinceMainFrame > kHitchSeconds && e->mHitchBumpTime > 1e-6f)
            instance->Bump(e->mHitchBumpTime);

        ZqOverlayRenderParams params;
        params.mTimeStep = timeStep;
        if (!current) {
            params.mObjectAlpha = 1.0f;
            params.mBackgroundObjectAlpha = 0.0f;
        } else {
            if (blackFading) {
                params.mObjectAlpha = params.mBackgroundObjectAlpha = 0.0f;
                if (finished) {
                    instance->Hide();
                    c->mTransitionOverlay = Symbol();
                    finished = false;
                }
            } else if (overlayFading) {
                params.mObjectAlpha = params.mBackgroundObjectAlpha = level;
            } else {
                params.mObjectAlpha = params.mBackgroundObjectAlpha = 1.0f;
            }
            result = 2;
        }
        if (pass != nullptr) instance->UpdateRenderThread(*pass, params);
        if (!(e->mHitchBumpTime > 0.0f) && !instance->IsRenderThreadActive()) {
            c->mRenderEntries.Remove(e);
            done.Append(e);
        }
        e = next;
    }

    // 7. Finished entries go back.
    if (done.mCount > 0) {
        CriticalSectionGuard lock(&c->mReleasedLock);
        c->mReleasedEntries.Append(done);
    }

    // 8. The device view and the default overlays.
    RenderViewParams deviceParams;
    if (RenderSceneView* device = frame.PushView(*scene, deviceParams)) {
        device->SetName("Device Overlay");
        uint32_t defaults;
        {
            CriticalSectionGuard lock(&c->mDefaultOverlayLock);
            defaults = c->mDefaultOverlaysEnabled;
        }
        if (defaults != 0)
            if (RenderViewPass* p = device->PushPass(passParams, targets)) p->SetName("Default Overlay Pass");
    }
    return result;
}

RenderOverlay::State RenderOverlay::GetState() {
    State state;
    RenderOverlayContext* c = Context();
    if (c == nullptr) return state;
    {
        CriticalSectionGuard lock(&c->mPublishedLock);
        state.mTransitionState = c->mPublished.mTransitionState;
        state.mTransitionLevel = c->mPublished.mTransitionLevel;
        state.mTransitionSpeed = c->mPublished.mTransitionSpeed;
        state.mbHasTransitionOverlay = c->mPublished.mbHasTransitionOverlay;
        state.mRendering = c->mPublished.mRendering;
    }
    {
        CriticalSectionGuard lock(&c->mDefaultOverlayLock);
        state.mDefaultOverlays = c->mDefaultOverlaysEnabled;
    }
    state.mEntries = c->mAllCount;
    state.mIdle = c->mIdleEntries.mCount;
    {
        CriticalSectionGuard lock(&c->mPendingLock);
        state.mPending = c->mPendingEntries.mCount;
    }
    {
        CriticalSectionGuard lock(&c->mReleasedLock);
        state.mReleased = c->mReleasedEntries.mCount;
    }
    return state;
}
