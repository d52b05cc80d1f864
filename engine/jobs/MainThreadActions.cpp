#include "jobs/MainThreadActions.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <utility>

#include "foundation/threads/Thread.h"
#include "jobs/MainThreadWaitHook.h"
#include "platform/posix/Event.h"

namespace {

std::atomic<int32_t> s_UID{0};

}  // namespace

// A thread blocked in WaitUntilHandleIsFree. It lives on that thread's stack; it is signalled only
// under the busy lock, and the thread takes it out of the list under that lock before it returns.
struct MainThreadActions::HandleWaiter {
    explicit HandleWaiter(BusyHandleKey handle) : mHandle(handle) {}
    BusyHandleKey mHandle;
    Event mWoken;
};

MainThreadActions::MainThreadActions(eRulesWhenCannotExecuteAction rule) : mRule(rule) {
    InitializeCriticalSection(&mQueueLock);
    InitializeCriticalSection(&mCompletedLock);
    InitializeCriticalSection(&mBusyLock);
}

MainThreadActions::~MainThreadActions() {
    CancelAndEraseAllQueuedActions();
    DeleteCriticalSection(&mBusyLock);
    DeleteCriticalSection(&mCompletedLock);
    DeleteCriticalSection(&mQueueLock);
}

// The instances live until the process ends and are never destroyed: actions still queued at exit
// would otherwise run destructors after the engine's heaps are gone.
MainThreadActions* MainThreadActions::Instance() {
    static MainThreadActions* const instance = new MainThreadActions(eKeepAtFrontOfQueue);
    return instance;
}

MainThreadActions* MainThreadActions::ConditionalQueueInstance() {
    static MainThreadActions* const instance = new MainThreadActions(eMoveToBackOfQueueWithNewID);
    return instance;
}

void MainThreadActions::Initialize() {
    Instance()->_SetAcceptingActions(true);
    ConditionalQueueInstance()->_SetAcceptingActions(true);
}

void MainThreadActions::Shutdown() {
    for (MainThreadActions* instance : {Instance(), ConditionalQueueInstance()}) {
        instance->_SetAcceptingActions(false);
        instance->CancelAndEraseAllQueuedActions();
    }
}

void MainThreadActions::_SetAcceptingActions(bool accepting) {
    {
        CriticalSectionGuard guard(&mQueueLock);
        mbAcceptingActions = accepting;
    }
    CriticalSectionGuard guard(&mBusyLock);
    mbHandleWaitsOpen = accepting;
    if (!accepting)
        for (HandleWaiter* waiter : mHandleWaiters) waiter->mWoken.Signal();
}

bool MainThreadActions::IsAcceptingActions() {
    CriticalSectionGuard guard(&mQueueLock);
    return mbAcceptingActions;
}

void MainThreadActions::UpdateMainQueue(int n) {
    Instance()->Update(n);
}

void MainThreadActions::UpdateConditionalQueue(int n) {
    ConditionalQueueInstance()->Update(n);
}

bool MainThreadActions::AddFireAndForgetActionWithCondition(Ptr<MTQueuedAction> action,
                                                            Ptr<MTQACondition> condition) {
    if (!action) return false;
    if (!condition) condition = CreateAlwaysTrueCondition();
    if (Thread::IsMainThread() && condition->IsTrue()) {
        action->Execute();
        return true;
    }
    action->AttachExecutionCondition(condition);
    return ConditionalQueueInstance()->FireAndForgetRequest(action.get());
}

bool MainThreadActions::AddFireAndForgetActionWithNoCondition(Ptr<MTQueuedAction> action) {
    return AddFireAndForgetActionWithCondition(std::move(action), CreateAlwaysTrueCondition());
}

bool MainThreadActions::FireAndForgetRequest(MTQueuedAction* action) {
    return AddActionToQueueWithNewID(action) != MTQueuedAction::kNoTicket;
}

int MainThreadActions::DealWithRequest(MTQueuedAction* action) {
    if (!action) return MTQueuedAction::kNoTicket;
    // The requester's own reference: the action, its event and its results stay alive until the
    // requester is done with them, whatever the history drops meanwhile.
    Ptr<MTQueuedAction> hold(action);
    if (Thread::IsMainThread()) {
        AssignNewIDToAction(action);
        action->Execute();
        return action->GetID();
    }
    action->_PrepareRequest();
    if (AddActionToQueueWithNewID(action) == MTQueuedAction::kNoTicket) return MTQueuedAction::kNoTicket;
    bool ran;
    {
        MainThreadWaitScope slotGivenAway;
        ran = action->_WaitForRequest();
    }
    return ran ? action->GetID() : MTQueuedAction::kNoTicket;
}

int MainThreadActions::AddActionToQueueWithNewID(MTQueuedAction* action) {
    if (!action) return MTQueuedAction::kNoTicket;
    Ptr<MTQueuedAction> hold(action);
    CriticalSectionGuard guard(&mQueueLock);
    if (!mbAcceptingActions) return MTQueuedAction::kNoTicket;
    const int32_t id = GenerateNextUID();
    action->SetID(id);
    mPendingActions.push_back(hold);
    for (Event* watcher : mQueueWatchers) watcher->Signal();
    return id;
}

void MainThreadActions::AddQueueWatcher(Event* event) {
    CriticalSectionGuard guard(&mQueueLock);
    mQueueWatchers.push_back(event);
}

void MainThreadActions::RemoveQueueWatcher(Event* event) {
    CriticalSectionGuard guard(&mQueueLock);
    auto found = std::find(mQueueWatchers.begin(), mQueueWatchers.end(), event);
    if (found != mQueueWatchers.end()) mQueueWatchers.erase(found);
}

int32_t MainThreadActions::GenerateNextUID() {
    int32_t current = s_UID.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = current == std::numeric_limits<int32_t>::max() ? 0 : current + 1;
    } while (!s_UID.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return current;
}

void MainThreadActions::AssignNewIDToAction(MTQueuedAction* action) {
    action->SetID(GenerateNextUID());
}

void MainThreadActions::SetID(MTQueuedAction* action, int id) {
    action->SetID(id);
}

void MainThreadActions::CancelAndEraseAllQueuedActions() {
    // Taken out under the locks, woken and released outside them: a released action's destructor may
    // queue work of its own.
    std::deque<Ptr<MTQueuedAction>> pending;
    {
        CriticalSectionGuard guard(&mQueueLock);
        pending.swap(mPendingActions);
    }
    for (const Ptr<MTQueuedAction>& action : pending) action->_Cancel();
    pending.clear();

    std::deque<Ptr<MTQueuedAction>> completed;
    {
        CriticalSectionGuard guard(&mCompletedLock);
        completed.swap(mCompletedActions);
    }
}

void MainThreadActions::RegisterCompletedAction(MTQueuedAction* action) {
    Ptr<MTQueuedAction> evicted;
    {
        CriticalSectionGuard guard(&mCompletedLock);
        mCompletedActions.push_back(Ptr<MTQueuedAction>(action));
        if (static_cast<int>(mCompletedActions.size()) > kMaxCompletedActions) {
            evicted = mCompletedActions.front();
            mCompletedActions.pop_front();
        }
    }
}

Ptr<MTQueuedAction> MainThreadActions::EvaluateTicketStatus(int id, eTicketStatus* status, void** results) {
    *status = eTicketNotFound;
    CriticalSectionGuard guard(&mCompletedLock);
    for (auto it = mCompletedActions.rbegin(); it != mCompletedActions.rend(); ++it) {
        if ((*it)->GetID() != id) continue;
        if ((*it)->IsDone()) {
            *status = eTicketDone;
            if (results) *results = (*it)->GetResults();
        } else {
            *status = eTicketNotDone;
        }
        return *it;
    }
    return nullptr;
}

void* RetrieveResultFromTicket(Ptr<MTQueuedAction>& holder, int id) {
    eTicketStatus status;
    void* results = nullptr;
    holder = MainThreadActions::Instance()->EvaluateTicketStatus(id, &status, &results);
    return results;
}

bool MainThreadActions::EnsureAllExistingActionsAreComplete() {
    if (Thread::IsMainThread()) {
        Instance()->Update(kMaxActionsWhenDraining);
        return true;
    }
    Ptr<MTQueuedAction> skip(new EnsureSkip);
    return MTADealWithRequest(skip.get()) != MTQueuedAction::kNoTicket;
}

void MainThreadActions::Update(int n) {
    if (n <= 0 || GetNumPendingActions() == 0) return;
    for (int i = 0; i < n; ++i) {
        if (!ExecuteSingleUpdate()) return;
        Thread::PlatformSleep(0);
        if (GetNumPendingActions() == 0) return;
    }
}

bool MainThreadActions::ExecuteSingleUpdate() {
    Ptr<MTQueuedAction> action;
    {
        CriticalSectionGuard guard(&mQueueLock);
        if (mPendingActions.empty()) return false;
        action = mPendingActions.front();
        mPendingActions.pop_front();
    }
    if (action->AbleToExecute()) {
        action->Execute();
        return true;
    }
    {
        CriticalSectionGuard guard(&mQueueLock);
        // The condition may have shut the queues down while it was asked.
        if (mbAcceptingActions) {
            if (mRule == eMoveToBackOfQueueWithNewID) {
                action->SetID(GenerateNextUID());
                mPendingActions.push_back(action);
            } else {
                mPendingActions.push_front(action);
            }
            return false;
        }
    }
    action->_Cancel();
    return false;
}

int MainThreadActions::GetNumPendingActions() {
    CriticalSectionGuard guard(&mQueueLock);
    return static_cast<int>(mPendingActions.size());
}

int MainThreadActions::GetNumCompletedActions() {
    CriticalSectionGuard guard(&mCompletedLock);
    return static_cast<int>(mCompletedActions.size());
}

void MainThreadActions::NotifyHandleBusy(BusyHandleKey handle) {
    CriticalSectionGuard guard(&mBusyLock);
    mBusyHandles.insert(handle);
}

bool MainThreadActions::NotifyHandleFree(BusyHandleKey handle) {
    CriticalSectionGuard guard(&mBusyLock);
    const auto entry = mBusyHandles.find(handle);
    if (entry == mBusyHandles.end()) return false;
    mBusyHandles.erase(entry);
    // Every waiter for this handle looks again, so none can miss the declaration that freed it.
    for (HandleWaiter* waiter : mHandleWaiters)
        if (waiter->mHandle == handle) waiter->mWoken.Signal();
    return true;
}

bool MainThreadActions::HandleIsBusy(BusyHandleKey handle) {
    CriticalSectionGuard guard(&mBusyLock);
    return mBusyHandles.count(handle) != 0;
}

bool MainThreadActions::WaitUntilHandleIsFree(BusyHandleKey handle) {
    HandleWaiter waiter(handle);
    std::optional<MainThreadWaitScope> slotGivenAway;
    for (;;) {
        {
            CriticalSectionGuard guard(&mBusyLock);
            const bool free = mBusyHandles.count(handle) == 0;
            if (free || !mbHandleWaitsOpen) {
                mHandleWaiters.erase(std::remove(mHandleWaiters.begin(), mHandleWaiters.end(), &waiter),
                                     mHandleWaiters.end());
                return free;
            }
            waiter.mWoken.Reset();
            if (std::find(mHandleWaiters.begin(), mHandleWaiters.end(), &waiter) == mHandleWaiters.end())
                mHandleWaiters.push_back(&waiter);
        }
        if (!slotGivenAway) slotGivenAway.emplace();
        waiter.mWoken.Wait();
    }
}

Ptr<MTQACondition> MainThreadActions::CreateHandleIsFreeCondition(BusyHandleKey handle) {
    return Ptr<MTQACondition>(new HandleFreeCondition(handle, ConditionalQueueInstance()));
}

Ptr<MTQACondition> MainThreadActions::CreateAlwaysTrueCondition() {
    return Ptr<MTQACondition>(new AlwaysTrueCondition);
}

Ptr<MTQACondition> MainThreadActions::CreateTimerCondition(float seconds) {
    return Ptr<MTQACondition>(new TimerCondition(seconds));
}

Ptr<MTQACondition> MainThreadActions::CreateANDCondition(Ptr<MTQACondition> first,
                                                         Ptr<MTQACondition> second) {
    return Ptr<MTQACondition>(new ANDCondition(std::move(first), std::move(second)));
}

Ptr<MTQACondition> MainThreadActions::CreateORCondition(Ptr<MTQACondition> first, Ptr<MTQACondition> second) {
    return Ptr<MTQACondition>(new ORCondition(std::move(first), std::move(second)));
}

Ptr<MTQACondition> MainThreadActions::CreateNOTCondition(Ptr<MTQACondition> inner) {
    return Ptr<MTQACondition>(new NOTCondition(std::move(inner)));
}
