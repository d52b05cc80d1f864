// The emitter state's counts under several threads, as bucket jobs change them: references taken and
// dropped and live particles added and removed at once must end where they started (and run clean under
// ThreadSanitizer, the tsan preset).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "particles/runtime/ParticleBucket.h"

namespace {

TEST(ParticleEmitterStateStress, CountsChangedFromManyThreadsEndWhereTheyStarted) {
    Ptr<ParticleEmitterState> state = new ParticleEmitterState();
    ASSERT_TRUE(state);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&state] {
            for (int i = 0; i < kRounds; ++i) {
                Ptr<ParticleEmitterState> held = state;  // a particle's reference
                held->AddLiveParticles(1);
                held->AddLiveParticles(-1);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(state->GetLiveParticleCount(), 0);
    EXPECT_EQ(state->mRefCount, 1);
}

}  // namespace
