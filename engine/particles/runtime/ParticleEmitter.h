#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Node.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "particles/BlendMode.h"
#include "particles/ParticleEnums.h"
#include "particles/runtime/ParticleBucket.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class ParticleBucket;
class ParticleManager;
class ParticleProperties;
class ParticleSprite;
class ParticleEmitterState;
struct ParticleSpawnVolume;
class PropertySet;
class ResourceConcreteLocation;
class Scene;
void PtrModifyRefCount(Agent* agent, int delta);
void PtrModifyRefCount(Scene* scene, int delta);
void PtrModifyRefCount(ParticleEmitterState* state, int delta);

// The agent module that makes its agent emit particles. Its 93 "Emitter - " keys drive one setter each; the
// setters keep the spawn settings, fill the bucket key (the parameters by which the manager picks the bucket)
// and write the state block that the bucket reads while it simulates and draws. Owned by the agent's node as
// object data (or by a visual-effect group); main thread. Not copyable: a copy would stand in the manager's
// list and the node's listeners in the original's place. Test doubles may replace the frame step.
class ParticleEmitter : public NodeListener, public ListNode<ParticleEmitter, 0> {
public:
    static constexpr char kMetaTypeName[] = "ParticleEmitter";
    static constexpr int kKeyCount = 93;

    // The keys in the defaults file's order.
    static const Symbol kPropKeyEnabled;
    static const Symbol kPropKeyKillParticlesOnDisable;
    static const Symbol kPropKeyLocalSpace;
    static const Symbol kPropKeyInheritAgentScale;
    static const Symbol kPropKeyEffectScale;
    static const Symbol kPropKeyAlphaRef;
    static const Symbol kPropKeyRenderDepthTest;
    static const Symbol kPropKeyGlobalAlpha;
    static const Symbol kPropKeyGlobalCameraAngleAlpha;
    static const Symbol kPropKeyGlobalCameraAngleAlphaFO;
    static const Symbol kPropKeyGlobalColorCorrection;
    static const Symbol kPropKeyGlobalSpeedWeight;
    static const Symbol kPropKeyGlobalTint;
    static const Symbol kPropKeyTargetAgent;
    static const Symbol kPropKeySpawnRate;
    static const Symbol kPropKeySpawnDelay;
    static const Symbol kPropKeyMaxParticles;
    static const Symbol kPropKeySpawnBurstDuration;
    static const Symbol kPropKeySpawnAngle;
    static const Symbol kPropKeySpawnShape;
    static const Symbol kPropKeySpawnVolumeSize;
    static const Symbol kPropKeySpawnVolumeOffset;
    static const Symbol kPropKeySpawnVolumeSweep;
    static const Symbol kPropKeySpawnVolumeRand;
    static const Symbol kPropKeySpawnVolumeThickness;
    static const Symbol kPropKeySpawnDirFromPos;
    static const Symbol kPropKeySpawnRandInit;
    static const Symbol kPropKeyLocalPosition;
    static const Symbol kPropKeyGlobalAcceleration;
    static const Symbol kPropKeyLifespanMin;
    static const Symbol kPropKeyLifespanMax;
    static const Symbol kPropKeySpeedMin;
    static const Symbol kPropKeySpeedMax;
    static const Symbol kPropKeyRenderLayer;
    static const Symbol kPropKeyParticleProperties;
    static const Symbol kPropKeyPropertyAnimations;
    static const Symbol kPropKeyColor;
    static const Symbol kPropKeyParticleSprite;
    static const Symbol kPropKeyParticleSpriteAnimations;
    static const Symbol kPropKeyScaleX;
    static const Symbol kPropKeyScaleY;
    static const Symbol kPropKeyScaleMin;
    static const Symbol kPropKeyScaleMax;
    static const Symbol kPropKeyRotationMin;
    static const Symbol kPropKeyRotationMax;
    static const Symbol kPropKeyRotationScalar;
    static const Symbol kPropKeyRotationSpeedMin;
    static const Symbol kPropKeyRotationSpeedMax;
    static const Symbol kPropKeyRotationSpeedScalar;
    static const Symbol kPropKeyIntensityMin;
    static const Symbol kPropKeyIntensityMax;
    static const Symbol kPropKeyAlphaMin;
    static const Symbol kPropKeyAlphaMax;
    static const Symbol kPropKeyColorType;
    static const Symbol kPropKeyTriggerEnable;
    static const Symbol kPropKeyConstraintType;
    static const Symbol kPropKeyConstraintLength;
    static const Symbol kPropKeyFrameRate;
    static const Symbol kPropKeyBlendMode;
    static const Symbol kPropKeySortMode;
    static const Symbol kPropKeyLightGroup;
    static const Symbol kPropKeyParticleGroup;
    static const Symbol kPropKeyInheritVelocity;
    static const Symbol kPropKeyFaceDirection;
    static const Symbol kPropKeySmoothAnimation;
    static const Symbol kPropKeyLightingEnable;
    static const Symbol kPropKeyUseAgentVisibility;
    static const Symbol kPropKeyLowResolution;
    static const Symbol kPropKeySoftDepthTest;
    static const Symbol kPropKeyScaleBySpeed;
    static const Symbol kPropKeySpriteAnimationType;
    static const Symbol kPropKeySpriteAnimationCycles;
    static const Symbol kPropKeyNearFadeStart;
    static const Symbol kPropKeyNearFadeEnd;
    static const Symbol kPropKeyFarFadeStart;
    static const Symbol kPropKeyFarFadeEnd;
    static const Symbol kPropKeyBounceMin;
    static const Symbol kPropKeyBounceMax;
    static const Symbol kPropKeyGlobalForce;
    static const Symbol kPropKeyGlobalDrag;
    static const Symbol kPropKeyGlobalAttraction;
    static const Symbol kPropKeyGlobalBounce;
    static const Symbol kPropKeyGlobalLifeUpdate;
    static const Symbol kPropKeyTeleportThreshold;
    static const Symbol kPropKeyTimeScale;
    static const Symbol kPropKeyPreRollEnabled;
    static const Symbol kPropKeyRotationRndDirEnabled;
    static const Symbol kPropKeyRotationUseEmitDir;
    static const Symbol kPropKeyGeometryType;
    static const Symbol kPropKeyGeometryPivotX;
    static const Symbol kPropKeyGeometryPivotY;
    static const Symbol kPropKeyGeometryRotation;
    static const Symbol kPropKeyForceLinearDepthWrite;

    ParticleEmitter();
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;
    // Shuts down; the listener base then leaves the node.
    ~ParticleEmitter() override;

    // The module's 93 keys with their defaults, in the defaults file's order.
    static void FillModuleDefaults(PropertySet& defaults);
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    // Creates, binds and attaches an emitter when the agent's properties inherit the module set.
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    // Binds to the agent (scene, manager, node listener, a new state block) and to `props` (the agent's own
    // set when it yields none): one callback per key, then every setter runs once. Called once.
    void SetAgent(Agent* agent, Handle<PropertySet>& props);
    // The callback on the agent's "Runtime: Visible".
    void SetAgentVisible(bool visible);

    // Chooses or changes the bucket and spawns the frame's particles into it.
    virtual void Update(float frameTime);
    // Leaves the bucket, the agent's callbacks and the manager, and releases the state. Safe twice.
    virtual void Shutdown();

    // --- The setters, one per key ---
    void SetEnabled(bool enable);
    void SetKillParticlesOnDisable(bool kill);
    void SetLocalSpace(bool local);
    void SetInheritAgentScale(bool inherit);
    void SetEffectScale(float scale);
    void SetAlphaRef(float alphaRef);
    void SetRenderDepthTest(bool test);
    void SetGlobalAlpha(float alpha);
    void SetGlobalCameraAngleAlpha(float alpha);
    void SetGlobalCameraAngleAlphaFO(float falloff);
    void SetGlobalColorCorrection(float correction);
    void SetGlobalSpeedWeight(float weight);
    void SetGlobalTint(Color tint);
    void SetTargetAgent(String name);
    void SetSpawnRate(float rate);
    void SetSpawnDelay(float delay);
    void SetMaxParticles(int count);
    void SetSpawnBurstDuration(float duration);
    void SetSpawnAngle(const Vector2& angle);
    void SetSpawnShape(const EnumEmitterSpawnShape& shape);
    void SetSpawnVolumeSize(const Vector3& size);
    void SetSpawnVolumeOffset(const Vector3& offset);
    void SetSpawnVolumeSweep(const Vector3& sweep);
    void SetSpawnVolumeRand(const Vector3& randomization);
    void SetSpawnVolumeThickness(float thickness);
    void SetSpawnDirFromPos(float amount);
    void SetSpawnRandInit(bool randomize);
    void SetLocalPosition(const Vector3& position);
    void SetGlobalAcceleration(const Vector3& acceleration);
    void SetLifespanMin(float lifespan);
    void SetLifespanMax(float lifespan);
    void SetSpeedMin(float speed);
    void SetSpeedMax(float speed);
    void SetRenderLayer(int layer);
    void SetParticleProperties(const Handle<ParticleProperties>& properties);
    void SetParticlePropertyAnimations(const Set<Symbol>& names);
    void SetColors(const Set<Color>& colors);
    void SetParticleSprite(const Handle<ParticleSprite>& sprite);
    void SetParticleSpriteAnimations(const Set<Symbol>& names);
    void SetScaleX(float scale);
    void SetScaleY(float scale);
    void SetScaleMin(float scale);
    void SetScaleMax(float scale);
    void SetRotationMin(float degrees);
    void SetRotationMax(float degrees);
    void SetRotationScalar(const Vector3& scalar);
    void SetRotationSpeedMin(float degrees);
    void SetRotationSpeedMax(float degrees);
    void SetRotationSpeedScalar(const Vector3& scalar);
    void SetIntensityMin(float intensity);
    void SetIntensityMax(float intensity);
    void SetAlphaMin(float alpha);
    void SetAlphaMax(float alpha);
    void SetColorType(const EnumEmitterColorType& type);
    void SetTriggerEnable(const EnumEmitterTriggerEnable& trigger);
    void SetConstraintType(const EnumEmitterConstraintType& type);
    void SetConstraintLength(float length);
    void SetFrameRate(float rate);
    void SetBlendMode(const BlendMode& mode);
    void SetSortMode(const EnumParticleSortMode& mode);
    void SetLightGroup(const Symbol& group);
    void SetParticleGroup(const Symbol& group);
    void SetInheritVelocity(float amount);
    void SetFaceDirection(bool face);
    void SetSmoothAnimation(bool smooth);
    void SetLightingEnable(bool enable);
    void SetUseAgentVisibility(bool use);
    void SetLowResolution(bool low);
    void SetSoftDepthTest(bool soft);
    void SetScaleBySpeed(float amount);
    void SetSpriteAnimationType(const EnumEmitterSpriteAnimationType& type);
    void SetSpriteAnimationCycles(float cycles);
    void SetNearFadeStart(float distance);
    void SetNearFadeEnd(float distance);
    void SetFarFadeStart(float distance);
    void SetFarFadeEnd(float distance);
    void SetBounceMin(float bounce);
    void SetBounceMax(float bounce);
    void SetGlobalForce(float force);
    void SetGlobalDrag(float drag);
    void SetGlobalAttraction(float attraction);
    void SetGlobalBounce(float bounce);
    void SetGlobalLifeUpdate(float rate);
    void SetTeleportThreshold(float speed);
    void SetTimeScale(float scale);
    void SetPreRollEnabled(bool preRoll);
    void SetRotationRndDirEnabled(bool random);
    void SetRotationUseEmitDir(bool use);
    void SetGeometryType(const EnumParticleGeometryType& type);
    void SetGeometryPivotX(float pivot);
    void SetGeometryPivotY(float pivot);
    void SetGeometryRotation(float degrees);
    void SetForceLinearDepthWrite(bool force);

    bool GetEnabled() const { return mbEnabled; }
    // The state's live particles; the particles handed to the bucket since the last call (then 0).
    int GetNumActiveParticles() const;
    int GetAndResetSpawnCounter();
    Matrix4 GetWorldMatrix() const;
    // 1 draws with blend mode 0 ("Normal"); 0 brings back the property's blend mode at the next delivery of
    // property changes; 2 toggles between the two.
    void ToggleParticleDebugRender(int mode);

    // The update's working steps, each callable alone.
    Vector3 _ComputeSpawnPosition(float agentScale);
    Vector3 _ComputeSpawnDirection(const Vector3& localPosition);
    Color _ComputeSpawnColor();
    void _ComputeSpawnRotation(ParticleSpawnParams& record, float life, bool is3D);
    void _UpdatePropAnimations(const ParticleProperties* properties);
    void _UpdateSpriteAnimations(const ParticleSprite* sprite);
    void _UpdateLightGroup();
    // The mesh's global scale times the Y of its axis scale, for the agent's mesh or, without one, for the
    // mesh of the agent its location hangs below; 1 without a mesh.
    float _InheritedAgentScale() const;
    void SetVisible(bool visible);
    int GetBlendMode() const;

    void OnTransformChanged() override { mbTransformDirty = true; }
    // Leaves the bucket (taking back this emitter's estimate); the next spawning update asks for another.
    void _SetBucketDirty();
    void _SetLightGroupDirty() { mbLightGroupDirty = true; }
    void _UpdateNearFadeRange();
    void _UpdateFarFadeRange();

    // Read by tests and the visual-effect group.
    ParticleEmitterState* GetState() const { return mpState.get(); }
    ParticleBucket* GetBucket() const { return mpBucket; }
    const ParticleBucketParams& GetBucketParams() const { return mBucketParams; }
    ParticleManager* GetParticleManager() const { return mpParticleManager; }
    Agent* GetAgent() const { return mpAgent.get(); }
    PropertySet* GetPropertySet() const { return mpPropertySet; }
    const Set<Color>& GetColors() const { return mColors; }
    const Set<Symbol>& GetSpriteAnimations() const { return mSpriteAnimations; }
    float GetConeCosine() const { return mConeCosine; }
    float GetConeRatioX() const { return mConeRatioX; }
    float GetConeRatioY() const { return mConeRatioY; }
    float GetSpawnAccumulator() const { return mSpawnAccumulator; }
    float GetRotationMin() const { return mRotationMin; }
    float GetSpawnRate() const { return mSpawnRate; }
    float GetEffectScale() const { return mEffectScale; }
    float GetEffectiveEffectScale() const { return mEffectiveEffectScale; }
    int GetMaxParticles() const { return mMaxParticles; }
    bool GetLocalSpace() const { return mbLocalSpace; }
    bool IsLightGroupDirty() const { return mbLightGroupDirty; }
    bool IsTransformDirty() const { return mbTransformDirty; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

protected:
    // The working steps drawing from `draws` (the update's batch passes a copy of the engine's generator, kept
    // in registers). Inline, defined and used only in ParticleEmitter.cpp.
    // The spawn volume's settings for a batch, scaled by the effect and agent scales.
    inline ParticleSpawnVolume _SpawnVolume(float agentScale) const;
    inline Vector3 _DrawSpawnDirection(const Vector3& localPosition, Random::RandomNumberGenerator& draws);
    inline Color _DrawSpawnColor(Random::RandomNumberGenerator& draws);
    inline void _DrawSpawnRotation(ParticleSpawnParams& record, float life, bool is3D,
                                   Random::RandomNumberGenerator& draws);
    // Sets the enabled state as a visibility change asks, by the trigger.
    void _ApplyVisibility(bool visible);

    ParticleManager* mpParticleManager = nullptr;
    ParticleBucket* mpBucket = nullptr;
    Ptr<ParticleEmitterState> mpState;
    Ptr<Scene> mpScene;
    Ptr<Agent> mpAgent;
    PropertySet* mpPropertySet = nullptr;  // not owned
    Vector3 mPrevWorldPosition;
    Vector3 mWorldForward;
    ParticleBucketParams mBucketParams;
    int32_t mSpawnShape = 1;
    int32_t mColorType = 1;
    int32_t mTriggerEnable = 1;
    int32_t mSpriteAnimationType = 1;
    Vector3 mLocalPosition;
    Vector3 mSpawnVolumeSize;
    Vector3 mSpawnVolumeOffset;
    Vector3 mSpawnVolumeSweep;
    Vector3 mSpawnVolumeRand;
    float mSpawnVolumeThickness = 0.0f;
    float mSpawnDirFromPos = 0.0f;
    bool mbSpawnRandInit = true;
    Vector3 mRotationScalar;
    Vector3 mRotationSpeedScalar;
    Vector2 mSpawnAngle;
    Set<Symbol> mPropertyAnimations;
    Set<Color> mColors;
    Set<Symbol> mSpriteAnimations;
    DCArray<int> mPropertyAnimationIndices;
    DCArray<int> mSpriteAnimationIndices;
    float mScaleX = 0.0f;
    float mScaleY = 0.0f;
    Symbol mLightGroup;
    int32_t mEstimatedParticleCount = 0;
    int32_t mSpawnCounter = 0;
    int32_t mSpawnSlot = 0;
    int32_t mMaxParticles = 0;
    float mEffectScale = 1.0f;
    float mSpawnRate = 0.0f;
    float mSpawnDelay = 0.0f;
    float mSpawnBurstDuration = -1.0f;
    float mSpawnAccumulator = 0.0f;
    float mSpeedMin = 0.0f;
    float mSpeedMax = 0.0f;
    float mLifespanMin = 1.0f;
    float mLifespanMax = 1.0f;
    float mSpriteFrameRate = 0.0f;
    float mSpriteAnimationCycles = 1.0f;
    float mScaleMin = 1.0f;
    float mScaleMax = 1.0f;
    float mRotationMin = 0.0f;
    float mRotationMax = 0.0f;
    float mRotationSpeedMin = 0.0f;
    float mRotationSpeedMax = 0.0f;
    float mIntensityMin = 1.0f;
    float mIntensityMax = 1.0f;
    float mAlphaMin = 1.0f;
    float mAlphaMax = 1.0f;
    float mBounceMin = 1.0f;
    float mBounceMax = 1.0f;
    float mTeleportThreshold = -1.0f;
    float mInheritVelocity = 0.0f;
    float mScaleBySpeed = 0.0f;
    float mTimeSinceEnabled = 0.0f;
    float mBurstElapsed = 0.0f;
    float mBurstProgress = 0.0f;
    float mConeCosine = 1.0f;
    float mConeRatioX = 0.0f;
    float mConeRatioY = 0.0f;
    bool mbEnabled = false;
    bool mbAgentVisible = false;
    bool mbUseAgentVisibility = true;
    bool mbKillParticlesOnDisable = false;
    bool mbPreRoll = false;
    bool mbRotationRandomDirection = true;
    bool mbRotationUsesEmitterDirection = false;
    bool mbLocalSpace = false;
    bool mbInheritAgentScale = false;
    bool mbLightingEnable = false;
    bool mbTransformDirty = true;
    bool mbLightGroupDirty = true;
    bool mbStarted = false;
    float mEffectiveEffectScale = 1.0f;
    Vector3 mScaledVolumeSize;
    Vector3 mScaledVolumeOffset;
    // The orientation a flat particle is given, for the rotation minimum it was made from (NaN: none yet).
    Quaternion mFlatOrientation;
    float mFlatOrientationAngle = __builtin_nanf("");
};
