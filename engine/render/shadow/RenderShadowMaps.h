#pragma once
// The frame's shadows (docs/shadows.md): planning for the main view of the first scene (light cameras,
// cascades, shadow-map views, the grid jobs that find where casters shadow receivers), the shadow-map views
// and apply passes placed in the frame, and the application through per-light stencil marks. Main thread,
// except the grid jobs. This file's code fills `RenderShadow::sServices` while it is statically
// initialised; `Install` names it for programs that link the engine as a library.
#include <atomic>
#include <cstdint>

#include "foundation/math/Matrix4.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "jobs/JobHandleBase.h"
#include "jobs/JobTrigger.h"
#include "render/RenderShadow.h"
#include "render/ZqEffectCache.h"
#include "render/ZqRenderStateBlock.h"
#include "render/shadow/ShadowMapCache.h"

class Camera;
class JobContext;
class JobThread;
class LightInstance;
class RenderFrameScene;
class RenderObjectInterface;
class RenderSceneView;
class RenderViewPass;
class ShadowGridResult;
class ZqTexture;

// One shadow map or projected texture of the frame. Made on the frame's main-thread heap without a
// destructor (LinearHeap::NewNoDestruct); nothing of it outlives the frame.
struct alignas(16) ShadowmapEntry {
    ShadowmapEntry* mpPrev = nullptr;
    ShadowmapEntry* mpNext = nullptr;
    DeferredLightPass mLightPass = eDeferredLightPass_Shadow;
    ZqEffectCacheRef mEffect;               // the effect that applies the entry
    RenderSceneView* mpShadowView = nullptr;  // renders the map (none for projected textures)
    RenderViewPass* mpApplyPass = nullptr;
    ShadowMapCacheRef mShadowMap;
    ZqRenderStateBlock mStateBlock;  // states of the apply draw
    // Sort key of the apply draw; 2, so that the light's marks (key - 2 and key - 1) sort before it.
    uint64_t mSortKey = 2;
    ZqTexture* mpTexture = nullptr;  // projected texture (gobo lights)
    Matrix4 mShadowMatrix;           // world space to map texture space (or the texture's clip space)
    Vector3 mLightDirection{0.0f, 0.0f, 0.0f};
    int32_t mMapSize = 0;                // texels (a gobo's texture width)
    float mMaxDistanceDepth = -1.0f;     // projected depth of a cascaded light's shadow max distance
    float mGutterColor = 0.0f;
    float mGutterAlpha = 0.0f;
    LightInstance* mpLight = nullptr;
    ShadowGridResult* mpGridResult = nullptr;
    float mDepthNear = 0.0f;  // view-depth range the entry applies to
    float mDepthFar = 0.0f;
    bool mbMarkCovered = false;  // after drawing, take the shaded pixels out of the light's stencil mark

    // Entries own nothing.
    void Clear() {}
};

// What a caster job reads: the caster's world centre and box corners (BoundingBox corner order).
struct ShadowCasterJobData {
    Vector3 mCenter;
    Vector3 mCorners[8];
    ShadowGridResult* mpResult = nullptr;
    JobContext* mpJobContext = nullptr;
};

// What a cone job reads: the light's world transform and full cone angle in radians.
struct ShadowConeJobData {
    Transform mTransform;
    float mConeAngle = 0.0f;
    ShadowGridResult* mpResult = nullptr;
    JobContext* mpJobContext = nullptr;
};

// The trigger every grid job of a frame is queued behind. Submit lets them run; a batch released without
// it drops the trigger and every job queued behind it.
struct JobBatch {
    JobBatch();
    ~JobBatch();
    JobBatch(const JobBatch&) = delete;
    JobBatch& operator=(const JobBatch&) = delete;
    void Submit();

    JobTrigger<void*>::MyJob* mpTrigger = nullptr;  // null once submitted or dropped
    JobHandleBase mHandle;
};

class RenderShadowMaps {
public:
    // The view grid the planner lays over the main camera.
    static constexpr int kGridColumns = 20;
    static constexpr int kGridRows = 10;
    // The light types that cast (the reflected LightType's numbers).
    enum : int32_t {
        kDirectionalShadows = 3,
        kPointShadows = 4,
        kGoboShadows = 5,
        kGoboColor = 6,
        kDirectionalSceneShadows = 9,
    };
    // Render capabilities read here: hardware depth comparison of shadow maps, a depth-bounds test.
    static constexpr uint32_t kCapDepthCompare = 1u << 0;
    static constexpr uint32_t kCapDepthBounds = 1u << 4;

    // What the planner asks of the scene's render objects and lights. The defaults read mesh objects
    // (RenderObjectInterface::CastToMesh) and the light's texture handle; tests install their own.
    struct ObjectServices {
        // A visible mesh with shadow casting on that casts shadows from the light.
        bool (*mpIsCaster)(RenderObjectInterface* object, LightInstance* light);
        // A visible mesh with shadow receiving on that receives shadows from the light.
        bool (*mpIsReceiver)(RenderObjectInterface* object, LightInstance* light);
        // World box corners (BoundingBox order) and their centre.
        void (*mpGetWorldBoundingBoxCorners)(RenderObjectInterface* object, Vector3& center, Vector3* corners);
        Sphere (*mpGetWorldBoundingSphere)(RenderObjectInterface* object);
        // The light's projected texture, touched for the frame and loaded when it can be; null: none.
        ZqTexture* (*mpGetSpotTexture)(LightInstance* light);
    };
    static const ObjectServices kDefaultObjectServices;
    static ObjectServices sObjectServices;

    // Names this code for the linker (the shell calls it at start-up); installs the services again.
    static void Install();

    static bool PrepareShadowmapsForScene(RenderSceneContext& sceneContext, RenderSceneView& mainView,
                                          ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                                          RenderJobManager* jobs);
    static void AddShadowPasses(ZqRenderTargetContext& targets, RenderShadowContext& shadows, DeferredLightPass list,
                                bool deferred);
    static void ApplyShadowmaps(ZqRenderTargetContext& targets, RenderShadowContext& shadows, bool deferred);

    // --- The planner's steps, open for tests ---
    // Places an orthographic light camera looking along `direction` at `center` so that it holds the eight
    // corners, snapped to whole texels of a map of `size` texels.
    static void _CreateDirectionLightCamera(Camera* camera, int size, const Vector3& direction, const Vector3& center,
                                            const Vector3* corners);
    // The entry's light direction and shadow matrix from the camera (bias, texture mapping, depth flip and one
    // free texel at each edge).
    static void _SetLightCamera(ShadowmapEntry* entry, LightInstance* light, Camera* camera, int size);
    // The entry's map (its own target when `ownTarget`, else the frame's cache) and its view with one
    // shadow-caster pass.
    static void _AllocateShadowMapView(ShadowmapEntry* entry, RenderShadowContext& shadows,
                                       RenderFrameScene& frameScene, ZqRenderTargetContext& targets, Camera* camera,
                                       int size, float minDepth, float maxDepth, const char* name, bool cascade,
                                       bool ownTarget);
    // The indices of the context's entries that cast shadows from the light, then -1 (room for every entry
    // and the terminator); answers their number.
    static int _CollectCasters(const RenderSceneContext& context, LightInstance* light, int* out);
    // Split distances of `count` cascades (1 to 10) between near and end: 0.6 linear, 0.4 logarithmic.
    static void _ComputeCascadeSplits(float nearClip, float end, int count, float* splits);
    // Writes x, y, z, u, v for the four corners of each grid-result cell that meets the entry's depth range
    // (row by row from the bottom, columns from the left), at most `quads` cells; answers the cells written.
    static int _FillCellQuads(const ShadowmapEntry& entry, Camera& camera, float* vertices, int quads);
    // The set cells of a grid (row by row from the bottom, `cells[column + row * columns]`) as few rectangles:
    // runs of a row, a run continued upward while the rows above hold the same run. Writes x0, y0, x1, y1 per
    // rectangle (fractions of the grid) into `rects` (room for rows x (columns / 2 + 1)); the count.
    static int _MergeCells(const uint8_t* cells, int columns, int rows, float* rects);
    static void _ShadowGridJob_Caster(void* data, JobThread* thread);
    static void _ShadowGridJob_Cone(void* data, JobThread* thread);

    // Grid jobs queued but not yet run.
    static std::atomic<int32_t> sShadowJobCount;
};
