// The mesh object's records: building one MeshInstance per distinct mesh (LODs, triangle sets with their
// parameter tables, own vertex states), keeping them current (bounds, deleted meshes, skeleton mapping) and the
// queries over them. docs/mesh-rendering.md, "Record ownership" and "Preparation order".
#include <cmath>
#include <cstring>

#include "effects/ZqMaterialInstance.h"
#include "foundation/math/Matrix4.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "mesh/ZqMeshData.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/RenderUtility.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonInstance.h"
#include "stream/Blowfish.h"

namespace {

constexpr uint32_t kAllRenderDirty = 0x3ffu;

// Which of its two maps (light map 1, static shadow map 2) a batch names: its parameter table follows.
int BatchKind(const ZqMeshBatch& batch) {
    return (batch.mTextureIndices.mIndex[0] >= 0 ? 1 : 0) | (batch.mTextureIndices.mIndex[1] >= 0 ? 2 : 0);
}

// The loaded object of a handle, without loading it.
void* LoadedObject(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    return info != nullptr ? info->mpObject.load(std::memory_order_acquire) : nullptr;
}

// The object's mesh-deleted handler. A mesh calls its free callbacks with itself as the value (not a pointer
// to a pointer), so the closure hands the value over as the mesh; it equals any method closure of the same
// object and member, which is how shutdown finds it.
class MeshDeletedClosure : public MethodImplBase<void(D3DMesh*)> {
public:
    explicit MeshDeletedClosure(RenderObject_Mesh* object)
        : MethodImplBase<void(D3DMesh*)>(object, &RenderObject_Mesh::_OnMeshDeleted) {}
    void Call(void* value, const MetaClassDescription*) override {
        static_cast<RenderObject_Mesh*>(mpObject)->_OnMeshDeleted(static_cast<D3DMesh*>(value));
    }
    using MethodImplBase<void(D3DMesh*)>::Call;
};

}  // namespace

bool RenderObject_Mesh::_RebuildMeshInstances() {
    // The meshes to draw, each once: dereferencing loads a mesh that can be loaded now.
    MeshSet pending;
    if (D3DMesh* mesh = mhMesh.GetObject()) pending.insert(mesh);
    for (int i = 0; i < mMeshList.GetSize(); ++i)
        if (D3DMesh* mesh = mMeshList[i].GetObject()) pending.insert(mesh);

    bool rebuild = int(pending.size()) != mMeshInstanceList.GetSize();
    for (int i = 0; i < mMeshInstanceList.GetSize() && !rebuild; ++i) {
        const MeshInstance& instance = mMeshInstanceList[i];
        auto* mesh = static_cast<D3DMesh*>(LoadedObject(instance.mhD3DMesh));
        rebuild = mesh == nullptr || !instance.mbInitialized || pending.count(mesh) == 0;
    }
    if (!rebuild) return false;

    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) _ShutdownMeshInstance(mMeshInstanceList[i]);
    mMeshInstanceList.Clear(0);
    // Room for every record before the first is initialised: callbacks are bound to the records' addresses.
    const int wanted = int(pending.size());
    if (mMeshInstanceList.mCapacity < wanted) mMeshInstanceList.Resize(wanted - mMeshInstanceList.mCapacity);

    CallbackOwnerSet owners;
    _AllocateUniqueMeshInstance(mhMesh, pending, owners);
    for (int i = 0; i < mMeshList.GetSize(); ++i) _AllocateUniqueMeshInstance(mMeshList[i], pending, owners);
    _InitializeTextureInstances(owners);
    _InitializeMaterialInstances(owners);
    if (mMeshInstanceList.GetSize() > 0) _UpdateMeshInstanceData();

    // The new records (and the object) start with the current values of the keys they follow; the texture
    // overrides reach the new material instances this way.
    PropertySet* agentProps = mpAgent ? mpAgent->GetAgentProps() : nullptr;
    if (agentProps != nullptr) {
        agentProps->MarkKeyModified(Renderable::kPropKeyTextureOverrides);
        owners.insert(static_cast<void*>(this));
        agentProps->CallAllCallbacks(owners);
    }

    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        MeshInstance& instance = mMeshInstanceList[i];
        if (!instance.mbVisible) continue;
        HandleLock<D3DMesh> lock;
        lock = instance.mhD3DMesh;
        if (lock.GetObject() != nullptr) _LoadTextures(instance);
    }
    return true;
}

void RenderObject_Mesh::_AllocateUniqueMeshInstance(Handle<D3DMesh>& mesh, MeshSet& pending,
                                                    CallbackOwnerSet& owners) {
    D3DMesh* object = mesh.GetObject();
    if (object == nullptr || pending.count(object) == 0) return;
    MeshInstance* instance = mMeshInstanceList.Push_Back();
    if (instance == nullptr) return;
    instance->mhD3DMesh = mesh;
    _InitializeMeshInstance(*instance, owners);
    pending.erase(object);
}

void RenderObject_Mesh::_InitializeMeshInstance(MeshInstance& instance, CallbackOwnerSet& owners) {
    if (instance.mbInitialized) return;
    instance.mbVisible = true;

    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    Handle<PropertySet> sceneProps;
    PropertySet* agentProps = nullptr;
    if (mpAgent) {
        sceneProps = mpAgent->FindTopmostSceneProperties();
        agentProps = mpAgent->GetAgentProps();
    }
    instance.mhSceneProperties = sceneProps;
    if (mesh == nullptr) return;

    ZqMeshData& data = mesh->mMeshData;
    instance.mbDeformable = (data.mFlags & ZqMeshData::kFlagDeformable) != 0;
    instance.mBoundingSphere = data.mBoundingSphere;
    instance.mBoundingBox = data.mBoundingBox;

    instance.mhMeshProperties = mesh->mhMeshProperties;
    if (PropertySet* scene = sceneProps.GetObject())
        scene->AddParent(instance.mhMeshProperties, false, true, false, false);

    if (agentProps != nullptr) {
        const Symbol key = ZqMeshUtil::GetFullAttributeName(data.mPropertyKeyBase, "Visible");
        agentProps->AddCallbackBase(
            key, new MethodOptimizedImpl<MeshInstance, void(bool)>(&instance, &MeshInstance::SetVisible), true);
        owners.insert(static_cast<void*>(&instance));
    }

    // One record per LOD; each holds the parameter tables of its batches in one block.
    const int lodCount = data.mLODs.GetSize();
    instance.mLODs.SetSize(lodCount);
    for (int l = 0; l < lodCount && l < instance.mLODs.GetSize(); ++l) {
        const ZqMeshLOD& source = data.mLODs[l];
        MeshLODInstance& lod = instance.mLODs[l];
        lod.mBoundingSphere = source.mBoundingSphere;
        lod.mBoundingBox = source.mBoundingBox;
        lod.mVertexStateIndex = source.mVertexStateIndex;
        const int batchCount = source.mBatches.GetSize();
        lod.mTriangleSets.SetSize(batchCount);
        if (batchCount == 0 || lod.mTriangleSets.GetSize() != batchCount) {
            lod.mParameterStorage.Clear();
            continue;
        }

        // A batch's table depends only on which of its two maps it names: one header per kind, built once
        // per LOD, and the first table of a kind copied for the others of that kind.
        ZqEffectParameterGroupHeader kinds[4];
        int kindSize[4] = {-1, -1, -1, -1};
        uint32_t total = 0;
        uint32_t maxAlign = 1;
        for (int b = 0; b < batchCount; ++b) {
            const int kind = BatchKind(source.mBatches[b]);
            if (kindSize[kind] < 0) {
                for (int t = 0; t < eEffectParameter_Count; ++t) kinds[kind].mParameterOffset[t] = -1;
                kindSize[kind] = _InitializeTriangleSetInstance(instance, data, kinds[kind], source.mBatches[b],
                                                                lod.mTriangleSets[b]);
                if (kinds[kind].mMaxAlign > maxAlign) maxAlign = kinds[kind].mMaxAlign;
            }
            total += uint32_t(kindSize[kind]);
        }
        if (!lod.mParameterStorage.SetData(int32_t(total), nullptr, int32_t(maxAlign * 4 < 16 ? 16 : maxAlign * 4))) {
            // No block: the batches keep empty groups rather than tables pointing nowhere.
            lod.mTriangleSets.Clear(0);
            continue;
        }
        uint8_t* position = lod.mParameterStorage.mpData;
        uint8_t* firstOfKind[4] = {nullptr, nullptr, nullptr, nullptr};
        int firstIndex[4] = {-1, -1, -1, -1};
        for (int b = 0; b < batchCount; ++b) {
            const int kind = BatchKind(source.mBatches[b]);
            const uint32_t bytes = uint32_t(kindSize[kind]);
            ZqEffectParameterGroup& group = lod.mTriangleSets[b].mParameterGroup;
            if (firstOfKind[kind] == nullptr) {
                group.Initialize(position, kinds[kind]);
                firstOfKind[kind] = position;
                firstIndex[kind] = b;
            } else {
                std::memcpy(position, firstOfKind[kind], bytes);
                group = lod.mTriangleSets[firstIndex[kind]].mParameterGroup;
                group.Rebase(firstOfKind[kind], bytes, position);
            }
            position += bytes;
        }
    }

    // The object's own vertex states: the mesh's buffers, with default colour streams where the mesh has none.
    const int stateCount = data.mVertexStates.GetSize();
    instance.mVertexStates.SetSize(stateCount);
    ZqMeshVertexState* color0 = RenderUtility::GetVertexState(RenderUtility::eVertexArray_Color0);
    ZqMeshVertexState* color1 = RenderUtility::GetVertexState(RenderUtility::eVertexArray_Color1);
    const bool hasColor0 = (data.mVertexStreams.mWords[0] & (1u << 20)) != 0;
    const bool hasColor1 = (data.mVertexStreams.mWords[0] & (1u << 21)) != 0;
    for (int s = 0; s < stateCount && s < instance.mVertexStates.GetSize(); ++s) {
        const ZqMeshVertexState* source = data.mVertexStates[s].get();
        if (source == nullptr) {
            instance.mVertexStates[s].mpVertexState = nullptr;
            continue;
        }
        Ptr<ZqMeshVertexState> state = ZqMeshUtil::Clone(*source);
        if (!state) continue;
        if (!hasColor0 && color0 != nullptr) ZqMeshUtil::MergeVertexState(*state, *color0);
        if (!hasColor1 && color1 != nullptr) ZqMeshUtil::MergeVertexState(*state, *color1);
        if (data.mpCPUSkinningData) ZqMeshUtil::InitializeCPUVertexInstance(instance.mCPUSkinning, *state, data);
        instance.mVertexStates[s].mpVertexState = state;
    }

    mesh->mFreeResourcesCallbacks.AddCallbackBase(new MeshDeletedClosure(this));
    instance.mbInitialized = true;
}

int RenderObject_Mesh::_InitializeTriangleSetInstance(MeshInstance&, ZqMeshData&,
                                                      ZqEffectParameterGroupHeader& header, const ZqMeshBatch& batch,
                                                      TriangleSetInstance&) {
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferBatch);
    types.Set(eEffectParameter_BufferLights);
    if (batch.mTextureIndices.mIndex[0] >= 0) types.Set(ZqEffectParameterType(17));  // light map
    if (batch.mTextureIndices.mIndex[1] >= 0) types.Set(ZqEffectParameterType(18));  // static shadow map
    return int(ZqEffectParameterGroup::InitializeHeader(header, types));
}

void RenderObject_Mesh::_UpdateMeshInstanceData() {
    mbDeformable = false;
    const float big = 3.40282347e+38f;  // the largest finite float
    mBoundingBox = BoundingBox(Vector3(big, big, big), Vector3(-big, -big, -big));
    mBoundingSphere = Sphere();
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        const MeshInstance& instance = mMeshInstanceList[i];
        if (!instance.mbInitialized) continue;
        if (instance.mbDeformable) mbDeformable = true;
        const BoundingBox& box = instance.mBoundingBox;
        mBoundingBox.mMin = Vector3(std::fmin(mBoundingBox.mMin.x, box.mMin.x), std::fmin(mBoundingBox.mMin.y, box.mMin.y),
                                    std::fmin(mBoundingBox.mMin.z, box.mMin.z));
        mBoundingBox.mMax = Vector3(std::fmax(mBoundingBox.mMax.x, box.mMax.x), std::fmax(mBoundingBox.mMax.y, box.mMax.y),
                                    std::fmax(mBoundingBox.mMax.z, box.mMax.z));
        mBoundingSphere.Merge(instance.mBoundingSphere);
    }
    mAnimatedBoundingBox = mBoundingBox;
    SetRenderDirty(kAllRenderDirty);
}

void RenderObject_Mesh::_OnMeshDeleted(D3DMesh* mesh) {
    bool any = false;
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        MeshInstance& instance = mMeshInstanceList[i];
        // The object cache forgets a mesh before destroying it, so while a cached mesh calls these callbacks
        // its record's handle already resolves to nothing: an initialised record in that state goes too.
        void* current = LoadedObject(instance.mhD3DMesh);
        if (mesh == nullptr || (current != mesh && !(current == nullptr && instance.mbInitialized))) continue;
        _ShutdownMeshInstance(instance);
        any = true;
    }
    if (!any) return;
    _ShutdownMaterialInstances();
    mbPreparedToDraw = false;
    SetRenderDirty(kAllRenderDirty);
}

void RenderObject_Mesh::_ResolveSkeleton(MeshInstance& instance, const Handle<Skeleton>& skeleton) {
    if (instance.mhResolvedSkeleton.EqualTo(skeleton)) return;
    HandleLock<Skeleton> skeletonLock;
    skeletonLock = skeleton;
    HandleLock<D3DMesh> meshLock;
    meshLock = instance.mhD3DMesh;
    const Skeleton* target = skeletonLock.GetObject();
    D3DMesh* mesh = meshLock.GetObject();
    if (target == nullptr || mesh == nullptr) return;

    const ZqMeshData& data = mesh->mMeshData;
    if (data.mpCPUSkinningData) {
        DCArray<int>& bones = instance.mCPUSkinning.mBonePalette;
        const int count = data.mBonePalettes.GetSize() > 0 ? data.mBonePalettes[0].GetSize() : 0;
        bones.SetSize(count);
        for (int i = 0; i < bones.GetSize(); ++i) bones[i] = target->FindEntryIndex(data.mBonePalettes[0][i].mBoneName);
    } else {
        instance.mBonePaletteInstances.SetSize(data.mBonePalettes.GetSize());
        for (int p = 0; p < instance.mBonePaletteInstances.GetSize(); ++p) {
            const DCArray<ZqMeshBonePaletteEntry>& palette = data.mBonePalettes[p];
            DCArray<int>& entries = instance.mBonePaletteInstances[p].mSkeletonEntries;
            entries.SetSize(palette.GetSize());
            for (int i = 0; i < entries.GetSize(); ++i) entries[i] = target->FindEntryIndex(palette[i].mBoneName);
        }
    }
    instance.mhResolvedSkeleton = skeleton;
}

void RenderObject_Mesh::_UpdateCombinedScale() {
    mCombinedScale = Vector3(mAxisScale.x * mObjectScale, mAxisScale.y * mObjectScale, mAxisScale.z * mObjectScale);
    mMaxCombinedScale =
        std::fmax(std::fabs(mCombinedScale.x), std::fmax(std::fabs(mCombinedScale.y), std::fabs(mCombinedScale.z)));
    mbScaledUp = mMaxCombinedScale > 1.0f;
    SetRenderDirty(0x1);
}

void RenderObject_Mesh::_LoadTextures(MeshInstance& instance) {
    for (int i = 0; i < instance.mTextureInstanceIndices.GetSize(); ++i) {
        const int index = instance.mTextureInstanceIndices[i];
        if (index < 0 || index >= mTextureInstances.GetSize()) continue;
        if (HandleObjectInfo* info = mTextureInstances[index].mhTexture.GetHandleObjectInfo())
            info->Load(Ptr<Blowfish>());
    }
}

// ---- Queries

Handle<D3DMesh> RenderObject_Mesh::GetMesh() const {
    return mMeshInstanceList.GetSize() > 0 ? mMeshInstanceList[0].mhD3DMesh : Handle<D3DMesh>();
}

namespace {

bool MeshExists(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) return false;
    if (info->mpObject.load(std::memory_order_acquire) != nullptr || info->HasFlags(HandleObjectInfo::eLoaded))
        return true;
    return !info->HasFlags(HandleObjectInfo::eLoadFailed) && info->CheckResourceExists();
}

}  // namespace

void RenderObject_Mesh::GetMeshes(Set<Handle<D3DMesh>>& out) const {
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i)
        if (MeshExists(mMeshInstanceList[i].mhD3DMesh)) out.insert(mMeshInstanceList[i].mhD3DMesh);
}

void RenderObject_Mesh::GetVisibleMeshes(Set<Handle<D3DMesh>>& out) const {
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        const MeshInstance& instance = mMeshInstanceList[i];
        if (instance.mbVisible && MeshExists(instance.mhD3DMesh)) out.insert(instance.mhD3DMesh);
    }
}

int RenderObject_Mesh::GetNumMaterialInstances() {
    PrepareToDraw();
    return int(mMaterialInstances.size());
}

ZqMaterialInstance* RenderObject_Mesh::GetMaterialInstance(int index) {
    PrepareToDraw();
    if (index < 0 || index >= int(mMaterialInstances.size())) return nullptr;
    return &mMaterialInstances[size_t(index)];
}

ZqMaterialInstance* RenderObject_Mesh::GetMaterialInstanceFromMesh(const Handle<D3DMesh>& mesh, int materialIndex) {
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        const MeshInstance& instance = mMeshInstanceList[i];
        if (!instance.mhD3DMesh.EqualTo(mesh)) continue;
        if (materialIndex < 0 || materialIndex >= instance.mMaterialInstanceIndices.GetSize()) return nullptr;
        // Read before preparing: a rebuild may replace the record.
        const int index = instance.mMaterialInstanceIndices[materialIndex];
        return GetMaterialInstance(index);
    }
    return nullptr;
}

void RenderObject_Mesh::GetWorldBoundingBoxCorners(Vector3& center, Vector3* corners) {
    PrepareToDraw();
    // The pose first: the root alone while the object went undrawn, never forced.
    if (SkeletonInstance* skeleton = _GetSkeletonInstance()) UpdateSkeletonAnimation(skeleton, !mbDrawnLastFrame, false);
    for (int i = 0; i < 8; ++i) corners[i] = mAnimatedBoundingBox.GetCorner(i);
    const Transform world = mpAgent ? mpAgent->GetWorldTransform() : Transform::kIdentity;
    const Vector3 scale(mAxisScale.x * mObjectScale, mAxisScale.y * mObjectScale, mAxisScale.z * mObjectScale);
    Matrix4 matrix;
    MatrixTransformation(matrix, scale, world.mRot, world.mTrans);
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; ++i) {
        corners[i] = TransformPoint(corners[i], matrix);
        sum = sum + corners[i];
    }
    center = sum * 0.125f;
}

Sphere RenderObject_Mesh::GetWorldBoundingSphere() {
    const Transform world = mpAgent ? mpAgent->GetWorldTransform() : Transform::kIdentity;
    return Sphere(mBoundingSphere.mCenter * world.mRot + world.mTrans, mBoundingSphere.mRadius);
}

// Preloading does not descend into the object.
MetaOpResult RenderObject_Mesh::MetaOperation_PreloadDependantResources(void*, const MetaClassDescription*,
                                                                        const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

// The meshes the object draws, and what each of them depends on.
MetaOpResult RenderObject_Mesh::MetaOperation_GetDependentResourceHandles(void* obj, const MetaClassDescription*,
                                                                          const MetaMemberDescription*,
                                                                          void* userData) {
    auto* object = static_cast<RenderObject_Mesh*>(obj);
    auto* handles = static_cast<DCArray<HandleBase>*>(userData);
    if (object == nullptr || handles == nullptr) return eMetaOpResultFailure;
    object->PrepareToDraw();
    for (int i = 0; i < object->mMeshInstanceList.GetSize(); ++i) {
        const Handle<D3DMesh>& handle = object->mMeshInstanceList[i].mhD3DMesh;
        if (handle.GetHandleObjectInfo() == nullptr) continue;
        handles->Push_Back(HandleBase(handle));
        if (D3DMesh* mesh = static_cast<D3DMesh*>(LoadedObject(handle)))
            PerformMetaOperation(mesh, eMetaOpGetDependentResourceHandles, &Meta::MetaOperation_GetDependentResourceHandles,
                                 userData);
    }
    return eMetaOpResultSuccess;
}
