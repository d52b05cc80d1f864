#pragma once

#include "scene/LinkedList.h"

// Where a render object stands in its scene's render-object list. The list always runs: priority-2
// objects (newest first), then priority-1 objects (oldest first), then priority-0 objects (oldest first).
enum RenderObjectPriority {
    eRenderObjectPriority_Default = 0,  // meshes, text, per-view objects
    eRenderObjectPriority_Skinned = 1,  // meshes of agents that have a skeleton
    eRenderObjectPriority_First = 2,    // particle buckets
};

// Render features that objects switch on and off; the scene only counts the requests.
enum RenderObjectFeature {
    eRenderObjectFeature_Mesh = 0,      // requested by mesh materials that need it
    eRenderObjectFeature_Particle = 1,  // requested by particle buckets that need it
    eRenderObjectFeature_Count = 2,
};

// What a scene asks of a render object registered with it: to take render-dirty bits. The links are the
// scene's render-object list (Scene::AddRenderObject / RemoveRenderObject).
class RenderObjectInterface : public ListNode<RenderObjectInterface, 0> {
public:
    virtual ~RenderObjectInterface() = default;
    virtual void SetRenderDirty(unsigned bits) = 0;
};
