// A scene's camera layers and the view camera they give: the layer stacks, the base-layer calls, the chore
// layers and their "Active Camera" value, the change announcement, and the queries over the scene's cameras.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/Node.h"
#include "foundation/memory/GPool.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

// The scene property that names the camera of the chore layers.
const Symbol& ActiveCameraKey() {
    static const Symbol key("Active Camera");
    return key;
}

Camera* CameraOfAgent(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

// The camera module's set ("module_camera.prop"), as the module table names it.
const Handle<PropertySet>* CameraModuleSet() {
    for (int i = 0; i < AgentModules::kNumModuleProps; ++i)
        if (AgentModules::GetModulePropsName(i) == kCameraPropName) return &AgentModules::GetModuleProps(i);
    return nullptr;
}

void Include(BoundingBox& box, const Vector3& p) {
    box.mMin = Vector3(std::min(box.mMin.x, p.x), std::min(box.mMin.y, p.y), std::min(box.mMin.z, p.z));
    box.mMax = Vector3(std::max(box.mMax.x, p.x), std::max(box.mMax.y, p.y), std::max(box.mMax.z, p.z));
}

// The head as the agent carries it: the head node, its first sibling (the parent's first child), that
// sibling's next sibling and first child, in the agent's own frame, grown by 5 cm on every side.
BoundingBox HeadBox(const Node* head, const Transform& agentWorld) {
    const Quaternion toAgent = agentWorld.mRot.Inverse();
    auto local = [&](const Node* n) { return (n->GetWorldTransform().mTrans - agentWorld.mTrans) * toAgent; };
    const Vector3 start = local(head);
    BoundingBox box(start, start);
    const Node* first = head->mpParent != nullptr ? head->mpParent->mpFirstChild : head;
    Include(box, local(first));
    if (first->mpNextSibling != nullptr) Include(box, local(first->mpNextSibling));
    if (first->mpFirstChild != nullptr) Include(box, local(first->mpFirstChild));
    const Vector3 margin(0.05f, 0.05f, 0.05f);
    box.mMin = box.mMin - margin;
    box.mMax = box.mMax + margin;
    return box;
}

}  // namespace

// --- One layer ---

Scene::CameraLayer::CameraLayer(Scene* scene, const String& name, intptr_t id) : mpScene(scene), mName(name), mId(id) {}

Scene::CameraLayer::~CameraLayer() = default;

void* Scene::CameraLayer::operator new(size_t size) noexcept {
    if (GPool* pool = GPoolHolder<sizeof(CameraLayer)>::Get()) return pool->Alloc(size, "CameraLayer");
    return std::malloc(size);
}

void Scene::CameraLayer::operator delete(void* block) noexcept {
    if (block == nullptr) return;
    GPool* pool = GPoolHolder<sizeof(CameraLayer)>::Get();
    if (pool == nullptr || !pool->Free(block)) std::free(block);
}

void Scene::CameraLayer::DropDeadTop() {
    while (!mCameraStack.empty() && mCameraStack.front().get() == nullptr) mCameraStack.pop_front();
}

Ptr<Camera> Scene::CameraLayer::GetCamera() {
    DropDeadTop();
    return mCameraStack.empty() ? Ptr<Camera>() : Ptr<Camera>(mCameraStack.front().get());
}

void Scene::CameraLayer::PushCamera(const Ptr<Camera>& camera) {
    if (!camera) return;
    if (!mCameraStack.empty()) {
        DropDeadTop();
        if (!mCameraStack.empty() && mCameraStack.front().get() == camera.get()) return;
    }
    mCameraStack.push_front(WeakPtr<Camera>(camera.get()));
    mpScene->DoCameraChangeCallback();
}

void Scene::CameraLayer::SetCamera(const Ptr<Camera>& camera) {
    if (mCameraStack.size() == 1) {
        DropDeadTop();
        Camera* top = mCameraStack.empty() ? nullptr : mCameraStack.front().get();
        if (top == camera.get()) return;
    }
    mCameraStack.clear();
    if (camera)
        PushCamera(camera);
    else
        mpScene->DoCameraChangeCallback();
}

void Scene::CameraLayer::SetCamera(const String& agentName) {
    if (AgentInfo* info = mpScene->FindAgentInfo(Symbol(agentName))) {
        if (info->mpAgent) SetCamera(Ptr<Camera>(CameraOfAgent(info->mpAgent.get())));
        return;
    }
    if (mCameraStack.size() == 1 && mCameraStack.front().get() == nullptr) {
        mCameraStack.clear();
        return;
    }
    mCameraStack.clear();
    mpScene->DoCameraChangeCallback();
}

void Scene::CameraLayer::PopCamera(const Ptr<Camera>& camera) {
    Ptr<Camera> view = mpScene->GetViewCamera();
    Camera* popped = camera.get();
    auto same = [popped](const WeakPtr<Camera>& entry) { return entry.get() == popped; };
    if (std::find_if(mCameraStack.begin(), mCameraStack.end(), same) == mCameraStack.end()) return;
    mCameraStack.remove_if(same);
    if (view.get() == popped) mpScene->DoCameraChangeCallback();
}

void Scene::CameraLayer::PopAllCamera(const Ptr<Camera>& camera) {
    Camera* popped = camera.get();
    mCameraStack.remove_if([popped](const WeakPtr<Camera>& entry) { return entry.get() == popped; });
    mpScene->DoCameraChangeCallback();
}

void Scene::CameraLayerList::ClearAndDelete() {
    while (CameraLayer* layer = GetHead()) {
        Remove(layer);
        delete layer;
    }
}

// --- Layers of the scene ---

Scene::CameraLayer* Scene::CreateCameraLayer(const String& name, intptr_t id) {
    CameraLayer* layer = nullptr;
    if (!sbUseDeprecatedChoreCameraLayers) {
        for (CameraLayer* l = mCameraLayers.GetHead(); l != nullptr; l = LinkedList<CameraLayer, 0>::Next(l))
            if (l->mName == name) {
                layer = l;
                ++layer->mId;
                break;
            }
    }
    if (layer == nullptr) {
        layer = new CameraLayer(this, name, sbUseDeprecatedChoreCameraLayers ? static_cast<intptr_t>(id) : 1);
        if (layer == nullptr) return nullptr;
        mCameraLayers.PushFront(layer);
    }
    // The chore layer is filled by the "Active Camera" callback, which the mark runs again.
    if (layer->mName == kSceneChoreCameraLayer && mpSceneAgent) {
        if (PropertySet* props = mpSceneAgent->GetAgentProps()) props->MarkKeyModified(ActiveCameraKey());
        return layer;
    }
    if (layer->GetCamera()) DoCameraChangeCallback();
    return layer;
}

void Scene::DestroyCameraLayer(const String& name, intptr_t id) {
    if (mCameraLayers.IsEmpty()) return;
    CameraLayer* layer = mCameraLayers.GetHead();
    while (layer != nullptr &&
           !(layer->mName == name && (!sbUseDeprecatedChoreCameraLayers || layer->mId == static_cast<intptr_t>(id))))
        layer = LinkedList<CameraLayer, 0>::Next(layer);
    if (layer == nullptr) return;
    if (!sbUseDeprecatedChoreCameraLayers && layer->mId > 1) {
        --layer->mId;
        return;
    }
    Ptr<Camera> view = GetViewCamera();
    Ptr<Camera> top = layer->GetCamera();
    mCameraLayers.Remove(layer);
    delete layer;
    if (view && view == top) DoCameraChangeCallback();
    // The frame after a layer goes would show the view of neither camera.
    if (spDelayNextRender != nullptr) spDelayNextRender();
}

void Scene::SetChoreCamera(const String& value) {
    const String::size_type colon = value.find(':');
    const String cameraName = colon == String::npos ? value : value.substr(colon + 1);
    String layerName;
    if (sbUseDeprecatedChoreCameraLayers) {
        layerName = value;
        if (colon != String::npos) layerName.erase(colon, 99999);
    } else {
        layerName = kSceneChoreCameraLayer;
    }
    if (layerName.empty()) return;
    CameraLayer* base = mCameraLayers.GetTail();
    for (CameraLayer* layer = mCameraLayers.GetHead(); layer != nullptr;) {
        // Taken first: the change announcement runs script functions.
        CameraLayer* next = LinkedList<CameraLayer, 0>::Next(layer);
        if (!(layer == base && cameraName.empty()) && layer->mName == layerName) layer->SetCamera(cameraName);
        layer = next;
    }
}

// --- The view camera ---

Ptr<Camera> Scene::GetViewCamera() const {
    if (Camera* cached = mpCachedViewCamera.get()) return Ptr<Camera>(cached);
    for (CameraLayer* layer = mCameraLayers.GetHead(); layer != nullptr; layer = LinkedList<CameraLayer, 0>::Next(layer))
        if (Ptr<Camera> camera = layer->GetCamera()) {
            mpCachedViewCamera = camera.get();
            return camera;
        }
    mpCachedViewCamera.reset();
    return Ptr<Camera>();
}

void Scene::DoCameraChangeCallback() {
    if (Ptr<Camera> old = GetViewCamera()) old->SetActiveViewCamera(this, false);
    SetRenderDirty(8);
    mpCachedViewCamera.reset();
    Ptr<Camera> camera = GetViewCamera();
    if (!camera) return;
    camera->SetActiveViewCamera(this, true);
    if (spCallCameraChangeFunction == nullptr || mCameraChangeCallbacks.empty() || !camera->mpAgent) return;
    const String agentName = camera->mpAgent->mName;
    // A copy: a function may add another.
    const std::vector<String> functions = mCameraChangeCallbacks;
    for (const String& function : functions)
        if (!function.empty()) spCallCameraChangeFunction(function, agentName);
}

void Scene::SetViewCamera(const Ptr<Camera>& camera) {
    if (CameraLayer* base = GetBaseCameraLayer()) base->SetCamera(camera);
}

void Scene::PushViewCamera(const Ptr<Camera>& camera) {
    if (CameraLayer* base = GetBaseCameraLayer()) base->PushCamera(camera);
}

void Scene::PopViewCamera(const Ptr<Camera>& camera) {
    if (CameraLayer* base = GetBaseCameraLayer()) base->PopCamera(camera);
}

void Scene::PopAllViewCamera(const Ptr<Camera>& camera) {
    if (CameraLayer* base = GetBaseCameraLayer()) base->PopAllCamera(camera);
}

// --- Queries ---

void Scene::GetAllCameras(Set<Ptr<Camera>>& cameras) const {
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = LinkedList<AgentInfo, 0>::Next(info))
        if (Camera* camera = CameraOfAgent(info->mpAgent.get())) cameras.insert(Ptr<Camera>(camera));
}

void Scene::GetAllCameraNames(Set<String>& names) const {
    const Handle<PropertySet>* module = CameraModuleSet();
    for (AgentInfo* info = mAgentList.GetHead(); info != nullptr; info = LinkedList<AgentInfo, 0>::Next(info)) {
        if (info->mpAgent) {
            if (CameraOfAgent(info->mpAgent.get()) != nullptr) names.insert(info->mpAgent->mName);
        } else if (module != nullptr && !module->IsEmpty() && info->mAgentSceneProps.IsMyParent(*module, true)) {
            names.insert(info->mAgentName);
        }
    }
}

void Scene::FindCamerasShootingAgent(const Ptr<Agent>& agent, DCArray<Ptr<Camera>>& cameras) const {
    if (!agent) return;
    Set<Ptr<Camera>> candidates;
    GetAllCameras(candidates);
    BoundingBox meshBox;
    if (spGetMeshBounds == nullptr || !spGetMeshBounds(agent.get(), meshBox)) return;
    const Transform world = agent->GetWorldTransform();
    Node* head = spGetHeadNode != nullptr ? spGetHeadNode(agent.get()) : nullptr;
    // With a head, the head must face the camera and lie wholly in view; otherwise the agent must face it.
    const Vector3 facing = Vector3::Forward * (head != nullptr ? head->GetWorldTransform().mRot : world.mRot);
    const BoundingBox headBox = head != nullptr ? HeadBox(head, world) : BoundingBox();
    for (const Ptr<Camera>& camera : candidates) {
        if (!camera->Visible(meshBox, world, Vector3::Identity)) continue;
        const Quaternion cameraRotation = camera->mpAgent ? camera->mpAgent->GetWorldQuaternion() : Quaternion();
        if ((Vector3::Forward * cameraRotation).Dot(facing) > 0.0f) continue;
        if (head != nullptr && !camera->EntirelyInside(headBox, world, Vector3::Identity)) continue;
        cameras.Push_Back(camera);
    }
    std::sort(cameras.GetData(), cameras.GetData() + cameras.GetSize(), CameraCompare{agent});
}
