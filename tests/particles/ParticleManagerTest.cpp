// The scene's particle manager and its particle groups: bucket matching and the idle rule, the module lists
// and their unlink rule, the frame step, groups and their compiled records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "particles/runtime/ParticleAffector.h"
#include "particles/runtime/ParticleManager.h"

namespace {

int gBucketsMade = 0;
int gBucketsDeleted = 0;

// A bucket that holds no particles and counts its life.
struct RecordingBucket : ParticleBucket {
    RecordingBucket(const ParticleBucketParams& params, ParticleManager* manager) : ParticleBucket(manager->GetScene()) {
        mParams = params;
        ++gBucketsMade;
    }
    ~RecordingBucket() override { ++gBucketsDeleted; }
};

std::vector<std::string> gCalls;

struct RecordingEmitter : ParticleEmitter {
    RecordingEmitter(const char* name, ParticleManager* manager) : mName(name), mpManager(manager) {}
    void Update(float frameTime) override { gCalls.push_back(mName + " " + std::to_string(frameTime)); }
    void Shutdown() override {
        gCalls.push_back(mName + " shutdown");
        if (mpManager != nullptr) mpManager->RemoveEmitter(this);
        mpManager = nullptr;
    }
    std::string mName;
    ParticleManager* mpManager;
};

struct RecordingVfx : VfxGroup {
    RecordingVfx(const char* name, ParticleManager* manager) : mName(name), mpManager(manager) {}
    void Update(float frameTime) override { gCalls.push_back(mName + " " + std::to_string(frameTime)); }
    void Shutdown() override {
        gCalls.push_back(mName + " shutdown");
        if (mpManager != nullptr) mpManager->RemoveVfxGroup(this);
        mpManager = nullptr;
    }
    std::string mName;
    ParticleManager* mpManager;
};

class ParticleManagerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mSavedMaker = ParticleManager::spMakeBucket;
        ParticleManager::spMakeBucket = [](const ParticleBucketParams& p, ParticleManager* m) -> ParticleBucket* {
            return new RecordingBucket(p, m);
        };
        gBucketsMade = gBucketsDeleted = 0;
        gCalls.clear();
        mpScene = MakeScene("Room");
        mpManager = static_cast<ParticleManager*>(mpScene->GetParticleManager());
        ASSERT_NE(mpManager, nullptr);
    }
    void TearDown() override {
        SceneFixture::TearDown();
        ParticleManager::spMakeBucket = mSavedMaker;
        gCalls.clear();
    }

    ParticleManager::BucketMaker mSavedMaker = nullptr;
    Scene* mpScene = nullptr;
    ParticleManager* mpManager = nullptr;
};

TEST_F(ParticleManagerTest, TheSceneMakesOneManagerAndItsBucketsStandFirstAmongItsRenderObjects) {
    EXPECT_EQ(mpScene->GetParticleManager(), mpManager);
    ParticleBucket* bucket = mpManager->GetBucketForParams(ParticleBucketParams());
    EXPECT_EQ(bucket->GetRenderCategory() & eRenderObjectCategory_Particles, uint32_t(eRenderObjectCategory_Particles));
    EXPECT_EQ(bucket->GetScene(), mpScene);
}

TEST_F(ParticleManagerTest, BucketsAreSharedExactlyWhenTheirParametersMatch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Ptr<ParticleEmitterState> stateA = new ParticleEmitterState(), stateB = new ParticleEmitterState();
    // Lives as long as the process: the cases reach it through plain function pointers.
    static RecordingEmitter ownerA("a", nullptr), ownerB("b", nullptr);
    struct Case {
        const char* mName;
        void (*mFirst)(ParticleBucketParams&);
        void (*mSecond)(ParticleBucketParams&);
        bool mShared;
    };
    static ParticleEmitterState *sA, *sB;
    static ParticleEmitter *sOwnerA, *sOwnerB;
    static float sNan;
    sA = stateA.get();
    sB = stateB.get();
    sOwnerA = &ownerA;
    sOwnerB = &ownerB;
    sNan = nan;
    const auto none = [](ParticleBucketParams&) {};
    const Case cases[] = {
        {"equal records", none, none, true},
        {"pivots 0.0009 apart", none, [](ParticleBucketParams& p) { p.mPivot = Vector2(0.0009f, 0.0f); }, true},
        {"pivots 0.001 apart", none, [](ParticleBucketParams& p) { p.mPivot = Vector2(0.001f, 0.0f); }, false},
        {"a NaN pivot", none, [](ParticleBucketParams& p) { p.mPivot = Vector2(sNan, 0.0f); }, true},
        {"a NaN alpha reference", none, [](ParticleBucketParams& p) { p.mAlphaRef = sNan; }, true},
        {"another alpha reference", none, [](ParticleBucketParams& p) { p.mAlphaRef = 0.5f; }, false},
        {"the sprite's blend mode against Alpha", none, [](ParticleBucketParams& p) { p.mBlendMode = -1; }, false},
        {"the sprite's blend mode twice", [](ParticleBucketParams& p) { p.mBlendMode = -1; },
         [](ParticleBucketParams& p) { p.mBlendMode = -1; }, true},
        {"one local state", [](ParticleBucketParams& p) { p.mpLocalState = sA; },
         [](ParticleBucketParams& p) { p.mpLocalState = sA; }, true},
        {"two local states", [](ParticleBucketParams& p) { p.mpLocalState = sA; },
         [](ParticleBucketParams& p) { p.mpLocalState = sB; }, false},
        {"local against world", [](ParticleBucketParams& p) { p.mpLocalState = sA; }, none, false},
        {"one constraint owner", [](ParticleBucketParams& p) { p.mpConstraintOwner = sOwnerA; },
         [](ParticleBucketParams& p) { p.mpConstraintOwner = sOwnerA; }, true},
        {"two constraint owners", [](ParticleBucketParams& p) { p.mpConstraintOwner = sOwnerA; },
         [](ParticleBucketParams& p) { p.mpConstraintOwner = sOwnerB; }, false},
        {"another sprite", none, [](ParticleBucketParams& p) { p.mhParticleSprite = Symbol("other.sprite"); }, false},
        {"another particle group", none, [](ParticleBucketParams& p) { p.mParticleGroup = Symbol("smoke"); }, false},
        {"another quality", none, [](ParticleBucketParams& p) { p.mQuality = 2; }, false},
        {"no depth test", none, [](ParticleBucketParams& p) { p.mbRenderDepthTest = false; }, false},
        {"soft depth", none, [](ParticleBucketParams& p) { p.mbSoftDepthTest = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ParticleManager manager(mpScene);
        ParticleBucketParams first, second;
        c.mFirst(first);
        c.mSecond(second);
        ParticleBucket* a = manager.GetBucketForParams(first);
        ParticleBucket* b = manager.GetBucketForParams(second);
        EXPECT_EQ(a == b, c.mShared);
        EXPECT_EQ(manager.GetBuckets().GetCount(), c.mShared ? 1 : 2);
        EXPECT_EQ(manager.GetBuckets().GetTail(), b);
    }
}

TEST_F(ParticleManagerTest, AnUnusedBucketGoesAfterMoreThanFiveIdleSeconds) {
    ParticleBucketParams params;
    ParticleBucket* idle = mpManager->GetBucketForParams(params);
    params.mRenderLayer = 1;
    ParticleBucket* used = mpManager->GetBucketForParams(params);
    used->AddEmitter();
    used->AddEstimatedParticleCount(40);
    used->AddEstimatedParticleCount(-15);
    EXPECT_EQ(used->GetEstimatedParticleCount(), 25);
    idle->mIdleTime = used->mIdleTime = 5.0f;
    EXPECT_FALSE(idle->IsReadyToDelete());
    mpManager->Update(nullptr, 0.1f);
    EXPECT_EQ(gBucketsDeleted, 0);
    idle->mIdleTime = used->mIdleTime = 5.0001f;
    EXPECT_TRUE(idle->IsReadyToDelete());
    EXPECT_FALSE(used->IsReadyToDelete());  // an emitter still uses it
    mpManager->Update(nullptr, 0.1f);
    EXPECT_EQ(gBucketsDeleted, 1);
    ASSERT_EQ(mpManager->GetBuckets().GetCount(), 1);
    EXPECT_EQ(mpManager->GetBuckets().GetHead(), used);
    used->RemoveEmitter();
    EXPECT_TRUE(used->IsReadyToDelete());
}

TEST_F(ParticleManagerTest, TheFrameStepAndTheShutdownVisitTheModulesInListOrder) {
    auto* manager = new ParticleManager(mpScene);
    RecordingEmitter e1("e1", manager), e2("e2", manager);
    RecordingVfx v1("v1", manager);
    manager->AddEmitter(&e1);
    manager->AddVfxGroup(&v1);
    manager->AddEmitter(&e2);
    manager->Update(nullptr, 0.5f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"e1 0.500000", "e2 0.500000", "v1 0.500000"}));
    gCalls.clear();
    manager->GetBucketForParams(ParticleBucketParams());
    manager->GetOrCreateGroup(Symbol("smoke"), true);
    delete manager;
    EXPECT_EQ(gCalls, (std::vector<std::string>{"e1 shutdown", "e2 shutdown", "v1 shutdown"}));
    EXPECT_EQ(gBucketsDeleted, 1);
}

TEST_F(ParticleManagerTest, RemovingAnElementThatIsNotListedChangesNothing) {
    RecordingEmitter e1("e1", nullptr), e2("e2", nullptr), e3("e3", nullptr), stranger("x", nullptr);
    mpManager->AddEmitter(&e1);
    mpManager->AddEmitter(&e2);
    mpManager->AddEmitter(&e3);
    mpManager->RemoveEmitter(&stranger);
    mpManager->RemoveEmitter(nullptr);
    EXPECT_EQ(mpManager->GetEmitters().GetCount(), 3);
    mpManager->RemoveEmitter(&e2);
    mpManager->RemoveEmitter(&e2);  // a second time: no longer listed
    ASSERT_EQ(mpManager->GetEmitters().GetCount(), 2);
    EXPECT_EQ(mpManager->GetEmitters().GetHead(), &e1);
    EXPECT_EQ(mpManager->GetEmitters().GetTail(), &e3);
    mpManager->RemoveEmitter(&e1);
    mpManager->RemoveEmitter(&e3);
    EXPECT_EQ(mpManager->GetEmitters().GetCount(), 0);
}

TEST_F(ParticleManagerTest, GroupsAreMadeOnlyWhenAskedAndFoundByName) {
    EXPECT_EQ(mpManager->GetOrCreateGroup(Symbol("smoke"), false), nullptr);
    EXPECT_EQ(mpManager->GetGroups().GetCount(), 0);
    ParticleGroup* smoke = mpManager->GetOrCreateGroup(Symbol("smoke"), true);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(mpManager->GetOrCreateGroup(Symbol("smoke"), true), smoke);
    ParticleGroup* fire = mpManager->GetOrCreateGroup(Symbol("fire"), true);
    EXPECT_EQ(mpManager->GetGroups().GetHead(), fire);  // new groups go in front
    EXPECT_EQ(mpManager->GetOrCreateGroup(Symbol("smoke"), false), smoke);
    mpManager->RemoveGroup(Symbol("smoke"));
    mpManager->RemoveGroup(Symbol("none"));
    EXPECT_EQ(mpManager->GetOrCreateGroup(Symbol("smoke"), false), nullptr);
    EXPECT_EQ(mpManager->GetGroups().GetCount(), 1);
    // A bucket of a named group binds it (the plain bucket of an unset maker does so too).
    ParticleManager::spMakeBucket = nullptr;
    ParticleBucketParams params;
    params.mParticleGroup = Symbol("fire");
    EXPECT_EQ(mpManager->GetBucketForParams(params)->mpGroup, fire);
}

TEST_F(ParticleManagerTest, AnEmitterStateGoesWithItsLastReference) {
    Ptr<ParticleEmitterState> state = new ParticleEmitterState();
    EXPECT_EQ(state->mRefCount, 1);
    {
        ParticleBucketParams params;
        params.mpLocalState = state;
        ParticleBucketParams copy = params;
        EXPECT_EQ(state->mRefCount, 3);
    }
    EXPECT_EQ(state->mRefCount, 1);
    EXPECT_EQ(state->AddLiveParticles(3), 3);
    EXPECT_EQ(state->AddLiveParticles(-1), 2);
    EXPECT_EQ(state->GetLiveParticleCount(), 2);
    state = nullptr;  // back to its pool (ASan reports a leak or a double free otherwise)
}

}  // namespace
