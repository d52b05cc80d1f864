#include "jobs/MTQACondition.h"

#include <atomic>
#include <utility>

#include "foundation/Metrics.h"
#include "jobs/MainThreadActions.h"

namespace {

// A missing part guards nothing, like an action without a condition.
bool PartIsTrue(const Ptr<MTQACondition>& part) {
    return !part || part->IsTrue();
}

}  // namespace

void PtrModifyRefCount(MTQACondition* condition, int delta) {
    if (std::atomic_ref<int32_t>(condition->mRefCount).fetch_add(delta, std::memory_order_acq_rel) + delta ==
        0)
        delete condition;
}

TimerCondition::TimerCondition(float seconds) : mSeconds(seconds), mStartTime(TimeStamp::GetCycles()) {}

bool TimerCondition::IsTrue() const {
    const uint64_t elapsed = TimeStamp::GetCycles() - mStartTime;
    return static_cast<double>(elapsed) * TimeStamp::SecondsPerCycle() >= static_cast<double>(mSeconds);
}

ANDCondition::ANDCondition(Ptr<MTQACondition> first, Ptr<MTQACondition> second)
    : mpFirst(std::move(first)), mpSecond(std::move(second)) {}

bool ANDCondition::IsTrue() const {
    return PartIsTrue(mpFirst) && PartIsTrue(mpSecond);
}

ORCondition::ORCondition(Ptr<MTQACondition> first, Ptr<MTQACondition> second)
    : mpFirst(std::move(first)), mpSecond(std::move(second)) {}

bool ORCondition::IsTrue() const {
    return PartIsTrue(mpFirst) || PartIsTrue(mpSecond);
}

NOTCondition::NOTCondition(Ptr<MTQACondition> inner) : mpInner(std::move(inner)) {}

bool NOTCondition::IsTrue() const {
    return !PartIsTrue(mpInner);
}

bool HandleFreeCondition::IsTrue() const {
    return !mpInstance->HandleIsBusy(mpHandle);
}
