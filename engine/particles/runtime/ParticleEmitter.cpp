#include "particles/runtime/ParticleEmitter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/EngineConstants.h"
#include "particles/runtime/ParticleManager.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderConfiguration.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

const Symbol ParticleEmitter::kPropKeyEnabled("Emitter - Enabled");
const Symbol ParticleEmitter::kPropKeyKillParticlesOnDisable("Emitter - Kill Particles on disable");
const Symbol ParticleEmitter::kPropKeyLocalSpace("Emitter - Local Space");
const Symbol ParticleEmitter::kPropKeyInheritAgentScale("Emitter - Inherit Agent Scale");
const Symbol ParticleEmitter::kPropKeyEffectScale("Emitter - Effect Scale");
const Symbol ParticleEmitter::kPropKeyAlphaRef("Emitter - Alpha Ref");
const Symbol ParticleEmitter::kPropKeyRenderDepthTest("Emitter - Render Depth Test");
const Symbol ParticleEmitter::kPropKeyGlobalAlpha("Emitter - Global Alpha");
const Symbol ParticleEmitter::kPropKeyGlobalCameraAngleAlpha("Emitter - Global Camera Angle Alpha");
const Symbol ParticleEmitter::kPropKeyGlobalCameraAngleAlphaFO("Emitter - Global Camera Angle Alpha Falloff");
const Symbol ParticleEmitter::kPropKeyGlobalColorCorrection("Emitter - Global Color Correction");
const Symbol ParticleEmitter::kPropKeyGlobalSpeedWeight("Emitter - Global Speed Weight");
const Symbol ParticleEmitter::kPropKeyGlobalTint("Emitter - Global Tint");
const Symbol ParticleEmitter::kPropKeyTargetAgent("Emitter - Target Agent");
const Symbol ParticleEmitter::kPropKeySpawnRate("Emitter - Spawn Rate");
const Symbol ParticleEmitter::kPropKeySpawnDelay("Emitter - Spawn Delay");
const Symbol ParticleEmitter::kPropKeyMaxParticles("Emitter - Max Particles");
const Symbol ParticleEmitter::kPropKeySpawnBurstDuration("Emitter - Spawn Burst Duration");
const Symbol ParticleEmitter::kPropKeySpawnAngle("Emitter - Spawn Angle");
const Symbol ParticleEmitter::kPropKeySpawnShape("Emitter - Spawn Shape");
const Symbol ParticleEmitter::kPropKeySpawnVolumeSize("Emitter - Spawn Volume Size");
const Symbol ParticleEmitter::kPropKeySpawnVolumeOffset("Emitter - Spawn Volume Offset");
const Symbol ParticleEmitter::kPropKeySpawnVolumeSweep("Emitter - Spawn Volume Sweep");
const Symbol ParticleEmitter::kPropKeySpawnVolumeRand("Emitter - Spawn Volume Randomization");
const Symbol ParticleEmitter::kPropKeySpawnVolumeThickness("Emitter - Spawn Volume Thickness");
const Symbol ParticleEmitter::kPropKeySpawnDirFromPos("Emitter - Spawn Direction from Position");
const Symbol ParticleEmitter::kPropKeySpawnRandInit("Emitter - Spawn Randomize Initial");
const Symbol ParticleEmitter::kPropKeyLocalPosition("Emitter - Local Position");
const Symbol ParticleEmitter::kPropKeyGlobalAcceleration("Emitter - Global Acceleration");
const Symbol ParticleEmitter::kPropKeyLifespanMin("Emitter - PP Lifespan Min");
const Symbol ParticleEmitter::kPropKeyLifespanMax("Emitter - PP Lifespan Max");
const Symbol ParticleEmitter::kPropKeySpeedMin("Emitter - PP Speed Min");
const Symbol ParticleEmitter::kPropKeySpeedMax("Emitter - PP Speed Max");
const Symbol ParticleEmitter::kPropKeyRenderLayer("Emitter - Render Layer");
const Symbol ParticleEmitter::kPropKeyParticleProperties("Emitter - Properties");
const Symbol ParticleEmitter::kPropKeyPropertyAnimations("Emitter - Property Animations");
const Symbol ParticleEmitter::kPropKeyColor("Emitter - PP Color");
const Symbol ParticleEmitter::kPropKeyParticleSprite("Emitter - Sprite");
const Symbol ParticleEmitter::kPropKeyParticleSpriteAnimations("Emitter - Sprite Animations");
const Symbol ParticleEmitter::kPropKeyScaleX("Emitter - PP ScaleX");
const Symbol ParticleEmitter::kPropKeyScaleY("Emitter - PP ScaleY");
const Symbol ParticleEmitter::kPropKeyScaleMin("Emitter - PP Scale Min");
const Symbol ParticleEmitter::kPropKeyScaleMax("Emitter - PP Scale Max");
const Symbol ParticleEmitter::kPropKeyRotationMin("Emitter - PP Rotation Min");
const Symbol ParticleEmitter::kPropKeyRotationMax("Emitter - PP Rotation Max");
const Symbol ParticleEmitter::kPropKeyRotationScalar("Emitter - PP Rotation Scalar");
const Symbol ParticleEmitter::kPropKeyRotationSpeedMin("Emitter - PP Rotation Speed Min");
const Symbol ParticleEmitter::kPropKeyRotationSpeedMax("Emitter - PP Rotation Speed Max");
const Symbol ParticleEmitter::kPropKeyRotationSpeedScalar("Emitter - PP Rotation Speed Scalar");
const Symbol ParticleEmitter::kPropKeyIntensityMin("Emitter - PP Intensity Min");
const Symbol ParticleEmitter::kPropKeyIntensityMax("Emitter - PP Intensity Max");
const Symbol ParticleEmitter::kPropKeyAlphaMin("Emitter - PP Alpha Min");
const Symbol ParticleEmitter::kPropKeyAlphaMax("Emitter - PP Alpha Max");
const Symbol ParticleEmitter::kPropKeyColorType("Emitter - PP Color Type");
const Symbol ParticleEmitter::kPropKeyTriggerEnable("Emitter - Trigger Enable");
const Symbol ParticleEmitter::kPropKeyConstraintType("Emitter - Constraint Type");
const Symbol ParticleEmitter::kPropKeyConstraintLength("Emitter - Constraint Length");
const Symbol ParticleEmitter::kPropKeyFrameRate("Emitter - Sprite Animation Rate");
const Symbol ParticleEmitter::kPropKeyBlendMode("Emitter - Alpha Mode");
const Symbol ParticleEmitter::kPropKeySortMode("Emitter - Sort Mode");
const Symbol ParticleEmitter::kPropKeyLightGroup("Emitter - Lighting Group");
const Symbol ParticleEmitter::kPropKeyParticleGroup("Emitter - Particle Group");
const Symbol ParticleEmitter::kPropKeyInheritVelocity("Emitter - PP Inherit Velocity");
const Symbol ParticleEmitter::kPropKeyFaceDirection("Emitter - PP Face Direction");
const Symbol ParticleEmitter::kPropKeySmoothAnimation("Emitter - Sprite Animation Smooth");
const Symbol ParticleEmitter::kPropKeyLightingEnable("Emitter - Lighting Enable");
const Symbol ParticleEmitter::kPropKeyUseAgentVisibility("Emitter - Use Agent Visibility");
const Symbol ParticleEmitter::kPropKeyLowResolution("Emitter - Low Resolution");
const Symbol ParticleEmitter::kPropKeySoftDepthTest("Emitter - Soft Depth Test");
const Symbol ParticleEmitter::kPropKeyScaleBySpeed("Emitter - PP Scale By Speed");
const Symbol ParticleEmitter::kPropKeySpriteAnimationType("Emitter - Sprite Animation Type");
const Symbol ParticleEmitter::kPropKeySpriteAnimationCycles("Emitter - Sprite Animation Cycles");
const Symbol ParticleEmitter::kPropKeyNearFadeStart("Emitter - Fade Near Start");
const Symbol ParticleEmitter::kPropKeyNearFadeEnd("Emitter - Fade Near End");
const Symbol ParticleEmitter::kPropKeyFarFadeStart("Emitter - Fade Far Start");
const Symbol ParticleEmitter::kPropKeyFarFadeEnd("Emitter - Fade Far End");
const Symbol ParticleEmitter::kPropKeyBounceMin("Emitter - PP Bounce Min");
const Symbol ParticleEmitter::kPropKeyBounceMax("Emitter - PP Bounce Max");
const Symbol ParticleEmitter::kPropKeyGlobalForce("Emitter - Global Force");
const Symbol ParticleEmitter::kPropKeyGlobalDrag("Emitter - Global Drag");
const Symbol ParticleEmitter::kPropKeyGlobalAttraction("Emitter - Global Attraction");
const Symbol ParticleEmitter::kPropKeyGlobalBounce("Emitter - Global Bounce");
const Symbol ParticleEmitter::kPropKeyGlobalLifeUpdate("Emitter - Global Life Update");
const Symbol ParticleEmitter::kPropKeyTeleportThreshold("Emitter - Teleport Threshold");
const Symbol ParticleEmitter::kPropKeyTimeScale("Emitter - Time Scale");
const Symbol ParticleEmitter::kPropKeyPreRollEnabled("Emitter - Pre Roll");
const Symbol ParticleEmitter::kPropKeyRotationRndDirEnabled("Emitter - PP Rotation Random Dir");
const Symbol ParticleEmitter::kPropKeyRotationUseEmitDir("Emitter - PP Rotation Use Emitter Dir");
const Symbol ParticleEmitter::kPropKeyGeometryType("Emitter - Geometry Type");
const Symbol ParticleEmitter::kPropKeyGeometryPivotX("Emitter - Geometry Pivot X");
const Symbol ParticleEmitter::kPropKeyGeometryPivotY("Emitter - Geometry Pivot Y");
const Symbol ParticleEmitter::kPropKeyGeometryRotation("Emitter - Geometry Rotation");
const Symbol ParticleEmitter::kPropKeyForceLinearDepthWrite("Emitter - Force Linear Depth Write");

namespace {

constexpr float kDegreesToRadians = 0.0174532924f;
constexpr float kHalfDegreesToRadians = 0.00872664619f;
// The fade scale of a range narrower than a thousandth.
constexpr float kSteepFadeScale = 999.99994f;

template <class Arg>
void PeBind(PropertySet* props, ParticleEmitter* emitter, const Symbol& key, void (ParticleEmitter::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<ParticleEmitter, void(Arg)>(emitter, setter), true);
}

template <class E>
void PeSetEnum(PropertySet& d, const Symbol& key, int32_t value) {
    E e;
    e.mVal = value;
    d.SetKeyValue<E>(key, e);
}

// Whether a bucket-key value really changed: an equal value or NaN is no change.
bool PeChanged(float held, float value) { return !std::isnan(value) && held != value; }

bool PeSameNames(const Set<Symbol>& a, const Set<Symbol>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

float PeFadeScale(float span) { return span - 0.001f >= 0.0f ? 1.0f / span : kSteepFadeScale; }

}  // namespace

ParticleEmitter::ParticleEmitter() = default;

ParticleEmitter::~ParticleEmitter() {
    ParticleEmitter::Shutdown();
    RemoveFromNode();
}

void ParticleEmitter::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<bool>(kPropKeyEnabled, true);
    d.SetKeyValue<bool>(kPropKeyKillParticlesOnDisable, false);
    d.SetKeyValue<bool>(kPropKeyLocalSpace, false);
    d.SetKeyValue<bool>(kPropKeyInheritAgentScale, false);
    d.SetKeyValue<float>(kPropKeyEffectScale, 1.0f);
    d.SetKeyValue<float>(kPropKeyAlphaRef, 0.0f);
    d.SetKeyValue<bool>(kPropKeyRenderDepthTest, true);
    d.SetKeyValue<float>(kPropKeyGlobalAlpha, 1.0f);
    d.SetKeyValue<float>(kPropKeyGlobalCameraAngleAlpha, 0.0f);
    d.SetKeyValue<float>(kPropKeyGlobalCameraAngleAlphaFO, 1.0f);
    d.SetKeyValue<float>(kPropKeyGlobalColorCorrection, 0.0f);
    d.SetKeyValue<float>(kPropKeyGlobalSpeedWeight, 1.0f);
    d.SetKeyValue<Color>(kPropKeyGlobalTint, Color::White);
    d.SetKeyValue<String>(kPropKeyTargetAgent, String());
    d.SetKeyValue<float>(kPropKeySpawnRate, -1.0f);
    d.SetKeyValue<float>(kPropKeySpawnDelay, 0.0f);
    d.SetKeyValue<int32_t>(kPropKeyMaxParticles, 1);
    d.SetKeyValue<float>(kPropKeySpawnBurstDuration, -1.0f);
    d.SetKeyValue<Vector2>(kPropKeySpawnAngle, Vector2(0.0f, 0.0f));
    PeSetEnum<EnumEmitterSpawnShape>(d, kPropKeySpawnShape, 1);
    d.SetKeyValue<Vector3>(kPropKeySpawnVolumeSize, Vector3(0.0f, 0.0f, 0.0f));
    d.SetKeyValue<Vector3>(kPropKeySpawnVolumeOffset, Vector3(0.0f, 0.0f, 0.0f));
    d.SetKeyValue<Vector3>(kPropKeySpawnVolumeSweep, Vector3(1.0f, 1.0f, 1.0f));
    d.SetKeyValue<Vector3>(kPropKeySpawnVolumeRand, Vector3(1.0f, 1.0f, 1.0f));
    d.SetKeyValue<float>(kPropKeySpawnVolumeThickness, 1.0f);
    d.SetKeyValue<float>(kPropKeySpawnDirFromPos, 0.0f);
    d.SetKeyValue<bool>(kPropKeySpawnRandInit, true);
    d.SetKeyValue<Vector3>(kPropKeyLocalPosition, Vector3(0.0f, 0.0f, 0.0f));
    d.SetKeyValue<Vector3>(kPropKeyGlobalAcceleration, Vector3(0.0f, 0.0f, 0.0f));
    d.SetKeyValue<float>(kPropKeyLifespanMin, 1.0f);
    d.SetKeyValue<float>(kPropKeyLifespanMax, 1.0f);
    d.SetKeyValue<float>(kPropKeySpeedMin, 0.0f);
    d.SetKeyValue<float>(kPropKeySpeedMax, 0.0f);
    d.SetKeyValue<int32_t>(kPropKeyRenderLayer, 0);
    d.SetKeyValue<Handle<ParticleProperties>>(kPropKeyParticleProperties, Handle<ParticleProperties>());
    d.SetKeyValue<Set<Symbol>>(kPropKeyPropertyAnimations, Set<Symbol>());
    d.SetKeyValue<Set<Color>>(kPropKeyColor, Set<Color>());
    d.SetKeyValue<Handle<ParticleSprite>>(kPropKeyParticleSprite, Handle<ParticleSprite>());
    d.SetKeyValue<Set<Symbol>>(kPropKeyParticleSpriteAnimations, Set<Symbol>());
    d.SetKeyValue<float>(kPropKeyScaleX, 1.0f);
    d.SetKeyValue<float>(kPropKeyScaleY, 1.0f);
    d.SetKeyValue<float>(kPropKeyScaleMin, 1.0f);
    d.SetKeyValue<float>(kPropKeyScaleMax, 1.0f);
    d.SetKeyValue<float>(kPropKeyRotationMin, 0.0f);
    d.SetKeyValue<float>(kPropKeyRotationMax, 0.0f);
    d.SetKeyValue<Vector3>(kPropKeyRotationScalar, Vector3(1.0f, 1.0f, 1.0f));
    d.SetKeyValue<float>(kPropKeyRotationSpeedMin, 0.0f);
    d.SetKeyValue<float>(kPropKeyRotationSpeedMax, 0.0f);
    d.SetKeyValue<Vector3>(kPropKeyRotationSpeedScalar, Vector3(1.0f, 1.0f, 1.0f));
    d.SetKeyValue<float>(kPropKeyIntensityMin, 1.0f);
    d.SetKeyValue<float>(kPropKeyIntensityMax, 1.0f);
    d.SetKeyValue<float>(kPropKeyAlphaMin, 1.0f);
    d.SetKeyValue<float>(kPropKeyAlphaMax, 1.0f);
    PeSetEnum<EnumEmitterColorType>(d, kPropKeyColorType, 1);
    PeSetEnum<EnumEmitterTriggerEnable>(d, kPropKeyTriggerEnable, 1);
    PeSetEnum<EnumEmitterConstraintType>(d, kPropKeyConstraintType, 1);
    d.SetKeyValue<float>(kPropKeyConstraintLength, 10.0f);
    d.SetKeyValue<float>(kPropKeyFrameRate, 10.0f);
    PeSetEnum<BlendMode>(d, kPropKeyBlendMode, -1);
    PeSetEnum<EnumParticleSortMode>(d, kPropKeySortMode, 2);
    d.SetKeyValue<Symbol>(kPropKeyLightGroup, Symbol());
    d.SetKeyValue<Symbol>(kPropKeyParticleGroup, Symbol());
    d.SetKeyValue<float>(kPropKeyInheritVelocity, 0.0f);
    d.SetKeyValue<bool>(kPropKeyFaceDirection, false);
    d.SetKeyValue<bool>(kPropKeySmoothAnimation, false);
    d.SetKeyValue<bool>(kPropKeyLightingEnable, false);
    d.SetKeyValue<bool>(kPropKeyUseAgentVisibility, true);
    d.SetKeyValue<bool>(kPropKeyLowResolution, false);
    d.SetKeyValue<bool>(kPropKeySoftDepthTest, false);
    d.SetKeyValue<float>(kPropKeyScaleBySpeed, 0.0f);
    PeSetEnum<EnumEmitterSpriteAnimationType>(d, kPropKeySpriteAnimationType, 1);
    d.SetKeyValue<float>(kPropKeySpriteAnimationCycles, 1.0f);
    d.SetKeyValue<float>(kPropKeyNearFadeStart, 1.0f);
    d.SetKeyValue<float>(kPropKeyNearFadeEnd, 0.5f);
    d.SetKeyValue<float>(kPropKeyFarFadeStart, 299.0f);
    d.SetKeyValue<float>(kPropKeyFarFadeEnd, 300.0f);
    d.SetKeyValue<float>(kPropKeyBounceMin, 1.0f);
    d.SetKeyValue<float>(kPropKeyBounceMax, 1.0f);
    d.SetKeyValue<float>(kPropKeyGlobalForce, 1.0f);
    d.SetKeyValue<float>(kPropKeyGlobalDrag, 0.0f);
    d.SetKeyValue<float>(kPropKeyGlobalAttraction, 1.0f);
    d.SetKeyValue<float>(kPropKeyGlobalBounce, 1.0f);
    d.SetKeyValue<float>(kPropKeyGlobalLifeUpdate, 1.0f);
    d.SetKeyValue<float>(kPropKeyTeleportThreshold, -1.0f);
    d.SetKeyValue<float>(kPropKeyTimeScale, 1.0f);
    d.SetKeyValue<bool>(kPropKeyPreRollEnabled, false);
    d.SetKeyValue<bool>(kPropKeyRotationRndDirEnabled, true);
    d.SetKeyValue<bool>(kPropKeyRotationUseEmitDir, false);
    PeSetEnum<EnumParticleGeometryType>(d, kPropKeyGeometryType, 1);
    d.SetKeyValue<float>(kPropKeyGeometryPivotX, 0.0f);
    d.SetKeyValue<float>(kPropKeyGeometryPivotY, 0.0f);
    d.SetKeyValue<float>(kPropKeyGeometryRotation, 0.0f);
    d.SetKeyValue<bool>(kPropKeyForceLinearDepthWrite, false);
}

void ParticleEmitter::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kParticleEmitterPropName, defaults);
}

void ParticleEmitter::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    Node* node = agent->GetNode();
    if (node == nullptr) return;
    auto* emitter = new (std::nothrow) ParticleEmitter();
    if (emitter == nullptr) return;
    Handle<PropertySet> own = agent->mhAgentProps;
    emitter->SetAgent(agent.get(), own);
    node->AddObjData<ParticleEmitter>(emitter, Symbol());
    const bool visible = !agent->mbHidden;
    if (emitter->mbUseAgentVisibility && emitter->mpState) emitter->mpState->mbVisible = visible;
    // Binding set the agent visibility from the same flag: this acts only when a callback changed it.
    emitter->_ApplyVisibility(visible);
}

void ParticleEmitter::SetAgent(Agent* agent, Handle<PropertySet>& props) {
    if (agent == nullptr || mpAgent) return;
    mpScene = agent->GetScene();
    mpParticleManager = mpScene ? static_cast<ParticleManager*>(mpScene->GetParticleManager()) : nullptr;
    mpAgent = agent;
    if (mpParticleManager != nullptr) mpParticleManager->AddEmitter(this);
    mbTransformDirty = true;
    if (Node* node = agent->GetNode()) node->AddListener(this);

    auto* state = new ParticleEmitterState();
    if (state != nullptr) {
        state->mGlobalAlpha = 0.0f;
        state->mCameraAngleAlphaFalloff = 1.0f;
        state->mNearFadeScale = 1.0f;
        state->mFarFadeScale = 1.0f;
        state->mGlobalTint = Color::White;
        state->mpEmitter = this;
        mpState = state;
    }

    PropertySet* set = props.GetObject();
    PropertySet* own = agent->GetAgentProps();
    if (set == nullptr) set = own;
    mpPropertySet = set;
    mbAgentVisible = !agent->mbHidden;
    if (own != nullptr) PeBind<bool>(own, this, Agent::kRuntimeVisibilityKeySymbol, &ParticleEmitter::SetAgentVisible);
    if (set == nullptr) return;
    // The order of the first delivery: the keys in the file's order, except that the bounce range comes
    // before the sprite rate, blend and sort modes, and the properties, their animations and the colours
    // after them.
    PeBind<bool>(set, this, kPropKeyEnabled, &ParticleEmitter::SetEnabled);
    PeBind<bool>(set, this, kPropKeyKillParticlesOnDisable, &ParticleEmitter::SetKillParticlesOnDisable);
    PeBind<bool>(set, this, kPropKeyLocalSpace, &ParticleEmitter::SetLocalSpace);
    PeBind<bool>(set, this, kPropKeyInheritAgentScale, &ParticleEmitter::SetInheritAgentScale);
    PeBind<float>(set, this, kPropKeyEffectScale, &ParticleEmitter::SetEffectScale);
    PeBind<float>(set, this, kPropKeyAlphaRef, &ParticleEmitter::SetAlphaRef);
    PeBind<bool>(set, this, kPropKeyRenderDepthTest, &ParticleEmitter::SetRenderDepthTest);
    PeBind<float>(set, this, kPropKeyGlobalAlpha, &ParticleEmitter::SetGlobalAlpha);
    PeBind<float>(set, this, kPropKeyGlobalCameraAngleAlpha, &ParticleEmitter::SetGlobalCameraAngleAlpha);
    PeBind<float>(set, this, kPropKeyGlobalCameraAngleAlphaFO, &ParticleEmitter::SetGlobalCameraAngleAlphaFO);
    PeBind<float>(set, this, kPropKeyGlobalColorCorrection, &ParticleEmitter::SetGlobalColorCorrection);
    PeBind<float>(set, this, kPropKeyGlobalSpeedWeight, &ParticleEmitter::SetGlobalSpeedWeight);
    PeBind<Color>(set, this, kPropKeyGlobalTint, &ParticleEmitter::SetGlobalTint);
    PeBind<String>(set, this, kPropKeyTargetAgent, &ParticleEmitter::SetTargetAgent);
    PeBind<float>(set, this, kPropKeySpawnRate, &ParticleEmitter::SetSpawnRate);
    PeBind<float>(set, this, kPropKeySpawnDelay, &ParticleEmitter::SetSpawnDelay);
    PeBind<int>(set, this, kPropKeyMaxParticles, &ParticleEmitter::SetMaxParticles);
    PeBind<float>(set, this, kPropKeySpawnBurstDuration, &ParticleEmitter::SetSpawnBurstDuration);
    PeBind<const Vector2&>(set, this, kPropKeySpawnAngle, &ParticleEmitter::SetSpawnAngle);
    PeBind<const EnumEmitterSpawnShape&>(set, this, kPropKeySpawnShape, &ParticleEmitter::SetSpawnShape);
    PeBind<const Vector3&>(set, this, kPropKeySpawnVolumeSize, &ParticleEmitter::SetSpawnVolumeSize);
    PeBind<const Vector3&>(set, this, kPropKeySpawnVolumeOffset, &ParticleEmitter::SetSpawnVolumeOffset);
    PeBind<const Vector3&>(set, this, kPropKeySpawnVolumeSweep, &ParticleEmitter::SetSpawnVolumeSweep);
    PeBind<const Vector3&>(set, this, kPropKeySpawnVolumeRand, &ParticleEmitter::SetSpawnVolumeRand);
    PeBind<float>(set, this, kPropKeySpawnVolumeThickness, &ParticleEmitter::SetSpawnVolumeThickness);
    PeBind<float>(set, this, kPropKeySpawnDirFromPos, &ParticleEmitter::SetSpawnDirFromPos);
    PeBind<bool>(set, this, kPropKeySpawnRandInit, &ParticleEmitter::SetSpawnRandInit);
    PeBind<const Vector3&>(set, this, kPropKeyLocalPosition, &ParticleEmitter::SetLocalPosition);
    PeBind<const Vector3&>(set, this, kPropKeyGlobalAcceleration, &ParticleEmitter::SetGlobalAcceleration);
    PeBind<float>(set, this, kPropKeyLifespanMin, &ParticleEmitter::SetLifespanMin);
    PeBind<float>(set, this, kPropKeyLifespanMax, &ParticleEmitter::SetLifespanMax);
    PeBind<float>(set, this, kPropKeySpeedMin, &ParticleEmitter::SetSpeedMin);
    PeBind<float>(set, this, kPropKeySpeedMax, &ParticleEmitter::SetSpeedMax);
    PeBind<int>(set, this, kPropKeyRenderLayer, &ParticleEmitter::SetRenderLayer);
    PeBind<const Handle<ParticleSprite>&>(set, this, kPropKeyParticleSprite, &ParticleEmitter::SetParticleSprite);
    PeBind<const Set<Symbol>&>(set, this, kPropKeyParticleSpriteAnimations, &ParticleEmitter::SetParticleSpriteAnimations);
    PeBind<float>(set, this, kPropKeyScaleX, &ParticleEmitter::SetScaleX);
    PeBind<float>(set, this, kPropKeyScaleY, &ParticleEmitter::SetScaleY);
    PeBind<float>(set, this, kPropKeyScaleMin, &ParticleEmitter::SetScaleMin);
    PeBind<float>(set, this, kPropKeyScaleMax, &ParticleEmitter::SetScaleMax);
    PeBind<float>(set, this, kPropKeyRotationMin, &ParticleEmitter::SetRotationMin);
    PeBind<float>(set, this, kPropKeyRotationMax, &ParticleEmitter::SetRotationMax);
    PeBind<const Vector3&>(set, this, kPropKeyRotationScalar, &ParticleEmitter::SetRotationScalar);
    PeBind<float>(set, this, kPropKeyRotationSpeedMin, &ParticleEmitter::SetRotationSpeedMin);
    PeBind<float>(set, this, kPropKeyRotationSpeedMax, &ParticleEmitter::SetRotationSpeedMax);
    PeBind<const Vector3&>(set, this, kPropKeyRotationSpeedScalar, &ParticleEmitter::SetRotationSpeedScalar);
    PeBind<float>(set, this, kPropKeyIntensityMin, &ParticleEmitter::SetIntensityMin);
    PeBind<float>(set, this, kPropKeyIntensityMax, &ParticleEmitter::SetIntensityMax);
    PeBind<float>(set, this, kPropKeyAlphaMin, &ParticleEmitter::SetAlphaMin);
    PeBind<float>(set, this, kPropKeyAlphaMax, &ParticleEmitter::SetAlphaMax);
    PeBind<const EnumEmitterColorType&>(set, this, kPropKeyColorType, &ParticleEmitter::SetColorType);
    PeBind<const EnumEmitterTriggerEnable&>(set, this, kPropKeyTriggerEnable, &ParticleEmitter::SetTriggerEnable);
    PeBind<const EnumEmitterConstraintType&>(set, this, kPropKeyConstraintType, &ParticleEmitter::SetConstraintType);
    PeBind<float>(set, this, kPropKeyConstraintLength, &ParticleEmitter::SetConstraintLength);
    PeBind<float>(set, this, kPropKeyBounceMin, &ParticleEmitter::SetBounceMin);
    PeBind<float>(set, this, kPropKeyBounceMax, &ParticleEmitter::SetBounceMax);
    PeBind<float>(set, this, kPropKeyFrameRate, &ParticleEmitter::SetFrameRate);
    PeBind<const BlendMode&>(set, this, kPropKeyBlendMode, &ParticleEmitter::SetBlendMode);
    PeBind<const EnumParticleSortMode&>(set, this, kPropKeySortMode, &ParticleEmitter::SetSortMode);
    PeBind<const Handle<ParticleProperties>&>(set, this, kPropKeyParticleProperties, &ParticleEmitter::SetParticleProperties);
    PeBind<const Set<Symbol>&>(set, this, kPropKeyPropertyAnimations, &ParticleEmitter::SetParticlePropertyAnimations);
    PeBind<const Set<Color>&>(set, this, kPropKeyColor, &ParticleEmitter::SetColors);
    PeBind<const Symbol&>(set, this, kPropKeyLightGroup, &ParticleEmitter::SetLightGroup);
    PeBind<const Symbol&>(set, this, kPropKeyParticleGroup, &ParticleEmitter::SetParticleGroup);
    PeBind<float>(set, this, kPropKeyInheritVelocity, &ParticleEmitter::SetInheritVelocity);
    PeBind<bool>(set, this, kPropKeyFaceDirection, &ParticleEmitter::SetFaceDirection);
    PeBind<bool>(set, this, kPropKeySmoothAnimation, &ParticleEmitter::SetSmoothAnimation);
    PeBind<bool>(set, this, kPropKeyLightingEnable, &ParticleEmitter::SetLightingEnable);
    PeBind<bool>(set, this, kPropKeyUseAgentVisibility, &ParticleEmitter::SetUseAgentVisibility);
    PeBind<bool>(set, this, kPropKeyLowResolution, &ParticleEmitter::SetLowResolution);
    PeBind<bool>(set, this, kPropKeySoftDepthTest, &ParticleEmitter::SetSoftDepthTest);
    PeBind<float>(set, this, kPropKeyScaleBySpeed, &ParticleEmitter::SetScaleBySpeed);
    PeBind<const EnumEmitterSpriteAnimationType&>(set, this, kPropKeySpriteAnimationType, &ParticleEmitter::SetSpriteAnimationType);
    PeBind<float>(set, this, kPropKeySpriteAnimationCycles, &ParticleEmitter::SetSpriteAnimationCycles);
    PeBind<float>(set, this, kPropKeyNearFadeStart, &ParticleEmitter::SetNearFadeStart);
    PeBind<float>(set, this, kPropKeyNearFadeEnd, &ParticleEmitter::SetNearFadeEnd);
    PeBind<float>(set, this, kPropKeyFarFadeStart, &ParticleEmitter::SetFarFadeStart);
    PeBind<float>(set, this, kPropKeyFarFadeEnd, &ParticleEmitter::SetFarFadeEnd);
    PeBind<float>(set, this, kPropKeyGlobalForce, &ParticleEmitter::SetGlobalForce);
    PeBind<float>(set, this, kPropKeyGlobalDrag, &ParticleEmitter::SetGlobalDrag);
    PeBind<float>(set, this, kPropKeyGlobalAttraction, &ParticleEmitter::SetGlobalAttraction);
    PeBind<float>(set, this, kPropKeyGlobalBounce, &ParticleEmitter::SetGlobalBounce);
    PeBind<float>(set, this, kPropKeyGlobalLifeUpdate, &ParticleEmitter::SetGlobalLifeUpdate);
    PeBind<float>(set, this, kPropKeyTeleportThreshold, &ParticleEmitter::SetTeleportThreshold);
    PeBind<float>(set, this, kPropKeyTimeScale, &ParticleEmitter::SetTimeScale);
    PeBind<bool>(set, this, kPropKeyPreRollEnabled, &ParticleEmitter::SetPreRollEnabled);
    PeBind<bool>(set, this, kPropKeyRotationRndDirEnabled, &ParticleEmitter::SetRotationRndDirEnabled);
    PeBind<bool>(set, this, kPropKeyRotationUseEmitDir, &ParticleEmitter::SetRotationUseEmitDir);
    PeBind<const EnumParticleGeometryType&>(set, this, kPropKeyGeometryType, &ParticleEmitter::SetGeometryType);
    PeBind<float>(set, this, kPropKeyGeometryPivotX, &ParticleEmitter::SetGeometryPivotX);
    PeBind<float>(set, this, kPropKeyGeometryPivotY, &ParticleEmitter::SetGeometryPivotY);
    PeBind<float>(set, this, kPropKeyGeometryRotation, &ParticleEmitter::SetGeometryRotation);
    PeBind<bool>(set, this, kPropKeyForceLinearDepthWrite, &ParticleEmitter::SetForceLinearDepthWrite);
    set->CallAllCallbacks(this);
}

void ParticleEmitter::SetAgentVisible(bool visible) {
    if (mbUseAgentVisibility && mpState) mpState->mbVisible = visible;
    _ApplyVisibility(visible);
}

void ParticleEmitter::_ApplyVisibility(bool visible) {
    if (visible == mbAgentVisible) return;
    if (mTriggerEnable == 3)
        SetEnabled(!visible);
    else if (mTriggerEnable == 2)
        SetEnabled(visible);
    mbAgentVisible = visible;
}

void ParticleEmitter::Update(float) {}

void ParticleEmitter::Shutdown() {
    if (mpBucket != nullptr) _SetBucketDirty();
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
        mpAgent = nullptr;
    }
    if (mpParticleManager != nullptr) {
        mpParticleManager->RemoveEmitter(this);
        mpParticleManager = nullptr;
    }
    if (mpState) {
        mpState->mpEmitter = nullptr;
        // A local-space key holds the state too; the bucket keeps its own copy of the key.
        mBucketParams.mpLocalState = nullptr;
        mpState = nullptr;
    }
    mpScene = nullptr;
}

void ParticleEmitter::_SetBucketDirty() {
    if (mpBucket == nullptr) return;
    mpBucket->AddEstimatedParticleCount(-mEstimatedParticleCount);
    mpBucket->RemoveEmitter();
    mpBucket = nullptr;
}

void ParticleEmitter::_UpdateNearFadeRange() {
    if (mpState) mpState->mNearFadeScale = PeFadeScale(mpState->mNearFadeStart - mpState->mNearFadeEnd);
}

void ParticleEmitter::_UpdateFarFadeRange() {
    if (mpState) mpState->mFarFadeScale = PeFadeScale(mpState->mFarFadeEnd - mpState->mFarFadeStart);
}

void ParticleEmitter::SetVisible(bool visible) {
    if (mpState) mpState->mbVisible = visible;
}

int ParticleEmitter::GetBlendMode() const { return mBucketParams.mBlendMode; }

// --- Setters ---

void ParticleEmitter::SetEnabled(bool enable) {
    if (mpState) mpState->mpTargetAgent = nullptr;
    if (enable && !mbEnabled) {
        mTimeSinceEnabled = 0.0f;
        mBurstElapsed = 0.0f;
        mBurstProgress = 0.0f;
        // A random part (below 0.99) of a particle is owed at once, so that emitters enabled together do
        // not spawn in step.
        if (mbSpawnRandInit)
            mSpawnAccumulator += static_cast<float>(Random::Global::gtRand.Xor128()) * 2.30502339e-10f;
        const float time = static_cast<float>(Random::Global::gtRand.Xor128()) * 2.32830644e-10f;
        if (mpState) mpState->mTime = time;
    }
    mSpawnSlot = 0;
    if (mpState) mpState->mbKillParticles = enable ? false : mbKillParticlesOnDisable;
    mbEnabled = enable;
}

void ParticleEmitter::SetKillParticlesOnDisable(bool kill) { mbKillParticlesOnDisable = kill; }

void ParticleEmitter::SetLocalSpace(bool local) {
    if (local == mbLocalSpace) return;
    mbLocalSpace = local;
    mBucketParams.mpLocalState = local ? mpState : Ptr<ParticleEmitterState>();
    _SetBucketDirty();
}

void ParticleEmitter::SetInheritAgentScale(bool inherit) { mbInheritAgentScale = inherit; }

void ParticleEmitter::SetEffectScale(float scale) {
    if (mEffectScale != scale) mEffectScale = scale;
}

void ParticleEmitter::SetAlphaRef(float alphaRef) {
    if (!PeChanged(mBucketParams.mAlphaRef, alphaRef)) return;
    mBucketParams.mAlphaRef = alphaRef;
    _SetBucketDirty();
}

void ParticleEmitter::SetRenderDepthTest(bool test) {
    if (mBucketParams.mbRenderDepthTest == test) return;
    mBucketParams.mbRenderDepthTest = test;
    _SetBucketDirty();
}

void ParticleEmitter::SetGlobalAlpha(float alpha) {
    if (mpState) mpState->mGlobalAlpha = alpha;
}

void ParticleEmitter::SetGlobalCameraAngleAlpha(float alpha) {
    if (mpState) mpState->mCameraAngleAlpha = alpha;
}

void ParticleEmitter::SetGlobalCameraAngleAlphaFO(float falloff) {
    if (mpState) mpState->mCameraAngleAlphaFalloff = falloff;
}

void ParticleEmitter::SetGlobalColorCorrection(float correction) {
    if (mpState) mpState->mColorCorrection = correction;
}

void ParticleEmitter::SetGlobalSpeedWeight(float weight) {
    if (mpState) mpState->mGlobalSpeedWeight = weight;
}

void ParticleEmitter::SetGlobalTint(Color tint) {
    if (mpState) mpState->mGlobalTint = tint;
}

void ParticleEmitter::SetTargetAgent(String name) {
    // A target already resolved stays in use until the emitter is enabled again.
    if (mpState) mpState->mTargetAgentName = name;
}

void ParticleEmitter::SetSpawnRate(float rate) { mSpawnRate = rate; }
void ParticleEmitter::SetSpawnDelay(float delay) { mSpawnDelay = delay; }
void ParticleEmitter::SetMaxParticles(int count) { mMaxParticles = count; }
void ParticleEmitter::SetSpawnBurstDuration(float duration) { mSpawnBurstDuration = duration; }

void ParticleEmitter::SetSpawnAngle(const Vector2& a) {
    const float dx = mSpawnAngle.x - a.x;
    const float dy = mSpawnAngle.y - a.y;
    if (dx * dx + dy * dy < 0.000001f) return;
    mSpawnAngle = a;
    if (std::fabs(a.x) < 0.000001f && std::fabs(a.y) < 0.000001f) {
        mConeCosine = 1.0f;
        mConeRatioX = 0.0f;
        mConeRatioY = 0.0f;
    } else if (a.x >= a.y) {
        mConeCosine = std::cos(a.x * kHalfDegreesToRadians);
        mConeRatioX = 1.0f;
        mConeRatioY = a.y / a.x;
    } else {
        mConeCosine = std::cos(a.y * kHalfDegreesToRadians);
        mConeRatioX = a.x / a.y;
        mConeRatioY = 1.0f;
    }
}

void ParticleEmitter::SetSpawnShape(const EnumEmitterSpawnShape& shape) { mSpawnShape = shape.mVal; }
void ParticleEmitter::SetSpawnVolumeSize(const Vector3& size) { mSpawnVolumeSize = size; }
void ParticleEmitter::SetSpawnVolumeOffset(const Vector3& offset) { mSpawnVolumeOffset = offset; }
void ParticleEmitter::SetSpawnVolumeSweep(const Vector3& sweep) { mSpawnVolumeSweep = sweep; }
void ParticleEmitter::SetSpawnVolumeRand(const Vector3& randomization) { mSpawnVolumeRand = randomization; }
void ParticleEmitter::SetSpawnVolumeThickness(float thickness) { mSpawnVolumeThickness = thickness; }
void ParticleEmitter::SetSpawnDirFromPos(float amount) { mSpawnDirFromPos = amount; }
void ParticleEmitter::SetSpawnRandInit(bool randomize) { mbSpawnRandInit = randomize; }
void ParticleEmitter::SetLocalPosition(const Vector3& position) { mLocalPosition = position; }

void ParticleEmitter::SetGlobalAcceleration(const Vector3& acceleration) {
    if (mpState) mpState->mGlobalAcceleration = acceleration;
}

void ParticleEmitter::SetLifespanMin(float lifespan) { mLifespanMin = lifespan; }
void ParticleEmitter::SetLifespanMax(float lifespan) { mLifespanMax = lifespan; }
void ParticleEmitter::SetSpeedMin(float speed) { mSpeedMin = speed; }
void ParticleEmitter::SetSpeedMax(float speed) { mSpeedMax = speed; }

void ParticleEmitter::SetRenderLayer(int layer) {
    if (mBucketParams.mRenderLayer == layer) return;
    mBucketParams.mRenderLayer = layer;
    _SetBucketDirty();
}

void ParticleEmitter::SetParticleProperties(const Handle<ParticleProperties>& properties) {
    if (mBucketParams.mhParticleProperties.GetHandleObjectInfo() == properties.GetHandleObjectInfo()) return;
    mBucketParams.mhParticleProperties = properties;
    mPropertyAnimationIndices.Clear(0);
    _SetBucketDirty();
}

void ParticleEmitter::SetParticlePropertyAnimations(const Set<Symbol>& names) {
    if (PeSameNames(names, mPropertyAnimations)) return;
    mPropertyAnimations = names;
    mPropertyAnimationIndices.Clear(0);
}

void ParticleEmitter::SetColors(const Set<Color>& colors) {
    mColors = colors;
    _SetBucketDirty();
}

void ParticleEmitter::SetParticleSprite(const Handle<ParticleSprite>& sprite) {
    if (mBucketParams.mhParticleSprite.GetHandleObjectInfo() == sprite.GetHandleObjectInfo()) return;
    mBucketParams.mhParticleSprite = sprite;
    mSpriteAnimationIndices.Clear(0);
    _SetBucketDirty();
}

void ParticleEmitter::SetParticleSpriteAnimations(const Set<Symbol>& names) {
    if (PeSameNames(names, mSpriteAnimations)) return;
    mSpriteAnimations = names;
    mSpriteAnimationIndices.Clear(0);
}

void ParticleEmitter::SetScaleX(float scale) {
    if (mScaleX != scale) mScaleX = scale;
}

void ParticleEmitter::SetScaleY(float scale) {
    if (mScaleY != scale) mScaleY = scale;
}

void ParticleEmitter::SetScaleMin(float scale) { mScaleMin = scale; }
void ParticleEmitter::SetScaleMax(float scale) { mScaleMax = scale; }
void ParticleEmitter::SetRotationMin(float degrees) { mRotationMin = degrees * kDegreesToRadians; }
void ParticleEmitter::SetRotationMax(float degrees) { mRotationMax = degrees * kDegreesToRadians; }
void ParticleEmitter::SetRotationScalar(const Vector3& scalar) { mRotationScalar = scalar; }
void ParticleEmitter::SetRotationSpeedMin(float degrees) { mRotationSpeedMin = degrees * kDegreesToRadians; }
void ParticleEmitter::SetRotationSpeedMax(float degrees) { mRotationSpeedMax = degrees * kDegreesToRadians; }
void ParticleEmitter::SetRotationSpeedScalar(const Vector3& scalar) { mRotationSpeedScalar = scalar; }
void ParticleEmitter::SetIntensityMin(float intensity) { mIntensityMin = intensity; }
void ParticleEmitter::SetIntensityMax(float intensity) { mIntensityMax = intensity; }
void ParticleEmitter::SetAlphaMin(float alpha) { mAlphaMin = alpha; }
void ParticleEmitter::SetAlphaMax(float alpha) { mAlphaMax = alpha; }
void ParticleEmitter::SetColorType(const EnumEmitterColorType& type) { mColorType = type.mVal; }

void ParticleEmitter::SetTriggerEnable(const EnumEmitterTriggerEnable& trigger) {
    if (trigger.mVal == mTriggerEnable) return;
    mTriggerEnable = trigger.mVal;
    if (!mpAgent) return;
    // Setting a trigger does not switch the emitter by itself: only a later change of visibility does.
    SetAgentVisible(!mpAgent->mbHidden);
}

void ParticleEmitter::SetConstraintType(const EnumEmitterConstraintType& type) {
    if (mpState) mpState->mConstraintType = type.mVal;
    // The bucket stays: a constrained emitter's own bucket comes with the next drop for another reason.
    mBucketParams.mpConstraintOwner = type.mVal != 1 ? this : nullptr;
}

void ParticleEmitter::SetConstraintLength(float length) {
    if (mpState) mpState->mConstraintLength = length > 0.0f ? length : 1.0f;
}

void ParticleEmitter::SetFrameRate(float rate) { mSpriteFrameRate = rate; }

void ParticleEmitter::SetBlendMode(const BlendMode& mode) {
    if (mBucketParams.mBlendMode == mode.mVal) return;
    mBucketParams.mBlendMode = mode.mVal;
    _SetBucketDirty();
}

void ParticleEmitter::SetSortMode(const EnumParticleSortMode& mode) {
    if (mBucketParams.mSortMode == mode.mVal) return;
    mBucketParams.mSortMode = mode.mVal;
    _SetBucketDirty();
}

void ParticleEmitter::SetLightGroup(const Symbol& group) {
    if (group == mLightGroup) return;
    mLightGroup = group;
    mbLightGroupDirty = true;
}

void ParticleEmitter::SetParticleGroup(const Symbol& group) {
    if (mBucketParams.mParticleGroup == group) return;
    mBucketParams.mParticleGroup = group;
    _SetBucketDirty();
}

void ParticleEmitter::SetInheritVelocity(float amount) { mInheritVelocity = amount; }

void ParticleEmitter::SetFaceDirection(bool face) {
    if (mBucketParams.mbFaceDirection == face) return;
    mBucketParams.mbFaceDirection = face;
    _SetBucketDirty();
}

void ParticleEmitter::SetSmoothAnimation(bool smooth) {
    if (mBucketParams.mbSmoothAnimation == smooth) return;
    mBucketParams.mbSmoothAnimation = smooth;
    _SetBucketDirty();
}

void ParticleEmitter::SetLightingEnable(bool enable) {
    if (enable == mbLightingEnable) return;
    mbLightingEnable = enable;
    mbLightGroupDirty = true;
}

void ParticleEmitter::SetUseAgentVisibility(bool use) { mbUseAgentVisibility = use; }

void ParticleEmitter::SetLowResolution(bool low) {
    // Not remembered while the feature is off: turning it on later waits for the key to change again.
    if (!RenderConfiguration::TestFeature(eRenderFeature_LowResAlpha)) return;
    if (mBucketParams.mbLowResolution == low) return;
    mBucketParams.mbLowResolution = low;
    _SetBucketDirty();
}

void ParticleEmitter::SetSoftDepthTest(bool soft) {
    if (mBucketParams.mbSoftDepthTest == soft) return;
    mBucketParams.mbSoftDepthTest = soft;
    _SetBucketDirty();
}

void ParticleEmitter::SetScaleBySpeed(float amount) { mScaleBySpeed = amount; }
void ParticleEmitter::SetSpriteAnimationType(const EnumEmitterSpriteAnimationType& type) { mSpriteAnimationType = type.mVal; }
void ParticleEmitter::SetSpriteAnimationCycles(float cycles) { mSpriteAnimationCycles = cycles; }

void ParticleEmitter::SetNearFadeStart(float distance) {
    if (!mpState) return;
    mpState->mNearFadeStart = distance;
    _UpdateNearFadeRange();
}

void ParticleEmitter::SetNearFadeEnd(float distance) {
    if (!mpState) return;
    mpState->mNearFadeEnd = distance;
    _UpdateNearFadeRange();
}

void ParticleEmitter::SetFarFadeStart(float distance) {
    if (!mpState) return;
    mpState->mFarFadeStart = distance;
    _UpdateFarFadeRange();
}

void ParticleEmitter::SetFarFadeEnd(float distance) {
    if (!mpState) return;
    mpState->mFarFadeEnd = distance;
    _UpdateFarFadeRange();
}

void ParticleEmitter::SetBounceMin(float bounce) { mBounceMin = bounce; }
void ParticleEmitter::SetBounceMax(float bounce) { mBounceMax = bounce; }

void ParticleEmitter::SetGlobalForce(float force) {
    if (mpState) mpState->mGlobalForce = force;
}

void ParticleEmitter::SetGlobalDrag(float drag) {
    if (mpState) mpState->mGlobalDrag = drag;
}

void ParticleEmitter::SetGlobalAttraction(float attraction) {
    if (mpState) mpState->mGlobalAttraction = attraction;
}

void ParticleEmitter::SetGlobalBounce(float bounce) {
    if (mpState) mpState->mGlobalBounce = bounce;
}

void ParticleEmitter::SetGlobalLifeUpdate(float rate) {
    if (mpState) mpState->mGlobalLifeUpdate = rate > 0.0f ? rate : 0.0f;
}

void ParticleEmitter::SetTeleportThreshold(float speed) { mTeleportThreshold = speed; }

void ParticleEmitter::SetTimeScale(float scale) {
    if (mpState) mpState->mTimeScale = scale > 0.0f ? scale : 0.0f;
}

void ParticleEmitter::SetPreRollEnabled(bool preRoll) { mbPreRoll = preRoll; }
void ParticleEmitter::SetRotationRndDirEnabled(bool random) { mbRotationRandomDirection = random; }
void ParticleEmitter::SetRotationUseEmitDir(bool use) { mbRotationUsesEmitterDirection = use; }

void ParticleEmitter::SetGeometryType(const EnumParticleGeometryType& type) {
    if (mBucketParams.mGeometryType == type.mVal) return;
    mBucketParams.mGeometryType = type.mVal;
    _SetBucketDirty();
}

void ParticleEmitter::SetGeometryPivotX(float pivot) {
    if (!PeChanged(mBucketParams.mPivot.x, pivot)) return;
    mBucketParams.mPivot.x = pivot;
    _SetBucketDirty();
}

void ParticleEmitter::SetGeometryPivotY(float pivot) {
    if (!PeChanged(mBucketParams.mPivot.y, pivot)) return;
    mBucketParams.mPivot.y = pivot;
    _SetBucketDirty();
}

void ParticleEmitter::SetGeometryRotation(float degrees) {
    if (mpState) mpState->mGeometryRotation = degrees * kDegreesToRadians;
}

void ParticleEmitter::SetForceLinearDepthWrite(bool force) {
    if (mBucketParams.mbForceLinearDepthWrite == force) return;
    mBucketParams.mbForceLinearDepthWrite = force;
    _SetBucketDirty();
}

void ParticleEmitter::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // No members and no copy: the description attaches the emitter to its node and deletes it with the node.
    MetaDescribe<ParticleEmitter>(d, {});
}

namespace {

[[maybe_unused]] const bool PeEmitterHooksFilled =
    (AgentModules::spParticleEmitterSetup = &ParticleEmitter::OnSetupAgent,
     AgentModules::spParticleEmitterPropsWriter = &ParticleEmitter::CreateModuleProps, true);

}  // namespace
