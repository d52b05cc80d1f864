#pragma once

#include "containers/Set.h"
#include "foundation/math/Node.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "particles/ParticleEnums.h"
#include "particles/runtime/ParticleGroup.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class ParticleManager;
class PropertySet;
class ResourceConcreteLocation;
class Scene;
void PtrModifyRefCount(Agent* agent, int delta);
void PtrModifyRefCount(Scene* scene, int delta);

// The agent module that acts on particles at its agent's transform: a force, an attractor, a kill plane,
// a kill box or a collision plane. It keeps its settings in step with the agent's properties, follows the
// agent's node and tells its particle groups when they must rebuild. Owned by the agent's node as object
// data; main thread. Not copyable: a copy would stand in the groups and lists in the original's place.
class ParticleAffector : public NodeListener, public ListNode<ParticleAffector, 0> {
public:
    static constexpr char kMetaTypeName[] = "ParticleAffector";

    static const Symbol kPropKeyGroups;
    static const Symbol kPropKeyEnabled;
    static const Symbol kPropKeyType;
    static const Symbol kPropKeyKillboxExtents;
    static const Symbol kPropKeyAttractorStrength;
    static const Symbol kPropKeyAttractorLifeDrain;
    static const Symbol kPropKeyColliderBounce;
    static const Symbol kPropKeyColliderLifeDrain;
    static const Symbol kPropKeyAttractorMaxDistance;
    static const Symbol kPropKeyForceStrength;
    static const Symbol kPropKeyKillboxInside;

    ParticleAffector() = default;
    ParticleAffector(const ParticleAffector&) = delete;
    ParticleAffector& operator=(const ParticleAffector&) = delete;
    // Shuts down; the listener base then leaves the node.
    ~ParticleAffector() override;

    // The module's eleven keys with their defaults, in the defaults file's order.
    static void FillModuleDefaults(PropertySet& defaults);
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    // Creates, binds and attaches an affector when the agent's properties inherit the module set.
    static bool OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    // Binds to the agent: its scene and particle manager, the manager's list, the node's listeners, one
    // callback per key; then every setter runs once with the agent's value.
    void _SetAgent(Agent* agent);
    // Leaves the property callbacks, the groups and the manager.
    void Shutdown();

    // Always leaves every current group, joins every new one (creating it) and marks the affector dirty.
    void SetGroups(Set<Symbol>& groups);
    void SetEnabled(bool enabled);
    void SetKillboxInside(bool inside);
    void SetType(const EnumParticleAffectorType& type);
    // An equal value or NaN changes nothing.
    void SetForceStrength(float strength);
    void SetAttractorStrength(float strength);
    void SetAttractorMaxDistance(float distance);
    void SetColliderBounce(float bounce);
    // A changed value is stored as at least 0.
    void SetAttractorLifeDrain(float drain);
    void SetColliderLifeDrain(float drain);
    // A change whose squared length is below 1e-8 is ignored.
    void SetKillboxExtents(const Vector3& extents);

    void OnTransformChanged() override { mbTransformDirty = true; }
    void _SetDirty() { mbDirty = true; }
    // Refreshes the transform when the node moved and tells the groups of a changed affector.
    void Update();

    const ParticleAffectorParams& GetParams() const { return mParams; }
    const Set<Symbol>& GetGroups() const { return mGroups; }
    bool IsDirty() const { return mbDirty; }
    bool IsTransformDirty() const { return mbTransformDirty; }
    Agent* GetAgent() const { return mpAgent.get(); }
    ParticleManager* GetParticleManager() const { return mpParticleManager; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    Ptr<Scene> mpScene;
    ParticleManager* mpParticleManager = nullptr;
    Ptr<Agent> mpAgent;
    Set<Symbol> mGroups;
    ParticleAffectorParams mParams;  // the fields the groups read, together and in their order
    bool mbTransformDirty = true;
    bool mbDirty = true;
};

inline void PtrModifyRefCount(ParticleAffector*, int) {}
