#pragma once
// The mesh render object of one agent: created by the Renderable module for every agent whose property set
// inherits "module_renderable.prop", it follows the agent's node and keys and owns the records that turn
// the agent's meshes into draw calls. docs/mesh-rendering.md (dirty bits, record ownership, preparation).

#include <cstdint>
#include <deque>
#include <new>

#include "animation/AnimatedValueInterface.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Node.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/BinaryBuffer.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "effects/ZqMaterialTypes.h"
#include "mesh/LightGroupInstance.h"
#include "mesh/MeshRecords.h"
#include "mesh/MeshRenderContexts.h"
#include "mesh/RenderMask.h"
#include "mesh/Renderable.h"
#include "scene/RenderObjectInterface.h"
#include "scene/SceneRenderRegistry.h"

class Agent;
class AnimationMixerBase;
class Camera;
class D3DMesh;
class GPool;
class LightGroup;
class LightInstance;
class LinearHeap;
class MeshCullingFrame;
class PlaybackController;
class SklNodeData;
class AnimationValueInterfaceBase;
class RenderFrameUpdateList;
class RenderSceneView;
class Scene;
class SkeletonInstance;
class ZqEffectParameterBuffer;
class ZqMaterialInstance;
class ZqMeshData;
class ZqRenderInst;
struct LightProbeState;
struct RenderParameters;
struct RenderPrimitiveParams;
struct ZqEffectObjectParams;
struct ZqEffectCacheVariantRef;
struct ZqMeshPixelSizeParams;
struct ZqRenderTargetContext;
struct ZqEffectParameterGroupHeader;
struct ZqMeshBatch;
struct ZqMeshMaterial;
struct ZqMeshTexture;

// The debug drawing mode of a mesh object: 1 solid, 2 wireframe.
struct EnumMeshDebugRenderType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumMeshDebugRenderType"};
    int32_t mVal = 1;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The older texture animation of one animated material texture: fifteen counted mixers (13 transform
// components, the texture name, the visibility) and their last values.
struct LegacyTextureAnimatedValues {
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh::LegacyTextureAnimatedValues";
    static constexpr int kTransformCount = 13;

    LegacyTextureAnimatedValues();
    Symbol mTextureName;
    Symbol mTextureNameWithoutExtension;
    Ptr<AnimationMixerBase> mTransformMixers[kTransformCount];
    Ptr<AnimationMixerBase> mTextureMixer;
    Ptr<AnimationMixerBase> mVisibleMixer;
    float mTransformValues[kTransformCount];
    bool mbVisible = true;

    // Deletes each mixer that is set and clears its pointer.
    void DeleteMixers();
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

class RenderObject_Mesh : public NodeListener, public RenderObjectInterface {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Mesh";
    // The "RenderObject_Mesh" class pool: 1024 blocks at start, grown by 64.
    static GPool* const smMyGPool;

    using MeshInstance = ::MeshInstance;
    using MeshLODInstance = ::MeshLODInstance;
    using TriangleSetInstance = ::TriangleSetInstance;
    using MeshVertexStateInstance = ::MeshVertexStateInstance;
    using BonePaletteInstance = ::BonePaletteInstance;
    using VertexAnimationInstance = ::VertexAnimationInstance;
    using TextureInstance = ::TextureInstance;
    using LegacyTextureAnimatedValues = ::LegacyTextureAnimatedValues;
    // The working records of one drawing (mesh/MeshRenderContexts.h).
    using FrameContext = ::MeshFrameContext;
    using SceneViewContext = ::MeshSceneViewContext;
    using SceneViewInstanceContext = ::MeshSceneViewInstanceContext;
    using FrameInstanceContext = ::MeshFrameInstanceContext;
    // The object's lighting groups: the material's light-group key to the scene light group it uses.
    using LightingGroupMap = Map<Symbol, Symbol>;
    // Views past this many in one call of Render are skipped: batches mark views in 32-bit masks.
    static constexpr int kMaxViews = 32;
    // Called by Render with the frame and view contexts of every drawn frame, right before the mesh records
    // are submitted (tools and tests watch the culling through it); null: nothing is called.
    using ViewContextsObserver = void (*)(const RenderObject_Mesh& object, const FrameContext& frame,
                                          const SceneViewContext* views, int viewCount);
    static constinit inline ViewContextsObserver spViewContextsObserver = nullptr;
    // Meshes pending in a rebuild (ordered by address) and the owners whose callbacks are delivered after it.
    using MeshSet = Set<D3DMesh*>;
    using CallbackOwnerSet = Set<void*>;

    // Registers with the scene (render-object type mesh, priority 0), visible, not prepared, unbound.
    explicit RenderObject_Mesh(Ptr<Scene> scene);
    RenderObject_Mesh(const RenderObject_Mesh&) = delete;
    RenderObject_Mesh& operator=(const RenderObject_Mesh&) = delete;
    // Shuts every record down (light probe state, legacy animations, textures, materials, light groups, mesh
    // records), then removes every callback the object registered on its agent's set.
    ~RenderObject_Mesh() override;

    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // NodeListener: the agent's node moved.
    void OnTransformChanged() override;
    // Binds the object to its agent: name, quality, cached transform, node listener, one callback per
    // followed key (all delivered at once), and priority 1 when a skeleton instance skins it.
    virtual void SetAgent(Ptr<Agent> agent);
    // RenderObjectInterface.
    bool CheckMaterialOverride(const ZqMaterialInstance& material, const Handle<PropertySet>& props) override;
    void PrepareToRender(const PrepareToRenderParameters& parameters) override;
    void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Builds the derived state once after every change that cleared mbPreparedToDraw: the parameter buffer
    // of "BufferObject", the mesh records with their textures and materials (_RebuildMeshInstances), then
    // the light groups, which are bound again on every preparation.
    void PrepareToDraw();

    // The skeleton instance that skins the object: the shared-skeleton agent's, else the own agent's.
    SkeletonInstance* _GetSkeletonInstance() const;

    // ---- Property setters (one per followed key; the script bindings call some directly) ----
    void SetMesh(Handle<D3DMesh>& mesh);
    void SetMeshList(DCArray<Handle<D3DMesh>>& meshes);
    void SetCameraFacing(bool on);
    void SetCameraFacingType(CameraFacingTypes type);
    void SetGlobalScale(float scale);
    void SetAxisScale(const Vector3& scale);
    void SetZTest(bool on);
    void SetZWrite(bool on);
    void SetZWriteAlpha(bool on);
    void Set3DAlpha(bool on);
    void SetTextureOverrides(const Map<String, String>& overrides);
    void SetLightingGroups(const Map<Symbol, Symbol>& groups);
    void SetShadowCastGroup(const Symbol& group);
    void SetShadowReceiveGroup(const Symbol& group);
    void SetAlphaStream(float alpha);
    void SetAlphaMultiply(float multiply);
    void SetColorWrite(bool on);
    void SetForceAsAlpha(bool on);
    void SetZFunction(ZTestFunction function);
    void SetSharedSkeleton(const String& agentName);
    void SetCulling(bool on);
    void SetCastShadow(bool on);
    void SetReceiveShadow(bool on);
    void SetReceiveShadowIntensity(float intensity);
    void SetMotionBlurEnabled(bool on);
    void SetRenderToonOutline(bool on);
    void SetToonOutlineColor(Color color);
    void SetOverrideToonOutlineColor(bool on);
    void SetReceiveShadowDecal(bool on);
    void SetReceiveShadowDoublesided(bool on);
    void SetFogOverride(bool on);
    void SetFogEnabled(bool on);
    void SetFogColor(const Color& color);
    void SetFogMinDistance(float distance);
    void SetFogMaxDistance(float distance);
    void SetSortedAlphaRef(float ref);
    void SetFXColorActive(bool on);
    void SetConstantEmission(const Color& color);
    void SetConstantColorCorrection(float value);
    void SetAmbientOcclusionLightmap(float value);
    void SetRimBumpScale(float scale);
    void SetForceLinearDepthWrite(bool on);
    void SetRenderAfterPostEffects(bool on);
    void SetStatic(bool on);
    void SetMaskWrite(const EnumRenderMaskWrite& mask);
    void SetMaskTest(const EnumRenderMaskTest& mask);
    void SetDisableLightBake(bool on);
    void SetBrushScale(float scale);
    void SetBrushNearDetailBias(float bias);
    void SetBrushFarDetailBias(float bias);
    void SetBrushScaleByVertex(bool on);
    void SetBrushForceEnable(bool on);
    void SetLightEnvEnable(bool on);
    void SetLightEnvReflectionEnable(bool on);
    void SetLightEnvNode(const Symbol& node);
    void SetLightEnvIntensity(float intensity);
    void SetLightEnvReflectionIntensity(float intensity);
    void SetAutoFocusEnable(bool on);
    void SetLODScale(float scale);
    void SetMaterialTime(float time);

    // ---- Record set-up (RenderObject_MeshSetup.cpp) ----
    // The preparation's record steps: collects the loaded meshes of mhMesh and mMeshList and, when the
    // records no longer match them (another count, a record not initialised or whose mesh is not loaded or
    // not among them), shuts down and destroys every record, reserves room for all, allocates one record
    // per distinct mesh, recomputes the bounds, delivers the registered callbacks and requests the textures
    // of the visible records. Returns whether it rebuilt.
    bool _RebuildMeshInstances();
    // Creates and initialises the record of `mesh` when it is loaded and still in `pending`.
    void _AllocateUniqueMeshInstance(Handle<D3DMesh>& mesh, MeshSet& pending, CallbackOwnerSet& owners);
    void _InitializeMeshInstance(MeshInstance& instance, CallbackOwnerSet& owners);
    // Builds one batch's parameter-group header; returns the size of its entry table in bytes.
    int _InitializeTriangleSetInstance(MeshInstance& instance, ZqMeshData& data, ZqEffectParameterGroupHeader& header,
                                       const ZqMeshBatch& batch, TriangleSetInstance& triangleSet);
    // The object's bounds and mbDeformable from its initialised records.
    void _UpdateMeshInstanceData();
    // Registered on each drawn mesh's deletion callbacks.
    void _OnMeshDeleted(D3DMesh* mesh);
    void _ResolveSkeleton(MeshInstance& instance, const Handle<Skeleton>& skeleton);
    // mCombinedScale, mMaxCombinedScale and mbScaledUp from mObjectScale and mAxisScale.
    void _UpdateCombinedScale();
    void _LoadTextures(MeshInstance& instance);
    // Undoes a record's set-up and keeps it in the list (RenderObject_Mesh.cpp).
    void _ShutdownMeshInstance(MeshInstance& instance);

    // ---- Light-group binding (RenderObject_MeshLights.cpp) ----
    // Rebuilds the binding of the material instances, triangle sets and shadow groups to the scene's light
    // groups (the preparation's last step). Pairs it adds to mLightGroups stay there.
    void _InitializeLightGroups();
    // Bounds and flags of every light-group instance again from its materials; marks each dirty.
    void _UpdateLightGroups();
    void _MergeMaterialIntoLightGroup(LightGroupInstance& instance, const ZqMaterialInstance& material);
    LightGroupInstance* _GetLightGroupInstance(const Symbol& name);
    int _GetLightGroupInstanceIndex(const Symbol& name);
    // The instance's group, looked up by name (never created) while it has none; may be null.
    LightGroup* _GetLightGroup(LightGroupInstance& instance);
    bool _IsInfluencedByLight(LightInstance* light);
    // Whether the object casts / receives shadows from the light: the named shadow group decides when one is
    // named (a missing group: never), else the lighting groups do.
    bool CastShadowsFromLight(LightInstance* light);
    bool ReceiveShadowsFromLight(LightInstance* light);
    void GetLightingGroups(Map<Symbol, Symbol>& out) const;
    // Adds the light-group key of every material instance (prepares first; `out` is not emptied).
    void GetLightGroupKeys(Set<Symbol>& out);
    void _ClearBakedLights(LightGroupInstance& instance);
    // What a material instance keeps for its owner: the light-group name and instance index, and its
    // bounds (box minimum, maximum, sphere centre, radius in mOwnerBounds).
    static Sphere _GetMaterialBoundingSphere(const ZqMaterialInstance& material);

    // ---- Drawing (RenderObject_MeshRender.cpp) ----
    // Refreshes the cached transform and matrices while mTransformChangeCount is above 0 (then counts it
    // down and raises 0x1); marks the light-group instances dirty when the object turned or moved.
    void _UpdateCachedTransform(const Transform& world);
    // Queues the texture-streaming requests for the distance to `camera` when it changed enough (or 0x4).
    void _UpdateTextureStreaming(RenderFrameUpdateList& list, bool visible, Camera* camera);
    // Stamps every texture used on this frame; with forceFull, requests each whole.
    void _UpdateTextures(RenderFrameUpdateList& list, ZqRenderTargetContext* context, bool forceFull, bool unused);
    // One light search of one instance (its group looked up, never created, when it has none).
    void _FindLights(const Transform& world, LightGroupInstance& instance, bool deformable);
    // Fills the instance's two light buffers and their feature words.
    void _UpdateLightParameters(const RenderParameters& params, const FrameContext& frame, bool useLightProbe,
                                LightGroupInstance& instance);
    // Samples the scene's light probe at the sample node when it moved (or 0x80).
    void _UpdateLightProbe(Scene* scene);
    // The culling volume of a frame: the bounding sphere scaled by the largest combined scale and moved to
    // world space through `culling`, and the bounding box scaled per axis (in culling space).
    void _GetCullingVolume(const Matrix4& culling, Sphere& worldSphere, BoundingBox& box) const;
    // The frustum test of one view: the sphere, then the box against the camera's planes moved into culling
    // space. True when visible; `planes` then holds the moved planes.
    bool _CullView(Camera& camera, const Matrix4& culling, const Sphere& worldSphere, const BoundingBox& box,
                   FrustumBase<6>& planes) const;
    // The camera's planes moved into culling space (what the batches are culled against), without a verdict.
    static void _MovePlanes(Camera& camera, const Matrix4& culling, const BoundingBox& box, FrustumBase<6>& planes);
    // The start of a drawn frame: false when the object does not draw with these views (Render returns);
    // else prepares, takes the world transform (through a borrowed skeleton when attached to one), refreshes
    // the cached matrices, poses the skeleton's root and gives the culling matrix.
    bool _BeginFrame(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& params, Transform& world,
                     SkeletonInstance*& skeleton, Matrix4& culling);
    // The per-view "BufferObject" (camera facing) and "BufferScene" (fog override) groups of a visible view.
    void _SetViewParameters(SceneViewContext& context, Camera* camera, const ZqEffectObjectParams& objectParams,
                            bool fogOn, bool fogOverride, float fogNear, float fogFar);
    // Whether the object draws into the main view's velocity pass this frame; runs the countdown.
    bool _DecideMotionBlur(RenderSceneView* mainView, Camera* camera);
    // The world transform of an object attached to a bone of a mesh that borrows another agent's
    // skeleton: true (and `world` set, the transform cache held open) when that is the case.
    bool _GetSharedSkeletonAttachment(Transform& world);
    // Empty: nothing bakes lights or draws bone bounds.
    void _UpdateBakedLights(LightGroupInstance& instance, float value);
    void _RenderBoneBounds(MeshInstance& instance, RenderSceneView& view, const RenderPrimitiveParams& params,
                           SkeletonInstance* skeleton);

    // ---- Triangle-set submission (RenderObject_MeshSubmit.cpp) ----
    // Draws one mesh record into the visible views: level of detail, palettes, then every batch of that level.
    void _RenderMeshInstance(const RenderParameters& params, const char* name, MeshInstance& instance,
                             const FrameContext& frame, const SceneViewContext* views, int viewCount,
                             SkeletonInstance* skeleton, const ZqMeshPixelSizeParams& pixelSize);
    // Submits one batch; false when it has no usable material or is culled in every view.
    bool _RenderTriangleSetInstance(const RenderParameters& params, const char* name, MeshInstance& instance,
                                    MeshLODInstance& lod, ZqMeshBatch& batch, TriangleSetInstance& triangleSet,
                                    const FrameContext& frame, const FrameInstanceContext& frameInstance,
                                    const SceneViewInstanceContext* viewInstances, const SceneViewContext* views,
                                    int viewCount, SkeletonInstance* skeleton, int subLayer);
    void _DrawPrimitives(LinearHeap& heap, ZqRenderInst& inst, MeshInstance& instance, MeshLODInstance& lod,
                         const ZqMeshData& data, const ZqMeshBatch& batch, ZqBlendMode blend);
    ZqEffectCacheVariantRef _GetEffect(const TriangleSetInstance& triangleSet, RenderFrameUpdateList& list,
                                       unsigned frame, ZqMaterialPassType pass, const ZqEffectDynamicFeatures& features,
                                       ZqBlendMode blend, bool unused);
    // Whether transparent batches write depth.
    bool GetZWriteAlpha() const;
    bool GetForceAsAlphaPass() const;
    // The per-view local-transform palettes of a mesh (billboard parts face each view's camera).
    void _BuildLocalTransformPalette(ZqMeshData& data, LinearHeap& heap, SceneViewInstanceContext* viewInstances,
                                     const SceneViewContext* views, int viewCount);

    // ---- Animation (RenderObject_MeshAnimation.cpp) ----
    bool AddAnimatedTextureValue(Ptr<PlaybackController>& controller, Ptr<AnimationValueInterfaceBase> value);
    bool AddAnimatedVertexValue(Ptr<PlaybackController>& controller, Ptr<AnimationValueInterfaceBase> value);
    void UpdateVertexAnimation(MeshInstance& instance);
    void UpdateAnimation();
    void RemoveAnimation(PlaybackController* controller);
    void UpdateSkeletonAnimation(SkeletonInstance* skeleton, bool rootOnly, bool force);
    int _UpdateAnimatedBoundsInstance(MeshInstance& instance, SkeletonInstance* skeleton, BoundingBox& box);
    void _UpdateSkeletonParameters(LinearHeap& heap, MeshInstance& instance, FrameInstanceContext& context,
                                   SkeletonInstance* skeleton);

    // ---- Textures, materials and effects (RenderObject_MeshMaterials.cpp) ----
    // Rebuilds mTextureInstances and every loaded record's mTextureInstanceIndices; raises 0x4.
    void _InitializeTextureInstances(CallbackOwnerSet& owners);
    // The index of the record of (type, texture), made or widened.
    int _AllocateTextureInstance(const ZqMeshTexture& texture);
    // ORs the render-dirty mask and the light-group instances' dirty bits into every triangle set.
    void _UpdateTriangleSetDirty();
    // Rebuilds mMaterialInstances (one per distinct material set) and every loaded record's
    // mMaterialInstanceIndices, then lays the parameters out.
    void _InitializeMaterialInstances(CallbackOwnerSet& owners);
    int _AllocateMaterialInstance(const Handle<PropertySet>& agentProperties, const ZqMeshMaterial& material);
    // One block for every instance's entry table, scalar constants and pre-shader values, one GPU buffer
    // for the constants; the material property sets become the scene properties' parents.
    void _UpdateMaterialInstances(PropertySet& sceneProperties, CallbackOwnerSet& owners);
    // Re-initialises the instances after a material override or quality change (render-dirty 0x100).
    void _OverrideMaterialInstances();
    void _SetMaterialDirty(unsigned bits);
    bool IsRenderConstantAlpha() const;
    bool HasAlpha();
    // Applies the constant-alpha override to every material instance and raises 0x11.
    void _UpdateMaterialAlphaOverride();
    void SetOverrideTextureByName(const Handle<ZqTexture>& texture, const Symbol& name);
    void SetOverrideTextureByType(const Handle<ZqTexture>& texture, ZqMaterialTextureType type);
    void ClearTextureOverrides();
    // Chooses the effect of every material pass of every batch (render-dirty 0x20).
    void _UpdateEffects(ZqEffectQuality quality);
    void _UpdateBatchEffects(TriangleSetInstance& triangleSet, const ZqMeshBatch& batch,
                             const ZqMaterialInstance& material, ZqEffectQuality quality);

    // ---- Queries ----
    Handle<D3DMesh> GetMesh() const;
    void GetMeshes(Set<Handle<D3DMesh>>& out) const;
    void GetVisibleMeshes(Set<Handle<D3DMesh>>& out) const;
    int GetNumMaterialInstances();
    ZqMaterialInstance* GetMaterialInstance(int index);
    ZqMaterialInstance* GetMaterialInstanceFromMesh(const Handle<D3DMesh>& mesh, int materialIndex);
    void GetWorldBoundingBoxCorners(Vector3& center, Vector3* corners);
    Sphere GetWorldBoundingSphere();

    META_DECLARE_OPERATION(PreloadDependantResources);
    META_DECLARE_OPERATION(GetDependentResourceHandles);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // ---- Fields, in declaration order ----
    Handle<D3DMesh> mhMesh;
    DCArray<Handle<D3DMesh>> mMeshList;
    DCArray<MeshInstance> mMeshInstanceList;
    Ptr<Agent> mpAgent;
    DCArray<TextureInstance> mTextureInstances;
    // Material instances stay where they are built: each is linked into its material's instance list.
    std::deque<ZqMaterialInstance> mMaterialInstances;
    DCArray<LightGroupInstance> mLightGroupInstances;
    DCArray<LegacyTextureAnimatedValues> mLegacyTextureAnimations;
    Ptr<ZqEffectParameterBuffer> mpObjectParameters;
    WeakPtr<LightGroup> mpShadowCastLightGroup;
    WeakPtr<LightGroup> mpShadowReceiveLightGroup;
    BinaryBuffer mMaterialParameterData;
    Ptr<ZqEffectParameterBuffer> mpMaterialParameters;
    Set<Handle<PropertySet>> mMaterialPropertySets;
    float mLODScale = 0.0f;
    int32_t mRenderQuality = 2;
    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    // What the culling of a frame reads and writes of the object, kept together (mesh/MeshCulling.h).
    Vector3 mCombinedScale{1.0f, 1.0f, 1.0f};
    float mMaxCombinedScale = 1.0f;
    bool mbCulling = true;
    // The frame's culling of the scene's mesh objects (mesh/MeshCulling.h) this object was gathered into, its
    // entry and that frame's index; Render reads it once, on that frame only, and forgets it.
    const MeshCullingFrame* mpCullingFrame = nullptr;
    int32_t mCullingIndex = -1;
    uint32_t mCullingFrameIndex = 0;
    BoundingBox mAnimatedBoundingBox;
    bool mbDeformable = false;
    bool mbDraw = true;
    bool mbCameraFacing = false;
    CameraFacingTypes mCamFacingType;
    bool mbZTest = true;
    bool mbZWrite = true;
    bool mbZWriteAlpha = false;
    bool mbZ3DAlpha = false;
    ZTestFunction mZFunc;
    bool mbColorWrite = true;
    bool mbForceAsAlpha = false;
    bool mbHasGlow = false;
    bool mbHasAlpha = false;
    float mObjectScale = 1.0f;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
    bool mbScaledUp = false;
    Symbol mSharedSkeletonAgentName;
    float mSortedAlphaRef = 0.0f;
    Color mConstantEmission{0.0f, 0.0f, 0.0f, 1.0f};
    float mRimBumpScale = 1.0f;
    int32_t mMaskWrite = 1;
    int32_t mMaskTest = 1;
    bool mbDisableLightBake = false;
    bool mbDrawnLastFrame = true;
    float mMaterialTime = 0.0f;
    LightProbeState* mpLightProbeState = nullptr;  // owned: deleted with the object
    Map<Symbol, Symbol> mLightGroups;
    Symbol mShadowCastGroup;
    Symbol mShadowReceiveGroup;
    Symbol mLightEnvNode;
    // The skeleton's node of that name, held weakly: the skeleton instance may build its nodes anew, and the
    // node then reads null and is looked up again. Without such a node the agent's own node samples.
    WeakPtr<SklNodeData> mpLightEnvNode;
    bool mbLightEnvOnAgentNode = false;
    Vector3 mLightEnvSample{0.0f, 0.0f, 0.0f};
    float mLightEnvIntensity = 0.0f;
    float mLightEnvReflectionIntensity = 0.0f;
    bool mbLightEnvEnable = false;
    bool mbLightEnvReflectionEnable = false;
    bool mbCastShadows = false;
    bool mbReceiveShadowsNew = true;
    bool mbRecieveShadowsDecal = false;
    bool mbRecieveShadowsDoublesided = false;
    float mRecShadowsIntensity = 1.0f;
    bool mbMotionBlurEnabled = true;
    bool mbFogOverride = false;
    bool mbFogEnabled = false;
    Color mFogColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mFogMinDistance = 10.0f;
    float mFogMaxDistance = 100.0f;
    bool mbFXColorActive = false;
    bool mbRenderToonOutline = true;
    bool mbOverrideToonOutlineColor = false;
    Color mToonOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbRenderAfterPostEffects = false;
    bool mbForceLinearDepthWrite = false;
    float mBrushScale = 1.0f;
    float mBrushNearDetailBias = 0.0f;
    float mBrushFarDetailBias = 0.0f;
    bool mbBrushForceEnable = false;
    bool mbBrushScaleByVertex = false;
    float mAlphaStreamValue = -1.0f;
    float mAlphaMultiply = 1.0f;
    bool mbConstantAlpha = false;
    float mAmbientOcclusionLightmap = 0.5f;
    bool mbPreparedToDraw = false;
    uint32_t mSkeletonUpdateFrame = 0;
    WeakPtr<Camera> mpMotionBlurCamera;
    int32_t mMotionBlurCountdown = 0;
    Transform mWorldTransform;
    Matrix4 mWorldMatrix;
    Matrix4 mInverseWorldMatrix;
    Matrix4 mPrevWorldMatrix;
    float mTextureStreamingDistance = 1000000.0f;
    int32_t mTransformChangeCount = 1;
    EnumMeshDebugRenderType mDebugRender;
    bool mbDebugRenderBoneBounds = false;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBitangents = false;
    bool mbShowBounds = false;

private:
    // The scene's auto-focus set holds this stand-in, which answers with the object's world sphere.
    struct AutoFocus : SceneAutoFocusMesh {
        explicit AutoFocus(RenderObject_Mesh* owner) : mpOwner(owner) {}
        Sphere GetWorldBoundingSphere() const override { return mpOwner->GetWorldBoundingSphere(); }
        RenderObject_Mesh* mpOwner;
    };
    AutoFocus mAutoFocus{this};

    void _ShutdownLegacyTextureAnimation();
    void _ShutdownTextureInstances();
    void _ShutdownMaterialInstances();
    void _ShutdownLightGroups();
};

// The texture-name channel of the older texture animation (RenderObject_MeshMaterials.cpp).
template <>
String AnimationValueInterfaceBase::GetBlendedValue<String>(const String& base, float time);

// A Ptr to a mesh object does not own it: the agent's node does.
inline void PtrModifyRefCount(RenderObject_Mesh*, int) {}
