#pragma once
// The text render object an agent shows text through: its unnamed RenderObject_Text, else its unnamed
// RenderObject_Text2 (an agent with both uses the legacy one). The script functions of text and subtitles
// and the subtitles' display agents reach the objects through here.
#include "foundation/memory/Ptr.h"

class Agent;
class PlaybackController;
class RenderObject_Text;
class RenderObject_Text2;
void PtrModifyRefCount(PlaybackController* controller, int delta);

struct AgentTextObject {
    RenderObject_Text* mpText = nullptr;    // set when the agent has a legacy text object
    RenderObject_Text2* mpText2 = nullptr;  // set only when it has no legacy one
    explicit operator bool() const { return mpText != nullptr || mpText2 != nullptr; }

    // The agent's text object; empty for a null agent, an agent without a node or without either object.
    static AgentTextObject Find(const Agent* agent);
    // Gives the agent's text object this controller (an empty one takes it away); false when it has none.
    static bool SetController(const Agent* agent, const Ptr<PlaybackController>& controller);
    // The controller that drives the object's reveal (null when none, or for an empty result).
    PlaybackController* GetController() const;
};
