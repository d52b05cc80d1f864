#include "particles/runtime/ParticleAffector.h"

#include <cmath>
#include <new>

#include "foundation/EngineConstants.h"
#include "particles/runtime/ParticleManager.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

constinit const Symbol ParticleAffector::kPropKeyGroups("Affector - Groups");
constinit const Symbol ParticleAffector::kPropKeyEnabled("Affector - Enabled");
constinit const Symbol ParticleAffector::kPropKeyType("Affector - Type");
constinit const Symbol ParticleAffector::kPropKeyKillboxExtents("KillVolume - Extents");
constinit const Symbol ParticleAffector::kPropKeyAttractorStrength("Attractor - Strength");
constinit const Symbol ParticleAffector::kPropKeyAttractorLifeDrain("Attractor - Life Drain");
constinit const Symbol ParticleAffector::kPropKeyColliderBounce("Collider - Bounce");
constinit const Symbol ParticleAffector::kPropKeyColliderLifeDrain("Collider - Life Drain");
constinit const Symbol ParticleAffector::kPropKeyAttractorMaxDistance("Attractor - Max Distance");
constinit const Symbol ParticleAffector::kPropKeyForceStrength("Force - Strength");
constinit const Symbol ParticleAffector::kPropKeyKillboxInside("KillVolume - Kill Inside");

namespace {

template <class Arg>
void PaBind(PropertySet* props, ParticleAffector* affector, const Symbol& key, void (ParticleAffector::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<ParticleAffector, void(Arg)>(affector, setter), true);
}

// Stores a changed float and marks the affector dirty; NaN never counts as a change.
bool PaStoreFloat(float& field, float value) {
    if (std::isnan(value) || field == value) return false;
    field = value;
    return true;
}

}  // namespace

ParticleAffector::~ParticleAffector() {
    Shutdown();
    mGroups.clear();
    RemoveFromNode();
}

void ParticleAffector::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<Set<Symbol>>(kPropKeyGroups, Set<Symbol>());
    d.SetKeyValue<bool>(kPropKeyEnabled, true);
    EnumParticleAffectorType attractor;
    attractor.mVal = 2;
    d.SetKeyValue<EnumParticleAffectorType>(kPropKeyType, attractor);
    d.SetKeyValue<Vector3>(kPropKeyKillboxExtents, Vector3(0.5f, 0.5f, 0.5f));
    d.SetKeyValue<float>(kPropKeyAttractorStrength, 1.0f);
    d.SetKeyValue<float>(kPropKeyAttractorLifeDrain, 0.0f);
    d.SetKeyValue<float>(kPropKeyColliderBounce, 1.0f);
    d.SetKeyValue<float>(kPropKeyColliderLifeDrain, 0.0f);
    d.SetKeyValue<float>(kPropKeyAttractorMaxDistance, 10.0f);
    d.SetKeyValue<float>(kPropKeyForceStrength, 1.0f);
    d.SetKeyValue<bool>(kPropKeyKillboxInside, true);
}

void ParticleAffector::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kParticleAffectorPropName, defaults);
}

bool ParticleAffector::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return false;
    Node* node = agent->GetNode();
    if (node == nullptr) return false;
    auto* affector = new (std::nothrow) ParticleAffector();
    if (affector == nullptr) return false;
    affector->_SetAgent(agent.get());
    node->AddObjData<ParticleAffector>(affector, Symbol());
    return true;
}

void ParticleAffector::_SetAgent(Agent* agent) {
    if (agent == nullptr) return;
    mpScene = agent->GetScene();
    mpParticleManager = mpScene ? static_cast<ParticleManager*>(mpScene->GetParticleManager()) : nullptr;
    mpAgent = agent;
    if (mpParticleManager != nullptr) mpParticleManager->AddAffector(this);
    if (Node* node = agent->GetNode()) node->AddListener(this);
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    PaBind<Set<Symbol>&>(props, this, kPropKeyGroups, &ParticleAffector::SetGroups);
    PaBind<bool>(props, this, kPropKeyEnabled, &ParticleAffector::SetEnabled);
    PaBind<float>(props, this, kPropKeyForceStrength, &ParticleAffector::SetForceStrength);
    PaBind<float>(props, this, kPropKeyAttractorStrength, &ParticleAffector::SetAttractorStrength);
    PaBind<float>(props, this, kPropKeyAttractorLifeDrain, &ParticleAffector::SetAttractorLifeDrain);
    PaBind<float>(props, this, kPropKeyAttractorMaxDistance, &ParticleAffector::SetAttractorMaxDistance);
    PaBind<const EnumParticleAffectorType&>(props, this, kPropKeyType, &ParticleAffector::SetType);
    PaBind<const Vector3&>(props, this, kPropKeyKillboxExtents, &ParticleAffector::SetKillboxExtents);
    PaBind<bool>(props, this, kPropKeyKillboxInside, &ParticleAffector::SetKillboxInside);
    PaBind<float>(props, this, kPropKeyColliderBounce, &ParticleAffector::SetColliderBounce);
    PaBind<float>(props, this, kPropKeyColliderLifeDrain, &ParticleAffector::SetColliderLifeDrain);
    props->CallAllCallbacks(this);
}

void ParticleAffector::Shutdown() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
        mpAgent = nullptr;
    }
    if (mpParticleManager != nullptr) {
        for (const Symbol& name : mGroups)
            if (ParticleGroup* group = mpParticleManager->GetOrCreateGroup(name, false)) group->RemoveAffector(this);
        mpParticleManager->RemoveAffector(this);
        mpParticleManager = nullptr;
    }
    mpScene = nullptr;
}

void ParticleAffector::SetGroups(Set<Symbol>& groups) {
    if (mpParticleManager != nullptr) {
        for (const Symbol& name : mGroups)
            if (ParticleGroup* group = mpParticleManager->GetOrCreateGroup(name, false)) group->RemoveAffector(this);
        for (const Symbol& name : groups)
            if (ParticleGroup* group = mpParticleManager->GetOrCreateGroup(name, true)) group->AddAffector(this);
    }
    if (&groups != &mGroups) mGroups = groups;
    mbDirty = true;
}

void ParticleAffector::SetEnabled(bool enabled) {
    if (mParams.mbEnabled == enabled) return;
    mParams.mbEnabled = enabled;
    mbDirty = true;
}

void ParticleAffector::SetKillboxInside(bool inside) {
    if (mParams.mbKillInside == inside) return;
    mParams.mbKillInside = inside;
    mbDirty = true;
}

void ParticleAffector::SetType(const EnumParticleAffectorType& type) {
    if (mParams.mType.mVal == type.mVal) return;
    mParams.mType.mVal = type.mVal;
    mbDirty = true;
}

void ParticleAffector::SetForceStrength(float strength) {
    if (PaStoreFloat(mParams.mForceStrength, strength)) mbDirty = true;
}

void ParticleAffector::SetAttractorStrength(float strength) {
    if (PaStoreFloat(mParams.mAttractorStrength, strength)) mbDirty = true;
}

void ParticleAffector::SetAttractorMaxDistance(float distance) {
    if (PaStoreFloat(mParams.mAttractorMaxDistance, distance)) mbDirty = true;
}

void ParticleAffector::SetColliderBounce(float bounce) {
    if (PaStoreFloat(mParams.mColliderBounce, bounce)) mbDirty = true;
}

void ParticleAffector::SetAttractorLifeDrain(float drain) {
    if (mParams.mAttractorLifeDrain == drain) return;
    mParams.mAttractorLifeDrain = drain > 0.0f ? drain : 0.0f;
    mbDirty = true;
}

void ParticleAffector::SetColliderLifeDrain(float drain) {
    if (mParams.mColliderLifeDrain == drain) return;
    mParams.mColliderLifeDrain = drain > 0.0f ? drain : 0.0f;
    mbDirty = true;
}

void ParticleAffector::SetKillboxExtents(const Vector3& extents) {
    // A NaN distance is no change either.
    if (!((extents - mParams.mKillBoxExtents).LengthSquared() >= 1e-8f)) return;
    mParams.mKillBoxExtents = extents;
    mbDirty = true;
}

void ParticleAffector::Update() {
    if (mbTransformDirty && mpAgent) {
        const Transform world = mpAgent->GetWorldTransform();
        mParams.mPosition = world.mTrans;
        if (Node* node = mpAgent->GetNode()) {
            if ((node->mFlags & Node::eGlobalXformValid) == 0) node->CalcGlobalPosAndQuat();
            mParams.mDirection = Vector3::Forward * node->mGlobalXform.mRot;
        } else {
            mParams.mDirection = Vector3::Forward * world.mRot;
        }
        MatrixTransformation(mParams.mWorldMatrix, world.mRot, world.mTrans);
        mbTransformDirty = false;
        mbDirty = true;
    } else if (!mbDirty) {
        return;
    }
    if (mpParticleManager != nullptr)
        for (const Symbol& name : mGroups)
            if (ParticleGroup* group = mpParticleManager->GetOrCreateGroup(name, false)) group->SetAffectorsDirty();
    mbDirty = false;
}

void ParticleAffector::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // No members: the description attaches the affector to its node and deletes it with the node.
    MetaDescribe<ParticleAffector>(d, {});
}

namespace {

[[maybe_unused]] const bool PaAffectorHooksFilled =
    (AgentModules::spParticleAffectorSetup =
         +[](Ptr<Agent>& agent, Handle<PropertySet>& props) { ParticleAffector::OnSetupAgent(agent, props); },
     AgentModules::spParticleAffectorPropsWriter = &ParticleAffector::CreateModuleProps, true);

}  // namespace
