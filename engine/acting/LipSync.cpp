#include "acting/LipSync.h"

#include <algorithm>
#include <new>

#include "animation/AnimationMixer.h"
#include "animation/AnimationMixerBase.h"
#include "animation/PlaybackController.h"
#include "animation/AnimOrChore.h"
#include "chore/TransitionMap.h"
#include "foundation/Metrics.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "resource/HandleObjectInfo.h"
#include "foundation/math/Node.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AnimationManager.h"
#include "skeleton/SkeletonPoseValue.h"

namespace {

// A controller that chore merging and look-ats make: its callbacks are not run when an entry goes.
constexpr int32_t kMergedControllerFlag = 0x2;
constinit const Symbol kSkeletonPoseName{"SkeletonPose"};

void EndAndComplete(PlaybackController* controller) {
    if (controller == nullptr || (controller->mFlags.mFlags & kMergedControllerFlag) != 0) return;
    controller->DoPlaybackEnd();
    controller->DoPlaybackCompleted();
}

template <class Arg>
void LipSyncBind(PropertySet* props, LipSync* module, const Symbol& key, void (LipSync::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<LipSync, void(Arg)>(module, setter));
}

// The mixer of the mixing animation for values like `value`: found by name, value class and type code,
// else made by the value class's CreateAnimMixer and appended. Null when none can be made.
AnimationValueInterfaceBase* MixerFor(Animation& mixing, AnimationValueInterfaceBase* value) {
    MetaClassDescription* valueType = value->GetValueClassDescription();
    Ptr<AnimationValueInterfaceBase> found = mixing.FindAnimatedValue(value->mName, valueType, value->GetType(), 0);
    if (found) return found.get();
    Meta::CreateAnimMixerInfo info;
    PerformMetaOperation(nullptr, valueType, nullptr, eMetaOpCreateAnimMixer, &Meta::MetaOperation_CreateAnimMixer,
                         &info);
    if (info.mpMixer == nullptr) return nullptr;
    info.mpMixer->mName = value->mName;
    info.mpMixer->mFlags = value->mFlags & ~AnimationValueInterfaceBase::eOwnedByEntry;
    if (!mixing.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(info.mpMixer))) {
        delete info.mpMixer;
        return nullptr;
    }
    return info.mpMixer;
}

}  // namespace

// --- Phoneme entries ---

void LipSync::PhonemeEntry::SetPriority(int priority) {
    if (mpController) mpController->SetPriority(priority);
}

void LipSync::PhonemeEntry::SetContribution(float contribution) {
    mTime = mFadeInTime = mHoldTime = mFadeOutTime = 0.0f;
    mTargetContribution = contribution;
    if (mpController) mpController->SetContribution(contribution);
}

LipSync::PhonemeEntry::~PhonemeEntry() { EndAndComplete(mpController.get()); }

// --- Table entries ---

LipSync::TableEntry::~TableEntry() {
    if (mpController) {
        mpController->DoPlaybackEnd();
        mpController->DoPlaybackCompleted();
    }
    while (mpActiveHead != nullptr) {
        PhonemeEntry* entry = mpActiveHead;
        mpActiveHead = entry->mpNext;
        delete entry;
    }
    mpActiveTail = nullptr;
    mActiveCount = 0;
    for (auto& [phoneme, entries] : mIdleEntries)
        for (PhonemeEntry* entry : entries) delete entry;
    mIdleEntries.clear();
    mMixingAnimation.Clear();
    if (HandleObjectInfo* info = mhTable.GetHandleObjectInfo()) info->ModifyLockCount(-1);
}

void LipSync::TableEntry::Play(const Ptr<Agent>& agent) {
    if (!agent || agent->GetNode() == nullptr || !mpController) return;
    AnimationManager* manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), true);
    if (manager == nullptr) return;
    manager->mpAgent = agent;
    manager->ApplyAnimation(mpController, Ptr<Animation>(&mMixingAnimation),
                            AnimationManager::eModeSkeleton | AnimationManager::eModeMesh);
    mpController->Play();
}

float LipSync::EnvelopeAt(float t, float fi, float h, float fo, float T) {
    const auto clamp01 = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    if (t < fi) {
        const float x = clamp01(t / fi);
        return -T * x * x * x + 1.5f * T * x * x + 0.5f * T * x;
    }
    if (t < fi + h) {
        const float x = clamp01((t - fi) / h);
        return T + 0.5f * T * x - 0.5f * T * x * x;
    }
    if (fo > 0.0f) {
        const float x = clamp01((t - fi - h) / fo);
        return T - 0.5f * T * x - 1.5f * T * x * x + T * x * x * x;
    }
    return 0.0f;
}

void LipSync::TableEntry::UpdatePhonemes(float frameTime) {
    PhonemeEntry* entry = mpActiveHead;
    while (entry != nullptr) {
        PhonemeEntry* next = entry->mpNext;
        const float total = entry->mFadeInTime + entry->mHoldTime + entry->mFadeOutTime;
        if (entry->mTime < total) {
            const float c = EnvelopeAt(entry->mTime, entry->mFadeInTime, entry->mHoldTime, entry->mFadeOutTime,
                                       entry->mTargetContribution);
            if (entry->mpController) entry->mpController->SetContribution(c);
            entry->mTime += frameTime;
        }
        if (!(entry->mTime < total)) StopPhonemeEntry(entry);
        entry = next;
    }
}

void LipSync::TableEntry::AddIdle(PhonemeEntry* entry) {
    std::vector<PhonemeEntry*>& idle = mIdleEntries[entry->mPhoneme];
    if (idle.capacity() == 0) idle.reserve(4);
    idle.push_back(entry);
}

LipSync::PhonemeEntry* LipSync::TableEntry::_CreatePhonemeEntry(const Symbol& phoneme, const Ptr<Agent>& agent) {
    PhonemeTable* table = mhTable.GetObject();
    if (table == nullptr || !mpController) return nullptr;
    PhonemeTable::PhonemeEntry* found = table->FindEntry(phoneme);
    if (found == nullptr) return nullptr;
    const Symbol objectName = found->mAnimation.GetName();
    if (objectName.mCrc64 == 0) return nullptr;

    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return nullptr;
    controller->SetName(objectName);
    controller->SetContribution(0.0f);
    controller->SetParent(mpController);
    controller->SetFlagBits(PlaybackController::eLoop);
    controller->SetLength(found->mAnimation.GetLength());
    controller->SetPriority(mpController->mPriority);

    Ptr<Animation> animation = table->GetPhonemeAnimation(phoneme, agent, controller);
    if (!animation) {
        controller->DoPlaybackEndAndComplete();
        return nullptr;
    }
    auto* entry = new (std::nothrow) PhonemeEntry();
    if (entry == nullptr) return nullptr;
    entry->mPhoneme = phoneme;
    entry->mpController = controller;

    using V = AnimationValueInterfaceBase;
    SkeletonPoseCompoundValue* compound = nullptr;
    for (int i = 0; i < animation->mValues.GetSize(); ++i) {
        V* value = animation->mValues[i].get();
        if (value == nullptr) continue;
        if (value->GetType() == V::eTypeSkeletonBone) {
            if (compound == nullptr) {
                compound = new SkeletonPoseCompoundValue();
                if (compound == nullptr) continue;
                compound->mName = kSkeletonPoseName;
                compound->SetType(V::eTypeSkeletonPose);
                compound->mFlags |= V::eOwnedByEntry;
                compound->SetAnimationName(animation->mName);
            }
            compound->AddSkeletonValue(value, 1.0f);
            continue;
        }
        if (V* mixer = MixerFor(mMixingAnimation, value))
            mixer->AddValue(controller.get(), Ptr<V>(value), Handle<TransitionMap>(), kDefaultContribution, 1);
    }
    if (compound != nullptr) {
        if (V* mixer = MixerFor(mMixingAnimation, compound))
            mixer->AddValue(controller.get(), Ptr<V>(compound), Handle<TransitionMap>(), kDefaultContribution, 1);
        else
            delete compound;
    }
    return entry;
}

LipSync::PhonemeEntry* LipSync::TableEntry::StartPhonemeEntry(const Symbol& phoneme, const Ptr<Agent>& agent) {
    PhonemeEntry* entry = nullptr;
    auto idle = mIdleEntries.find(phoneme);
    if (idle != mIdleEntries.end() && !idle->second.empty()) {
        entry = idle->second.back();
        idle->second.pop_back();
    } else {
        entry = _CreatePhonemeEntry(phoneme, agent);
    }
    if (entry == nullptr) return nullptr;
    // The controller's time is not reset: a reused entry's animation resumes where it stopped.
    entry->mpController->Play();
    entry->mpPrev = mpActiveTail;
    entry->mpNext = nullptr;
    if (mpActiveTail != nullptr)
        mpActiveTail->mpNext = entry;
    else
        mpActiveHead = entry;
    mpActiveTail = entry;
    ++mActiveCount;
    return entry;
}

void LipSync::TableEntry::StopPhonemeEntry(PhonemeEntry* entry) {
    if (entry->mpPrev != nullptr)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        mpActiveHead = entry->mpNext;
    if (entry->mpNext != nullptr)
        entry->mpNext->mpPrev = entry->mpPrev;
    else
        mpActiveTail = entry->mpPrev;
    entry->mpPrev = entry->mpNext = nullptr;
    --mActiveCount;
    entry->mpController->Stop();
    entry->SetContribution(0.0f);
    entry->SetPriority(kTablePriority);
    AddIdle(entry);
}

// --- The module ---

void LipSync::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LipSync>(
        d, {}, MetaMemberSpec{"mAgent", META_MEMBER_OFFSET(LipSync, mAgent), 0, &PtrBase_GetMetaClassDescription},
        MetaMemberSpec{"mCurrentTable", META_MEMBER_OFFSET(LipSync, mCurrentTable), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(LipSync, mCurrentKey, 0));
}

void LipSync::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<PhonemeKey>(kPropKeyPhoneme, PhonemeKey::kNeutralPhoneme, true);
    d.SetKeyValue<PhonemeKey>(kPropKeyPhonemeOverride, PhonemeKey::kNeutralPhoneme, true);
    d.SetKeyValue<Handle<PhonemeTable>>(kPropKeyPhonemeTable, Handle<PhonemeTable>(), true);
    d.SetKeyValue<bool>(kPropKeyPhonemeEnable, true);
    d.SetKeyValue<AnimOrChore>(kPropKeyMumbleMouth, AnimOrChore(), true);
    d.SetKeyValue<AnimOrChore>(kPropKeyPhonemeBaseAnimation, AnimOrChore(), true);
    AgentModules::GenerateProps(location, kLipSyncPropName, d);
}

void LipSync::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    auto* module = new (std::nothrow) LipSync();
    if (module == nullptr) return;
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

LipSync::~LipSync() {
    mCurrentTable = nullptr;
    mTableEntries.clear();
    RemoveFromAgent();
    PlaybackController::GarbageCollect();
}

void LipSync::RemoveFromAgent() {
    if (mbFollowsKeys && mAgent) {
        if (PropertySet* props = mAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mbFollowsKeys = false;
    mAgent = nullptr;
}

void LipSync::SetAgent(const Ptr<Agent>& agent) {
    RemoveFromAgent();
    mAgent = agent;
    if (!agent) return;
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    mbFollowsKeys = true;
    LipSyncBind<const PhonemeKey&>(props, this, kPropKeyPhoneme, &LipSync::SetPhonemeKey);
    LipSyncBind<const PhonemeKey&>(props, this, kPropKeyPhonemeOverride, &LipSync::SetPhonemeKey);
    LipSyncBind<const Handle<PhonemeTable>&>(props, this, kPropKeyPhonemeTable, &LipSync::SetPhonemeTable);
    LipSyncBind<bool>(props, this, kPropKeyPhonemeEnable, &LipSync::SetPhonemeEnable);
    props->CallAllCallbacks(this);
}

void LipSync::SetPhonemeKey(const PhonemeKey& key) {
    mCurrentKey = key;
    if (mCurrentTable == nullptr) return;
    PhonemeEntry* entry = mCurrentTable->StartPhonemeEntry(key.mPhoneme, mAgent);
    if (entry == nullptr) return;
    entry->mTime = 0.0f;
    entry->mFadeInTime = key.mFadeInTime;
    entry->mHoldTime = key.mHoldTime;
    entry->mFadeOutTime = key.mFadeOutTime;
    entry->mTargetContribution = key.mTargetContribution;
    entry->SetPriority(mNextPhonemePriority);
    mNextPhonemePriority += kPhonemePriorityStep;
}

void LipSync::SetPhonemeTable(const Handle<PhonemeTable>& table) {
    const Symbol name = table.GetObjectName();
    if (mCurrentTable != nullptr && mCurrentTable->mhTable.GetObjectName() == name) return;
    if (table.GetObject() == nullptr) {
        mCurrentTable = nullptr;
        return;
    }
    auto found = mTableEntries.find(name);
    if (found != mTableEntries.end()) {
        mCurrentTable = found->second.get();
        return;
    }
    TableEntry* entry = BuildTableEntry(table);
    if (entry == nullptr) {
        mCurrentTable = nullptr;
        return;
    }
    mTableEntries[name].reset(entry);
    mCurrentTable = entry;
    entry->Play(mAgent);
}

void LipSync::SetPhonemeEnable(bool enable) {
    if (enable == mbEnabled) return;
    mbEnabled = enable;
    for (auto& [name, entry] : mTableEntries)
        if (entry->mpController) entry->mpController->SetContribution(enable ? 1.0f : 0.0f);
}

LipSync::TableEntry* LipSync::BuildTableEntry(const Handle<PhonemeTable>& table) {
    PhonemeTable* object = table.GetObject();
    if (object == nullptr) return nullptr;
    auto* entry = new (std::nothrow) TableEntry();
    if (entry == nullptr) return nullptr;
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) {
        delete entry;
        return nullptr;
    }
    controller->SetName(table.GetObjectName());
    controller->SetLength(1.0f);
    controller->SetContribution(mbEnabled ? 1.0f : 0.0f);
    controller->SetFlagBits(PlaybackController::eLoop);
    controller->SetPriority(kTablePriority);
    entry->mpController = controller;
    entry->mhTable = table;
    if (HandleObjectInfo* info = entry->mhTable.GetHandleObjectInfo()) info->ModifyLockCount(1);
    Set<Symbol> phonemes;
    object->GetPhonemes(phonemes);
    for (const Symbol& phoneme : phonemes)
        if (PhonemeEntry* idle = entry->_CreatePhonemeEntry(phoneme, mAgent)) entry->AddIdle(idle);
    return entry;
}

void LipSync::PeriodicCall() {
    const float frameTime = Metrics::mFrameTime;
    for (auto& [name, entry] : mTableEntries) entry->UpdatePhonemes(frameTime);
    int active = 0;
    for (auto it = mTableEntries.begin(); it != mTableEntries.end();) {
        active += it->second->mActiveCount;
        if (it->second->mActiveCount == 0 && it->second.get() != mCurrentTable)
            it = mTableEntries.erase(it);
        else
            ++it;
    }
    if (active == 0) mNextPhonemePriority = kFirstPhonemePriority;
}
