#pragma once
// Overlays on top of the game picture, kept alive on the render thread while the main thread is busy: the
// main-thread side finds or creates one entry per overlay resource, hands entries to the render thread and
// queues show, hide and bump commands for them; the render-thread side runs the commands, advances the
// screen transition (picture to black, overlay in; overlay out, black away) and draws every entry it holds
// into the overlay frame of the render thread's pass, handing finished entries back.
// docs/render-overlays.md, "The runtime", tells the states.
#include <cstdint>

#include "resource/HandleBase.h"

class RenderFrame;
class ZqOverlayData;
struct ZqRenderTargetContext;

enum RenderOverlayShowMode : int32_t {
    eRenderOverlayShow_Transition = 0,  // visible; takes the screen transition when it has a background
    eRenderOverlayShow_Immediate = 1,   // visible, never with the transition
    eRenderOverlayShow_Hide = 2,        // hidden; creates no entry
};

// A bit index into the set of default overlays (0 to 31); other values are ignored.
enum RenderOverlayDefaultType : int32_t {
    eRenderOverlayDefault_First = 0,
    eRenderOverlayDefault_Last = 31,
};

enum RenderOverlayTransition : int32_t {
    eOverlayTransition_None = 0,
    eOverlayTransition_FadeToBlack = 1,
    eOverlayTransition_FadeInOverlay = 2,
    eOverlayTransition_FadeOutOverlay = 3,
    eOverlayTransition_FadeFromBlack = 4,
};

class RenderOverlay {
public:
    static constexpr int kHideCountdown = 4;
    static constexpr float kHitchSeconds = 0.5f;

    static void Initialize();
    // Stops the render thread's overlay passes (waiting out a running one), then frees every entry.
    static void Shutdown();
    static bool IsInitialized();

    // Main thread.
    static void ShowOverlay(const Handle<ZqOverlayData>& overlay, RenderOverlayShowMode mode);
    static void BumpOverlay(const Handle<ZqOverlayData>& overlay, float seconds);
    // 0 seconds disarms.
    static void BumpOverlayOnHitch(const Handle<ZqOverlayData>& overlay, float seconds);
    static void HideOverlayOnLoadingFinished(const Handle<ZqOverlayData>& overlay);
    static bool IsOverlayShowing(const Handle<ZqOverlayData>& overlay);
    static void SetDefaultOverlayEnabled(RenderOverlayDefaultType type, bool enabled);
    static void ToggleDefaultOverlayEnabled(RenderOverlayDefaultType type);
    static void UpdateMainThread(bool frameRendered);

    // Render thread: 2 when an entry holding the transition was drawn, else 1 (also without the service).
    static int UpdateRenderThread(RenderFrame& frame, ZqRenderTargetContext& targets, float timeStep,
                                  bool signalled, float timeSinceMainFrame);

    // For tests and diagnostics.
    struct State {
        int mTransitionState = 0;
        float mTransitionLevel = 0.0f;
        float mTransitionSpeed = 0.0f;
        bool mbHasTransitionOverlay = false;
        uint32_t mDefaultOverlays = 0;
        int mEntries = 0, mIdle = 0, mPending = 0, mRendering = 0, mReleased = 0;
    };
    static State GetState();
};
