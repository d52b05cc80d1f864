#include "gamelogic/Rule.h"

#include "foundation/threads/Thread.h"
#include "gamelogic/GameLogic.h"
#include "jobs/MTQueuedAction.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "stream/MetaStream.h"

const String Rule::sInactiveKey("Inactive");

namespace {

PropertySet* LoadedRuleSet(const Handle<PropertySet>& handle) {
    if (handle.IsEmpty() || handle.IsNotFound() || !handle.Loadable()) return nullptr;
    return handle.GetObject();
}

// Work that must run on the main thread (property-set parents, the runtime sets, the game-logic handle),
// asked for from whichever thread serializes a rule.
class RuleMainThreadStep : public MTQueuedAction {
public:
    RuleMainThreadStep(void (*step)(Rule&, bool), Rule& rule, bool reading)
        : mpStep(step), mRule(rule), mbReading(reading) {}

protected:
    void DoExecute() override { mpStep(mRule, mbReading); }

private:
    void (*mpStep)(Rule&, bool);
    Rule& mRule;
    bool mbReading;
};

// Runs `step` now on the main thread, else as a main-thread action that this thread waits for. False when
// the queue refused it (shut down): the step did not run.
bool RunOnMainThread(void (*step)(Rule&, bool), Rule& rule, bool reading) {
    if (Thread::IsMainThread()) {
        step(rule, reading);
        return true;
    }
    Ptr<MTQueuedAction> action(new RuleMainThreadStep(step, rule, reading));
    return MTADealWithRequest(action.get()) != MTQueuedAction::kNoTicket && action->IsDone() &&
           !action->WasCancelled();
}

void ClearGroupParents(Rule& rule, bool) {
    rule.mConditions.ClearParents();
    rule.mActions.ClearParents();
}

}  // namespace

Rule::Rule() : mFlags(eNewRuleFlags), mActions(LogicGroup::eOperatorAll, LogicGroup::eTypeAction),
               mElse(LogicGroup::eOperatorAll, LogicGroup::eTypeAction) {
    SetLogicProps(GameLogic::GetProperties());
}

Rule::Rule(const Rule& other) { *this = other; }

Rule& Rule::operator=(const Rule& other) {
    if (this == &other) return *this;
    mName = other.mName;
    mRuntimePropName = other.mRuntimePropName;
    mFlags = other.mFlags;
    mConditions = other.mConditions;
    mActions = other.mActions;
    mElse = other.mElse;
    mAgentCategory = other.mAgentCategory;
    mhLogicProps = other.mhLogicProps;
    mhRuntimeProps = other.mhRuntimeProps;
    mScriptLockCount = other.mScriptLockCount;
    return *this;
}

bool Rule::IsActive() const {
    PropertySet* runtime = LoadedRuleSet(mhRuntimeProps);
    if (runtime == nullptr) return true;
    bool inactive = false;
    return !(runtime->GetKeyValue<bool>(kInactiveKey, inactive, PropertySet::eSearchParents) && inactive);
}

void Rule::SetInactive() {
    PropertySet* runtime = LoadedRuleSet(mhRuntimeProps);
    if (runtime != nullptr) runtime->SetKeyValue<bool>(kInactiveKey, true);
}

bool Rule::TestConditions() const { return IsActive() && mConditions.TestConditions(mhLogicProps); }

bool Rule::Perform(LogicGroup& group) {
    if (!IsActive()) return true;
    if (!group.PerformActions(mhLogicProps)) return false;
    if (mFlags.mFlags & eInactiveOnExecute) SetInactive();
    return true;
}

bool Rule::PerformActions() { return Perform(mActions); }

bool Rule::PerformElse() { return Perform(mElse); }

bool Rule::LogicChanged(Handle<PropertySet>&) { return TestConditions() ? PerformActions() : PerformElse(); }

void Rule::Clear() {
    mConditions.Clear();
    mActions.Clear();
}

void Rule::SetLogicProps(const Handle<PropertySet>& props) {
    mhLogicProps = props;
    mConditions.SetLogicProps(props);
    mActions.SetLogicProps(props);
}

void Rule::AttachAfterSerialize(bool reading) {
    if (reading && (mFlags.mFlags & eNoRuntimeProps) == 0) {
        mhRuntimeProps = EngineProperties::GetRuntimeProperties(Symbol(mRuntimePropName));
        if (PropertySet* runtime = LoadedRuleSet(mhRuntimeProps)) {
            if (!runtime->ExistKey(kInactiveKey, true)) runtime->SetKeyValue<bool>(kInactiveKey, false);
        }
    }
    SetLogicProps(GameLogic::GetProperties());
}

MetaOpResult Rule::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    auto* rule = static_cast<Rule*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (rule == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = !stream->IsWrite();
    // Stored groups carry no link to the runtime logic set.
    if (!RunOnMainThread(&ClearGroupParents, *rule, reading)) return eMetaOpResultFailure;
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    bool conditionsChanged = false;
    bool actionsChanged = false;
    rule->mConditions.Validate(conditionsChanged);
    rule->mActions.Validate(actionsChanged);
    if (conditionsChanged || actionsChanged) stream->mRuntimeFlags |= MetaStream::eStreamFlag_MembersConverted;
    const bool attached = RunOnMainThread(
        [](Rule& r, bool isReading) { r.AttachAfterSerialize(isReading); }, *rule, reading);
    return attached ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult Rule::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                               const MetaMemberDescription* member, void* userData) {
    return Meta::MetaOperation_SerializeMain(obj, type, member, userData);
}

MetaOpResult Rule::MetaOperation_ScriptLock(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                            void*) {
    if (obj == nullptr) return eMetaOpResultFailure;
    ++static_cast<Rule*>(obj)->mScriptLockCount;
    return eMetaOpResultSuccess;
}

MetaOpResult Rule::MetaOperation_ScriptUnlock(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                              void*) {
    if (obj == nullptr) return eMetaOpResultFailure;
    --static_cast<Rule*>(obj)->mScriptLockCount;
    return eMetaOpResultSuccess;
}
