// What a scene makes when it starts running and drops when it stops, beside its agents: its camera layers,
// its default light group, and its render, auto-focus and audio state.
#include "reflection/properties/EngineProperties.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {
// The render frame and the audio queries read the view camera the camera layers keep.
[[maybe_unused]] const bool sViewCameraQueryInstalled =
    (Scene::spGetViewCamera = [](const Scene* scene) { return scene->GetViewCamera().get(); }, true);
}  // namespace

void Scene::InitializeCameraLayers() {
    sbUseDeprecatedChoreCameraLayers = true;
    if (PropertySet* prefs = EngineProperties::GetPreferences())
        prefs->GetKeyValue<bool>(Symbol("Legacy Chore Camera Layers"), sbUseDeprecatedChoreCameraLayers);
    CreateCameraLayer(mName, 0);
}

void Scene::ShutdownCameraLayers() { mCameraLayers.ClearAndDelete(); }

void Scene::InitializeRenderState() {
    const Symbol defaultGroup("default");
    if (GetLightGroup(defaultGroup, false) == nullptr) CreateLightGroup(defaultGroup);
}

void Scene::ShutdownRenderState() {
    UnloadSceneEventBanks();
    ClearLightGroups();
    SetShadowLayerDirty();
}
