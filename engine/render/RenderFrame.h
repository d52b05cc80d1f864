#pragma once
// The records of one render frame: the frame, one frame scene per drawn scene, the scene views of each
// frame scene, and the passes and sub-view entries of each view. Every record is bump-allocated (16-byte
// aligned) on the frame's LinearHeap and linked into intrusive lists {count, first, last}; nothing is freed
// one by one: Clear only unlinks, and the heap is rewound when the frame's slot is reused. A frame belongs to
// one thread at a time: the main thread while it is built and finalized, the render thread once submitted.
// docs/render.md, "The frame's records", tells the steps.
#include <cstdarg>
#include <cstdint>

#include "containers/BitSet.h"
#include "render/RenderGeometry.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqEffectPostUtil.h"
#include "render/ZqEffectCache.h"
#include "render/ZqRenderInst.h"
#include "render/ZqRenderTarget.h"
#include "render/ZqRenderViewport.h"

// The name functions below take printf formats; text from data (scene and agent names) goes in only as a
// "%s" argument. A call that passes a non-literal format without arguments is diagnosed in every file that
// names these records.
#pragma GCC diagnostic warning "-Wformat-security"

class Camera;
class LinearHeap;
class RenderFrame;
class RenderFrameUpdateList;
class RenderFrameScene;
class RenderSceneView;
class Scene;

// The fixed pass slots of a view. 13 is no slot: clear-only passes and passes outside the table.
enum ZqRenderPass : int32_t {
    eRenderPass_GBuffer = 0,
    eRenderPass_GBuffer_Simple = 1,
    eRenderPass_SSS = 2,
    eRenderPass_Main_Shadows = 3,
    eRenderPass_Main_PostShadows = 4,
    eRenderPass_Main_Alpha = 5,
    eRenderPass_Main_AfterPostEffects = 6,
    eRenderPass_Main_AfterAntialiasing = 7,
    eRenderPass_Downsampled = 8,
    eRenderPass_Glow = 9,
    eRenderPass_Velocity = 10,
    eRenderPass_ShadowCasters = 11,
    eRenderPass_ForceLinearDepth = 12,
    eRenderPass_None = 13,
    eRenderPass_TableCount = 13,
    eRenderPass_Count = 14,
};
using ZqRenderPassMask = BitSet<ZqRenderPass, 14u, 0u>;

// What the device is told a pass draws (RenderDevice::SetRenderPassType); -1 leaves it as it is.
enum ZqRenderPassType : int32_t {
    eRenderPassType_Unchanged = -1,
    eRenderPassType_GBuffer = 0,
    eRenderPassType_Main = 1,
    eRenderPassType_None = 2,
};

// 0 for the two G-buffer passes, 2 for no pass, 1 for every other pass.
ZqRenderPassType ZqRenderPass_GetDeviceType(ZqRenderPass pass);

// Whether the scene draws the brush post effect: the configuration offers the brush feature and the scene
// switches on its brush depth of field or its brush outline.
bool RenderScene_GetBrushPostEffectEnabled(const Scene* scene);

// A list {count, first, last} linked through the records' own previous and next pointers.
template <class T>
struct RenderRecordList {
    int32_t mCount = 0;
    T* mpFirst = nullptr;
    T* mpLast = nullptr;
};

struct RenderSceneParams {
    Scene* mpScene = nullptr;  // null for an empty scene
    uint32_t mValue = 0;       // 0 in every caller
    bool mbPostEffects = false;
};

struct RenderViewParams {
    Camera* mpCamera = nullptr;  // null: the view makes an orthographic unit camera on the frame heap
    ZqRenderRelativeViewport mViewport;
    int32_t mGutter = 0;    // pixels taken off every side of a pass's viewport
    int32_t mViewKind = 0;  // 0 game view, 2 render-to-texture view, 3 viewport view
    bool mbFlag = true;     // set by every caller; nothing here reads it
    bool mbEnabled = true;  // a disabled view is skipped when the frame executes
};

struct RenderPassParams {
    ZqRenderRelativeViewport mViewport;
    ZqRenderPassMask mRequiredPasses;  // eligible when every pass in it has instances
    ZqRenderPassMask mAnyOfPasses;     // else eligible when one in it has; both empty: always eligible
    ZqRenderPass mPass = eRenderPass_None;
    ZqRenderPassType mPassType = eRenderPassType_None;
    ZqRenderTargetIDSet mRenderTargets;
    ZqRenderClear mClear;
    int32_t mHiStencilMode = 0;
    float mDepthBoundsMin = 0.0f;
    float mDepthBoundsMax = 1.0f;
    bool mbRenderToDevice = false;  // draws into the back buffer; holds no target references
    bool mbResolveDepthFirst = false;
    // With mbResolveDepthFirst: when given, only these parts of the depth target are copied, as
    // mResolveRectCount rectangles (x0, y0, x1, y1: fractions of the target from its lower-left corner) on
    // the frame's heap. Such a copy serves only the reads of the passes that asked for it.
    const float* mpResolveRects = nullptr;
    int32_t mResolveRectCount = 0;
    bool mbSwapReadWrittenTargets = false;
    bool mbClearOnTargetChange = true;
    bool mbUseOwnClear = false;
    bool mbUseOwnViewport = false;
    bool mbEnabled = true;
};

struct RenderSubViewParams {
    bool mbSwapTargets = false;  // the colour targets bound when the sub-view starts are swapped and unbound
};

// One entry of a view's execution list: a pass (kind 0) or a sub-view (kind 1).
struct RenderViewEntry {
    enum Kind : int32_t { eKind_Pass = 0, eKind_SubView = 1 };
    RenderViewEntry* mpPrevEntry = nullptr;
    RenderViewEntry* mpNextEntry = nullptr;
    Kind mKind = eKind_Pass;
};

struct RenderSubViewEntry : RenderViewEntry {
    RenderSubViewParams mParams;
    RenderSceneView* mpView = nullptr;
};

// What one execution of a frame keeps on the executing thread's stack: a stack of four target levels (the
// top-level views bind at level 0, each drawing sub-view pushes one level), the device pass type, depth bounds
// and effect bindings last set, and whether a pass drew to the device's back buffer.
struct RenderFrameContext {
    static constexpr int kLevelCount = 4;
    struct Level {
        ZqRenderTargetIDSet mTargets;  // all -1 while nothing is bound
        bool mbDevice = false;
        bool mbDepthResolved = false;
    };

    Level mLevels[kLevelCount];
    int32_t mPassType = eRenderPassType_Unchanged;
    ZqEffectParameterBoundState mBoundState;
    int32_t mLevel = 0;
    float mDepthBoundsMin = -1.0f;
    float mDepthBoundsMax = -1.0f;
    bool mbDrewToDevice = false;
    uint32_t mGPUFrame = 0;
};

// A second frame executed right after the first with the same context (the render thread's overlay frame).
struct RenderFrameExecuteParams {
    RenderFrame* mpSecondFrame = nullptr;
};

class RenderViewPass : public RenderViewEntry {
public:
    explicit RenderViewPass(LinearHeap& heap) : mpHeap(&heap) {}

    // Formats into at most 1023 characters on the frame heap; clears the tag.
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // A new instance on the frame heap with the defaults and the pass's parameter stack, added to the pass.
    ZqRenderInst* PushRenderInst();
    // A copy of the instance whose stack is the pass's with the instance's groups pushed on top.
    ZqRenderInst* PushRenderInst(const ZqRenderInst& inst);
    // A default instance whose stack is the pass's with the given groups pushed on top.
    ZqRenderInst* PushRenderInst(const ZqEffectParameterGroupStack& parameters);

    // Keeps the targets allocated until the pass has run.
    void AddRenderTargetReference(ZqRenderTargetContext& context, const ZqRenderTargetID& id);
    void AddRenderTargetReference(ZqRenderTargetContext& context, const ZqRenderTargetIDSet& set);

    // Drops the pass's uses of its targets: its target set (unless it draws to the device), then its list.
    void _ReleaseRenderTargetReferences(ZqRenderTargetList& list);

    RenderSceneView* mpOwner = nullptr;
    RenderViewPass* mpPrevScenePass = nullptr;
    RenderViewPass* mpNextScenePass = nullptr;
    LinearHeap* mpHeap;
    RenderPassParams mParams;
    const char* mpName = "Pass";
    ZqEffectParameterGroupStack mParameters;
    ZqRenderInstManager mRenderInsts;
    ZqRenderViewport mViewport;
    ZqRenderTargetReferences mReferences;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // All ones until the pass is named, then 0.
    uint64_t mTag = ~uint64_t(0);
};

class RenderSceneView {
public:
    // Formats into at most 1023 characters on the frame heap; clears the tag.
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Scene* GetScene() const;
    Camera* GetCamera() const { return mParams.mpCamera; }
    // The table entry; null when the view has none of that type, and for 13 or any value outside 0-12.
    RenderViewPass* GetScenePass(ZqRenderPass pass) const;

    // A pass drawn with this view's viewport and camera; linked into no entry list.
    RenderViewPass* AllocatePass(const RenderPassParams& params, ZqRenderTargetContext& context);
    // Allocates a pass with this view and appends it.
    RenderViewPass* PushPass(const RenderPassParams& params, ZqRenderTargetContext& context);
    // Appends a pass already allocated.
    void PushPass(RenderViewPass* pass, ZqRenderTargetContext& context);
    // The pass is allocated by `other` (its viewport, camera, table and mask) and appended here.
    RenderViewPass* PushPass(RenderSceneView* other, const RenderPassParams& params,
                             ZqRenderTargetContext& context);
    // Passes 3 to 7 into the back buffer; only the first clears.
    void PushDefaultPasses(const ZqRenderClear& clear);

    void PushSubView(const RenderSubViewParams& params, RenderSceneView* view);
    // A new view of the same frame scene with this view's parameters, appended as a sub-view entry.
    RenderSceneView* PushSubView(const RenderSubViewParams& params);

    // Forward to the pass of that type; null when the view has none.
    ZqRenderInst* PushRenderInst(ZqRenderPass pass);
    ZqRenderInst* PushRenderInst(ZqRenderPass pass, const ZqRenderInst& inst);
    ZqRenderInst* PushRenderInst(ZqRenderPass pass, const ZqEffectParameterGroupStack& parameters);

    void AddRenderTargetReference(ZqRenderTargetContext& context, const ZqRenderTargetID& id);
    // Colour slots 0 to 3, then the depth.
    void AddRenderTargetReference(ZqRenderTargetContext& context, const ZqRenderTargetIDSet& set);

    // Unlinks every entry; sub-views are cleared too.
    void _Clear();

    // On the thread holding the context: runs the entries in order (RenderFrameExecute.cpp). `parentMask`
    // holds the pass types with instances in the views containing this one; `subView` is null for a
    // top-level view.
    void _Execute(RenderFrameContext& context, ZqRenderTargetList& list, const ZqRenderPassMask& parentMask,
                  const RenderSubViewParams* subView);
    // The view's own references, then every entry's in order (sub-views recursively).
    void _ReleaseRenderTargetReferences(ZqRenderTargetList& list);

    RenderSceneView* mpPrev = nullptr;
    RenderSceneView* mpNext = nullptr;
    LinearHeap* mpHeap = nullptr;
    uint32_t mFrameIndex = 0;
    const char* mpName = "View";
    RenderFrameScene* mpScene = nullptr;
    RenderViewParams mParams;
    // The view's word of dynamic effect features (bit n is feature 31 + n): the frame scene's flags.
    uint32_t mFlags = 0;
    // 0 a scene view, 1 a shadow-map view (shadow casters draw their depth into pass 11).
    int32_t mSceneViewKind = 0;
    // Render objects test their bounds against the view camera's frustum only while this is on.
    bool mbFrustumCulling = true;
    ZqRenderPassMask mPasses;
    RenderRecordList<RenderViewEntry> mEntries;
    RenderViewPass* mpPassTable[eRenderPass_TableCount] = {};
    ZqRenderTargetReferences mReferences;
    uint64_t mTag = 0;
    // Unique per view made in this run (never 0): tells a view from one made later at the same address, so
    // render objects may share frame-heap blocks among their draws into one view.
    uint64_t mSerial = 0;

private:
    RenderViewPass* _AllocatePass(const RenderPassParams& params, ZqRenderTargetContext* context);
    void _EnterPass(RenderViewPass* pass, ZqRenderTargetContext* context);
    void _AppendEntry(RenderViewEntry* entry);
};

// The camera, post and brush blocks shared by the passes of one camera, target size and viewport.
struct RenderPassParameterRecord {
    RenderPassParameterRecord* mpPrev = nullptr;
    RenderPassParameterRecord* mpNext = nullptr;
    Camera* mpCamera = nullptr;
    ZqRenderViewport mViewport;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    ZqEffectParameterGroup* mpGroup = nullptr;
    ZqEffectParameterGroupStack mParameters;
};

class RenderFrame;

class RenderFrameScene {
public:
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Scene* GetScene() const { return mSceneParams.mpScene; }
    // A view on the frame heap with the parameters and this scene's flags; not in the frame's view list.
    RenderSceneView* AllocateView(const RenderViewParams& params);

    // The parameter stack of the record for this camera, target size and viewport (made when new).
    ZqEffectParameterGroupStack _GetParametersForPass(Camera* camera, int width, int height,
                                                      const ZqRenderViewport& viewport);
    // Writes every record's camera block, and its post and brush blocks when the scene has post effects.
    void _FinalizeParameters();
    // The post and brush values of one record, as _FinalizeParameters writes them.
    static void _GetPostParameters(const Scene& scene, Camera& camera, int width, int height,
                                   ZqEffectPostParams& post, ZqEffectBrushParams& brush);

    RenderFrameScene* mpPrev = nullptr;
    RenderFrameScene* mpNext = nullptr;
    LinearHeap* mpHeap = nullptr;
    uint32_t mFrameIndex = 0;
    const char* mpName = "Scene";
    RenderFrame* mpFrame = nullptr;
    RenderSceneParams mSceneParams;
    ZqEffectSceneParams mParams;
    ZqEffectParameterGroupStack mParameters;
    ZqEffectParameterGroup* mpSceneGroup = nullptr;  // null for an empty scene
    RenderRecordList<RenderPassParameterRecord> mRecords;
    RenderRecordList<RenderViewPass> mPasses;
};

class RenderFrame {
public:
    static constexpr uint32_t kFlag_NoLinearDepth = 0x4000;
    static constexpr uint32_t kFlag_FXColor = 0x80;
    static constexpr uint32_t kFlag_Reflection = 0x10;
    static constexpr uint32_t kFlag_BrushPostEffect = 0x800;

    RenderFrame(LinearHeap& heap, unsigned frameIndex, RenderFrameUpdateList& updateList);
    ~RenderFrame() { Clear(); }
    RenderFrame(const RenderFrame&) = delete;
    RenderFrame& operator=(const RenderFrame&) = delete;

    // The textures every draw of the frame may read: linear depth (entry 11) and occlusion (entry 15).
    void PrepareGlobalParameters();
    RenderFrameScene* AllocateScene(const RenderSceneParams& params);
    // A frame scene without scene and without scene group.
    RenderFrameScene* AllocateEmptyScene();
    // The view list is the execution order.
    RenderSceneView* PushView(RenderFrameScene& scene, const RenderViewParams& params);
    void PushView(RenderSceneView* view);
    RenderSceneView* PushFrontView(RenderFrameScene& scene, const RenderViewParams& params);
    void PushFrontView(RenderSceneView* view);

    // printf into a 1024-byte buffer (longer texts are cut at 1023 characters), copied onto the heap.
    char* AllocateName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static char* AllocateNameV(LinearHeap& heap, const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));

    void SetToolFrame() { mbToolFrame = true; }
    // The target list from the context, then every frame scene's parameters.
    // `constants`, when given, supplies the constant targets' entries (ZqRenderTargetUtil::InitializeList).
    void Finalize(ZqRenderTargetContext& context, const ZqRenderTargetConstants* constants = nullptr);
    // Resets the dynamic geometry and unlinks every scene, pass and view.
    void Clear();

    // On the thread holding the context: binds, clears and draws every view in list order, then the second
    // frame's views. True when some pass drew to the device's back buffer. A frame (pair) without views
    // draws nothing and does not begin a device frame.
    bool Execute(const RenderFrameExecuteParams& params);

    // Draws one instance of an executing pass; null: the effect cache draws (tests and benchmarks count).
    static inline ZqRenderInstManager::DrawFunction spDrawInstance = nullptr;
    // Sub-view pushes refused because all four target levels were in use (the first is reported).
    static inline int32_t smRefusedSubViewPushes = 0;

    LinearHeap& GetHeap() const { return *mpHeap; }
    RenderFrameUpdateList& GetUpdateList() const { return *mpUpdateList; }

    LinearHeap* mpHeap;
    uint32_t mFrameIndex;
    uint32_t mFlags = 0;
    RenderFrameUpdateList* mpUpdateList;
    ZqRenderTargetList mRenderTargets;
    RenderDynamicGeometry mDynamicGeometry;
    ZqEffectParameterGroupStack mGlobalParameters;
    ZqEffectParameterGroup* mpGlobalGroup = nullptr;
    RenderRecordList<RenderSceneView> mViews;
    RenderRecordList<RenderFrameScene> mScenes;
    bool mbToolFrame = false;

private:
    RenderFrameScene* _NewScene(const RenderSceneParams& params);
};
