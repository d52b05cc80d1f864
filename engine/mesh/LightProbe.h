#pragma once

#include "scene/LinkedList.h"

class LightManager;

// The light-probe agent module's object as the scene's light manager lists it.
class LightProbe : public ListNode<LightProbe, 0> {
public:
    // Leaves the manager's list.
    void Shutdown();

    LightManager* mpLightManager = nullptr;
};
