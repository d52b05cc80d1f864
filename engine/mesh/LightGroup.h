#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <new>
#include <set>

#include "containers/Set.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/StdAllocator.h"
#include "foundation/memory/WeakPtr.h"
#include "mesh/Light.h"
#include "scene/SceneRenderRegistry.h"

class GPool;
class LightGroupInstance;
class LightProbe;
class RenderObject_Mesh;
class Scene;

// Which of a group's render-object sets an object is in.
enum LightGroupMeshCategory : int {
    eLightGroupMesh_Lit = 0,            // lit through one of its light-group instances
    eLightGroupMesh_ShadowCast = 1,     // its "Render Shadow Cast Group" names the group
    eLightGroupMesh_ShadowReceive = 2,  // its "Render Shadow Receive Group" names the group
};

// A named group of a scene's lights (made by the scene through SceneLightGroup::spMake). It keeps its
// lights in joining order (a light added twice is listed twice), the render objects that use it and the
// light-group instances registered with it; it forwards light changes to the instances, summarises its
// kinds of lights for the shadow code and ranks its lights for one bounding sphere. Main thread only.
class LightGroup : public SceneLightGroup, public WeakPointerID {
public:
    // Light-type summary bits of mLightTypes.
    enum : int32_t {
        eTypesStale = 0x01,
        eTypesPositional = 0x02,       // a light of type 1, 7, 8 or 10
        eTypesDirectional = 0x04,      // type 0
        eTypesLocalAmbient = 0x08,     // type 2
        eTypesShadow = 0x10,           // type 3, 4, 5, 6 or 9, on or off
        eTypesShadowTurnedOn = 0x20,   // such a light turned on
    };

    // One ranked light.
    struct SortedLightEntry {
        LightInstance* mpLight = nullptr;
        float mPriority = 0.0f;
        bool mbKeyLight = false;
        // Key lights first, then higher priority first; equal entries keep their insertion order.
        struct Less {
            bool operator()(const SortedLightEntry& a, const SortedLightEntry& b) const {
                if (a.mbKeyLight != b.mbKeyLight) return a.mbKeyLight;
                return a.mPriority > b.mPriority;
            }
        };
    };
    // Its nodes come from the engine's shared block pools: ranking runs for every dirty object.
    using SortedLightSet = std::multiset<SortedLightEntry, SortedLightEntry::Less, StdAllocator<SortedLightEntry>>;

    // Whether a lit mesh object receives shadows, filled by the mesh object's code. Unset: none does.
    using ReceivesShadowsFunction = bool (*)(const RenderObject_Mesh* object);
    static constinit inline ReceivesShadowsFunction spObjectReceivesShadows = nullptr;

    // The "LightGroup" class pool.
    static GPool* const smMyGPool;

    explicit LightGroup(Scene* scene);
    // Every registered instance forgets the group (and marks itself dirty); lists and sets are emptied.
    ~LightGroup() override;

    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // Appends the light (no test for a light already listed), makes the summary stale, dirties the
    // scene's shadow layers and tells every instance SetDirty(3, light). A scene light that is no
    // LightInstance is kept in the scene base's list only.
    void AddLight(SceneLightInstance* light) override;
    // Removes every occurrence, with the same reports; a light that is not listed changes nothing.
    void RemoveLight(SceneLightInstance* light) override;
    bool ContainsLight(const LightInstance* light) const;
    void ClearGroup();
    // A kind above 2 makes the summary stale and dirties the shadow layers; then every instance, first to
    // last, is told.
    void SetDirty(LightDirtyType type, LightInstance* light);
    void ResetAllLightBake() override;

    void AddRenderObject(LightGroupMeshCategory category, RenderObject_Mesh* object);
    void RemoveRenderObject(LightGroupMeshCategory category, RenderObject_Mesh* object);

    void _AddLightGroupInstance(LightGroupInstance* instance);
    void _RemoveLightGroupInstance(LightGroupInstance* instance);

    bool HasShadowLights() const;
    bool HasContributingShadowLights() const;
    bool HasPositionDependantLights() const;
    void _UpdateLightTypes() const;
    // True when a shadow light of the group is on and some object receives its shadows.
    bool NeedToAllocateShadowLayer() const override;

    // Ranks the group's lights for one sphere into the three sets (not cleared first) and writes the
    // nearest local ambient light, the last shadow light and the nearest lightmap-specular light (null
    // when none qualifies). The preferred light's priority is multiplied by 10.
    void FindLights(const Vector3& center, float radius, const LightInstance* preferred, SortedLightSet& points,
                    SortedLightSet& directionals, SortedLightSet& others, LightInstance*& ambient,
                    LightInstance*& shadow, LightInstance*& lightmapSpecular) const;

    std::list<LightInstance*> mLightList;
    mutable int32_t mLightTypes = 0;
    std::set<RenderObject_Mesh*> mRenderObjects[3];
    int32_t mInstanceCount = 0;
    LightGroupInstance* mpFirstInstance = nullptr;
    LightGroupInstance* mpLastInstance = nullptr;
    // A scene light that is no LightInstance joined: the scene base's shadow test covers it.
    bool mbHasForeignLights = false;

private:
    void MarkChanged(LightInstance* light);
    void SetShadowLayerDirty() const;
};

// The scene's registry of light-probe modules (made through SceneLightManager::spMake).
class LightManager : public SceneLightManager {
public:
    explicit LightManager(Scene* scene) : mpScene(scene) {}
    // Shuts every probe down, first to last (each leaves the list).
    ~LightManager() override;
    void AddLightProbe(LightProbe* probe);
    void RemoveLightProbe(LightProbe* probe);

    Scene* mpScene;  // not owning
    int32_t mProbeCount = 0;
    LightProbe* mpFirstProbe = nullptr;
    LightProbe* mpLastProbe = nullptr;
};
