#include "chore/ChoreInst.h"

#include <new>

#include "animation/ComputedValue.h"
#include "animation/ControllerCallback.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Node.h"
#include "foundation/memory/StaticOrder.h"
#include "gamelogic/MoviePlayer.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "reflection/properties/EngineProperties.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/BlockingValue.h"
#include "scene/PathBlockingValue.h"
#include "scene/Scene.h"

VH_STATIC_GROUP(27) constinit LinkedList<ChoreInst, 0> ChoreInst::msChoreInstList;

namespace {

using InstCallback = ControllerCallback<ChoreInst>;

constexpr Symbol kLegacyTargetedBlockingOnAttachments{"Legacy- Enable Targeted Blocking on Attachments"};

const MetaClassDescription* ChoreInstType() { return MetaClassDescription_Typed<ChoreInst>::GetMetaClassDescription(); }

// The playback controller finds the chore played under it through this description.
VH_STATIC_GROUP(27) StaticStep sInstallChoreInstType([] {
    PlaybackController::spChoreInstType = &ChoreInstType;
    Animation::spAddToChoreInst = &ChoreAnimation_AddToChoreInst;
});

// A keyframed float among the control values, only when it has keys: a curve without keys drives nothing.
KeyframedValue<float>* KeyedCurve(const ChoreResource& resource, const Symbol& name) {
    Ptr<AnimationValueInterfaceBase> value = resource.GetControlValue(name, 0);
    if (!value) return nullptr;
    if (value->GetMetaClassDescription() != MetaClassDescription_Typed<KeyframedValue<float>>::GetMetaClassDescription())
        return nullptr;
    auto* curve = static_cast<KeyframedValue<float>*>(value.get());
    return curve->mSamples.GetSize() > 0 ? curve : nullptr;
}

float Evaluate(KeyframedValue<float>* curve, float time) {
    ComputedValue<float> out;
    curve->ComputeValue(&out, nullptr, time, kDefaultContribution);
    return out.mValue;
}

bool LegacyTargetedBlockingOnAttachments() {
    bool on = false;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) prefs->GetKeyValue<bool>(kLegacyTargetedBlockingOnAttachments, on);
    return on;
}

// The agent's animation manager (object data of its node under the empty name), made when it has none.
AnimationManager* ManagerOf(Agent* agent, bool create) {
    if (agent == nullptr || agent->GetNode() == nullptr) return nullptr;
    Node* node = agent->GetNode();
    if (auto* manager = node->GetObjData<AnimationManager>(Symbol(), false)) return manager;
    if (!create) return nullptr;
    auto* manager = new (std::nothrow) AnimationManager();
    if (manager == nullptr) return nullptr;
    manager->mpAgent = Ptr<Agent>(agent);
    node->AddObjData<AnimationManager>(manager, Symbol());
    return manager;
}

}  // namespace

// --- ChoreAgentInst ---

ChoreAgentInst::ChoreAgentInst() = default;

ChoreAgentInst::~ChoreAgentInst() {
    RemoveFromAgent();
    PlaybackCompleted();
    for (int i = 0; i < static_cast<int>(mResourceEntries.size()); ++i) {
        ResourceLoadEntry* entry = mResourceEntries[static_cast<size_t>(i)];
        if (entry->mpValues != nullptr) {
            entry->mpValues->mValues.Clear(0);  // the values are not the list's to destroy
            delete entry->mpValues;
        }
        if (HandleObjectInfo* info = entry->mhObject.GetHandleObjectInfo()) info->ModifyLockCount(-1);
        delete entry;
    }
    mResourceEntries.clear();
    mCurveDrives.clear();
    mAnimation.mValues.Clear(0);
    // Out of every mixer by now (RemoveFromAgent), the values made here go with the instance.
    for (AnimationValueInterfaceBase* made : mMadeValues) delete made;
    mMadeValues.clear();
}

Agent* ChoreAgentInst::GetAgent() const { return mpAgent.get(); }

void ChoreAgentInst::SetAgent(Agent* agent) {
    mpAgent = agent;
    if (agent == nullptr) return;
    Scene* scene = agent->GetScene();
    if (scene == nullptr || scene->mpSceneAgent.get() != agent || mpLayerScene != nullptr) return;
    String name;
    if (Scene::sbUseDeprecatedChoreCameraLayers) {
        Chore* chore = mpChoreInst != nullptr ? mpChoreInst->GetChore() : nullptr;
        if (chore == nullptr && mpChoreAgent) chore = mpChoreAgent->mpChore;
        if (chore != nullptr) name = chore->mName;
    } else {
        name = Scene::kSceneChoreCameraLayer;
    }
    if (scene->CreateCameraLayer(name, reinterpret_cast<intptr_t>(this)) != nullptr) {
        mpLayerScene = scene;
        mLayerName = name;
    }
}

void ChoreAgentInst::PlaybackCompleted() {
    if (mpLayerScene == nullptr) return;
    Agent* agent = mpAgent.get();
    // The scene is reached through its agent: once the agent is gone the scene took its layers with it.
    if (agent != nullptr && agent->GetScene() == mpLayerScene)
        mpLayerScene->DestroyCameraLayer(mLayerName, reinterpret_cast<intptr_t>(this));
    mpLayerScene = nullptr;
    mLayerName.clear();
}

ChoreAgentInst::ResourceLoadEntry* ChoreAgentInst::FindEntry(const ChoreResource* resource) const {
    for (int i = 0; i < static_cast<int>(mResourceEntries.size()); ++i)
        if (mResourceEntries[static_cast<size_t>(i)]->mpResource == resource) return mResourceEntries[static_cast<size_t>(i)];
    return nullptr;
}

bool ChoreAgentInst::AddValueToChore(const Meta::AddToChoreInstInfo& info, Ptr<AnimationValueInterfaceBase> value) {
    if (!value) return false;
    ResourceLoadEntry* entry = FindEntry(info.mpChoreResource);
    if (entry == nullptr || entry->mpValues == nullptr) return false;
    ChoreAgent* choreAgent = mpChoreAgent.get();
    const int typeCode = value->GetType();
    const bool moverOrRemapped = typeCode == AnimationValueInterfaceBase::eTypeAbsoluteNode ||
                                 (value->mFlags & AnimationValueInterfaceBase::eRemappedAgents) != 0;
    const bool resourceRefuses =
        info.mpChoreResource != nullptr && (info.mpChoreResource->mFlags.mFlags & ChoreResource::eNoMoverValues) != 0;
    const bool agentRefuses = choreAgent != nullptr && (choreAgent->mFlags.mFlags & ChoreAgent::eNoMoverValues) != 0;
    if (moverOrRemapped && (resourceRefuses || agentRefuses)) return false;

    AnimationValueInterfaceBase* filed = value.get();
    bool made = false;
    if (value->mName == Animation::kAbsoluteNode && info.mpBlockingValue != nullptr) {
        const bool attaches = choreAgent != nullptr && choreAgent->mAttachment.mbDoAttach;
        const bool skip = typeCode == AnimationValueInterfaceBase::eTypeAbsoluteNode && attaches &&
                          !LegacyTargetedBlockingOnAttachments();
        if (!skip) {
            auto* blocking = new (std::nothrow) BlockingValue();
            if (blocking == nullptr) return false;
            const String agentName = mpAgent.get() != nullptr ? mpAgent.get()->GetName()
                                     : choreAgent != nullptr ? choreAgent->mAgentName
                                                             : String();
            blocking->Initialize(agentName, value.get(), info.mpBlockingValue, info.mpTargetedBlockingNames, nullptr,
                                 this, info.mpSecondChoreAgentInst, Ptr<PlaybackController>(info.mpController));
            blocking->mFlags &= ~AnimationValueInterfaceBase::eOwnedByEntry;
            filed = blocking;
            made = true;
        }
    }
    if (info.mpChoreResource != nullptr && (info.mpChoreResource->mFlags.mFlags & ChoreResource::eRelative) != 0 &&
        filed->mName == Animation::kAbsoluteNode) {
        // Filed under the relative name without renaming the animation's own value.
        if (!made) {
            AnimationValueInterfaceBase* copy = filed->Clone();
            if (copy != nullptr) {
                copy->mFlags &= ~(AnimationValueInterfaceBase::eOwnedByEntry | AnimationValueInterfaceBase::eShared);
                filed = copy;
                made = true;
            }
        }
        if (made) filed->mName = Animation::kRealtiveNode;
    }
    // A chore's path value follows the chore's clock until its resource completes.
    if (filed->mName == Animation::kPathDistanceNode && info.mpController != nullptr)
        if (auto* path = dynamic_cast<CompressedPathBlockingValue*>(filed)) path->Initialize(info.mpController);
    // A chore that animates the agent's movie keys drives its movie player: the player follows the chore's
    // top controller.
    if ((filed->mName == MoviePlayer::kPropKeyMovieName || filed->mName == MoviePlayer::kPropKeyMoviePlaying) &&
        info.mpController != nullptr)
        if (MoviePlayer* player = MoviePlayer::Find(mpAgent.get()))
            player->SetSyncedController(info.mpController->GetTopParent());
    if (!entry->mpValues->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(filed))) {
        if (made) delete filed;
        return false;
    }
    if (made) mMadeValues.push_back(filed);
    mAnimation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(filed));
    return true;
}

bool ChoreAgentInst::AddMadeValueToChore(const Meta::AddToChoreInstInfo& info, AnimationValueInterfaceBase* value) {
    if (value == nullptr) return false;
    const int32_t owned = value->mFlags & AnimationValueInterfaceBase::eOwnedByEntry;
    value->mFlags &= ~AnimationValueInterfaceBase::eOwnedByEntry;
    if (!AddValueToChore(info, Ptr<AnimationValueInterfaceBase>(value))) {
        value->mFlags |= owned;
        return false;
    }
    mMadeValues.push_back(value);
    return true;
}

void ChoreAgentInst::ApplyToAgent() {
    Agent* agent = mpAgent.get();
    AnimationManager* manager = ManagerOf(agent, true);
    if (manager == nullptr) return;
    // The chore's own controller joins the manager without values, so that the manager finds the chore by
    // its name and lets it go when it completes.
    if (mpController != nullptr) {
        Animation none;
        Ptr<PlaybackController> chore(mpController);
        manager->ApplyAnimation(chore, Ptr<Animation>(&none), AnimationManager::eModeAll);
    }
    for (int i = 0; i < static_cast<int>(mResourceEntries.size()); ++i) {
        ResourceLoadEntry* entry = mResourceEntries[static_cast<size_t>(i)];
        if (entry->mpValues == nullptr || entry->mpValues->mValues.GetSize() == 0 || !entry->mpController) continue;
        manager->ApplyAnimation(entry->mpController, Ptr<Animation>(entry->mpValues), AnimationManager::eModeAll);
    }
    mbApplied = true;
}

void ChoreAgentInst::RemoveFromAgent() {
    if (!mbApplied) return;
    AnimationManager* manager = ManagerOf(mpAgent.get(), false);
    if (manager == nullptr) return;
    for (int i = 0; i < static_cast<int>(mResourceEntries.size()); ++i)
        if (mResourceEntries[static_cast<size_t>(i)]->mpController) manager->RemoveAnimation(mResourceEntries[static_cast<size_t>(i)]->mpController.get());
    if (mpController != nullptr) manager->RemoveAnimation(mpController);
}

void ChoreAgentInst::SetCurrentTime(float time, bool) {
    for (const CurveDrive& drive : mCurveDrives) {
        if (drive.mpTimeCurve != nullptr) drive.mpController->SetTimePercent(Evaluate(drive.mpTimeCurve, time));
        if (drive.mpContributionCurve != nullptr)
            drive.mpController->SetContribution(Evaluate(drive.mpContributionCurve, time));
    }
}

// --- ChoreInst ---

ChoreInst::ChoreInst() { msChoreInstList.PushBack(this); }

ChoreInst::ChoreInst(const ChoreInst& other)
    : ListNode<ChoreInst, 0>(),
      mhChore(other.mhChore),
      mpController(other.mpController),
      mpCopyHold(other.mpController),
      mAgentNameMap(other.mAgentNameMap),
      mpParentInst(other.mpParentInst),
      mUnused(other.mUnused),
      mpChore(other.mpChore) {
    if (HandleObjectInfo* info = mhChore.GetHandleObjectInfo()) info->ModifyLockCount(1);
    msChoreInstList.PushBack(this);
}

ChoreInst::~ChoreInst() {
    msChoreInstList.RemoveIfLinked(this);
    if (mpController != nullptr) InstCallback::RemoveCompleted(mpController, this, &ChoreInst::PlaybackCompleted);
    for (int i = 0; i < static_cast<int>(mAgentInsts.size()); ++i) delete mAgentInsts[static_cast<size_t>(i)];
    mAgentInsts.clear();
    if (HandleObjectInfo* info = mhChore.GetHandleObjectInfo()) info->ModifyLockCount(-1);
}

Chore* ChoreInst::GetChore() const {
    Handle<Chore> chore(mhChore);
    if (Chore* loaded = chore.GetObject()) return loaded;
    return mpChore;
}

void ChoreInst::SetChore(const HandleBase& chore) {
    if (HandleObjectInfo* info = mhChore.GetHandleObjectInfo()) info->ModifyLockCount(-1);
    mhChore = chore;
    if (HandleObjectInfo* info = mhChore.GetHandleObjectInfo()) info->ModifyLockCount(1);
}

void ChoreInst::SetController(Ptr<PlaybackController> controller) {
    if (mpController != nullptr) InstCallback::RemoveCompleted(mpController, this, &ChoreInst::PlaybackCompleted);
    mpController = controller.get();
    mpPlayHold = nullptr;
    if (mpController != nullptr) {
        InstCallback::AddCompleted(mpController, this, &ChoreInst::PlaybackCompleted);
        if ((mpController->mFlags.mFlags & PlaybackController::eCompleted) == 0) mpPlayHold = controller;
    }
}

Ptr<ChoreAgentInst> ChoreInst::BuildAgentInst(Ptr<ChoreAgent> choreAgent, Ptr<Agent> agent,
                                              const Map<String, String>* remap, bool applyToAgent) {
    if (!choreAgent) return Ptr<ChoreAgentInst>();
    String agentName = choreAgent->mAgentName;
    if (remap != nullptr) {
        auto found = remap->find(agentName);
        if (found != remap->end()) agentName = found->second;
    }
    if (agent) agentName = agent->GetName();
    if (agentName != choreAgent->mAgentName) mAgentNameMap[choreAgent->mAgentName] = agentName;
    Chore* chore = choreAgent->mpChore != nullptr ? choreAgent->mpChore : GetChore();
    if (chore == nullptr) return Ptr<ChoreAgentInst>();
    return chore->CreateAgentInstance(choreAgent, agent, Ptr<PlaybackController>(mpController), Ptr<ChoreInst>(this),
                                      applyToAgent);
}

Ptr<ChoreAgentInst> ChoreInst::GetChoreAgentInst(Ptr<Agent> agent) const {
    for (int i = 0; i < static_cast<int>(mAgentInsts.size()); ++i)
        if (mAgentInsts[static_cast<size_t>(i)]->GetAgent() == agent.get()) return Ptr<ChoreAgentInst>(mAgentInsts[static_cast<size_t>(i)]);
    return Ptr<ChoreAgentInst>();
}

String ChoreInst::GetRemappedAgentName(const String& name, bool follow) const {
    String result = name;
    const ChoreInst* inst = this;
    // Each enclosing instance maps once; a chain that comes back to an instance stops there.
    for (int depth = 0; inst != nullptr && depth < 64; ++depth) {
        auto found = inst->mAgentNameMap.find(result);
        if (found != inst->mAgentNameMap.end()) result = found->second;
        if (!follow || inst->mpParentInst == this) break;
        inst = inst->mpParentInst;
    }
    return result;
}

void ChoreInst::PlaybackCompleted(PlaybackController*) {
    Chore* chore = GetChore();
    if (chore != nullptr && (chore->mFlags.mFlags & Chore::eResetNavCams) != 0 && spResetNavCams != nullptr)
        spResetNavCams();
    for (int i = 0; i < static_cast<int>(mAgentInsts.size()); ++i) mAgentInsts[static_cast<size_t>(i)]->PlaybackCompleted();
    // The chore has ended: the controller lives on only while others hold it (the sweep deletes, never this).
    mpPlayHold = nullptr;
}

ChoreInst* ChoreInst::GetOutermostInst() {
    ChoreInst* inst = this;
    // Nesting stops at 64 levels; a chain that comes back to this instance stops there.
    for (int depth = 0; inst->mpParentInst != nullptr && inst->mpParentInst != this && depth < 64; ++depth)
        inst = inst->mpParentInst;
    return inst;
}

bool ChoreInst::TakeResourceController() {
    ChoreInst* outermost = GetOutermostInst();
    if (outermost->mResourceControllers < kMaxResourceControllers) {
        ++outermost->mResourceControllers;
        return true;
    }
    if (!outermost->mbControllerLimitReported) {
        outermost->mbControllerLimitReported = true;
        const Chore* chore = outermost->GetChore();
        Console_Printf("Chore \"%s\": more than %d resource controllers with its nested chores; the resources "
                       "beyond them are not played\n",
                       chore != nullptr ? chore->mName.c_str() : "", static_cast<int>(kMaxResourceControllers));
    }
    return false;
}

void ChoreInst::UpdateChoreInstances() {
    for (ChoreInst* inst = msChoreInstList.GetHead(); inst != nullptr; inst = msChoreInstList.Next(inst)) {
        PlaybackController* controller = inst->mpController;
        if (controller == nullptr || !controller->IsActive()) continue;
        const float time = controller->mCachedTime;
        for (int i = 0; i < static_cast<int>(inst->mAgentInsts.size()); ++i) inst->mAgentInsts[static_cast<size_t>(i)]->SetCurrentTime(time, false);
    }
}

void ChoreInst::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<ChoreInst>(d, {}); }

// --- Chore: playing ---

Ptr<ChoreInst> Chore::CreateInstance(int priority, const Map<String, String>* agentRemap, PlaybackController* controller,
                                     const Symbol* name, bool buildAbsentAgents, bool useThisChore,
                                     ChoreInst* enclosing) {
    if (controller == nullptr) return Ptr<ChoreInst>();
    // One chore per controller: a second request answers the one playing.
    if (auto* existing = static_cast<ChoreInst*>(controller->FindObjDataBlind(Symbol(), ChoreInstType())))
        return Ptr<ChoreInst>(existing);
    Chore* chore = useThisChore ? this : GetMasterCut();
    auto* inst = new (std::nothrow) ChoreInst();
    if (inst == nullptr) return Ptr<ChoreInst>();
    controller->AddObjData<ChoreInst>(inst, Symbol());
    // Known before the agents are built: the nested chores they play look outwards through it.
    inst->mpParentInst = enclosing;
    inst->mpChore = chore;
    inst->SetChore(chore->mhSelf);
    inst->SetController(Ptr<PlaybackController>(controller));
    controller->SetName(name != nullptr ? *name : Symbol(chore->mName));

    const Map<String, String>* remap = agentRemap != nullptr && !agentRemap->empty() ? agentRemap : &spAgentNameRemap;
    for (int i = 0; i < chore->GetNumAgents(); ++i) {
        Ptr<ChoreAgent> choreAgent = chore->GetAgent(i);
        String agentName = choreAgent->mAgentName;
        auto found = remap->find(agentName);
        if (found != remap->end()) agentName = found->second;
        Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
        if (!agent && !buildAbsentAgents) continue;
        inst->BuildAgentInst(choreAgent, agent, remap);
    }

    controller->SetPriority(priority);
    controller->SetLength(chore->mLength);
    if ((chore->mFlags.mFlags & eEndPause) != 0)
        controller->SetFlagBits(PlaybackController::eEndPause);
    else
        controller->ClearFlagBits(PlaybackController::eEndPause);
    return Ptr<ChoreInst>(inst);
}

Ptr<ChoreAgentInst> Chore::CreateAgentInstance(Ptr<ChoreAgent> choreAgent, Ptr<Agent> agent,
                                               Ptr<PlaybackController> controller, Ptr<ChoreInst> inst,
                                               bool applyToAgent) {
    if (!choreAgent) return Ptr<ChoreAgentInst>();
    auto* agentInst = new (std::nothrow) ChoreAgentInst();
    if (agentInst == nullptr) return Ptr<ChoreAgentInst>();
    agentInst->mpChoreInst = inst.get();
    agentInst->mpChoreAgent = choreAgent;
    agentInst->mpController = controller.get();
    if (inst) inst->mAgentInsts.push_back(agentInst);
    agentInst->SetAgent(agent.get());

    for (int position = 0; position < choreAgent->GetNumResources(); ++position) {
        ChoreResource* resource = GetResource(choreAgent->GetResourceID(position));
        if (resource == nullptr || !resource->mbEnabled) continue;
        if (inst && !inst->TakeResourceController()) break;
        Ptr<PlaybackController> child(new PlaybackController());
        if (!child) continue;
        child->SetFlagBits(PlaybackController::eExternalTime);
        child->SetParent(controller);
        child->FollowParent();
        child->SetLength(resource->mResLength);
        child->SetPriority(resource->mPriority);
        child->SetName(resource->mResName);
        if (resource->mbNoPose) child->SetFlagBits(PlaybackController::eNoPoseValues);
        if ((resource->mFlags.mFlags & ChoreResource::eMirrored) != 0) child->SetFlagBits(PlaybackController::eMirrored);
        if ((resource->mFlags.mFlags & ChoreResource::eRelative) != 0) child->SetFlagBits(PlaybackController::eRelative);

        auto* entry = new (std::nothrow) ChoreAgentInst::ResourceLoadEntry();
        if (entry == nullptr) continue;
        entry->mpController = child;
        entry->mhObject = resource->mhObject;
        if (HandleObjectInfo* info = entry->mhObject.GetHandleObjectInfo()) info->ModifyLockCount(1);
        entry->mpResource = resource;
        entry->mpTimeCurve = KeyedCurve(*resource, ChoreResource::kValueTime);
        entry->mpContributionCurve = KeyedCurve(*resource, ChoreResource::kValueContribution);
        entry->mpValues = new (std::nothrow) Animation();
        agentInst->mResourceEntries.push_back(entry);
        if (child && (entry->mpTimeCurve != nullptr || entry->mpContributionCurve != nullptr))
            agentInst->mCurveDrives.push_back({child.get(), entry->mpTimeCurve, entry->mpContributionCurve});
        // A resource without a keyed time curve plays on the chore's clock.
        if (entry->mpTimeCurve == nullptr && controller) child->SetTimeParent();

        Meta::AddToChoreInstInfo info;
        info.mpChoreAgentInst = agentInst;
        info.mpChoreResource = resource;
        info.mpController = child.get();
        info.mpTimeValue = resource->GetControlValue(ChoreResource::kValueTime, 0).get();
        info.mpBlockingValue =
            resource->GetControlValue(Animation::kAbsoluteNode, AnimationValueInterfaceBase::eTypeBlockingOffset).get();
        info.mpTargetedBlockingNames = resource->mResourceProperties.GetKeyValuePtr<KeyframedValue<unsigned long long>>(
            ChoreResource::kPropTargetedBlockingAgentNames);
        const MetaClassDescription* type = resource->GetObjectDescription();
        void* object = resource->mhObject.IsEmpty() ? nullptr : resource->mhObject.GetHandleObjectPointer();
        if (object != nullptr && type != nullptr)
            PerformMetaOperation(object, type, nullptr, eMetaOpAddToChoreInst, &Meta::MetaOperation_AddToChoreInst, &info);
    }
    if (applyToAgent) agentInst->ApplyToAgent();
    return Ptr<ChoreAgentInst>(agentInst);
}
