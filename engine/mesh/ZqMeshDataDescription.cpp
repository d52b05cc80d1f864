#include "mesh/ZqMeshData.h"

#include "containers/DCArray.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "render/ZqTexture.h"
#include "stream/MetaStream.h"

// The mesh records described with their members in stored order. ZqMeshData streams itself field by field
// (ZqMeshData::SerializeAsync); the descriptions serve every other walk over a mesh's values.

namespace {

constexpr uint32_t kEnumMember = eMemberFlagEnum;

// "mBoneIndices[0]" is the first element of mBoneIndices.
#define VH_MESH_ELEMENT(Host, text, member, index)                                                        \
    MetaMemberSpec {                                                                                      \
        text, static_cast<int32_t>(META_MEMBER_OFFSET(Host, member) + (index) * sizeof(Host::member[0])), 0, \
            &MetaClassDescription_Typed<std::remove_extent_t<decltype(Host::member)>>::GetMetaClassDescription \
    }

}  // namespace

void ZqMeshBatch::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using B = ZqMeshBatch;
    MetaDescribe<B>(d, {}, META_MEMBER(B, mBoundingBox, 0), META_MEMBER(B, mBoundingSphere, 0),
                    META_MEMBER(B, mBatchUsage, 0), META_MEMBER(B, mMinVertIndex, 0), META_MEMBER(B, mMaxVertIndex, 0),
                    META_MEMBER(B, mStartIndex, 0), META_MEMBER(B, mNumPrimitives, 0),
                    META_MEMBER(B, mTextureIndices, 0), META_MEMBER(B, mMaterialIndex, 0),
                    META_MEMBER(B, mBonePaletteIndex, 0), META_MEMBER(B, mLocalTransformIndex, 0));
}

void ZqMeshLOD::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using L = ZqMeshLOD;
    MetaDescribe<L>(d, {}, META_MEMBER(L, mBatches, 0), META_MEMBER(L, mVertexStreams, 0),
                    META_MEMBER(L, mBoundingBox, 0), META_MEMBER(L, mBoundingSphere, 0),
                    META_MEMBER(L, mVertexStateIndex, 0), META_MEMBER(L, mPixelSize, 0),
                    MetaOp{eMetaOpSerializeAsync, &L::MetaOperation_SerializeAsync});
}

MetaOpResult ZqMeshLOD::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    auto* lod = static_cast<ZqMeshLOD*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (result == eMetaOpResultSuccess && stream != nullptr && stream->IsRead())
        for (int i = 0; i < lod->mBatches.GetSize(); ++i) ZqMeshUtil::UpdateBatchFeatures(lod->mBatches[i]);
    return result;
}

void ZqMeshTexture::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using T = ZqMeshTexture;
    MetaDescribe<T>(d, {}, META_MEMBER(T, mTextureType, kEnumMember), META_MEMBER(T, mhTexture, 0),
                    META_MEMBER(T, mNameSymbol, 0), META_MEMBER(T, mBoundingBox, 0), META_MEMBER(T, mBoundingSphere, 0),
                    META_MEMBER(T, mMaxObjAreaPerUVArea, 0), META_MEMBER(T, mAverageObjAreaPerUVArea, 0));
}

void ZqMeshMaterial::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using M = ZqMeshMaterial;
    MetaDescribe<M>(d, {}, META_MEMBER(M, mhMaterial, 0), META_MEMBER(M, mBaseMaterialName, 0),
                    META_MEMBER(M, mBoundingBox, 0), META_MEMBER(M, mBoundingSphere, 0), META_MEMBER(M, mFlags, 0));
}

void ZqMeshMaterialOverride::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using O = ZqMeshMaterialOverride;
    MetaDescribe<O>(d, {}, META_MEMBER(O, mhOverrideMaterial, 0), META_MEMBER(O, mMaterialIndex, 0));
}

void ZqMeshBonePaletteEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using E = ZqMeshBonePaletteEntry;
    MetaDescribe<E>(d, {}, META_MEMBER(E, mBoneName, 0), META_MEMBER(E, mBoundingBox, 0),
                    META_MEMBER(E, mBoundingSphere, 0), META_MEMBER(E, mNumVerts, 0));
}

void ZqMeshLocalTransformEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using E = ZqMeshLocalTransformEntry;
    MetaDescribe<E>(d, {}, META_MEMBER(E, mTransform, 0), META_MEMBER(E, mCameraFacingType, kEnumMember));
}

void ZqMeshCPUSkinningEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using E = ZqMeshCPUSkinningEntry;
    MetaDescribe<E>(d, {}, META_MEMBER(E, mNumVerts, 0), META_MEMBER(E, mBoneCount, 0),
                    VH_MESH_ELEMENT(E, "mBoneIndices[0]", mBoneIndices, 0),
                    VH_MESH_ELEMENT(E, "mBoneIndices[1]", mBoneIndices, 1),
                    VH_MESH_ELEMENT(E, "mBoneIndices[2]", mBoneIndices, 2),
                    VH_MESH_ELEMENT(E, "mBoneIndices[3]", mBoneIndices, 3));
}

void ZqMeshData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using M = ZqMeshData;
    MetaDescribe<M>(d, {}, META_MEMBER(M, mLODs, 0), META_MEMBER(M, mTextures, 0), META_MEMBER(M, mMaterials, 0),
                    META_MEMBER(M, mMaterialOverrides, 0), META_MEMBER(M, mBonePalettes, 0),
                    META_MEMBER(M, mLocalTransformPalettes, 0), META_MEMBER(M, mMaterialRequirements, 0),
                    META_MEMBER(M, mVertexStreams, 0), META_MEMBER(M, mBoundingBox, 0),
                    META_MEMBER(M, mBoundingSphere, 0), META_MEMBER(M, mEndianType, kEnumMember),
                    META_MEMBER(M, mPropertyKeyBase, 0), META_MEMBER(M, mVertexCount, 0), META_MEMBER(M, mFlags, 0),
                    MetaOp{eMetaOpSerializeAsync, &M::MetaOperation_SerializeAsync},
                    MetaOp{eMetaOpSerializeMain, &M::MetaOperation_SerializeMain});
    // The element arrays register with their owner.
    MetaClassDescription_Typed<DCArray<ZqMeshCPUSkinningEntry>>::GetMetaClassDescription();
}

MetaOpResult ZqMeshData::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    return MetaOpResult(static_cast<ZqMeshData*>(obj)->SerializeAsync(*static_cast<MetaStream*>(userData)));
}

MetaOpResult ZqMeshData::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    auto* data = static_cast<ZqMeshData*>(obj);
    if (data == nullptr) return eMetaOpResultFailure;
    MetaOpResult result = Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    const MetaClassDescription* stateType = MetaClassDescription_Typed<ZqMeshVertexState>::GetMetaClassDescription();
    for (int i = 0; i < data->mVertexStates.GetSize(); ++i) {
        ZqMeshVertexState* state = data->mVertexStates[i].get();
        if (state == nullptr) continue;
        result = PerformMetaOperation(state, stateType, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                      userData);
        if (result != eMetaOpResultSuccess) return result;
    }
    return eMetaOpResultSuccess;
}
