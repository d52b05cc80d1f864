// Reads arbitrary bytes as a particle bucket's frame: the layout, emitter state values, affector records
// (attractors, kill planes and boxes, collision planes), spawn records, then a few simulation steps, each
// followed by the vertex fill of one view with and without instancing. Every value is finite and bounded, as
// an emitter's and an affector's are; whatever they hold, the steps must not crash, every written vertex must
// be finite and the state's live count must equal the bucket's particle count.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "particles/runtime/ParticleBucketImpl.h"
#include "particles/runtime/ParticleGroup.h"

namespace {

struct PsEmitter : ParticleEmitter {
    void Update(float) override {}
    void Shutdown() override {}
};

// Bytes read in order; zeros once they run out.
struct PsInput {
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
    uint8_t Byte() { return mAt < mSize ? mpData[mAt++] : 0; }
    // A value in [-range, range] from two bytes.
    float Value(float range) {
        const int v = int(uint16_t(Byte() | uint16_t(Byte()) << 8)) - 32768;
        return float(v) / 32768.0f * range;
    }
    Vector3 Vec(float range) { return Vector3(Value(range), Value(range), Value(range)); }
    bool Empty() const { return mAt >= mSize; }
};

bool PsFinite(const uint8_t* bytes, size_t floats) {
    for (size_t i = 0; i < floats; ++i) {
        float f;
        std::memcpy(&f, bytes + i * 4, 4);
        if (!std::isfinite(f)) return false;
    }
    return true;
}

template <unsigned N>
void PsRun(PsInput& in, ParticleEmitterState& state, ParticleGroup* group, ParticleSprite& sprite) {
    for (uint32_t caps : {0u, 1u << 12}) {
        ParticleBucketImpl<N> bucket(nullptr, caps);
        bucket.mSpriteSize = Vector2(in.Value(4.0f), in.Value(4.0f));
        bucket.mpGroup = group;
        bucket.mParams.mSortMode = 1 + in.Byte() % 4;
        std::vector<ParticleSpawnParams> spawns(size_t(in.Byte() % 24));
        for (ParticleSpawnParams& p : spawns) {
            p.mpEmitterState = &state;
            p.mColor = Color(in.Value(2.0f), in.Value(2.0f), in.Value(2.0f), in.Value(2.0f));
            p.mPosition = in.Vec(50.0f);
            p.mVelocity = in.Vec(50.0f);
            p.mRotationSpeed = in.Value(20.0f);
            p.mRotation = in.Value(20.0f);
            p.mOrientation = Quaternion(in.Value(1.0f), in.Value(1.0f), in.Value(1.0f), in.Value(1.0f));
            p.mAngularVelocity = in.Vec(20.0f);
            p.mSize = Vector2(in.Value(4.0f), in.Value(4.0f));
            p.mLifespan = in.Value(10.0f);
            p.mSpriteFrameRate = in.Value(60.0f);
            p.mBounce = in.Value(2.0f);
            p.mScaleBySpeed = in.Value(2.0f);
            p.mSpawnAge = in.Value(1.0f);
            p.mPropertyAnimationIndex = int(int8_t(in.Byte()));
            p.mSpriteAnimationIndex = int(int8_t(in.Byte()));
        }
        const int before = state.GetLiveParticleCount();
        state.AddLiveParticles(bucket.SpawnParticles(spawns.data(), int(spawns.size())));
        Check(state.GetLiveParticleCount() - before == bucket.GetParticleCount());
        ParticleBucket::RenderParticlesJob job;
        job.mCameraPosition = in.Vec(10.0f);
        job.mpSprite = &sprite;
        job.mpBucket = &bucket;
        for (int step = 0; step < 3; ++step) {
            bucket._UpdateParticles(in.Value(1.0f));
            Check(state.GetLiveParticleCount() - before == bucket.GetParticleCount());
            const size_t vertices = size_t(bucket.GetParticleCount()) * ((caps & (1u << 12)) != 0 ? 1 : 4);
            std::vector<uint8_t> out(vertices * bucket.mVertexStride + 4);
            job.mpVertices = out.data();
            uint32_t count = 0;
            job.mpCount = &count;
            const uint32_t written = ParticleBucketImpl<N>::_WriteVertices(&job);
            Check(written == count && written <= uint32_t(bucket.GetParticleCount()));
            const size_t perParticle = ((caps & (1u << 12)) != 0 ? 1 : 4) * size_t(bucket.mVertexStride);
            for (uint32_t k = 0; k < written; ++k) {
                const uint8_t* at = out.data() + k * perParticle;
                // Positions, shape and frames (12 floats), then the floats after the colour word.
                Check(PsFinite(at, 12));
                Check(PsFinite(at + 52, (bucket.mVertexStride - 52) / 4));
            }
        }
        bucket.DropAllParticles();
        Check(state.GetLiveParticleCount() == before);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&StartStoredForms, [](const char*) {});
    PsInput in{data, size};
    const unsigned layout = in.Byte() % 8;

    PsEmitter emitter;
    Ptr<ParticleEmitterState> state = new ParticleEmitterState();
    ParticleEmitterState& S = *state;
    S.mpEmitter = in.Byte() % 2 != 0 ? &emitter : nullptr;
    S.mTeleportOffset = in.Vec(5.0f);
    S.mGlobalAcceleration = in.Vec(20.0f);
    S.mConstraintType = 1 + in.Byte() % 4;
    S.mConstraintLength = std::fabs(in.Value(10.0f)) + 0.001f;
    S.mTargetPosition = in.Vec(20.0f);
    S.mbTargetValid = in.Byte() % 2 != 0;
    S.mWorldMatrix.m[3][0] = in.Value(10.0f);
    S.mTime = in.Value(100.0f);
    S.mTimeScale = in.Value(4.0f);
    S.mGlobalAlpha = in.Value(2.0f);
    S.mCameraAngleAlpha = in.Value(1.0f);
    S.mNearFadeEnd = in.Value(10.0f);
    S.mNearFadeScale = in.Value(1000.0f);
    S.mFarFadeStart = in.Value(500.0f);
    S.mFarFadeEnd = in.Value(500.0f);
    S.mFarFadeScale = in.Value(1000.0f);
    S.mGeometryRotation = in.Value(10.0f);
    S.mGlobalForce = in.Value(10.0f);
    S.mGlobalDrag = in.Value(10.0f);
    S.mGlobalAttraction = in.Value(10.0f);
    S.mGlobalBounce = in.Value(2.0f);
    S.mGlobalLifeUpdate = in.Value(4.0f);
    S.mGlobalSpeedWeight = in.Value(4.0f);
    S.mGlobalTint = Color(in.Value(2.0f), in.Value(2.0f), in.Value(2.0f), in.Value(2.0f));
    S.mbVisible = in.Byte() % 4 != 0;
    S.mbKillParticles = in.Byte() % 8 == 0;

    std::unique_ptr<ParticleGroup> group;
    if (in.Byte() % 2 != 0) {
        group = std::make_unique<ParticleGroup>(nullptr, Symbol("fuzz"));
        group->Update();  // clean: the records below stay
        const int affectors = in.Byte() % 8;
        for (int i = 0; i < affectors; ++i) {
            ParticleAffectorParams a;
            a.mPosition = in.Vec(20.0f);
            a.mDirection = in.Vec(1.0f);
            a.mAttractorMaxDistance = in.Value(20.0f);
            a.mAttractorStrength = in.Value(50.0f);
            a.mAttractorLifeDrain = std::fabs(in.Value(5.0f));
            a.mKillBoxExtents = in.Vec(10.0f);
            a.mColliderBounce = in.Value(2.0f);
            a.mColliderLifeDrain = std::fabs(in.Value(5.0f));
            a.mbKillInside = in.Byte() % 2 != 0;
            switch (in.Byte() % 4) {
                case 0: group->_CreateAttractor(a); break;
                case 1: group->_CreateKillPlane(a); break;
                case 2: group->_CreateKillBox(a); break;
                default: group->_CreateCollisionPlane(a); break;
            }
        }
    }

    ParticleSprite sprite;
    const int animations = in.Byte() % 4;
    for (int i = 0; i < animations; ++i) {
        ParticleSprite::Animation* a = sprite.mAnimations.Push_Back();
        a->mStartFrame = int(int8_t(in.Byte()));
        a->mFrameCount = int(int8_t(in.Byte()));
    }

    switch (layout) {
        case 0: PsRun<0>(in, S, group.get(), sprite); break;
        case 1: PsRun<1>(in, S, group.get(), sprite); break;
        case 2: PsRun<2>(in, S, group.get(), sprite); break;
        case 3: PsRun<3>(in, S, group.get(), sprite); break;
        case 4: PsRun<4>(in, S, group.get(), sprite); break;
        case 5: PsRun<5>(in, S, group.get(), sprite); break;
        case 6: PsRun<6>(in, S, group.get(), sprite); break;
        default: PsRun<7>(in, S, group.get(), sprite); break;
    }
    Check(S.GetLiveParticleCount() == 0);
    state = nullptr;
    ParticleEmitterState::FreeReleasedInJobs();
    return 0;
}
