#include "dialog/runtime/DlgConditionInstance.h"

#include "dialog/runtime/DlgContext.h"
#include "foundation/Metrics.h"
#include "foundation/memory/StaticOrder.h"
#include "gamelogic/Rule.h"
#include "scene/Scene.h"

namespace {

void DlgConditionInstanceModifyRefCount(DlgConditionInstance* instance, int delta) {
    if (instance->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete instance;
}

template <class Instance>
Ptr<DlgConditionInstance> DlgMakeCondition(DlgCondition* condition) {
    return Ptr<DlgConditionInstance>(new Instance(WeakPtr<DlgCondition>(condition)));
}

[[maybe_unused]] const bool sDlgConditionHooksInstalled = [] {
    DlgRuntime::sRefCounts.mpConditionInstance = &DlgConditionInstanceModifyRefCount;
    DlgRuntime::sConditionInstanceMakers.mpRule = &DlgMakeCondition<DlgConditionInstanceRule>;
    DlgRuntime::sConditionInstanceMakers.mpTime = &DlgMakeCondition<DlgConditionInstanceTime>;
    DlgRuntime::sConditionInstanceMakers.mpInput = &DlgMakeCondition<DlgConditionInstanceInput>;
    return true;
}();

// The seconds per tick of the open frame (see DlgConditionInstanceTime::FrameClock).
double sDlgFrameSecondsPerCycle = 0.0;

constexpr float kDlgConditionIndefiniteRemainder = 10000.0f;
constexpr float kDlgConditionIndefiniteTotal = -1.0f;

}  // namespace

VH_STATIC_GROUP(27) UID::Generator DlgConditionInstanceInput::msUIDGenerator;
VH_STATIC_GROUP(27) Map<int32_t, bool> DlgConditionInstanceInput::msInputSatisfiedMap;

// ---- Rule

bool DlgConditionInstanceRule::Evaluate(DlgContext*) {
    if (!mbActive) return false;
    auto* rule = dynamic_cast<DlgConditionRule*>(mpCondition.get());
    return rule != nullptr && rule->mRule.TestConditions();
}

// ---- Time

DlgConditionInstanceTime::DlgConditionInstanceTime(const WeakPtr<DlgCondition>& condition)
    : DlgConditionInstance(condition), mLastTicks(Now()) {
    mbActive = false;
}

DlgConditionInstanceTime::FrameClock::FrameClock() : mbOpened(!msFrameOpen) {
    if (!mbOpened) return;
    msFrameTicks = TimeStamp::GetCycles();
    sDlgFrameSecondsPerCycle = TimeStamp::SecondsPerCycle();
    msFrameOpen = true;
}

DlgConditionInstanceTime::FrameClock::~FrameClock() {
    if (mbOpened) msFrameOpen = false;
}

uint64_t DlgConditionInstanceTime::Now() { return msFrameOpen ? msFrameTicks : TimeStamp::GetCycles(); }

DlgConditionTime* DlgConditionInstanceTime::Condition() const {
    // The condition is set at construction and its weak pointer only turns null when it goes, so the
    // same address is the same object.
    DlgCondition* condition = mpCondition.get();
    if (condition != mpCheckedCondition) {
        mpCheckedCondition = condition;
        mpTimeCondition = dynamic_cast<DlgConditionTime*>(condition);
    }
    return mpTimeCondition;
}

void DlgConditionInstanceTime::Activate(bool active) {
    DlgConditionInstance::Activate(active);
    if (!active) return;
    mLastTicks = Now();
    mElapsed = 0.0f;
}

bool DlgConditionInstanceTime::Evaluate(DlgContext*) {
    if (!mbActive || mbPaused) return false;
    DlgConditionTime* condition = Condition();
    if (condition == nullptr || condition->mDurationClass == DlgConditionTime::eIndefinitely) return false;
    const uint64_t now = Now();
    const uint64_t ticks = now - mLastTicks;
    mLastTicks = now;
    const double perCycle = msFrameOpen ? sDlgFrameSecondsPerCycle : TimeStamp::SecondsPerCycle();
    float seconds = static_cast<float>(static_cast<double>(ticks) * perCycle) * Metrics::mScale;
    // The bottom scene (the first one shown), read in place: no counted reference per evaluation.
    for (Scene* scene = Scene::msActiveSceneList.GetHead(); scene != nullptr; scene = LinkedList<Scene, 0>::Next(scene)) {
        if (scene->mbHidden) continue;
        seconds *= scene->mTimeScale;
        break;
    }
    mElapsed += seconds;
    return mElapsed >= condition->mSeconds;
}

void DlgConditionInstanceTime::Pause() {
    Evaluate(nullptr);
    mbPaused = true;
}

void DlgConditionInstanceTime::Resume() {
    mbPaused = false;
    mLastTicks = Now();
}

float DlgConditionInstanceTime::GetRemainder() {
    DlgConditionTime* condition = Condition();
    if (condition == nullptr) return 0.0f;
    if (condition->mDurationClass == DlgConditionTime::eIndefinitely) return kDlgConditionIndefiniteRemainder;
    return condition->mSeconds - mElapsed;
}

float DlgConditionInstanceTime::GetTotalTime() {
    DlgConditionTime* condition = Condition();
    if (condition == nullptr) return 0.0f;
    if (condition->mDurationClass == DlgConditionTime::eIndefinitely) return kDlgConditionIndefiniteTotal;
    return condition->mSeconds;
}

// ---- Input

DlgConditionInstanceInput::DlgConditionInstanceInput(const WeakPtr<DlgCondition>& condition)
    : DlgConditionInstance(condition), UID::Owner(msUIDGenerator) {
    msInputSatisfiedMap[miUniqueID] = false;
}

DlgConditionInstanceInput::~DlgConditionInstanceInput() { RemoveSelf(); }

void DlgConditionInstanceInput::RemoveSelf() {
    msInputSatisfiedMap.erase(miUniqueID);
    ++msChangeCount;
}

bool DlgConditionInstanceInput::Evaluate(DlgContext*) {
    if (!mbActive) return false;
    auto at = msInputSatisfiedMap.find(miUniqueID);
    return at != msInputSatisfiedMap.end() && at->second;
}

void DlgConditionInstanceInput::SetSatisfied(int32_t id, bool satisfied) {
    ++msChangeCount;
    auto at = msInputSatisfiedMap.find(id);
    if (at != msInputSatisfiedMap.end()) at->second = satisfied;
}

void DlgConditionInstanceInput::GetAllIDs(DCArray<int32_t>& ids, bool satisfied) {
    ids.Clear(0);
    for (const auto& [id, flag] : msInputSatisfiedMap)
        if (flag == satisfied) ids.Push_Back(id);
}

// ---- Sets

DlgConditionSetInstance::DlgConditionSetInstance(DlgConditionSet* set) {
    if (set == nullptr) return;
    for (int i = 0; i < set->GetNumConditions(); ++i) {
        DlgCondition* condition = set->GetCondition(i);
        if (condition == nullptr) continue;
        Ptr<DlgConditionInstance> instance = condition->CreateInstance();
        if (!instance) continue;
        instance->Activate(true);
        mConditionInstances.Push_Back(instance);
    }
}

DlgConditionSetInstance::~DlgConditionSetInstance() = default;

bool DlgConditionSetInstance::EvaluateConditions(DlgContext* context) {
    for (int i = 0; i < mConditionInstances.GetSize(); ++i)
        if (!mConditionInstances[i]->Evaluate(context)) return false;
    return true;
}

bool DlgConditionSetInstance::MayRunScript() const {
    for (int i = 0; i < mConditionInstances.GetSize(); ++i)
        if (mConditionInstances[i]->MayRunScript()) return true;
    return false;
}

bool DlgConditionSetInstance::AnswersAreCounted() const {
    for (int i = 0; i < mConditionInstances.GetSize(); ++i)
        if (!mConditionInstances[i]->AnswerIsCounted()) return false;
    return true;
}

void DlgConditionSetInstance::PauseAllConditions() {
    for (int i = 0; i < mConditionInstances.GetSize(); ++i) mConditionInstances[i]->Pause();
}

void DlgConditionSetInstance::ResumeAllConditions() {
    for (int i = 0; i < mConditionInstances.GetSize(); ++i) mConditionInstances[i]->Resume();
}

bool DlgConditionSetInstance::HasConditionInstanceInput(int32_t& id) {
    id = UID::Generator::UninitUID();
    bool found = false;
    for (int i = 0; i < mConditionInstances.GetSize(); ++i) {
        if (auto* input = dynamic_cast<DlgConditionInstanceInput*>(mConditionInstances[i].get())) {
            id = input->miUniqueID;
            found = true;
        }
    }
    return found;
}

bool DlgConditionSetInstance::HasConditionInstanceTimeData(int32_t& id, float& remainder, float& total) {
    id = UID::Generator::UninitUID();
    bool found = false;
    for (int i = 0; i < mConditionInstances.GetSize(); ++i) {
        auto* time = dynamic_cast<DlgConditionInstanceTime*>(mConditionInstances[i].get());
        // An instance whose condition is gone has no time data.
        if (time == nullptr || time->mpCondition.get() == nullptr) continue;
        remainder = time->GetRemainder();
        total = time->GetTotalTime();
        id = time->miUniqueID;
        found = true;
    }
    return found;
}

void DlgConditionSetInstance::Clear() {
    mConditionInstances.Clear(0);
    ++DlgConditionInstance::msChangeCount;
}
