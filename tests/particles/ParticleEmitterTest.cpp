// The particle emitter module on real agents: its defaults file and set-up, the order of its first
// delivery, the setters' rules, enabling with its random draws, triggers and local space.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "foundation/EngineConstants.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleManager.h"

namespace {

using E = ParticleEmitter;

// The keys in the defaults file's order (row 1 first).
const Symbol* const kRows[] = {&E::kPropKeyEnabled,
                               &E::kPropKeyKillParticlesOnDisable,
                               &E::kPropKeyLocalSpace,
                               &E::kPropKeyInheritAgentScale,
                               &E::kPropKeyEffectScale,
                               &E::kPropKeyAlphaRef,
                               &E::kPropKeyRenderDepthTest,
                               &E::kPropKeyGlobalAlpha,
                               &E::kPropKeyGlobalCameraAngleAlpha,
                               &E::kPropKeyGlobalCameraAngleAlphaFO,
                               &E::kPropKeyGlobalColorCorrection,
                               &E::kPropKeyGlobalSpeedWeight,
                               &E::kPropKeyGlobalTint,
                               &E::kPropKeyTargetAgent,
                               &E::kPropKeySpawnRate,
                               &E::kPropKeySpawnDelay,
                               &E::kPropKeyMaxParticles,
                               &E::kPropKeySpawnBurstDuration,
                               &E::kPropKeySpawnAngle,
                               &E::kPropKeySpawnShape,
                               &E::kPropKeySpawnVolumeSize,
                               &E::kPropKeySpawnVolumeOffset,
                               &E::kPropKeySpawnVolumeSweep,
                               &E::kPropKeySpawnVolumeRand,
                               &E::kPropKeySpawnVolumeThickness,
                               &E::kPropKeySpawnDirFromPos,
                               &E::kPropKeySpawnRandInit,
                               &E::kPropKeyLocalPosition,
                               &E::kPropKeyGlobalAcceleration,
                               &E::kPropKeyLifespanMin,
                               &E::kPropKeyLifespanMax,
                               &E::kPropKeySpeedMin,
                               &E::kPropKeySpeedMax,
                               &E::kPropKeyRenderLayer,
                               &E::kPropKeyParticleProperties,
                               &E::kPropKeyPropertyAnimations,
                               &E::kPropKeyColor,
                               &E::kPropKeyParticleSprite,
                               &E::kPropKeyParticleSpriteAnimations,
                               &E::kPropKeyScaleX,
                               &E::kPropKeyScaleY,
                               &E::kPropKeyScaleMin,
                               &E::kPropKeyScaleMax,
                               &E::kPropKeyRotationMin,
                               &E::kPropKeyRotationMax,
                               &E::kPropKeyRotationScalar,
                               &E::kPropKeyRotationSpeedMin,
                               &E::kPropKeyRotationSpeedMax,
                               &E::kPropKeyRotationSpeedScalar,
                               &E::kPropKeyIntensityMin,
                               &E::kPropKeyIntensityMax,
                               &E::kPropKeyAlphaMin,
                               &E::kPropKeyAlphaMax,
                               &E::kPropKeyColorType,
                               &E::kPropKeyTriggerEnable,
                               &E::kPropKeyConstraintType,
                               &E::kPropKeyConstraintLength,
                               &E::kPropKeyFrameRate,
                               &E::kPropKeyBlendMode,
                               &E::kPropKeySortMode,
                               &E::kPropKeyLightGroup,
                               &E::kPropKeyParticleGroup,
                               &E::kPropKeyInheritVelocity,
                               &E::kPropKeyFaceDirection,
                               &E::kPropKeySmoothAnimation,
                               &E::kPropKeyLightingEnable,
                               &E::kPropKeyUseAgentVisibility,
                               &E::kPropKeyLowResolution,
                               &E::kPropKeySoftDepthTest,
                               &E::kPropKeyScaleBySpeed,
                               &E::kPropKeySpriteAnimationType,
                               &E::kPropKeySpriteAnimationCycles,
                               &E::kPropKeyNearFadeStart,
                               &E::kPropKeyNearFadeEnd,
                               &E::kPropKeyFarFadeStart,
                               &E::kPropKeyFarFadeEnd,
                               &E::kPropKeyBounceMin,
                               &E::kPropKeyBounceMax,
                               &E::kPropKeyGlobalForce,
                               &E::kPropKeyGlobalDrag,
                               &E::kPropKeyGlobalAttraction,
                               &E::kPropKeyGlobalBounce,
                               &E::kPropKeyGlobalLifeUpdate,
                               &E::kPropKeyTeleportThreshold,
                               &E::kPropKeyTimeScale,
                               &E::kPropKeyPreRollEnabled,
                               &E::kPropKeyRotationRndDirEnabled,
                               &E::kPropKeyRotationUseEmitDir,
                               &E::kPropKeyGeometryType,
                               &E::kPropKeyGeometryPivotX,
                               &E::kPropKeyGeometryPivotY,
                               &E::kPropKeyGeometryRotation,
                               &E::kPropKeyForceLinearDepthWrite};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == ParticleEmitter::kKeyCount);

PropertySet* gEmitterDefaultsTarget = nullptr;
String gEmitterDefaultsName;
void CopyEmitterDefaults(const Ptr<ResourceConcreteLocation>&, const String& name,
                         const PropertySet& defaults) {
    if (name != kParticleEmitterPropName) return;
    gEmitterDefaultsName = name;
    if (gEmitterDefaultsTarget != nullptr) *gEmitterDefaultsTarget = defaults;
}

// An emitter whose bucket a test may hand it, as the frame step would.
struct BucketedEmitter : ParticleEmitter {
    void TakeBucket(ParticleBucket* bucket, int estimate) {
        mpBucket = bucket;
        mEstimatedParticleCount = estimate;
        bucket->AddEmitter();
        bucket->AddEstimatedParticleCount(estimate);
    }
};

class ParticleEmitters : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mModule = ModuleSet(kParticleEmitterPropName);
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyEmitterDefaults;
        gEmitterDefaultsTarget = SetOf(mModule);
        CreateModuleProps(nullptr);  // every module's file, the emitter's through its row
        gEmitterDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mpScene = MakeScene("Room");
        mpManager = static_cast<ParticleManager*>(mpScene->GetParticleManager());
        Random::Global::gtRand = Random::RandomNumberGenerator();
    }
    void TearDown() override {
        Random::Global::gtRand = Random::RandomNumberGenerator();
        SceneFixture::TearDown();
    }

    // An agent with the emitter module unless `plain`; `kind` receives keys before the agent is made.
    Ptr<Agent> MakeAgent(const char* name, bool plain = false, void (*fill)(PropertySet&) = nullptr) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        if (!plain) SetOf(kind)->AddParent(mModule);
        if (fill != nullptr) fill(*SetOf(kind));
        return mpScene->CreateAgent(name, kind, Vector3(0, 0, 0), Quaternion(), false, false,
                                    Map<String, String>());
    }
    static ParticleEmitter* EmitterOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<ParticleEmitter>(Symbol(), false);
    }
    // An emitter bound to a plain agent's own set, owned by the test.
    BucketedEmitter* Bind(std::unique_ptr<BucketedEmitter>& holder, const char* name) {
        mPlain = MakeAgent(name, true);
        SetOf(mPlain->mhAgentProps)->AddParent(mModule);
        holder = std::make_unique<BucketedEmitter>();
        holder->SetAgent(mPlain.get(), mPlain->mhAgentProps);
        return holder.get();
    }
    template <class T>
    static void SetKey(const Ptr<Agent>& agent, const Symbol& key, const T& value) {
        agent->GetAgentProps()->SetKeyValue<T>(key, value);
        PropertySet::UpdatePropertyChanges();
    }

    Handle<PropertySet> mModule;
    Scene* mpScene = nullptr;
    ParticleManager* mpManager = nullptr;
    Ptr<Agent> mPlain;
};

TEST_F(ParticleEmitters, TheModuleFileHoldsTheKeysWithTheirDefaults) {
    EXPECT_EQ(gEmitterDefaultsName, String("module_particleemitter.prop"));
    PropertySet* d = SetOf(mModule);
    EXPECT_EQ(d->GetNumKeys(false), ParticleEmitter::kKeyCount);
    for (const Symbol* key : kRows) EXPECT_TRUE(d->ExistKey(*key, false));
    bool enabled = false;
    float rate = 0.0f, farEnd = 0.0f;
    int32_t maximum = 0;
    BlendMode blend;
    EXPECT_TRUE(d->GetKeyValue<bool>(Symbol("Emitter - Enabled"), enabled));
    EXPECT_TRUE(d->GetKeyValue<float>(Symbol("Emitter - Spawn Rate"), rate));
    EXPECT_TRUE(d->GetKeyValue<int32_t>(Symbol("Emitter - Max Particles"), maximum));
    EXPECT_TRUE(d->GetKeyValue<BlendMode>(Symbol("Emitter - Alpha Mode"), blend));
    EXPECT_TRUE(d->GetKeyValue<float>(Symbol("Emitter - Fade Far End"), farEnd));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(rate, -1.0f);
    EXPECT_EQ(maximum, 1);
    EXPECT_EQ(blend.mVal, -1);
    EXPECT_EQ(farEnd, 300.0f);
}

TEST_F(ParticleEmitters, AnAgentGetsAnEmitterOnlyThroughTheModuleSet) {
    Ptr<Agent> plain = MakeAgent("Plain", true);
    EXPECT_EQ(EmitterOf(plain), nullptr);
    Ptr<Agent> torch = MakeAgent("Torch");
    ParticleEmitter* emitter = EmitterOf(torch);
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->GetParticleManager(), mpManager);
    EXPECT_EQ(mpManager->GetEmitters().GetCount(), 1);
    EXPECT_TRUE(emitter->GetEnabled());
    ASSERT_NE(emitter->GetState(), nullptr);
    EXPECT_EQ(emitter->GetState()->mpEmitter.get(), emitter);
    // The defaults reached the state and the bucket key.
    EXPECT_EQ(emitter->GetState()->mGlobalAlpha, 1.0f);
    EXPECT_EQ(emitter->GetState()->mConstraintLength, 10.0f);
    EXPECT_EQ(emitter->GetState()->mNearFadeScale, 2.0f);
    EXPECT_EQ(emitter->GetState()->mFarFadeScale, 1.0f);
    EXPECT_EQ(emitter->GetBlendMode(), -1);
    EXPECT_EQ(emitter->GetBucketParams().mSortMode, 2);
    EXPECT_EQ(emitter->GetSpawnRate(), -1.0f);
    EXPECT_EQ(emitter->GetMaxParticles(), 1);
}

TEST_F(ParticleEmitters, BindingRegistersTheKeysInTheirDeliveryOrder) {
    Ptr<Agent> torch = MakeAgent("Torch");
    ASSERT_NE(EmitterOf(torch), nullptr);
    std::vector<int> expected;
    for (int r = 1; r <= 34; ++r) expected.push_back(r);
    for (int r = 38; r <= 57; ++r) expected.push_back(r);
    expected.insert(expected.end(), {77, 78, 58, 59, 60, 35, 36, 37});
    for (int r = 61; r <= 76; ++r) expected.push_back(r);
    for (int r = 79; r <= 93; ++r) expected.push_back(r);
    std::vector<int> seen;
    for (auto* node = torch->GetAgentProps()->GetKeyCallbacksList().mpFirst; node != nullptr;
         node = node->mpNext)
        for (int r = 0; r < ParticleEmitter::kKeyCount; ++r)
            if (node->mKey == *kRows[r]) seen.push_back(r + 1);
    EXPECT_EQ(seen, expected);
}

TEST_F(ParticleEmitters, BoundDisabledTheStateKeepsTheConstructorsKillFlag) {
    // "Enabled" is delivered before "Kill Particles on disable".
    Ptr<Agent> torch = MakeAgent("Torch", false, [](PropertySet& kind) {
        kind.SetKeyValue<bool>(E::kPropKeyEnabled, false);
        kind.SetKeyValue<bool>(E::kPropKeyKillParticlesOnDisable, true);
    });
    ParticleEmitter* emitter = EmitterOf(torch);
    ASSERT_NE(emitter, nullptr);
    EXPECT_FALSE(emitter->GetEnabled());
    EXPECT_FALSE(emitter->GetState()->mbKillParticles);
    emitter->SetEnabled(false);
    EXPECT_TRUE(emitter->GetState()->mbKillParticles);
}

TEST_F(ParticleEmitters, SettersKeepTheirRules) {
    std::unique_ptr<BucketedEmitter> holder;
    BucketedEmitter* e = Bind(holder, "Torch");
    ParticleEmitterState* s = e->GetState();
    struct Angle {
        Vector2 mAngle;
        float mCosine, mRatioX, mRatioY;
    } const angles[] = {
        {Vector2(30, 10), 0.9659258f, 1.0f, 1.0f / 3.0f},
        {Vector2(30.0001f, 10), 0.9659258f, 1.0f, 1.0f / 3.0f},  // below 1e-6 squared: ignored
        {Vector2(10, 30), 0.9659258f, 1.0f / 3.0f, 1.0f},
        {Vector2(0, 0), 1.0f, 0.0f, 0.0f},
    };
    for (const Angle& a : angles) {
        e->SetSpawnAngle(a.mAngle);
        EXPECT_NEAR(e->GetConeCosine(), a.mCosine, 1e-6f) << a.mAngle.x << ", " << a.mAngle.y;
        EXPECT_FLOAT_EQ(e->GetConeRatioX(), a.mRatioX) << a.mAngle.x << ", " << a.mAngle.y;
        EXPECT_FLOAT_EQ(e->GetConeRatioY(), a.mRatioY) << a.mAngle.x << ", " << a.mAngle.y;
    }
    e->SetSpawnAngle(Vector2(30, 10));
    e->SetSpawnAngle(Vector2(30.0005f, 10));  // a squared change of 2.5e-7
    EXPECT_FLOAT_EQ(e->GetConeRatioY(), 1.0f / 3.0f);

    struct Fade {
        float mStart, mEnd;
        bool mNear;
        float mScale;
    } const fades[] = {
        {1.0f, 0.5f, true, 2.0f},
        {1.0f, 0.9995f, true, 999.99994f},
        {299.0f, 300.0f, false, 1.0f},
        {300.0f, 300.0f, false, 999.99994f},
    };
    for (const Fade& f : fades) {
        if (f.mNear) {
            e->SetNearFadeStart(f.mStart);
            e->SetNearFadeEnd(f.mEnd);
        } else {
            e->SetFarFadeStart(f.mStart);
            e->SetFarFadeEnd(f.mEnd);
        }
        EXPECT_FLOAT_EQ(f.mNear ? s->mNearFadeScale : s->mFarFadeScale, f.mScale)
            << f.mStart << " " << f.mEnd;
    }

    e->SetConstraintLength(0.0f);
    EXPECT_EQ(s->mConstraintLength, 1.0f);
    e->SetConstraintLength(-3.0f);
    EXPECT_EQ(s->mConstraintLength, 1.0f);
    e->SetConstraintLength(2.5f);
    EXPECT_EQ(s->mConstraintLength, 2.5f);
    e->SetTimeScale(-2.0f);
    EXPECT_EQ(s->mTimeScale, 0.0f);
    e->SetGlobalLifeUpdate(-1.0f);
    EXPECT_EQ(s->mGlobalLifeUpdate, 0.0f);
    e->SetRotationMin(90.0f);
    EXPECT_EQ(e->GetRotationMin(), 1.5707964f);
    e->SetGeometryRotation(180.0f);
    EXPECT_FLOAT_EQ(s->mGeometryRotation, 3.14159274f);

    Set<Color> two;
    two.insert(Color(1, 0, 0, 1));
    two.insert(Color(1, 0, 0, 0.5f));  // the same colour: alpha takes no part in the order
    e->SetColors(two);
    EXPECT_EQ(e->GetColors().size(), 1u);
}

TEST_F(ParticleEmitters, WhichSettersDropTheBucket) {
    std::unique_ptr<BucketedEmitter> holder;
    BucketedEmitter* e = Bind(holder, "Torch");
    ParticleBucket* bucket = mpManager->GetBucketForParams(e->GetBucketParams());
    ASSERT_NE(bucket, nullptr);
    Set<Symbol> names;
    names.insert(Symbol("flicker"));
    e->SetParticleSpriteAnimations(names);
    Set<Color> colors;
    colors.insert(Color(1, 0.5f, 0, 1));
    e->SetColors(colors);
    struct Case {
        const char* mName;
        void (*mChange)(BucketedEmitter&, const Set<Symbol>&, const Set<Color>&);
        bool mDrops;
    } const cases[] = {
        {"an equal sprite-animation set",
         [](BucketedEmitter& x, const Set<Symbol>& n, const Set<Color>&) {
             x.SetParticleSpriteAnimations(n);
         },
         false},
        {"the same colours",
         [](BucketedEmitter& x, const Set<Symbol>&, const Set<Color>& c) { x.SetColors(c); }, true},
        {"the same blend mode",
         [](BucketedEmitter& x, const Set<Symbol>&, const Set<Color>&) {
             BlendMode m;
             m.mVal = -1;
             x.SetBlendMode(m);
         },
         false},
        {"another blend mode",
         [](BucketedEmitter& x, const Set<Symbol>&, const Set<Color>&) {
             BlendMode m;
             m.mVal = 2;
             x.SetBlendMode(m);
         },
         true},
        {"a NaN pivot",
         [](BucketedEmitter& x, const Set<Symbol>&, const Set<Color>&) {
             x.SetGeometryPivotX(std::nanf(""));
         },
         false},
        {"a constraint",
         [](BucketedEmitter& x, const Set<Symbol>&, const Set<Color>&) {
             EnumEmitterConstraintType t;
             t.mVal = 2;
             x.SetConstraintType(t);
         },
         false},
        {"the render layer",
         [](BucketedEmitter& x, const Set<Symbol>&, const Set<Color>&) { x.SetRenderLayer(3); }, true},
        {"local space",
         [](BucketedEmitter& x, const Set<Symbol>&, const Set<Color>&) { x.SetLocalSpace(true); }, true},
    };
    for (const Case& c : cases) {
        e->TakeBucket(bucket, 20);
        c.mChange(*e, names, colors);
        EXPECT_EQ(e->GetBucket() == nullptr, c.mDrops) << c.mName;
        if (c.mDrops) {
            EXPECT_EQ(bucket->GetEmitterCount(), 0) << c.mName;
            EXPECT_EQ(bucket->GetEstimatedParticleCount(), 0) << c.mName;
        } else {
            e->_SetBucketDirty();
        }
    }
    // The constraint set the owner without a drop; local space put the state into the key.
    EXPECT_EQ(e->GetBucketParams().mpConstraintOwner, e);
    EXPECT_EQ(e->GetBucketParams().mpLocalState.get(), e->GetState());
    e->SetLocalSpace(false);
    EXPECT_EQ(e->GetBucketParams().mpLocalState.get(), nullptr);
}

TEST_F(ParticleEmitters, EnablingOwesARandomPartOfAParticleAndDrawsTheStateTime) {
    std::unique_ptr<BucketedEmitter> holder;
    BucketedEmitter* e = Bind(holder, "Torch");
    e->SetEnabled(false);
    const float before = e->GetSpawnAccumulator();
    Random::Global::gtRand = Random::RandomNumberGenerator();
    e->SetEnabled(true);
    EXPECT_FLOAT_EQ(e->GetSpawnAccumulator() - before, 0.8532477f);
    EXPECT_FLOAT_EQ(e->GetState()->mTime, 0.10670608f);
    // Already enabled: nothing is drawn.
    e->SetEnabled(true);
    EXPECT_FLOAT_EQ(e->GetSpawnAccumulator() - before, 0.8532477f);
    // Without the random initial part only the time is drawn.
    e->SetSpawnRandInit(false);
    e->SetEnabled(false);
    Random::Global::gtRand = Random::RandomNumberGenerator();
    e->SetEnabled(true);
    EXPECT_FLOAT_EQ(e->GetSpawnAccumulator() - before, 0.8532477f);
    EXPECT_NEAR(e->GetState()->mTime, 0.8618663f, 1e-6f);
}

TEST_F(ParticleEmitters, TriggersActOnVisibilityFlips) {
    struct Case {
        int mTrigger;
        bool mEnabledWhenHidden, mEnabledWhenShown;
    } const cases[] = {{1, true, true}, {2, false, true}, {3, true, false}, {4, true, true}};
    for (const Case& c : cases) {
        Ptr<Agent> torch = MakeAgent(("Torch" + std::to_string(c.mTrigger)).c_str());
        ParticleEmitter* e = EmitterOf(torch);
        ASSERT_NE(e, nullptr);
        EnumEmitterTriggerEnable trigger;
        trigger.mVal = c.mTrigger;
        e->SetTriggerEnable(trigger);
        EXPECT_TRUE(e->GetEnabled()) << c.mTrigger << ": setting a trigger switches nothing";
        SetKey(torch, Agent::kRuntimeVisibilityKeySymbol, false);
        EXPECT_EQ(e->GetEnabled(), c.mEnabledWhenHidden) << c.mTrigger;
        EXPECT_FALSE(e->GetState()->mbVisible) << c.mTrigger;
        SetKey(torch, Agent::kRuntimeVisibilityKeySymbol, true);
        EXPECT_EQ(e->GetEnabled(), c.mEnabledWhenShown) << c.mTrigger;
        EXPECT_TRUE(e->GetState()->mbVisible) << c.mTrigger;
    }
}

TEST_F(ParticleEmitters, ShutdownLeavesTheManagerAndTheStateTwice) {
    std::unique_ptr<BucketedEmitter> holder;
    BucketedEmitter* e = Bind(holder, "Torch");
    Ptr<ParticleEmitterState> state = e->GetState();
    EXPECT_EQ(mpManager->GetEmitters().GetCount(), 1);
    e->Shutdown();
    e->Shutdown();
    EXPECT_EQ(mpManager->GetEmitters().GetCount(), 0);
    EXPECT_EQ(e->GetState(), nullptr);
    EXPECT_EQ(state->mpEmitter.get(), nullptr);
}

}  // namespace
