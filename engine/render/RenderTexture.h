#pragma once
// A render-to-texture target: renders a scene through a named camera into a temporary colour target of
// the frame, which materials then sample. A material instance owns one (made on the owning object's
// scene once the material asks for a render setting other than the defaults); the scene keeps it in its
// list of render textures. Per frame: idle (target -1) -> PrepareView (view and targets allocated, the
// view not drawn yet) -> PrepareRenderTarget (something draws with it: the view is drawn) -> RenderEnd
// (after the frame was submitted) -> idle. Main thread only. docs/render-textures.md, "Render textures".
#include <cstdint>

#include "foundation/math/Color.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/Symbol.h"
#include "render/ZqRenderTarget.h"
#include "scene/SceneRenderRegistry.h"

class Camera;
class RenderSceneView;
class Scene;
struct RenderSceneContext;

class RenderTexture : public SceneRenderTexture {
public:
    // The clear colour of a new render texture; a material's "Render Clear Color" default.
    static constexpr Color kDefaultClearColor{0.0f, 0.0f, 0.0f, 1.0f};
    // Values of EnumRenderTextureResolution (effects/MaterialEnums.h; render stands below effects, so the
    // render texture takes its number): the target is the game resolution divided by 4, 2 or 1.
    static constexpr int32_t kResolution_Small = 1;
    static constexpr int32_t kResolution_Medium = 2;
    static constexpr int32_t kResolution_Default = 3;
    // Neither side of a target is smaller than this.
    static constexpr int32_t kMinimumSize = 16;

    // Registers with the scene (Scene::AddRenderTexture); a null scene registers nowhere.
    explicit RenderTexture(Scene* scene);
    ~RenderTexture() override;
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    // An empty scene name renders the owning scene. A changed name drops the cached camera.
    void SetSceneName(const Symbol& name);
    void SetCameraName(const Symbol& name);
    // One of the kResolution_ values (the EnumRenderTextureResolution's mVal).
    void SetResolution(int32_t resolution) { mResolution = resolution; }
    void SetClearColor(const Color& color) { mClearColor = color; }

    // Once per frame, for the owning scene's context `own`: finds the scene context to render (own for an
    // empty scene name, else the first of `contexts` with that name), resolves the camera, pushes a view
    // into own's frame (not drawn unless PrepareRenderTarget follows), offers it to the chosen context and
    // allocates the frame's colour and depth targets. A second call in the same frame does nothing;
    // a missing context, camera agent or camera prepares nothing.
    void PrepareView(RenderSceneContext& own, ZqRenderTargetContext& targets, RenderSceneContext* contexts,
                     int count);
    // Marks the prepared view to be drawn this frame and answers its colour target (-1 when none).
    ZqRenderTargetID PrepareRenderTarget();
    // After the frame was submitted: ends the camera's frame, forgets the view and the target.
    void RenderEnd() override;

    // The target size for a game resolution and one of the kResolution_ values.
    static void GetTargetSize(int32_t resolution, int gameWidth, int gameHeight, int& width, int& height);

    const Symbol& GetSceneName() const { return mSceneName; }
    const Symbol& GetCameraName() const { return mCameraName; }
    int32_t GetResolution() const { return mResolution; }
    const Color& GetClearColor() const { return mClearColor; }
    RenderSceneView* GetView() const { return mpView; }

    RenderSceneView* mpView = nullptr;
    ZqRenderTargetID mRenderTarget = kRenderTargetID_None;
    Ptr<Scene> mpScene;
    WeakPtr<Camera> mpCamera;
    Symbol mSceneName;
    Symbol mCameraName;
    Color mClearColor = kDefaultClearColor;
    int32_t mResolution = kResolution_Default;

private:
    // The cached camera, else the camera of the agent named mCameraName in `scene` (cached); null when
    // there is no such agent, it is not instantiated or it has no camera.
    Camera* _ResolveCamera(Scene* scene);
};
