// The particle functions through real Lua: an agent's emitter (the first on its node, whatever its name)
// gives its live particles and its spawn counter, which a read empties; agents without one give 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BindingWorld.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleManager.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"

namespace {

// A bucket that takes every particle handed to it, up to the budget.
struct CountingBucket : ParticleBucket {
    explicit CountingBucket(Ptr<Scene> scene) : ParticleBucket(scene) {}
    int SpawnParticles(const ParticleSpawnParams*, int count) override {
        const int take = std::min(count, kMaxParticles - mCount);
        mCount += take;
        return take;
    }
    int GetParticleCount() const override { return mCount; }
    int mCount = 0;
};

ParticleBucket* MakeCountingBucket(const ParticleBucketParams&, ParticleManager* manager) {
    return new CountingBucket(Ptr<Scene>(manager->GetScene()));
}

class LuaParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mSavedMaker = ParticleManager::spMakeBucket;
        ParticleManager::spMakeBucket = &MakeCountingBucket;
        mRoom = mWorld.MakeScene("Room");
    }
    void TearDown() override {
        mWorld.Stop();
        ParticleManager::spMakeBucket = mSavedMaker;
    }

    // "Spark": a lamp whose node holds a mesh object first and then an emitter named "sparks" that spawns
    // ten particles a second, each living ten seconds.
    ParticleEmitter* MakeSpark() {
        Ptr<Agent> spark = mWorld.MakeAgent(mRoom, "Spark");
        Handle<PropertySet> defaults = BindingWorld::MakePropertySet("spark_emitter_defaults.prop");
        ParticleEmitter::FillModuleDefaults(*BindingWorld::SetOf(defaults));
        BindingWorld::SetOf(spark->mhAgentProps)->AddParent(defaults);
        BindingWorld::GiveMesh(spark, BindingWorld::MakeMesh("lamp.d3dmesh", 4, {0}), {});
        ParticleEmitter* emitter = BindingWorld::GiveEmitter(spark, "sparks");
        emitter->SetParticleSprite(BindingWorld::MakeResource<ParticleSprite>("dot.sprite"));
        emitter->SetParticleProperties(BindingWorld::MakeResource<ParticleProperties>("dot.particle"));
        emitter->SetSpawnRate(10.0f);
        emitter->SetMaxParticles(100);
        emitter->SetLifespanMin(10.0f);
        emitter->SetLifespanMax(10.0f);
        mWorld.SetAgentGlobal("spark", spark.get());
        return emitter;
    }
    static int Taken(const ParticleEmitter* emitter) {
        return emitter->GetBucket() != nullptr ? emitter->GetBucket()->GetParticleCount() : 0;
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    ParticleManager::BucketMaker mSavedMaker = nullptr;
};

TEST_F(LuaParticleTest, TheSpawnCounterIsReadOnceAndTheLiveCountStays) {
    ParticleEmitter* emitter = MakeSpark();
    emitter->Update(0.5f);
    const int first = Taken(emitter);
    ASSERT_GT(first, 0);
    // Read twice in one frame: the second read finds the counter emptied.
    EXPECT_EQ(mWorld.Eval("return ParticleEmitterGetAndResetSpawnCounter(spark), "
                          "ParticleEmitterGetAndResetSpawnCounter('Spark')"),
              std::to_string(first) + ", 0");
    EXPECT_EQ(mWorld.Eval("return ParticleEmitterGetCount('Spark')"), std::to_string(first));

    // The next frame's spawns are counted from 0; the live particles keep those of both frames.
    emitter->Update(0.5f);
    const int both = Taken(emitter);
    ASSERT_GT(both, first);
    EXPECT_EQ(mWorld.Eval("return ParticleEmitterGetAndResetSpawnCounter(spark), ParticleEmitterGetCount(spark)"),
              std::to_string(both - first) + ", " + std::to_string(both));
    EXPECT_EQ(emitter->GetAndResetSpawnCounter(), 0);
}

TEST_F(LuaParticleTest, AgentsWithoutAnEmitterGiveZero) {
    MakeSpark();
    Ptr<Agent> guard = mWorld.MakeAgent(mRoom, "Guard");
    BindingWorld::GiveMesh(guard, BindingWorld::MakeMesh("guard.d3dmesh", 4, {0}), {});
    Ptr<Agent> ghost = mWorld.MakeAgent(mRoom, "Ghost");
    mWorld.SetAgentGlobal("ghost", ghost.get());
    BindingWorld::FreeAgent(ghost);
    ghost = nullptr;
    mWorld.TakeReports();
    // The functions report nothing of their own; the agent reader reports a freed agent's table and an
    // absent argument.
    const struct {
        const char* mpAgent;
        size_t mReports;
    } cases[] = {{"'Guard'", 0}, {"nil", 0}, {"'Nobody'", 0}, {"ghost", 2}, {"", 2}};
    for (const auto& c : cases) {
        const std::string args = std::string("(") + c.mpAgent + ")";
        EXPECT_EQ(mWorld.Eval("return ParticleEmitterGetCount" + args + ", ParticleEmitterGetAndResetSpawnCounter" +
                              args),
                  "0, 0")
            << c.mpAgent;
        EXPECT_EQ(mWorld.TakeReports().size(), c.mReports) << c.mpAgent;
    }
}

}  // namespace
