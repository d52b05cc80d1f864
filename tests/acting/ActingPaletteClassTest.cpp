#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ActingFixture.h"
#include "acting/Acting.h"
#include "acting/ActingPaletteClass.h"

namespace {

using ActingPaletteClassTest = ActingFixture;

std::vector<std::string> GroupNames(const ActingPaletteClass& c) {
    std::vector<std::string> names;
    for (int i = 0; i < c.mPaletteGroupPtrs.GetSize(); ++i) names.emplace_back(c.mPaletteGroupPtrs[i]->mName.c_str());
    return names;
}

TEST_F(ActingPaletteClassTest, ANewClassHasOneDefaultGroup) {
    ActingPaletteClass c;
    EXPECT_EQ(c.mName, "please enter class name");
    ASSERT_EQ(c.mPaletteGroupPtrs.GetSize(), 1);
    EXPECT_EQ(c.mPaletteGroupPtrs[0]->mName, "Default");
    EXPECT_EQ(c.mPaletteGroupPtrs[0]->miUniqueID, 1);
    EXPECT_EQ(c.mDefaultPaletteGroupID, 1);
    EXPECT_EQ(c.miNextUniqueID, 2);
    EXPECT_EQ(c.GetDefaultActingPaletteGroup(), c.mPaletteGroupPtrs[0].get());
}

TEST_F(ActingPaletteClassTest, EmptyGroupNamesAreNumberedPastTakenOnes) {
    ActingPaletteClass c;
    EXPECT_EQ(c.AddActingPaletteGroup(String())->mName, "New Group 1");
    c.AddActingPaletteGroup(String("new group 2"));
    EXPECT_EQ(c.AddActingPaletteGroup(String())->mName, "New Group 3");
    EXPECT_EQ(c.AddActingPaletteGroup(String("Default"))->mName, "Default");
    EXPECT_EQ(GroupNames(c), (std::vector<std::string>{"Default", "New Group 1", "new group 2", "New Group 3", "Default"}));
}

TEST_F(ActingPaletteClassTest, TheDefaultGroupStaysAndTakesTheRemovedGroupsPalettes) {
    ActingPaletteClass c;
    ActingPaletteGroup* other = c.AddActingPaletteGroup(String("calm"));
    const int32_t otherId = other->miUniqueID;
    ActingPalette* moved = c.AddPalette();
    moved->mGroupMembershipUID = otherId;
    ActingPalette* deleted = c.AddPalette();
    deleted->mGroupMembershipUID = otherId;

    c.RemoveActingPaletteGroup(c.mDefaultPaletteGroupID, true);
    EXPECT_EQ(c.mPaletteGroupPtrs.GetSize(), 2);

    c.RemoveActingPaletteGroup(otherId, false);
    EXPECT_EQ(c.mPaletteGroupPtrs.GetSize(), 1);
    EXPECT_EQ(c.mPalettePtrs.GetSize(), 2);
    EXPECT_EQ(moved->mGroupMembershipUID, c.mDefaultPaletteGroupID);

    ActingPaletteGroup* third = c.AddActingPaletteGroup(String("tense"));
    deleted->mGroupMembershipUID = third->miUniqueID;
    c.RemoveActingPaletteGroup(third->miUniqueID, true);
    ASSERT_EQ(c.mPalettePtrs.GetSize(), 1);
    EXPECT_EQ(c.mPalettePtrs[0].get(), moved);

    ActingPaletteClass none;
    delete none.mPaletteGroupPtrs[0].get();
    none.mPaletteGroupPtrs.Clear(0);
    EXPECT_EQ(none.GetDefaultActingPaletteGroup(), nullptr);
}

TEST_F(ActingPaletteClassTest, TheRandomGroupFollowsTheWeights) {
    ActingPaletteClass c;
    ActingPaletteGroup* first = c.mPaletteGroupPtrs[0].get();
    ActingPaletteGroup* second = c.AddActingPaletteGroup(String("busy"));
    second->mWeight = 3.0f;
    // Starting seeds: the first draw gives x of about 3.447, the next about 0.427.
    EXPECT_EQ(c.GetRandomActingPaletteGroup(true), second);
    EXPECT_EQ(c.GetRandomActingPaletteGroup(true), second);
    EXPECT_EQ(c.GetRandomActingPaletteGroup(false), second);
    EXPECT_EQ(c.mRandomPaletteGroupID, -1);
    EXPECT_EQ(c.GetRandomActingPaletteGroup(false), first);

    first->mWeight = 0.0f;
    second->mWeight = 0.0f;
    EXPECT_EQ(c.GetRandomActingPaletteGroup(false), first);
}

TEST_F(ActingPaletteClassTest, AGroupsIdleTransitionTime) {
    ActingPaletteGroup group;
    struct Case {
        float mOverride;
        float mSeconds;
        bool mUsedDefault;
    };
    const Case withoutPreferences[] = {{0.0f, 0.0f, false}, {1.25f, 1.25f, false}, {-1.0f, 0.5f, true},
                                       {-1.0000005f, 0.5f, true}, {-0.5f, 0.5f, true}};
    for (const Case& c : withoutPreferences) {
        group.mIdleTransitionTimeOverride = c.mOverride;
        bool usedDefault = !c.mUsedDefault;
        EXPECT_FLOAT_EQ(group.GetIdleTransitionTime(usedDefault), c.mSeconds) << c.mOverride;
        EXPECT_EQ(usedDefault, c.mUsedDefault) << c.mOverride;
    }
    PropertySet prefs;
    prefs.SetKeyValue<float>(Acting::kStyleIdleTransitionTimeKey, 0.75f);
    UsePreferences(prefs);
    group.mIdleTransitionTimeOverride = -1.0f;
    bool usedDefault = false;
    EXPECT_FLOAT_EQ(group.GetIdleTransitionTime(usedDefault), 0.75f);
    EXPECT_TRUE(usedDefault);
}

TEST_F(ActingPaletteClassTest, GroupsAndTransitionsCopyIntoTheirOwnNodes) {
    const ActingPaletteGroup::ActingPaletteTransition fresh;
    EXPECT_FLOAT_EQ(fresh.mCenterOffset, 0.0f);
    EXPECT_FLOAT_EQ(fresh.mPreDelay, 0.2f);
    EXPECT_FLOAT_EQ(fresh.mPostDelay, 0.2f);
    EXPECT_FLOAT_EQ(fresh.mFadeTime, 0.4f);

    ActingPaletteGroup group;
    group.miUniqueID = 9;
    for (const char* name : {"in", "out", "turn"}) {
        ActingPaletteGroup::ActingPaletteTransition t;
        t.mTransition = name;
        group.mTransitions.push_back(t);
    }
    ActingPaletteGroup copy(group);
    EXPECT_EQ(copy.miUniqueID, 9);
    ASSERT_EQ(copy.mTransitions.size(), 3u);
    copy.mTransitions.front().mTransition = "changed";
    EXPECT_EQ(group.mTransitions.front().mTransition, "in");
    EXPECT_EQ(copy.mTransitions.back().mTransition, "turn");
}

TEST_F(ActingPaletteClassTest, DuplicationKeepsIdsAndGivesTheCopyAFreshOne) {
    ActingPaletteClass source;
    source.mName = "angry";
    source.SetPriority(4);
    ActingPaletteGroup* group = source.AddActingPaletteGroup(String("fists"));
    ActingPalette* palette = source.AddPalette();
    palette->mGroupMembershipUID = group->miUniqueID;
    palette->AddResource(Symbol(), nullptr);
    ActingPaletteClass target;
    UID::Generator guideIds;
    guideIds.miNextUniqueID = 12;
    source.DuplicateSelf(target, guideIds, Handle<PropertySet>(), nullptr);
    EXPECT_EQ(target.mName, "angry");
    EXPECT_EQ(target.miUniqueID, 12);
    EXPECT_EQ(GroupNames(target), (std::vector<std::string>{"Default", "fists"}));
    EXPECT_EQ(target.mPaletteGroupPtrs[1]->miUniqueID, group->miUniqueID);
    ASSERT_EQ(target.mPalettePtrs.GetSize(), 1);
    EXPECT_EQ(target.mPalettePtrs[0]->miUniqueID, palette->miUniqueID);
    EXPECT_EQ(target.mPalettePtrs[0]->mGroupMembershipUID, group->miUniqueID);
    EXPECT_EQ(target.mPalettePtrs[0]->GetPriority(), 4);
    EXPECT_EQ(target.mPalettePtrs[0]->mResourcePtrs[0]->GetPriority(), 4);
}

TEST_F(ActingPaletteClassTest, ACopyIsDeep) {
    auto* source = new ActingPaletteClass();
    source->SetFadeInOut(0.6f);
    source->AddPalette()->AddResource(Symbol(), nullptr);
    const int32_t paletteId = source->mPalettePtrs[0]->miUniqueID;
    const MetaClassDescription* type = MetaClassDescription_Typed<ActingPaletteClass>::GetMetaClassDescription();
    auto* copy = static_cast<ActingPaletteClass*>(type->New());
    copy->~ActingPaletteClass();
    type->CopyConstruct(copy, source);
    delete source;
    ASSERT_EQ(copy->mPalettePtrs.GetSize(), 1);
    EXPECT_EQ(copy->mPalettePtrs[0]->miUniqueID, paletteId);
    EXPECT_EQ(copy->mPaletteGroupPtrs.GetSize(), 1);
    EXPECT_FLOAT_EQ(copy->mPalettePtrs[0]->mResourcePtrs[0]->GetFadeInOut(), 0.6f);
    type->Delete(copy);
}

TEST_F(ActingPaletteClassTest, ARoundTripKeepsIds) {
    ActingPaletteClass c;
    c.mName = "sad";
    c.mAlternateNames.Push_Back(String("down"));
    c.SetPriority(2);
    ActingPaletteGroup* group = c.AddActingPaletteGroup(String("slumped"));
    group->mWeight = 2.5f;
    ActingPaletteGroup::ActingPaletteTransition transition;
    transition.mTransition = "to slumped";
    transition.mFadeTime = 0.9f;
    group->mTransitions.push_back(transition);
    group->mTransitions.push_back(ActingPaletteGroup::ActingPaletteTransition());
    ActingPalette* palette = c.AddPalette();
    palette->mGroupMembershipUID = group->miUniqueID;
    palette->AddResource(Symbol(), nullptr);
    c.SetDefaultActingPaletteGroup(group->miUniqueID);
    uint32_t flags = 0;
    ActingPaletteClass read;
    ASSERT_EQ(Read(Write(c), read, &flags), eMetaOpResultSuccess);
    EXPECT_EQ(flags & MetaStream::eStreamFlag_MembersConverted, 0u);
    EXPECT_EQ(read.mName, "sad");
    ASSERT_EQ(read.mAlternateNames.GetSize(), 1);
    EXPECT_EQ(GroupNames(read), (std::vector<std::string>{"Default", "slumped"}));
    EXPECT_EQ(read.mPaletteGroupPtrs[1]->miUniqueID, group->miUniqueID);
    EXPECT_FLOAT_EQ(read.mPaletteGroupPtrs[1]->mWeight, 2.5f);
    ASSERT_EQ(read.mPaletteGroupPtrs[1]->mTransitions.size(), 2u);
    EXPECT_EQ(read.mPaletteGroupPtrs[1]->mTransitions.front().mTransition, "to slumped");
    EXPECT_FLOAT_EQ(read.mPaletteGroupPtrs[1]->mTransitions.front().mFadeTime, 0.9f);
    EXPECT_EQ(read.mDefaultPaletteGroupID, group->miUniqueID);
    EXPECT_EQ(read.miNextUniqueID, c.miNextUniqueID);
    ASSERT_EQ(read.mPalettePtrs.GetSize(), 1);
    EXPECT_EQ(read.mPalettePtrs[0]->miUniqueID, palette->miUniqueID);
    EXPECT_EQ(read.mPalettePtrs[0]->mResourcePtrs[0]->GetPriority(), 2);
    EXPECT_EQ(read.mFlags.mFlags & ActingPaletteClass::eStored, ActingPaletteClass::eStored);
}

// Damaged stored classes, written by the serializer with their faults in place.
TEST_F(ActingPaletteClassTest, InconsistentStoredClassesAreRepaired) {
    struct Case {
        const char* mName;
        void (*mDamage)(ActingPaletteClass&);
        void (*mCheck)(const ActingPaletteClass&);
    };
    const Case cases[] = {
        {"default id names no group", [](ActingPaletteClass& c) {
             c.AddActingPaletteGroup(String("other"));
             c.mDefaultPaletteGroupID = 40;
         },
         [](const ActingPaletteClass& c) { EXPECT_EQ(c.mDefaultPaletteGroupID, c.mPaletteGroupPtrs[0]->miUniqueID); }},
        {"no group", [](ActingPaletteClass& c) {
             delete c.mPaletteGroupPtrs[0].get();
             c.mPaletteGroupPtrs.Clear(0);
         },
         [](const ActingPaletteClass& c) {
             ASSERT_EQ(c.mPaletteGroupPtrs.GetSize(), 1);
             EXPECT_EQ(c.mPaletteGroupPtrs[0]->mName, "Default");
             EXPECT_EQ(c.mDefaultPaletteGroupID, c.mPaletteGroupPtrs[0]->miUniqueID);
         }},
        {"membership -1", [](ActingPaletteClass& c) { c.AddPalette()->mGroupMembershipUID = -1; },
         [](const ActingPaletteClass& c) { EXPECT_EQ(c.mPalettePtrs[0]->mGroupMembershipUID, c.mDefaultPaletteGroupID); }},
        {"ids below 1", [](ActingPaletteClass& c) {
             c.AddPalette()->miUniqueID = 0;
             c.AddActingPaletteGroup(String("zero"))->miUniqueID = -3;
         },
         [](const ActingPaletteClass& c) {
             EXPECT_GE(c.mPalettePtrs[0]->miUniqueID, 1);
             EXPECT_GE(c.mPaletteGroupPtrs[1]->miUniqueID, 1);
             EXPECT_NE(c.mPalettePtrs[0]->miUniqueID, c.mPaletteGroupPtrs[1]->miUniqueID);
         }},
    };
    for (const Case& k : cases) {
        ActingPaletteClass stored;
        k.mDamage(stored);
        ActingPaletteClass read;
        uint32_t flags = 0;
        ASSERT_EQ(Read(Write(stored), read, &flags), eMetaOpResultSuccess) << k.mName;
        EXPECT_NE(flags & MetaStream::eStreamFlag_MembersConverted, 0u) << k.mName;
        k.mCheck(read);
    }
}

// The class's own members, then `palettes` and (unless it is INT_MIN) `groups` as bare counts.
Ptr<DataStream> ClassWithCounts(int32_t palettes, int32_t groups) {
    return ActingFixture::WriteWith([&](MetaStream& out) {
        ActingPaletteClass c;
        Meta::MetaOperation_SerializeAsync(&c, MetaClassDescription_Typed<ActingPaletteClass>::GetMetaClassDescription(),
                                           nullptr, &out);
        int p = palettes;
        out.serialize_int(p);
        if (groups == INT_MIN) return;
        int g = groups;
        out.serialize_int(g);
    });
}

TEST_F(ActingPaletteClassTest, ACountTheDataCannotHoldFailsAndLeavesTheClass) {
    const std::pair<int32_t, int32_t> counts[] = {{-1, INT_MIN}, {INT_MAX, INT_MIN}, {0, -1}, {0, INT_MAX}};
    for (const auto& [palettes, groups] : counts) {
        ActingPaletteClass c;
        c.mName = "kept";
        c.AddPalette();
        ASSERT_NE(Read(ClassWithCounts(palettes, groups), c), eMetaOpResultSuccess) << palettes << " " << groups;
        EXPECT_EQ(c.mName, "kept");
        EXPECT_EQ(c.mPalettePtrs.GetSize(), 1);
        EXPECT_EQ(GroupNames(c), (std::vector<std::string>{"Default"}));
        EXPECT_EQ(c.mDefaultPaletteGroupID, 1);
    }
    // A stored record cut short fails as well, leaving the class.
    ActingPaletteClass stored;
    stored.AddPalette()->mName = "cut";
    ActingPaletteClass c;
    ASSERT_NE(Read(ClassWithCounts(1, INT_MIN), c), eMetaOpResultSuccess);
    EXPECT_EQ(c.mPalettePtrs.GetSize(), 0);
}

TEST_F(ActingPaletteClassTest, TheSmallestRecordsAreNoSmallerThanTheCountCheckAssumes) {
    ActingPalette palette;
    ActingResource resource;
    ActingPaletteGroup group;
    const size_t empty = Bytes(WriteWith([](MetaStream&) {})).size();
    EXPECT_GE(Bytes(Write(palette)).size() - empty, ActingPaletteClass::kMinStoredPaletteBytes);
    EXPECT_GE(Bytes(Write(resource)).size() - empty, ActingPalette::kMinStoredResourceBytes);
    EXPECT_GE(Bytes(Write(group)).size() - empty, ActingPaletteGroup::kMinStoredGroupBytes);
}

}  // namespace
