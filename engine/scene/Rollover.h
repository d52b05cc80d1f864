#pragma once

#include "foundation/memory/Ptr.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Agent;
class MetaClassDescription;
class ResourceConcreteLocation;

// The rollover agent module ("module_rollover.prop"): marks an agent as one the cursors react to, and holds
// the cursor property set applied while a cursor is rolled onto it ("Rollover Cursor Props"), locked so
// that it stays loaded. The other keys of its defaults are read by the rollover script functions. Main
// thread only.
class Rollover {
public:
    static constexpr char kMetaTypeName[] = "Rollover";

    Rollover() = default;
    // A copy holds the same cursor props and takes its own lock on them.
    Rollover(const Rollover& other);
    Rollover& operator=(const Rollover&) = delete;
    ~Rollover();

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // Follows "Rollover Cursor Props" and loads the set named at set-up.
    void SetAgent(const Ptr<Agent>& agent);
    // Moves the lock from the old set to the new one.
    void SetRolloverCursorProps(const Handle<PropertySet>& props);
    const Handle<PropertySet>& GetRolloverCursorProps() const { return mhRolloverCursorProps; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;
    Handle<PropertySet> mhRolloverCursorProps;
};
