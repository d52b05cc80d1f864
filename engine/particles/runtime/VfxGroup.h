#pragma once

#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Color.h"
#include "foundation/math/Node.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "particles/ParticleEnums.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class ParticleEmitter;
class ParticleManager;
class PropertySet;
class ResourceConcreteLocation;
void PtrModifyRefCount(Agent* agent, int delta);

// The agent module that builds one visual effect from emitters and nested groups, each described by a
// property set listed in the group's own, and drives them as a whole: switching them on together, at random
// or in turn, restarting them, scaling them and pushing override values into them (an override removed, each
// emitter takes its own value back at the next delivery). Owned by the agent's node as object data, or by a
// parent group; main thread. Not copyable: the manager's list holds each group once. Test doubles may replace
// the frame step and the shutdown.
class VfxGroup : public NodeListener, public ListNode<VfxGroup, 0> {
public:
    static constexpr char kMetaTypeName[] = "VfxGroup";
    static constexpr int kKeyCount = 36;
    // Nested groups deeper than this below the module's group are refused.
    static constexpr int kMaxNestingDepth = 8;
    VH_DECLARE_ENGINE_CONSTANTS(VfxGroup)

    VfxGroup();
    VfxGroup(const VfxGroup&) = delete;
    VfxGroup& operator=(const VfxGroup&) = delete;
    // Deletes the emitters and nested groups (their callbacks first), then shuts down.
    ~VfxGroup() override;

    // The module's 36 keys with their defaults, in the defaults file's order.
    static void FillModuleDefaults(PropertySet& defaults);
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    // Creates, binds and attaches a group when the agent's properties inherit the module set.
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    // Binds to the agent and its particle manager, then to `props` (the agent's own set when it yields
    // none): one callback per key, then every setter runs once.
    void SetAgent(Agent* agent, Handle<PropertySet>& props);

    // The automatic restart; the particle manager calls it every frame after the emitters.
    virtual void Update(float frameTime);
    // Leaves the agent's callbacks and the manager. Safe twice.
    virtual void Shutdown();

    // --- The setters, one per key ---
    void SetVFXProps(const DCArray<Handle<PropertySet>>& sets);
    void SetVFXPropIndex(int index) { mEmitterIndex = index; }
    void SetVFXGroupProps(const DCArray<Handle<PropertySet>>& sets);
    void SetVFXGroupPropIndex(int index) { mChildIndex = index; }
    void SetEnableType(const EnumEmittersEnableType& type) { mEnableType = type.mVal; }
    void SetTriggerEnable(const EnumEmitterTriggerEnable& trigger);
    void SetSpawnAuto(bool automatic) { mbSpawnAutomatic = automatic; }
    void SetEnabled(bool enable);
    void SetEmitterSpawnDelay(float delay);
    void SetSpawnDelay(float delay) { mSpawnDelay = delay; }
    void SetSpawnDelayRand(float scale);
    void SetSpawnVolumeOffset(const Vector3& offset);
    void SetLocalPosition(const Vector3& position);
    void SetLocalSpace(int value);
    void SetInheritAgentScale(int value);
    void SetRenderDepthTest(int value);
    void SetSoftDepthTest(int value);
    void SetRenderLayer(int value);
    void SetMaxParticles(int value);
    void SetEffectScale(float scale);
    void SetEffectScaleRand(float scale);
    void SetTimeScale(float scale);
    void SetTeleportThreshold(float speed);
    void SetNearFadeStart(float distance);
    void SetNearFadeEnd(float distance);
    void SetFarFadeStart(float distance);
    void SetFarFadeEnd(float distance);
    void SetSpawnBurstDuration(float duration);
    void SetGlobalAlpha(float alpha);
    void SetGlobalSpeedWeight(float weight);
    void SetGlobalTint(const Color& tint);
    void SetParticleGroup(const Symbol& group);
    void SetLightGroup(const Symbol& group);
    void SetLightingEnable(int value);
    void SetPreRollEnabled(int value);
    void SetForceLinearDepthWrite(int value);

    void ClearVFXProps();
    void ClearVFXGroupProps();
    // Switch the emitters and the nested groups by the enable type.
    void SetEmittersEnabled(bool enable);
    void SetGroupsEnabled(bool enable);
    // The effect scale with its random part, pushed to the selected emitters and nested groups.
    void SetCurrentEffectScale();
    // Marks `key` modified in each loadable set of `sets`, so that its callbacks run again with the set's
    // own value at the next delivery.
    static void _RestoreProperty(DCArray<Handle<PropertySet>>& sets, const Symbol& key);
    void ToggleParticleDebugRender(int mode);

    // Whether any emitter is on; whether any nested group has an emitter of its own that is on.
    bool AreEmittersEnabled() const;
    bool AreGroupsEnabled() const;

    // Read by tests and scripts.
    bool GetEnabled() const { return mbEnabled; }
    int GetNumEmitters() const { return static_cast<int>(mEmitters.size()); }
    ParticleEmitter* GetEmitter(int i) const { return mEmitters[static_cast<size_t>(i)]; }
    int GetNumGroups() const { return static_cast<int>(mGroups.size()); }
    VfxGroup* GetGroup(int i) const { return mGroups[static_cast<size_t>(i)]; }
    int GetEmitterCursor() const { return mEmitterCursor; }
    int GetChildCursor() const { return mChildCursor; }
    float GetSpawnDelayRand() const { return mSpawnDelayRandom; }
    float GetSpawnTimer() const { return mSpawnTimer; }
    float GetEffectScale() const { return mEffectScale; }
    float GetCurrentEffectScale() const { return mCurrentEffectScale; }
    int GetLocalSpaceOverride() const { return mLocalSpace; }
    int GetDepth() const { return mDepth; }
    ParticleManager* GetParticleManager() const { return mpParticleManager; }
    PropertySet* GetPropertySet() const { return mpPropertySet; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    template <class F>
    void _ForSelectedEmitters(F&& f) const;
    template <class F>
    void _ForSelectedGroups(F&& f) const;
    // The override rule for int32 keys: `toBool` converts to the emitter's bool.
    void _IntOverride(int32_t& held, int value, const Symbol& groupKey, const Symbol& emitterKey,
                      void (ParticleEmitter::*boolSetter)(bool), void (ParticleEmitter::*intSetter)(int),
                      void (VfxGroup::*groupSetter)(int));
    void _FloatOverride(float& held, float value, const Symbol& groupKey, const Symbol& emitterKey,
                        void (ParticleEmitter::*emitterSetter)(float), void (VfxGroup::*groupSetter)(float));
    void _VectorOverride(Vector3& held, const Vector3& value, const Symbol& groupKey, const Symbol& emitterKey,
                         void (ParticleEmitter::*emitterSetter)(const Vector3&),
                         void (VfxGroup::*groupSetter)(const Vector3&));
    void _Restore(const Symbol& emitterKey, const Symbol& groupKey);
    // Whether a nested group may be made from `set`: not deeper than the limit, not a set of the chain.
    bool _MayNest(const PropertySet* set) const;
    void _RestartEmitters();
    void _RestartGroups();

    bool mbEnabled = false;
    bool mbSpawnAutomatic = false;
    int32_t mLightingEnable = -1;
    int32_t mPreRoll = -1;
    int32_t mForceLinearDepthWrite = -1;
    int32_t mLocalSpace = -1;
    int32_t mInheritAgentScale = -1;
    int32_t mRenderDepthTest = -1;
    int32_t mSoftDepthTest = -1;
    int32_t mRenderLayer = -1;
    int32_t mMaxParticles = -1;
    int32_t mEmitterIndex = -1;
    int32_t mChildIndex = -1;
    float mEmitterSpawnDelay = -1.0f;
    float mSpawnDelay = -1.0f;
    float mSpawnDelayRandom = 0.0f;
    float mEffectScale = -1.0f;
    float mEffectScaleRandom = -1.0f;
    float mTimeScale = -1.0f;
    float mTeleportThreshold = -1.0f;
    float mNearFadeStart = -1.0f;
    float mNearFadeEnd = -1.0f;
    float mFarFadeStart = -1.0f;
    float mFarFadeEnd = -1.0f;
    float mGlobalAlpha = -1.0f;
    float mGlobalSpeedWeight = -1.0f;
    float mSpawnBurstDuration = -1.0f;
    Vector3 mSpawnVolumeOffset;
    Vector3 mLocalPosition;
    Color mGlobalTint = Color::White;
    Ptr<Agent> mpAgent;
    Symbol mParticleGroup;
    Symbol mLightGroup;
    int32_t mEnableType = 1;
    int32_t mTriggerEnable = 4;
    DCArray<Handle<PropertySet>> mEmitterSets;
    DCArray<Handle<PropertySet>> mChildSets;
    std::vector<ParticleEmitter*> mEmitters;  // owned; null where the set did not load
    std::vector<VfxGroup*> mGroups;           // owned; null where the set did not load or was refused
    int32_t mEmitterCursor = 0;
    int32_t mChildCursor = 0;
    float mSpawnTimer = -1.0f;
    float mCurrentEffectScale = -1.0f;
    ParticleManager* mpParticleManager = nullptr;
    PropertySet* mpPropertySet = nullptr;  // the set the callbacks are on; not owned
    const VfxGroup* mpParent = nullptr;    // the group that made this one; null for the module's
    int mDepth = 0;
};

inline void PtrModifyRefCount(VfxGroup*, int) {}
