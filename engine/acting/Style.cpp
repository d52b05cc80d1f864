#include "acting/Style.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>

#include "acting/Acting.h"
#include "acting/ActingNames.h"
#include "acting/AgentMap.h"
#include "acting/LipSync.h"
#include "acting/PaletteClassStatus.h"
#include "acting/StyleGuide.h"
#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/AnimatedValueInterface.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "foundation/math/Node.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "walking/WalkAnimator.h"

bool Style::msabUsePersistentBehavior[Style::kNumSlots] = {};
bool Style::msStyleIdlesOnManualControl = false;

namespace {

using StyleStringCallback = MethodOptimizedImpl<Style, void(const String&)>;
using StyleBoolCallback = MethodOptimizedImpl<Style, void(bool)>;
using StyleStringMethod = void (Style::*)(const String&);
using IdleManager = Style::StyleIdleManager;
using IdleManagerCallback = ControllerCallback<IdleManager>;

constexpr float kStyleDefaultFadeTime = 0.5f;
constexpr float kStyleBaseFadeIn = 0.5f;
constexpr float kStyleBaseFadeOut = 1.5f;
constexpr float kStyleCutTime = 0.01f;

const Symbol* const kStyleIdleKeys[Style::kNumSlots] = {&styleIdleKey1, &styleIdleKey2, &styleIdleKey3,
                                                        &styleIdleKey4, &styleIdleKey5};
const Symbol* const kStyleGuideKeys[Style::kNumSlots] = {&styleGuideKey1, &styleGuideKey2, &styleGuideKey3,
                                                         &styleGuideKey4, &styleGuideKey5};
const Symbol* const kStyleUserKeys[Style::kNumSlots] = {&styleUser1Key, &styleUser2Key, &styleUser3Key,
                                                        &styleUser4Key, &styleUser5Key};
const Symbol* const kStylePropsKeys[Style::kNumSlots] = {&styleIdlePropsKey1, &styleIdlePropsKey2,
                                                         &styleIdlePropsKey3, &styleIdlePropsKey4,
                                                         &styleIdlePropsKey5};
const StyleStringMethod kStyleIdleMethods[Style::kNumSlots] = {
    &Style::StyleIdleChanged1, &Style::StyleIdleChanged2, &Style::StyleIdleChanged3, &Style::StyleIdleChanged4,
    &Style::StyleIdleChanged5};
const StyleStringMethod kStyleGuideMethods[Style::kNumSlots] = {
    &Style::StyleGuideChanged1, &Style::StyleGuideChanged2, &Style::StyleGuideChanged3,
    &Style::StyleGuideChanged4, &Style::StyleGuideChanged5};

bool StyleIsPersistent(int slot) { return Style::msabUsePersistentBehavior[slot - 1]; }

bool StyleNewMode() {
    bool value = false;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr || !prefs->GetKeyValue<bool>(kUseNewStyleIdle, value)) return false;
    return value;
}

bool StyleFloatPreference(const Symbol& key, float& out) {
    PropertySet* prefs = EngineProperties::GetPreferences();
    return prefs != nullptr && prefs->GetKeyValue<float>(key, out);
}

// Kept for the whole run (never destroyed): the engine's shutdown may clear it from an exit handler.
std::set<std::string>& StyleWarnedNames() {
    static auto* names = new std::set<std::string>();
    return *names;
}

// A name from agent properties that would name a resource is used only when it is a bare resource name;
// any other is told once.
bool StyleNameUsable(const String& name, const char* what) {
    if (ActingNames::IsBareName(name)) return true;
    if (StyleWarnedNames().insert(std::string(what) + '\x01' + std::string(name.c_str(), name.size())).second)
        Console_Printf("Style idles: the %s \"%s\" is not a bare resource name; nothing plays\n", what,
                       name.c_str());
    return false;
}

const MetaClassDescription* StyleChoreType() { return MetaClassDescription_Typed<Chore>::GetMetaClassDescription(); }
const MetaClassDescription* StyleAnimationType() {
    return MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
}

AnimationManager* StyleManagerOf(Agent* agent) {
    if (agent == nullptr || agent->GetNode() == nullptr) return nullptr;
    AnimationManager* manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), true);
    if (manager != nullptr) manager->mpAgent = Ptr<Agent>(agent);
    return manager;
}

Map<String, String> StyleDefaultRemap(Agent* agent) {
    Map<String, String> remap;
    if (agent == nullptr) return remap;
    for (const char* name : {"default", "Default", "DEFAULT"}) remap[String(name)] = agent->GetName();
    return remap;
}

IdleManager::FadeData* StyleFadeDataOf(PlaybackController* controller) {
    return controller != nullptr ? controller->GetObjData<IdleManager::FadeData>(Symbol(), false) : nullptr;
}

// Stops and completes a controller at once, unless it is completing (or has completed) already.
void StyleStopNow(PlaybackController* controller) {
    if (controller == nullptr || !controller->IsActive()) return;
    controller->Stop();
    controller->DoPlaybackEndAndComplete();
}

String StyleTrim(const String& text) {
    size_t first = 0, last = text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (first < last && space(text[first])) ++first;
    while (last > first && space(text[last - 1])) --last;
    return String(text.c_str() + first, last - first);
}

AnimationManagerTarget* StyleTargetOf(Agent* agent) {
    if (agent == nullptr || agent->GetNode() == nullptr) return nullptr;
    return agent->GetNode()->GetObjData<Style>(Symbol(), false);
}

}  // namespace

// --- The idle manager ---

void IdleManager::FadeData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FadeData>(d, {});
}

IdleManager::~StyleIdleManager() {
    std::vector<Ptr<PlaybackController>> held;
    for (auto& [key, controller] : mExecutingIdles)
        if (controller) held.push_back(controller);
    for (auto& [key, list] : mMappedControllers)
        for (Ptr<PlaybackController>& controller : list) held.push_back(controller);
    mExecutingIdles.clear();
    mMappedControllers.clear();
    for (Ptr<PlaybackController>& controller : held) {
        RemoveCallbacks(controller.get());
        if (IdleManager::FadeData* fade = StyleFadeDataOf(controller.get())) fade->mpPrevious = nullptr;
        StyleStopNow(controller.get());
    }
}

void IdleManager::RemoveCallbacks(PlaybackController* controller) {
    IdleManagerCallback fadeProbe(this, &IdleManager::FadeInComplete);
    while (controller->mFadeCompleteCallbacks.RemoveCallbackBase(&fadeProbe)) {
    }
    while (IdleManagerCallback::RemoveCompleted(controller, this, &IdleManager::RemoveMappedController)) {
    }
}

PlaybackController* IdleManager::GetExecutingIdle(const Symbol& slotKey) const {
    auto it = mExecutingIdles.find(slotKey);
    return it != mExecutingIdles.end() ? it->second.get() : nullptr;
}

Symbol IdleManager::GetExecutingIdleName(const Symbol& slotKey) const {
    PlaybackController* controller = GetExecutingIdle(slotKey);
    return controller != nullptr ? controller->mName : Symbol();
}

int IdleManager::CountControllers(const Symbol& slotKey) const {
    int count = GetExecutingIdle(slotKey) != nullptr ? 1 : 0;
    auto it = mMappedControllers.find(slotKey);
    if (it != mMappedControllers.end()) count += static_cast<int>(it->second.size());
    return count;
}

Ptr<PlaybackController> IdleManager::AddStyleIdle(const Symbol& slotKey, Ptr<PlaybackController> controller,
                                                  bool syncPhase) {
    Ptr<PlaybackController> previous = mExecutingIdles[slotKey];
    if (previous) {
        mMappedControllers[slotKey].push_back(previous);
        if (syncPhase && controller && previous->mLength > 0.0f)
            controller->SetTimePercent(previous->mCachedTime / previous->mLength);
        // An idle replaced while it still faded in over an older one: the older one is cut now, so that quick
        // changes never stack idles.
        if (IdleManager::FadeData* fade = StyleFadeDataOf(previous.get()); fade != nullptr && fade->mpPrevious) {
            Ptr<PlaybackController> older = fade->mpPrevious;
            fade->mpPrevious = nullptr;
            older->FadeOut(kStyleCutTime, PlaybackController::eFadeLinear);
        }
    }
    if (controller) {
        auto* fade = new (std::nothrow) IdleManager::FadeData();
        if (fade != nullptr) {
            fade->mpPrevious = previous;
            fade->mSlotKey = slotKey;
            controller->AddObjData(fade, Symbol());
        }
        if (previous) controller->SetPriority(previous->mPriority + 1);
        RemoveCallbacks(controller.get());
        controller->mFadeCompleteCallbacks.AddCallbackBase(new IdleManagerCallback(this, &IdleManager::FadeInComplete));
        IdleManagerCallback::AddCompleted(controller.get(), this, &IdleManager::RemoveMappedController);
    } else if (previous) {
        previous->FadeOut(kStyleCutTime, PlaybackController::eFadeLinear);
    }
    mExecutingIdles[slotKey] = controller;
    return previous;
}

void IdleManager::FadeInComplete(PlaybackController* controller) {
    IdleManagerCallback probe(this, &IdleManager::FadeInComplete);
    controller->mFadeCompleteCallbacks.RemoveCallbackBase(&probe);
    IdleManager::FadeData* fade = StyleFadeDataOf(controller);
    if (fade == nullptr || !fade->mpPrevious) return;
    // The cut idle is let go of here: a chain of replaced idles would otherwise keep every one alive.
    Ptr<PlaybackController> previous = fade->mpPrevious;
    fade->mpPrevious = nullptr;
    previous->FadeOut(kStyleCutTime, PlaybackController::eFadeLinear);
}

void IdleManager::RemoveMappedController(PlaybackController* controller) {
    Ptr<PlaybackController> hold(controller);
    auto eraseFirst = [controller](std::vector<Ptr<PlaybackController>>& list) {
        auto it = std::find_if(list.begin(), list.end(),
                               [controller](const Ptr<PlaybackController>& c) { return c.get() == controller; });
        if (it == list.end()) return false;
        list.erase(it);
        return true;
    };
    auto clearExecuting = [this, controller]() {
        for (auto& [key, executing] : mExecutingIdles)
            if (executing.get() == controller) {
                executing = nullptr;
                return;
            }
    };
    if (IdleManager::FadeData* fade = StyleFadeDataOf(controller)) {
        fade->mpPrevious = nullptr;
        auto& list = mMappedControllers[fade->mSlotKey];
        eraseFirst(list);
        clearExecuting();
        PlaybackController* executing = GetExecutingIdle(fade->mSlotKey);
        if (list.empty() && executing != nullptr) executing->SetPriority(ActingPaletteClass::kIdlePriority);
    } else {
        for (auto& [key, list] : mMappedControllers) eraseFirst(list);
        clearExecuting();
    }
    RemoveCallbacks(controller);
}

void IdleManager::StopSlot(const Symbol& slotKey) {
    Ptr<PlaybackController> executing = mExecutingIdles[slotKey];
    if (executing) {
        // Out of the manager first: the stop may be asked from inside a completed callback of this very idle.
        mExecutingIdles[slotKey] = nullptr;
        RemoveCallbacks(executing.get());
        StyleStopNow(executing.get());
    }
    std::vector<Ptr<PlaybackController>> mapped;
    mapped.swap(mMappedControllers[slotKey]);
    for (Ptr<PlaybackController>& controller : mapped) {
        RemoveCallbacks(controller.get());
        if (IdleManager::FadeData* fade = StyleFadeDataOf(controller.get())) fade->mpPrevious = nullptr;
        StyleStopNow(controller.get());
    }
    if (IdleManager::FadeData* fade = StyleFadeDataOf(executing.get())) fade->mpPrevious = nullptr;
}

// --- Switches ---

void Style::SetUsePersistentBehavior(bool persistent, int index) {
    if (index > 4) return;
    if (index < 0) {
        std::fill(std::begin(msabUsePersistentBehavior), std::end(msabUsePersistentBehavior), persistent);
        return;
    }
    msabUsePersistentBehavior[index] = persistent;
}

void Style::SetUseManualOnOffControl(bool manual) {
    msStyleIdlesOnManualControl = manual;
    if (manual) SetUsePersistentBehavior(true, -1);
}

void Style::SetAgentStyleIdlesOn(PropertySet& agentProps, bool on) {
    if (msStyleIdlesOnManualControl) return;
    agentProps.SetKeyValue<bool>(styleIdlesOnKey, on);
}

void Style::ConvertStyleGuideNameToStyleIdlePropsName(const String& styleGuideName, String& out) {
    out = styleGuideName.FileNameWithoutExtension();
    out += "-IDLES";
    out.SetExtension("prop");
}

void Style::ResetSwitches() {
    std::fill(std::begin(msabUsePersistentBehavior), std::end(msabUsePersistentBehavior), false);
    msStyleIdlesOnManualControl = false;
    ForgetWarnings();
}

void Style::ForgetWarnings() { StyleWarnedNames().clear(); }

int Style::GetCurrentSingleDialogInstanceID() {
    return spGetCurrentSingleDialogInstanceID != nullptr ? spGetCurrentSingleDialogInstanceID() : -1;
}

// --- Module set-up and lifetime ---

void Style::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<bool>(styleIdlesOnKey, false);
    for (int i = 0; i < kNumSlots; ++i) {
        d.SetKeyValue<String>(*kStyleIdleKeys[i], String());
        d.SetKeyValue<String>(*kStyleGuideKeys[i], String());
    }
    d.SetKeyValue<AnimOrChore>(styleBaseIdleKey, AnimOrChore());
    for (const Symbol* key : kStyleUserKeys) d.SetKeyValue<String>(*key, String());
    for (const Symbol* key : kStylePropsKeys) d.SetKeyValue<PropertySet>(*key, PropertySet());
    AgentModules::GenerateProps(location, kStylePropName, d);
}

void Style::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    auto* style = new (std::nothrow) Style();
    if (style == nullptr) return;
    style->SetAgent(agent);
    props->AddCallbackBase(styleIdlesOnKey, new StyleBoolCallback(style, &Style::StyleIdlesOnChanged));
    for (int slot = 1; slot <= kNumSlots; ++slot) {
        if (!StyleIsPersistent(slot)) continue;
        style->RegisterIdleCallback(slot);
        style->RegisterGuideCallback(slot);
        props->AddCallbackBase(*kStyleUserKeys[slot - 1], new StyleStringCallback(style, &Style::UserIdleOnChanged));
    }
    agent->GetNode()->AddObjData(style, Symbol());
    props->CallAllCallbacks(style);
}

Style::~Style() {
    for (int i = 0; i < kNumSlots; ++i) {
        if (mSlotIdleControllers[i]) RemoveAnimation(Ptr<PlaybackController>(mSlotIdleControllers[i]).get());
        if (mSlotGuideControllers[i]) RemoveAnimation(Ptr<PlaybackController>(mSlotGuideControllers[i]).get());
    }
    if (PropertySet* props = AgentProps()) {
        StyleBoolCallback onProbe(this, &Style::StyleIdlesOnChanged);
        props->RemoveCallbackBase(styleIdlesOnKey, &onProbe);
        for (const Symbol* key : kStylePropsKeys) props->RemoveKey(*key);
        for (int slot = 1; slot <= kNumSlots; ++slot) {
            UnregisterIdleCallback(slot);
            UnregisterGuideCallback(slot);
            StyleStringCallback userProbe(this, &Style::UserIdleOnChanged);
            props->RemoveCallbackBase(*kStyleUserKeys[slot - 1], &userProbe);
        }
    }
    mpBaseIdleController = nullptr;
}

void Style::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Style>(d, {}, MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(Style, mpAgent), 0,
                                              &PtrBase_GetMetaClassDescription});
}

PropertySet* Style::AgentProps() const { return mpAgent ? mpAgent->GetAgentProps() : nullptr; }

void Style::RegisterIdleCallback(int slot) {
    PropertySet* props = AgentProps();
    if (props == nullptr) return;
    StyleStringCallback probe(this, kStyleIdleMethods[slot - 1]);
    if (!props->HasCallback(*kStyleIdleKeys[slot - 1], &probe))
        props->AddCallbackBase(*kStyleIdleKeys[slot - 1], new StyleStringCallback(this, kStyleIdleMethods[slot - 1]));
}

void Style::UnregisterIdleCallback(int slot) {
    PropertySet* props = AgentProps();
    if (props == nullptr) return;
    StyleStringCallback probe(this, kStyleIdleMethods[slot - 1]);
    props->RemoveCallbackBase(*kStyleIdleKeys[slot - 1], &probe);
}

void Style::RegisterGuideCallback(int slot) {
    PropertySet* props = AgentProps();
    if (props == nullptr) return;
    StyleStringCallback probe(this, kStyleGuideMethods[slot - 1]);
    if (!props->HasCallback(*kStyleGuideKeys[slot - 1], &probe))
        props->AddCallbackBase(*kStyleGuideKeys[slot - 1],
                               new StyleStringCallback(this, kStyleGuideMethods[slot - 1]));
}

void Style::UnregisterGuideCallback(int slot) {
    PropertySet* props = AgentProps();
    if (props == nullptr) return;
    StyleStringCallback probe(this, kStyleGuideMethods[slot - 1]);
    props->RemoveCallbackBase(*kStyleGuideKeys[slot - 1], &probe);
}

void Style::SetStyleIdlesOn(bool on) {
    if (PropertySet* props = AgentProps()) SetAgentStyleIdlesOn(*props, on);
}

// --- Callbacks ---

void Style::StyleIdlesOnChanged(bool on) {
    if (on) {
        AttemptStartIdle();
        StartBaseIdle();
        return;
    }
    for (int slot = 1; slot <= kNumSlots; ++slot)
        if (StyleIsPersistent(slot)) StopIdle(slot);
    StopBaseIdle();
}

void Style::IdleChanged(int slot, const String& value) {
    ProcessIdleVal(slot, mStyleGuideNames[slot - 1], value, false);
}

void Style::GuideChanged(int slot, const String& name) {
    if (name == mStyleGuideNames[slot - 1]) return;
    mStyleGuideNames[slot - 1] = name;
    if (StyleIsPersistent(slot)) AttemptStartIdle();
}

// --- Driven slot keys ---

void Style::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (controller == nullptr || value == nullptr) return;
    Ptr<PlaybackController> held(controller);
    AddAnimatedValue(held, value->mName);
}

bool Style::AddAnimatedValue(Ptr<PlaybackController>& controller, const Symbol& valueName) {
    PropertySet* props = AgentProps();
    for (int slot = 1; slot <= kNumSlots; ++slot) {
        if (valueName != *kStyleIdleKeys[slot - 1]) continue;
        if (mSlotIdleControllers[slot - 1]) return false;
        mSlotIdleControllers[slot - 1] = controller;
        if (props != nullptr && !props->ExistKey(valueName, true)) props->SetKeyValue<String>(valueName, String());
        if (!msStyleIdlesOnManualControl) SetStyleIdlesOn(true);
        if (!StyleIsPersistent(slot)) RegisterIdleCallback(slot);
        return true;
    }
    for (int slot = 1; slot <= kNumSlots; ++slot) {
        if (valueName != *kStyleGuideKeys[slot - 1]) continue;
        if (mSlotGuideControllers[slot - 1]) return false;
        mSlotGuideControllers[slot - 1] = controller;
        if (props != nullptr && !props->ExistKey(valueName, true)) props->SetKeyValue<String>(valueName, String());
        if (!StyleIsPersistent(slot)) RegisterGuideCallback(slot);
        return true;
    }
    return true;
}

void Style::RemoveAnimation(PlaybackController* controller) {
    if (controller == nullptr) return;
    if (!StyleNewMode()) RemoveAnimationOld(controller);
    PropertySet* props = AgentProps();
    for (int slot = 1; slot <= kNumSlots; ++slot) {
        if (mSlotIdleControllers[slot - 1].get() != controller) continue;
        if (!StyleIsPersistent(slot)) UnregisterIdleCallback(slot);
        if (!msStyleIdlesOnManualControl) SetStyleIdlesOn(false);
        if (!StyleIsPersistent(slot) && props != nullptr)
            props->SetKeyValue<String>(*kStyleIdleKeys[slot - 1], String(kEmptyStyleKey));
        mSlotIdleControllers[slot - 1] = nullptr;
    }
    for (int slot = 1; slot <= kNumSlots; ++slot) {
        if (mSlotGuideControllers[slot - 1].get() != controller) continue;
        if (!StyleIsPersistent(slot)) {
            UnregisterGuideCallback(slot);
            if (props != nullptr) props->SetKeyValue<String>(*kStyleGuideKeys[slot - 1], String());
        }
        mSlotGuideControllers[slot - 1] = nullptr;
    }
}

void Style::RemoveAnimationOld(PlaybackController* controller) {
    PropertySet* props = AgentProps();
    for (int slot = 1; slot <= kNumSlots; ++slot) {
        if (mSlotIdleControllers[slot - 1].get() == controller) {
            if (!StyleIsPersistent(slot)) UnregisterIdleCallback(slot);
            ActingPaletteClass::PaletteClassStatus* status = nullptr;
            if (mpAgent) ActingPaletteClass::GetAgentActivePaletteClassStatus(slot, mpAgent->GetName(), &status);
            if (status == nullptr || status->mDialogInstanceID == -1) {
                if (!msStyleIdlesOnManualControl) SetStyleIdlesOn(false);
                if (!StyleIsPersistent(slot)) {
                    if (props != nullptr) props->SetKeyValue<String>(*kStyleIdleKeys[slot - 1], String());
                    if (status != nullptr) StopIdle(slot);
                }
            }
            mSlotIdleControllers[slot - 1] = nullptr;
        }
        if (mSlotGuideControllers[slot - 1].get() == controller) {
            if (!StyleIsPersistent(slot)) {
                UnregisterGuideCallback(slot);
                if (props != nullptr) props->SetKeyValue<String>(*kStyleGuideKeys[slot - 1], String());
            }
            mSlotGuideControllers[slot - 1] = nullptr;
        }
    }
}

// --- Applying idle values ---

String Style::TranslateVal(const String& value) const {
    String out;
    PropertySet* props = AgentProps();
    if (props != nullptr && !value.empty() && props->GetKeyValue<String>(Symbol(value), out))
        return out.empty() ? String(kEmptyStyleKey) : out;
    return value.empty() ? String(kEmptyStyleKey) : value;
}

bool Style::ShouldProcessIdleVal(bool newMode, const String& value) const {
    bool on = false;
    if (PropertySet* props = AgentProps()) props->GetKeyValue<bool>(styleIdlesOnKey, on);
    if (on) return true;
    return newMode && value == kEmptyStyleKey;
}

void Style::ProcessIdleVal(int slot, const String& styleGuideName, const String& value, bool flag) {
    if (slot < 1 || slot > kNumSlots || styleGuideName.empty()) return;
    const String translated = TranslateVal(value);
    const bool newMode = StyleNewMode();
    if (!ShouldProcessIdleVal(newMode, translated)) return;
    const String extension = translated.Extension();
    const MetaClassDescription* type =
        extension.empty() ? nullptr : MetaClassDescription::FindMetaClassDescriptionByExtension(extension.c_str());
    if (type != nullptr && type != StyleChoreType() && type != StyleAnimationType()) type = nullptr;
    if (type != nullptr && !StyleNameUsable(translated, "idle")) return;
    if (newMode)
        ProcessIdleManagerVal(slot, translated, type);
    else
        ProcessPaletteVal(slot, styleGuideName, translated, flag, type);
}

void Style::ProcessIdleManagerVal(int slot, const String& value, const MetaClassDescription* type) {
    const String agentName = mpAgent ? mpAgent->GetName() : String();
    Handle<PropertySet> idleSet;
    Symbol slotKey;
    if (slot == 1 || slot == 2) {
        slotKey = *kStylePropsKeys[slot - 1];
        Handle<AgentMap> mapHandle = AgentMap::GetInstance();
        const AgentMap* map = mapHandle.IsEmpty() ? nullptr : mapHandle.GetObject();
        if (map != nullptr)
            idleSet = slot == 1 ? map->AgentToFaceStyleIdle(agentName) : map->AgentToBodyStyleIdle(agentName);
    }
    float time = kStyleDefaultFadeTime;
    int fadeStyle = PlaybackController::eFadeLinear;
    PropertySet noMood;
    PropertySet* mood = &noMood;
    PropertySet* set = idleSet.IsEmpty() ? nullptr : idleSet.GetObject();
    if (set != nullptr) {
        if (PropertySet* found = set->GetKeyValuePtr<PropertySet>(Symbol(value))) mood = found;
        GetIdleTransitionTime(time, *mood);
        int32_t kind = ActingPaletteGroup::transitionLinear;
        ActingPaletteGroup::EnumIdleTransition kindEnum{ActingPaletteGroup::transitionLinear};
        if (mood->GetKeyValue<int32_t>(kStyleIdleTransitionKindKey, kind)) {
        } else if (mood->GetKeyValue<ActingPaletteGroup::EnumIdleTransition>(kStyleIdleTransitionKindKey, kindEnum)) {
            kind = kindEnum.mVal;
        }
        if (kind != ActingPaletteGroup::transitionLinear) fadeStyle = PlaybackController::eFadeEased;
    }
    if (mpAgent) StyleManagerOf(mpAgent.get());

    if (value.empty() || value == kEmptyStyleKey) {
        mIdleManager.StopSlot(slotKey);
        return;
    }
    if (type != nullptr) {
        AnimOrChore idle;
        idle.SetFileName(ResourceAddress(value), type);
        PlayIdle(idle, ActingPaletteClass::kIdlePriority, agentName, time, fadeStyle, slotKey, false);
        return;
    }
    if (set == nullptr) return;
    AnimOrChore moodIdle;
    if (!mood->GetKeyValue<AnimOrChore>(kStyleIdleMoodIdleKey, moodIdle)) return;
    PlayIdle(moodIdle, ActingPaletteClass::kIdlePriority, agentName, time, fadeStyle, slotKey, true);
    if (PropertySet* props = AgentProps()) {
        AnimOrChore talking, mumble;
        mood->GetKeyValue<AnimOrChore>(kStyleIdleTalkingIdleKey, talking);
        mood->GetKeyValue<AnimOrChore>(kStyleIdleMumblemouthKey, mumble);
        props->SetKeyValue<AnimOrChore>(WalkAnimator::kTalkAnimKeyName, talking);
        props->SetKeyValue<AnimOrChore>(kPropKeyMumbleMouth, mumble);
    }
}

void Style::ProcessPaletteVal(int slot, const String& styleGuideName, const String& value, bool flag,
                              const MetaClassDescription* type) {
    const String agentName = mpAgent ? mpAgent->GetName() : String();
    const int dialogId = GetCurrentSingleDialogInstanceID();
    if (type != nullptr) {
        AnimOrChore idle;
        idle.SetFileName(ResourceAddress(value), type);
        ActingPaletteClass::AgentTransitionPaletteClassManual(slot, agentName, idle, flag, dialogId);
        return;
    }
    if (!StyleNameUsable(styleGuideName, "style guide")) return;
    String guideFile = styleGuideName;
    guideFile.SetExtension("style");
    Handle<StyleGuide> guide;
    guide = Symbol(guideFile);
    StyleGuide* loaded = guide.GetObject();
    if (loaded == nullptr) return;
    HandleObjectInfo* info = guide.GetHandleObjectInfo();
    if (info != nullptr) info->ModifyLockCount(1);

    String className = value;
    String groupName;
    const size_t open = value.find('(');
    const size_t close = value.find(')');
    // A group only when the first ')' follows the first '(': "a)b(c" names a class without group.
    if (open != String::npos && close != String::npos && close > open) {
        for (size_t i = open + 1; i < close; ++i)
            if (value[i] != '(' && value[i] != ')') groupName.push_back(value[i]);
        className = value;
        className.RemoveDelimited("(", ")", false);
        className = StyleTrim(className);
    }
    ActingPaletteClass* paletteClass = loaded->FindPaletteClass(className);
    int groupId = -1;
    if (paletteClass != nullptr && !groupName.empty())
        if (const ActingPaletteGroup* group = paletteClass->FindActingPaletteGroup(groupName)) groupId = group->miUniqueID;
    ActingPaletteClass::AgentTransitionPaletteClass(slot, agentName, guide, Ptr<ActingPaletteClass>(paletteClass), flag,
                                                    groupId, dialogId);
    if (info != nullptr) info->ModifyLockCount(-1);
}

void Style::GetIdleTransitionTime(float& time, PropertySet& mood) const {
    float override = 0.0f;
    if (!mood.GetKeyValue<float>(kStyleIdleTransitionTimeOverrideKey, override)) return;
    if (override >= 0.0f) {
        time = override;
        return;
    }
    float preference = 0.0f;
    time = StyleFloatPreference(Acting::kStyleIdleTransitionTimeKey, preference) ? preference : override;
}

Ptr<PlaybackController> Style::PlayIdle(AnimOrChore& idle, int priority, const String& agentName,
                                        float transitionTime, int fadeStyle, const Symbol& slotKey, bool syncPhase) {
    if (idle.GetName() == mIdleManager.GetExecutingIdleName(slotKey)) return Ptr<PlaybackController>();
    Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
    AnimationManager* manager = StyleManagerOf(agent.get());
    const auto style = static_cast<PlaybackController::FadeStyleT>(fadeStyle);
    Ptr<PlaybackController> controller;
    Animation* animation = idle.mhAnim.IsEmpty() ? nullptr : idle.mhAnim.GetObject();
    Chore* chore = animation != nullptr || idle.mhChore.IsEmpty() ? nullptr : idle.mhChore.GetObject();
    if (animation != nullptr) {
        controller = Ptr<PlaybackController>(new PlaybackController());
        if (controller) {
            controller->SetLength(animation->mLength);
            controller->SetPriority(priority);
            if (manager != nullptr) manager->ApplyAnimation(controller, Ptr<Animation>(animation), -1);
            controller->SetName(idle.mhAnim.GetObjectName());
            controller->Play();
            controller->FadeIn(transitionTime, style);
            controller->SetFlagBits(PlaybackController::eLoop);
        }
    } else if (chore != nullptr) {
        Map<String, String> remap;
        WalkAnimator* walk = agent && agent->GetNode() != nullptr
                                 ? agent->GetNode()->GetObjData<WalkAnimator>(Symbol(), false)
                                 : nullptr;
        remap = walk != nullptr ? walk->GetIdleAgentRemap() : StyleDefaultRemap(agent.get());
        controller = Ptr<PlaybackController>(new PlaybackController());
        if (controller) {
            controller->Play();
            chore->CreateInstance(priority, &remap, controller.get(), nullptr, true, false);
            controller->FadeIn(transitionTime, style);
            controller->SetFlagBits(PlaybackController::eLoop);
        }
    }
    if (controller && manager != nullptr) {
        ControllerCallback<AnimationManager>::RemoveCompleted(controller.get(), manager, &AnimationManager::RemoveAnimation);
        ControllerCallback<AnimationManager>::AddCompleted(controller.get(), manager, &AnimationManager::RemoveAnimation);
    }
    mIdleManager.AddStyleIdle(slotKey, controller, syncPhase);
    return controller;
}

void Style::StopIdle(int slot) {
    if (StyleNewMode()) {
        if (mpAgent) ProcessIdleVal(slot, mStyleGuideNames[slot - 1], String(kEmptyStyleKey), true);
        return;
    }
    Handle<StyleGuide> noGuide;
    ActingPaletteClass::AgentTransitionPaletteClass(slot, mpAgent ? mpAgent->GetName() : String(), noGuide,
                                                    Ptr<ActingPaletteClass>(), true, -1, -1);
}

void Style::AttemptStartIdle() {
    PropertySet* props = AgentProps();
    if (props == nullptr) return;
    for (int slot = 1; slot <= kNumSlots; ++slot) {
        if (!StyleIsPersistent(slot)) continue;
        String value;
        props->GetKeyValue<String>(*kStyleIdleKeys[slot - 1], value);
        ProcessIdleVal(slot, mStyleGuideNames[slot - 1], value, true);
    }
}

void Style::StartBaseIdle() {
    PropertySet* props = AgentProps();
    if (mpBaseIdleController || props == nullptr) return;
    AnimOrChore base;
    if (!props->GetKeyValue<AnimOrChore>(styleBaseIdleKey, base)) return;
    float time = kStyleBaseFadeIn;
    StyleFloatPreference(Acting::kStyleBaseIdleTransitionTimeKey, time);
    Animation* animation = base.mhAnim.IsEmpty() ? nullptr : base.mhAnim.GetObject();
    Chore* chore = animation != nullptr || base.mhChore.IsEmpty() ? nullptr : base.mhChore.GetObject();
    if (animation == nullptr && chore == nullptr) return;
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return;
    mpBaseIdleController = controller;
    if (animation != nullptr) {
        AnimationManager* manager = StyleManagerOf(mpAgent.get());
        controller->SetLength(animation->mLength);
        controller->SetPriority(msBaseIdlePriority);
        if (manager != nullptr) manager->ApplyAnimation(controller, Ptr<Animation>(animation), -1);
        controller->SetName(base.mhAnim.GetObjectName());
    } else {
        const Map<String, String> remap = StyleDefaultRemap(mpAgent.get());
        chore->CreateInstance(msBaseIdlePriority, &remap, controller.get(), nullptr, false, false);
    }
    controller->Play();
    controller->FadeIn(time, PlaybackController::eFadeLinear);
    controller->SetFlagBits(PlaybackController::eLoop);
}

void Style::StopBaseIdle() {
    if (!mpBaseIdleController) return;
    float time = kStyleBaseFadeOut;
    StyleFloatPreference(Acting::kStyleBaseIdleTransitionTimeKey, time);
    Ptr<PlaybackController> controller = mpBaseIdleController;
    mpBaseIdleController = nullptr;
    controller->FadeOut(time, PlaybackController::eFadeLinear);
}

namespace {
[[maybe_unused]] const bool sStyleHooksInstalled =
    (AnimationManager::sTargets.mpStyle = &StyleTargetOf, AgentModules::spStyleSetup = &Style::OnSetupAgent,
     AgentModules::spStylePropsWriter = &Style::CreateModuleProps, true);
}  // namespace
