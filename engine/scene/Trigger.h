#pragma once

#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class MetaClassDescription;
class ResourceConcreteLocation;
class Selectable;

// The trigger agent module ("module_trigger.prop", whose parent is the selectable module's set): the
// agent's selection box becomes a volume that notices when the selection boxes of other agents of its
// scene start and stop overlapping it, and reports each change to a named global script function, or,
// without one, to the function "<other>Entered<trigger>" / "<other>Exited<trigger>". With a target name
// only that agent is watched. Every trigger runs once per engine frame, in creation order. Main thread
// only; the walk survives callbacks that create, rebuild or free agents (triggers included).
class Trigger : public ListNode<Trigger, 0> {
public:
    static constexpr char kMetaTypeName[] = "Trigger";

    static LinkedList<Trigger, 0> msTriggerList;

    // Appended to the trigger list.
    Trigger();
    // A copy takes the members (not the inside list) and joins the list like a constructed one.
    Trigger(const Trigger& other);
    Trigger& operator=(const Trigger& other);
    ~Trigger();

    // --- Module protocol ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    void SetAgent(const Ptr<Agent>& agent);
    // A callback name that is not a script identifier is kept but never called (a warning when set).
    void SetEnteredCallback(const String& name);
    void SetExitedCallback(const String& name);
    void SetTargetName(const String& name) { mTargetName = name; }
    void SetEnabled(const bool& enabled) { mbEnabled = enabled; }

    // --- Per frame ---
    static void UpdateTriggers();
    void Update();
    void ProcessAgent(Selectable* own, Selectable* other);
    void OnEnterExit(Selectable* other, bool entered);

    // --- Removal without reports ---
    // Takes the agent's selectable out of every other trigger's inside list.
    static void ClearAgent(const Ptr<Agent>& agent);
    static void ClearAllAgents();
    void Clear(Selectable* selectable);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;
    std::vector<Selectable*> mAgentsInside;
    String mEnteredCallback;
    String mExitedCallback;
    String mTargetName;
    bool mbEnabled = true;
};
