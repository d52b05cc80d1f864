// The particle affector module on real agents: its defaults file and set-up, the setters' change rules, the
// frame step that follows the node, the records its groups compile, and its departure with its node.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ParticleTestSupport.h"
#include "foundation/EngineConstants.h"
#include "particles/runtime/ParticleAffector.h"
#include "particles/runtime/ParticleManager.h"

namespace {

PropertySet* gAffectorDefaultsTarget = nullptr;
String gAffectorDefaultsName;
void CopyAffectorDefaults(const Ptr<ResourceConcreteLocation>&, const String& name, const PropertySet& defaults) {
    if (name != kParticleAffectorPropName) return;
    gAffectorDefaultsName = name;
    if (gAffectorDefaultsTarget != nullptr) *gAffectorDefaultsTarget = defaults;
}

class ParticleAffectors : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mModule = ModuleSet(kParticleAffectorPropName);
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyAffectorDefaults;
        gAffectorDefaultsTarget = SetOf(mModule);
        CreateModuleProps(nullptr);  // every module's file, the affector's through its row
        gAffectorDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mpScene = MakeScene("Room");
        mpManager = static_cast<ParticleManager*>(mpScene->GetParticleManager());
    }

    // An agent at `position` turned by `rotation`, with the affector module unless `plain`.
    Ptr<Agent> MakeAgent(const char* name, const Vector3& position = Vector3(0, 0, 0),
                         const Quaternion& rotation = Quaternion(), bool plain = false) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        if (!plain) SetOf(kind)->AddParent(mModule);
        return mpScene->CreateAgent(name, kind, position, rotation, false, false, Map<String, String>());
    }
    static ParticleAffector* AffectorOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<ParticleAffector>(Symbol(), false);
    }
    template <class T>
    static void SetKey(const Ptr<Agent>& agent, const Symbol& key, const T& value) {
        agent->GetAgentProps()->SetKeyValue<T>(key, value);
        PropertySet::UpdatePropertyChanges();
    }
    static void JoinGroup(const Ptr<Agent>& agent, const char* group) {
        Set<Symbol> groups;
        groups.insert(Symbol(group));
        SetKey(agent, ParticleAffector::kPropKeyGroups, groups);
    }
    // The group's records after the manager's frame step.
    ParticleAffectorParamsList Compiled(const char* group) {
        mpManager->Update(nullptr, 0.0f);
        ParticleAffectorParamsList list;
        ParticleGroup* g = mpManager->GetOrCreateGroup(Symbol(group), false);
        EXPECT_NE(g, nullptr);
        if (g != nullptr) g->GetAffectorParamsList(list);
        return list;
    }

    Handle<PropertySet> mModule;
    Scene* mpScene = nullptr;
    ParticleManager* mpManager = nullptr;
};

void ExpectPlane(const ParticleKillPlaneParams& plane, const Vector3& normal, float distance) {
    EXPECT_NEAR(plane.mNormal.x, normal.x, 1e-6f);
    EXPECT_NEAR(plane.mNormal.y, normal.y, 1e-6f);
    EXPECT_NEAR(plane.mNormal.z, normal.z, 1e-6f);
    EXPECT_NEAR(plane.mDistance, distance, 1e-6f);
}

TEST_F(ParticleAffectors, ANewAffectorIsAnEnabledAttractorInNoGroup) {
    EXPECT_EQ(gAffectorDefaultsName, String("module_particleaffector.prop"));
    Ptr<Agent> agent = MakeAgent("Magnet");
    Ptr<Agent> plain = MakeAgent("Plain", Vector3(0, 0, 0), Quaternion(), true);
    EXPECT_EQ(AffectorOf(plain), nullptr);
    ParticleAffector* affector = AffectorOf(agent);
    ASSERT_NE(affector, nullptr);
    const ParticleAffectorParams& p = affector->GetParams();
    EXPECT_TRUE(p.mbEnabled);
    EXPECT_EQ(p.mType.mVal, 2);
    EXPECT_EQ(p.mAttractorStrength, 1.0f);
    EXPECT_EQ(p.mAttractorMaxDistance, 10.0f);
    EXPECT_EQ(p.mAttractorLifeDrain, 0.0f);
    EXPECT_EQ(p.mForceStrength, 1.0f);
    EXPECT_EQ(p.mColliderBounce, 1.0f);
    EXPECT_EQ(p.mKillBoxExtents.x, 0.5f);
    EXPECT_TRUE(p.mbKillInside);
    EXPECT_TRUE(affector->GetGroups().empty());
    EXPECT_EQ(affector->GetParticleManager(), mpManager);
    EXPECT_EQ(mpManager->GetAffectors().GetCount(), 1);
    EXPECT_EQ(mpManager->GetGroups().GetCount(), 0);
}

TEST_F(ParticleAffectors, SettersChangeOnlyOnARealChange) {
    Ptr<Agent> agent = MakeAgent("Magnet");
    ParticleAffector* affector = AffectorOf(agent);
    ASSERT_NE(affector, nullptr);
    mpManager->Update(nullptr, 0.0f);
    ASSERT_FALSE(affector->IsDirty());
    struct Case {
        const char* mName;
        void (*mChange)(ParticleAffector&);
        bool mDirty;
    } const cases[] = {
        {"the same strength", [](ParticleAffector& a) { a.SetAttractorStrength(1.0f); }, false},
        {"a NaN strength", [](ParticleAffector& a) { a.SetForceStrength(std::numeric_limits<float>::quiet_NaN()); }, false},
        {"extents moved by 1e-5", [](ParticleAffector& a) { a.SetKillboxExtents(Vector3(0.50001f, 0.5f, 0.5f)); }, false},
        {"NaN extents", [](ParticleAffector& a) { a.SetKillboxExtents(Vector3(std::nanf(""), 0.5f, 0.5f)); }, false},
        {"extents moved by 0.01", [](ParticleAffector& a) { a.SetKillboxExtents(Vector3(0.51f, 0.5f, 0.5f)); }, true},
        {"the same type", [](ParticleAffector& a) { EnumParticleAffectorType t; t.mVal = 2; a.SetType(t); }, false},
        {"another type", [](ParticleAffector& a) { EnumParticleAffectorType t; t.mVal = 3; a.SetType(t); }, true},
        {"disabled", [](ParticleAffector& a) { a.SetEnabled(false); }, true},
        {"the same groups", [](ParticleAffector& a) { Set<Symbol> none; a.SetGroups(none); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        c.mChange(*affector);
        EXPECT_EQ(affector->IsDirty(), c.mDirty);
        affector->Update();
    }
    // Negative drains are kept as 0, through the keys as through the setters.
    SetKey(agent, ParticleAffector::kPropKeyAttractorLifeDrain, -2.0f);
    SetKey(agent, ParticleAffector::kPropKeyColliderLifeDrain, -0.5f);
    EXPECT_EQ(affector->GetParams().mAttractorLifeDrain, 0.0f);
    EXPECT_EQ(affector->GetParams().mColliderLifeDrain, 0.0f);
    SetKey(agent, ParticleAffector::kPropKeyAttractorLifeDrain, 0.25f);
    EXPECT_EQ(affector->GetParams().mAttractorLifeDrain, 0.25f);
}

TEST_F(ParticleAffectors, NamingGroupsJoinsThemAndRenamingThemAlwaysRejoins) {
    Ptr<Agent> agent = MakeAgent("Magnet", Vector3(1, 2, 3));
    ParticleAffector* affector = AffectorOf(agent);
    ASSERT_NE(affector, nullptr);
    JoinGroup(agent, "smoke");
    ParticleGroup* smoke = mpManager->GetOrCreateGroup(Symbol("smoke"), false);
    ASSERT_NE(smoke, nullptr);
    ASSERT_EQ(smoke->GetAffectors().size(), 1u);
    ParticleAffectorParamsList list = Compiled("smoke");
    ASSERT_EQ(list.mAttractorCount, 1);
    EXPECT_EQ(list.mpAttractors[0].mPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(list.mpAttractors[0].mInverseReach, 0.1f);
    EXPECT_FALSE(smoke->IsAffectorsDirty());
    // The same set again: the affector leaves and joins again (still once) and is dirty.
    Set<Symbol> same = affector->GetGroups();
    affector->SetGroups(same);
    EXPECT_EQ(smoke->GetAffectors().size(), 1u);
    EXPECT_TRUE(affector->IsDirty());
    EXPECT_TRUE(smoke->IsAffectorsDirty());
    // Moving to another group leaves the first, which stays as an empty group.
    JoinGroup(agent, "fire");
    EXPECT_TRUE(smoke->GetAffectors().empty());
    EXPECT_EQ(Compiled("smoke").mAttractorCount, 0);
    EXPECT_EQ(Compiled("fire").mAttractorCount, 1);
    // A dropped group that is gone already is skipped.
    mpManager->RemoveGroup(Symbol("fire"));
    JoinGroup(agent, "smoke");
    EXPECT_EQ(smoke->GetAffectors().size(), 1u);
}

TEST_F(ParticleAffectors, MovingTheAgentRebuildsItsGroups) {
    Ptr<Agent> agent = MakeAgent("Magnet", Vector3(1, 0, 0));
    ParticleAffector* affector = AffectorOf(agent);
    ASSERT_NE(affector, nullptr);
    JoinGroup(agent, "smoke");
    EXPECT_EQ(Compiled("smoke").mpAttractors[0].mPosition.x, 1.0f);
    EXPECT_FALSE(affector->IsTransformDirty());
    // A step with nothing changed leaves the group clean.
    mpManager->Update(nullptr, 0.0f);
    EXPECT_FALSE(mpManager->GetOrCreateGroup(Symbol("smoke"), false)->IsAffectorsDirty());
    Node* node = agent->GetNode();
    node->mLocalXform.mTrans = Vector3(4, 5, 6);
    node->Invalidate();
    EXPECT_TRUE(affector->IsTransformDirty());
    const ParticleAffectorParamsList list = Compiled("smoke");
    ASSERT_EQ(list.mAttractorCount, 1);
    EXPECT_EQ(list.mpAttractors[0].mPosition.x, 4.0f);
    EXPECT_EQ(list.mpAttractors[0].mPosition.z, 6.0f);
    EXPECT_EQ(affector->GetParams().mWorldMatrix.m[3][1], 5.0f);
}

TEST_F(ParticleAffectors, GroupsCompileTheRecordsOfTheirEnabledAffectors) {
    EnumParticleAffectorType type;
    // Turned half a turn about y: forward is -z.
    const Quaternion halfTurn(0.0f, 1.0f, 0.0f, 0.0f);
    Ptr<Agent> plane = MakeAgent("Plane", Vector3(1, 2, 3), halfTurn);
    Ptr<Agent> force = MakeAgent("Wind");
    Ptr<Agent> wall = MakeAgent("Wall", Vector3(0, 0, 2));
    Ptr<Agent> near = MakeAgent("Near");
    for (const Ptr<Agent>& a : {plane, force, wall, near}) JoinGroup(a, "g");
    type.mVal = 3;
    SetKey(plane, ParticleAffector::kPropKeyType, type);
    type.mVal = 1;
    SetKey(force, ParticleAffector::kPropKeyType, type);
    SetKey(force, ParticleAffector::kPropKeyForceStrength, 2.0f);
    type.mVal = 5;
    SetKey(wall, ParticleAffector::kPropKeyType, type);
    SetKey(wall, ParticleAffector::kPropKeyColliderBounce, -1.0f);
    SetKey(near, ParticleAffector::kPropKeyAttractorMaxDistance, 0.0f);

    ParticleAffectorParamsList list = Compiled("g");
    EXPECT_EQ(list.mForce.z, 2.0f);
    ASSERT_EQ(list.mKillPlaneCount, 1);
    // Normal: minus the forward axis; distance: forward . position.
    ExpectPlane(list.mpKillPlanes[0], Vector3(0, 0, 1), -3.0f);
    EXPECT_EQ(list.mpKillPlanes[0].mCounterIndex, 0);
    ASSERT_EQ(list.mKillCounterCount, 1);
    EXPECT_EQ(list.mpKillCounters[0], 0);
    ASSERT_EQ(list.mCollisionPlaneCount, 1);
    EXPECT_EQ(list.mpCollisionPlanes[0].mNormal.z, -1.0f);
    EXPECT_EQ(list.mpCollisionPlanes[0].mDistance, 2.0f);
    EXPECT_EQ(list.mpCollisionPlanes[0].mBounce, 0.0f);
    ASSERT_EQ(list.mAttractorCount, 1);
    EXPECT_EQ(list.mpAttractors[0].mInverseReach, 1000000.0f);

    // With every affector disabled: no force and four empty arrays; the caller's zero list stays.
    for (const Ptr<Agent>& a : {plane, force, wall, near}) SetKey(a, ParticleAffector::kPropKeyEnabled, false);
    list = Compiled("g");
    EXPECT_EQ(list.mForce.x, 0.0f);
    EXPECT_EQ(list.mForce.z, 0.0f);
    EXPECT_EQ(list.mpAttractors, nullptr);
    EXPECT_EQ(list.mpKillPlanes, nullptr);
    EXPECT_EQ(list.mpCollisionPlanes, nullptr);
    EXPECT_EQ(list.mpKillCounters, nullptr);
    EXPECT_EQ(list.mAttractorCount + list.mKillPlaneCount + list.mCollisionPlaneCount + list.mKillCounterCount, 0);
}

TEST_F(ParticleAffectors, KillBoxesGiveSixPlanes) {
    Ptr<Agent> box = MakeAgent("Box", Vector3(0, 0, 0));
    JoinGroup(box, "g");
    EnumParticleAffectorType type;
    type.mVal = 4;
    SetKey(box, ParticleAffector::kPropKeyType, type);

    // Zero extents: six zero planes, every particle on the killing side of all of them.
    SetKey(box, ParticleAffector::kPropKeyKillboxExtents, Vector3(0, 0, 0));
    for (bool inside : {false, true}) {
        SCOPED_TRACE(inside);
        SetKey(box, ParticleAffector::kPropKeyKillboxInside, inside);
        const ParticleAffectorParamsList list = Compiled("g");
        ASSERT_EQ(list.mKillPlaneCount, 6);
        for (int i = 0; i < 6; ++i) ExpectPlane(list.mpKillPlanes[i], Vector3(0, 0, 0), 0.0f);
        EXPECT_EQ(list.mKillCounterCount, inside ? 1 : 6);
    }

    // Kill inside a unit box: six inward planes in the face table's order, all on one counter of 5.
    SetKey(box, ParticleAffector::kPropKeyKillboxExtents, Vector3(1, 1, 1));
    ParticleAffectorParamsList list = Compiled("g");
    ASSERT_EQ(list.mKillPlaneCount, 6);
    const Vector3 inward[6] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectPlane(list.mpKillPlanes[i], inward[i], 1.0f);
        EXPECT_EQ(list.mpKillPlanes[i].mCounterIndex, 0);
    }
    ASSERT_EQ(list.mKillCounterCount, 1);
    EXPECT_EQ(list.mpKillCounters[0], 5);

    // Without kill inside: outward planes, each with a counter of its own.
    SetKey(box, ParticleAffector::kPropKeyKillboxInside, false);
    list = Compiled("g");
    ASSERT_EQ(list.mKillCounterCount, 6);
    for (int i = 0; i < 6; ++i) {
        ExpectPlane(list.mpKillPlanes[i], inward[i] * -1.0f, -1.0f);
        EXPECT_EQ(list.mpKillPlanes[i].mCounterIndex, i);
        EXPECT_EQ(list.mpKillCounters[i], 0);
    }
}

TEST_F(ParticleAffectors, AnAffectorAddedTwiceIsRemovedTwice) {
    Ptr<Agent> agent = MakeAgent("Magnet");
    ParticleAffector* affector = AffectorOf(agent);
    ParticleGroup* group = mpManager->GetOrCreateGroup(Symbol("g"), true);
    group->AddAffector(affector);
    group->AddAffector(affector);
    EXPECT_EQ(group->GetAffectors().size(), 2u);
    group->Update();
    EXPECT_FALSE(group->IsAffectorsDirty());
    group->RemoveAffector(affector);
    EXPECT_TRUE(group->GetAffectors().empty());
    EXPECT_TRUE(group->IsAffectorsDirty());
    group->Update();
    group->RemoveAffector(affector);  // not listed: the group stays clean
    EXPECT_FALSE(group->IsAffectorsDirty());
}

TEST_F(ParticleAffectors, DestroyingTheNodeTakesTheAffectorOutOfEverything) {
    Ptr<Agent> agent = MakeAgent("Magnet");
    Ptr<Agent> other = MakeAgent("Other");
    JoinGroup(agent, "g");
    JoinGroup(other, "g");
    ParticleGroup* group = mpManager->GetOrCreateGroup(Symbol("g"), false);
    ASSERT_EQ(group->GetAffectors().size(), 2u);
    ParticleAffector* remaining = AffectorOf(other);
    Agent::FreeAgent(agent);
    EXPECT_EQ(mpManager->GetAffectors().GetCount(), 1);
    EXPECT_EQ(mpManager->GetAffectors().GetHead(), remaining);
    ASSERT_EQ(group->GetAffectors().size(), 1u);
    EXPECT_EQ(group->GetAffectors()[0], remaining);
    EXPECT_EQ(Compiled("g").mAttractorCount, 1);
}

}  // namespace
