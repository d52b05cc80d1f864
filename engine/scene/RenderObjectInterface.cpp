#include "scene/RenderObjectInterface.h"

#include "scene/Scene.h"

RenderObjectInterface::RenderObjectInterface(Ptr<Scene> scene, unsigned category, RenderObjectPriority priority)
    : mpScene(scene), mRenderCategory(category | eRenderObjectCategory_Visible) {
    if (mpScene) mpScene->AddRenderObject(this, priority);
}

RenderObjectInterface::~RenderObjectInterface() {
    if (!mpScene) return;
    for (int feature = 0; feature < eRenderObjectFeature_Count; ++feature)
        if ((mRenderFeatures & (1u << feature)) != 0)
            mpScene->SetRenderFeatureEnabled(RenderObjectFeature(feature), false);
    mpScene->RemoveRenderObject(this);
    mpScene = nullptr;
}

bool RenderObjectInterface::CheckMaterialOverride(const ZqMaterialInstance&, const Handle<PropertySet>&) {
    return false;
}

void RenderObjectInterface::OnMaterialDirty(const ZqMaterialInstance&) {}

void RenderObjectInterface::PrepareToRender(const PrepareToRenderParameters&) {}

void RenderObjectInterface::Render(const PagedList<RenderSceneView*, 4>&, const RenderParameters&) {}

RenderObject_Mesh* RenderObjectInterface::CastToMesh() {
    return spCastToMesh != nullptr ? spCastToMesh(this) : nullptr;
}

void RenderObjectInterface::SetRenderFeatureEnabled(RenderObjectFeature feature, bool on) {
    if (feature < 0 || feature >= eRenderObjectFeature_Count) return;
    const uint32_t bit = 1u << feature;
    if (((mRenderFeatures & bit) != 0) == on) return;
    if (mpScene) mpScene->SetRenderFeatureEnabled(feature, on);
    if (on)
        mRenderFeatures |= bit;
    else
        mRenderFeatures &= ~bit;
}
