#pragma once

#include <vector>

class LuaFunctionCollection;

// The script functions of the floors above the script runtime (agents, scenes, dialogs, chores ...). Each
// binding file owns one part collection; Install enters every part into its slot of the script manager's
// fixed collection table, so the parts join every state made afterwards.
class ScriptBindings {
public:
    // One part collection and the slot it fills ("LuaAgent", "LuaScene" ...).
    struct Part {
        const char* mpSlot;
        const LuaFunctionCollection* mpCollection;
    };

    // Installs every part, in the order of Parts(). Call before ScriptManager::Initialize; calling it
    // again changes nothing. The program's shell, the binding tests and the binding fuzz target call it.
    static void Install();
    // Every part this floor builds, in installation order.
    static const std::vector<Part>& Parts();
};
