#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "scene/Agent.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"
#include "scene/RenderObjectInterface.h"

class ParticleGroup;
struct ParticleSpawnParams;
class ParticleEmitterState;
void PtrModifyRefCount(ParticleEmitterState* state, int delta);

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
};

// A pool of live particles that share one ParticleBucketParams, and a render object of its scene (category
// particles, drawn first). The concrete buckets are the layouts; this base keeps the parameters, the
// emitters that use the bucket, their particle estimates and the time it has stood empty. Main thread.
class ParticleBucket : public RenderObjectInterface, public ListNode<ParticleBucket, 0> {
public:
    // Seconds without particles after which an unused bucket goes.
    static constexpr float kIdleTimeToDelete = 5.0f;

    explicit ParticleBucket(Ptr<Scene> scene);
    ~ParticleBucket() override;

    // True when no emitter uses the bucket and it has had no particles for more than five seconds.
    bool IsReadyToDelete() const { return mEmitterCount == 0 && mIdleTime > kIdleTimeToDelete; }
    bool Is3D() const { return _Is3D(mParams); }
    static bool _Is3D(const ParticleBucketParams& params) { return params.mGeometryType == 2; }

    void AddEmitter() { ++mEmitterCount; }
    void RemoveEmitter() { --mEmitterCount; }
    // The argument may be negative: an emitter that leaves or changes its estimate takes it back.
    void AddEstimatedParticleCount(int count) { mEstimatedParticleCount += count; }

    // Appends `count` particles; the base holds none.
    virtual void SpawnParticles(const ParticleSpawnParams* params, int count) {
        (void)params;
        (void)count;
    }

    int GetEmitterCount() const { return mEmitterCount; }
    int GetEstimatedParticleCount() const { return mEstimatedParticleCount; }

    ParticleBucketParams mParams;
    ParticleGroup* mpGroup = nullptr;  // the group the parameters name, or null; not owned
    Vector2 mSpriteSize;               // the sprite's size at creation; multiplies every spawned size
    float mIdleTime = 0.0f;            // seconds of frame time without particles; 0 after every spawn

protected:
    int32_t mEmitterCount = 0;
    int32_t mEstimatedParticleCount = 0;
};
