#pragma once
// The render object of the Viewport agent module: shows what a second camera sees in a rectangle of the
// screen. The module's set-up (Viewport::OnSetupAgent) makes one for every agent whose properties inherit
// "module_viewport.prop", binds it to the agent's four viewport keys and attaches it to the agent's node
// under the empty name; the scene keeps it in its viewport list, and the frame asks each viewport whose
// agent is visible for a view. Main thread only. docs/render.md, "Viewports".
#include "foundation/math/ObjOwner.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/SceneRenderRegistry.h"

class Agent;
class Camera;
class MetaClassDescription;
class RenderFrameScene;
class RenderSceneView;
class ResourceConcreteLocation;
class Scene;
struct ZqRenderTargetContext;

class RenderObject_Viewport : public SceneViewport {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Viewport";

    // Registers with the scene (Scene::AddRenderViewport); a null scene registers nowhere.
    explicit RenderObject_Viewport(Ptr<Scene> scene);
    ~RenderObject_Viewport() override;
    RenderObject_Viewport(const RenderObject_Viewport&) = delete;
    RenderObject_Viewport& operator=(const RenderObject_Viewport&) = delete;

    // Binds "Viewport Origin", "Viewport Size", "Viewport Camera" and "Viewport Relative" of the agent's
    // properties to the setters below and applies their current values.
    void SetAgent(Ptr<Agent> agent);
    void SetViewportOrigin(Vector2 origin) { mViewportOrigin = origin; }
    void SetViewportSize(Vector2 size) { mViewportSize = size; }
    void SetViewportRelative(bool relative) { mbViewportRelative = relative; }
    // A changed name drops the cached camera.
    void SetCamera(const Symbol& name);
    void FlipY() { mbFlipY = true; }

    // A view of kind 3 for this frame through the named camera, over the rectangle origin + size (fractions
    // of the target); null without a scene or camera. The target context is not used.
    RenderSceneView* PrepareView(RenderFrameScene& frameScene, ZqRenderTargetContext& targets);

    Agent* GetViewportAgent() const override { return mpAgent.get(); }
    Camera* GetCachedCamera() const;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Scene> mpScene;
    Ptr<Agent> mpAgent;
    WeakPtr<Camera> mpCamera;
    Vector2 mViewportOrigin;
    Vector2 mViewportSize;
    bool mbViewportRelative = true;
    Symbol mCameraName;
    bool mbFlipY = false;

private:
    Camera* _ResolveCamera();
};

// The attachment lookup of a viewport: finds the entry of RenderObject_Viewport's description under the
// name. Creation is refused (a viewport needs its scene): `create` true answers null when none is attached.
template <>
RenderObject_Viewport* ObjOwner::GetObjData<RenderObject_Viewport>(const Symbol& name, bool create);
template <>
RenderObject_Viewport* ObjOwner::AddObjData<RenderObject_Viewport>(RenderObject_Viewport* object,
                                                                    const Symbol& name);

// The Viewport agent module: its keys, its defaults file and its set-up.
namespace Viewport {
inline constexpr Symbol kPropKeyViewportOrigin{"Viewport Origin"};      // Vector2, default (0, 0)
inline constexpr Symbol kPropKeyViewportSize{"Viewport Size"};          // Vector2, default (0.2, 0.2)
inline constexpr Symbol kPropKeyViewportCamera{"Viewport Camera"};      // Symbol, default "cam_default"
inline constexpr Symbol kPropKeyViewportRelative{"Viewport Relative"};  // bool, default true

// Writes (or adds missing keys to) "module_viewport.prop" in the location with the four defaults.
void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
// The module's defaults as CreateModuleProps writes them.
void FillModuleDefaults(PropertySet& defaults);
// Gives an agent whose properties inherit the module's set one viewport (once).
void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
}  // namespace Viewport
