#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/threads/CriticalSection.h"
#include "jobs/MTQACondition.h"
#include "jobs/MTQueuedAction.h"

// What a queue does with a taken action whose condition does not hold.
enum eRulesWhenCannotExecuteAction {
    eKeepAtFrontOfQueue = 0,          // put it back first: it holds back every action behind it
    eMoveToBackOfQueueWithNewID = 1,  // give it a new id and append it at the back
};

// A busy handle is named by the address of its handle object info (what a handle holds); null is the
// empty handle. The handle layer passes that address.
using BusyHandleKey = const void*;

// The answer of a ticket lookup.
enum eTicketStatus {
    eTicketNotFound = 0,  // no completed action with that id in the history
    eTicketDone = 1,      // found and done; results available
    eTicketNotDone = 2,   // found but not done
};

// The queues through which other threads have work run on the main thread, and the main thread runs
// work later once a condition holds. Two process-wide instances exist: the main queue (rule 0, for
// requests) and the conditional queue (rule 1, for fire-and-forget actions with conditions). The
// engine frame drains them in bounded slices (UpdateMainQueue, UpdateConditionalQueue).
//
// A worker that needs an answer calls DealWithRequest (MTADealWithRequest) and blocks on its own
// action's event until the main thread has run the action. Shutdown stops the queues: the actions
// still pending are dropped unrun, their requesters wake with failure (kNoTicket), and until the next
// Initialize new actions are refused, so no thread ever waits for a main loop that will not come.
//
// Locks: the pending queue, the completed history and the busy handles each have their own; they
// never nest, and no
// action runs or is destroyed while a queue lock is held, so an action may queue further actions.
class MainThreadActions {
public:
    // The completed history keeps at most this many actions, oldest first.
    static constexpr int kMaxCompletedActions = 64;
    // EnsureAllExistingActionsAreComplete on the main thread runs at most this many actions.
    static constexpr int kMaxActionsWhenDraining = 64;

    explicit MainThreadActions(eRulesWhenCannotExecuteAction rule);
    ~MainThreadActions();
    MainThreadActions(const MainThreadActions&) = delete;
    MainThreadActions& operator=(const MainThreadActions&) = delete;

    // Creates both instances when missing and opens them for new actions (again after a Shutdown).
    static void Initialize();
    // Closes both instances and empties their queues and histories; pending actions are released
    // unrun and their requesters woken with failure. The instances stay for a later Initialize.
    static void Shutdown();
    // Run at most n actions of the main, respectively the conditional, instance (see Update).
    static void UpdateMainQueue(int n);
    static void UpdateConditionalQueue(int n);
    // The two instances, each made on first use.
    static MainThreadActions* Instance();
    static MainThreadActions* ConditionalQueueInstance();

    // On the main thread with the condition true now, runs the action at once (no ticket, not filed).
    // Otherwise attaches the condition and queues the action on the conditional instance. A null
    // condition counts as always true. Returns false when the action was refused (queues shut down)
    // or is null.
    static bool AddFireAndForgetActionWithCondition(Ptr<MTQueuedAction> action, Ptr<MTQACondition> condition);
    // The same with an always-true condition.
    static bool AddFireAndForgetActionWithNoCondition(Ptr<MTQueuedAction> action);

    // Queues the action on this instance with a new id and returns; false when refused.
    bool FireAndForgetRequest(MTQueuedAction* action);
    // Queues the action on this instance with a new id and blocks until it has run; returns the id under
    // which it completed, or kNoTicket when it was refused or dropped unrun by Shutdown. The caller
    // holds a Ptr to the action and reads its results from it. Called on the main thread, where
    // waiting could never end, it runs the action at once instead. A worker of the job scheduler gives
    // its slot away while it blocks (MainThreadWaitHook).
    int DealWithRequest(MTQueuedAction* action);
    // Under the queue lock gives the action the next id and appends it (taking a reference); returns the
    // id, or kNoTicket when this instance is shut down (the reference taken for the refusal is dropped,
    // so an action handed over with no other holder is deleted).
    int AddActionToQueueWithNewID(MTQueuedAction* action);
    // The next id: 0, 1, 2, ... shared by both instances; after the largest 32-bit value it wraps to 0.
    static int32_t GenerateNextUID();
    static void AssignNewIDToAction(MTQueuedAction* action);
    static void SetID(MTQueuedAction* action, int id);
    // Empties this instance's pending queue (waking requesters with failure) and completed history.
    void CancelAndEraseAllQueuedActions();

    // Files a completed action (taking a reference); the oldest one leaves when more than
    // kMaxCompletedActions are held. Called by MTQueuedAction::Execute for actions with a ticket.
    void RegisterCompletedAction(MTQueuedAction* action);
    // Looks the id up in the history, newest first. Sets status 0 and returns null when it is not
    // there (results untouched); else returns the action, with status 1 and results set to its
    // results when it is done, status 2 otherwise.
    Ptr<MTQueuedAction> EvaluateTicketStatus(int id, eTicketStatus* status, void** results);

    // From a worker: returns once every action queued on the main queue before the call has run (false
    // when the queue was shut down meanwhile). On the main thread: runs the main queue's actions, at
    // most kMaxActionsWhenDraining, with the stopping rules of Update.
    static bool EnsureAllExistingActionsAreComplete();
    // Runs at most n actions: stops when a taken action's condition does not hold (rule 0 keeps it
    // first, rule 1 moves it to the back with a new id) or the queue is empty; yields the processor
    // after each action that ran. Main thread.
    void Update(int n);
    // Takes the front action and runs it when its condition holds; true when it ran.
    bool ExecuteSingleUpdate();

    int GetNumPendingActions();

    // Queue watchers: a thread that serves this queue while it blocks for something else registers an
    // event, signalled (under the queue lock) each time an action is queued here, so that it wakes for
    // the action at once. The event must be removed before it is destroyed.
    void AddQueueWatcher(Event* event);
    void RemoveQueueWatcher(Event* event);
    int GetNumCompletedActions();
    // False between Shutdown and the next Initialize.
    bool IsAcceptingActions();

    // Busy handles: parties declare a handle busy and free again; HandleFreeCondition waits for them.
    // A handle may be declared busy several times and is free when every declaration was undone.
    void NotifyHandleBusy(BusyHandleKey handle);
    // Removes one declaration and wakes the threads waiting for that handle; false, with nothing
    // changed, when the handle was not busy.
    bool NotifyHandleFree(BusyHandleKey handle);
    bool HandleIsBusy(BusyHandleKey handle);
    // Blocks until the handle is free and returns true; returns false when the queues are shut down
    // (also while it waits) and the handle is still busy. A job worker gives its slot away while it
    // blocks (MainThreadWaitHook).
    bool WaitUntilHandleIsFree(BusyHandleKey handle);

    // Condition factories. The timer starts at creation; the combined conditions hold their parts.
    static Ptr<MTQACondition> CreateAlwaysTrueCondition();
    static Ptr<MTQACondition> CreateTimerCondition(float seconds);
    static Ptr<MTQACondition> CreateANDCondition(Ptr<MTQACondition> first, Ptr<MTQACondition> second);
    static Ptr<MTQACondition> CreateORCondition(Ptr<MTQACondition> first, Ptr<MTQACondition> second);
    static Ptr<MTQACondition> CreateNOTCondition(Ptr<MTQACondition> inner);
    // True while the conditional instance has no busy declaration of the handle.
    static Ptr<MTQACondition> CreateHandleIsFreeCondition(BusyHandleKey handle);

private:
    struct HandleWaiter;

    void _SetAcceptingActions(bool accepting);

    std::deque<Ptr<MTQueuedAction>> mPendingActions;    // guarded by mQueueLock
    std::deque<Ptr<MTQueuedAction>> mCompletedActions;  // guarded by mCompletedLock
    eRulesWhenCannotExecuteAction mRule;
    bool mbAcceptingActions = true;  // guarded by mQueueLock
    std::vector<Event*> mQueueWatchers;  // guarded by mQueueLock
    CriticalSection mQueueLock;
    CriticalSection mCompletedLock;

    std::multiset<BusyHandleKey> mBusyHandles;  // guarded by mBusyLock, as are the two below
    std::vector<HandleWaiter*> mHandleWaiters;  // on the waiting threads' stacks
    bool mbHandleWaitsOpen = true;
    CriticalSection mBusyLock;
};

// Looks the id up in the main instance's history; stores the action in holder, which keeps the
// results alive until the caller releases it, and returns its results (null when not found or not
// done).
void* RetrieveResultFromTicket(Ptr<MTQueuedAction>& holder, int id);
