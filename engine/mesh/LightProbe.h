#pragma once

#include <new>

#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class LightManager;
class ResourceConcreteLocation;
class Scene;

// The LightProbe agent module's object: a probe volume registered with its scene's light manager. Its
// extents and flags follow the agent's keys and are kept for other consumers.
class LightProbe : public ListNode<LightProbe, 0> {
public:
    static constexpr char kMetaTypeName[] = "LightProbe";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    static void FillModuleDefaults(PropertySet& defaults);
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    LightProbe() = default;
    // Copies the references, extents and flags; the copy is in no manager's list.
    LightProbe(const LightProbe& other);
    LightProbe& operator=(const LightProbe&) = delete;
    ~LightProbe();

    // Joins the agent's scene's light manager, binds the four keys and takes their values.
    void _SetAgent(Agent* agent);
    // Drops the key callbacks and the agent, and leaves the manager's list.
    void Shutdown();

    void SetExtentsMin(Vector3 value) { mExtentsMin = value; }
    void SetExtentsMax(Vector3 value) { mExtentsMax = value; }
    void SetEnableProbes(bool on) { mbEnableProbes = on; }
    void SetEnableReflection(bool on) { mbEnableReflection = on; }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    Vector3 mExtentsMin{0.0f, 0.0f, 0.0f};
    Vector3 mExtentsMax{0.0f, 0.0f, 0.0f};
    bool mbEnableProbes = false;
    bool mbEnableReflection = false;
};

template <>
LightProbe* ObjOwner::GetObjData<LightProbe>(const Symbol& name, bool create);
template <>
LightProbe* ObjOwner::AddObjData<LightProbe>(LightProbe* object, const Symbol& name);
