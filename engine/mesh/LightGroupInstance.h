#pragma once

#include <cfloat>
#include <vector>

#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "mesh/Light.h"
#include "reflection/MetaForward.h"
#include "render/ZqEffectLightsUtil.h"
#include "render/ZqEffectParameterBuffer.h"
#include "scene/LinkedList.h"

class LightGroup;

// One object's choice of lights from one light group: up to four point slots with weights, the further
// point-like lights evaluated as SH lights, the directional lights and the nearest local ambient, the shadow
// and the nearest lightmap-specular light. Kept between frames; redone by FindLights while mbDirty is set.
// As a ZqEffectLightGroupSource it is what the light-parameter fill reads. Main thread only.
class LightGroupInstance : public ListNode<LightGroupInstance, 0>, public ZqEffectLightGroupSource {
public:
    static constexpr char kMetaTypeName[] = "LightGroupInstance";
    static constexpr float kTimeToBakeOnNewLight = 2.0f;
    static constexpr float kTimeToBakeOnLightChange = 5.0f;
    static constexpr int kMaxPointLights = 4;

    struct PointLightEntry {
        LightInstance* mpLight = nullptr;
        float mWeight = 0.0f;
        float mTimeToBake = 0.0f;
        bool mbBaked = false;
    };
    // An entry of the SH and directional lists. Registered (no stored members: a selection is never saved).
    struct SHLightEntry {
        static constexpr char kMetaTypeName[] = "LightGroupInstance::SHLightEntry";
        LightInstance* mpLight = nullptr;
        float mTimeToBake = 0.0f;
        bool mbBaked = false;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    LightGroupInstance() = default;
    // A copy takes the selection and settings but is registered with no group.
    LightGroupInstance(const LightGroupInstance& other);
    LightGroupInstance& operator=(const LightGroupInstance& other);
    ~LightGroupInstance() override;

    // Leaves the current group (clearing the selection), then registers with `group` when not null.
    void SetLightGroup(LightGroup* group);
    void _RemoveFromLightGroup();
    // The dying group has unlinked the instance: forget it and clear.
    void _ClearLightGroup();
    void Clear();
    // Marks the selection dirty and resets the bake of the light's entry (every entry without a light).
    void SetDirty(LightDirtyType type, LightInstance* light);
    void _ResetLightBake(LightInstance* light);
    void _ResetAllLightBake();
    // Selects the lights for the bounding sphere placed by objectToWorld, its radius scaled.
    void FindLights(LightGroup* group, const Transform& objectToWorld, float radiusScale);
    bool HasBakedLights() const;
    void UpdateLights(const PointLightEntry* points, const SHLightEntry* shLights, const SHLightEntry* directionals,
                      int pointCount, int shCount, int directionalCount);
    bool RemovePointLightEntry(LightInstance* light, PointLightEntry& out);
    bool RemoveSHPointLightEntry(LightInstance* light, SHLightEntry& out);
    bool RemoveDirectionalLightEntry(LightInstance* light, SHLightEntry& out);

    // ZqEffectLightGroupSource.
    Sphere GetBoundingSphere() const override { return mBoundingSphere; }
    Slot GetSlot(int index) const override;
    int GetPointLightCount() const override { return static_cast<int>(mSHPointLights.size()); }
    Entry GetPointLight(int index) const override;
    int GetDirectionalLightCount() const override { return static_cast<int>(mDirectionalLights.size()); }
    Entry GetDirectionalLight(int index) const override;
    const ZqEffectLightSource* GetAmbientLight() const override;
    const ZqEffectLightSource* GetPrimaryShadowLight() const override;
    const ZqEffectLightSource* GetLightmapSpecularLight() const override;

    PointLightEntry mPointLights[kMaxPointLights];
    std::vector<SHLightEntry> mSHPointLights;
    std::vector<SHLightEntry> mDirectionalLights;
    LightInstance* mpAmbientLight = nullptr;
    LightInstance* mpShadowLight = nullptr;
    LightInstance* mpLightmapSpecularLight = nullptr;
    LightGroup* mpLightGroup = nullptr;
    // The "BufferLights" buffers of the owner's batches without and with a light map; made by the owner
    // only for the kinds it draws. A copy shares them.
    Ptr<ZqEffectParameterBuffer> mpLightsBuffer;
    Ptr<ZqEffectParameterBuffer> mpLightmappedLightsBuffer;
    // The dynamic features the two buffers ask of the shaders (filled with the buffers).
    ZqEffectDynamicFeatures mLightsFeatures;
    ZqEffectDynamicFeatures mLightmappedLightsFeatures;
    Symbol mGroupName{"default"};
    Sphere mBoundingSphere;
    Vector3 mBoundingBoxMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 mBoundingBoxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    int32_t mRenderDirtyBits = 0;
    bool mbBakedLightsChanged = false;
    bool mbDirty = true;
    bool mbSurfaceNormals = false;
    bool mbToonLighting = false;

    // A description without members (the mesh object's instance array is reflected).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
