#include "particles/runtime/VfxGroup.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleManager.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

namespace {

using Sets = DCArray<Handle<PropertySet>>;

template <class Arg>
void VgBind(PropertySet* props, VfxGroup* group, const Symbol& key, void (VfxGroup::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<VfxGroup, void(Arg)>(group, setter), true);
}

template <class E>
void VgSetEnum(PropertySet& d, const Symbol& key, int32_t value) {
    E e;
    e.mVal = value;
    d.SetKeyValue<E>(key, e);
}

// A uniform draw in [0, 1] of the engine's generator.
float VgRandom() {
    return static_cast<float>(Random::Global::gtRand.Xor128()) * 2.3283064e-10f;
}

// No override: negative or NaN.
bool VgFloatUnset(float value) {
    return !(value >= 0.0f);
}

bool VgVectorSame(const Vector3& a, const Vector3& b) {
    return (a - b).LengthSquared() < 1e-8f;
}

// The position picked at random among `count`, never `cursor` again when there are two or more.
int VgPick(int count, int cursor) {
    int i = static_cast<int>(std::floor(VgRandom() * (static_cast<float>(count) - 1.0f - 0.000001f) + 0.5f));
    i = std::clamp(i, 0, count - 1);
    if (i == cursor) i = i + 1 >= count ? 0 : i + 1;
    return i;
}

}  // namespace

VfxGroup::VfxGroup() = default;

VfxGroup::~VfxGroup() {
    ClearVFXProps();
    ClearVFXGroupProps();
    VfxGroup::Shutdown();
    RemoveFromNode();
}

void VfxGroup::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<Sets>(kVFXProps, Sets());
    d.SetKeyValue<int32_t>(kVFXPropIndex, -1);
    d.SetKeyValue<Sets>(kVFXGroupProps, Sets());
    d.SetKeyValue<int32_t>(kVFXGroupPropIndex, -1);
    VgSetEnum<EnumEmittersEnableType>(d, kPropKeyEnableType, 1);
    VgSetEnum<EnumEmitterTriggerEnable>(d, kPropKeyTriggerEnable, 4);
    d.SetKeyValue<bool>(kPropKeySpawnAuto, false);
    d.SetKeyValue<bool>(kPropKeyEnabled, true);
    d.SetKeyValue<float>(kPropKeyEmitterSpawnDelay, -1.0f);
    d.SetKeyValue<float>(kPropKeySpawnDelay, -1.0f);
    d.SetKeyValue<float>(kPropKeySpawnDelayRand, 0.0f);
    d.SetKeyValue<Vector3>(kPropKeySpawnVolumeOffset, Vector3(0, 0, 0));
    d.SetKeyValue<Vector3>(kPropKeyLocalPosition, Vector3(0, 0, 0));
    d.SetKeyValue<int32_t>(kPropKeyLocalSpace, -1);
    d.SetKeyValue<int32_t>(kPropKeyInheritAgentScale, -1);
    d.SetKeyValue<int32_t>(kPropKeyRenderDepthTest, -1);
    d.SetKeyValue<int32_t>(kPropKeySoftDepthTest, -1);
    d.SetKeyValue<int32_t>(kPropKeyRenderLayer, -1);
    d.SetKeyValue<int32_t>(kPropKeyMaxParticles, -1);
    d.SetKeyValue<float>(kPropKeyEffectScale, -1.0f);
    d.SetKeyValue<float>(kPropKeyEffectScaleRand, -1.0f);
    d.SetKeyValue<float>(kPropKeyTimeScale, -1.0f);
    d.SetKeyValue<float>(kPropKeyTeleportThreshold, -1.0f);
    d.SetKeyValue<float>(kPropKeyNearFadeStart, -1.0f);
    d.SetKeyValue<float>(kPropKeyNearFadeEnd, -1.0f);
    d.SetKeyValue<float>(kPropKeyFarFadeStart, -1.0f);
    d.SetKeyValue<float>(kPropKeyFarFadeEnd, -1.0f);
    d.SetKeyValue<float>(kPropKeySpawnBurstDuration, -1.0f);
    d.SetKeyValue<float>(kPropKeyGlobalAlpha, -1.0f);
    d.SetKeyValue<float>(kPropKeyGlobalSpeedWeight, -1.0f);
    d.SetKeyValue<Color>(kPropKeyGlobalTint, Color::White);
    d.SetKeyValue<Symbol>(kPropKeyParticleGroup, Symbol());
    d.SetKeyValue<Symbol>(kPropKeyLightGroup, Symbol());
    // The emitter's own key: the same text, stored here as an int.
    d.SetKeyValue<int32_t>(kPropKeyLightingEnable, -1);
    d.SetKeyValue<int32_t>(kPropKeyPreRollEnabled, -1);
    d.SetKeyValue<int32_t>(kPropKeyForceLinearDepthWrite, -1);
}

void VfxGroup::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kVfxGroupPropName, defaults);
}

void VfxGroup::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    Node* node = agent->GetNode();
    if (node == nullptr) return;
    auto* group = new (std::nothrow) VfxGroup();
    if (group == nullptr) return;
    Handle<PropertySet> own = agent->mhAgentProps;
    group->SetAgent(agent.get(), own);
    node->AddObjData<VfxGroup>(group, Symbol());
}

void VfxGroup::SetAgent(Agent* agent, Handle<PropertySet>& props) {
    mpAgent = agent;
    if (agent == nullptr) return;
    PropertySet* set = props.GetObject();
    if (set == nullptr) set = agent->GetAgentProps();
    if (Scene* scene = agent->GetScene()) {
        mpParticleManager = static_cast<ParticleManager*>(scene->GetParticleManager());
        if (mpParticleManager != nullptr) mpParticleManager->AddVfxGroup(this);
    }
    mpPropertySet = set;
    if (set == nullptr) return;
    // The lists first, so that the emitters and nested groups exist before any override arrives, and the
    // enable type before "Emitters - Enabled" switches them on.
    VgBind<const Sets&>(set, this, kVFXProps, &VfxGroup::SetVFXProps);
    VgBind<int>(set, this, kVFXPropIndex, &VfxGroup::SetVFXPropIndex);
    VgBind<const Sets&>(set, this, kVFXGroupProps, &VfxGroup::SetVFXGroupProps);
    VgBind<int>(set, this, kVFXGroupPropIndex, &VfxGroup::SetVFXGroupPropIndex);
    VgBind<const EnumEmittersEnableType&>(set, this, kPropKeyEnableType, &VfxGroup::SetEnableType);
    VgBind<const EnumEmitterTriggerEnable&>(set, this, kPropKeyTriggerEnable, &VfxGroup::SetTriggerEnable);
    VgBind<bool>(set, this, kPropKeySpawnAuto, &VfxGroup::SetSpawnAuto);
    VgBind<bool>(set, this, kPropKeyEnabled, &VfxGroup::SetEnabled);
    VgBind<float>(set, this, kPropKeyEmitterSpawnDelay, &VfxGroup::SetEmitterSpawnDelay);
    VgBind<float>(set, this, kPropKeySpawnDelay, &VfxGroup::SetSpawnDelay);
    VgBind<float>(set, this, kPropKeySpawnDelayRand, &VfxGroup::SetSpawnDelayRand);
    VgBind<const Vector3&>(set, this, kPropKeySpawnVolumeOffset, &VfxGroup::SetSpawnVolumeOffset);
    VgBind<const Vector3&>(set, this, kPropKeyLocalPosition, &VfxGroup::SetLocalPosition);
    VgBind<int>(set, this, kPropKeyLocalSpace, &VfxGroup::SetLocalSpace);
    VgBind<int>(set, this, kPropKeyInheritAgentScale, &VfxGroup::SetInheritAgentScale);
    VgBind<int>(set, this, kPropKeyRenderDepthTest, &VfxGroup::SetRenderDepthTest);
    VgBind<int>(set, this, kPropKeySoftDepthTest, &VfxGroup::SetSoftDepthTest);
    VgBind<int>(set, this, kPropKeyRenderLayer, &VfxGroup::SetRenderLayer);
    VgBind<int>(set, this, kPropKeyMaxParticles, &VfxGroup::SetMaxParticles);
    VgBind<float>(set, this, kPropKeyEffectScale, &VfxGroup::SetEffectScale);
    VgBind<float>(set, this, kPropKeyEffectScaleRand, &VfxGroup::SetEffectScaleRand);
    VgBind<float>(set, this, kPropKeyTimeScale, &VfxGroup::SetTimeScale);
    VgBind<float>(set, this, kPropKeyTeleportThreshold, &VfxGroup::SetTeleportThreshold);
    VgBind<float>(set, this, kPropKeyNearFadeStart, &VfxGroup::SetNearFadeStart);
    VgBind<float>(set, this, kPropKeyNearFadeEnd, &VfxGroup::SetNearFadeEnd);
    VgBind<float>(set, this, kPropKeyFarFadeStart, &VfxGroup::SetFarFadeStart);
    VgBind<float>(set, this, kPropKeyFarFadeEnd, &VfxGroup::SetFarFadeEnd);
    VgBind<float>(set, this, kPropKeySpawnBurstDuration, &VfxGroup::SetSpawnBurstDuration);
    VgBind<float>(set, this, kPropKeyGlobalAlpha, &VfxGroup::SetGlobalAlpha);
    VgBind<float>(set, this, kPropKeyGlobalSpeedWeight, &VfxGroup::SetGlobalSpeedWeight);
    VgBind<const Color&>(set, this, kPropKeyGlobalTint, &VfxGroup::SetGlobalTint);
    VgBind<const Symbol&>(set, this, kPropKeyParticleGroup, &VfxGroup::SetParticleGroup);
    VgBind<const Symbol&>(set, this, kPropKeyLightGroup, &VfxGroup::SetLightGroup);
    VgBind<int>(set, this, kPropKeyLightingEnable, &VfxGroup::SetLightingEnable);
    VgBind<int>(set, this, kPropKeyPreRollEnabled, &VfxGroup::SetPreRollEnabled);
    VgBind<int>(set, this, kPropKeyForceLinearDepthWrite, &VfxGroup::SetForceLinearDepthWrite);
    set->CallAllCallbacks(this);
}

void VfxGroup::Shutdown() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
        mpAgent = nullptr;
    }
    if (mpParticleManager != nullptr) {
        mpParticleManager->RemoveVfxGroup(this);
        mpParticleManager = nullptr;
    }
}

// --- The lists ---

void VfxGroup::ClearVFXProps() {
    if (mEmitterSets.GetSize() == static_cast<int>(mEmitters.size())) {
        for (size_t i = 0; i < mEmitters.size(); ++i) {
            if (mEmitters[i] == nullptr) continue;
            if (PropertySet* set = mEmitterSets[static_cast<int>(i)].GetObject())
                set->RemoveAllCallbacks(mEmitters[i], Symbol());
        }
    }
    std::vector<ParticleEmitter*> emitters;
    emitters.swap(mEmitters);
    for (ParticleEmitter* e : emitters) delete e;
    mEmitterSets = Sets();
}

void VfxGroup::SetVFXProps(const Sets& sets) {
    ClearVFXProps();
    mEmitterSets = sets;
    if (mEmitterSets.GetSize() == 0 || !mpAgent) return;
    mEmitters.reserve(static_cast<size_t>(mEmitterSets.GetSize()));
    for (int i = 0; i < mEmitterSets.GetSize(); ++i) {
        Handle<PropertySet> handle = mEmitterSets[i];
        ParticleEmitter* emitter = nullptr;
        if (handle.GetObject() != nullptr) {
            emitter = new (std::nothrow) ParticleEmitter();
            if (emitter != nullptr) emitter->SetAgent(mpAgent.get(), handle);
        }
        mEmitters.push_back(emitter);
    }
}

void VfxGroup::ClearVFXGroupProps() {
    if (mChildSets.GetSize() == static_cast<int>(mGroups.size())) {
        for (size_t i = 0; i < mGroups.size(); ++i) {
            if (mGroups[i] == nullptr) continue;
            if (PropertySet* set = mChildSets[static_cast<int>(i)].GetObject())
                set->RemoveAllCallbacks(mGroups[i], Symbol());
        }
    }
    std::vector<VfxGroup*> groups;
    groups.swap(mGroups);
    for (VfxGroup* g : groups) delete g;
    mChildSets = Sets();
}

bool VfxGroup::_MayNest(const PropertySet* set) const {
    if (mDepth >= kMaxNestingDepth) return false;
    for (const VfxGroup* g = this; g != nullptr; g = g->mpParent)
        if (g->mpPropertySet == set) return false;
    return true;
}

void VfxGroup::SetVFXGroupProps(const Sets& sets) {
    ClearVFXGroupProps();
    mChildSets = sets;
    if (mChildSets.GetSize() == 0 || !mpAgent) return;
    mGroups.reserve(static_cast<size_t>(mChildSets.GetSize()));
    for (int i = 0; i < mChildSets.GetSize(); ++i) {
        Handle<PropertySet> handle = mChildSets[i];
        VfxGroup* group = nullptr;
        if (PropertySet* set = handle.GetObject()) {
            // A set of the chain would build the chain again without end, and so would a deep one.
            if (!_MayNest(set)) {
                Console_Printf("Visual-effect group: the nested set \"%s\" is refused (%s)\n",
                               handle.GetObjectAddress()._AsStringImpl().c_str(),
                               mDepth >= kMaxNestingDepth ? "nested too deep" : "already on its parent chain");
            } else if ((group = new (std::nothrow) VfxGroup()) != nullptr) {
                group->mpParent = this;
                group->mDepth = mDepth + 1;
                group->SetAgent(mpAgent.get(), handle);
            }
        }
        mGroups.push_back(group);
    }
}

// --- Selection and overrides ---

template <class F>
void VfxGroup::_ForSelectedEmitters(F&& f) const {
    for (size_t i = 0; i < mEmitters.size(); ++i)
        if (mEmitters[i] != nullptr && (mEmitterIndex == -1 || static_cast<int>(i) == mEmitterIndex))
            f(mEmitters[i]);
}

template <class F>
void VfxGroup::_ForSelectedGroups(F&& f) const {
    for (size_t i = 0; i < mGroups.size(); ++i)
        if (mGroups[i] != nullptr && (mChildIndex == -1 || static_cast<int>(i) == mChildIndex)) f(mGroups[i]);
}

void VfxGroup::_RestoreProperty(Sets& sets, const Symbol& key) {
    for (int i = 0; i < sets.GetSize(); ++i) {
        PropertySet* set = sets[i].GetObject();
        if (set == nullptr) continue;
        PropertySet::KeyInfo* info = nullptr;
        PropertySet* holder = nullptr;
        set->GetKeyInfo(key, info, holder, PropertySet::eKeySearchParents);
        if (info != nullptr) set->MarkModified(PropertySet::eModValueChanged, set, info);
    }
}

void VfxGroup::_Restore(const Symbol& emitterKey, const Symbol& groupKey) {
    _RestoreProperty(mEmitterSets, emitterKey);
    _RestoreProperty(mChildSets, groupKey);
}

void VfxGroup::_IntOverride(int32_t& held, int value, const Symbol& groupKey, const Symbol& emitterKey,
                            void (ParticleEmitter::*boolSetter)(bool), void (ParticleEmitter::*intSetter)(int),
                            void (VfxGroup::*groupSetter)(int)) {
    if (value == held) return;
    const int32_t old = held;
    held = value;
    if (value < 0) {
        if (old >= 0) _Restore(emitterKey, groupKey);
        return;
    }
    _ForSelectedEmitters([&](ParticleEmitter* e) {
        if (boolSetter != nullptr)
            (e->*boolSetter)(value > 0);
        else
            (e->*intSetter)(value);
    });
    _ForSelectedGroups([&](VfxGroup* g) { (g->*groupSetter)(value); });
}

void VfxGroup::_FloatOverride(float& held, float value, const Symbol& groupKey, const Symbol& emitterKey,
                              void (ParticleEmitter::*emitterSetter)(float), void (VfxGroup::*groupSetter)(float)) {
    if (std::isnan(value) || value == held) return;
    const float old = held;
    held = value;
    if (VgFloatUnset(value)) {
        if (!VgFloatUnset(old)) _Restore(emitterKey, groupKey);
        return;
    }
    _ForSelectedEmitters([&](ParticleEmitter* e) { (e->*emitterSetter)(value); });
    _ForSelectedGroups([&](VfxGroup* g) { (g->*groupSetter)(value); });
}

void VfxGroup::_VectorOverride(Vector3& held, const Vector3& value, const Symbol& groupKey, const Symbol& emitterKey,
                               void (ParticleEmitter::*emitterSetter)(const Vector3&),
                               void (VfxGroup::*groupSetter)(const Vector3&)) {
    if (VgVectorSame(value, held)) return;
    const Vector3 old = held;
    held = value;
    const Vector3 zero(0, 0, 0);
    if (VgVectorSame(value, zero)) {
        if (!VgVectorSame(old, zero)) _Restore(emitterKey, groupKey);
        return;
    }
    _ForSelectedEmitters([&](ParticleEmitter* e) { (e->*emitterSetter)(value); });
    _ForSelectedGroups([&](VfxGroup* g) { (g->*groupSetter)(value); });
}

void VfxGroup::SetEmitterSpawnDelay(float delay) {
    _FloatOverride(mEmitterSpawnDelay, delay, kPropKeyEmitterSpawnDelay, ParticleEmitter::kPropKeySpawnDelay,
                   &ParticleEmitter::SetSpawnDelay, &VfxGroup::SetEmitterSpawnDelay);
}
void VfxGroup::SetSpawnVolumeOffset(const Vector3& offset) {
    _VectorOverride(mSpawnVolumeOffset, offset, kPropKeySpawnVolumeOffset, ParticleEmitter::kPropKeySpawnVolumeOffset,
                    &ParticleEmitter::SetSpawnVolumeOffset, &VfxGroup::SetSpawnVolumeOffset);
}
void VfxGroup::SetLocalPosition(const Vector3& position) {
    _VectorOverride(mLocalPosition, position, kPropKeyLocalPosition, ParticleEmitter::kPropKeyLocalPosition,
                    &ParticleEmitter::SetLocalPosition, &VfxGroup::SetLocalPosition);
}
void VfxGroup::SetLocalSpace(int value) {
    _IntOverride(mLocalSpace, value, kPropKeyLocalSpace, ParticleEmitter::kPropKeyLocalSpace,
                 &ParticleEmitter::SetLocalSpace, nullptr, &VfxGroup::SetLocalSpace);
}
void VfxGroup::SetInheritAgentScale(int value) {
    _IntOverride(mInheritAgentScale, value, kPropKeyInheritAgentScale, ParticleEmitter::kPropKeyInheritAgentScale,
                 &ParticleEmitter::SetInheritAgentScale, nullptr, &VfxGroup::SetInheritAgentScale);
}
void VfxGroup::SetRenderDepthTest(int value) {
    _IntOverride(mRenderDepthTest, value, kPropKeyRenderDepthTest, ParticleEmitter::kPropKeyRenderDepthTest,
                 &ParticleEmitter::SetRenderDepthTest, nullptr, &VfxGroup::SetRenderDepthTest);
}
void VfxGroup::SetSoftDepthTest(int value) {
    _IntOverride(mSoftDepthTest, value, kPropKeySoftDepthTest, ParticleEmitter::kPropKeySoftDepthTest,
                 &ParticleEmitter::SetSoftDepthTest, nullptr, &VfxGroup::SetSoftDepthTest);
}
void VfxGroup::SetRenderLayer(int value) {
    _IntOverride(mRenderLayer, value, kPropKeyRenderLayer, ParticleEmitter::kPropKeyRenderLayer, nullptr,
                 &ParticleEmitter::SetRenderLayer, &VfxGroup::SetRenderLayer);
}
void VfxGroup::SetMaxParticles(int value) {
    _IntOverride(mMaxParticles, value, kPropKeyMaxParticles, ParticleEmitter::kPropKeyMaxParticles, nullptr,
                 &ParticleEmitter::SetMaxParticles, &VfxGroup::SetMaxParticles);
}
void VfxGroup::SetLightingEnable(int value) {
    _IntOverride(mLightingEnable, value, kPropKeyLightingEnable, ParticleEmitter::kPropKeyLightingEnable,
                 &ParticleEmitter::SetLightingEnable, nullptr, &VfxGroup::SetLightingEnable);
}
void VfxGroup::SetPreRollEnabled(int value) {
    _IntOverride(mPreRoll, value, kPropKeyPreRollEnabled, ParticleEmitter::kPropKeyPreRollEnabled,
                 &ParticleEmitter::SetPreRollEnabled, nullptr, &VfxGroup::SetPreRollEnabled);
}
void VfxGroup::SetForceLinearDepthWrite(int value) {
    _IntOverride(mForceLinearDepthWrite, value, kPropKeyForceLinearDepthWrite,
                 ParticleEmitter::kPropKeyForceLinearDepthWrite, &ParticleEmitter::SetForceLinearDepthWrite, nullptr,
                 &VfxGroup::SetForceLinearDepthWrite);
}
void VfxGroup::SetTimeScale(float scale) {
    _FloatOverride(mTimeScale, scale, kPropKeyTimeScale, ParticleEmitter::kPropKeyTimeScale,
                   &ParticleEmitter::SetTimeScale, &VfxGroup::SetTimeScale);
}
void VfxGroup::SetTeleportThreshold(float speed) {
    _FloatOverride(mTeleportThreshold, speed, kPropKeyTeleportThreshold, ParticleEmitter::kPropKeyTeleportThreshold,
                   &ParticleEmitter::SetTeleportThreshold, &VfxGroup::SetTeleportThreshold);
}
void VfxGroup::SetNearFadeStart(float distance) {
    _FloatOverride(mNearFadeStart, distance, kPropKeyNearFadeStart, ParticleEmitter::kPropKeyNearFadeStart,
                   &ParticleEmitter::SetNearFadeStart, &VfxGroup::SetNearFadeStart);
}
void VfxGroup::SetNearFadeEnd(float distance) {
    _FloatOverride(mNearFadeEnd, distance, kPropKeyNearFadeEnd, ParticleEmitter::kPropKeyNearFadeEnd,
                   &ParticleEmitter::SetNearFadeEnd, &VfxGroup::SetNearFadeEnd);
}
void VfxGroup::SetFarFadeStart(float distance) {
    _FloatOverride(mFarFadeStart, distance, kPropKeyFarFadeStart, ParticleEmitter::kPropKeyFarFadeStart,
                   &ParticleEmitter::SetFarFadeStart, &VfxGroup::SetFarFadeStart);
}
void VfxGroup::SetFarFadeEnd(float distance) {
    _FloatOverride(mFarFadeEnd, distance, kPropKeyFarFadeEnd, ParticleEmitter::kPropKeyFarFadeEnd,
                   &ParticleEmitter::SetFarFadeEnd, &VfxGroup::SetFarFadeEnd);
}
void VfxGroup::SetSpawnBurstDuration(float duration) {
    _FloatOverride(mSpawnBurstDuration, duration, kPropKeySpawnBurstDuration,
                   ParticleEmitter::kPropKeySpawnBurstDuration, &ParticleEmitter::SetSpawnBurstDuration,
                   &VfxGroup::SetSpawnBurstDuration);
}
void VfxGroup::SetGlobalAlpha(float alpha) {
    _FloatOverride(mGlobalAlpha, alpha, kPropKeyGlobalAlpha, ParticleEmitter::kPropKeyGlobalAlpha,
                   &ParticleEmitter::SetGlobalAlpha, &VfxGroup::SetGlobalAlpha);
}
void VfxGroup::SetGlobalSpeedWeight(float weight) {
    _FloatOverride(mGlobalSpeedWeight, weight, kPropKeyGlobalSpeedWeight, ParticleEmitter::kPropKeyGlobalSpeedWeight,
                   &ParticleEmitter::SetGlobalSpeedWeight, &VfxGroup::SetGlobalSpeedWeight);
}

void VfxGroup::SetGlobalTint(const Color& tint) {
    if (tint == mGlobalTint) return;
    const Color old = mGlobalTint;
    mGlobalTint = tint;
    if (tint == Color::White) {
        if (!(old == Color::White)) _Restore(ParticleEmitter::kPropKeyGlobalTint, kPropKeyGlobalTint);
        return;
    }
    _ForSelectedEmitters([&](ParticleEmitter* e) { e->SetGlobalTint(tint); });
    _ForSelectedGroups([&](VfxGroup* g) { g->SetGlobalTint(tint); });
}

void VfxGroup::SetTriggerEnable(const EnumEmitterTriggerEnable& trigger) {
    if (trigger.mVal == mTriggerEnable) return;
    const int32_t old = mTriggerEnable;
    mTriggerEnable = trigger.mVal;
    if (trigger.mVal == 4) {
        if (old != 4) _Restore(ParticleEmitter::kPropKeyTriggerEnable, kPropKeyTriggerEnable);
        return;
    }
    _ForSelectedEmitters([&](ParticleEmitter* e) { e->SetTriggerEnable(trigger); });
    _ForSelectedGroups([&](VfxGroup* g) { g->SetTriggerEnable(trigger); });
}

// The two group names have no value that means no override: every change is pushed.
void VfxGroup::SetParticleGroup(const Symbol& group) {
    if (group == mParticleGroup) return;
    mParticleGroup = group;
    _ForSelectedEmitters([&](ParticleEmitter* e) { e->SetParticleGroup(group); });
    _ForSelectedGroups([&](VfxGroup* g) { g->SetParticleGroup(group); });
}

void VfxGroup::SetLightGroup(const Symbol& group) {
    if (group == mLightGroup) return;
    mLightGroup = group;
    _ForSelectedEmitters([&](ParticleEmitter* e) { e->SetLightGroup(group); });
    _ForSelectedGroups([&](VfxGroup* g) { g->SetLightGroup(group); });
}

void VfxGroup::SetSpawnDelayRand(float scale) {
    mSpawnDelayRandom = std::isnan(scale) ? 0.0f : std::clamp(scale, 0.0f, 1.0f);
}

// --- Effect scale ---

void VfxGroup::SetEffectScale(float scale) {
    if (std::isnan(scale) || scale == mEffectScale) return;
    const float old = mEffectScale;
    mEffectScale = scale;
    SetCurrentEffectScale();
    if (VgFloatUnset(scale) && !VgFloatUnset(old))
        _Restore(ParticleEmitter::kPropKeyEffectScale, kPropKeyEffectScale);
}

void VfxGroup::SetEffectScaleRand(float scale) {
    if (std::isnan(scale) || scale == mEffectScaleRandom) return;
    mEffectScaleRandom = scale;
    SetCurrentEffectScale();
}

void VfxGroup::SetCurrentEffectScale() {
    float current = mEffectScale;
    if (mEffectScaleRandom > 0.0f) current = mEffectScale * (1.0f - VgRandom() * mEffectScaleRandom);
    mCurrentEffectScale = current;
    if (VgFloatUnset(current)) return;
    _ForSelectedEmitters([&](ParticleEmitter* e) { e->SetEffectScale(current); });
    _ForSelectedGroups([&](VfxGroup* g) {
        if (g->mEffectScale != current) g->SetEffectScale(current);
    });
}

// --- Enabling ---

void VfxGroup::SetEnabled(bool enable) {
    mbEnabled = enable;
    SetEmittersEnabled(enable);
    SetGroupsEnabled(enable);
}

void VfxGroup::SetEmittersEnabled(bool enable) {
    const int count = static_cast<int>(mEmitters.size());
    if (count == 0) return;
    SetCurrentEffectScale();
    if (!enable || mEnableType == 1) {
        for (ParticleEmitter* e : mEmitters)
            if (e != nullptr) e->SetEnabled(enable);
        return;
    }
    if (mEmitterCursor < 0 || mEmitterCursor >= count) mEmitterCursor = 0;
    if (mEnableType == 3) {
        if (ParticleEmitter* e = mEmitters[static_cast<size_t>(mEmitterCursor)]) e->SetEnabled(true);
        mEmitterCursor = mEmitterCursor + 1 >= count ? 0 : mEmitterCursor + 1;
        return;
    }
    const int i = VgPick(count, mEmitterCursor);
    mEmitterCursor = i;
    if (ParticleEmitter* e = mEmitters[static_cast<size_t>(i)]) e->SetEnabled(true);
}

void VfxGroup::SetGroupsEnabled(bool enable) {
    const int count = static_cast<int>(mGroups.size());
    if (count == 0) return;
    if (!enable || mEnableType == 1) {
        for (VfxGroup* g : mGroups)
            if (g != nullptr) g->SetEnabled(enable);
        return;
    }
    if (mChildCursor < 0 || mChildCursor >= count) mChildCursor = 0;
    if (mEnableType == 3)
        mChildCursor = mChildCursor + 1 >= count ? 0 : mChildCursor + 1;
    else
        mChildCursor = VgPick(count, mChildCursor);
    if (VfxGroup* g = mGroups[static_cast<size_t>(mChildCursor)]) g->SetEnabled(true);
}

bool VfxGroup::AreEmittersEnabled() const {
    for (ParticleEmitter* e : mEmitters)
        if (e != nullptr && e->GetEnabled()) return true;
    return false;
}

bool VfxGroup::AreGroupsEnabled() const {
    for (VfxGroup* g : mGroups)
        if (g != nullptr && g->AreEmittersEnabled()) return true;
    return false;
}

void VfxGroup::ToggleParticleDebugRender(int mode) {
    _ForSelectedEmitters([&](ParticleEmitter* e) { e->ToggleParticleDebugRender(mode); });
    _ForSelectedGroups([&](VfxGroup* g) { g->ToggleParticleDebugRender(mode); });
}

// --- The frame step ---

void VfxGroup::_RestartGroups() {
    SetGroupsEnabled(false);
    SetGroupsEnabled(true);
}

void VfxGroup::_RestartEmitters() {
    if (mEmitters.empty()) return;
    SetCurrentEffectScale();
    for (ParticleEmitter* e : mEmitters)
        if (e != nullptr) e->SetEnabled(false);
    SetEmittersEnabled(true);
}

void VfxGroup::Update(float frameTime) {
    if (!mbEnabled || !mbSpawnAutomatic) return;
    const int emitters = static_cast<int>(mEmitters.size());
    const int groups = static_cast<int>(mGroups.size());
    if (mEmitterCursor < 0 || mEmitterCursor >= emitters) mEmitterCursor = 0;
    if (mChildCursor < 0 || mChildCursor >= groups) mChildCursor = 0;
    if (mSpawnDelay > 0.0f) {
        mSpawnTimer -= frameTime;
        if (mSpawnTimer >= 0.0f) return;
        mSpawnTimer = mSpawnDelay * (1.0f - VgRandom() * mSpawnDelayRandom);
        _RestartGroups();
        _RestartEmitters();
        return;
    }
    bool groupsFinished, emittersFinished;
    if (mEnableType == 1) {
        groupsFinished = !AreGroupsEnabled();
        emittersFinished = !AreEmittersEnabled();
    } else {
        const VfxGroup* g = groups > 0 ? mGroups[static_cast<size_t>(mChildCursor)] : nullptr;
        groupsFinished = g != nullptr && !g->AreEmittersEnabled();
        const ParticleEmitter* e = emitters > 0 ? mEmitters[static_cast<size_t>(mEmitterCursor)] : nullptr;
        emittersFinished = e != nullptr && !e->GetEnabled();
    }
    if (groupsFinished) _RestartGroups();
    if (emittersFinished) _RestartEmitters();
}

void VfxGroup::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // No members and no copy: the description attaches the group to its node and deletes it with the node.
    MetaDescribe<VfxGroup>(d, {});
}

namespace {

[[maybe_unused]] const bool VgHooksFilled = (AgentModules::spVfxGroupSetup = &VfxGroup::OnSetupAgent,
                                             AgentModules::spVfxGroupPropsWriter = &VfxGroup::CreateModuleProps, true);

}  // namespace
