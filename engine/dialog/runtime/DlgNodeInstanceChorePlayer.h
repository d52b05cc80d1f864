#pragma once

#include <cstdint>

#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "dialog/runtime/DlgNodeInstance.h"

// The base of the node instances that play a chore under a playback controller of their own (chore and
// exchange nodes). It holds one reference on the controller, pauses, resumes and stops it with the dialog,
// and runs the chore crossfade: the last key of the "Chore Crossfade" control of the chore's scene agent
// (an agent whose name ends in ".scene", exact case) is the controller time at which the node finishes
// while the chore fades out over the rest of its length at one priority higher.
class DlgNodeInstanceChorePlayer : public DlgNodeInstance {
public:
    static constexpr const char* kCrossfadeControlName = "Chore Crossfade";

    DlgNodeInstanceChorePlayer(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(context, dlg, node) {}
    ~DlgNodeInstanceChorePlayer() override = default;

    void CleanRuntimeProps() override { DlgNodeInstance::CleanRuntimeProps(); }
    void Pause() override;
    // Plays the controller again only when it is paused.
    void Resume() override;
    // An uncompleted controller is stopped and given its end and completed callbacks; a completed one is
    // only released.
    void StopActivity() override;
    // The chore whose crossfade marker is read.
    virtual Handle<Chore> GetPlayerChore() = 0;

    // Reads the crossfade time of the chore that just started (unchanged when it has none).
    void CrossfadeOnInitialUpdate();
    // At or past the crossfade time: finished, priority + 1, fading out over the rest of the length.
    void CrossfadeInProgressUpdate();

    // What the dialog manager calls when a dialog instance ends: nothing to do for chore players.
    static void OnInstanceEnding(Ptr<DlgContext>) {}

    // Marks the dialog manager's executing instance (the language resources of a chore read it while the
    // chore's instance is made); UID::Generator::UninitUID() clears it.
    static void SetExecutingInstanceID(int32_t id);

    bool IsCompleted() const {
        return mpController && (mpController->mFlags.mFlags & PlaybackController::eCompleted) != 0;
    }

    Ptr<PlaybackController> mpController;
    // The controller time at which the node finishes while the chore fades out; at or below 0 nothing is
    // pending (0 once the fade has started).
    float mCrossfadeTime = -1.0f;

protected:
    // The part of the chore and exchange updates before playback starts: visibility, stop requests,
    // evaluations, preloading, and a running controller's crossfade and completion. True when the update
    // is over (answer mStatus); false when the node starts now: its execution is counted and it is
    // finished unless the caller starts playback.
    bool UpdateUntilStart();
    // A new controller from the controllers' pool, held here (the previous one is released) and joined to
    // the bottom scene when there is one; null when the pool has no block.
    PlaybackController* MakeController();
};

// Plays the node's chore at its priority, looping when the node says so, fading in over the chore fade
// time when the chore is a background fade chore (bit 0x2). The dialog waits until the controller
// completes or the crossfade time is reached.
class DlgNodeInstanceChore : public DlgNodeInstanceChorePlayer {
public:
    DlgNodeInstanceChore(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstanceChorePlayer(context, dlg, node) {}

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    // The node's chore; empty when the node is gone or is not a chore node.
    Handle<Chore> GetPlayerChore() override;
};

// Plays an exchange's chore at the exchange's priority (truncated; NaN gives 0) with the exchanges' agent
// remap. An exchange without a chore that loads but with line entries plays a placeholder chore made in
// memory instead, at the dialog chore priority, marked on its controller (0x400000) and attached to it as
// object data "Exchange-generated chore". An exchange never loops and never fades in.
class DlgNodeInstanceExchange : public DlgNodeInstanceChorePlayer {
public:
    static constexpr const char* kGeneratedChoreName = "Exchange-generated chore";

    DlgNodeInstanceExchange(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstanceChorePlayer(context, dlg, node) {}

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    // As the base's, and a controller stopped before completing is marked (0x100000); in every case a
    // placeholder chore on the controller lets go of its cache entry (its handle is emptied).
    void StopActivity() override;
    // The exchange's own chore; empty when the node is gone or is not an exchange.
    Handle<Chore> GetPlayerChore() override;
    // The placeholder: a chore without resources registered in the handle cache under a default name, or
    // an empty handle when the node is gone, is no exchange or has no line entries.
    Handle<Chore> BuildChore();

    // The playback priority of an exchange priority: truncated toward zero after clamping to int32; NaN
    // gives 0.
    static int32_t PriorityOf(float priority);
};
