#pragma once

#include "foundation/EngineConstants.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"

// A scene agent, as far as the input system needs one: its name, and weak references that read null once
// it has died. The scene subsystem fills the class in.
class Agent : public WeakPointerID {
public:
    // kRuntimeVisibilityKeySymbol, the agent's visibility in its runtime properties (the key of the text
    // kRuntimeVisibilityKey); kGroupVisibilityKey.
    VH_DECLARE_ENGINE_CONSTANTS(Agent)

    Agent() = default;
    explicit Agent(const String& name) : mAgentName(name) {}

    const String& GetAgentName() const { return mAgentName; }

    String mAgentName;
};
