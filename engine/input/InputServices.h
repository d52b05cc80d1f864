#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "foundation/math/Vector.h"
#include "foundation/math/Vector2I.h"
#include "foundation/text/String.h"

class Agent;
class Scene;

// Agents with their distances, nearest first (GameWindow::GetAgentsAtLogicalScreenPos).
struct DistCompare {
    bool operator()(const std::pair<Agent*, float>& a, const std::pair<Agent*, float>& b) const {
        return a.second < b.second;
    }
};
using AgentDistanceSet = std::set<std::pair<Agent*, float>, DistCompare>;

// What input asks of the script runtime: resolve a global function to a registry reference, release one,
// and call a mapped function or a handler-table method with an event table. The script runtime installs an
// implementation; without one nothing resolves (0) and no script is called. Main thread only.
class InputScriptInterface {
public:
    virtual ~InputScriptInterface() = default;

    // A registry reference to the global named `name`; 0 when there is no state, the name is empty or it
    // names nothing.
    virtual int ReferenceFunction(const String& name) = 0;
    virtual void UnReferenceFunction(int reference) = 0;
    // Calls the referenced function with the event table {code, type, x, y, controller, agent, agentName}.
    virtual void PushInputEvent(int function, int code, int type, float x, float y, Agent* agent,
                                int controller) = 0;
    // Calls table[name] as a method of the referenced handler table with the same event table.
    virtual void PushInputEventToHandler(int code, int type, float x, float y, Agent* agent, int controller,
                                         int table, const String& name) = 0;

    static InputScriptInterface* Get() { return spInstance; }
    static void Install(InputScriptInterface* scripts) { spInstance = scripts; }

private:
    static inline InputScriptInterface* spInstance = nullptr;
};

// What input and the game window ask of the scene: the software cursors and the selectable under a device
// position. The scene subsystem installs an implementation; without one there are no cursors and no agent
// is ever found. Main thread only.
class InputSceneInterface {
public:
    virtual ~InputSceneInterface() = default;

    // Refreshes the cursor positions from the game window's pointers.
    virtual void UpdateCursors() = 0;
    // The cursor's position in device pixels; false when the cursor does not exist.
    virtual bool GetCursorPosition(int cursor, int& x, int& y) = 0;
    // The agent owning the selectable under a device position; null when none.
    virtual Agent* FindSelectableAgent(int x, int y, bool selectableOnly) = 0;
    // Whether the agent's selectable lies beneath the device position; false when it has none.
    virtual bool IsAgentBeneathDevicePos(Agent* agent, int x, int y) = 0;
    // The same two questions for a logical screen position (camera coordinates).
    virtual Agent* FindSelectableAgentLogical(float x, float y, bool selectableOnly) = 0;
    virtual bool IsAgentAtCameraPosition(Agent* agent, float x, float y) = 0;
    // Every selectable agent at a logical screen position, with its distance; adds nothing by default.
    virtual void FindSelectableObjectsLogical(AgentDistanceSet& out, float x, float y, bool selectableOnly,
                                              Scene* scene) {
        (void)out, (void)x, (void)y, (void)selectableOnly, (void)scene;
    }

    static InputSceneInterface* Get() { return spInstance; }
    static void Install(InputSceneInterface* scene) { spInstance = scene; }

private:
    static inline InputSceneInterface* spInstance = nullptr;
};

// What input asks of the game window: device positions as fractions of the window, and the agent under a
// device position or a software cursor. The game window installs itself while it lives (core/GameWindow.cpp);
// without a window, positions are (0, 0) and no agent is found. Main thread only.
class InputWindowInterface {
public:
    virtual Vector2 ScreenAbsoluteToRelative(const Vector2I& position) = 0;
    virtual Agent* GetAgentAtScreenPos(Vector2I position, bool selectableOnly) = 0;
    virtual Agent* GetAgentAtCursorPos(int cursor, bool selectableOnly) = 0;

    static InputWindowInterface* Get() { return spInstance; }
    static void Install(InputWindowInterface* window) { spInstance = window; }

protected:
    // Never deleted through this interface; a trivial destructor lets an implementation be a constant
    // static object with nothing to run at exit.
    ~InputWindowInterface() = default;

private:
    static inline InputWindowInterface* spInstance = nullptr;
};
