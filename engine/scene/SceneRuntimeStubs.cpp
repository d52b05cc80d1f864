// The parts of a running scene that its camera layers and its render, settings and audio state own. Until
// those land, a running scene has none of them to make or drop.
#include "scene/Scene.h"

void Scene::InitializeCameraLayers() {}

void Scene::ShutdownCameraLayers() {}

void Scene::InitializeRenderState() {}

void Scene::ShutdownRenderState() {}
