#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "scene/LinkedList.h"

class Scene;
void PtrModifyRefCount(Scene* scene, int delta);
class PropertySet;
template <class T>
class Handle;
class ZqMaterialInstance;
class RenderObject_Mesh;
class RenderSceneView;
struct RenderParameters;
struct PrepareToRenderParameters;
template <class T, int PageSize>
class PagedList;

// Where a render object stands in its scene's render-object list. The list always runs: priority-2
// objects (newest first), then priority-1 objects (oldest first), then priority-0 objects (oldest first).
enum RenderObjectPriority {
    eRenderObjectPriority_Default = 0,  // meshes, text, per-view objects
    eRenderObjectPriority_Skinned = 1,  // meshes of agents that have a skeleton
    eRenderObjectPriority_First = 2,    // particle buckets
};

// Render features that objects switch on and off; the scene only counts the objects that want each.
// A fixed underlying type, so that a number outside the list stays a value SetRenderFeatureEnabled can refuse.
enum RenderObjectFeature : int32_t {
    eRenderObjectFeature_Mesh = 0,      // requested by mesh materials that need it
    eRenderObjectFeature_Particle = 1,  // requested by particle buckets that need it
    eRenderObjectFeature_Count = 2,
};

// Bits of a render object's category.
enum RenderObjectCategory : uint32_t {
    eRenderObjectCategory_Mesh = 0x1,
    eRenderObjectCategory_Text = 0x2,
    eRenderObjectCategory_Particles = 0x4,
    eRenderObjectCategory_Visible = 0x10000,
    eRenderObjectCategory_Static = 0x20000,
};

// The base of everything a scene renders. It registers itself in its scene's render-object list for its
// whole life, carries a name, a layer, category bits, the dirty mask of cached render state to rebuild and
// the object's votes for the scene's render features, and defines the operations through which the render
// step asks it to render into the frame's views. The render types it names are defined by the renderer.
class RenderObjectInterface : public ListNode<RenderObjectInterface, 0> {
public:
    // Every dirty bit: what a new object must build on its first frame.
    static constexpr uint32_t kAllDirty = 1023;
    static constexpr char kMetaTypeName[] = "RenderObjectInterface";

    explicit RenderObjectInterface(Ptr<Scene> scene = nullptr, unsigned category = 0,
                                   RenderObjectPriority priority = eRenderObjectPriority_Default);
    virtual ~RenderObjectInterface();
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;

    virtual bool CheckMaterialOverride(const ZqMaterialInstance& material, const Handle<PropertySet>& props);
    virtual void OnMaterialDirty(const ZqMaterialInstance& material);
    virtual void PrepareToRender(const PrepareToRenderParameters& parameters);
    // Called once per frame by the render step with the views that show the object.
    virtual void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters);
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }
    // ORs the bits into the dirty mask. Virtual (after the others) so that an object may also observe each
    // delivery from its scene.
    virtual void SetRenderDirty(unsigned mask) { mRenderDirty |= mask; }

    // The mesh object containing this interface; null for other render objects.
    RenderObject_Mesh* CastToMesh();
    // Answers CastToMesh; filled by the mesh object's code (mesh/RenderObject_Mesh.cpp) while it is
    // statically initialised. Unset: no object is a mesh.
    using CastToMeshFunction = RenderObject_Mesh* (*)(RenderObjectInterface* object);
    static constinit inline CastToMeshFunction spCastToMesh = nullptr;
    void ClearRenderDirty(unsigned mask) { mRenderDirty &= ~mask; }
    void ClearRenderDirty() { mRenderDirty = 0; }
    void SetRenderCategory(unsigned bits, bool on) {
        if (on)
            mRenderCategory |= bits;
        else
            mRenderCategory &= ~bits;
    }
    void SetVisible(bool visible) { SetRenderCategory(eRenderObjectCategory_Visible, visible); }
    // Votes for a feature in the scene: the scene counts objects, never repeated calls. Features other
    // than 0 and 1 are ignored.
    void SetRenderFeatureEnabled(RenderObjectFeature feature, bool on);
    void SetRenderLayer(int layer) { mRenderLayer = layer; }

    Scene* GetScene() const { return mpScene.get(); }
    const Symbol& GetName() const { return mName; }
    void SetName(const Symbol& name) { mName = name; }
    int GetRenderLayer() const { return mRenderLayer; }
    uint32_t GetRenderDirty() const { return mRenderDirty; }
    uint32_t GetRenderCategory() const { return mRenderCategory; }
    uint32_t GetRenderFeatureVotes() const { return mRenderFeatures; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

protected:
    Ptr<Scene> mpScene;
    Symbol mName;
    int32_t mRenderLayer = 0;
    uint32_t mRenderFeatures = 0;  // bit n: this object votes for feature n (not reflected)
    uint32_t mRenderDirty = kAllDirty;
    uint32_t mRenderCategory = 0;
};
