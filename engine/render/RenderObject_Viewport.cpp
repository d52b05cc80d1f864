#include "render/RenderObject_Viewport.h"

#include <new>

#include "foundation/EngineConstants.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "render/GameRender.h"
#include "render/RenderFrame.h"
#include "scene/AgentModules.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

template <class Arg>
void VpBindViewportKey(PropertySet* props, RenderObject_Viewport* viewport, const Symbol& key,
                     void (RenderObject_Viewport::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<RenderObject_Viewport, void(Arg)>(viewport, setter));
}

// The camera object of the agent named `name` in `scene`; null when the agent is missing, not made yet or
// has no camera.
Camera* VpFindCameraAgent(Scene* scene, const Symbol& name) {
    if (scene == nullptr) return nullptr;
    Scene::AgentInfo* info = scene->FindAgentInfo(name);
    if (info == nullptr || !info->mpAgent) return nullptr;
    Node* node = info->mpAgent->GetNode();
    return node != nullptr ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

}  // namespace

RenderObject_Viewport::RenderObject_Viewport(Ptr<Scene> scene) : mpScene(scene) {
    if (mpScene) mpScene->AddRenderViewport(this);
}

RenderObject_Viewport::~RenderObject_Viewport() {
    if (mpScene) mpScene->RemoveRenderViewport(this);
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mpCamera = nullptr;
    mpAgent = nullptr;
    mpScene = nullptr;
}

void RenderObject_Viewport::SetAgent(Ptr<Agent> agent) {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mpAgent = agent;
    if (!mpAgent) return;
    PropertySet* props = mpAgent->GetAgentProps();
    if (props == nullptr) return;
    VpBindViewportKey<Vector2>(props, this, Viewport::kPropKeyViewportOrigin,
                             &RenderObject_Viewport::SetViewportOrigin);
    VpBindViewportKey<Vector2>(props, this, Viewport::kPropKeyViewportSize, &RenderObject_Viewport::SetViewportSize);
    VpBindViewportKey<const Symbol&>(props, this, Viewport::kPropKeyViewportCamera, &RenderObject_Viewport::SetCamera);
    VpBindViewportKey<bool>(props, this, Viewport::kPropKeyViewportRelative,
                          &RenderObject_Viewport::SetViewportRelative);
    props->CallAllCallbacks(this);
}

void RenderObject_Viewport::SetCamera(const Symbol& name) {
    if (name == mCameraName) return;
    mCameraName = name;
    mpCamera = nullptr;
}

Camera* RenderObject_Viewport::GetCachedCamera() const { return mpCamera.get(); }

Camera* RenderObject_Viewport::_ResolveCamera() {
    if (Camera* cached = mpCamera.get()) return cached;
    Camera* camera = VpFindCameraAgent(mpScene.get(), mCameraName);
    mpCamera = camera;
    return camera;
}

RenderSceneView* RenderObject_Viewport::PrepareView(RenderFrameScene& frameScene, ZqRenderTargetContext&) {
    if (!mpScene) return nullptr;
    Camera* camera = _ResolveCamera();
    if (camera == nullptr) return nullptr;
    RenderViewParams params;
    params.mpCamera = camera;
    params.mViewport.mWidth = mViewportSize.x;
    params.mViewport.mHeight = mViewportSize.y;
    params.mViewport.mX = mViewportOrigin.x;
    params.mViewport.mY = mViewportOrigin.y;
    params.mViewport.mMinZ = 0.0f;
    params.mViewport.mMaxZ = 1.0f;
    params.mGutter = 0;
    params.mViewKind = 3;
    params.mbFlag = true;
    params.mbEnabled = true;
    return frameScene.AllocateView(params);
}

void RenderObject_Viewport::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<RenderObject_Viewport>(d, {}, META_MEMBER(RenderObject_Viewport, mViewportOrigin, 0),
                                        META_MEMBER(RenderObject_Viewport, mViewportSize, 0),
                                        META_MEMBER(RenderObject_Viewport, mbViewportRelative, 0),
                                        META_MEMBER(RenderObject_Viewport, mCameraName, 0));
}

template <>
RenderObject_Viewport* ObjOwner::GetObjData<RenderObject_Viewport>(const Symbol& name, bool) {
    const MetaClassDescription* type =
        MetaClassDescription_Typed<RenderObject_Viewport>::GetMetaClassDescription();
    return static_cast<RenderObject_Viewport*>(FindObjDataBlind(name, type));
}

template <>
RenderObject_Viewport* ObjOwner::AddObjData<RenderObject_Viewport>(RenderObject_Viewport* object,
                                                                    const Symbol& name) {
    const MetaClassDescription* type =
        MetaClassDescription_Typed<RenderObject_Viewport>::GetMetaClassDescription();
    return static_cast<RenderObject_Viewport*>(AddObjDataBlind(object, name, type));
}

void Viewport::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<Vector2>(kPropKeyViewportOrigin, Vector2(0.0f, 0.0f));
    d.SetKeyValue<Vector2>(kPropKeyViewportSize, Vector2(0.2f, 0.2f));
    d.SetKeyValue<Symbol>(kPropKeyViewportCamera, Symbol("cam_default"));
    d.SetKeyValue<bool>(kPropKeyViewportRelative, true);
}

void Viewport::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kViewportPropName, defaults);
}

void Viewport::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    Node* node = agent->GetNode();
    if (node == nullptr) return;
    if (node->GetObjData<RenderObject_Viewport>(Symbol(), false) != nullptr) return;
    auto* viewport = new (std::nothrow) RenderObject_Viewport(Ptr<Scene>(agent->GetScene()));
    if (viewport == nullptr) return;
    viewport->SetAgent(agent);
    node->AddObjData<RenderObject_Viewport>(viewport, Symbol());
}

namespace {

// The game render step asks every viewport of a visible scene for its view through this hook.
RenderSceneView* VpPrepareViewportView(SceneViewport* viewport, RenderFrameScene& scene, ZqRenderTargetContext& targets) {
    auto* object = dynamic_cast<RenderObject_Viewport*>(viewport);
    return object != nullptr ? object->PrepareView(scene, targets) : nullptr;
}

[[maybe_unused]] const bool VpsViewportHooksFilled =
    (AgentModules::spViewportSetup = &Viewport::OnSetupAgent,
     AgentModules::spViewportPropsWriter = &Viewport::CreateModuleProps,
     GameRender::spPrepareViewportView = &VpPrepareViewportView, true);

}  // namespace
