// A scene as the registry the renderer draws from: render objects by priority, lights and light groups,
// the shadow layers derived from the groups, feature counters, auto focus, viewports, render textures
// and the per-scene particle and light managers.
#include <algorithm>

#include "foundation/Metrics.h"
#include "foundation/math/Matrix4.h"
#include "reflection/Console.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

// --- Lights and light groups ---

bool SceneLightGroup::NeedToAllocateShadowLayer() const {
    for (SceneLightInstance* light : mLights)
        if (light->IsContributingShadowLight()) return true;
    return false;
}

void SceneLightGroup::AddLight(SceneLightInstance* light) {
    if (std::find(mLights.begin(), mLights.end(), light) == mLights.end()) mLights.push_back(light);
}

void SceneLightGroup::RemoveLight(SceneLightInstance* light) {
    mLights.erase(std::remove(mLights.begin(), mLights.end(), light), mLights.end());
}

void SceneLightGroup::GetShadowCastingLights(std::vector<SceneLightInstance*>& out) const {
    for (SceneLightInstance* light : mLights)
        if (light->IsContributingShadowLight()) out.push_back(light);
}

bool ShadowLayer::CanMergeLightGroup(const SceneLightGroup& group) const {
    size_t count = 0;
    for (SceneLightInstance* light : group.mLights) {
        if (!light->IsContributingShadowLight()) continue;
        if (mLights.count(light) == 0) return false;
        ++count;
    }
    return count == mLights.size();
}

void ShadowLayer::MergeLightGroup(const SceneLightGroup& group) {
    for (SceneLightInstance* light : group.mLights)
        if (light->IsContributingShadowLight()) mLights.insert(light);
}

SceneLightGroup* Scene::CreateLightGroup(const Symbol& name) {
    SceneLightGroup* group =
        SceneLightGroup::spMake != nullptr ? SceneLightGroup::spMake(this) : new SceneLightGroup(this);
    group->mName = name;
    mLightGroupList.PushBack(group);
    return group;
}

SceneLightGroup* Scene::GetLightGroup(const Symbol& name, bool create) {
    for (SceneLightGroup* g = mLightGroupList.GetHead(); g != nullptr; g = LinkedList<SceneLightGroup, 0>::Next(g))
        if (g->mName == name) return g;
    return create ? CreateLightGroup(name) : nullptr;
}

void Scene::RemoveLightGroup(const Symbol& name) {
    if (SceneLightGroup* group = GetLightGroup(name, false)) {
        mLightGroupList.Remove(group);
        delete group;
    }
}

void Scene::ClearLightGroups() {
    while (SceneLightGroup* group = mLightGroupList.GetHead()) {
        mLightGroupList.Remove(group);
        delete group;
    }
}

void Scene::ResetAllLightBake() {
    for (Scene* s = msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s))
        for (SceneLightGroup* g = s->mLightGroupList.GetHead(); g != nullptr;
             g = LinkedList<SceneLightGroup, 0>::Next(g))
            g->ResetAllLightBake();
}

void Scene::AddLightInstance(SceneLightInstance* light) {
    mLightList.PushBack(light);
    mbShadowLayersDirty = true;
}

void Scene::RemoveLightInstance(SceneLightInstance* light) {
    mbShadowLayersDirty = true;
    mLightList.RemoveIfLinked(light);
    // A group the light names may be gone already; it is made again (empty) so the light leaves it the
    // same way as any other.
    for (const Symbol& name : light->mLightGroupNames) GetLightGroup(name, true)->RemoveLight(light);
    for (ShadowLayer& layer : mShadowLayers) layer.RemoveLight(light);
}

SceneLightManager* Scene::GetLightManager() {
    if (mpLightManager == nullptr && SceneLightManager::spMake != nullptr) mpLightManager = SceneLightManager::spMake(this);
    return mpLightManager;
}

SceneParticleManager* Scene::GetParticleManager() {
    if (mpParticleManager == nullptr && SceneParticleManager::spMake != nullptr)
        mpParticleManager = SceneParticleManager::spMake(this);
    return mpParticleManager;
}

void Scene::DeleteRenderManagers() {
    delete mpParticleManager;
    mpParticleManager = nullptr;
    delete mpLightManager;
    mpLightManager = nullptr;
}

// --- Shadow layers ---

namespace {

// The number of layers that own one mask bit each when there are `layers` layers: the largest k in 0..6
// with layers <= k + 2^(6-k) - 1, so that the first k layers take a bit each and the others are numbered
// from 1 in the bits above them, all within six bits. Beyond 62 layers no numbering fits.
int SingleBitShadowLayerCount(size_t layers) {
    for (int k = 6; k >= 0; --k)
        if (layers <= static_cast<size_t>(k + (1 << (6 - k)) - 1)) return k;
    return 0;
}

// Six mask bits number at most 63 layers (k = 0, masks 1 .. 63).
constexpr size_t kMaxShadowLayers = 63;

}  // namespace

void Scene::_RebuildShadowLayers() {
    mShadowLayers.clear();
    for (SceneLightGroup* g = mLightGroupList.GetHead(); g != nullptr; g = LinkedList<SceneLightGroup, 0>::Next(g)) {
        int index = -1;
        if (g->NeedToAllocateShadowLayer()) {
            size_t chosen = 0;
            while (chosen < mShadowLayers.size() && !mShadowLayers[chosen].CanMergeLightGroup(*g)) ++chosen;
            if (chosen == mShadowLayers.size()) mShadowLayers.emplace_back();
            mShadowLayers[chosen].MergeLightGroup(*g);
            index = static_cast<int>(chosen);
        }
        g->mShadowLayerIndex = index;
    }
    // Layers past the last one the mask bits can number are dropped, and their groups cast no shadow
    // rather than sharing another layer's bits.
    const bool overflowed = mShadowLayers.size() > kMaxShadowLayers;
    if (overflowed) mShadowLayers.resize(kMaxShadowLayers);
    const int k = SingleBitShadowLayerCount(mShadowLayers.size());
    for (SceneLightGroup* g = mLightGroupList.GetHead(); g != nullptr; g = LinkedList<SceneLightGroup, 0>::Next(g)) {
        const int i = g->mShadowLayerIndex;
        if (i >= static_cast<int>(kMaxShadowLayers)) {
            g->mShadowLayerIndex = -1;
            g->mShadowLayerMask = 0;
        } else if (i < 0) {
            g->mShadowLayerMask = 0;
        } else if (i < k) {
            g->mShadowLayerMask = 1u << i;
        } else {
            g->mShadowLayerMask = static_cast<uint32_t>(i - k + 1) << k;
        }
    }
    if (overflowed)
        Console_Printf("Scene \"%s\": more than %d shadow layers; the light groups beyond them cast no shadows\n",
                       mName.c_str(), static_cast<int>(kMaxShadowLayers));
    mNumSingleBitShadowLayers = k;
    mbShadowLayersDirty = false;
}

bool Scene::PrepareToRenderShadows() {
    if (mbShadowLayersDirty) _RebuildShadowLayers();
    return !mShadowLayers.empty();
}

// --- Render objects and features ---

void Scene::AddRenderObject(RenderObjectInterface* object, RenderObjectPriority priority) {
    switch (priority) {
        case eRenderObjectPriority_First:
            mRenderObjectList.PushFront(object);
            break;
        case eRenderObjectPriority_Skinned:
            if (mRenderObjectList.GetHead() == mpFirstDefaultPriorityObject)
                mRenderObjectList.PushFront(object);
            else
                mRenderObjectList.InsertBefore(mpFirstDefaultPriorityObject, object);
            break;
        default:
            mRenderObjectList.PushBack(object);
            if (mpFirstDefaultPriorityObject == nullptr) mpFirstDefaultPriorityObject = object;
            break;
    }
    mbShadowLayersDirty = true;
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) {
    if (!mRenderObjectList.Contains(object)) return;
    if (object == mpFirstDefaultPriorityObject)
        mpFirstDefaultPriorityObject = LinkedList<RenderObjectInterface, 0>::Next(object);
    mRenderObjectList.Remove(object);
}

void Scene::SetRenderFeatureEnabled(RenderObjectFeature feature, bool enabled) {
    if (feature < 0 || feature >= eRenderObjectFeature_Count) return;
    mRenderFeatureCount[feature] += enabled ? 1 : -1;
}

bool Scene::TestRenderFeature(RenderObjectFeature feature) const {
    return feature >= 0 && feature < eRenderObjectFeature_Count && mRenderFeatureCount[feature] > 0;
}

// --- Auto focus ---

void Scene::SetMeshAutoFocusEnable(SceneAutoFocusMesh* mesh, bool enable) {
    if (enable)
        mAutoFocusMeshes.insert(mesh);
    else
        mAutoFocusMeshes.erase(mesh);
}

void Scene::ComputeAutoFocusRange(Camera* camera, float* outNear, float* outFar) {
    float nearest = camera->GetFarClip();
    float farthest = -1.0f;
    if (!mAutoFocusMeshes.empty()) {
        const FrustumBase<6>& frustum = camera->GetFrustum();
        const Matrix4& view = camera->GetViewMatrix();
        for (SceneAutoFocusMesh* mesh : mAutoFocusMeshes) {
            const Sphere sphere = mesh->GetWorldBoundingSphere();
            if (!frustum.Visible(sphere)) continue;
            // The camera looks down negative view-space z, so -z is the distance in front of it.
            const float z = TransformPoint(sphere.mCenter, view).z;
            nearest = std::min(nearest, -z - sphere.mRadius);
            farthest = std::max(farthest, -z + sphere.mRadius);
        }
    }
    if (outNear != nullptr) *outNear = nearest;
    if (outFar != nullptr) *outFar = farthest;
}

// --- Viewports and render textures ---

void Scene::AddRenderViewport(SceneViewport* viewport) { mViewportList.PushBack(viewport); }

void Scene::RemoveRenderViewport(SceneViewport* viewport) { mViewportList.RemoveIfLinked(viewport); }

int Scene::GetViewportCount() const {
    int count = 0;
    for (SceneViewport* v = mViewportList.GetHead(); v != nullptr; v = LinkedList<SceneViewport, 0>::Next(v)) {
        Agent* agent = v->GetViewportAgent();
        if (agent != nullptr && !agent->mbHidden) ++count;
    }
    return count;
}

void Scene::AddRenderTexture(SceneRenderTexture* texture) { mRenderTextureList.PushBack(texture); }

void Scene::RemoveRenderTexture(SceneRenderTexture* texture) { mRenderTextureList.RemoveIfLinked(texture); }

// --- Frame hooks ---

void Scene::RenderBegin(RenderJobManager* jobs) {
    if (mbHidden) return;
    if (mpParticleManager != nullptr) mpParticleManager->Update(jobs, Metrics::mFrameTime);
}

void Scene::RenderEnd() {
    if (Camera* camera = FindViewCamera()) camera->FinishFrame();
    for (SceneRenderTexture* t = mRenderTextureList.GetHead(); t != nullptr;
         t = LinkedList<SceneRenderTexture, 0>::Next(t))
        t->RenderEnd();
    mRenderDirtyMask = 0;
}
