#include "acting/LipSync2.h"

#include <algorithm>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <vector>

#include "acting/CompressedPhonemeKeys.h"
#include "acting/LipSync.h"
#include "acting/PhonemeKey.h"
#include "animation/AnimatedValueInterface.h"
#include "animation/ControllerCallback.h"
#include "animation/EnumeTangentModes.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "foundation/EngineConstants.h"
#include "foundation/EventLogger.h"
#include "foundation/Metrics.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "foundation/math/Node.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

namespace {

using LineData = LipSync2::PhonemeAnimationData;
using LineCallback = ControllerCallback<LineData>;

const String kLipSyncDefaultAgent("default");
constexpr Symbol kLipSyncDefaultPhoneme = CompressedPhonemeKeys::smDefaultPhonemes[PhonemeTable::kNumDefaultPhonemes - 1];

// The object the preference callback is bound to, so that a second start-up finds and replaces it.
struct LipSync20Switch {
    void Set(bool on) { LipSync2::EnableLipSync20(on); }
} sLipSync20Switch;

const MetaClassDescription* ChoreDescription() { return MetaClassDescription_Typed<Chore>::GetMetaClassDescription(); }

// Inserts a key into the curve after the keys of its time or earlier, then refreshes the curve.
void AddContributionKey(KeyframedValue<float>& curve, float time, float value, int tangentMode) {
    int at = curve.mSamples.GetSize();
    while (at > 0 && curve.mSamples[at - 1].mTime > time) --at;
    KeyframedValue<float>::Sample sample;
    sample.mTime = time;
    sample.mValue = value;
    sample.mTangentMode = tangentMode;
    if (!curve.mSamples.Push_Back(sample)) return;
    for (int i = curve.mSamples.GetSize() - 1; i > at; --i) std::swap(curve.mSamples[i], curve.mSamples[i - 1]);
    curve.Update();
}

// A key's phase as it is placed: at least 0 and at most a million seconds, 0 for what is not a number, so
// that every key time stays finite.
float KeyDuration(float seconds) {
    if (!(seconds > 0.0f)) return 0.0f;
    return std::min(seconds, 1.0e6f);
}

KeyframedValue<float>* ContributionCurve(ChoreResource* resource) {
    if (resource == nullptr) return nullptr;
    Ptr<AnimationValueInterfaceBase> value = resource->GetControlValue(ChoreResource::kValueContribution, 0);
    if (!value || value->GetMetaClassDescription() != MetaClassDescription_Typed<KeyframedValue<float>>::GetMetaClassDescription())
        return nullptr;
    return static_cast<KeyframedValue<float>*>(value.get());
}

// The line's way to the agent's module: the module looked up on the agent's node, never made.
bool LineAddPhonemeAnimation(Agent* agent, Animation* animation, PlaybackController* controller) {
    if (agent == nullptr || agent->GetNode() == nullptr || animation == nullptr) return false;
    auto* module = agent->GetNode()->GetObjData<LipSync2>(Symbol(), false);
    if (module == nullptr) return false;
    Handle<Animation> handle;
    handle.SetObject(animation->GetResourceInfo());
    module->AddPhonemeAnimation(handle, Ptr<PlaybackController>(controller));
    return true;
}

const LineChoreInst::LipSync2Hooks kLineLipSync2{&LipSync2::UseLipSync20, &LineAddPhonemeAnimation};

// The lower floors reach both lip-sync modules through these.
[[maybe_unused]] const bool sLipSyncInstalled =
    (AgentModules::spLipSyncSetup = &LipSync::OnSetupAgent, AgentModules::spLipSyncPropsWriter = &LipSync::CreateModuleProps,
     AgentModules::spLipSync2Setup = &LipSync2::OnSetupAgent,
     AgentModules::spLipSync2PropsWriter = &LipSync2::CreateModuleProps,
     AgentModules::spLipSync2Initialize = &LipSync2::Initialize, LineChoreInst::spLipSync2 = &kLineLipSync2, true);

}  // namespace

// --- The switch and the module protocol ---

void LipSync2::Initialize() {
    sbUseLipSync20 = false;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return;
    prefs->RemoveAllCallbacks(&sLipSync20Switch, kEnableLipSync20Key);
    prefs->AddCallbackBase(kEnableLipSync20Key,
                           new MethodOptimizedImpl<LipSync20Switch, void(bool)>(&sLipSync20Switch, &LipSync20Switch::Set));
    bool on = false;
    if (prefs->GetKeyValue<bool>(kEnableLipSync20Key, on)) sbUseLipSync20 = on;
}

void LipSync2::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<bool>(kEnableLipSync20Key, true);
    AgentModules::GenerateProps(location, String(kProjectPropName), d);
}

void LipSync2::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    auto* module = new (std::nothrow) LipSync2();
    if (module == nullptr) return;
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

void LipSync2::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LipSync2>(
        d, {}, MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(LipSync2, mpAgent), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(LipSync2, mhPhonemeTable, 0));
}

void LipSync2::PhonemeAnimationData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PhonemeAnimationData>(d, {});
}

LipSync2::~LipSync2() {
    for (auto& [serial, data] : mLineData) data.CleanUp();
    mLineData.clear();
    RemoveFromAgent();
}

void LipSync2::RemoveFromAgent() {
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mbFollowsKeys = false;
    mpAgent = nullptr;
}

void LipSync2::SetAgent(const Ptr<Agent>& agent) {
    RemoveFromAgent();
    mpAgent = agent;
    if (!agent) return;
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    mbFollowsKeys = true;
    props->AddCallbackBase(kPropKeyPhonemeTable, new MethodOptimizedImpl<LipSync2, void(const Handle<PhonemeTable>&)>(
                                                     this, &LipSync2::SetPhonemeTable));
    props->CallAllCallbacks(this);
}

void LipSync2::SetPhonemeTable(const Handle<PhonemeTable>& table) {
    if (table.GetObject() == nullptr || table.GetObject() == mhPhonemeTable.GetObject()) return;
    for (auto& [serial, data] : mLineData) data.Transition(mhPhonemeTable, table);
    mhPhonemeTable = table;
}

void LipSync2::AddPhonemeAnimation(const Handle<Animation>& animation, const Ptr<PlaybackController>& controller) {
    if (animation.GetObject() == nullptr || !controller) return;
    PhonemeAnimationData& data = GetPhonemeAnimationData(Symbol(), controller);
    data.Setup(mpAgent, controller, animation);
    data.Transition(Handle<PhonemeTable>(), mhPhonemeTable);
}

LipSync2::PhonemeAnimationData& LipSync2::GetPhonemeAnimationData(const Symbol&, const Ptr<PlaybackController>& controller) {
    // Only a running line holds its controller: a completed entry has let it go and is never matched.
    for (auto& [serial, data] : mLineData)
        if (data.mpLineController && data.mpLineController.get() == controller.get()) return data;
    return mLineData[mNextLineSerial++];
}

const LipSync2::PhonemeAnimationData* LipSync2::FindLineData(const PlaybackController* controller) const {
    for (const auto& [serial, data] : mLineData)
        if (data.mpLineController && data.mpLineController.get() == controller) return &data;
    return nullptr;
}

void LipSync2::PeriodicCall() {
    for (auto it = mLineData.begin(); it != mLineData.end();) {
        if (!it->second.mpLineController) {
            it = mLineData.erase(it);
            continue;
        }
        it->second.Update();
        ++it;
    }
}

// --- One line ---

void LipSync2::PhonemeAnimationData::Setup(const Ptr<Agent>& agent, const Ptr<PlaybackController>& controller,
                                           const Handle<Animation>& animation) {
    if (mpLineController.get() != controller.get()) {
        if (mpLineController) LineCallback::RemoveCompleted(mpLineController.get(), this, &LineData::RemoveAnimation);
        mpLineController = controller;
        if (controller) LineCallback::AddCompleted(controller.get(), this, &LineData::RemoveAnimation);
    }
    if (!mpAgent) {
        mpAgent = agent;
        mhAnimation = animation;
    }
}

void LipSync2::PhonemeAnimationData::Transition(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to) {
    if (!mpLineController) return;
    const auto fade = [](PlaybackController* controller, float target) {
        controller->FadeTo(kTransitionTime, controller->mCachedContribution, target, true,
                           PlaybackController::eFadeEased);
    };
    if (!from.IsEmpty()) {
        auto found = mChoreControllers.find(from.GetObjectName());
        if (found != mChoreControllers.end() && found->second.mpController) fade(found->second.mpController.get(), 0.0f);
    }
    if (to.IsEmpty()) return;
    auto found = mChoreControllers.find(to.GetObjectName());
    Ptr<PlaybackController> controller =
        found != mChoreControllers.end() ? found->second.mpController : CreateLipSyncChoreInstance(to);
    if (controller) fade(controller.get(), 1.0f);
}

Ptr<PlaybackController> LipSync2::PhonemeAnimationData::CreateLipSyncChoreInstance(const Handle<PhonemeTable>& table) {
    EventLogger::ScopedPause pause;
    if (table.GetObject() == nullptr || !mpLineController) return Ptr<PlaybackController>();
    Map<String, String> remap;
    Handle<Chore> chore = CreateLipSyncChore(table, remap);
    Chore* object = chore.GetObject();
    if (object == nullptr) return Ptr<PlaybackController>();
    if (remap.empty() && mpAgent) remap[kLipSyncDefaultAgent] = mpAgent->GetName();
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return Ptr<PlaybackController>();
    controller->SetParent(mpLineController);
    controller->SetTimeParent();
    object->CreateInstance(kChorePriority, &remap, controller.get(), nullptr, false, false);
    mChoreControllers[table.GetObjectName()] = {table, controller};
    return controller;
}

String LipSync2::LipSyncChoreName(const Symbol& animation, const Symbol& table) {
    char text[64];
    std::snprintf(text, sizeof(text), "%" PRIu64 "%" PRIu64 ".chore", animation.mCrc64, table.mCrc64);
    return String(text);
}

Handle<Chore> LipSync2::PhonemeAnimationData::CreateLipSyncChore(const Handle<PhonemeTable>& tableHandle,
                                                                 Map<String, String>& remap) {
    PhonemeTable* table = tableHandle.GetObject();
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (table == nullptr || cache == nullptr) return Handle<Chore>();
    const String name = LipSyncChoreName(mhAnimation.GetObjectName(), tableHandle.GetObjectName());
    const Symbol nameSymbol(name);
    HandleBase cached = cache->FindCachedObject(ResourceAddress(nameSymbol));
    const bool hasRecord = !cached.IsEmpty() && !cached.IsNotFound();
    if (hasRecord && cached.GetHandleObjectInfo()->mpObject.load(std::memory_order_acquire) != nullptr)
        return Handle<Chore>(cached);

    Animation* line = mhAnimation.GetObject();
    if (line == nullptr) return Handle<Chore>();
    Ptr<AnimationValueInterfaceBase> track = line->FindAnimatedValue(
        kPropKeyPhoneme, MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription(), 0, 0);
    if (!track) return Handle<Chore>();
    const int n = track->GetSampleValues(nullptr, nullptr, nullptr);
    if (n < 1) return Handle<Chore>();
    table->LoadDependentResources();
    std::vector<float> times(static_cast<size_t>(n));
    std::vector<PhonemeKey> keys(static_cast<size_t>(n));
    track->GetSampleValues(times.data(), nullptr, keys.data());

    auto* chore = static_cast<Chore*>(ChoreDescription()->New());
    if (chore == nullptr) return Handle<Chore>();
    chore->mName = name;
    float length = mpLineController ? mpLineController->mLength : 0.0f;
    if (!std::isfinite(length)) length = 0.0f;
    const String speaker = mpAgent ? mpAgent->GetName() : String();
    std::map<String, int> agents;  // chore agent name (the speaker's for "default") -> chore agent index
    int seenAgents = 0;
    int priority = 1;
    float latest = 0.0f;
    float holdEnd = 0.0f;
    const auto recordNewAgents = [&] {
        if (chore->GetNumAgents() == seenAgents) return;
        for (int i = 0; i < chore->GetNumAgents(); ++i) {
            Ptr<ChoreAgent> agent = chore->GetAgent(i);
            if (agent && agents.find(agent->GetAgentName()) == agents.end()) agents[agent->GetAgentName()] = i;
        }
        seenAgents = chore->GetNumAgents();
    };

    for (int k = 0; k < n; ++k) {
        const float t = times[static_cast<size_t>(k)];
        const PhonemeKey& key = keys[static_cast<size_t>(k)];
        if (key.mPhoneme == kLipSyncDefaultPhoneme) continue;
        // A key at or after the line's end would add a resource that never plays.
        if (!std::isfinite(t) || (length > 0.0f && t >= length)) continue;
        const bool later = t > latest;
        PhonemeTable::PhonemeEntry& entry = table->FindOrAddEntry(key.mPhoneme);
        const int index = chore->AddResource(entry.mAnimation.GetName(), entry.mAnimation.GetObjectMetaClassDescription(),
                                             Chore::eAddMissingAgents | Chore::eAttachToAgents);
        ChoreResource* resource = chore->GetResource(index);
        if (resource == nullptr) continue;
        recordNewAgents();
        if (Chore* nested = entry.mAnimation.mhChore.GetObject(); nested != nullptr && entry.mAnimation.mhAnim.GetObject() == nullptr) {
            for (int i = 0; i < nested->GetNumAgents(); ++i) {
                Ptr<ChoreAgent> sub = nested->GetAgent(i);
                if (!sub) continue;
                auto found = agents.find(sub->GetAgentName());
                int at = found != agents.end() ? found->second : chore->AddAgent(sub->GetAgentName());
                if (found == agents.end()) {
                    agents[sub->GetAgentName()] = at;
                    seenAgents = chore->GetNumAgents();
                }
                if (Ptr<ChoreAgent> target = chore->GetAgent(at)) target->AddChoreResource(index);
            }
        } else {
            auto found = agents.find(speaker);
            int at = -1;
            if (found != agents.end()) {
                at = found->second;
            } else {
                at = chore->AddAgent(kLipSyncDefaultAgent);
                agents[speaker] = at;
                seenAgents = chore->GetNumAgents();
                remap[kLipSyncDefaultAgent] = speaker;
            }
            if (Ptr<ChoreAgent> target = chore->GetAgent(at)) target->AddChoreResource(index);
        }
        if (later) ++priority;
        resource->SetPriority(priority);

        const float fi = KeyDuration(key.mFadeInTime), fo = KeyDuration(key.mFadeOutTime);
        const float h = KeyDuration(KeyDuration(entry.mTimeScalar) * KeyDuration(key.mHoldTime));
        const float span = fi + h + fo;
        float s = 1.0f;
        if (length > 0.0f && span > 0.0f && t + span > length) s = std::clamp((length - t) / span, 0.0f, 1.0f);
        if (KeyframedValue<float>* curve = ContributionCurve(resource)) {
            float v = std::min(entry.mContributionScalar * key.mTargetContribution * table->mContributionScaler, 1.0f);
            if (!std::isfinite(v)) v = 0.0f;
            AddContributionKey(*curve, t, 0.0f, eTangentFlat);
            AddContributionKey(*curve, t + fi * s, v, eTangentSmooth);
            AddContributionKey(*curve, t + fi * s + h * s, v, eTangentSmooth);
            AddContributionKey(*curve, t + fi * s + h * s + fo * s, 0.0f, eTangentFlat);
            holdEnd = t + fi * s + h * s;
        }
        latest = std::max(latest, t);
    }
    chore->SetLength(length);

    // The base pose under the whole line.
    PhonemeTable::PhonemeEntry& base = table->FindOrAddEntry(kLipSyncDefaultPhoneme);
    const int baseIndex = chore->AddResource(base.mAnimation.GetName(), base.mAnimation.GetObjectMetaClassDescription(), 0);
    if (ChoreResource* resource = chore->GetResource(baseIndex)) {
        resource->SetPriority(0);
        if (KeyframedValue<float>* curve = ContributionCurve(resource)) {
            AddContributionKey(*curve, 0.0f, 0.0f, eTangentFlat);
            AddContributionKey(*curve, 0.25f, 1.0f, eTangentFlat);
            AddContributionKey(*curve, holdEnd - 0.25f, 1.0f, eTangentFlat);
            AddContributionKey(*curve, holdEnd, 0.0f, eTangentFlat);
        }
        for (const auto& [agentName, at] : agents)
            if (Ptr<ChoreAgent> target = chore->GetAgent(at)) target->AddChoreResource(baseIndex);
    }

    Handle<Chore> handle;
    if (!hasRecord) {
        handle = Handle<Chore>(cache->AddCachedObject(ResourceAddress(nameSymbol, ResourceAddress::kCache), chore,
                                                      ChoreDescription()));
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->mFlags.fetch_or(HandleObjectInfo::eLoaded);
    } else {
        HandleObjectInfo* info = cached.GetHandleObjectInfo();
        info->ResetLoadStatus();
        info->mFlags.fetch_and(~static_cast<uint32_t>(HandleObjectInfo::eNeedsLoad));
        info->mFlags.fetch_or(HandleObjectInfo::eLoaded | HandleObjectInfo::eInMemory);
        info->SetHandleObjectPointer(chore);
        handle = Handle<Chore>(cached);
    }
    if (handle.GetObject() != chore) {
        ChoreDescription()->Delete(chore);
        return Handle<Chore>();
    }
    chore->SetHandle(handle);
    return handle;
}

void LipSync2::PhonemeAnimationData::RemoveAnimation(PlaybackController*) { CleanUp(); }

void LipSync2::PhonemeAnimationData::CleanUp() {
    // A chore's controller and its resource controllers hold each other until it completes.
    for (auto& [name, entry] : mChoreControllers) {
        PlaybackController* controller = entry.mpController.get();
        if (controller == nullptr) continue;
        if ((controller->mFlags.mFlags & PlaybackController::eCompleted) == 0) controller->DoPlaybackEndAndComplete();
        controller->DestroyChoreInstObjData();
    }
    mChoreControllers.clear();
    if (mpLineController) {
        LineCallback::RemoveCompleted(mpLineController.get(), this, &LineData::RemoveAnimation);
        mpLineController = nullptr;
    }
}

void LipSync2::PhonemeAnimationData::Update() {
    for (auto& [name, entry] : mChoreControllers) {
        PlaybackController* controller = entry.mpController.get();
        if (controller != nullptr && (controller->mFlags.mFlags & PlaybackController::eFading) != 0)
            controller->ProcessFades(controller->mCachedTime, Metrics::mFrameTime);
    }
}
