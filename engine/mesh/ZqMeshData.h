#pragma once
// Mesh data: the compiled, drawable description of a mesh (levels of detail and their batches, the mesh's own
// textures, materials and overrides, bone and local-transform palettes, bounds, texture-coordinate transforms,
// CPU-skinning data and vertex states), its stored form inside a ".d3dmesh" stream and the ZqMeshUtil queries
// over it. docs/mesh.md.

#include <atomic>
#include <cstdint>

#include "containers/BitSetBase.h"
#include "containers/DCArray.h"
#include "containers/Set.h"
#include "effects/ZqMaterialData.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/BinaryBuffer.h"
#include "reflection/MetaForward.h"
#include "reflection/MetaOperations.h"
#include "render/ZqMeshBuffer.h"
#include "resource/HandleBase.h"

class MetaStream;
class ZqTexture;

struct ZqMeshBatch {
    static constexpr char kMetaTypeName[] = "ZqMeshBatch";
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    uint32_t mBatchUsage = 0;  // 0x1 deformed, 0x2 refines it
    uint32_t mMinVertIndex = 0;
    uint32_t mMaxVertIndex = 0;
    uint32_t mStartIndex = 0;
    uint32_t mNumPrimitives = 0;
    ZqMeshTextureIndices mTextureIndices;  // light map, static shadow map
    int32_t mMaterialIndex = -1;
    int32_t mBonePaletteIndex = -1;
    int32_t mLocalTransformIndex = -1;
    uint32_t mBatchFeatures = 0;  // derived, not stored
};

struct ZqMeshLOD {
    static constexpr char kMetaTypeName[] = "ZqMeshLOD";
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    // Operation 74: the members, then (reading) the batch features of every batch.
    META_DECLARE_OPERATION(SerializeAsync);
    DCArray<ZqMeshBatch> mBatches;
    BitSetBase<1> mVertexStreams;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    uint32_t mVertexStateIndex = 0;
    float mPixelSize = 0.0f;  // threshold; level 0's is not consulted
};

struct ZqMeshTexture {
    static constexpr char kMetaTypeName[] = "ZqMeshTexture";
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    int32_t mTextureType = -1;  // 0 light map, 1 static shadow map
    Handle<ZqTexture> mhTexture;
    Symbol mNameSymbol;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    float mMaxObjAreaPerUVArea = 0.0f;
    float mAverageObjAreaPerUVArea = 0.0f;
};

struct ZqMeshMaterial {
    static constexpr char kMetaTypeName[] = "ZqMeshMaterial";
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    Handle<PropertySet> mhMaterial;
    Symbol mBaseMaterialName;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    uint32_t mFlags = 0;
};

struct ZqMeshMaterialOverride {
    static constexpr char kMetaTypeName[] = "ZqMeshMaterialOverride";
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    Handle<PropertySet> mhOverrideMaterial;
    uint32_t mMaterialIndex = 0;
};

struct ZqMeshBonePaletteEntry {
    static constexpr char kMetaTypeName[] = "ZqMeshBonePaletteEntry";
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    Symbol mBoneName;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    int32_t mNumVerts = 0;
};

struct ZqMeshLocalTransformEntry {
    static constexpr char kMetaTypeName[] = "ZqMeshLocalTransformEntry";
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    Transform mTransform;
    int32_t mCameraFacingType = 0;
};

struct ZqMeshTexCoordTransform {
    Vector2 mScale{1.0f, 1.0f};
    Vector2 mOffset{0.0f, 0.0f};
    bool IsIdentity() const {
        return mScale.x == 1.0f && mScale.y == 1.0f && mOffset.x == 0.0f && mOffset.y == 0.0f;
    }
};

struct ZqMeshCPUSkinningEntry {
    static constexpr char kMetaTypeName[] = "ZqMeshCPUSkinningEntry";
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    uint32_t mNumVerts = 0;
    uint32_t mBoneCount = 0;
    uint16_t mBoneIndices[4] = {0, 0, 0, 0};
};

// Shared between copies of mesh data; counted atomically.
class ZqMeshCPUSkinningData {
public:
    ZqMeshCPUSkinningData() = default;
    // A copy duplicates the entries and the bytes and starts uncounted.
    ZqMeshCPUSkinningData(const ZqMeshCPUSkinningData& other)
        : mEntries(other.mEntries),
          mPositionFormat(other.mPositionFormat),
          mWeightFormat(other.mWeightFormat),
          mNormalFormat(other.mNormalFormat),
          mVertexStreams(other.mVertexStreams),
          mNormalCount(other.mNormalCount),
          mVertexSize(other.mVertexSize),
          mData(other.mData) {}
    ZqMeshCPUSkinningData& operator=(const ZqMeshCPUSkinningData&) = delete;

    std::atomic<int32_t> mRefCount{0};
    DCArray<ZqMeshCPUSkinningEntry> mEntries;
    int32_t mPositionFormat = -1;
    int32_t mWeightFormat = -1;
    int32_t mNormalFormat = -1;
    BitSetBase<1> mVertexStreams;
    uint32_t mNormalCount = 0;
    uint32_t mVertexSize = 0;
    BinaryBuffer mData;
};

// Deleted when the last reference goes.
inline void PtrModifyRefCount(ZqMeshCPUSkinningData* data, int delta) {
    if (data->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete data;
}

class ZqMeshData {
public:
    static constexpr char kMetaTypeName[] = "ZqMeshData";
    static constexpr uint32_t kFlagDeformable = 0x1;
    static constexpr uint32_t kFlagCPUSkinning = 0x10;
    static constexpr int kTexCoordTransforms = 4;

    DCArray<ZqMeshLOD> mLODs;
    DCArray<Ptr<ZqMeshVertexState>> mVertexStates;
    DCArray<ZqMeshTexture> mTextures;
    DCArray<ZqMeshMaterial> mMaterials;
    DCArray<ZqMeshMaterialOverride> mMaterialOverrides;
    DCArray<DCArray<ZqMeshBonePaletteEntry>> mBonePalettes;
    DCArray<DCArray<ZqMeshLocalTransformEntry>> mLocalTransformPalettes;
    Ptr<ZqMeshCPUSkinningData> mpCPUSkinningData;
    ZqMaterialRequirements mMaterialRequirements;
    BitSetBase<1> mVertexStreams;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    ZqMeshTexCoordTransform mTexCoordTransforms[kTexCoordTransforms];
    int32_t mEndianType = 0;
    Symbol mPropertyKeyBase;
    uint32_t mVertexCount = 0;
    uint32_t mFlags = 0;

    // The stored form (docs/mesh.md). Reading stops at the first member that does not read (0), or that cannot
    // be allocated (3); a refused vertex state's console line names `meshName` when given. Answers 1 on success.
    int SerializeAsync(MetaStream& stream, const char* meshName = nullptr);

    // The reflected members (ZqMeshDataDescription.cpp); operation 74 is SerializeAsync above, operation 75
    // the members' main pass and then each vertex state's.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
};

namespace ZqMeshUtil {
void Clear(ZqMeshData& data);
void WaitForJobs(ZqMeshData& data);
unsigned GetGFXMemoryUsage(const ZqMeshData& data);
void UpdateBatchFeatures(ZqMeshBatch& batch);
// base's text, " - " and the text.
Symbol GetFullAttributeName(const Symbol& base, const char* text);
void CreateProperties(ZqMeshData& data, PropertySet& set);
// The level for a projected size in pixels: the first i whose next level's threshold the size exceeds.
int GetLODIndex(const ZqMeshData& data, float pixelSize);
void GetTextures(Set<Symbol>& out, const ZqMeshData& data);
void GetMaterials(Set<Symbol>& out, const ZqMeshData& data);
void GetResources(Set<Symbol>& out, const ZqMeshData& data);
bool HasTexture(const ZqMeshData& data, const Symbol& name);
void UpdateMaterialRequirements(ZqMaterialRequirements& requirements, const ZqMeshData& data,
                                const ZqEffectQualities& qualities);
bool HasMaterialOverride(const ZqMeshData& data, int materialIndex, const Handle<PropertySet>& material);
// The first index of the mesh data that points outside what it indexes, as a text naming it ("" when
// every index is sound): materials, palettes, textures, vertex states, index and vertex ranges.
String FindInvalidIndex(const ZqMeshData& data);
}  // namespace ZqMeshUtil
