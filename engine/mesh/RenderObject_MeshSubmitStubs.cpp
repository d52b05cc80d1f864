// Empty bodies of the triangle-set submission until its own file lands.
#include "mesh/RenderObject_Mesh.h"
#include "render/ZqEffectCache.h"

void RenderObject_Mesh::_RenderMeshInstance(const RenderParameters&, const char*, MeshInstance&, const FrameContext&,
                                            const SceneViewContext*, int, SkeletonInstance*,
                                            const ZqMeshPixelSizeParams&) {}

bool RenderObject_Mesh::_RenderTriangleSetInstance(const RenderParameters&, const char*, MeshInstance&,
                                                   MeshLODInstance&, ZqMeshBatch&, TriangleSetInstance&,
                                                   const FrameContext&, const FrameInstanceContext&,
                                                   const SceneViewInstanceContext*, const SceneViewContext*, int,
                                                   SkeletonInstance*, int) {
    return false;
}

void RenderObject_Mesh::_DrawPrimitives(LinearHeap&, ZqRenderInst&, MeshInstance&, MeshLODInstance&,
                                        const ZqMeshData&, const ZqMeshBatch&, ZqBlendMode) {}

ZqEffectCacheVariantRef RenderObject_Mesh::_GetEffect(const TriangleSetInstance&, RenderFrameUpdateList&, unsigned,
                                                      ZqMaterialPassType, const ZqEffectDynamicFeatures&,
                                                      ZqBlendMode, bool) {
    return ZqEffectCacheVariantRef();
}

bool RenderObject_Mesh::GetZWriteAlpha() const { return mbZWriteAlpha; }
bool RenderObject_Mesh::GetForceAsAlphaPass() const { return mbConstantAlpha || mbForceAsAlpha; }

void RenderObject_Mesh::_BuildLocalTransformPalette(ZqMeshData&, LinearHeap&, SceneViewInstanceContext*,
                                                    const SceneViewContext*, int) {}
