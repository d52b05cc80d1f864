#pragma once

#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class MetaClassDescription;
class ResourceConcreteLocation;

// The after-effect agent module ("module_after_effect.prop"): mirrors the agent's "Selectable" key into
// mSelectable and keeps every instance in msSelectableList. Main thread only.
class AfterEffect : public ListNode<AfterEffect, 0> {
public:
    static constexpr char kMetaTypeName[] = "AfterEffect";
    VH_DECLARE_ENGINE_CONSTANTS(AfterEffect)  // kSelectable, "Selectable"

    // Every instance, in construction order.
    static LinkedList<AfterEffect, 0> msSelectableList;

    AfterEffect();
    // A copy joins the list like a constructed instance; it takes the flag, not the agent.
    AfterEffect(const AfterEffect& other);
    AfterEffect& operator=(const AfterEffect& other);
    ~AfterEffect();

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    void SetAgent(const Ptr<Agent>& agent);
    void SetSelectable(bool selectable) { mSelectable = selectable; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;
    bool mSelectable = false;
};
