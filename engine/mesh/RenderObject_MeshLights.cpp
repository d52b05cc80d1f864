// The mesh object's binding to its scene's light groups: one light-group instance per distinct group name of
// its materials, the lights buffer of every triangle set, the shadow-cast and shadow-receive groups, and the
// shadow questions asked by the shadow planning. docs/mesh-rendering.md ("Light groups").
#include <algorithm>
#include <utility>

#include "effects/ZqMaterialInstance.h"
#include "mesh/LightGroup.h"
#include "mesh/RenderObject_Mesh.h"
#include "render/RenderDevice.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterType.h"
#include "scene/Scene.h"

namespace {

constinit const Symbol kDefaultGroup("default");

LightGroup* SceneGroup(Scene* scene, const Symbol& name, bool create) {
    if (scene == nullptr) return nullptr;
    return dynamic_cast<LightGroup*>(scene->GetLightGroup(name, create));
}

// The fallback group name for keys the map lacks: the most used name, ties going to the smaller symbol.
Symbol FallbackGroup(const Map<Symbol, Symbol>& groups) {
    if (groups.empty()) return kDefaultGroup;
    Map<Symbol, int> counts;
    for (const auto& pair : groups) ++counts[pair.second];
    Symbol best;
    int bestCount = 0;
    for (const auto& pair : counts) {
        const bool better = pair.second > bestCount ||
                            (pair.second == bestCount && pair.first.GetCRC() < best.GetCRC());
        if (better) {
            best = pair.first;
            bestCount = pair.second;
        }
    }
    return best;
}

bool HoldsLight(LightGroup* group, LightInstance* light) { return group != nullptr && group->ContainsLight(light); }

}  // namespace

Sphere RenderObject_Mesh::_GetMaterialBoundingSphere(const ZqMaterialInstance& material) {
    const float* b = material.mOwnerBounds;
    return Sphere(Vector3(b[6], b[7], b[8]), b[9]);
}

void RenderObject_Mesh::_InitializeLightGroups() {
    Scene* scene = GetScene();
    _ShutdownLightGroups();

    if (mShadowReceiveGroup != Symbol()) {
        LightGroup* group = SceneGroup(scene, mShadowReceiveGroup, false);
        mpShadowReceiveLightGroup = group;
        if (group != nullptr) group->AddRenderObject(eLightGroupMesh_ShadowReceive, this);
    }
    if (mShadowCastGroup != Symbol()) {
        LightGroup* group = SceneGroup(scene, mShadowCastGroup, false);
        mpShadowCastLightGroup = group;
        if (group != nullptr) group->AddRenderObject(eLightGroupMesh_ShadowCast, this);
    }

    // Registered instances must never move: room for every name the map holds plus the fallback.
    const int room = int(mLightGroups.size()) + 1;
    if (mLightGroupInstances.mCapacity < room) mLightGroupInstances.Resize(room - mLightGroupInstances.mCapacity);
    const bool useDefault = RenderDevice::mRenderPrefs.mbLegacyUseDefaultLightingGroup;
    const Symbol fallback = useDefault ? kDefaultGroup : FallbackGroup(mLightGroups);

    for (ZqMaterialInstance& material : mMaterialInstances) {
        Symbol name;
        auto found = mLightGroups.find(material.mLightGroupKey);
        if (found != mLightGroups.end()) {
            name = found->second;
        } else if (useDefault) {
            name = kDefaultGroup;
        } else {
            name = fallback;
            mLightGroups[material.mLightGroupKey] = fallback;
        }
        material.mOwnerSymbol = name;
        int index = _GetLightGroupInstanceIndex(name);
        if (index < 0) {
            LightGroup* group = SceneGroup(scene, name, true);
            index = mLightGroupInstances.GetSize();
            LightGroupInstance* instance = mLightGroupInstances.Push_Back();
            instance->mGroupName = name;
            instance->SetLightGroup(group);
            if (group != nullptr) group->AddRenderObject(eLightGroupMesh_Lit, this);
        }
        material.mOwnerIndex = index;
        _MergeMaterialIntoLightGroup(mLightGroupInstances[index], material);
    }

    for (int r = 0; r < mMeshInstanceList.GetSize(); ++r) {
        MeshInstance& record = mMeshInstanceList[r];
        HandleLock<D3DMesh> lock;
        lock = record.mhD3DMesh;
        D3DMesh* mesh = lock.GetObject();
        if (mesh == nullptr) continue;
        const ZqMeshData& data = mesh->mMeshData;
        const int lods = std::min(record.mLODs.GetSize(), data.mLODs.GetSize());
        for (int l = 0; l < lods; ++l) {
            DCArray<TriangleSetInstance>& sets = record.mLODs[l].mTriangleSets;
            const int batches = std::min(sets.GetSize(), data.mLODs[l].mBatches.GetSize());
            for (int b = 0; b < batches; ++b) {
                const ZqMeshBatch& batch = data.mLODs[l].mBatches[b];
                TriangleSetInstance& set = sets[b];
                // A material index the record no longer lists, or one without an instance, reads as none.
                const int slot = batch.mMaterialIndex;
                const int m = slot >= 0 && slot < record.mMaterialInstanceIndices.GetSize()
                                  ? record.mMaterialInstanceIndices[slot]
                                  : -1;
                if (m < 0 || m >= int(mMaterialInstances.size())) {
                    set.mLightGroupInstanceIndex = -1;
                    continue;
                }
                const int index = mMaterialInstances[size_t(m)].mOwnerIndex;
                set.mLightGroupInstanceIndex = index;
                if (index < 0 || index >= mLightGroupInstances.GetSize()) continue;
                LightGroupInstance& instance = mLightGroupInstances[index];
                Ptr<ZqEffectParameterBuffer>& buffer =
                    batch.mTextureIndices.mIndex[0] >= 0 ? instance.mpLightmappedLightsBuffer : instance.mpLightsBuffer;
                if (!buffer) {
                    buffer = new ZqEffectParameterBuffer();
                    ZqEffectParameterUtil::InitializeForType(*buffer, eEffectParameter_BufferLights,
                                                             GFXPlatformResourceUsage(1));
                }
                set.mParameterGroup.SetBuffer(eEffectParameter_BufferLights, buffer.get(), 0);
            }
        }
    }
    ClearRenderDirty(0x40);
}

void RenderObject_Mesh::_MergeMaterialIntoLightGroup(LightGroupInstance& instance, const ZqMaterialInstance& material) {
    instance.mBoundingSphere.Merge(_GetMaterialBoundingSphere(material));
    if (material.mpMaterialData == nullptr) return;
    if (const ZqMaterialCompiledData* compiled = material.GetCompiledData()) {
        if ((compiled->mMaterialChannels.mWords[0] & 1u) != 0) instance.mbSurfaceNormals = true;
    }
    if (material.mLightModel == eMaterialLightModel_Toon) instance.mbToonLighting = true;
}

void RenderObject_Mesh::_UpdateLightGroups() {
    for (int i = 0; i < mLightGroupInstances.GetSize(); ++i) {
        LightGroupInstance& instance = mLightGroupInstances[i];
        instance.mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 0.0f);
        instance.mbSurfaceNormals = false;
        instance.mbToonLighting = false;
        instance.mbDirty = true;
    }
    for (const ZqMaterialInstance& material : mMaterialInstances) {
        const int index = material.mOwnerIndex;
        if (index >= 0 && index < mLightGroupInstances.GetSize())
            _MergeMaterialIntoLightGroup(mLightGroupInstances[index], material);
    }
    ClearRenderDirty(0x40);
}

LightGroupInstance* RenderObject_Mesh::_GetLightGroupInstance(const Symbol& name) {
    const int index = _GetLightGroupInstanceIndex(name);
    return index >= 0 ? &mLightGroupInstances[index] : nullptr;
}

int RenderObject_Mesh::_GetLightGroupInstanceIndex(const Symbol& name) {
    for (int i = 0; i < mLightGroupInstances.GetSize(); ++i)
        if (mLightGroupInstances[i].mGroupName == name) return i;
    return -1;
}

LightGroup* RenderObject_Mesh::_GetLightGroup(LightGroupInstance& instance) {
    if (instance.mpLightGroup != nullptr) return instance.mpLightGroup;
    LightGroup* group = SceneGroup(GetScene(), instance.mGroupName, false);
    instance.SetLightGroup(group);
    return group;
}

bool RenderObject_Mesh::_IsInfluencedByLight(LightInstance* light) {
    for (int i = 0; i < mLightGroupInstances.GetSize(); ++i)
        if (HoldsLight(_GetLightGroup(mLightGroupInstances[i]), light)) return true;
    return false;
}

bool RenderObject_Mesh::CastShadowsFromLight(LightInstance* light) {
    PrepareToDraw();
    if (LightGroup* group = mpShadowCastLightGroup.get()) return group->ContainsLight(light);
    if (mShadowCastGroup != Symbol()) return false;
    return _IsInfluencedByLight(light);
}

bool RenderObject_Mesh::ReceiveShadowsFromLight(LightInstance* light) {
    PrepareToDraw();
    if (LightGroup* group = mpShadowReceiveLightGroup.get()) return group->ContainsLight(light);
    if (mShadowReceiveGroup != Symbol()) return false;
    return _IsInfluencedByLight(light);
}

void RenderObject_Mesh::GetLightingGroups(Map<Symbol, Symbol>& out) const { out = mLightGroups; }

void RenderObject_Mesh::GetLightGroupKeys(Set<Symbol>& out) {
    PrepareToDraw();
    for (const ZqMaterialInstance& material : mMaterialInstances) out.insert(material.mLightGroupKey);
}

void RenderObject_Mesh::_ClearBakedLights(LightGroupInstance& instance) {
    for (LightGroupInstance::PointLightEntry& e : instance.mPointLights) e.mbBaked = false;
    for (LightGroupInstance::SHLightEntry& e : instance.mSHPointLights) e.mbBaked = false;
    for (LightGroupInstance::SHLightEntry& e : instance.mDirectionalLights) e.mbBaked = false;
    instance.mbBakedLightsChanged = true;
}
