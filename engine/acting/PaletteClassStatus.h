#pragma once

#include <cstdint>
#include <vector>

#include "acting/ActingPaletteClass.h"
#include "animation/AnimOrChore.h"
#include "animation/PlaybackController.h"
#include "foundation/Periodic.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "resource/HandleBase.h"

class StyleGuide;

// One agent's idle slot while it plays the idle of one palette group of a palette class, or an animation or
// chore given directly (a manual status). It starts the idle on its own looping controller with a fade-in,
// continues at the fraction of its length that the idle it replaces had reached, lets the replaced status
// leave once its own fade-in is complete (and then returns to the idle priority), writes the agent's
// talking idle and mumble mouth from its group, and fades out when it is replaced or ended.
//
// States: 1 pending, 2 transitioning in, 3 active, 4 transitioning out, 5 finished. A finished status keeps
// no controller, no class and no previous status; the monitor deletes it in the frame it finished. The slot
// arrays of ActingPaletteClass own the statuses. Periodic: the frame loop steps each one. Main thread only.
class ActingPaletteClass::PaletteClassStatus : public Periodic {
public:
    enum : int32_t { eStatePending = 1, eStateIn = 2, eStateActive = 3, eStateOut = 4, eStateFinished = 5 };
    enum : int32_t { eKindClass = 1, eKindManual = 2 };

    // Called with the status when it completes: after an ending through Update or TransitionOut, and again
    // from its destructor. The pointer does not own the status; a callback must not delete it.
    using CompleteFunction = void (*)(void* context, PaletteClassStatus* status);
    struct CompleteCallback {
        void* mpContext;
        CompleteFunction mpFunction;
        bool operator==(const CompleteCallback& other) const {
            return mpContext == other.mpContext && mpFunction == other.mpFunction;
        }
    };

    // First, beside the periodic links: the frame step reads only the state of most statuses.
    int32_t mState = eStatePending;
    String mAgentName;
    ActingPaletteClass* mpPaletteClass = nullptr;  // not owning; null for a manual status
    int32_t mPaletteGroupID = -1;
    Ptr<PlaybackController> mpController;
    PaletteClassStatus* mpPreviousStatus = nullptr;  // not owning
    int32_t mDialogInstanceID = -1;
    int32_t mPriority = kIdlePriority;
    Handle<StyleGuide> mhStyleGuide;
    AnimOrChore mManualAnimOrChore;
    int32_t mKind = eKindClass;
    bool mbRequestFlag = false;  // the request's flag; nothing reads it
    std::vector<CompleteCallback> mCompleteCallbacks;

    PaletteClassStatus() = default;
    explicit PaletteClassStatus(bool flag) : mbRequestFlag(flag) {}
    // Runs the completion callbacks, then CleanUp; unlinks from the periodic list.
    ~PaletteClassStatus() override;

    // The group of the class with the status's id; null without a class or such a group.
    ActingPaletteGroup* GetGroup() const;

    // Active and finished statuses have nothing to do in a frame: most of them, most frames.
    void PeriodicCall() override {
        if (mState != eStateActive && mState != eStateFinished) Update();
    }
    // The per-frame step: starts a pending status, finishes a faded-out one, and lets the replaced status
    // leave once the fade-in is complete.
    void Update();
    // Starts the idle (only in state 1).
    void TransitionIn();
    // Ends the status, fading out over `fadeTime` (about -1: the group's own time). A time of 0 or less, or a
    // status without a controller or in state 1, 4 or 5, finishes at once.
    void TransitionOut(float fadeTime);
    void TransitionInComplete();
    void TransitionOutComplete();
    // Forgets the previous status and the controller (taking its callbacks off both); state 5, no class.
    void CleanUp();
    // The controller completed: the status finishes without running its completion callbacks.
    void RemoveAnimation(PlaybackController* controller);
    // The replaced status completed: back to the idle priority.
    void PreviousPCSComplete(PaletteClassStatus* previous);
    // 0.05 s for one game's one agent between a class whose name starts with 'b' and one whose name does not.
    bool OverriddenTransitionTime(float& out) const;

    void AddCompleteCallback(const CompleteCallback& callback);
    void RemoveCompleteCallback(const CompleteCallback& callback);
    // Calls every completion callback registered when the call began that is still registered.
    void CallCompleteCallbacks();

private:
    bool mbCountedFinished = false;  // counted in smFinishedStatuses
    // The replaced status leaves: TransitionOut(msIdleTransOut) on it.
    void PreviousLeaves();
    CompleteCallback PreviousCallback() { return {this, &PreviousCompleted}; }
    static void PreviousCompleted(void* self, PaletteClassStatus* previous);
};

// The slot arrays own their statuses: their pointers do not count.
inline void PtrModifyRefCount(ActingPaletteClass::PaletteClassStatus*, int) {}

// The one periodic object that deletes the finished statuses each frame (ActingPaletteClass::Update). Made
// with the static data, so every status (made later, nearer the head of the periodic list) steps before it.
class ActingPaletteClass::PaletteClassMonitor : public Periodic {
public:
    PaletteClassMonitor() = default;
    ~PaletteClassMonitor() override;
    void PeriodicCall() override { ActingPaletteClass::Update(); }
    // Replaces the merge information kept (deleting the one held); nothing reads it.
    static void SetMergeInfo(MergeInGuideInfo* info);

    static PaletteClassMonitor msMonitor;
    static MergeInGuideInfo* spMergeInfo;
};
