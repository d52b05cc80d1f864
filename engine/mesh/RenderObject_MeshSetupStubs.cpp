// Temporary stand-ins for the set-up functions, replaced when those land.
#include "mesh/RenderObject_Mesh.h"

#include <cmath>

#include "reflection/MetaDescribe.h"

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
