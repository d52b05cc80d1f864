#include "particles/runtime/ParticleEmitter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>

#include "foundation/EngineConstants.h"
#include "foundation/memory/Memory.h"
#include "mesh/RenderObject_Mesh.h"
#include "particles/runtime/ParticleManager.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderConfiguration.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/LocationInfo.h"
#include "scene/Scene.h"

constinit const Symbol ParticleEmitter::kPropKeyEnabled("Emitter - Enabled");
constinit const Symbol ParticleEmitter::kPropKeyKillParticlesOnDisable("Emitter - Kill Particles on disable");
constinit const Symbol ParticleEmitter::kPropKeyLocalSpace("Emitter - Local Space");
constinit const Symbol ParticleEmitter::kPropKeyInheritAgentScale("Emitter - Inherit Agent Scale");
constinit const Symbol ParticleEmitter::kPropKeyEffectScale("Emitter - Effect Scale");
constinit const Symbol ParticleEmitter::kPropKeyAlphaRef("Emitter - Alpha Ref");
constinit const Symbol ParticleEmitter::kPropKeyRenderDepthTest("Emitter - Render Depth Test");
constinit const Symbol ParticleEmitter::kPropKeyGlobalAlpha("Emitter - Global Alpha");
constinit const Symbol ParticleEmitter::kPropKeyGlobalCameraAngleAlpha("Emitter - Global Camera Angle Alpha");
constinit const Symbol ParticleEmitter::kPropKeyGlobalCameraAngleAlphaFO("Emitter - Global Camera Angle Alpha Falloff");
constinit const Symbol ParticleEmitter::kPropKeyGlobalColorCorrection("Emitter - Global Color Correction");
constinit const Symbol ParticleEmitter::kPropKeyGlobalSpeedWeight("Emitter - Global Speed Weight");
constinit const Symbol ParticleEmitter::kPropKeyGlobalTint("Emitter - Global Tint");
constinit const Symbol ParticleEmitter::kPropKeyTargetAgent("Emitter - Target Agent");
constinit const Symbol ParticleEmitter::kPropKeySpawnRate("Emitter - Spawn Rate");
constinit const Symbol ParticleEmitter::kPropKeySpawnDelay("Emitter - Spawn Delay");
constinit const Symbol ParticleEmitter::kPropKeyMaxParticles("Emitter - Max Particles");
constinit const Symbol ParticleEmitter::kPropKeySpawnBurstDuration("Emitter - Spawn Burst Duration");
constinit const Symbol ParticleEmitter::kPropKeySpawnAngle("Emitter - Spawn Angle");
constinit const Symbol ParticleEmitter::kPropKeySpawnShape("Emitter - Spawn Shape");
constinit const Symbol ParticleEmitter::kPropKeySpawnVolumeSize("Emitter - Spawn Volume Size");
constinit const Symbol ParticleEmitter::kPropKeySpawnVolumeOffset("Emitter - Spawn Volume Offset");
constinit const Symbol ParticleEmitter::kPropKeySpawnVolumeSweep("Emitter - Spawn Volume Sweep");
constinit const Symbol ParticleEmitter::kPropKeySpawnVolumeRand("Emitter - Spawn Volume Randomization");
constinit const Symbol ParticleEmitter::kPropKeySpawnVolumeThickness("Emitter - Spawn Volume Thickness");
constinit const Symbol ParticleEmitter::kPropKeySpawnDirFromPos("Emitter - Spawn Direction from Position");
constinit const Symbol ParticleEmitter::kPropKeySpawnRandInit("Emitter - Spawn Randomize Initial");
constinit const Symbol ParticleEmitter::kPropKeyLocalPosition("Emitter - Local Position");
constinit const Symbol ParticleEmitter::kPropKeyGlobalAcceleration("Emitter - Global Acceleration");
constinit const Symbol ParticleEmitter::kPropKeyLifespanMin("Emitter - PP Lifespan Min");
constinit const Symbol ParticleEmitter::kPropKeyLifespanMax("Emitter - PP Lifespan Max");
constinit const Symbol ParticleEmitter::kPropKeySpeedMin("Emitter - PP Speed Min");
constinit const Symbol ParticleEmitter::kPropKeySpeedMax("Emitter - PP Speed Max");
constinit const Symbol ParticleEmitter::kPropKeyRenderLayer("Emitter - Render Layer");
constinit const Symbol ParticleEmitter::kPropKeyParticleProperties("Emitter - Properties");
constinit const Symbol ParticleEmitter::kPropKeyPropertyAnimations("Emitter - Property Animations");
constinit const Symbol ParticleEmitter::kPropKeyColor("Emitter - PP Color");
constinit const Symbol ParticleEmitter::kPropKeyParticleSprite("Emitter - Sprite");
constinit const Symbol ParticleEmitter::kPropKeyParticleSpriteAnimations("Emitter - Sprite Animations");
constinit const Symbol ParticleEmitter::kPropKeyScaleX("Emitter - PP ScaleX");
constinit const Symbol ParticleEmitter::kPropKeyScaleY("Emitter - PP ScaleY");
constinit const Symbol ParticleEmitter::kPropKeyScaleMin("Emitter - PP Scale Min");
constinit const Symbol ParticleEmitter::kPropKeyScaleMax("Emitter - PP Scale Max");
constinit const Symbol ParticleEmitter::kPropKeyRotationMin("Emitter - PP Rotation Min");
constinit const Symbol ParticleEmitter::kPropKeyRotationMax("Emitter - PP Rotation Max");
constinit const Symbol ParticleEmitter::kPropKeyRotationScalar("Emitter - PP Rotation Scalar");
constinit const Symbol ParticleEmitter::kPropKeyRotationSpeedMin("Emitter - PP Rotation Speed Min");
constinit const Symbol ParticleEmitter::kPropKeyRotationSpeedMax("Emitter - PP Rotation Speed Max");
constinit const Symbol ParticleEmitter::kPropKeyRotationSpeedScalar("Emitter - PP Rotation Speed Scalar");
constinit const Symbol ParticleEmitter::kPropKeyIntensityMin("Emitter - PP Intensity Min");
constinit const Symbol ParticleEmitter::kPropKeyIntensityMax("Emitter - PP Intensity Max");
constinit const Symbol ParticleEmitter::kPropKeyAlphaMin("Emitter - PP Alpha Min");
constinit const Symbol ParticleEmitter::kPropKeyAlphaMax("Emitter - PP Alpha Max");
constinit const Symbol ParticleEmitter::kPropKeyColorType("Emitter - PP Color Type");
constinit const Symbol ParticleEmitter::kPropKeyTriggerEnable("Emitter - Trigger Enable");
constinit const Symbol ParticleEmitter::kPropKeyConstraintType("Emitter - Constraint Type");
constinit const Symbol ParticleEmitter::kPropKeyConstraintLength("Emitter - Constraint Length");
constinit const Symbol ParticleEmitter::kPropKeyFrameRate("Emitter - Sprite Animation Rate");
constinit const Symbol ParticleEmitter::kPropKeyBlendMode("Emitter - Alpha Mode");
constinit const Symbol ParticleEmitter::kPropKeySortMode("Emitter - Sort Mode");
constinit const Symbol ParticleEmitter::kPropKeyLightGroup("Emitter - Lighting Group");
constinit const Symbol ParticleEmitter::kPropKeyParticleGroup("Emitter - Particle Group");
constinit const Symbol ParticleEmitter::kPropKeyInheritVelocity("Emitter - PP Inherit Velocity");
constinit const Symbol ParticleEmitter::kPropKeyFaceDirection("Emitter - PP Face Direction");
constinit const Symbol ParticleEmitter::kPropKeySmoothAnimation("Emitter - Sprite Animation Smooth");
constinit const Symbol ParticleEmitter::kPropKeyLightingEnable("Emitter - Lighting Enable");
constinit const Symbol ParticleEmitter::kPropKeyUseAgentVisibility("Emitter - Use Agent Visibility");
constinit const Symbol ParticleEmitter::kPropKeyLowResolution("Emitter - Low Resolution");
constinit const Symbol ParticleEmitter::kPropKeySoftDepthTest("Emitter - Soft Depth Test");
constinit const Symbol ParticleEmitter::kPropKeyScaleBySpeed("Emitter - PP Scale By Speed");
constinit const Symbol ParticleEmitter::kPropKeySpriteAnimationType("Emitter - Sprite Animation Type");
constinit const Symbol ParticleEmitter::kPropKeySpriteAnimationCycles("Emitter - Sprite Animation Cycles");
constinit const Symbol ParticleEmitter::kPropKeyNearFadeStart("Emitter - Fade Near Start");
constinit const Symbol ParticleEmitter::kPropKeyNearFadeEnd("Emitter - Fade Near End");
constinit const Symbol ParticleEmitter::kPropKeyFarFadeStart("Emitter - Fade Far Start");
constinit const Symbol ParticleEmitter::kPropKeyFarFadeEnd("Emitter - Fade Far End");
constinit const Symbol ParticleEmitter::kPropKeyBounceMin("Emitter - PP Bounce Min");
constinit const Symbol ParticleEmitter::kPropKeyBounceMax("Emitter - PP Bounce Max");
constinit const Symbol ParticleEmitter::kPropKeyGlobalForce("Emitter - Global Force");
constinit const Symbol ParticleEmitter::kPropKeyGlobalDrag("Emitter - Global Drag");
constinit const Symbol ParticleEmitter::kPropKeyGlobalAttraction("Emitter - Global Attraction");
constinit const Symbol ParticleEmitter::kPropKeyGlobalBounce("Emitter - Global Bounce");
constinit const Symbol ParticleEmitter::kPropKeyGlobalLifeUpdate("Emitter - Global Life Update");
constinit const Symbol ParticleEmitter::kPropKeyTeleportThreshold("Emitter - Teleport Threshold");
constinit const Symbol ParticleEmitter::kPropKeyTimeScale("Emitter - Time Scale");
constinit const Symbol ParticleEmitter::kPropKeyPreRollEnabled("Emitter - Pre Roll");
constinit const Symbol ParticleEmitter::kPropKeyRotationRndDirEnabled("Emitter - PP Rotation Random Dir");
constinit const Symbol ParticleEmitter::kPropKeyRotationUseEmitDir("Emitter - PP Rotation Use Emitter Dir");
constinit const Symbol ParticleEmitter::kPropKeyGeometryType("Emitter - Geometry Type");
constinit const Symbol ParticleEmitter::kPropKeyGeometryPivotX("Emitter - Geometry Pivot X");
constinit const Symbol ParticleEmitter::kPropKeyGeometryPivotY("Emitter - Geometry Pivot Y");
constinit const Symbol ParticleEmitter::kPropKeyGeometryRotation("Emitter - Geometry Rotation");
constinit const Symbol ParticleEmitter::kPropKeyForceLinearDepthWrite("Emitter - Force Linear Depth Write");

namespace {

constexpr float kDegreesToRadians = 0.0174532924f;
constexpr float kHalfDegreesToRadians = 0.00872664619f;
// The fade scale of a range narrower than a thousandth.
constexpr float kSteepFadeScale = 999.99994f;

template <class Arg>
void PeBind(PropertySet* props, ParticleEmitter* emitter, const Symbol& key,
            void (ParticleEmitter::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<ParticleEmitter, void(Arg)>(emitter, setter), true);
}

template <class E>
void PeSetEnum(PropertySet& d, const Symbol& key, int32_t value) {
    E e;
    e.mVal = value;
    d.SetKeyValue<E>(key, e);
}

// Whether a bucket-key value really changed: an equal value or NaN is no change.
bool PeChanged(float held, float value) {
    return !std::isnan(value) && held != value;
}

bool PeSameNames(const Set<Symbol>& a, const Set<Symbol>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

float PeFadeScale(float span) {
    return span - 0.001f >= 0.0f ? 1.0f / span : kSteepFadeScale;
}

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
    if (own != nullptr)
        PeBind<bool>(own, this, Agent::kRuntimeVisibilityKeySymbol, &ParticleEmitter::SetAgentVisible);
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
    PeBind<const Handle<ParticleSprite>&>(set, this, kPropKeyParticleSprite,
                                          &ParticleEmitter::SetParticleSprite);
    PeBind<const Set<Symbol>&>(set, this, kPropKeyParticleSpriteAnimations,
                               &ParticleEmitter::SetParticleSpriteAnimations);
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
    PeBind<const EnumEmitterTriggerEnable&>(set, this, kPropKeyTriggerEnable,
                                            &ParticleEmitter::SetTriggerEnable);
    PeBind<const EnumEmitterConstraintType&>(set, this, kPropKeyConstraintType,
                                             &ParticleEmitter::SetConstraintType);
    PeBind<float>(set, this, kPropKeyConstraintLength, &ParticleEmitter::SetConstraintLength);
    PeBind<float>(set, this, kPropKeyBounceMin, &ParticleEmitter::SetBounceMin);
    PeBind<float>(set, this, kPropKeyBounceMax, &ParticleEmitter::SetBounceMax);
    PeBind<float>(set, this, kPropKeyFrameRate, &ParticleEmitter::SetFrameRate);
    PeBind<const BlendMode&>(set, this, kPropKeyBlendMode, &ParticleEmitter::SetBlendMode);
    PeBind<const EnumParticleSortMode&>(set, this, kPropKeySortMode, &ParticleEmitter::SetSortMode);
    PeBind<const Handle<ParticleProperties>&>(set, this, kPropKeyParticleProperties,
                                              &ParticleEmitter::SetParticleProperties);
    PeBind<const Set<Symbol>&>(set, this, kPropKeyPropertyAnimations,
                               &ParticleEmitter::SetParticlePropertyAnimations);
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
    PeBind<const EnumEmitterSpriteAnimationType&>(set, this, kPropKeySpriteAnimationType,
                                                  &ParticleEmitter::SetSpriteAnimationType);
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
    PeBind<const EnumParticleGeometryType&>(set, this, kPropKeyGeometryType,
                                            &ParticleEmitter::SetGeometryType);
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

namespace {

constexpr float kTwoPi = 6.28318548f;

// The batch draws from a copy of the engine's generator held in registers, written back after the batch: the
// same numbers in the same order.
using PeDraws = Random::RandomNumberGenerator;
[[gnu::always_inline]] inline float PeUnit(PeDraws& g) {
    return static_cast<float>(g.Xor128()) * 2.32830644e-10f;
}
float PeLerp(float a, float b, float u) {
    return a + (b - a) * u;
}

// a % d for a divisor fixed for the batch, by two multiplications in place of a division: the same value for
// every a and every d >= 1.
struct PeModulo {
    uint64_t mMagic;
    uint32_t mDivisor;
    explicit PeModulo(uint32_t divisor) : mMagic(UINT64_MAX / divisor + 1), mDivisor(divisor) {}
    uint32_t Of(uint32_t a) const {
        return static_cast<uint32_t>((static_cast<unsigned __int128>(mMagic * a) * mDivisor) >> 64);
    }
};

// TransformPoint of a row-vector matrix, inlined into the batch: the same operations in the same order.
[[gnu::always_inline]] inline Vector3 PeTransformPoint(const Vector3& v, const Matrix4& m) {
    return Vector3(v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0) + m(3, 0),
                   v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1) + m(3, 1),
                   v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2) + m(3, 2));
}

// A flat particle's orientation is the same for every particle of the emitter: made again only when the
// rotation minimum it was made from changed.
void PeRefreshFlatOrientation(Quaternion& orientation, float& madeFrom, float rotationMin) {
    if (madeFrom == rotationMin) return;
    orientation.SetEuler(rotationMin, rotationMin, rotationMin);
    madeFrom = rotationMin;
}

// Float to int, saturating (NaN gives 0).
int32_t PeTruncate(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

// The spawn volume's settings, scaled once for a batch rather than once per particle.
struct ParticleSpawnVolume {
    int32_t mShape = 1;
    bool mbSlotDivides = false;  // a maximum of at least 2: the slot's place is slot / (maximum - 1)
    float mSlotDivisor = 1.0f;
    float mThickness = 0.0f;
    Vector3 mSweep, mRandomization;
    Vector3 mSize;  // half the volume for a box
    Vector3 mOffset, mLocal;
};

ParticleSpawnVolume ParticleEmitter::_SpawnVolume(float agentScale) const {
    ParticleSpawnVolume v;
    v.mShape = mSpawnShape;
    v.mbSlotDivides = mMaxParticles >= 2;
    v.mSlotDivisor = static_cast<float>(mMaxParticles - 1);
    v.mThickness = mSpawnVolumeThickness;
    v.mSweep = mSpawnVolumeSweep;
    v.mRandomization = mSpawnVolumeRand;
    v.mSize = mSpawnVolumeSize * mEffectiveEffectScale;
    if (mSpawnShape == 1) v.mSize = v.mSize * 0.5f;
    v.mOffset = mSpawnVolumeOffset * mEffectiveEffectScale;
    v.mLocal = mLocalPosition * agentScale;
    return v;
}

namespace {

// A point of the volume for the particle of spawn slot `slot`: the draws in a fixed order per shape.
[[gnu::always_inline]] inline Vector3 PeDrawSpawnPosition(const ParticleSpawnVolume& v, int32_t slot, PeDraws& g) {
    const Vector3& S = v.mSweep;
    const Vector3& Rz = v.mRandomization;
    const float T = v.mThickness;
    const float l = v.mbSlotDivides ? static_cast<float>(slot) / v.mSlotDivisor : static_cast<float>(slot);
    Vector3 point(0, 0, 0);
    auto walk = [l](float sweep, float random, float u) __attribute__((always_inline)) {
        const float x = sweep * l * (1.0f - random) + sweep * u * random;
        // What fmod gives for values already in [0, 1), without its call.
        return x >= 0.0f && x < 1.0f ? x : std::fmod(x, 1.0f);
    };
    switch (v.mShape) {
        case 1: {
            // Each axis in turn, then one axis (drawn) snapped toward a face by the thickness.
            float axes[3];
            axes[0] = (walk(S.x, Rz.x, PeUnit(g)) - 0.5f) * 2.0f;
            axes[1] = (walk(S.y, Rz.y, PeUnit(g)) - 0.5f) * 2.0f;
            axes[2] = (walk(S.z, Rz.z, PeUnit(g)) - 0.5f) * 2.0f;
            const uint32_t k = g.Xor128() % 3u;
            const float sweep = k == 0 ? S.x : k == 1 ? S.y : S.z;
            const float random = k == 0 ? Rz.x : k == 1 ? Rz.y : Rz.z;
            const float side = std::floor(0.5f + walk(sweep, random, PeUnit(g)));
            axes[k] = (1.0f - T) * 2.0f * (side - 0.5f) + T * axes[k];
            point = Vector3(axes[0], axes[1], axes[2]);
            break;
        }
        case 2: {
            const float azimuth = (kTwoPi * l * (1.0f - Rz.x) + kTwoPi * PeUnit(g) * Rz.x) * S.x;
            const float cosine = 2.0f * S.z * ((1.0f - Rz.z) * l + Rz.z * PeUnit(g)) - 1.0f;
            const float polar = std::acos(cosine);
            const float r = (1.0f - T) + T * walk(S.y, Rz.y, PeUnit(g));
            const float sinPolar = std::sin(polar);
            const Vector3 p(std::sin(azimuth) * sinPolar, sinPolar * std::cos(azimuth), std::cos(polar));
            const float lengthSquared = p.LengthSquared();
            point = lengthSquared - 1e-20f < 0.0f ? p * r : p * (r / std::sqrt(lengthSquared));
            break;
        }
        case 3: {
            const float azimuth = (kTwoPi * l * (1.0f - Rz.x) + kTwoPi * PeUnit(g) * Rz.x) * S.x;
            const float height =
                (2.0f * S.z * l - 1.0f) * (1.0f - Rz.z) + (2.0f * S.z * PeUnit(g) - 1.0f) * Rz.z;
            const float r = (1.0f - T) + T * walk(S.y, Rz.y, PeUnit(g));
            point = Vector3(std::sin(azimuth) * r, std::cos(azimuth) * r, height);
            break;
        }
        default:
            break;
    }
    return v.mLocal + point * v.mSize + v.mOffset;
}

}  // namespace

void ParticleEmitter::Update(float dt) {
    ParticleEmitterState* state = mpState.get();
    if (state == nullptr || !mpAgent) return;
    // 1. The clock.
    float dtS = state->mTimeScale * dt;
    state->mTime += dtS;
    state->mEmitterVelocity = Vector3(0, 0, 0);
    mEffectiveEffectScale = mEffectScale;
    // 2. The agent scale: that of the agent's mesh, or of the mesh of the agent it hangs below.
    const float agentScale = mbInheritAgentScale ? _InheritedAgentScale() : 1.0f;
    mEffectiveEffectScale *= agentScale;
    // 3. The target agent: searched while none is held, forgotten when no agent has the name. Its position
    // is taken here for the bucket's jobs, which run no scene-graph getter.
    if (!state->mpTargetAgent.get() && state->mTargetAgentName.length() != 0) {
        Ptr<Agent> target = Agent::FindAgent(Symbol(state->mTargetAgentName));
        if (target)
            state->mpTargetAgent = target.get();
        else
            state->mTargetAgentName = String();
    }
    if (Agent* target = state->mpTargetAgent.get()) {
        state->mTargetPosition = target->GetWorldPosition();
        state->mbTargetValid = true;
    } else {
        state->mbTargetValid = false;
    }
    // 4-5. The transform.
    Vector3 teleport(0, 0, 0);
    if (mbTransformDirty) {
        const Vector3 p = mpAgent->GetWorldPosition();
        const Vector3 d = p - mPrevWorldPosition;
        if (dt > 0.0f) {
            state->mEmitterVelocity = d * (1.0f / dt);
            if (mTeleportThreshold >= 0.0f && state->mEmitterVelocity.Length() > mTeleportThreshold)
                teleport = d;
        }
        mPrevWorldPosition = p;
        const Transform world = mpAgent->GetWorldTransform();
        if (Node* node = mpAgent->GetNode()) {
            if ((node->mFlags & Node::eGlobalXformValid) == 0) node->CalcGlobalPosAndQuat();
            mWorldForward = Vector3::Forward * node->mGlobalXform.mRot;
        } else {
            mWorldForward = Vector3::Forward * world.mRot;
        }
        MatrixTransformation(state->mWorldMatrix, 1.0f, world.mRot, world.mTrans);
        const Quaternion inverse = world.mRot.Conjugate();
        MatrixTransformation(state->mInverseWorldMatrix, 1.0f, inverse, (-world.mTrans) * inverse);
        mbTransformDirty = false;
    }
    state->mTeleportOffset = teleport;
    // The camera-angle fade of the buckets' jobs reads the position of the previous frame.
    state->mPrevWorldPosition = mPrevWorldPosition;
    // 6.
    if (!mbEnabled) {
        mbStarted = false;
        return;
    }
    // 7. The end of a burst: "Emitter - Enabled" keeps its value.
    if (mSpawnBurstDuration >= 0.0f && mBurstElapsed > mSpawnBurstDuration) {
        if (!(state->mGlobalLifeUpdate > 0.0f)) return;
        SetEnabled(false);
        return;
    }
    // 8. Both resources.
    if (mBucketParams.mhParticleSprite.GetHandleObjectInfo() == nullptr) return;
    ParticleProperties* properties = mBucketParams.mhParticleProperties.GetObject();
    ParticleSprite* sprite = mBucketParams.mhParticleSprite.GetObject();
    if (properties == nullptr || sprite == nullptr) return;
    // 10-11. Quality, lists, light group.
    const int32_t quality = static_cast<int32_t>(RenderConfiguration::GetQuality());
    if (quality != mBucketParams.mQuality) {
        mBucketParams.mQuality = quality;
        _SetBucketDirty();
    }
    if (mPropertyAnimationIndices.GetSize() == 0) _UpdatePropAnimations(properties);
    if (mSpriteAnimationIndices.GetSize() == 0) _UpdateSpriteAnimations(sprite);
    if (mbLightGroupDirty) _UpdateLightGroup();
    // 12. Rate and estimate.
    const int32_t M = mMaxParticles;
    const float R = mSpawnRate, B = mSpawnBurstDuration, Lmax = mLifespanMax, G = state->mGlobalLifeUpdate;
    const bool countRule = M > 0 && R < 0.0f;
    float rate;
    int32_t estimate;
    if (countRule) {
        estimate = M;
        rate = (B > 0.0f && B < Lmax) ? static_cast<float>(M) / B : static_cast<float>(M) / Lmax * G;
    } else {
        if (!(R > 0.0f)) return;
        rate = R * G;
        estimate = PeTruncate(Lmax * rate);
        if (estimate <= 0) return;
    }
    // 13. The bucket.
    if (mpBucket != nullptr) {
        mpBucket->AddEstimatedParticleCount(estimate - mEstimatedParticleCount);
    } else if (mpParticleManager != nullptr) {
        mpBucket = mpParticleManager->GetBucketForParams(mBucketParams);
        if (mpBucket == nullptr) return;
        mpBucket->AddEmitter();
        mpBucket->AddEstimatedParticleCount(estimate);
    } else {
        return;
    }
    mEstimatedParticleCount = estimate;
    // 14-15. Pre-roll and delay.
    if (!mbStarted) {
        if (mbPreRoll) dtS += Lmax;
        mbStarted = true;
    }
    mTimeSinceEnabled += dtS;
    if (mTimeSinceEnabled < mSpawnDelay) return;
    // 16-17. Accumulation.
    if (B < 0.0f) {
        mSpawnAccumulator += rate * dtS;
    } else if (B < 0.000001f) {
        mSpawnAccumulator = static_cast<float>(estimate);
        mBurstElapsed = 1.0f;
        mBurstProgress = 1.0f;
    } else {
        const float burstRate = countRule ? rate : rate / B;
        mSpawnAccumulator += burstRate * dtS;
        mBurstElapsed += dtS;
        mBurstProgress = std::min(mBurstElapsed / B, 1.0f);
    }
    if (countRule && mSpawnAccumulator > static_cast<float>(M)) mSpawnAccumulator = static_cast<float>(M);
    // 18-19. The batch: no more than the scratch memory and the bucket's budget hold.
    int32_t n = PeTruncate(mSpawnAccumulator);
    if (n <= 0) return;
    const int room = ParticleBucket::kMaxParticles - mpBucket->GetParticleCount();
    const int fits = (Memory::GetTempBufferSize() - 16) / static_cast<int>(sizeof(ParticleSpawnParams));
    const int32_t batch = std::min({n, std::max(room, 0), std::max(fits, 0)});
    const int marker = Memory::GetTempBufferMarker();
    auto* records = batch > 0 ? static_cast<ParticleSpawnParams*>(Memory::AllocTempBuffer(
                                    static_cast<uint32_t>(batch) * sizeof(ParticleSpawnParams), 16))
                              : nullptr;
    if (records == nullptr) {
        // Nothing fits this frame: the owed particles wait, as many as the bucket could ever take.
        if (mSpawnAccumulator > static_cast<float>(ParticleBucket::kMaxParticles))
            mSpawnAccumulator = static_cast<float>(ParticleBucket::kMaxParticles);
        Memory::SetTempBufferMarker(marker);
        return;
    }
    const float step = dtS / mSpawnAccumulator;
    float remaining = dtS;
    int32_t written = 0;
    Quaternion reserved;
    reserved.SetEuler(kDegreesToRadians, 0.0f, 0.0f);
    const bool is3D = mpBucket->Is3D();
    if (!is3D) PeRefreshFlatOrientation(mFlatOrientation, mFlatOrientationAngle, mRotationMin);
    const int cells = sprite->mTextureX * sprite->mTextureY;
    const Matrix4 world = state->mWorldMatrix;
    const Vector3 origin = PeTransformPoint(Vector3(0, 0, 0), world);
    const Vector3 inherited = state->mEmitterVelocity * mInheritVelocity;
    const PeModulo propertyPick(static_cast<uint32_t>(mPropertyAnimationIndices.GetSize()));
    const PeModulo spritePick(static_cast<uint32_t>(mSpriteAnimationIndices.GetSize()));
    const PeModulo cellPick(static_cast<uint32_t>(cells > 0 ? cells : 1));
    const ParticleSpawnVolume volume = _SpawnVolume(agentScale);
    // Only random colours draw: any other colour is the same for the whole batch.
    const bool colourDrawn = mColors.size() >= 2 && (mColorType == 2 || mColorType == 3);
    PeDraws g = Random::Global::gtRand;
    const Color batchColour = colourDrawn ? Color::White : _DrawSpawnColor(g);
    // The batch's running place and count live in locals, stored back after it.
    float accumulator = mSpawnAccumulator;
    int32_t slot = mSpawnSlot;
    // Skipped particles use up their places too, so at most one batch of places is walked per update.
    for (int32_t k = 0; k < batch; ++k) {
        accumulator -= 1.0f;
        const float life = PeLerp(mLifespanMin, mLifespanMax, PeUnit(g));
        const float scale = PeLerp(mScaleMin, mScaleMax, PeUnit(g)) * mEffectiveEffectScale;
        remaining -= step;
        if (life <= remaining || scale <= 0.0f) continue;
        Vector3 position = PeDrawSpawnPosition(volume, slot, g);
        const Vector3 direction = _DrawSpawnDirection(position, g);
        const float intensity = PeLerp(mIntensityMin, mIntensityMax, PeUnit(g));
        const float alpha = PeLerp(mAlphaMin, mAlphaMax, PeUnit(g));
        Color color = colourDrawn ? _DrawSpawnColor(g) : batchColour;
        color.r *= intensity;
        color.g *= intensity;
        color.b *= intensity;
        color.a *= alpha;
        const float bounce = PeLerp(mBounceMin, mBounceMax, PeUnit(g));
        const float speed = PeLerp(mSpeedMin, mSpeedMax, PeUnit(g)) * mEffectiveEffectScale;
        // Every field is set below; the record is made in a local (which nothing else can reach, so its
        // members stay in registers) and copied into the scratch memory, which holds no records yet.
        ParticleSpawnParams rec;
        const uint32_t propDraw = g.Xor128();
        rec.mPropertyAnimationIndex = mPropertyAnimationIndices[static_cast<int>(propertyPick.Of(propDraw))];
        const uint32_t spriteDraw = g.Xor128();
        if (mSpriteAnimationType == 1)
            rec.mSpriteAnimationIndex = mSpriteAnimationIndices[static_cast<int>(spritePick.Of(spriteDraw))];
        else
            rec.mSpriteAnimationIndex = cells > 0 ? -static_cast<int32_t>(cellPick.Of(spriteDraw)) : 0;
        _DrawSpawnRotation(rec, life, is3D, g);
        if (mbLocalSpace) {
            rec.mVelocity = direction * speed;
        } else {
            const Vector3 turned = PeTransformPoint(direction, world) - origin;
            rec.mVelocity = (turned + inherited) * speed;
            position = PeTransformPoint(position, world);
        }
        rec.mPosition = position;
        const int index = rec.mSpriteAnimationIndex;
        if (index >= 0 && index < sprite->mAnimations.GetSize() && mSpriteAnimationCycles > 0.0f)
            rec.mSpriteFrameRate =
                (static_cast<float>(sprite->mAnimations[index].mFrameCount) * mSpriteAnimationCycles -
                 (mBucketParams.mbSmoothAnimation ? 1.0f : 0.0f)) /
                life;
        else
            rec.mSpriteFrameRate = mSpriteFrameRate;
        rec.mpEmitterState = state;
        rec.mColor = color;
        rec.mReservedRotation = reserved;
        rec.mSize = Vector2(scale * mScaleX, scale * mScaleY);
        rec.mLifespan = life;
        rec.mBounce = bounce;
        rec.mScaleBySpeed = mScaleBySpeed;
        rec.mSpawnAge = remaining;
        new (&records[written]) ParticleSpawnParams(rec);
        ++written;
        const int64_t next = static_cast<int64_t>(slot) + 1;
        slot = M >= 1 ? static_cast<int32_t>(next >= 0 && next < M ? next : next % M) : 0;
    }
    mSpawnAccumulator = accumulator;
    mSpawnSlot = slot;
    Random::Global::gtRand = g;
    if (mSpawnAccumulator > static_cast<float>(ParticleBucket::kMaxParticles))
        mSpawnAccumulator = static_cast<float>(ParticleBucket::kMaxParticles);
    // 21. Only what the bucket took counts.
    if (written > 0) {
        const int appended = mpBucket->SpawnParticles(records, written);
        if (appended > 0) {
            mSpawnCounter += appended;
            state->AddLiveParticles(appended);
        }
    }
    Memory::SetTempBufferMarker(marker);
}

float ParticleEmitter::_InheritedAgentScale() const {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    RenderObject_Mesh* mesh = node != nullptr ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
    if (mesh == nullptr && mpAgent) {
        PropertySet* runtime = mpAgent->GetRuntimeProps();
        const LocationInfo* location =
            runtime != nullptr ? runtime->FindKeyValue<LocationInfo>(Scene::kSceneLocationInfo) : nullptr;
        if (location != nullptr && location->mAttachmentAgent.length() != 0) {
            Node* attach = location->GetAttachNode();
            Node* owner = attach != nullptr && attach->mpAgent != nullptr ? attach->mpAgent->GetNode() : nullptr;
            if (owner != nullptr) mesh = owner->GetObjData<RenderObject_Mesh>(Symbol(), false);
        }
    }
    return mesh != nullptr ? mesh->mObjectScale * mesh->mAxisScale.y : 1.0f;
}

Vector3 ParticleEmitter::_ComputeSpawnPosition(float agentScale) {
    return PeDrawSpawnPosition(_SpawnVolume(agentScale), mSpawnSlot, Random::Global::gtRand);
}

[[gnu::always_inline]] Vector3 ParticleEmitter::_DrawSpawnDirection(const Vector3& p, PeDraws& g) {
    const float c = mConeCosine + (1.0f - mConeCosine) * PeUnit(g);
    const float phi = PeUnit(g) * kTwoPi;
    const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
    Vector3 d(mConeRatioX * std::cos(phi) * s, mConeRatioY * std::sin(phi) * s, c);
    const float dl = d.LengthSquared();
    if (dl - 1e-20f >= 0.0f) d = d * (1.0f / std::sqrt(dl));
    const float pl = p.LengthSquared();
    const Vector3 q = pl - 1e-20f >= 0.0f ? p * (1.0f / std::sqrt(pl)) : p;
    return d + (q - d) * mSpawnDirFromPos;
}

Vector3 ParticleEmitter::_ComputeSpawnDirection(const Vector3& p) {
    return _DrawSpawnDirection(p, Random::Global::gtRand);
}

[[gnu::always_inline]] Color ParticleEmitter::_DrawSpawnColor(PeDraws& g) {
    const int N = static_cast<int>(mColors.size());
    if (N == 0) return Color::White;
    auto at = [this](int i) {
        auto it = mColors.begin();
        std::advance(it, i);
        return *it;
    };
    if (N == 1) return at(0);
    const float c = static_cast<float>(N - 1) - 0.000001f;
    // The lerped index stays inside 0..N-2 whatever the draw or the progress.
    auto lerped = [&](float t) {
        int k = static_cast<int>(std::floor(t));
        k = std::clamp(k, 0, N - 2);
        const Color a = at(k), b = at(k + 1);
        return a + (b - a) * (t - static_cast<float>(k));
    };
    switch (mColorType) {
        case 2:
            return lerped(c * PeUnit(g));
        case 3: {
            const int k = std::clamp(static_cast<int>(std::floor(c * PeUnit(g) + 0.5f)), 0, N - 1);
            return at(k);
        }
        case 4:
            if (!(mSpawnBurstDuration > 0.0f)) return at(0);
            return lerped(c * mBurstProgress);
        default:
            return at(0);
    }
}

Color ParticleEmitter::_ComputeSpawnColor() {
    return _DrawSpawnColor(Random::Global::gtRand);
}

[[gnu::always_inline]] void ParticleEmitter::_DrawSpawnRotation(ParticleSpawnParams& rec, float life, bool is3D,
                                                                PeDraws& g) {
    if (!is3D) {
        float rotation =
            mRotationMin != mRotationMax ? PeLerp(mRotationMin, mRotationMax, PeUnit(g)) : mRotationMin;
        rotation *= mRotationScalar.x;
        float speed = mRotationSpeedMin != mRotationSpeedMax
                          ? PeLerp(mRotationSpeedMin, mRotationSpeedMax, PeUnit(g))
                          : mRotationSpeedMin;
        if (mbRotationRandomDirection && PeUnit(g) > 0.5f) speed = -speed;
        rec.mRotation = rotation;
        rec.mRotationSpeed = speed * mRotationSpeedScalar.x / life;
        // The same for every particle of the emitter: brought up to date before the batch.
        rec.mOrientation = mFlatOrientation;
        rec.mAngularVelocity = Vector3(mRotationSpeedMin, mRotationSpeedMin, mRotationSpeedMin);
        return;
    }
    Quaternion base;
    if (mbRotationUsesEmitterDirection) base = mpAgent->GetWorldQuaternion();
    // Inlined: a call given the generator's address would keep the batch's copy of it out of registers for
    // the whole batch, every shape and layout.
    auto range = [&g](float lo, float hi) __attribute__((always_inline)) {
        if (lo == hi) return Vector3(lo, lo, lo);
        const float x = PeLerp(lo, hi, PeUnit(g));
        const float y = PeLerp(lo, hi, PeUnit(g));
        const float z = PeLerp(lo, hi, PeUnit(g));
        return Vector3(x, y, z);
    };
    const Vector3 r = range(mRotationMin, mRotationMax) * mRotationScalar;
    Vector3 sp = range(mRotationSpeedMin, mRotationSpeedMax) * mRotationScalar;
    if (mbRotationRandomDirection) {
        if (PeUnit(g) > 0.5f) sp.x = -sp.x;
        if (PeUnit(g) > 0.5f) sp.y = -sp.y;
        if (PeUnit(g) > 0.5f) sp.z = -sp.z;
    }
    rec.mAngularVelocity = (sp * mRotationSpeedScalar) * (1.0f / life);
    Quaternion euler;
    euler.SetEuler(r.x, r.y, r.z);
    rec.mOrientation = base * euler;
    rec.mRotation = mRotationMin;
    rec.mRotationSpeed = mRotationSpeedMin;
}

void ParticleEmitter::_ComputeSpawnRotation(ParticleSpawnParams& rec, float life, bool is3D) {
    if (!is3D) PeRefreshFlatOrientation(mFlatOrientation, mFlatOrientationAngle, mRotationMin);
    _DrawSpawnRotation(rec, life, is3D, Random::Global::gtRand);
}

void ParticleEmitter::_UpdatePropAnimations(const ParticleProperties* properties) {
    mPropertyAnimationIndices.Clear(0);
    if (!mPropertyAnimations.empty()) {
        for (const Symbol& name : mPropertyAnimations) {
            const int index = properties->GetIndexForAnimation(name);
            if (index != -1) mPropertyAnimationIndices.Push_Back(index);
        }
    } else {
        for (int i = 0; i < properties->mAnimations.GetSize(); ++i) mPropertyAnimationIndices.Push_Back(i);
    }
    if (mPropertyAnimationIndices.GetSize() == 0) mPropertyAnimationIndices.Push_Back(0);
}

void ParticleEmitter::_UpdateSpriteAnimations(const ParticleSprite* sprite) {
    mSpriteAnimationIndices.Clear(0);
    if (!mSpriteAnimations.empty()) {
        for (const Symbol& name : mSpriteAnimations) {
            const int index = sprite->GetIndexForAnimation(name);
            if (index != -1) mSpriteAnimationIndices.Push_Back(index);
        }
    } else {
        for (int i = 0; i < sprite->mAnimations.GetSize(); ++i) mSpriteAnimationIndices.Push_Back(i);
    }
    if (mSpriteAnimationIndices.GetSize() == 0) mSpriteAnimationIndices.Push_Back(0);
}

void ParticleEmitter::_UpdateLightGroup() {
    const Symbol name = mbLightingEnable ? mLightGroup : Symbol();
    if (!(name == mBucketParams.mLightGroup)) {
        mBucketParams.mLightGroup = name;
        _SetBucketDirty();
    }
    mbLightGroupDirty = false;
}

int ParticleEmitter::GetNumActiveParticles() const {
    return mpState ? mpState->GetLiveParticleCount() : 0;
}

int ParticleEmitter::GetAndResetSpawnCounter() {
    const int count = mSpawnCounter;
    mSpawnCounter = 0;
    return count;
}

Matrix4 ParticleEmitter::GetWorldMatrix() const {
    return mpState ? mpState->mWorldMatrix : Matrix4();
}

void ParticleEmitter::ToggleParticleDebugRender(int mode) {
    if (mode == 1 || (mode != 0 && mBucketParams.mBlendMode != 0)) {
        if (mBucketParams.mBlendMode != 0) {
            mBucketParams.mBlendMode = 0;
            _SetBucketDirty();
        }
        return;
    }
    if (mpPropertySet == nullptr) return;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    mpPropertySet->GetKeyInfo(kPropKeyBlendMode, info, holder, PropertySet::eKeySearchParents);
    if (info != nullptr) mpPropertySet->MarkModified(PropertySet::eModValueChanged, mpPropertySet, info);
}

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

int ParticleEmitter::GetBlendMode() const {
    return mBucketParams.mBlendMode;
}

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

void ParticleEmitter::SetKillParticlesOnDisable(bool kill) {
    mbKillParticlesOnDisable = kill;
}

void ParticleEmitter::SetLocalSpace(bool local) {
    if (local == mbLocalSpace) return;
    mbLocalSpace = local;
    mBucketParams.mpLocalState = local ? mpState : Ptr<ParticleEmitterState>();
    _SetBucketDirty();
}

void ParticleEmitter::SetInheritAgentScale(bool inherit) {
    mbInheritAgentScale = inherit;
}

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

void ParticleEmitter::SetSpawnRate(float rate) {
    mSpawnRate = rate;
}
void ParticleEmitter::SetSpawnDelay(float delay) {
    mSpawnDelay = delay;
}
void ParticleEmitter::SetMaxParticles(int count) {
    mMaxParticles = count;
}
void ParticleEmitter::SetSpawnBurstDuration(float duration) {
    mSpawnBurstDuration = duration;
}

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

void ParticleEmitter::SetSpawnShape(const EnumEmitterSpawnShape& shape) {
    mSpawnShape = shape.mVal;
}
void ParticleEmitter::SetSpawnVolumeSize(const Vector3& size) {
    mSpawnVolumeSize = size;
}
void ParticleEmitter::SetSpawnVolumeOffset(const Vector3& offset) {
    mSpawnVolumeOffset = offset;
}
void ParticleEmitter::SetSpawnVolumeSweep(const Vector3& sweep) {
    mSpawnVolumeSweep = sweep;
}
void ParticleEmitter::SetSpawnVolumeRand(const Vector3& randomization) {
    mSpawnVolumeRand = randomization;
}
void ParticleEmitter::SetSpawnVolumeThickness(float thickness) {
    mSpawnVolumeThickness = thickness;
}
void ParticleEmitter::SetSpawnDirFromPos(float amount) {
    mSpawnDirFromPos = amount;
}
void ParticleEmitter::SetSpawnRandInit(bool randomize) {
    mbSpawnRandInit = randomize;
}
void ParticleEmitter::SetLocalPosition(const Vector3& position) {
    mLocalPosition = position;
}

void ParticleEmitter::SetGlobalAcceleration(const Vector3& acceleration) {
    if (mpState) mpState->mGlobalAcceleration = acceleration;
}

void ParticleEmitter::SetLifespanMin(float lifespan) {
    mLifespanMin = lifespan;
}
void ParticleEmitter::SetLifespanMax(float lifespan) {
    mLifespanMax = lifespan;
}
void ParticleEmitter::SetSpeedMin(float speed) {
    mSpeedMin = speed;
}
void ParticleEmitter::SetSpeedMax(float speed) {
    mSpeedMax = speed;
}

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

void ParticleEmitter::SetScaleMin(float scale) {
    mScaleMin = scale;
}
void ParticleEmitter::SetScaleMax(float scale) {
    mScaleMax = scale;
}
void ParticleEmitter::SetRotationMin(float degrees) {
    mRotationMin = degrees * kDegreesToRadians;
}
void ParticleEmitter::SetRotationMax(float degrees) {
    mRotationMax = degrees * kDegreesToRadians;
}
void ParticleEmitter::SetRotationScalar(const Vector3& scalar) {
    mRotationScalar = scalar;
}
void ParticleEmitter::SetRotationSpeedMin(float degrees) {
    mRotationSpeedMin = degrees * kDegreesToRadians;
}
void ParticleEmitter::SetRotationSpeedMax(float degrees) {
    mRotationSpeedMax = degrees * kDegreesToRadians;
}
void ParticleEmitter::SetRotationSpeedScalar(const Vector3& scalar) {
    mRotationSpeedScalar = scalar;
}
void ParticleEmitter::SetIntensityMin(float intensity) {
    mIntensityMin = intensity;
}
void ParticleEmitter::SetIntensityMax(float intensity) {
    mIntensityMax = intensity;
}
void ParticleEmitter::SetAlphaMin(float alpha) {
    mAlphaMin = alpha;
}
void ParticleEmitter::SetAlphaMax(float alpha) {
    mAlphaMax = alpha;
}
void ParticleEmitter::SetColorType(const EnumEmitterColorType& type) {
    mColorType = type.mVal;
}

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

void ParticleEmitter::SetFrameRate(float rate) {
    mSpriteFrameRate = rate;
}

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

void ParticleEmitter::SetInheritVelocity(float amount) {
    mInheritVelocity = amount;
}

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

void ParticleEmitter::SetUseAgentVisibility(bool use) {
    mbUseAgentVisibility = use;
}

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

void ParticleEmitter::SetScaleBySpeed(float amount) {
    mScaleBySpeed = amount;
}
void ParticleEmitter::SetSpriteAnimationType(const EnumEmitterSpriteAnimationType& type) {
    mSpriteAnimationType = type.mVal;
}
void ParticleEmitter::SetSpriteAnimationCycles(float cycles) {
    mSpriteAnimationCycles = cycles;
}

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

void ParticleEmitter::SetBounceMin(float bounce) {
    mBounceMin = bounce;
}
void ParticleEmitter::SetBounceMax(float bounce) {
    mBounceMax = bounce;
}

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

void ParticleEmitter::SetTeleportThreshold(float speed) {
    mTeleportThreshold = speed;
}

void ParticleEmitter::SetTimeScale(float scale) {
    if (mpState) mpState->mTimeScale = scale > 0.0f ? scale : 0.0f;
}

void ParticleEmitter::SetPreRollEnabled(bool preRoll) {
    mbPreRoll = preRoll;
}
void ParticleEmitter::SetRotationRndDirEnabled(bool random) {
    mbRotationRandomDirection = random;
}
void ParticleEmitter::SetRotationUseEmitDir(bool use) {
    mbRotationUsesEmitterDirection = use;
}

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
