#pragma once
// The game render step: once per engine frame, on the main thread, the active scenes become one render frame
// (their views and passes, the post effects of the first scene, the render objects' instances and the
// overlay views), which is finalized and submitted to the render thread. Per-frame memory comes from the
// main-thread heap and is dropped in one step at the end of every frame. docs/render.md, "The game render
// step", tells the order and the hooks.
#include <cstdint>

#include "foundation/memory/TempBuffer.h"
#include "foundation/text/Symbol.h"
#include "render/RenderFrame.h"
#include "render/RenderJobManager.h"
#include "render/RenderOverlayParams.h"
#include "render/ZqPostEffectUtil.h"

class Camera;
class LinearHeap;
class RenderObjectInterface;
class Scene;
class SceneRenderTexture;
class SceneViewport;
struct RenderShadowContext;

// One scene of the frame being built, in field order.
struct RenderSceneContext {
    struct Entry {
        RenderObjectInterface* mpObject = nullptr;
        Symbol mName;
        PagedList<RenderSceneView*, 4> mViews;
    };

    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;  // the scene's view camera; null: the scene gets no view
    Symbol mName;
    RenderFrameScene* mpFrameScene = nullptr;  // null for a hidden scene
    Entry* mpEntries = nullptr;                // on the main-thread heap
    int32_t mRenderLayer = 0;
    int32_t mCapacity = 0;
    int32_t mCount = 0;
    bool mbPostEffects = false;
    bool mbAntialiased = false;
};

// What the game render step asks of the render thread, which fills it while it runs; with nothing
// installed BeginFrame refuses and no frame is built.
struct GameRenderFrameSource {
    bool (*mpBeginFrame)() = nullptr;  // false: no frame slot (nothing is begun)
    void (*mpCheckFailedFrames)() = nullptr;
    RenderFrame* (*mpGetCurrentFrame)() = nullptr;
    uint32_t (*mpGetCurrentFrameIndex)() = nullptr;
    void (*mpEndFrame)() = nullptr;
    void (*mpSubmitCurrentFrame)() = nullptr;
};

class GameRender {
public:
    // Makes the main-thread heap (524288-byte pages) when there is none / releases its pages and deletes it.
    static void Initialize();
    static void Shutdown();
    static LinearHeap* GetMainThreadHeap() { return mGameRenderContext; }

    // Builds and submits one frame; true when at least one visible scene took part. False at once, with no
    // scene begun or ended, when the render thread offers no frame slot.
    static bool RenderFrame();

    // Fills one scene's record: its frame scene (none when hidden), camera, name, layer, flags, and an entry
    // for every render object whose category holds every bit of `categoryMask`.
    static void PrepareSceneContext(RenderSceneContext& context, ::RenderFrame& frame, Scene* scene,
                                    unsigned categoryMask);
    // Offers the view to every entry whose name the view's camera does not exclude.
    static void AddRenderSceneView(RenderSceneContext& context, RenderSceneView* view);
    // spCullScene, then every entry's Render with its views, in entry order.
    static void RenderScene(RenderSceneContext& context, const RenderParameters& parameters);
    // Whether the camera's motion blur may run this frame; remembers the camera and its placement.
    static bool _UpdateMotionBlur(Scene* scene, Camera* camera);
    // Forgets the camera the motion-blur test saw last (engine start-up and tests).
    static void _ResetMotionBlur();

    // The engine's render step calls the frame function through spRenderFrame (tests install their own).
    static bool CallRenderFrame() { return spRenderFrame != nullptr && spRenderFrame(); }
    static bool IsBuilt() { return spRenderFrame != nullptr; }
    static inline bool (*spRenderFrame)() = &GameRender::RenderFrame;

    // --- Hooks filled from above render or by later render code ---
    static inline GameRenderFrameSource sFrameSource;
    // The game window's overlay (core/GameWindow.cpp fills it while statically initialised).
    using OverlayFunction = void (*)(RenderOverlayParams& params);
    static constinit inline OverlayFunction spRenderOverlay = nullptr;
    // The view a viewport object prepares on the frame scene (view kind 3); null: none. Without a preparer
    // viewports make no views.
    static inline RenderSceneView* (*spPrepareViewportView)(SceneViewport* viewport, RenderFrameScene& scene,
                                                            ZqRenderTargetContext& targets) = nullptr;
    // A render-to-texture object renders its scene with the frame's contexts; null: nothing.
    static inline void (*spPrepareRenderTextureView)(SceneRenderTexture* texture, RenderSceneContext& context,
                                                     ZqRenderTargetContext& targets, RenderSceneContext* all,
                                                     int allCount) = nullptr;

    // Called by RenderScene before the entries draw, with the same arguments (mesh/MeshCulling.cpp fills it
    // while statically initialised: the scene's mesh objects are culled together); null: nothing.
    using CullSceneFunction = void (*)(RenderSceneContext& context, const RenderParameters& parameters);
    static constinit inline CullSceneFunction spCullScene = nullptr;

    // Every post effect the step adds goes through here (tests record the requests).
    static inline bool (*spDrawPostEffect)(RenderSceneView& view, ZqRenderTargetContext& targets,
                                           ZqPostEffectType type,
                                           const ZqPostEffectParams& params) = &ZqPostEffectUtil::Draw;
    // Whether the anti-aliasing effect can be drawn (tests answer for their recorded effects).
    static inline bool (*spPostEffectAvailable)(ZqPostEffectType type) = &ZqPostEffectUtil::HasProgram;

    // The frame's scratch block of scene contexts (tests make it fail).
    static inline void* (*spAllocateSceneContexts)(TempBuffer& buffer, int size, int alignment) =
        [](TempBuffer& buffer, int size, int alignment) { return buffer.Allocate(size, alignment); };

    static LinearHeap* mGameRenderContext;
};
