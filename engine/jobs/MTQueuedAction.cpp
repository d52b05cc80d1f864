#include "jobs/MTQueuedAction.h"

#include <utility>

#include "jobs/MainThreadActions.h"
#include "platform/posix/Event.h"

void PtrModifyRefCount(MTQueuedAction* action, int delta) {
    if (std::atomic_ref<int32_t>(action->mRefCount).fetch_add(delta, std::memory_order_acq_rel) + delta == 0)
        delete action;
}

MTQueuedAction::MTQueuedAction() : mpOwner(MainThreadActions::Instance()) {}

MTQueuedAction::~MTQueuedAction() = default;

bool MTQueuedAction::AbleToExecute() const {
    return !mpCondition || mpCondition->IsTrue();
}

void MTQueuedAction::AttachExecutionCondition(Ptr<MTQACondition> condition) {
    mpCondition = std::move(condition);
}

void MTQueuedAction::Execute() {
    DoExecute();
    mbDone.store(true, std::memory_order_release);
    if (GetID() != kNoTicket && mpOwner) mpOwner->RegisterCompletedAction(this);
    // The requester holds its own reference, so the event outlives its wait; whoever runs the action
    // holds one too, so the action outlives this call.
    if (mpRequestEvent) mpRequestEvent->Signal();
}

void MTQueuedAction::_PrepareRequest() {
    if (!mpRequestEvent) mpRequestEvent = std::make_unique<Event>(false);
}

bool MTQueuedAction::_WaitForRequest() {
    mpRequestEvent->Wait();
    return IsDone();
}

void MTQueuedAction::_Cancel() {
    mbCancelled.store(true, std::memory_order_release);
    if (mpRequestEvent) mpRequestEvent->Signal();
}

int MTADealWithRequest(MTQueuedAction* action) {
    return MainThreadActions::Instance()->DealWithRequest(action);
}
