#include "gamelogic/choreplay/IdleManager.h"

#include <algorithm>
#include <new>

#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "scene/AgentModules.h"

VH_DEFINE_ENGINE_TEXTS(IdleManager)
VH_STATIC_GROUP(27) IdleManager IdleManager::msIdleManager;

namespace {

using IdleCallback = ControllerCallback<IdleInstance>;

bool IdleIsUnspecifiedTime(float time) { return time >= -1.000001f && time <= -0.999999f; }

PlaybackController::FadeStyleT IdleFadeStyle(IdleConstants::TransitionStyleT style) {
    return style == IdleConstants::eTransitionLinear ? PlaybackController::eFadeLinear : PlaybackController::eFadeEased;
}

// Stops the controller and fires its end and completed callbacks.
void IdleStopController(PlaybackController* controller) {
    if (controller == nullptr) return;
    controller->Stop();
    controller->DoPlaybackEndAndComplete();
}

// A setting of one phase: the instance's own, else the slot's default, else the built-in value.
IdleConstants::TransitionStyleT IdleResolveStyle(IdleConstants::TransitionStyleT own, const IdleSlotDefaults* slot,
                                                 IdleTransitionSettings IdleSlotDefaults::*phase) {
    if (own != IdleConstants::eTransitionUnspecified) return own;
    if (slot != nullptr && (slot->*phase).mTransitionStyle != IdleConstants::eTransitionUnspecified)
        return (slot->*phase).mTransitionStyle;
    return IdleConstants::eTransitionEase;
}

float IdleResolveTime(float own, const IdleSlotDefaults* slot, IdleTransitionSettings IdleSlotDefaults::*phase) {
    if (own != IdleConstants::kTransitionTimeUnspecified) return own;
    if (slot != nullptr && (slot->*phase).mTransitionTime != IdleConstants::kTransitionTimeUnspecified)
        return (slot->*phase).mTransitionTime;
    return IdleConstants::kDefaultTransitionTime;
}

}  // namespace

// IdleInstance -------------------------------------------------------------------------------------------------

IdleInstance::IdleInstance(IdleConstants::SlotT slot) : mSlot(slot) {
    SetToUninit();
    mNextChorePriority = GetDefaultBasePriority();
}

IdleInstance::~IdleInstance() { Clear(); }

int32_t IdleInstance::GetDefaultBasePriority() const {
    if (mBasePriority != IdleConstants::kPriorityUnspecified) return mBasePriority;
    const IdleSlotDefaults* slot = GetSlotDefaults();
    if (slot != nullptr && slot->mBasePriority != IdleConstants::kPriorityUnspecified) return slot->mBasePriority;
    return IdleConstants::kDefaultBasePriority;
}

IdleConstants::TransitionStyleT IdleInstance::GetDefaultTransitionInStyle() const {
    return IdleResolveStyle(mTransitionInDefault.mTransitionStyle, GetSlotDefaults(), &IdleSlotDefaults::mTransitionInDefault);
}
IdleConstants::TransitionStyleT IdleInstance::GetDefaultTransitionStyle() const {
    return IdleResolveStyle(mTransitionDefault.mTransitionStyle, GetSlotDefaults(), &IdleSlotDefaults::mTransitionDefault);
}
IdleConstants::TransitionStyleT IdleInstance::GetDefaultTransitionOutStyle() const {
    return IdleResolveStyle(mTransitionOutDefault.mTransitionStyle, GetSlotDefaults(),
                            &IdleSlotDefaults::mTransitionOutDefault);
}
float IdleInstance::GetDefaultTransitionInTime() const {
    return IdleResolveTime(mTransitionInDefault.mTransitionTime, GetSlotDefaults(), &IdleSlotDefaults::mTransitionInDefault);
}
float IdleInstance::GetDefaultTransitionTime() const {
    return IdleResolveTime(mTransitionDefault.mTransitionTime, GetSlotDefaults(), &IdleSlotDefaults::mTransitionDefault);
}
float IdleInstance::GetDefaultTransitionOutTime() const {
    return IdleResolveTime(mTransitionOutDefault.mTransitionTime, GetSlotDefaults(),
                           &IdleSlotDefaults::mTransitionOutDefault);
}

bool IdleInstance::IsPlaying() const {
    return mpCurrentController || !mFadingInControllers.empty() || !mFadingOutControllers.empty();
}

void IdleInstance::OnInitiateNewTransitionIn() {
    for (Ptr<PlaybackController>& controller : mFadingInControllers) controller->mFadeCompleteCallbacks.RemoveCallbacks(this);
}

void IdleInstance::OnInitiateNewTransitionOut() { OnInitiateNewTransitionIn(); }

void IdleInstance::Play(const Handle<Chore>& chore, IdleConstants::TransitionStyleT style, float time) {
    Chore* played = chore.GetHandleObjectInfo() != nullptr ? chore.GetObject() : nullptr;
    if (played == nullptr) {
        Stop(style, time);
        return;
    }
    const bool busy = IsPlaying();
    if (style == IdleConstants::eTransitionUnspecified)
        style = busy ? GetDefaultTransitionStyle() : GetDefaultTransitionInStyle();
    if (time >= -0.000001f && time <= 0.000001f) style = IdleConstants::eTransitionImmediate;
    if (IdleIsUnspecifiedTime(time)) time = busy ? GetDefaultTransitionTime() : GetDefaultTransitionInTime();
    OnInitiateNewTransitionIn();

    if (style != IdleConstants::eTransitionImmediate && style != IdleConstants::eTransitionUnspecified &&
        style != IdleConstants::eTransitionLinear && style != IdleConstants::eTransitionEase)
        return;
    Ptr<PlaybackController> controller(new (std::nothrow) PlaybackController());
    if (!controller) return;
    played->CreateInstance(mNextChorePriority, nullptr, controller.get(), nullptr, false, false);
    ++mNextChorePriority;
    if (style == IdleConstants::eTransitionImmediate || style == IdleConstants::eTransitionUnspecified) {
        controller->Play();
        controller->SetFlagBits(PlaybackController::eLoop);
        TransitionInComplete(controller.get());
        return;
    }
    mFadingInControllers.push_back(controller);
    IdleCallback* callback = new IdleCallback(this, &IdleInstance::TransitionInComplete);
    if (callback != nullptr) controller->mFadeCompleteCallbacks.AddCallbackBase(callback);
    // The controller plays from the start of its fade: a controller that never plays would never fade in.
    controller->Play();
    controller->FadeIn(time, IdleFadeStyle(style));
    controller->SetFlagBits(PlaybackController::eLoop);
}

void IdleInstance::TransitionInComplete(PlaybackController* controller) {
    if (controller == nullptr) return;
    // Held for the call: the fading-in list that may own it is released below.
    Ptr<PlaybackController> hold(controller);
    controller->mFadeCompleteCallbacks.RemoveCallbacks(this);
    if (mpCurrentController && mpCurrentController.get() != controller) {
        Ptr<PlaybackController> old = std::move(mpCurrentController);
        mpCurrentController = nullptr;
        old->mFadeCompleteCallbacks.RemoveCallbacks(this);
        IdleStopController(old.get());
    }
    std::vector<Ptr<PlaybackController>> fading;
    fading.swap(mFadingInControllers);
    for (Ptr<PlaybackController>& other : fading) {
        if (other.get() == controller) continue;
        other->mFadeCompleteCallbacks.RemoveCallbacks(this);
        IdleStopController(other.get());
    }
    mpCurrentController = hold;
    const int32_t base = GetDefaultBasePriority();
    controller->SetPriority(base);
    mNextChorePriority = base + 1;
}

void IdleInstance::Stop(IdleConstants::TransitionStyleT style, float time) {
    if (style == IdleConstants::eTransitionUnspecified) style = GetDefaultTransitionOutStyle();
    if (style == IdleConstants::eTransitionImmediate)
        time = 0.0f;
    else if (IdleIsUnspecifiedTime(time))
        time = GetDefaultTransitionOutTime();
    OnInitiateNewTransitionOut();
    if (time > 0.000001f) {
        if (style != IdleConstants::eTransitionLinear && style != IdleConstants::eTransitionEase) return;
        if (mpCurrentController) {
            mFadingInControllers.push_back(mpCurrentController);
            mpCurrentController = nullptr;
        }
        std::vector<Ptr<PlaybackController>> fading;
        fading.swap(mFadingInControllers);
        for (Ptr<PlaybackController>& controller : fading) {
            mFadingOutControllers.push_back(controller);
            IdleCallback* callback = new IdleCallback(this, &IdleInstance::TransitionOutComplete);
            if (callback != nullptr) controller->mFadeCompleteCallbacks.AddCallbackBase(callback);
            controller->FadeOut(time, IdleFadeStyle(style));
        }
        return;
    }
    Ptr<PlaybackController> current = std::move(mpCurrentController);
    mpCurrentController = nullptr;
    if (current) IdleStopController(current.get());
    std::vector<Ptr<PlaybackController>> fading;
    fading.swap(mFadingInControllers);
    for (Ptr<PlaybackController>& controller : fading) IdleStopController(controller.get());
}

void IdleInstance::TransitionOutComplete(PlaybackController* controller) {
    if (controller == nullptr) return;
    Ptr<PlaybackController> hold(controller);
    controller->mFadeCompleteCallbacks.RemoveCallbacks(this);
    auto it = std::find_if(mFadingOutControllers.begin(), mFadingOutControllers.end(),
                           [controller](const Ptr<PlaybackController>& c) { return c.get() == controller; });
    if (it != mFadingOutControllers.end()) mFadingOutControllers.erase(it);
}

void IdleInstance::Clear() {
    std::vector<Ptr<PlaybackController>> all;
    if (mpCurrentController) all.push_back(mpCurrentController);
    mpCurrentController = nullptr;
    for (Ptr<PlaybackController>& c : mFadingOutControllers) all.push_back(c);
    for (Ptr<PlaybackController>& c : mFadingInControllers) all.push_back(c);
    mFadingOutControllers.clear();
    mFadingInControllers.clear();
    for (Ptr<PlaybackController>& controller : all) {
        // No callback of a controller may reach this instance once it is gone.
        controller->mFadeCompleteCallbacks.RemoveCallbacks(this);
        IdleStopController(controller.get());
    }
}

// IdleGroup ----------------------------------------------------------------------------------------------------

IdleInstance* IdleGroup::FindIdleInstance(IdleConstants::SlotT slot) const {
    auto it = mInstances.find(slot);
    return it != mInstances.end() ? it->second.get() : nullptr;
}

IdleInstance* IdleGroup::CreateIdleInstance(IdleConstants::SlotT slot) {
    if (FindIdleInstance(slot) != nullptr) return nullptr;
    std::unique_ptr<IdleInstance>& entry = mInstances[slot];
    entry.reset(new (std::nothrow) IdleInstance(slot));
    if (!entry) {
        mInstances.erase(slot);
        return nullptr;
    }
    return entry.get();
}

IdleInstance* IdleGroup::GetIdleInstance(IdleConstants::SlotT slot, bool create) {
    if (IdleInstance* found = FindIdleInstance(slot)) return found;
    return create ? CreateIdleInstance(slot) : nullptr;
}

bool IdleGroup::RemoveIdleInstance(IdleConstants::SlotT slot) {
    auto it = mInstances.find(slot);
    if (it == mInstances.end()) return false;
    std::unique_ptr<IdleInstance> gone = std::move(it->second);
    mInstances.erase(it);
    return true;
}

int IdleGroup::GetNumPlayingIdleInstances() const {
    int playing = 0;
    for (const auto& [slot, instance] : mInstances)
        if (instance && instance->IsPlaying()) ++playing;
    return playing;
}

void IdleGroup::StopAllIdles(IdleConstants::TransitionStyleT style, float time) {
    std::vector<int32_t> slots;
    for (const auto& [slot, instance] : mInstances) slots.push_back(slot);
    for (int32_t slot : slots)
        if (IdleInstance* instance = FindIdleInstance(static_cast<IdleConstants::SlotT>(slot))) instance->Stop(style, time);
}

void IdleGroup::Clear() {
    std::map<int32_t, std::unique_ptr<IdleInstance>> gone;
    gone.swap(mInstances);
    gone.clear();
}

// IdleManager --------------------------------------------------------------------------------------------------

IdleGroup* IdleManager::FindIdleGroup(const Symbol& name) const {
    auto it = mIdleGroups.find(name);
    return it != mIdleGroups.end() ? it->second.get() : nullptr;
}

IdleGroup* IdleManager::CreateIdleGroup(const Symbol& name) {
    if (FindIdleGroup(name) != nullptr) return nullptr;
    auto* group = new (std::nothrow) IdleGroup();
    if (group == nullptr) return nullptr;
    mIdleGroups[name].reset(group);
    return group;
}

IdleGroup* IdleManager::GetIdleGroup(const Symbol& name, bool create) {
    if (IdleGroup* found = FindIdleGroup(name)) return found;
    return create ? CreateIdleGroup(name) : nullptr;
}

bool IdleManager::RemoveIdleGroup(const Symbol& name) {
    auto it = mIdleGroups.find(name);
    if (it == mIdleGroups.end()) return false;
    std::unique_ptr<IdleGroup> gone = std::move(it->second);
    mIdleGroups.erase(it);
    return true;
}

void IdleManager::Clear() {
    std::map<Symbol, std::unique_ptr<IdleGroup>> gone;
    gone.swap(mIdleGroups);
    gone.clear();
}

void IdleManager::PeriodicCall() {
    std::vector<Symbol> idle;
    for (const auto& [name, group] : mIdleGroups)
        if (!group || group->GetNumPlayingIdleInstances() == 0) idle.push_back(name);
    for (const Symbol& name : idle) RemoveIdleGroup(name);
}

void IdleManager::CreatePrefs(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet prefs;
    IdleSlotDefaults defaults;
    defaults.mBasePriority = kPrefsBasePriority;
    defaults.mSlotFriendlyName = Symbol("Background Slot");
    prefs.SetKeyValue<IdleSlotDefaults>(Symbol(msKeyIdleDefaultSlotDlgBackground), defaults);
    for (int n = 1; n <= msNumNumberedIdleSlots; ++n) {
        String friendly("Idle Slot ");
        friendly += String(n);
        defaults.mSlotFriendlyName = Symbol(friendly);
        prefs.SetKeyValue<IdleSlotDefaults>(
            IdleSlotDefaults::GetSlotKey(static_cast<IdleConstants::SlotT>(IdleConstants::eSlotIdle1 + n - 1)), defaults);
    }
    AgentModules::GenerateProps(location, String(kIdlePropName), prefs);
}
