#pragma once
// The eight bucket layouts as one type, ParticleBucketImpl<N>: N is the sum of three options fixed when the
// bucket is made (1 property samples on the processor, 2 velocity in the vertex, 4 a 3D orientation). Each
// option adds a block to the particle record and an attribute to the vertex, or replaces one step; the
// options are constants of the type, so no loop tests one per particle. The particles are one contiguous
// array, in spawn order except where the update moved the last record into a dead particle's place.
//
// Threads: construction, destruction and SpawnParticles run on the main thread outside the frame's job
// span; the update job alone writes the array and the bounds; the render jobs only read them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "foundation/math/Matrix4.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Memory.h"
#include "jobs/JobContext.h"
#include "particles/runtime/ParticleBucket.h"
#include "particles/runtime/ParticleGroup.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticlePropertySamples.h"
#include "particles/runtime/ParticleSprite.h"
#include "render/GFXPlatform.h"

class JobContext;

// What the layouts take from the render side (ParticleBucketRender.cpp).
uint32_t ParticleBucket_HashVertexFormat(const ZqMeshBufferFormatEntry* entries, uint32_t count);
// Counts one more job in the context and starts `function(data)` as a processing job.
void ParticleBucket_StartJob(JobContext& context, ParticleBucket::JobFunction function, void* data);
float ParticleBucket_FrameTime();

// A 2 x 2 matrix as four floats (m00, m01, m10, m11).
struct ParticleShapeMatrix {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    constexpr ParticleShapeMatrix() = default;
    constexpr ParticleShapeMatrix(float a, float b, float c, float d) : x(a), y(b), z(c), w(d) {}
};

inline ParticleShapeMatrix BuildMatrix2(const Vector2& size, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return ParticleShapeMatrix(size.x * c, -size.y * s, size.x * s, size.y * c);
}
inline ParticleShapeMatrix BuildScaleMatrix2(const Vector2& size, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return ParticleShapeMatrix(size.x * c, size.y * s, size.x * s, -size.y * c);
}
inline ParticleShapeMatrix MatrixMultiply2x2(const ParticleShapeMatrix& a, const ParticleShapeMatrix& b) {
    return ParticleShapeMatrix(a.x * b.x + a.y * b.z, a.x * b.y + a.y * b.w, a.z * b.x + a.w * b.z, a.z * b.y + a.w * b.w);
}

namespace Detail {

// The option blocks of the particle record.
template <bool Samples>
struct PropertyBlock {
    float mPropertyRow = 0.0f;  // the texture row (index + 0.5) / animation count
};
template <>
struct PropertyBlock<true> {
    int32_t mPropertyAnimationIndex = 0;
};
template <bool Velocity>
struct VelocityBlock {};
template <>
struct VelocityBlock<true> {
    float mSpeedScale = 0.0f;
};
template <bool Orientation3D>
struct OrientationBlock {
    float mRotation = 0.0f;
    float mRotationSpeed = 0.0f;
};
template <>
struct OrientationBlock<true> {
    Quaternion mOrientation;  // unit length
    Vector3 mAngularVelocity;
};

// The option blocks of the vertex record.
template <bool Velocity>
struct VelocityVertex {};
template <>
struct VelocityVertex<true> {
    float mVelocity[4];  // velocity, speed scale
};
template <bool Orientation3D>
struct OrientationVertex {};
template <>
struct OrientationVertex<true> {
    float mOrientation[4];
};

// The block every layout shares.
struct ParticleEntryBase {
    ParticleEmitterState* mpState = nullptr;  // one reference for the particle's life
    Color mColor;                             // half the spawn colour
    Vector3 mPosition;
    Vector3 mVelocity;
    Vector2 mSize;
    float mRadius = 0.0f;
    float mBounce = 0.0f;
    float mLifespan = 0.0f;
    float mFrameRate = 0.0f;
    float mAge = 0.0f;
    int32_t mSpriteAnimationIndex = 0;
};

struct ParticleVertexBase {
    float mPosition[4];  // "POSITION" 0: position, colour correction
    float mShape[4];     // "TANGENT" 0: the shape matrix
    float mAnimation[4];  // "COLOR" 1: age / lifespan, property row, first frame, second frame
    uint32_t mColor;      // "COLOR" 0: red | green << 8 | blue << 16 | alpha << 24
};

// age / lifespan as a finite value in [0, 1]; 1 for a lifespan that is not positive or a NaN.
inline float AgeFraction(float age, float lifespan) {
    if (!(lifespan > 0.0f)) return 1.0f;
    const float t = age / lifespan;
    if (!(t >= 0.0f)) return t < 0.0f ? 0.0f : 1.0f;
    return t > 1.0f ? 1.0f : t;
}

inline uint32_t PackColorByte(float v) {
    if (!(v > 0.0f)) return 0;  // negative and NaN
    if (v >= 1.0f) return 255;
    return uint32_t(v * 255.0f);
}

}  // namespace Detail

template <unsigned N>
class ParticleBucketImpl : public ParticleBucket {
public:
    static constexpr bool kUsePropertySamples = (N & 1u) != 0;
    static constexpr bool kRenderVelocity = (N & 2u) != 0;
    static constexpr bool kOrientation3D = (N & 4u) != 0;

    struct ParticleEntry : Detail::ParticleEntryBase,
                           Detail::PropertyBlock<kUsePropertySamples>,
                           Detail::VelocityBlock<kRenderVelocity>,
                           Detail::OrientationBlock<kOrientation3D> {};
    struct ParticleVertex : Detail::ParticleVertexBase,
                            Detail::VelocityVertex<kRenderVelocity>,
                            Detail::OrientationVertex<kOrientation3D> {};
    static_assert(std::is_trivially_copyable_v<ParticleEntry>, "records are moved as bytes");
    static constexpr uint32_t kVertexBytes = 52u + (kRenderVelocity ? 16u : 0u) + (kOrientation3D ? 16u : 0u);
    static_assert(sizeof(ParticleVertex) == kVertexBytes, "the vertex record is the declared format");

    explicit ParticleBucketImpl(Ptr<Scene> scene, uint32_t deviceCaps = 0);
    ~ParticleBucketImpl() override;
    ParticleBucketImpl(const ParticleBucketImpl&) = delete;
    ParticleBucketImpl& operator=(const ParticleBucketImpl&) = delete;

    void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters) override;
    int SpawnParticles(const ParticleSpawnParams* params, int count) override;
    int GetParticleCount() const override { return mSize; }
    unsigned GetLayout() const override { return N; }

    static void _DoUpdateParticlesJob(void* data, JobThread* thread);
    static void _DoRenderParticlesJob(void* data, JobThread* thread);

    void _UpdateParticles(float dt);
    void _ApplyConstraints(float dt);
    static unsigned _SortParticles(const RenderParticlesJob* job, ParticleBucketImpl* bucket, SortedParticleEntry* out,
                                   unsigned size);
    static void _SetParticleVertex(ParticleVertex* vertex, const ParticleEntry& particle,
                                   const ParticleProperties* properties, const ParticleSprite* sprite,
                                   const RenderParticlesJob* job, float depth);
    static float _ComputeAlpha(float depth, const ParticleEmitterState* state, const RenderParticlesJob* job);
    // Writes the sorted particles of a job's view; answers how many (also stored through mpCount).
    static uint32_t _WriteVertices(const RenderParticlesJob* job);
    // Drops every particle as a death does: the live counts of their states fall, their references go.
    void DropAllParticles();

    ParticleEntry* GetParticles() { return mpParticles; }
    const ParticleEntry* GetParticles() const { return mpParticles; }
    int GetCapacity() const { return mCapacity; }

private:
    void _Reserve(int capacity);
    void _AdvanceOrientation(ParticleEntry& particle, float t);
    // Removes record i: its state's live count falls (atomically), the last record takes its place.
    void _Remove(int i, bool inJob);

    ParticleEntry* mpParticles = nullptr;
    int32_t mSize = 0;
    int32_t mCapacity = 0;
};

// ---- Construction.

template <unsigned N>
ParticleBucketImpl<N>::ParticleBucketImpl(Ptr<Scene> scene, uint32_t deviceCaps) : ParticleBucket(std::move(scene)) {
    mDeviceCaps = deviceCaps;
    uint32_t count = 0;
    auto add = [&](GFXPlatformVertexFormat format, GFXPlatformVertexAttribute attribute, int index) {
        mVertexFormat[count].mFormat = format;
        mVertexFormat[count].mAttribute = attribute;
        mVertexFormat[count].mAttributeIndex = index;
        ++count;
    };
    add(eGFXPlatformVertexFormat_Float4, eGFXPlatformAttribute_Position, 0);
    add(eGFXPlatformVertexFormat_Float4, eGFXPlatformAttribute_Tangent, 0);
    add(eGFXPlatformVertexFormat_Float4, eGFXPlatformAttribute_Color, 1);
    add(eGFXPlatformVertexFormat_UN8x4, eGFXPlatformAttribute_Color, 0);
    if constexpr (kRenderVelocity) add(eGFXPlatformVertexFormat_Float4, eGFXPlatformAttribute_Normal, 0);
    if constexpr (kOrientation3D) add(eGFXPlatformVertexFormat_Float4, eGFXPlatformAttribute_Normal, 1);
    const bool instancing = (deviceCaps & (1u << 12)) != 0;
    if (!instancing) add(eGFXPlatformVertexFormat_Float2, eGFXPlatformAttribute_TexCoord, 0);
    mVertexFormatCount = count;
    mVertexStride = kVertexBytes + (instancing ? 0u : 8u);
    mVertexFormatHash = ParticleBucket_HashVertexFormat(mVertexFormat, count);
}

template <unsigned N>
ParticleBucketImpl<N>::~ParticleBucketImpl() {
    for (int i = 0; i < mSize; ++i) PtrModifyRefCount(mpParticles[i].mpState, -1);
    std::free(mpParticles);
}

template <unsigned N>
void ParticleBucketImpl<N>::_Reserve(int capacity) {
    if (capacity <= mCapacity) return;
    auto* grown = static_cast<ParticleEntry*>(std::malloc(sizeof(ParticleEntry) * size_t(capacity)));
    if (grown == nullptr) return;
    if (mSize > 0) std::memcpy(static_cast<void*>(grown), mpParticles, sizeof(ParticleEntry) * size_t(mSize));
    std::free(mpParticles);
    mpParticles = grown;
    mCapacity = capacity;
}

template <unsigned N>
void ParticleBucketImpl<N>::DropAllParticles() {
    for (int i = 0; i < mSize; ++i) {
        ParticleEmitterState* state = mpParticles[i].mpState;
        if (state == nullptr) continue;
        state->AddLiveParticles(-1);
        PtrModifyRefCount(state, -1);
    }
    mSize = 0;
}

// ---- Spawning.

template <unsigned N>
int ParticleBucketImpl<N>::SpawnParticles(const ParticleSpawnParams* params, int count) {
    if (params == nullptr || count <= 0) return 0;
    const ParticleProperties* properties = mParams.mhParticleProperties.GetObject();
    Vector3 G;
    if (mpGroup != nullptr) {
        ParticleAffectorParamsList list;
        mpGroup->GetAffectorParamsList(list);
        G = list.mForce;
    }
    const int room = kMaxParticles - mSize;
    const int appended = std::min(count, room);
    if (appended <= 0) return 0;
    const int need =
        int(std::min<int64_t>(std::max<int64_t>(mSize + appended, mEstimatedParticleCount), kMaxParticles));
    if (mCapacity < need) _Reserve(need);
    const int animationCount = properties != nullptr ? properties->mAnimations.GetSize() : 0;
    int made = 0;
    for (int k = 0; k < appended; ++k) {
        const ParticleSpawnParams& spawn = params[k];
        if (mSize == mCapacity) {
            _Reserve(std::min(mCapacity + std::max(4, mCapacity), int(kMaxParticles)));
            if (mSize == mCapacity) break;  // no memory: the rest are not appended
        }
        ParticleEntry& p = *new (&mpParticles[mSize]) ParticleEntry();
        ++mSize;
        ++made;
        p.mpState = spawn.mpEmitterState;
        PtrModifyRefCount(p.mpState, 1);
        p.mColor = Color(spawn.mColor.r * 0.5f, spawn.mColor.g * 0.5f, spawn.mColor.b * 0.5f, spawn.mColor.a * 0.5f);
        p.mPosition = spawn.mPosition;
        p.mVelocity = spawn.mVelocity;
        p.mSize = Vector2(spawn.mSize.x * mSpriteSize.x, spawn.mSize.y * mSpriteSize.y);
        p.mRadius = std::max(p.mSize.x, p.mSize.y);
        p.mBounce = spawn.mBounce;
        p.mLifespan = spawn.mLifespan;
        p.mFrameRate = spawn.mSpriteFrameRate;
        const float s = spawn.mSpawnAge;
        p.mAge = s;
        p.mSpriteAnimationIndex = spawn.mSpriteAnimationIndex;
        if (s > 1e-6f) {
            const float weight = p.mpState != nullptr ? p.mpState->mGlobalSpeedWeight : 1.0f;
            p.mPosition = p.mPosition + spawn.mVelocity * s + G * (0.5f * s * s * weight);
            p.mVelocity = spawn.mVelocity + G * s;
        }
        if constexpr (kUsePropertySamples) {
            p.mPropertyAnimationIndex = spawn.mPropertyAnimationIndex;
        } else {
            // Without animations the row is the middle of the only row there is.
            p.mPropertyRow = animationCount > 0 ? (float(spawn.mPropertyAnimationIndex) + 0.5f) / float(animationCount) : 0.5f;
        }
        if constexpr (kRenderVelocity) p.mSpeedScale = spawn.mScaleBySpeed;
        if constexpr (kOrientation3D) {
            p.mOrientation = spawn.mOrientation;
            p.mAngularVelocity = spawn.mAngularVelocity;
            if (s > 1e-6f) _AdvanceOrientation(p, s);
        } else {
            p.mRotation = spawn.mRotation;
            p.mRotationSpeed = spawn.mRotationSpeed;
            if (s > 1e-6f) p.mRotation += s * p.mRotationSpeed;
        }
    }
    mIdleTime = 0.0f;
    return made;
}

template <unsigned N>
void ParticleBucketImpl<N>::_AdvanceOrientation(ParticleEntry& particle, float t) {
    if constexpr (kOrientation3D) {
        Quaternion d;
        d.SetEuler(particle.mAngularVelocity.x * t, particle.mAngularVelocity.y * t, particle.mAngularVelocity.z * t);
        const Quaternion q = particle.mOrientation;
        const float x = q.w * d.x + q.x * d.w + q.y * d.z - q.z * d.y;
        const float y = q.w * d.y - q.x * d.z + q.y * d.w + q.z * d.x;
        const float z = q.w * d.z + q.x * d.y - q.y * d.x + q.z * d.w;
        const float w = q.w * d.w - q.x * d.x - q.y * d.y - q.z * d.z;
        const float n = x * x + y * y + z * z + w * w;
        if (n >= 1e-20f) {
            const float r = 1.0f / std::sqrt(n);
            particle.mOrientation = Quaternion(x * r, y * r, z * r, w * r);
        } else {
            particle.mOrientation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
        }
    } else {
        (void)particle;
        (void)t;
    }
}

// ---- Simulation.

template <unsigned N>
void ParticleBucketImpl<N>::_Remove(int i, bool inJob) {
    ParticleEmitterState* state = mpParticles[i].mpState;
    if (state != nullptr) {
        state->AddLiveParticles(-1);
        if (inJob)
            ParticleEmitterState::ReleaseFromJob(state);
        else
            PtrModifyRefCount(state, -1);
    }
    --mSize;
    if (i != mSize) std::memcpy(static_cast<void*>(&mpParticles[i]), &mpParticles[mSize], sizeof(ParticleEntry));
}

template <unsigned N>
void ParticleBucketImpl<N>::_UpdateParticles(float dt) {
    constexpr float M = 3.4028235e38f;
    ParticleAffectorParamsList list;
    const int marker = Memory::GetTempBufferMarker();
    if (mpGroup != nullptr) {
        mpGroup->GetAffectorParamsList(list);
        // A local-space bucket acts on copies brought into the emitter's space; without room for them the
        // group does not act this frame.
        if (mParams.mpLocalState && !_TransformAffectorList(list, mParams.mpLocalState.get())) list = ParticleAffectorParamsList();
    }
    const int counterCount = list.mpKillCounters != nullptr ? list.mKillCounterCount : 0;
    int32_t* counters = nullptr;
    if (counterCount > 0)
        counters = static_cast<int32_t*>(Memory::AllocTempBuffer(uint32_t(sizeof(int32_t)) * uint32_t(counterCount), 4));
    const bool worldSpace = !mParams.mpLocalState;
    const int killPlanes = list.mpKillPlanes != nullptr ? list.mKillPlaneCount : 0;
    const int collisionPlanes = list.mpCollisionPlanes != nullptr ? list.mCollisionPlaneCount : 0;
    const int attractors = list.mpAttractors != nullptr ? list.mAttractorCount : 0;

    Vector3 lo(M, M, M), hi(-M, -M, -M);
    for (int i = 0; i < mSize;) {
        ParticleEntry& p = mpParticles[i];
        const ParticleEmitterState& S = *p.mpState;
        const float m = S.mTimeScale * dt;
        bool dead = false;

        // Ageing.
        if (S.mbKillParticles) p.mAge = p.mLifespan;
        p.mAge += S.mGlobalLifeUpdate * m;
        if (p.mAge >= p.mLifespan) dead = true;

        // Kill planes, each particle counting its own hits on a fresh copy of the counters. Without room for
        // the copy only the planes that kill alone act.
        if (!dead && killPlanes > 0) {
            if (counters != nullptr) std::memcpy(counters, list.mpKillCounters, sizeof(int32_t) * size_t(counterCount));
            for (int k = 0; k < killPlanes; ++k) {
                const ParticleKillPlaneParams& plane = list.mpKillPlanes[k];
                if (plane.mNormal.Dot(p.mPosition) + plane.mDistance < 0.0f) continue;
                const int c = plane.mCounterIndex;
                if (c < 0 || c >= counterCount) continue;
                if (counters == nullptr) {
                    if (list.mpKillCounters[c] == 0) {
                        dead = true;
                        break;
                    }
                    continue;
                }
                if (counters[c] == 0) {
                    dead = true;
                    break;
                }
                --counters[c];
            }
        }

        // The first collision plane reached.
        if (!dead) {
            for (int k = 0; k < collisionPlanes; ++k) {
                const ParticleCollisionPlaneParams& plane = list.mpCollisionPlanes[k];
                float K = plane.mNormal.Dot(p.mPosition) + plane.mDistance;
                if (!(K >= 0.0f)) continue;
                const float v2 = p.mVelocity.LengthSquared();
                const Vector3 u = v2 < 1e-20f ? p.mVelocity : p.mVelocity * (1.0f / std::sqrt(v2));
                float X = u.Dot(plane.mNormal);
                if (!(X >= 1e-6f)) X = 1e-6f;
                K /= X;
                if (K > 0.1f) {
                    dead = true;
                } else {
                    K = K * 1.01f + 0.001f;
                    p.mPosition = p.mPosition - u * K;
                    const Vector3 reflected = p.mVelocity - plane.mNormal * (2.0f * p.mVelocity.Dot(plane.mNormal));
                    p.mVelocity = reflected * (S.mGlobalBounce * plane.mBounce * p.mBounce);
                    p.mAge += plane.mLifeDrain * m * p.mLifespan;
                    if (p.mAge > p.mLifespan) dead = true;
                }
                break;
            }
        }

        if (!dead) {
            Vector3 f = list.mForce * S.mGlobalForce;
            for (int k = 0; k < attractors; ++k) {
                const ParticleAttractorParams& a = list.mpAttractors[k];
                const Vector3 e = a.mPosition - p.mPosition;
                const float e2 = e.LengthSquared();
                const float h = e2 < 1e-20f ? 1.0f : std::sqrt(e2);
                const float w = std::max(0.0f, 1.0f - a.mInverseReach * h);
                p.mAge += a.mLifeDrain * m * p.mLifespan * std::fabs(S.mGlobalAttraction) * w;
                if (p.mAge > p.mLifespan) {
                    dead = true;
                    break;
                }
                f = f + e * (a.mStrength * S.mGlobalAttraction * w / h);
            }
            if (!dead) {
                const Vector3 v = p.mVelocity;
                if (worldSpace) p.mPosition = p.mPosition + S.mTeleportOffset;
                p.mPosition = p.mPosition + v * (m * S.mGlobalSpeedWeight);
                Vector3 v1 = v + (f + S.mGlobalAcceleration) * m;
                // Drag scales with the particle's size; a particle without size has none.
                if (p.mRadius > 0.0f) v1 = v1 - v1 * (m * S.mGlobalDrag / p.mRadius);
                p.mVelocity = v1;
                if constexpr (kOrientation3D)
                    _AdvanceOrientation(p, m);
                else
                    p.mRotation += m * p.mRotationSpeed;
                const Vector3 r(p.mRadius, p.mRadius, p.mRadius);
                lo = Vector3(std::min(lo.x, p.mPosition.x - r.x), std::min(lo.y, p.mPosition.y - r.y),
                             std::min(lo.z, p.mPosition.z - r.z));
                hi = Vector3(std::max(hi.x, p.mPosition.x + r.x), std::max(hi.y, p.mPosition.y + r.y),
                             std::max(hi.z, p.mPosition.z + r.z));
                ++i;
                continue;
            }
        }
        _Remove(i, true);
    }
    Memory::SetTempBufferMarker(marker);
    _ApplyConstraints(dt);
    mBounds.mMin = lo;
    mBounds.mMax = hi;
}

template <unsigned N>
void ParticleBucketImpl<N>::_ApplyConstraints(float) {
    const int n = mSize;
    if (n < 2 || mpParticles[0].mpState == nullptr) return;
    const ParticleEmitterState& S = *mpParticles[0].mpState;
    const int type = S.mConstraintType;
    if (type != 2 && type != 3 && type != 4) return;
    const float c = S.mConstraintLength > 0.0f ? S.mConstraintLength : 1.0f;
    const Vector3 P(S.mWorldMatrix.m[3][0], S.mWorldMatrix.m[3][1], S.mWorldMatrix.m[3][2]);
    const Vector3 T = S.mbTargetValid ? S.mTargetPosition : P;
    if (type == 4) {
        ParticleEntry& last = mpParticles[n - 1];
        last.mPosition = T;
        last.mVelocity = Vector3();
        const float span = (T - P).Length();
        const float E = span < c ? c * (1.0f - span / c) : 0.0f;
        const float D = std::sin(2.0f * 3.14159265f * S.mTime);
        for (int i = 0; i <= n - 2; ++i) {
            const float w = float(i) / float(n - 1);
            const float s = std::sin(3.14159265f * w);
            ParticleEntry& p = mpParticles[i];
            p.mPosition = Vector3(P.x + (T.x - P.x) * w - 0.05f * s * D, P.y + (T.y - P.y) * w - E * s,
                                  P.z + (T.z - P.z) * w);
            p.mVelocity = (p.mPosition - mpParticles[i + 1].mPosition) * 1e-6f;
        }
        return;
    }
    if (type == 3) {
        mpParticles[0].mPosition = P;
        mpParticles[0].mVelocity = S.mEmitterVelocity;
    }
    const float L = c / float(n);
    for (int i = 1; i < n; ++i) {
        const ParticleEntry& q = mpParticles[i - 1];
        ParticleEntry& p = mpParticles[i];
        Vector3 d = p.mPosition - q.mPosition;
        if (d.LengthSquared() < 1e-8f) d = Vector3::Forward * 1e-6f;
        const float l2 = d.LengthSquared();
        const float l = std::sqrt(l2);
        const float F = L < l ? L / l : l / L;
        p.mVelocity = q.mVelocity + (p.mVelocity - q.mVelocity) * F;
        p.mPosition = q.mPosition + d * (L * (l2 < 1e-20f ? 1.0f : 1.0f / l));
    }
}

// ---- Drawing.

template <unsigned N>
unsigned ParticleBucketImpl<N>::_SortParticles(const RenderParticlesJob* job, ParticleBucketImpl* bucket,
                                               SortedParticleEntry* out, unsigned size) {
    const Matrix4& M = job->mViewMatrix;
    const int mode = bucket->mParams.mSortMode;
    unsigned written = 0;
    const unsigned count = std::min(size, unsigned(bucket->mSize));
    for (unsigned i = 0; i < count; ++i) {
        const ParticleEntry& p = bucket->mpParticles[i];
        const ParticleEmitterState& S = *p.mpState;
        const float d = -(p.mPosition.x * M.m[0][2] + p.mPosition.y * M.m[1][2] + p.mPosition.z * M.m[2][2] + M.m[3][2]);
        if (!S.mbVisible || !(S.mNearFadeEnd < d && d < S.mFarFadeEnd)) continue;
        float key = 0.0f;
        if (mode == 2)
            key = d;
        else if (mode == 3)
            key = -p.mAge;
        else if (mode == 4)
            key = p.mAge;
        out[written++] = SortedParticleEntry{int32_t(i), d, key};
    }
    if (mode != 1) std::sort(out, out + written);
    return written;
}

template <unsigned N>
float ParticleBucketImpl<N>::_ComputeAlpha(float d, const ParticleEmitterState* S, const RenderParticlesJob* job) {
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    const float nearFactor = clamp01((d - S->mNearFadeEnd) * S->mNearFadeScale);
    const float farFactor = clamp01((S->mFarFadeStart - d) * S->mFarFadeScale);
    float e = 0.0f;
    if (S->mpEmitter.get() != nullptr) {
        const Vector3 t = S->mPrevWorldPosition - job->mCameraPosition;
        const float t2 = t.LengthSquared();
        const Vector3 u = t2 < 1e-20f ? t : t * (1.0f / std::sqrt(t2));
        const Matrix4& W = S->mWorldMatrix;
        const float k = u.x * W.m[2][0] + u.y * W.m[2][1] + u.z * W.m[2][2] + W.m[2][3];
        const float A = S->mCameraAngleAlpha;
        const float g = (1.0f - std::fabs(k)) * A;
        const float h = (A + 1.0f) * 0.5f;
        const float r = (1.0f - std::fabs(A)) + g * h + (1.0f - h) * (1.0f - std::fabs(g));
        e = std::min(r, 1.0f);
    }
    return farFactor * nearFactor * e * S->mGlobalAlpha;
}

template <unsigned N>
void ParticleBucketImpl<N>::_SetParticleVertex(ParticleVertex* vertex, const ParticleEntry& p,
                                               const ParticleProperties* properties, const ParticleSprite* sprite,
                                               const RenderParticlesJob* job, float depth) {
    const ParticleEmitterState& S = *p.mpState;
    // Sprite frames: a negative index -k is the single frame k; an index the sprite does not have draws cell 0.
    const int a = p.mSpriteAnimationIndex;
    int start = 0, frames = 1;
    if (a < 0) {
        start = -a;
    } else if (sprite != nullptr && a < sprite->mAnimations.GetSize()) {
        start = sprite->mAnimations[a].mStartFrame;
        frames = std::max(1, int(sprite->mAnimations[a].mFrameCount));
    }
    double f = std::fmod(double(p.mFrameRate) * double(p.mAge), double(frames));
    if (!(f >= 0.0)) f = f < 0.0 ? f + double(frames) : 0.0;
    const double f0 = f >= double(frames) - 0.01 ? double(frames) - 0.01 : f;
    const double f1 = std::fmod(std::floor(f0) + 1.0, double(frames));
    const float alpha = _ComputeAlpha(depth, &S, job);

    Vector3 position = p.mPosition;
    float cr, cg, cb, ca;
    const float age = Detail::AgeFraction(p.mAge, p.mLifespan);
    ParticleShapeMatrix B;
    if constexpr (N == 0)
        B = BuildMatrix2(p.mSize, S.mGeometryRotation + p.mRotation);
    else if constexpr (N == 1)
        B = BuildMatrix2(p.mSize, p.mRotation);
    else
        B = BuildScaleMatrix2(p.mSize, S.mGeometryRotation);
    if constexpr (kUsePropertySamples) {
        // An index outside the animations, a missing set or properties: the identity sample.
        ParticlePropertySamples::Sample s = ParticlePropertySamples::kIdentity;
        const int index = p.mPropertyAnimationIndex;
        if (properties != nullptr && index >= 0 && index < properties->mAnimations.GetSize()) {
            const ParticlePropertySamples* samples = properties->mAnimations[index].mpSamples;
            if (samples != nullptr && samples->mSampleCount > 0) {
                std::memset(&s, 0, sizeof(s));
                samples->SampleAt(s, float(samples->mSampleCount) * age);
            }
        }
        const float* v = s.mValues;
        position = position + Vector3(v[0], v[1], v[2]);
        cr = S.mGlobalTint.r * v[8] * p.mColor.r;
        cg = S.mGlobalTint.g * v[9] * p.mColor.g;
        cb = S.mGlobalTint.b * v[10] * p.mColor.b;
        ca = S.mGlobalTint.a * alpha * v[11] * p.mColor.a;
        B = MatrixMultiply2x2(B, ParticleShapeMatrix(v[4], v[5], v[6], v[7]));
        vertex->mAnimation[2] = float(double(start) + f0);
        vertex->mAnimation[3] = float(double(start) + f1);
    } else {
        (void)properties;
        cr = S.mGlobalTint.r * p.mColor.r;
        cg = S.mGlobalTint.g * p.mColor.g;
        cb = S.mGlobalTint.b * p.mColor.b;
        ca = S.mGlobalTint.a * alpha * p.mColor.a;
        vertex->mAnimation[0] = age;
        vertex->mAnimation[1] = p.mPropertyRow;
        vertex->mAnimation[2] = float(double(start) + f0);
        vertex->mAnimation[3] = float(double(start) + f1);
    }
    vertex->mPosition[0] = position.x;
    vertex->mPosition[1] = position.y;
    vertex->mPosition[2] = position.z;
    vertex->mPosition[3] = S.mColorCorrection;
    vertex->mShape[0] = B.x;
    vertex->mShape[1] = B.y;
    vertex->mShape[2] = B.z;
    vertex->mShape[3] = B.w;
    vertex->mColor = Detail::PackColorByte(cr) | Detail::PackColorByte(cg) << 8 | Detail::PackColorByte(cb) << 16 |
                     Detail::PackColorByte(ca) << 24;
    if constexpr (kRenderVelocity) {
        vertex->mVelocity[0] = p.mVelocity.x;
        vertex->mVelocity[1] = p.mVelocity.y;
        vertex->mVelocity[2] = p.mVelocity.z;
        vertex->mVelocity[3] = p.mSpeedScale;
    }
    if constexpr (kOrientation3D) {
        vertex->mOrientation[0] = p.mOrientation.x;
        vertex->mOrientation[1] = p.mOrientation.y;
        vertex->mOrientation[2] = p.mOrientation.z;
        vertex->mOrientation[3] = p.mOrientation.w;
    }
}

template <unsigned N>
uint32_t ParticleBucketImpl<N>::_WriteVertices(const RenderParticlesJob* job) {
    auto* bucket = static_cast<ParticleBucketImpl*>(job->mpBucket);
    const unsigned size = unsigned(bucket->mSize);
    uint32_t n = 0;
    const int marker = Memory::GetTempBufferMarker();
    SortedParticleEntry* room = nullptr;
    if (size > 0) {
        room = static_cast<SortedParticleEntry*>(
            Memory::AllocTempBuffer(uint32_t(sizeof(SortedParticleEntry)) * size, int(alignof(SortedParticleEntry))));
        // Too many for the worker's buffer: the frame-heap room the main thread reserved for this view.
        if (room == nullptr && job->mSortRoomCount >= size) room = job->mpSortRoom;
    }
    if (room != nullptr && (job->mpVertices != nullptr || job->mppChunkVertices != nullptr)) {
        n = _SortParticles(job, bucket, room, size);
        auto* out = static_cast<uint8_t*>(job->mpVertices);
        if ((bucket->mDeviceCaps & (1u << 12)) != 0) {
            auto* vertices = reinterpret_cast<ParticleVertex*>(out);
            for (uint32_t k = 0; k < n && vertices != nullptr; ++k)
                _SetParticleVertex(&vertices[k], bucket->mpParticles[room[k].mIndex], job->mpProperties,
                                   job->mpSprite, job, room[k].mDepth);
        } else {
            static constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
            constexpr size_t stride = kVertexBytes + 8;
            const uint32_t perChunk = job->mppChunkVertices != nullptr ? std::max(job->mChunkParticles, 1u) : 0;
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t* at;
                if (perChunk != 0) {
                    const uint32_t chunk = k / perChunk;
                    if (chunk >= job->mChunkCount || job->mppChunkVertices[chunk] == nullptr) continue;
                    at = static_cast<uint8_t*>(job->mppChunkVertices[chunk]) + size_t(k % perChunk) * 4 * stride;
                } else {
                    at = out + size_t(k) * 4 * stride;  // one buffer: `out` is set when there are no chunks
                }
                ParticleVertex local;
                std::memset(&local, 0, sizeof(local));
                local.mColor = 0xFF000000u;
                _SetParticleVertex(&local, bucket->mpParticles[room[k].mIndex], job->mpProperties, job->mpSprite, job,
                                   room[k].mDepth);
                for (int c = 0; c < 4; ++c) {
                    std::memcpy(at + size_t(c) * stride, &local, kVertexBytes);
                    std::memcpy(at + size_t(c) * stride + kVertexBytes, kCorners[c], 8);
                }
            }
        }
    }
    Memory::SetTempBufferMarker(marker);
    if (job->mpCount != nullptr) *job->mpCount = n;
    return n;
}

template <unsigned N>
void ParticleBucketImpl<N>::_DoRenderParticlesJob(void* data, JobThread*) {
    auto* job = static_cast<RenderParticlesJob*>(data);
    _WriteVertices(job);
    job->mpJobContext->Consume(true);
}

template <unsigned N>
void ParticleBucketImpl<N>::_DoUpdateParticlesJob(void* data, JobThread*) {
    auto* job = static_cast<UpdateParticlesJob*>(data);
    auto* bucket = static_cast<ParticleBucketImpl*>(job->mpBucket);
    if (job->mTimeStep > 0.0f) bucket->_UpdateParticles(job->mTimeStep);
    if (bucket->mSize > 0) {
        for (int i = 0; i < job->mViewCount; ++i) {
            RenderParticlesJob* view = job->mppViews[i];
            if (view == nullptr) continue;
            ParticleBucket_StartJob(*job->mpJobContext, job->mpRenderJob, view);
        }
    }
    job->mpJobContext->Consume(true);
}

template <unsigned N>
void ParticleBucketImpl<N>::Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters) {
    if (mSize > 0) {
        // A chain's target, read here on the main thread: the jobs run no scene-graph getter.
        if (mParams.mpConstraintOwner != nullptr && mpParticles[0].mpState != nullptr) {
            ParticleEmitterState& S = *mpParticles[0].mpState;
            Agent* target = S.mpTargetAgent.get();
            S.mbTargetValid = target != nullptr;
            if (target != nullptr) S.mTargetPosition = target->GetWorldPosition();
        }
        if (!_InternalRender(views, parameters, unsigned(mSize), &_DoUpdateParticlesJob, &_DoRenderParticlesJob))
            DropAllParticles();
    } else {
        mIdleTime += ParticleBucket_FrameTime();
    }
}
