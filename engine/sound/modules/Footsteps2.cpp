#include "sound/modules/Footsteps2.h"

#include <cmath>
#include <new>

#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "skeleton/WalkBoxes.h"
#include "sound/SoundEventData.h"
#include "sound/modules/SoundModuleBinding.h"
#include "sound/system/SoundSystem.h"

// --- Shared by both footstep modules ---

bool FootstepSupport::SceneIsRunning(const Agent* agent) {
    const Scene* scene = agent != nullptr ? agent->GetScene() : nullptr;
    const float scale = scene != nullptr ? scene->mTimeScale : 1.0f;
    const float step = scale * Metrics::mFrameTime;
    return step >= 1e-6f;  // false for NaN too
}

Vector3 FootstepSupport::FootOffset(const Agent& agent, const Node& foot) {
    const Transform& world = foot.GetWorldTransform();
    const Transform agentWorld = agent.GetWorldTransform();
    return (world.mTrans - agentWorld.mTrans) * agentWorld.mRot.Conjugate();
}

SoundFootsteps::EnumMaterial FootstepSupport::Material(int32_t value) {
    SoundFootsteps::EnumMaterial material;
    material.mVal = value;
    return material;
}

SoundFootsteps::EnumMaterial FootstepSupport::MaterialUnder(const Agent& agent) {
    SoundFootsteps::EnumMaterial material = Material(SoundFootsteps::EnumMaterial::eDefault);
    const Scene* scene = agent.GetScene();
    if (scene == nullptr) return material;
    const Handle<WalkBoxes> handle = scene->GetFootstepWalkBoxes();
    const WalkBoxes* boxes = handle.GetObject();
    if (boxes == nullptr) return material;
    Vector3 point;
    if (!boxes->GetPointOnWalkBoxes(agent.GetWorldPosition(), 0.1f, &point, false, -1.0f)) return material;
    const int tri = boxes->GetTriangleContainingPoint(point);
    if (tri != -1) material = boxes->mTris[tri].mFootstepMaterial;
    return material;
}

// --- The module ---

void Footsteps2::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<float>(kFoot2MinHeightKey, 0.05f);
    d.SetKeyValue<float>(kFoot2MaxHeightKey, 0.075f);
    d.SetKeyValue<float>(kFoot2VolumeKey, 1.0f);
    d.SetKeyValue<Symbol>(kFoot2SelectedBankKey, Symbol());
    d.SetKeyValue<DCArray<Symbol>>(kFoot2NodesKey, DCArray<Symbol>());
    d.SetKeyValue<FootstepBank>(kFoot2DefaultBankKey, FootstepBank());
    d.SetKeyValue<BankMap>(kFoot2BankMapKey, BankMap());
    AgentModules::GenerateProps(location, kFootsteps2PropName, d);
}

void Footsteps2::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps))
        return;
    auto* module = new (std::nothrow) Footsteps2();
    if (module == nullptr) return;
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

Footsteps2::~Footsteps2() {
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mMonitors.clear();
    mpAgent = nullptr;
}

void Footsteps2::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    if (!agent) return;
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    mbFollowsKeys = true;
    using F = Footsteps2;
    SoundModuleBind<float>(props, this, kFoot2MinHeightKey, &F::SetMinHeight);
    SoundModuleBind<float>(props, this, kFoot2MaxHeightKey, &F::SetMaxHeight);
    SoundModuleBind<float>(props, this, kFoot2VolumeKey, &F::SetVolume);
    SoundModuleBind<const Symbol&>(props, this, kFoot2SelectedBankKey, &F::SetSelectedBank);
    SoundModuleBind<const DCArray<Symbol>&>(props, this, kFoot2NodesKey, &F::SetFootNodes);
    SoundModuleBind<const FootstepBank&>(props, this, kFoot2DefaultBankKey, &F::SetDefaultBank);
    SoundModuleBind<const BankMap&>(props, this, kFoot2BankMapKey, &F::SetBankMap);
    props->CallAllCallbacks(this);
}

void Footsteps2::SetFootNodes(const DCArray<Symbol>& nodes) {
    mMonitors.clear();
    mFootNodes = nodes;
    if (!mpAgent || nodes.GetSize() == 0) return;
    for (int i = 0; i < nodes.GetSize(); ++i) {
        Ptr<Node> node = mpAgent->GetChildNode(nodes[i]);
        if (node) mMonitors.push_back({node, true});
    }
}

void Footsteps2::Monitor::Update(Footsteps2* module) {
    Agent* agent = module->mpAgent.get();
    if (agent == nullptr || !mpNode || !FootstepSupport::SceneIsRunning(agent)) return;
    const float height = FootstepSupport::FootOffset(*agent, *mpNode).y;
    if (mbDown) {
        if (height > module->mfMaxHeight) mbDown = false;
        return;
    }
    if (!(height >= module->mfMinHeight)) {
        mbDown = true;
        module->PlayFootstepSound(mpNode->GetWorldTransform().mTrans);
    }
}

void Footsteps2::PeriodicCall() {
    // A footstep may change the monitors (a key callback): index, not iterators.
    for (size_t i = 0; i < mMonitors.size(); ++i) mMonitors[i].Update(this);
}

void Footsteps2::PlayFootstepSound(const Vector3& position) {
    if (!mpAgent) return;
    PlayFootstepSound(position, mSelectedBank, FootstepSupport::MaterialUnder(*mpAgent));
}

void Footsteps2::PlayFootstepSound(const Vector3& position, const Symbol& bankName,
                                   SoundFootsteps::EnumMaterial material) {
    // Each restart either empties the bank name or turns the material to "Default", so a few rounds always
    // end.
    Symbol name = bankName;
    for (int round = 0; round < 6; ++round) {
        const FootstepBank* bank = &mDefaultBank;
        if (name.mCrc64 != 0) {
            auto found = mBankMap.find(name);
            if (found == mBankMap.end()) {
                name = Symbol();
                continue;
            }
            bank = &found->second;
        }
        const bool isDefault = material.mVal == SoundFootsteps::EnumMaterial::eDefault;
        const SoundEventName<0>* event = &bank->mEventName;
        if (!isDefault) {
            auto found = bank->mMaterialMap.find(material);
            if (found == bank->mMaterialMap.end()) {
                name = mSelectedBank;
                material = FootstepSupport::Material(SoundFootsteps::EnumMaterial::eDefault);
                continue;
            }
            event = &found->second;
        }
        if (!event->HasGuid()) return;
        Handle<SoundEventData> handle = SoundEventData::GetOrCreateHandleInCache(event->mEventGuid);
        if (handle.GetObject() == nullptr) {
            if (isDefault) return;
            name = mSelectedBank;
            material = FootstepSupport::Material(SoundFootsteps::EnumMaterial::eDefault);
            continue;
        }
        SoundSystem* system = SoundSystem::Get();
        if (system == nullptr) return;
        SoundSystem::PlayParameters parameters;
        parameters.mfContribution = mfVolume;
        if (mpAgent) parameters.mpScene = Ptr<Scene>(mpAgent->GetScene());
        parameters.mPosition = position;
        parameters.mbUsePosition = true;
        PlayableHandle playable(handle);
        playable.mHandleType = PlayableHandle::eSoundEventData;
        (void)system->PlaySoundHandle(playable, parameters);
        return;
    }
}
