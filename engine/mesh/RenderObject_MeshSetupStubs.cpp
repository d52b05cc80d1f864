// Temporary stand-ins for the record and set-up functions, replaced when those land.
#include "mesh/RenderObject_Mesh.h"

#include <cmath>

#include "reflection/MetaDescribe.h"

TriangleSetInstance::TriangleSetInstance(const TriangleSetInstance& o)
    : mEffectFeatures(o.mEffectFeatures), mParameterGroup(o.mParameterGroup), mRenderState(o.mRenderState),
      mLightGroupInstanceIndex(o.mLightGroupInstanceIndex), mDirtyFlags(o.mDirtyFlags) {
    for (int i = 0; i < kEffectCount; ++i) mEffects[i] = o.mEffects[i];
}
TriangleSetInstance& TriangleSetInstance::operator=(const TriangleSetInstance& o) {
    mEffectFeatures = o.mEffectFeatures;
    mParameterGroup = o.mParameterGroup;
    mRenderState = o.mRenderState;
    for (int i = 0; i < kEffectCount; ++i) mEffects[i] = o.mEffects[i];
    mLightGroupInstanceIndex = o.mLightGroupInstanceIndex;
    mDirtyFlags = o.mDirtyFlags;
    return *this;
}
void TriangleSetInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<TriangleSetInstance>(d, {}); }
MeshLODInstance::MeshLODInstance(const MeshLODInstance& o)
    : mBoundingSphere(o.mBoundingSphere), mBoundingBox(o.mBoundingBox), mTriangleSets(o.mTriangleSets),
      mVertexStateIndex(o.mVertexStateIndex) {}
MeshLODInstance::MeshLODInstance(MeshLODInstance&& o) noexcept : MeshLODInstance(static_cast<const MeshLODInstance&>(o)) {}
MeshLODInstance& MeshLODInstance::operator=(const MeshLODInstance& o) {
    mBoundingSphere = o.mBoundingSphere;
    mBoundingBox = o.mBoundingBox;
    mTriangleSets = o.mTriangleSets;
    mVertexStateIndex = o.mVertexStateIndex;
    return *this;
}
MeshLODInstance& MeshLODInstance::operator=(MeshLODInstance&& o) noexcept { return *this = static_cast<const MeshLODInstance&>(o); }
void MeshLODInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<MeshLODInstance>(d, {}); }
void MeshVertexStateInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<MeshVertexStateInstance>(d, {}); }
void BonePaletteInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<BonePaletteInstance>(d, {}); }
VertexAnimationInstance& VertexAnimationInstance::operator=(const VertexAnimationInstance&) { DeleteMixers(); return *this; }
VertexAnimationInstance::VertexAnimationInstance(VertexAnimationInstance&& o) noexcept
    : mpMixer(o.mpMixer), mpSecondMixer(o.mpSecondMixer) { o.mpMixer = o.mpSecondMixer = nullptr; }
VertexAnimationInstance& VertexAnimationInstance::operator=(VertexAnimationInstance&& o) noexcept {
    DeleteMixers();
    mpMixer = o.mpMixer; mpSecondMixer = o.mpSecondMixer; o.mpMixer = o.mpSecondMixer = nullptr;
    return *this;
}
void VertexAnimationInstance::DeleteMixers() { mpMixer = mpSecondMixer = nullptr; }
void VertexAnimationInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<VertexAnimationInstance>(d, {}); }
void MeshInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<MeshInstance>(d, {}); }
TextureInstance::TextureInstance(const TextureInstance& o)
    : mpOwner(o.mpOwner), mBoundingBox(o.mBoundingBox), mBoundingSphere(o.mBoundingSphere), mTextureType(o.mTextureType),
      mhTexture(o.mhTexture), mMaxObjAreaPerUVArea(o.mMaxObjAreaPerUVArea) {}
TextureInstance& TextureInstance::operator=(const TextureInstance& o) {
    mpOwner = o.mpOwner; mBoundingBox = o.mBoundingBox; mBoundingSphere = o.mBoundingSphere; mTextureType = o.mTextureType;
    mhTexture = o.mhTexture; mpTexture = nullptr; mMaxObjAreaPerUVArea = o.mMaxObjAreaPerUVArea;
    return *this;
}
void TextureInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<TextureInstance>(d, {}); }

bool RenderObject_Mesh::_RebuildMeshInstances() { return false; }
void RenderObject_Mesh::_AllocateUniqueMeshInstance(Handle<D3DMesh>&, MeshSet&, CallbackOwnerSet&) {}
void RenderObject_Mesh::_InitializeMeshInstance(MeshInstance&, CallbackOwnerSet&) {}
int RenderObject_Mesh::_InitializeTriangleSetInstance(MeshInstance&, ZqMeshData&, ZqEffectParameterGroupHeader&,
                                                      const ZqMeshBatch&, TriangleSetInstance&) { return 0; }
void RenderObject_Mesh::_UpdateMeshInstanceData() {}
void RenderObject_Mesh::_OnMeshDeleted(D3DMesh*) {}
void RenderObject_Mesh::_ResolveSkeleton(MeshInstance&, const Handle<Skeleton>&) {}
void RenderObject_Mesh::_UpdateCombinedScale() {
    mCombinedScale = Vector3(mAxisScale.x * mObjectScale, mAxisScale.y * mObjectScale, mAxisScale.z * mObjectScale);
    mMaxCombinedScale = std::fmax(std::fabs(mCombinedScale.x), std::fmax(std::fabs(mCombinedScale.y), std::fabs(mCombinedScale.z)));
    mbScaledUp = mMaxCombinedScale > 1.0f;
}
void RenderObject_Mesh::_LoadTextures(MeshInstance&) {}
Handle<D3DMesh> RenderObject_Mesh::GetMesh() const { return Handle<D3DMesh>(); }
void RenderObject_Mesh::GetMeshes(Set<Handle<D3DMesh>>&) const {}
void RenderObject_Mesh::GetVisibleMeshes(Set<Handle<D3DMesh>>&) const {}
int RenderObject_Mesh::GetNumMaterialInstances() { return 0; }
ZqMaterialInstance* RenderObject_Mesh::GetMaterialInstance(int) { return nullptr; }
ZqMaterialInstance* RenderObject_Mesh::GetMaterialInstanceFromMesh(const Handle<D3DMesh>&, int) { return nullptr; }
void RenderObject_Mesh::GetWorldBoundingBoxCorners(Vector3&, Vector3*) {}
Sphere RenderObject_Mesh::GetWorldBoundingSphere() { return Sphere(); }
MetaOpResult RenderObject_Mesh::MetaOperation_PreloadDependantResources(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) { return eMetaOpResultSuccess; }
MetaOpResult RenderObject_Mesh::MetaOperation_GetDependentResourceHandles(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) { return eMetaOpResultSuccess; }
