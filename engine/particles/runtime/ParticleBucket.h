#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "scene/Agent.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"
#include "particles/runtime/ParticleGroup.h"
#include "render/RenderGeometry.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectLightsUtil.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"
#include "scene/RenderObjectInterface.h"

class LightGroupInstance;
class RenderSceneView;
struct RenderParameters;
template <class T, int PageSize>
class PagedList;

class JobContext;
class JobThread;
class LinearHeap;
class ParticleGroup;
class ParticleManager;
class ZqRenderInst;
struct ParticleSpawnParams;
class ParticleEmitter;
class ParticleEmitterState;
void PtrModifyRefCount(ParticleEmitterState* state, int delta);
// A Ptr to an emitter never owns it: its agent's node (or its visual-effect group) does.
inline void PtrModifyRefCount(ParticleEmitter*, int) {}

// The key of a bucket and the record it is made from: everything that decides how its particles are
// simulated and drawn. Emitters fill one each; the manager matches buckets by it; a bucket keeps a copy.
struct ParticleBucketParams {
    Ptr<ParticleEmitterState> mpLocalState;       // a local-space emitter's own state, else null
    ParticleEmitter* mpConstraintOwner = nullptr;  // a constrained emitter itself, else null
    int32_t mQuality = 0;                          // render quality level when the record was filled
    int32_t mSortMode = 2;                         // EnumParticleSortMode: by distance
    int32_t mGeometryType = 1;                     // EnumParticleGeometryType: sprite
    Vector2 mPivot;
    int32_t mRenderLayer = 0;
    float mAlphaRef = 0.0f;
    int32_t mBlendMode = 1;  // -1: the sprite's own
    Handle<ParticleProperties> mhParticleProperties;
    Handle<ParticleSprite> mhParticleSprite;
    Symbol mLightGroup;     // empty unless the emitter is lit
    Symbol mParticleGroup;  // the group whose affectors act on the bucket
    bool mbFaceDirection = false;
    bool mbSmoothAnimation = false;
    bool mbLowResolution = false;
    bool mbSoftDepthTest = false;
    bool mbForceLinearDepthWrite = false;
    bool mbRenderDepthTest = true;
};

// The block an emitter writes every frame and every particle it spawned reads. Counted atomically (the
// emitter, each live particle and a local-space bucket's parameters hold a reference), so it outlives its
// emitter while particles of it live. Blocks come from the shared pool of their size.
class ParticleEmitterState : public RefCountObj_DebugPtr {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    ParticleEmitterState() = default;
    ParticleEmitterState(const ParticleEmitterState&) = delete;
    ParticleEmitterState& operator=(const ParticleEmitterState&) = delete;

    // The live count changes from several bucket jobs at once.
    // Drops one particle's reference from a job: a last reference is not freed there but queued, and the
    // main thread frees the queued blocks in the next ParticleManager::Update (FreeReleasedInJobs).
    static void ReleaseFromJob(ParticleEmitterState* state);
    static void FreeReleasedInJobs();

    int32_t AddLiveParticles(int32_t delta) {
        return std::atomic_ref<int32_t>(mLiveParticleCount).fetch_add(delta, std::memory_order_acq_rel) + delta;
    }
    int32_t GetLiveParticleCount() const {
        return std::atomic_ref<const int32_t>(mLiveParticleCount).load(std::memory_order_acquire);
    }

    Ptr<ParticleEmitter> mpEmitter;  // null once the emitter is gone
    Matrix4 mWorldMatrix;            // row-vector matrix; its translation row is the emitter position
    Matrix4 mInverseWorldMatrix;
    Vector3 mTeleportOffset;
    Vector3 mEmitterVelocity;
    Vector3 mGlobalAcceleration;
    int32_t mConstraintType = 1;  // EnumEmitterConstraintType: none
    String mTargetAgentName;
    WeakPtr<Agent> mpTargetAgent;
    int32_t mLiveParticleCount = 0;
    float mConstraintLength = 1.0f;  // never zero or negative
    float mTime = 0.0f;
    float mTimeScale = 1.0f;
    float mGlobalAlpha = 1.0f;
    float mCameraAngleAlpha = 0.0f;
    float mCameraAngleAlphaFalloff = 0.0f;
    float mColorCorrection = 0.0f;
    float mNearFadeStart = 0.0f;
    float mNearFadeEnd = 0.0f;
    float mNearFadeScale = 999.99994f;
    float mFarFadeStart = 0.0f;
    float mFarFadeEnd = 0.0f;
    float mFarFadeScale = 999.99994f;
    float mGeometryRotation = 0.0f;  // radians
    float mGlobalForce = 1.0f;
    float mGlobalDrag = 0.0f;
    float mGlobalAttraction = 1.0f;
    float mGlobalBounce = 1.0f;
    float mGlobalLifeUpdate = 1.0f;
    float mGlobalSpeedWeight = 1.0f;
    Color mGlobalTint;
    bool mbVisible = true;
    bool mbKillParticles = false;
    // Snapshots the main thread takes for the jobs, which run no scene-graph getter: the emitter's world
    // position of the previous frame (camera-angle fade) and the constraint target's position.
    Vector3 mPrevWorldPosition;
    Vector3 mTargetPosition;
    bool mbTargetValid = false;
    ParticleEmitterState* mpNextReleased = nullptr;  // link of the queue of blocks released in jobs
};

// What an emitter hands its bucket for each new particle, in the bucket's simulation space.
struct ParticleSpawnParams {
    ParticleEmitterState* mpEmitterState = nullptr;
    Color mColor;  // halved into the particle
    Vector3 mPosition;
    Vector3 mVelocity;
    float mRotationSpeed = 0.0f;  // radians per second
    float mRotation = 0.0f;       // radians
    Quaternion mOrientation;      // the 3D layouts
    Vector3 mAngularVelocity;     // the 3D layouts, radians per second about each axis
    Quaternion mReservedRotation;
    Vector2 mSize;  // times the bucket's sprite size
    float mLifespan = 0.0f;
    float mSpriteFrameRate = 0.0f;
    float mBounce = 0.0f;
    float mScaleBySpeed = 0.0f;  // the velocity layouts
    float mSpawnAge = 0.0f;      // seconds of the current step already passed since birth
    int32_t mPropertyAnimationIndex = 0;
    int32_t mSpriteAnimationIndex = 0;  // -k: the single sprite frame k
};

// One particle drawn in one view: its index, its view depth and its sort key. Sorting puts the largest key
// first.
struct SortedParticleEntry {
    int32_t mIndex;
    float mDepth;
    float mKey;
    bool operator<(const SortedParticleEntry& other) const { return mKey > other.mKey; }
};

// A pool of live particles that share one ParticleBucketParams, and a render object of its scene (category
// particles, drawn first). The concrete buckets are the layouts; this base keeps the parameters, the
// emitters that use the bucket, their particle estimates and the time it has stood empty. Main thread.
class Camera;

class ParticleBucket : public RenderObjectInterface, public ListNode<ParticleBucket, 0> {
public:
    // Seconds without particles after which an unused bucket goes.
    static constexpr float kIdleTimeToDelete = 5.0f;
    // The most particles one bucket holds; spawning beyond it appends nothing, and no draw is sized above it.
    static constexpr int kMaxParticles = 131072;

    using JobFunction = void (*)(void* data, JobThread* thread);

    // One per visible view and frame, on the frame heap: what a render job needs, all taken on the main
    // thread (the camera agent's position included, so that the job runs no scene-graph getter).
    struct RenderParticlesJob {
        Matrix4 mViewMatrix;  // simulation space to view space
        Vector3 mCameraPosition;
        JobContext* mpJobContext = nullptr;
        const ParticleProperties* mpProperties = nullptr;
        const ParticleSprite* mpSprite = nullptr;
        ParticleBucket* mpBucket = nullptr;
        void* mpVertices = nullptr;
        uint32_t* mpCount = nullptr;
        // Without instancing and quad primitives a draw reaches only the shared quad index list's quads: the
        // view's vertices are then split into blocks of mChunkParticles particles, one draw each (a null
        // address: that block got no memory and its particles are not written).
        void** mppChunkVertices = nullptr;
        uint32_t mChunkCount = 0;
        uint32_t mChunkParticles = 0;
        // Frame-heap room for the sort records, used when the worker's temporary buffer cannot hold them.
        SortedParticleEntry* mpSortRoom = nullptr;
        uint32_t mSortRoomCount = 0;
    };
    // One per bucket and frame, on the frame heap.
    struct UpdateParticlesJob {
        ParticleBucket* mpBucket = nullptr;
        JobContext* mpJobContext = nullptr;
        float mTimeStep = 0.0f;
        JobFunction mpRenderJob = nullptr;
        int32_t mViewCount = 0;
        RenderParticlesJob** mppViews = nullptr;
    };
    // One per visible view and frame: the draws whose primitive ranges the finalizer sets.
    // A view drawn in blocks has one record per block: each draws the particles from mFirst on, at most
    // mCapacity, of the count its view's first record holds (mpTotal).
    struct RenderParticlesDraw {
        LinearHeap* mpHeap = nullptr;
        ZqRenderInst* mpMain = nullptr;
        ZqRenderInst* mpLinearDepth = nullptr;
        uint32_t mCount = 0;
        uint32_t mDeviceCaps = 0;
        const uint32_t* mpTotal = nullptr;  // null: mCount
        uint32_t mFirst = 0;
        uint32_t mCapacity = 0xFFFFFFFFu;
    };

    // A bucket of the layout the record selects, fully set up; ParticleManager::GetBucketForParams' maker.
    static ParticleBucket* CreateBucket(const ParticleBucketParams& params, ParticleManager* manager);
    // The layout number 0 to 7 of a record under the device capabilities.
    static unsigned GetLayoutNumber(const ParticleBucketParams& params, uint32_t deviceCaps);
    // Sets the primitive ranges of a view's draws once the particle count is known (main thread).
    static void _FinalizeRenderParticles(void* draw);

    explicit ParticleBucket(Ptr<Scene> scene);
    ~ParticleBucket() override;

    // True when no emitter uses the bucket and it has had no particles for more than five seconds.
    bool IsReadyToDelete() const { return mEmitterCount == 0 && mIdleTime > kIdleTimeToDelete; }
    bool Is3D() const { return _Is3D(mParams); }
    static bool _Is3D(const ParticleBucketParams& params) { return params.mGeometryType == 2; }

    void AddEmitter() { ++mEmitterCount; }
    void RemoveEmitter() { --mEmitterCount; }
    // The argument may be negative: an emitter that leaves or changes its estimate takes it back. The sum is
    // kept in 64 bits: the estimates of several emitters may pass the int range.
    void AddEstimatedParticleCount(int count) { mEstimatedParticleCount += count; }

    // Appends up to `count` particles and answers how many it appended; the base holds none.
    virtual int SpawnParticles(const ParticleSpawnParams* params, int count) {
        (void)params;
        (void)count;
        return 0;
    }
    virtual int GetParticleCount() const { return 0; }
    virtual unsigned GetLayout() const { return 0; }

    int GetEmitterCount() const { return mEmitterCount; }
    // The emitters' estimate, held to the int range.
    int GetEstimatedParticleCount() const {
        return int(std::clamp<int64_t>(mEstimatedParticleCount, INT32_MIN, INT32_MAX));
    }

    // True when the bucket's draws also write linear depth for a view of this camera: it forces the write,
    // the device can output linear depth and the scene or the camera has depth of field on.
    bool _WantsLinearDepth(const Scene* scene, const Camera* camera) const;
    // Chooses the main and the linear-depth effect from the bucket's static features.
    void _UpdateEffect(ParticleProperties* properties);
    // The shared render path; true when the update job was started.
    bool _InternalRender(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters,
                         unsigned particleCount, JobFunction updateJob, JobFunction renderJob);
    // A local-space copy of a group's records, in the calling thread's temporary buffer; false (the list
    // untouched) when the buffer cannot hold it.
    static bool _TransformAffectorList(ParticleAffectorParamsList& list, const ParticleEmitterState* state);

    ParticleBucketParams mParams;
    LightGroupInstance* mpLightGroupInstance = nullptr;  // owned; only for a lit bucket
    ParticleGroup* mpGroup = nullptr;  // the group the parameters name, or null; not owned
    Vector2 mSpriteSize;               // the sprite's size at creation; multiplies every spawned size
    float mIdleTime = 0.0f;            // seconds of frame time without particles; 0 after every spawn
    BoundingBox mBounds;               // around the live particles after the last update, simulation space
    int32_t mRenderPass = 4;           // main draw: 4 opaque, 5 transparent, 8 low-resolution transparent
    int32_t mBlendMode = 0;            // the record's, or the sprite's for -1
    uint32_t mDeviceCaps = 0;          // the device capabilities when the bucket was made
    ZqEffectCacheRef mMainEffect;
    ZqEffectCacheRef mDepthEffect;
    ZqEffectParameter_BufferBatch mBatchParameters;
    ZqEffectParameter_BufferLights mLightParameters;
    ZqEffectParameter_BufferParticle mParticleParameters;
    ZqRenderStateBlock mRenderStates;
    ZqEffectDynamicFeatures mEffectFeatures;
    ZqEffectDynamicFeatures mLightFeatures;
    static constexpr int kMaxVertexEntries = 12;
    ZqMeshBufferFormatEntry mVertexFormat[kMaxVertexEntries];
    uint32_t mVertexFormatCount = 0;
    uint32_t mVertexFormatHash = 0;
    uint32_t mVertexStride = 0;  // bytes per written vertex (four per particle without instancing)

protected:
    int32_t mEmitterCount = 0;
    int64_t mEstimatedParticleCount = 0;
};

// The emitter module holds a ParticleBucketParams; users of the bucket header see it too.
#include "particles/runtime/ParticleEmitter.h"  // IWYU pragma: export
