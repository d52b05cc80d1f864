#pragma once
// The runtime records of a mesh render object: one MeshInstance per drawn mesh, holding one MeshLODInstance
// per level of detail (one TriangleSetInstance per batch), its own vertex states, bone-palette mappings and
// CPU-skinning state, and one TextureInstance per distinct texture of the object. RenderObject_Mesh names
// them as its nested types (RenderObject_Mesh::MeshInstance ...). Ownership and the rules for copying
// records in use are in docs/mesh-rendering.md.

#include <cstdint>

#include "containers/DCArray.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Sphere.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/BinaryBuffer.h"
#include "mesh/D3DMesh.h"
#include "mesh/ZqMeshCPUVertexProcess.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"
#include "skeleton/Skeleton.h"

class AnimationMixerBase;
class MetaClassDescription;
class RenderObject_Mesh;

// The draw state of one batch of one LOD.
class TriangleSetInstance {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh::TriangleSetInstance";
    static constexpr int kEffectCount = 9;  // one per material pass type
    static constexpr uint32_t kAllDirty = 0x3ffu;

    TriangleSetInstance() = default;
    // Plain copies, except that a copy holds no entry of the parameter cache: that entry belongs to the
    // source, which releases it at its shutdown.
    TriangleSetInstance(const TriangleSetInstance& other);
    TriangleSetInstance& operator=(const TriangleSetInstance& other);

    ZqEffectDynamicFeatures mEffectFeatures;
    ZqEffectParameterCacheRef mParameterCacheRef = kEffectParameterCacheRefNone;
    // Its entry table lies in the LOD record's mParameterStorage; the group frees nothing.
    ZqEffectParameterGroup mParameterGroup;
    ZqRenderStateBlock mRenderState;
    ZqEffectCacheRef mEffects[kEffectCount];
    int mLightGroupInstanceIndex = -1;
    uint32_t mDirtyFlags = kAllDirty;

    // A description without members.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// One level of detail: its bounds, its batches and the block that holds their parameter-entry tables.
class MeshLODInstance {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh::MeshLODInstance";

    MeshLODInstance() = default;
    // The copy duplicates the storage block and points each copied group that lay in the source's block at
    // the same place of its own block.
    MeshLODInstance(const MeshLODInstance& other);
    // Takes the block itself: the groups keep pointing into it.
    MeshLODInstance(MeshLODInstance&& other) noexcept;
    MeshLODInstance& operator=(const MeshLODInstance& other);
    MeshLODInstance& operator=(MeshLODInstance&& other) noexcept;
    ~MeshLODInstance() = default;

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    DCArray<TriangleSetInstance> mTriangleSets;
    BinaryBuffer mParameterStorage;
    uint32_t mVertexStateIndex = 0;

    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    // Points the groups that lie in `from` (the size of mParameterStorage) at the same offsets of ours.
    void RebaseGroups(const uint8_t* from);
};

// The object's own copy of one vertex state of the mesh; holds one reference on it.
class MeshVertexStateInstance {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh::MeshVertexStateInstance";

    Ptr<ZqMeshVertexState> mpVertexState;

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// One bone palette resolved against a skeleton: per palette bone the skeleton entry, or -1.
class BonePaletteInstance {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh::BonePaletteInstance";

    DCArray<int> mSkeletonEntries;

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// Owns up to two mixers, deleted with the record. Nothing in the mesh object fills them today.
class VertexAnimationInstance {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh::VertexAnimationInstance";

    VertexAnimationInstance() = default;
    // A mixer has one owner: a copy holds none, and assignment deletes the target's and takes none.
    VertexAnimationInstance(const VertexAnimationInstance&) {}
    VertexAnimationInstance& operator=(const VertexAnimationInstance& other);
    // Moving hands the mixers over.
    VertexAnimationInstance(VertexAnimationInstance&& other) noexcept;
    VertexAnimationInstance& operator=(VertexAnimationInstance&& other) noexcept;
    ~VertexAnimationInstance() { DeleteMixers(); }

    // Deletes the first mixer, then the second, and leaves both null.
    void DeleteMixers();

    AnimationMixerBase* mpMixer = nullptr;
    AnimationMixerBase* mpSecondMixer = nullptr;

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// The record of one drawn mesh.
class MeshInstance {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh::MeshInstance";

    // Member by member: handles and locks counted again, the arrays element by element, the skinning
    // output buffer shared.
    MeshInstance() = default;
    MeshInstance(const MeshInstance&) = default;
    MeshInstance& operator=(const MeshInstance&) = default;
    ~MeshInstance() = default;

    // The change callback of the mesh's "Visible" key: stores the value, nothing else.
    void SetVisible(bool visible) { mbVisible = visible; }

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    Handle<D3DMesh> mhD3DMesh;
    HandleLock<PropertySet> mhSceneProperties;
    HandleLock<PropertySet> mhMeshProperties;
    DCArray<MeshLODInstance> mLODs;
    DCArray<MeshVertexStateInstance> mVertexStates;
    DCArray<int> mTextureInstanceIndices;
    DCArray<int> mMaterialInstanceIndices;
    DCArray<VertexAnimationInstance> mVertexAnimationInstances;
    DCArray<BonePaletteInstance> mBonePaletteInstances;
    Handle<Skeleton> mhResolvedSkeleton;
    ZqMeshCPUSkinningInstance mCPUSkinning;
    bool mbDeformable = false;
    bool mbInitialized = false;
    bool mbVisible = true;

    // Eight members: mhD3DMesh, mhSceneProperties, mBoundingSphere, mBoundingBox, mLODs,
    // mVertexAnimationInstances, mbDeformable, mbVisible.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// One distinct texture (type and handle) of the object's meshes, with the union of their bounds.
class TextureInstance {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh::TextureInstance";

    TextureInstance() = default;
    // Copies and assigned records hold no cached texture: the deletion callback for it is bound to the source.
    TextureInstance(const TextureInstance& other);
    TextureInstance& operator=(const TextureInstance& other);
    // Leaves the cached texture's deletion callbacks.
    ~TextureInstance();

    // Takes the owner and the texture's handle, type, bounds and area ratio.
    void Initialize(RenderObject_Mesh* owner, const ZqMeshTexture& texture);
    // Widens the bounds by another mesh texture of the same type and texture.
    void Merge(const ZqMeshTexture& texture);
    // Removes the record's callbacks from the agent's set, drops the cached texture and the owner.
    void Shutdown(Handle<PropertySet>& agentProperties);
    // The texture, cached with a deletion callback on first use; null while it cannot be loaded.
    ZqTexture* GetTexturePtr();
    // Points the record at another texture (dropping the cache) and raises the owner's bits 0x1c.
    void SetTexture(const Handle<ZqTexture>& texture);
    // Deletion callback of the cached texture: forgets it and dirties the owner and its triangle sets.
    void _OnTextureDeleted(ZqTexture* texture);

    RenderObject_Mesh* mpOwner = nullptr;  // not counted
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    int mTextureType = -1;
    Handle<ZqTexture> mhTexture;
    ZqTexture* mpTexture = nullptr;
    float mMaxObjAreaPerUVArea = 0.0f;

    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    void DropCachedTexture();
};

// The effect parameter that samples a mesh texture of the type: 17 for light maps (0), 18 for static shadow
// maps (1), -1 for any other type.
ZqEffectParameterType GetParameterForMeshTexture(int meshTextureType);
