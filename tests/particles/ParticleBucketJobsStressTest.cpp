// The bucket jobs of many frames on the job scheduler, as the render step starts them: one update job per
// bucket, which starts one render job per view. Two buckets share one emitter state (an emitter that moved to
// another bucket leaves its older particles in the first), so their update jobs lower its live count and drop
// its references at once; the count must end exact and the last reference must be freed on the main thread
// (run under ThreadSanitizer with the tsan preset).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobContext.h"
#include "jobs/JobScheduler.h"
#include "particles/runtime/ParticleBucketImpl.h"

namespace {

struct StressEmitter : ParticleEmitter {
    void Update(float) override {}
    void Shutdown() override {}
};

TEST(ParticleBucketJobsStress, TwoBucketsSharingAStateEndWithTheExactLiveCount) {
    Thread::Initialize();
    EventPool::Initialize();
    const bool ownScheduler = !JobScheduler::IsInitialized();
    if (ownScheduler) JobScheduler::Initialize(2);

    StressEmitter emitter;
    ParticleEmitterState* state = new ParticleEmitterState();
    PtrModifyRefCount(state, 1);  // the emitter's reference
    state->mpEmitter = &emitter;
    state->mGlobalTint = Color(1, 1, 1, 1);
    state->mFarFadeStart = state->mFarFadeEnd = 1000.0f;

    constexpr int kViews = 2;
    constexpr int kPerBucket = 600;
    std::unique_ptr<ParticleBucketImpl<1>> a(new ParticleBucketImpl<1>(nullptr));
    std::unique_ptr<ParticleBucketImpl<5>> b(new ParticleBucketImpl<5>(nullptr));
    a->mSpriteSize = b->mSpriteSize = Vector2(1.0f, 1.0f);
    std::vector<ParticleSpawnParams> spawns(kPerBucket);
    for (int i = 0; i < kPerBucket; ++i) {
        spawns[size_t(i)].mpEmitterState = state;
        spawns[size_t(i)].mPosition = Vector3(float(i % 7), 0.0f, -5.0f);
        spawns[size_t(i)].mSize = Vector2(1.0f, 1.0f);
        spawns[size_t(i)].mLifespan = 0.05f + 0.01f * float(i % 40);  // a few die in every frame
    }
    state->AddLiveParticles(a->SpawnParticles(spawns.data(), kPerBucket));
    state->AddLiveParticles(b->SpawnParticles(spawns.data(), kPerBucket));

    ParticleBucket* buckets[2] = {a.get(), b.get()};
    const ParticleBucket::JobFunction updates[2] = {&ParticleBucketImpl<1>::_DoUpdateParticlesJob,
                                                    &ParticleBucketImpl<5>::_DoUpdateParticlesJob};
    const ParticleBucket::JobFunction renders[2] = {&ParticleBucketImpl<1>::_DoRenderParticlesJob,
                                                    &ParticleBucketImpl<5>::_DoRenderParticlesJob};
    std::vector<uint8_t> vertices[2][kViews];
    for (int frame = 0; frame < 60 && (a->GetParticleCount() > 0 || b->GetParticleCount() > 0); ++frame) {
        JobContext context;
        ParticleBucket::UpdateParticlesJob update[2];
        ParticleBucket::RenderParticlesJob views[2][kViews];
        ParticleBucket::RenderParticlesJob* viewList[2][kViews];
        uint32_t counts[2][kViews] = {};
        for (int k = 0; k < 2; ++k) {
            for (int v = 0; v < kViews; ++v) {
                vertices[k][v].assign(size_t(buckets[k]->GetParticleCount()) * 4 * buckets[k]->mVertexStride, 0);
                views[k][v].mpJobContext = &context;
                views[k][v].mpBucket = buckets[k];
                views[k][v].mpVertices = vertices[k][v].data();
                views[k][v].mpCount = &counts[k][v];
                viewList[k][v] = &views[k][v];
            }
            update[k].mpBucket = buckets[k];
            update[k].mpJobContext = &context;
            update[k].mTimeStep = 0.02f;
            update[k].mpRenderJob = renders[k];
            update[k].mViewCount = kViews;
            update[k].mppViews = viewList[k];
        }
        for (int k = 0; k < 2; ++k) ParticleBucket_StartJob(context, updates[k], &update[k]);
        ASSERT_TRUE(context.Wait());
        for (int k = 0; k < 2; ++k)
            for (int v = 0; v < kViews; ++v)
                if (buckets[k]->GetParticleCount() > 0) {
                    EXPECT_EQ(counts[k][v], uint32_t(buckets[k]->GetParticleCount()));
                }
        EXPECT_EQ(state->GetLiveParticleCount(), a->GetParticleCount() + b->GetParticleCount()) << "frame " << frame;
        ParticleEmitterState::FreeReleasedInJobs();  // the manager's next update
    }
    EXPECT_EQ(a->GetParticleCount() + b->GetParticleCount(), 0);
    EXPECT_EQ(state->GetLiveParticleCount(), 0);
    EXPECT_EQ(state->mRefCount, 1) << "every particle's reference went";

    // The emitter is gone first; the particles drop the last reference in a job, and the block waits for the
    // main thread.
    state->AddLiveParticles(a->SpawnParticles(spawns.data(), 8));
    PtrModifyRefCount(state, -1);
    {
        JobContext context;
        ParticleBucket::UpdateParticlesJob last;
        last.mpBucket = a.get();
        last.mpJobContext = &context;
        last.mTimeStep = 10.0f;
        ParticleBucket_StartJob(context, updates[0], &last);
        EXPECT_TRUE(context.Wait());
    }
    EXPECT_EQ(a->GetParticleCount(), 0);
    ParticleEmitterState::FreeReleasedInJobs();  // frees the block (checked by the leak sanitizer)

    a.reset();
    b.reset();
    if (ownScheduler) JobScheduler::Shutdown();
    EventPool::Shutdown();
}

}  // namespace
