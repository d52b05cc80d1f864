#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "containers/Set.h"
#include "foundation/math/Sphere.h"
#include "foundation/text/Symbol.h"
#include "scene/LinkedList.h"

// What a scene asks of the lights, light groups, meshes, viewports, render textures and managers that
// register with it. The renderer, the lighting code and the particle system derive their objects from
// these bases; the scene keeps them in lists whose order the render pipeline follows and never includes
// their classes. Main thread only.

class Agent;
class RenderJobManager;
class Scene;

// One light of a scene. It registers from its constructor (Scene::AddLightInstance) and leaves from its
// destructor (Scene::RemoveLightInstance).
class SceneLightInstance : public ListNode<SceneLightInstance, 0> {
public:
    virtual ~SceneLightInstance() = default;
    // True for a shadow-casting light type with shadows switched on.
    virtual bool IsContributingShadowLight() const = 0;
    // Marks the light dirty of the given kind (lighting code's own numbering).
    virtual void SetDirty(int kind) { (void)kind; }

    // The names of the light groups the light belongs to.
    Set<Symbol> mLightGroupNames;
};

// A named group of a scene's lights. The scene makes and deletes groups; the renderer's own group class
// is made through spMake when installed, a plain group otherwise.
class SceneLightGroup : public ListNode<SceneLightGroup, 0> {
public:
    using Maker = SceneLightGroup* (*)(Scene* scene);
    static constinit inline Maker spMake = nullptr;

    explicit SceneLightGroup(Scene* scene) : mpScene(scene) {}
    SceneLightGroup(const SceneLightGroup&) = delete;
    SceneLightGroup& operator=(const SceneLightGroup&) = delete;
    virtual ~SceneLightGroup() = default;

    // True when the group has shadow-casting lights, which then need a shadow layer.
    virtual bool NeedToAllocateShadowLayer() const;
    virtual void AddLight(SceneLightInstance* light);
    // Removes the light when it is in the group.
    virtual void RemoveLight(SceneLightInstance* light);
    // Marks the baked lighting of every instance of the group for rebaking.
    virtual void ResetAllLightBake() {}
    // The group's shadow-casting lights, in the group's order.
    void GetShadowCastingLights(std::vector<SceneLightInstance*>& out) const;

    Scene* mpScene;
    Symbol mName;
    std::vector<SceneLightInstance*> mLights;
    // Written by the scene when it rebuilds its shadow layers: -1 and 0 when the group has no layer.
    int32_t mShadowLayerIndex = -1;
    uint32_t mShadowLayerMask = 0;
};

// The shadow-casting lights that share one shadow layer.
class ShadowLayer {
public:
    // True when the layer holds exactly the group's shadow-casting lights.
    bool CanMergeLightGroup(const SceneLightGroup& group) const;
    // Adds the group's shadow-casting lights.
    void MergeLightGroup(const SceneLightGroup& group);
    void RemoveLight(SceneLightInstance* light) { mLights.erase(light); }

    std::set<SceneLightInstance*> mLights;
};

// A mesh taking part in depth-of-field auto focus.
class SceneAutoFocusMesh {
public:
    virtual ~SceneAutoFocusMesh() = default;
    // The mesh's bounding sphere in world space.
    virtual Sphere GetWorldBoundingSphere() const = 0;
};

// A viewport render object; it always belongs to an agent.
class SceneViewport : public ListNode<SceneViewport, 0> {
public:
    virtual ~SceneViewport() = default;
    virtual Agent* GetViewportAgent() const = 0;
};

// A render object that renders the scene through a camera into a texture.
class SceneRenderTexture : public ListNode<SceneRenderTexture, 0> {
public:
    virtual ~SceneRenderTexture() = default;
    // Finishes the frame of its camera and resets its per-frame view state.
    virtual void RenderEnd() = 0;
};

// The scene's particle simulation, made through spMake on first request (none while no particle system
// has installed its maker).
class SceneParticleManager {
public:
    using Maker = SceneParticleManager* (*)(Scene* scene);
    static constinit inline Maker spMake = nullptr;
    virtual ~SceneParticleManager() = default;
    // Advances the scene's particles by the frame time.
    virtual void Update(RenderJobManager* jobs, float frameTime) = 0;
};

// The scene's light manager (reflection and probe lighting), made through spMake on first request (none
// while no lighting code has installed its maker).
class SceneLightManager {
public:
    using Maker = SceneLightManager* (*)(Scene* scene);
    static constinit inline Maker spMake = nullptr;
    virtual ~SceneLightManager() = default;
};
