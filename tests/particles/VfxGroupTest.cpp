// The visual-effect group module on real agents: its defaults file and set-up, the emitters and nested groups
// it builds from their sets, the override rule with its restore, delays, the effect scale, the enable types and
// the refusal of nested sets that would nest without end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "foundation/EngineConstants.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleManager.h"
#include "particles/runtime/VfxGroup.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"

namespace {

using Sets = DCArray<Handle<PropertySet>>;
using E = ParticleEmitter;
using V = VfxGroup;

const Symbol* const kGroupRows[] = {
    &V::kVFXProps, &V::kVFXPropIndex, &V::kVFXGroupProps, &V::kVFXGroupPropIndex,
    &V::kPropKeyEnableType, &V::kPropKeyTriggerEnable, &V::kPropKeySpawnAuto, &V::kPropKeyEnabled,
    &V::kPropKeyEmitterSpawnDelay, &V::kPropKeySpawnDelay, &V::kPropKeySpawnDelayRand,
    &V::kPropKeySpawnVolumeOffset, &V::kPropKeyLocalPosition, &V::kPropKeyLocalSpace,
    &V::kPropKeyInheritAgentScale, &V::kPropKeyRenderDepthTest, &V::kPropKeySoftDepthTest,
    &V::kPropKeyRenderLayer, &V::kPropKeyMaxParticles, &V::kPropKeyEffectScale, &V::kPropKeyEffectScaleRand,
    &V::kPropKeyTimeScale, &V::kPropKeyTeleportThreshold, &V::kPropKeyNearFadeStart, &V::kPropKeyNearFadeEnd,
    &V::kPropKeyFarFadeStart, &V::kPropKeyFarFadeEnd, &V::kPropKeySpawnBurstDuration, &V::kPropKeyGlobalAlpha,
    &V::kPropKeyGlobalSpeedWeight, &V::kPropKeyGlobalTint, &V::kPropKeyParticleGroup, &V::kPropKeyLightGroup,
    &V::kPropKeyLightingEnable, &V::kPropKeyPreRollEnabled, &V::kPropKeyForceLinearDepthWrite};
static_assert(sizeof(kGroupRows) / sizeof(kGroupRows[0]) == VfxGroup::kKeyCount);

PropertySet* gEmitterDefaults = nullptr;
PropertySet* gGroupDefaults = nullptr;
std::vector<std::string> gWrittenNames;
void CopyDefaults(const Ptr<ResourceConcreteLocation>&, const String& name, const PropertySet& defaults) {
    if (name == kParticleEmitterPropName && gEmitterDefaults != nullptr) *gEmitterDefaults = defaults;
    if (name == kVfxGroupPropName && gGroupDefaults != nullptr) {
        *gGroupDefaults = defaults;
        gWrittenNames.emplace_back(name.c_str());
    }
}

// Collects the group's console lines while it lives.
class ConsoleLines {
public:
    ConsoleLines() {
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<ConsoleLines, void(const TextBuffer::Line&)>(this, &ConsoleLines::OnLine));
        mpPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
    }
    ~ConsoleLines() { ConsoleBase::pgCon = mpPrevious; }
    // Only the group's own lines: loads of the scene's other sets report too.
    void OnLine(const TextBuffer::Line& line) {
        const std::string text = line.GetText();
        if (text.rfind("Visual-effect group:", 0) == 0) mLines.push_back(text);
    }
    std::vector<std::string> mLines;

private:
    ConsoleBase mConsole;
    ConsoleBase* mpPrevious = nullptr;
};

class VfxGroups : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mEmitterModule = ModuleSet(kParticleEmitterPropName);
        mGroupModule = ModuleSet(kVfxGroupPropName);
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyDefaults;
        gEmitterDefaults = SetOf(mEmitterModule);
        gGroupDefaults = SetOf(mGroupModule);
        gWrittenNames.clear();
        CreateModuleProps(nullptr);
        gEmitterDefaults = gGroupDefaults = nullptr;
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

    // An emitter's set: the module's defaults below `fill`'s keys.
    Handle<PropertySet> EmitterSet(const char* name, void (*fill)(PropertySet&) = nullptr) {
        Handle<PropertySet> set = Cached(name);
        SetOf(set)->AddParent(mEmitterModule);
        if (fill != nullptr) fill(*SetOf(set));
        return set;
    }
    // A nested group's set naming `emitters` and `groups`.
    Handle<PropertySet> GroupSet(const char* name, const Sets& emitters, const Sets& groups = Sets()) {
        Handle<PropertySet> set = Cached(name);
        SetOf(set)->AddParent(mGroupModule);
        SetOf(set)->SetKeyValue<Sets>(V::kVFXProps, emitters);
        SetOf(set)->SetKeyValue<Sets>(V::kVFXGroupProps, groups);
        return set;
    }
    static Handle<PropertySet> Missing(const char* name) {
        Handle<PropertySet> h;
        h.SetObject(ResourceAddress(Symbol(name)), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription());
        return h;
    }
    static Sets List(std::initializer_list<Handle<PropertySet>> handles) {
        Sets sets;
        for (const Handle<PropertySet>& h : handles) sets.Push_Back(h);
        return sets;
    }
    // An agent with the group module whose kind holds `emitters`, `groups` and the keys of `fill`.
    VfxGroup* MakeGroup(const char* name, const Sets& emitters, const Sets& groups = Sets(),
                        void (*fill)(PropertySet&) = nullptr) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        SetOf(kind)->AddParent(mGroupModule);
        SetOf(kind)->SetKeyValue<Sets>(V::kVFXProps, emitters);
        SetOf(kind)->SetKeyValue<Sets>(V::kVFXGroupProps, groups);
        if (fill != nullptr) fill(*SetOf(kind));
        mAgent = mpScene->CreateAgent(name, kind, Vector3(0, 0, 0), Quaternion(), false, false, Map<String, String>());
        return mAgent->GetNode()->GetObjData<VfxGroup>(Symbol(), false);
    }
    template <class T>
    void SetKey(const Symbol& key, const T& value) {
        mAgent->GetAgentProps()->SetKeyValue<T>(key, value);
        PropertySet::UpdatePropertyChanges();
    }
    template <class En>
    static En EnumOf(int32_t value) {
        En e;
        e.mVal = value;
        return e;
    }
    // The positions of the group's emitters that are on.
    static std::vector<int> EnabledEmitters(const VfxGroup* g) {
        std::vector<int> on;
        for (int i = 0; i < g->GetNumEmitters(); ++i)
            if (g->GetEmitter(i) != nullptr && g->GetEmitter(i)->GetEnabled()) on.push_back(i);
        return on;
    }

    Handle<PropertySet> mEmitterModule, mGroupModule;
    Scene* mpScene = nullptr;
    ParticleManager* mpManager = nullptr;
    Ptr<Agent> mAgent;
};

void Rate5(PropertySet& s) { s.SetKeyValue<float>(E::kPropKeySpawnRate, 5.0f); }
void Rate7Blue(PropertySet& s) {
    s.SetKeyValue<float>(E::kPropKeySpawnRate, 7.0f);
    s.SetKeyValue<Color>(E::kPropKeyGlobalTint, Color(0, 0, 1, 1));
}

TEST_F(VfxGroups, TheModuleFileHoldsTheKeysInOrderAndAnAgentWithoutTheSetGetsNone) {
    EXPECT_EQ(gWrittenNames, std::vector<std::string>{"module_vfx_group.prop"});
    PropertySet* d = SetOf(mGroupModule);
    EXPECT_EQ(d->GetNumKeys(false), VfxGroup::kKeyCount);
    for (const Symbol* key : kGroupRows) EXPECT_TRUE(d->ExistKey(*key, false));
    int32_t lighting = 0;
    EXPECT_TRUE(d->GetKeyValue<int32_t>(Symbol("Emitter - Lighting Enable"), lighting));
    EXPECT_EQ(lighting, -1);
    bool enabled = false;
    EXPECT_TRUE(d->GetKeyValue<bool>(Symbol("Emitters - Enabled"), enabled));
    EXPECT_TRUE(enabled);

    Handle<PropertySet> plainKind = Cached("Plain_kind.prop");
    Ptr<Agent> plain =
        mpScene->CreateAgent("Plain", plainKind, Vector3(0, 0, 0), Quaternion(), false, false, Map<String, String>());
    EXPECT_EQ(plain->GetNode()->GetObjData<VfxGroup>(Symbol(), false), nullptr);

    VfxGroup* g = MakeGroup("Lamp", Sets());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(mpManager->GetVfxGroups().GetCount(), 1);
    std::vector<int> seen;
    for (auto* node = mAgent->GetAgentProps()->GetKeyCallbacksList().mpFirst; node != nullptr; node = node->mpNext)
        for (int r = 0; r < VfxGroup::kKeyCount; ++r)
            if (node->mKey == *kGroupRows[r]) seen.push_back(r);
    ASSERT_EQ(seen.size(), static_cast<size_t>(VfxGroup::kKeyCount));
    for (int r = 0; r < VfxGroup::kKeyCount; ++r) EXPECT_EQ(seen[static_cast<size_t>(r)], r);
}

TEST_F(VfxGroups, WithTheDefaultsEveryEmitterStartsWithItsOwnSettingsAndAMissingSetKeepsPositions) {
    VfxGroup* g = MakeGroup("Lamp", List({EmitterSet("a.prop", &Rate5), Missing("gone.prop"),
                                          EmitterSet("c.prop", &Rate7Blue)}));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetNumEmitters(), 3);
    ASSERT_NE(g->GetEmitter(0), nullptr);
    EXPECT_EQ(g->GetEmitter(1), nullptr);
    ASSERT_NE(g->GetEmitter(2), nullptr);
    EXPECT_EQ(EnabledEmitters(g), (std::vector<int>{0, 2}));
    EXPECT_EQ(g->GetEmitter(0)->GetSpawnRate(), 5.0f);
    EXPECT_EQ(g->GetEmitter(2)->GetSpawnRate(), 7.0f);
    EXPECT_EQ(g->GetEmitter(2)->GetState()->mGlobalTint, Color(0, 0, 1, 1));
    EXPECT_EQ(g->GetEmitter(0)->GetEffectScale(), 1.0f);
    EXPECT_EQ(mpManager->GetEmitters().GetCount(), 2);

    // Index 2 is the third handle, past the null entry.
    SetKey<int32_t>(V::kVFXPropIndex, 2);
    SetKey<int32_t>(V::kPropKeyLocalSpace, 1);
    EXPECT_FALSE(g->GetEmitter(0)->GetLocalSpace());
    EXPECT_TRUE(g->GetEmitter(2)->GetLocalSpace());

    // A new list replaces the emitters, which leave the manager.
    SetKey<Sets>(V::kVFXProps, Sets());
    EXPECT_EQ(g->GetNumEmitters(), 0);
    EXPECT_EQ(mpManager->GetEmitters().GetCount(), 0);
}

TEST_F(VfxGroups, AnOverrideRemovedHandsEachEmitterItsOwnValueBack) {
    Handle<PropertySet> local = EmitterSet("local.prop", [](PropertySet& s) {
        s.SetKeyValue<bool>(E::kPropKeyLocalSpace, true);
    });
    VfxGroup* g = MakeGroup("Lamp", List({EmitterSet("a.prop", &Rate5), EmitterSet("c.prop", &Rate7Blue), local}));
    ParticleEmitter* a = g->GetEmitter(0);
    ParticleEmitter* c = g->GetEmitter(1);
    ParticleEmitter* l = g->GetEmitter(2);
    ASSERT_TRUE(a && c && l);

    SetKey<int32_t>(V::kPropKeyLocalSpace, 1);
    EXPECT_TRUE(a->GetLocalSpace() && c->GetLocalSpace() && l->GetLocalSpace());
    SetKey<int32_t>(V::kPropKeyLocalSpace, -1);
    EXPECT_FALSE(a->GetLocalSpace());
    EXPECT_FALSE(c->GetLocalSpace());
    EXPECT_TRUE(l->GetLocalSpace());
    // From one no-override value to another only stores.
    a->SetLocalSpace(true);
    SetKey<int32_t>(V::kPropKeyLocalSpace, -2);
    EXPECT_EQ(g->GetLocalSpaceOverride(), -2);
    EXPECT_TRUE(a->GetLocalSpace());

    SetKey<Color>(V::kPropKeyGlobalTint, Color(1, 0, 0, 1));
    EXPECT_EQ(a->GetState()->mGlobalTint, Color(1, 0, 0, 1));
    EXPECT_EQ(c->GetState()->mGlobalTint, Color(1, 0, 0, 1));
    SetKey<Color>(V::kPropKeyGlobalTint, Color::White);
    EXPECT_EQ(a->GetState()->mGlobalTint, Color::White);
    EXPECT_EQ(c->GetState()->mGlobalTint, Color(0, 0, 1, 1));
    c->SetGlobalTint(Color(0, 1, 0, 1));
    SetKey<Color>(V::kPropKeyGlobalTint, Color::White);  // already white: nothing
    EXPECT_EQ(c->GetState()->mGlobalTint, Color(0, 1, 0, 1));

    // The particle group has no "no override" value: the empty name is pushed too.
    SetKey<Symbol>(V::kPropKeyParticleGroup, Symbol("smoke"));
    EXPECT_EQ(a->GetBucketParams().mParticleGroup, Symbol("smoke"));
    SetKey<Symbol>(V::kPropKeyParticleGroup, Symbol());
    EXPECT_EQ(a->GetBucketParams().mParticleGroup, Symbol());

    // Int overrides reach the emitters as ints or as "greater than 0".
    SetKey<int32_t>(V::kPropKeyMaxParticles, 0);
    EXPECT_EQ(a->GetMaxParticles(), 0);
    SetKey<int32_t>(V::kPropKeyMaxParticles, -1);
    EXPECT_EQ(a->GetMaxParticles(), 1);
}

TEST_F(VfxGroups, OverridesReachNestedGroupsWhichRestoreTheirOwnValues) {
    Handle<PropertySet> inner = GroupSet("inner.prop", List({EmitterSet("a.prop")}));
    SetOf(inner)->SetKeyValue<float>(V::kPropKeyTimeScale, 0.5f);
    VfxGroup* g = MakeGroup("Lamp", Sets(), List({inner}));
    ASSERT_EQ(g->GetNumGroups(), 1);
    ParticleEmitter* a = g->GetGroup(0)->GetEmitter(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetState()->mTimeScale, 0.5f);
    SetKey<float>(V::kPropKeyTimeScale, 2.0f);
    EXPECT_EQ(a->GetState()->mTimeScale, 2.0f);
    SetKey<float>(V::kPropKeyTimeScale, -1.0f);
    EXPECT_EQ(a->GetState()->mTimeScale, 0.5f);
    EXPECT_EQ(mpManager->GetVfxGroups().GetCount(), 2);
}

TEST_F(VfxGroups, DebugRenderForcesNormalAndBringsTheOwnBlendModeBack) {
    VfxGroup* g = MakeGroup("Lamp", List({EmitterSet("add.prop", [](PropertySet& s) {
        BlendMode add;
        add.mVal = 2;
        s.SetKeyValue<BlendMode>(E::kPropKeyBlendMode, add);
    })}));
    ParticleEmitter* e = g->GetEmitter(0);
    ASSERT_EQ(e->GetBlendMode(), 2);
    struct Step {
        int mMode;
        int mBlend;
    } const steps[] = {{1, 0}, {1, 0}, {0, 2}, {2, 0}, {2, 2}, {0, 2}};
    for (const Step& s : steps) {
        g->ToggleParticleDebugRender(s.mMode);
        PropertySet::UpdatePropertyChanges();
        EXPECT_EQ(e->GetBlendMode(), s.mBlend) << s.mMode;
    }
}

TEST_F(VfxGroups, TheDelayRestartsWithinItsRandomPart) {
    VfxGroup* g = MakeGroup("Lamp", List({EmitterSet("a.prop")}), Sets(), [](PropertySet& k) {
        k.SetKeyValue<float>(V::kPropKeySpawnDelayRand, 1.7f);
    });
    EXPECT_EQ(g->GetSpawnDelayRand(), 1.0f);
    SetKey<float>(V::kPropKeySpawnDelayRand, -0.2f);
    EXPECT_EQ(g->GetSpawnDelayRand(), 0.0f);

    SetKey<float>(V::kPropKeySpawnDelayRand, 0.5f);
    SetKey<float>(V::kPropKeySpawnDelay, 2.0f);
    SetKey<bool>(V::kPropKeySpawnAuto, true);
    ParticleEmitter* a = g->GetEmitter(0);
    std::vector<float> restarts;
    const float step = 0.05f;
    for (int frame = 0; frame < 400; ++frame) {
        a->SetEnabled(false);
        g->Update(step);
        if (a->GetEnabled()) restarts.push_back(static_cast<float>(frame) * step);
    }
    ASSERT_GE(restarts.size(), 6u);
    EXPECT_EQ(restarts[0], 0.0f);  // the timer starts spent
    for (size_t i = 1; i < restarts.size(); ++i) {
        const float interval = restarts[i] - restarts[i - 1];
        EXPECT_GE(interval, 1.0f - step - 1e-4f) << i;
        EXPECT_LE(interval, 2.0f + step + 1e-4f) << i;
    }
}

TEST_F(VfxGroups, FinishedEmittersRestartWithoutADelay) {
    // An emitter that switched itself off (as a burst's end does) is switched on again at the next frame.
    VfxGroup* g = MakeGroup("Lamp", List({EmitterSet("a.prop")}), Sets(), [](PropertySet& k) {
        k.SetKeyValue<bool>(V::kPropKeySpawnAuto, true);
    });
    ParticleEmitter* a = g->GetEmitter(0);
    a->SetEnabled(false);
    g->Update(0.1f);
    EXPECT_TRUE(a->GetEnabled());
    SetKey<bool>(V::kPropKeyEnabled, false);
    g->Update(0.1f);
    EXPECT_FALSE(a->GetEnabled());
}

TEST_F(VfxGroups, TheEffectScaleTakesItsRandomPartOnEverySwitchOn) {
    VfxGroup* g = MakeGroup("Lamp", List({EmitterSet("a.prop"), EmitterSet("b.prop")}));
    ParticleEmitter* a = g->GetEmitter(0);
    SetKey<float>(V::kPropKeyEffectScale, -3.0f);
    EXPECT_EQ(a->GetEffectScale(), 1.0f);  // negative: nothing pushed
    SetKey<float>(V::kPropKeyEffectScale, 2.0f);
    EXPECT_EQ(a->GetEffectScale(), 2.0f);
    for (int i = 0; i < 3; ++i) {
        Random::RandomNumberGenerator next = Random::Global::gtRand;
        const float r = static_cast<float>(next.Xor128()) * 2.3283064e-10f;
        if (i == 0)
            SetKey<float>(V::kPropKeyEffectScaleRand, 0.25f);
        else
            g->SetEmittersEnabled(true);
        EXPECT_FLOAT_EQ(a->GetEffectScale(), 2.0f * (1.0f - 0.25f * r)) << i;
        EXPECT_FLOAT_EQ(g->GetEmitter(1)->GetEffectScale(), a->GetEffectScale()) << i;
        EXPECT_GE(a->GetEffectScale(), 1.5f);
        EXPECT_LE(a->GetEffectScale(), 2.0f);
    }
    // Removing the scale gives each emitter its own back.
    SetKey<float>(V::kPropKeyEffectScale, -1.0f);
    EXPECT_EQ(a->GetEffectScale(), 1.0f);
}

// Each switch-on draws once for the pick and then as the emitter's own enabling does: twice when it owes a
// random part of a particle at once, else once.
TEST_F(VfxGroups, RandomEnablingNeverPicksTheSamePositionTwiceInARow) {
    struct Case {
        bool mRandomStart;
        std::vector<int> mFirstPicks;
    } const cases[] = {{true, {2, 0, 1}}, {false, {2, 1, 0}}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string prefix = "r" + std::to_string(n++);
        Handle<PropertySet> sets[3];
        for (int i = 0; i < 3; ++i) {
            sets[i] = EmitterSet((prefix + std::to_string(i) + ".prop").c_str());
            SetOf(sets[i])->SetKeyValue<bool>(E::kPropKeySpawnRandInit, c.mRandomStart);
        }
        VfxGroup* g = MakeGroup(prefix.c_str(), List({sets[0], sets[1], sets[2]}), Sets(), [](PropertySet& k) {
            k.SetKeyValue<EnumEmittersEnableType>(V::kPropKeyEnableType, EnumOf<EnumEmittersEnableType>(2));
            k.SetKeyValue<bool>(V::kPropKeyEnabled, false);
        });
        Random::Global::gtRand = Random::RandomNumberGenerator();
        std::vector<int> picks;
        for (int i = 0; i < 8; ++i) {
            g->SetEmittersEnabled(true);
            const std::vector<int> on = EnabledEmitters(g);
            ASSERT_EQ(on.size(), 1u);
            picks.push_back(on[0]);
            g->SetEmittersEnabled(false);
        }
        EXPECT_EQ(std::vector<int>(picks.begin(), picks.begin() + 3), c.mFirstPicks) << c.mRandomStart;
        for (size_t i = 1; i < picks.size(); ++i) EXPECT_NE(picks[i], picks[i - 1]) << c.mRandomStart;
    }
    // A single emitter under the random type is always the one.
    VfxGroup* one = MakeGroup("One", List({EmitterSet("one.prop")}), Sets(), [](PropertySet& k) {
        k.SetKeyValue<EnumEmittersEnableType>(V::kPropKeyEnableType, EnumOf<EnumEmittersEnableType>(2));
    });
    for (int i = 0; i < 3; ++i) {
        one->SetEmittersEnabled(false);
        one->SetEmittersEnabled(true);
        EXPECT_TRUE(one->GetEmitter(0)->GetEnabled());
    }
}

TEST_F(VfxGroups, SequentialEnablingTakesEachInTurnAndAShorterListResetsTheCursor) {
    const Sets three = List({EmitterSet("a.prop"), EmitterSet("b.prop"), EmitterSet("c.prop")});
    VfxGroup* g = MakeGroup("Lamp", three, Sets(), [](PropertySet& k) {
        k.SetKeyValue<EnumEmittersEnableType>(V::kPropKeyEnableType, EnumOf<EnumEmittersEnableType>(3));
        k.SetKeyValue<bool>(V::kPropKeyEnabled, false);
    });
    std::vector<int> picks;
    for (int i = 0; i < 5; ++i) {
        g->SetEmittersEnabled(true);
        picks.push_back(EnabledEmitters(g).at(0));
        g->SetEmittersEnabled(false);
    }
    EXPECT_EQ(picks, (std::vector<int>{0, 1, 2, 0, 1}));
    ASSERT_EQ(g->GetEmitterCursor(), 2);
    // A list of one: the cursor past its end starts again at 0 instead of reading past the list.
    SetKey<Sets>(V::kVFXProps, List({EmitterSet("d.prop")}));
    g->SetEmittersEnabled(false);
    g->SetEmittersEnabled(true);
    EXPECT_TRUE(g->GetEmitter(0)->GetEnabled());
    EXPECT_EQ(g->GetEmitterCursor(), 0);
}

TEST_F(VfxGroups, SequentialNestedGroupsStartAtTheSecondAndDisablingSwitchesEverythingOff) {
    const Sets inner = List({GroupSet("g0.prop", List({EmitterSet("a.prop")})),
                             GroupSet("g1.prop", List({EmitterSet("b.prop")})),
                             GroupSet("g2.prop", List({EmitterSet("c.prop")}))});
    VfxGroup* g = MakeGroup("Lamp", List({EmitterSet("d.prop"), EmitterSet("e.prop")}), inner, [](PropertySet& k) {
        k.SetKeyValue<EnumEmittersEnableType>(V::kPropKeyEnableType, EnumOf<EnumEmittersEnableType>(3));
        k.SetKeyValue<bool>(V::kPropKeyEnabled, false);
    });
    ASSERT_EQ(g->GetNumGroups(), 3);
    std::vector<int> picks;
    for (int i = 0; i < 4; ++i) {
        g->SetGroupsEnabled(true);
        std::vector<int> on;
        for (int k = 0; k < 3; ++k)
            if (g->GetGroup(k)->AreEmittersEnabled()) on.push_back(k);
        ASSERT_EQ(on.size(), 1u);
        picks.push_back(on[0]);
        g->SetGroupsEnabled(false);
    }
    EXPECT_EQ(picks, (std::vector<int>{1, 2, 0, 1}));

    SetKey<bool>(V::kPropKeyEnabled, true);
    EXPECT_TRUE(g->AreEmittersEnabled());
    EXPECT_TRUE(g->AreGroupsEnabled());
    SetKey<bool>(V::kPropKeyEnabled, false);
    EXPECT_FALSE(g->AreEmittersEnabled());
    EXPECT_FALSE(g->AreGroupsEnabled());
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(g->GetGroup(k)->GetEnabled());
}

TEST_F(VfxGroups, NestedSetsThatWouldNestWithoutEndAreRefusedWithOneWarning) {
    ConsoleLines console;
    // A set naming itself.
    Handle<PropertySet> self = Cached("self.prop");
    SetOf(self)->AddParent(mGroupModule);
    SetOf(self)->SetKeyValue<Sets>(V::kVFXGroupProps, List({self}));
    VfxGroup* g = MakeGroup("Lamp", Sets(), List({self}));
    ASSERT_EQ(g->GetNumGroups(), 1);
    VfxGroup* first = g->GetGroup(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetNumGroups(), 1);
    EXPECT_EQ(first->GetGroup(0), nullptr);
    EXPECT_EQ(console.mLines.size(), 1u);

    // Ten sets, each naming the next: the chain stops at depth 8.
    console.mLines.clear();
    std::vector<Handle<PropertySet>> chain;
    for (int i = 0; i < 10; ++i) chain.push_back(Cached(("chain" + std::to_string(i) + ".prop").c_str()));
    for (int i = 0; i < 10; ++i) {
        SetOf(chain[i])->AddParent(mGroupModule);
        if (i + 1 < 10) SetOf(chain[i])->SetKeyValue<Sets>(V::kVFXGroupProps, List({chain[i + 1]}));
    }
    VfxGroup* top = MakeGroup("Torch", Sets(), List({chain[0]}));
    int depth = 0;
    for (VfxGroup* at = top; at->GetNumGroups() == 1 && at->GetGroup(0) != nullptr; at = at->GetGroup(0)) ++depth;
    EXPECT_EQ(depth, VfxGroup::kMaxNestingDepth);
    EXPECT_EQ(console.mLines.size(), 1u);
}

}  // namespace
