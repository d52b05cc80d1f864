#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/memory/Ptr.h"
#include "jobs/MTQACondition.h"

class Event;
class MainThreadActions;

// One piece of work that has to run on the main thread, where the engine state lives. A kind
// overrides DoExecute (the work) and, when it has results, DoGetResults. Actions are counted
// atomically and held through Ptr<MTQueuedAction>: a queue, the completed history and a requester
// may hold the same action from different threads; the last release deletes it.
//
// Life: made unqueued (ticket kNoTicket, not done); a queue takes a reference and gives it a
// ticket; the main thread runs it once its condition holds (done); an action with a ticket is then
// filed in its owner's completed history. A requester (MainThreadActions::DealWithRequest) holds its
// own reference and is woken by its action's own event, so it can read the results however many
// other actions completed meanwhile.
class MTQueuedAction : public RefCountObj_DebugPtr {
public:
    // The ticket of an action that was never queued; also what a refused or cancelled request returns.
    static constexpr int32_t kNoTicket = -999;

    // Not done, no condition, no ticket; the owner is the main queue (MainThreadActions::Instance).
    MTQueuedAction();
    virtual ~MTQueuedAction();
    MTQueuedAction(const MTQueuedAction&) = delete;
    MTQueuedAction& operator=(const MTQueuedAction&) = delete;

    // True without a condition, else the condition's answer.
    bool AbleToExecute() const;
    // Replaces the condition (null removes it).
    void AttachExecutionCondition(Ptr<MTQACondition> condition);
    // Runs the work, marks the action done, files it with its owner when it holds a ticket, and wakes
    // its requester. Does not ask the condition: the queues do that first. Main thread.
    void Execute();
    // The kind's results record, or null.
    void* GetResults() { return DoGetResults(); }

    // Whether the work has run. Safe on any thread; results written by the work are visible once true.
    bool IsDone() const { return mbDone.load(std::memory_order_acquire); }
    // Whether the action was taken out of its queue unrun (queue shut down or cancelled).
    bool WasCancelled() const { return mbCancelled.load(std::memory_order_acquire); }
    int32_t GetID() const { return mID.load(std::memory_order_relaxed); }
    void SetID(int32_t id) { mID.store(id, std::memory_order_relaxed); }
    MainThreadActions* GetOwner() const { return mpOwner; }
    const Ptr<MTQACondition>& GetCondition() const { return mpCondition; }

protected:
    virtual void DoExecute() = 0;
    virtual void* DoGetResults() { return nullptr; }

private:
    friend class MainThreadActions;

    // Makes the event a requester waits on; before the action is queued.
    void _PrepareRequest();
    // Blocks until the action has run or was cancelled; true when it ran.
    bool _WaitForRequest();
    // Marks the action cancelled and wakes its requester, if any.
    void _Cancel();

    MainThreadActions* mpOwner;
    Ptr<MTQACondition> mpCondition;
    std::atomic<int32_t> mID{kNoTicket};
    std::atomic<bool> mbDone{false};
    std::atomic<bool> mbCancelled{false};
    // Present only on actions that a thread waits for: one event per request.
    std::unique_ptr<Event> mpRequestEvent;
};

// Atomic count change; deletes the action when the count reaches 0.
void PtrModifyRefCount(MTQueuedAction* action, int delta);

// Queues the action on the main queue and blocks until the main loop has run it; returns its ticket,
// or MTQueuedAction::kNoTicket when the queue refused or dropped it (shut down). The caller holds a
// Ptr to the action for as long as it reads the results. On the main thread the action runs at once.
int MTADealWithRequest(MTQueuedAction* action);

// An action that does nothing: queued behind others, its completion says that they all ran.
class EnsureSkip : public MTQueuedAction {
protected:
    void DoExecute() override {}
};
