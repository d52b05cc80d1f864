#pragma once

#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"

// A scene agent, as far as the input system needs one: its name, and weak references that read null once
// it has died. The scene subsystem fills the class in.
class Agent : public WeakPointerID {
public:
    Agent() = default;
    explicit Agent(const String& name) : mAgentName(name) {}

    const String& GetAgentName() const { return mAgentName; }

    String mAgentName;
};
