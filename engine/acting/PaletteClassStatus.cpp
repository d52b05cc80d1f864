#include "acting/PaletteClassStatus.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "acting/Acting.h"
#include "acting/ActorAgentMapper.h"
#include "acting/LipSync.h"
#include "acting/MergeInGuideInfo.h"
#include "acting/Style.h"
#include "acting/StyleGuide.h"
#include "animation/Animation.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Scene.h"
#include "walking/WalkAnimator.h"

using Status = ActingPaletteClass::PaletteClassStatus;

ActingPaletteClass::StatusMap ActingPaletteClass::msPaletteClassStatusMap;
ActingPaletteClass::StatusMap ActingPaletteClass::msPaletteClassStatusMap2;
ActingPaletteClass::StatusMap ActingPaletteClass::msPaletteClassStatusMap3;
ActingPaletteClass::StatusMap ActingPaletteClass::msPaletteClassStatusMap4;
ActingPaletteClass::PaletteClassMonitor ActingPaletteClass::PaletteClassMonitor::msMonitor;
MergeInGuideInfo* ActingPaletteClass::PaletteClassMonitor::spMergeInfo = nullptr;
int ActingPaletteClass::smFinishedStatuses = 0;

namespace {

constexpr float kPcsMinFadeTime = 1e-5f;
constexpr float kPcsDefaultTransitionTime = 0.5f;
constexpr float kPcsOneGameTransitionTime = 0.05f;
// The one game and agent whose changes between a "b" class and another take kPcsOneGameTransitionTime.
constexpr char kPcsOneGamePrefix[] = "FennickRusk1";
constexpr char kPcsOneGameAgent[] = "Rusk";

bool PcsIsUnset(float v) { return v >= -1.000001f && v <= -0.999999f; }

float PcsFloatPreference(const Symbol& key, float fallback) {
    float value = fallback;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) prefs->GetKeyValue<float>(key, value);
    return value;
}

bool PcsFixFlag() {
    bool value = false;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr || !prefs->GetKeyValue<bool>(Acting::kFixPopInAdditiveIdleTransition, value)) return false;
    return value;
}

using PcsStatusCallback = ControllerCallback<Status>;

bool PcsEqualsIgnoringCase(const String& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool PcsStartsWithLowerB(const ActingPaletteClass* c) { return !c->mName.empty() && c->mName[0] == 'b'; }

// The agent-name remap of an idle chore: the walk animator's idle remap, else the three spellings of
// "default" mapped to the agent; empty without an agent.
Map<String, String> PcsIdleRemap(Agent* agent) {
    Map<String, String> remap;
    if (agent == nullptr) return remap;
    if (Node* node = agent->GetNode())
        if (WalkAnimator* walk = node->GetObjData<WalkAnimator>(Symbol(), false)) return walk->GetIdleAgentRemap();
    for (const char* name : {"default", "Default", "DEFAULT"}) remap[String(name)] = agent->GetName();
    return remap;
}

// Stops a controller that a status held when it goes, so that no idle loops on with nobody to end it.
void PcsStopIfPlaying(PlaybackController* controller) {
    if (controller == nullptr || (controller->mFlags.mFlags & PlaybackController::eCompleted) != 0) return;
    controller->Stop();
    controller->DoPlaybackEndAndComplete();
}

ActingPaletteClass::StatusMap* const kPcsMaps[4] = {
    &ActingPaletteClass::msPaletteClassStatusMap, &ActingPaletteClass::msPaletteClassStatusMap2,
    &ActingPaletteClass::msPaletteClassStatusMap3, &ActingPaletteClass::msPaletteClassStatusMap4};

}  // namespace

// --- The status ---

Status::~PaletteClassStatus() {
    CallCompleteCallbacks();
    if (mpController) {
        Ptr<PlaybackController> controller = mpController;
        PcsStatusCallback::RemoveCompleted(controller.get(), this, &Status::RemoveAnimation);
        PcsStopIfPlaying(controller.get());
    }
    CleanUp();
    if (mbCountedFinished) --smFinishedStatuses;
}

ActingPaletteGroup* Status::GetGroup() const {
    return mpPaletteClass != nullptr ? mpPaletteClass->FindActingPaletteGroup(mPaletteGroupID) : nullptr;
}

void Status::AddCompleteCallback(const CompleteCallback& callback) { mCompleteCallbacks.push_back(callback); }

void Status::RemoveCompleteCallback(const CompleteCallback& callback) {
    for (auto it = mCompleteCallbacks.begin(); it != mCompleteCallbacks.end(); ++it)
        if (*it == callback) {
            mCompleteCallbacks.erase(it);
            return;
        }
}

void Status::CallCompleteCallbacks() {
    if (mCompleteCallbacks.empty()) return;
    const std::vector<CompleteCallback> calls = mCompleteCallbacks;
    for (const CompleteCallback& call : calls) {
        bool registered = false;
        for (const CompleteCallback& live : mCompleteCallbacks) registered = registered || live == call;
        if (registered) call.mpFunction(call.mpContext, this);
    }
}

void Status::PreviousCompleted(void* self, PaletteClassStatus* previous) {
    static_cast<Status*>(self)->PreviousPCSComplete(previous);
}

void Status::PreviousPCSComplete(PaletteClassStatus* previous) {
    mPriority = kIdlePriority;
    if (mpController) mpController->SetPriority(mPriority);
    if (previous != nullptr) previous->RemoveCompleteCallback(PreviousCallback());
    mpPreviousStatus = nullptr;
}

void Status::PreviousLeaves() {
    if (mpPreviousStatus != nullptr) mpPreviousStatus->TransitionOut(msIdleTransOut);
}

void Status::CleanUp() {
    if (mpPreviousStatus != nullptr) {
        mpPreviousStatus->RemoveCompleteCallback(PreviousCallback());
        mpPreviousStatus = nullptr;
    }
    if (mpController) {
        PcsStatusCallback::RemoveCompleted(mpController.get(), this, &Status::RemoveAnimation);
        mpController = nullptr;
    }
    mState = eStateFinished;
    mpPaletteClass = nullptr;
    if (!mbCountedFinished) {
        mbCountedFinished = true;
        ++smFinishedStatuses;
    }
}

void Status::RemoveAnimation(PlaybackController*) { CleanUp(); }

bool Status::OverriddenTransitionTime(float& out) const {
    out = 0.0f;
    const char* game = ActingPaletteClass::spGameName != nullptr ? ActingPaletteClass::spGameName() : nullptr;
    if (game == nullptr || std::strncmp(game, kPcsOneGamePrefix, sizeof(kPcsOneGamePrefix) - 1) != 0) return false;
    if (!PcsEqualsIgnoringCase(mAgentName, kPcsOneGameAgent)) return false;
    if (mpPaletteClass == nullptr || mpPreviousStatus == nullptr || mpPreviousStatus->mpPaletteClass == nullptr)
        return false;
    if (PcsStartsWithLowerB(mpPaletteClass) == PcsStartsWithLowerB(mpPreviousStatus->mpPaletteClass)) return false;
    out = kPcsOneGameTransitionTime;
    return true;
}

void Status::TransitionIn() {
    if (mState != eStatePending) return;
    ActingPaletteGroup* group = GetGroup();

    float t = 0.0f;
    bool chosen = false;
    if (mpPreviousStatus == nullptr) {
        t = PcsFloatPreference(Acting::kStyleIdleTransitionInTimeOverrideKey, -1.0f);
        chosen = !PcsIsUnset(t);
    }
    if (!chosen)
        t = GetIdleTransitionTime(mpPreviousStatus != nullptr ? mpPreviousStatus->GetGroup() : nullptr, group);
    float special = 0.0f;
    if (OverriddenTransitionTime(special)) t = special;
    if (mpPaletteClass != nullptr && mpPaletteClass->mInstantChange) t = 0.0f;
    if (!(t > kPcsMinFadeTime)) t = kPcsMinFadeTime;

    if (mpPreviousStatus != nullptr) {
        mpPreviousStatus->RemoveCompleteCallback(PreviousCallback());
        mpPreviousStatus->AddCompleteCallback(PreviousCallback());
    }
    if (mpController) {
        PcsStatusCallback::RemoveCompleted(mpController.get(), this, &Status::RemoveAnimation);
        mpController = nullptr;
    }

    const auto style = group != nullptr && group->mIdleTransitionKind.mVal == ActingPaletteGroup::transitionEaseInOut
                           ? PlaybackController::eFadeEased
                           : PlaybackController::eFadeLinear;
    const AnimOrChore& what =
        mManualAnimOrChore.GetName() != Symbol() || group == nullptr ? mManualAnimOrChore : group->mIdle;

    Ptr<Agent> agent = Agent::FindAgent(Symbol(mAgentName));
    Ptr<PlaybackController> controller;
    Animation* animation = what.mhAnim.IsEmpty() ? nullptr : what.mhAnim.GetObject();
    Chore* chore = animation != nullptr || what.mhChore.IsEmpty() ? nullptr : what.mhChore.GetObject();
    if (animation != nullptr || chore != nullptr) {
        controller = Ptr<PlaybackController>(new PlaybackController());
        if (controller && !mhStyleGuide.IsEmpty())
            controller->LockResource(Ptr<HandleObjectInfo>(mhStyleGuide.GetHandleObjectInfo()));
    }
    if (controller && animation != nullptr) {
        AnimationManager* manager = nullptr;
        if (agent && agent->GetNode() != nullptr) {
            manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), true);
            if (manager != nullptr) manager->mpAgent = agent;
        }
        controller->SetLength(animation->mLength);
        controller->SetPriority(mPriority);
        if (manager != nullptr) manager->ApplyAnimation(controller, Ptr<Animation>(animation), -1);
        controller->SetName(what.mhAnim.GetObjectName());
        controller->Play();
        controller->FadeIn(t, style);
        controller->SetFlagBits(PlaybackController::eLoop);
    } else if (controller && chore != nullptr) {
        const Map<String, String> remap = PcsIdleRemap(agent.get());
        chore->CreateInstance(mPriority, &remap, controller.get(), nullptr, true, false);
        controller->Play();
        controller->FadeIn(t, style);
        controller->SetFlagBits(PlaybackController::eLoop);
    }

    mpController = controller;
    PlaybackController* previousController =
        mpPreviousStatus != nullptr ? mpPreviousStatus->mpController.get() : nullptr;
    if (mpController) {
        PcsStatusCallback::AddCompleted(mpController.get(), this, &Status::RemoveAnimation);
        if (previousController != nullptr) mpController->SetTime(previousController->mCachedTime);
        mState = eStateIn;
    }

    if (agent) {
        if (PropertySet* props = agent->GetAgentProps()) {
            props->SetKeyValue<AnimOrChore>(WalkAnimator::kTalkAnimKeyName,
                                            group != nullptr ? group->mTalkingIdle : AnimOrChore());
            if (group != nullptr && static_cast<bool>(group->mMumbleMouth))
                props->SetKeyValue<AnimOrChore>(kPropKeyMumbleMouth, group->mMumbleMouth);
        }
    }

    if (mpController && previousController != nullptr)
        mpController->SetTimePercent(previousController->mCachedTime / previousController->mLength);

    if (!mpController) {
        PreviousLeaves();
        mState = eStateActive;
    }
}

void Status::TransitionInComplete() {
    PreviousLeaves();
    mState = eStateActive;
}

void Status::TransitionOutComplete() {
    PreviousLeaves();
    mState = eStateActive;
    CallCompleteCallbacks();
    CleanUp();
}

void Status::Update() {
    if (mState == eStatePending) TransitionIn();
    if (mState == eStateOut) {
        if (mpController && std::fabs(mpController->mCachedContribution) <= 1e-6f) TransitionOutComplete();
    } else if (mState == eStateIn) {
        const float c = mpController ? mpController->mCachedContribution : 0.0f;
        if (c >= 0.999999f && c <= 1.000001f) TransitionInComplete();
    }
}

void Status::TransitionOut(float fadeTime) {
    if (mpController && (mState == eStateIn || mState == eStateActive)) {
        if (PcsIsUnset(fadeTime)) fadeTime = GetIdleTransitionTime(GetGroup(), nullptr);
        if (fadeTime > 0.0f) {
            // A controller with nothing left to fade completes inside FadeOut, which finishes the status.
            mState = eStateOut;
            Ptr<PlaybackController> controller = mpController;
            controller->FadeOut(fadeTime, PlaybackController::eFadeLinear);
            return;
        }
        Ptr<PlaybackController> controller = mpController;
        PcsStatusCallback::RemoveCompleted(controller.get(), this, &Status::RemoveAnimation);
        controller->Stop();
        controller->DoPlaybackCompleted();
    }
    TransitionOutComplete();
}

// --- Transition times ---

float ActingPaletteClass::GetIdleTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to) {
    if (from == nullptr && to == nullptr)
        return PcsFloatPreference(Acting::kStyleIdleTransitionTimeKey, kPcsDefaultTransitionTime);
    bool fromDefault = true, toDefault = true;
    if (from == nullptr) return to->GetIdleTransitionTime(toDefault);
    if (to == nullptr) return from->GetIdleTransitionTime(fromDefault);
    const float fromTime = from->GetIdleTransitionTime(fromDefault);
    const float toTime = to->GetIdleTransitionTime(toDefault);
    if (!fromDefault && toDefault) return fromTime;
    if (fromDefault && !toDefault) return toTime;
    return fromDefault ? fromTime : toTime;
}

// --- The slot maps ---

namespace {

// The same animation or chore: equal addresses, and for objects that no location holds (their addresses are
// all empty) equal names.
bool PcsSameResource(const AnimOrChore& a, const AnimOrChore& b) {
    const ResourceAddress address = a.GetObjectAddress();
    if (!(address == b.GetObjectAddress())) return false;
    return !(address == ResourceAddress()) || a.GetName() == b.GetName();
}

Status* PcsPreviousOf(Status* active) {
    return active != nullptr && active->mState != Status::eStateFinished ? active : nullptr;
}

int32_t PcsPriorityFor(int slot, const Status* previous, bool fix) {
    if (previous == nullptr) return ActingPaletteClass::kIdlePriority;
    if (slot != 1 && fix) return ActingPaletteClass::kIdlePriority;
    return previous->mPriority + 1;
}

// With the fix flag, a slot-2 idle that replaces another lowers the replaced one below the idle priority.
void PcsSlotTwoFix(int slot, Status* status, bool fix) {
    if (!fix || slot != 2 || status->mpPreviousStatus == nullptr) return;
    Status* previous = status->mpPreviousStatus;
    previous->mPriority = ActingPaletteClass::kIdlePriority - 1;
    if (previous->mpController) previous->mpController->SetPriority(previous->mPriority);
}

void PcsEndActive(Status* active) {
    const float t = PcsFloatPreference(Acting::kStyleIdleTransitionOutTimeOverrideKey, -1.0f);
    active->TransitionOut(PcsIsUnset(t) ? -1.0f : t);
}

Status* PcsAppend(ActingPaletteClass::StatusMap& map, const String& agentName, bool flag) {
    auto* status = new (std::nothrow) Status(flag);
    if (status != nullptr) map[agentName].push_back(Ptr<Status>(status));
    return status;
}

}  // namespace

ActingPaletteClass::StatusMap* ActingPaletteClass::GetStatusMap(int slot) {
    return slot >= 1 && slot <= 4 ? kPcsMaps[slot - 1] : nullptr;
}

bool ActingPaletteClass::GetAgentActivePaletteClassStatus(int slot, const String& agentName,
                                                          PaletteClassStatus** out) {
    if (out != nullptr) *out = nullptr;
    StatusMap* map = GetStatusMap(slot);
    if (map == nullptr) return false;
    auto it = map->find(agentName);
    if (it == map->end() || it->second.size() == 0) return false;
    if (out != nullptr) *out = it->second.back().get();
    return true;
}

bool ActingPaletteClass::AgentTransitionPaletteClass(int slot, const String& agentName,
                                                     Handle<StyleGuide>& styleGuide,
                                                     Ptr<ActingPaletteClass> paletteClass, bool flag, int groupId,
                                                     int dialogInstanceId) {
    StatusMap* map = GetStatusMap(slot);
    if (map == nullptr) return false;
    if (paletteClass && groupId != -1 && paletteClass->FindActingPaletteGroup(groupId) == nullptr) return false;
    if (paletteClass && groupId == -1) {
        const ActingPaletteGroup* group = paletteClass->GetDefaultActingPaletteGroup();
        if (group == nullptr) return false;
        groupId = group->miUniqueID;
    }
    Status* active = nullptr;
    GetAgentActivePaletteClassStatus(slot, agentName, &active);
    if (active != nullptr && paletteClass && active->mKind == Status::eKindClass &&
        active->mpPaletteClass == paletteClass.get() && active->mPaletteGroupID == groupId) {
        if (active->mState != Status::eStateOut) return false;
        active->mState = Status::eStatePending;
        active->TransitionIn();
    }
    if (!paletteClass) {
        if (active != nullptr) PcsEndActive(active);
        return true;
    }
    const bool fix = PcsFixFlag();
    Status* previous = PcsPreviousOf(active);
    Status* status = PcsAppend(*map, agentName, flag);
    if (status == nullptr) return false;
    status->mAgentName = agentName;
    status->mpPaletteClass = paletteClass.get();
    status->mpPreviousStatus = previous;
    status->mPaletteGroupID = groupId;
    status->mDialogInstanceID = dialogInstanceId;
    status->mState = Status::eStatePending;
    status->mPriority = PcsPriorityFor(slot, previous, fix);
    status->mhStyleGuide = styleGuide;
    status->mManualAnimOrChore.Clear();
    status->mKind = Status::eKindClass;
    status->Update();
    PcsSlotTwoFix(slot, status, fix);
    return true;
}

bool ActingPaletteClass::AgentTransitionPaletteClassManual(int slot, const String& agentName,
                                                           AnimOrChore animOrChore, bool flag,
                                                           int dialogInstanceId) {
    StatusMap* map = GetStatusMap(slot);
    if (map == nullptr) return false;
    Status* active = nullptr;
    GetAgentActivePaletteClassStatus(slot, agentName, &active);
    // An empty request always ends the slot; another animation is refused while a manual one plays.
    if (active != nullptr && active->mKind == Status::eKindManual && animOrChore.GetName() != Symbol() &&
        active->mManualAnimOrChore.GetName() != Symbol() && !PcsSameResource(active->mManualAnimOrChore, animOrChore))
        return false;
    if (animOrChore.GetName() == Symbol()) {
        if (active != nullptr) PcsEndActive(active);
        return true;
    }
    const bool fix = PcsFixFlag();
    Status* previous = PcsPreviousOf(active);
    Status* status = PcsAppend(*map, agentName, flag);
    if (status == nullptr) return false;
    status->mAgentName = agentName;
    status->mpPreviousStatus = previous;
    status->mPaletteGroupID = -1;
    status->mDialogInstanceID = dialogInstanceId;
    status->mState = Status::eStatePending;
    status->mPriority = PcsPriorityFor(slot, previous, fix);
    status->mManualAnimOrChore = animOrChore;
    status->mKind = Status::eKindManual;
    status->Update();
    PcsSlotTwoFix(slot, status, fix);
    return true;
}

void ActingPaletteClass::ClearStyles(Handle<PropertySet> agentProperties) {
    PropertySet* props = agentProperties.IsEmpty() ? nullptr : agentProperties.GetObject();
    if (props == nullptr) return;
    for (const Symbol* key : {&styleIdleKey1, &styleGuideKey1, &styleIdleKey2, &styleGuideKey2, &styleIdleKey3,
                              &styleGuideKey3, &styleIdleKey4, &styleGuideKey4, &styleIdleKey5, &styleGuideKey5})
        props->SetKeyValue<String>(*key, String());
}

void ActingPaletteClass::TerminateActivePaletteClasses(int dialogInstanceId) {
    for (StatusMap* map : kPcsMaps) {
        for (auto& [name, statuses] : *map) {
            bool ended = false;
            for (size_t i = 0; i < statuses.size(); ++i) {
                Status* status = statuses[i].get();
                if (status->mDialogInstanceID != dialogInstanceId) continue;
                status->TransitionOut(-1.0f);
                if (status->mpPreviousStatus != nullptr) status->mpPreviousStatus->TransitionOut(msIdleTransOut);
                status->mState = Status::eStateActive;
                status->CallCompleteCallbacks();
                status->CleanUp();
                ended = true;
            }
            if (!ended) continue;
            // The statuses are filed by agent name; a name the actor mapper does not know stands for itself.
            String agentName = ActorAgentMapper::GameActorToAgent(name);
            if (agentName.empty()) agentName = name;
            Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
            PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
            if (props == nullptr) continue;
            Style::SetAgentStyleIdlesOn(*props, false);
            ClearStyles(props->GetHandle());
        }
    }
    Update();
}

void ActingPaletteClass::Update() {
    // Most frames nothing has finished: the sweep then costs one comparison.
    if (smFinishedStatuses == 0) return;
    for (StatusMap* map : kPcsMaps) {
        for (auto& [name, statuses] : *map) {
            for (size_t i = 0; i < statuses.size();) {
                Status* status = statuses[i].get();
                if (status->mState != Status::eStateFinished) {
                    ++i;
                    continue;
                }
                statuses.erase(statuses.begin() + i);
                delete status;
            }
        }
    }
}

void ActingPaletteClass::DeleteAllPaletteClassStatus() {
    for (StatusMap* map : kPcsMaps) {
        for (auto& [name, statuses] : *map) {
            // Taken out first: stopping an idle may reach the style module, which may ask for transitions.
            StatusArray gone;
            std::swap(gone, statuses);
            for (size_t i = 0; i < gone.size(); ++i) delete gone[i].get();
        }
    }
}

void ActingPaletteClass::ResetStatusMaps() {
    DeleteAllPaletteClassStatus();
    for (StatusMap* map : kPcsMaps) map->clear();
}

void ActingPaletteClass::DeleteStatusesOfClass(ActingPaletteClass* paletteClass) {
    for (StatusMap* map : kPcsMaps) {
        for (auto& [name, statuses] : *map) {
            for (size_t i = 0; i < statuses.size();) {
                Status* status = statuses[i].get();
                if (status->mpPaletteClass != paletteClass) {
                    ++i;
                    continue;
                }
                statuses.erase(statuses.begin() + i);
                delete status;
            }
        }
    }
}

void ActingPaletteClass::ForceUpdateAllPaletteClassStatus(float dt) {
    for (StatusMap* map : kPcsMaps) {
        for (auto& [name, statuses] : *map) {
            for (size_t i = 0; i < statuses.size(); ++i) {
                Status* status = statuses[i].get();
                if (status->mpController) status->mpController->Advance(dt, dt);
                status->Update();
            }
        }
    }
}

// --- The monitor ---

ActingPaletteClass::PaletteClassMonitor::~PaletteClassMonitor() { SetMergeInfo(nullptr); }

void ActingPaletteClass::PaletteClassMonitor::SetMergeInfo(MergeInGuideInfo* info) {
    if (spMergeInfo == info) return;
    delete spMergeInfo;
    spMergeInfo = info;
}

namespace {
[[maybe_unused]] const bool sStatusHooksInstalled =
    (ActingPaletteClass::spRemoveRuntimeStatuses = &ActingPaletteClass::DeleteStatusesOfClass,
     Scene::spDeleteActingStatuses = &ActingPaletteClass::DeleteAllPaletteClassStatus, true);
}  // namespace
