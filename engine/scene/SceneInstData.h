#pragma once

#include "foundation/memory/Ptr.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Agent;
class PropertySet;
class Scene;

// The scene agent's link from its property keys to its scene's settings: made when the scene's own agent
// is set up (Scene::OnSetupAgent), it binds every scene setting key of the agent's property set to its
// Scene setter, the scene being the owner of every callback, and applies the current values at once.
// The audio keys other than "Scene Audio Event Banks" are bound only when they have a value at that
// moment (in the set or a parent); one added later is never followed. Destroyed with the agent's object
// data, it removes every callback the scene registered on the set. Main thread only.
class SceneInstData {
public:
    static constexpr char kMetaTypeName[] = "SceneInstData";

    explicit SceneInstData(const Ptr<Agent>& sceneAgent);
    SceneInstData(const SceneInstData&) = delete;
    SceneInstData& operator=(const SceneInstData&) = delete;
    ~SceneInstData();

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;
    Scene* mpScene = nullptr;
    Handle<PropertySet> mhAgentProps;

private:
    void BindKeys(PropertySet* props);
};
