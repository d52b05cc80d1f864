#include "AnimationTestSupport.h"
#include "animation/ResourceGroupInfo.h"
#include "reflection/properties/PropertySet.h"
#include "reflection/MetaClassDescription.h"

namespace {

class AnimationMixerBaseTest : public ControllerFixture {
protected:
    // The controllers of the active list, first to last.
    static std::vector<PlaybackController*> ActiveOrder(const AnimationMixerBase& mixer) {
        std::vector<PlaybackController*> order;
        for (AnimationMixerValueInfo* e = mixer.mpActiveFirst; e != nullptr; e = e->mpNext) order.push_back(e->mpController);
        return order;
    }
    static bool Dirty(const AnimationMixerBase& mixer) {
        return (mixer.mFlags & AnimationValueInterfaceBase::eMixerDirty) != 0;
    }
    void Add(AnimationMixerBase& mixer, PlaybackController* controller, AnimationValueInterfaceBase* value) {
        mixer.AddValue(controller, value, Handle<TransitionMap>(), kDefaultContribution, 0);
    }
};

// A mixer that counts its destruction.
class CountedMixer : public TestTransformMixer {
public:
    explicit CountedMixer(int* destroyed) : mpDestroyed(destroyed) {}
    ~CountedMixer() override { ++*mpDestroyed; }
    int* mpDestroyed;
};

TEST_F(AnimationMixerBaseTest, EqualPrioritiesKeepTheirChainOrder) {
    FixedTransformValue a, b, c;
    TestTransformMixer mixer;
    PlaybackController* first = Playing(5);
    PlaybackController* high = Playing(10);
    PlaybackController* second = Playing(5);
    // New entries go to the head of the inactive list: adding second, high, first makes the chain first,
    // high, second.
    Add(mixer, second, &c);
    Add(mixer, high, &b);
    Add(mixer, first, &a);
    EXPECT_TRUE(Dirty(mixer));
    EXPECT_EQ(mixer.mInactiveCount, 3);
    mixer.SortValues();
    EXPECT_FALSE(Dirty(mixer));
    EXPECT_EQ(ActiveOrder(mixer), (std::vector<PlaybackController*>{high, first, second}));
    EXPECT_EQ(mixer.mActiveCount, 3);
    EXPECT_EQ(mixer.mInactiveCount, 0);
    // Sorting again keeps the order (the active list is the new chain).
    mixer.SetDirty();
    mixer.SortValues();
    EXPECT_EQ(ActiveOrder(mixer), (std::vector<PlaybackController*>{high, first, second}));
}

TEST_F(AnimationMixerBaseTest, ActivityThresholdIsTheMixerContributionOf1e5) {
    FixedTransformValue below, at, flagged;
    flagged.mFlags |= AnimationValueInterfaceBase::eInactive;
    TestTransformMixer mixer;
    PlaybackController* low = Make();
    low->mCachedMixerContribution = 0.000009f;
    PlaybackController* enough = Make();
    enough->mCachedMixerContribution = 0.00001f;
    Add(mixer, low, &below);
    Add(mixer, enough, &at);
    Add(mixer, Playing(0), &flagged);
    mixer.SortValues();
    EXPECT_EQ(ActiveOrder(mixer), (std::vector<PlaybackController*>{enough}));
    EXPECT_EQ(mixer.mInactiveCount, 2);
}

TEST_F(AnimationMixerBaseTest, UpdatesMarkEveryAncestorOnlyWhenAThresholdIsCrossed) {
    FixedTransformValue value;
    // Values outlive the mixers holding them: declared innermost first.
    TestTransformMixer bottom;
    TestTransformMixer middle;
    TestTransformMixer top;
    PlaybackController* controller = Playing(0);
    Add(top, controller, &middle);
    Add(middle, controller, &bottom);
    Add(bottom, controller, &value);
    EXPECT_EQ(bottom.mpParent, &middle);
    EXPECT_EQ(middle.mpParent, &top);
    AnimationMixerValueInfo* entry = bottom.mpInactiveFirst;
    struct Case {
        const char* mpWhat;
        void (*mpUpdate)(AnimationMixerValueInfo*);
        bool mbMarks;
    };
    const Case cases[] = {
        {"contribution 0.5 -> 0", [](AnimationMixerValueInfo* e) { e->UpdateContribution(0.5f, 0.0f); }, true},
        {"contribution 0.5 -> 0.7", [](AnimationMixerValueInfo* e) { e->UpdateContribution(0.5f, 0.7f); }, false},
        {"contribution 0 -> 0.00001", [](AnimationMixerValueInfo* e) { e->UpdateContribution(0.0f, 0.00001f); }, true},
        {"additive mix 1 -> 0.999", [](AnimationMixerValueInfo* e) { e->UpdateAdditiveMix(1.0f, 0.999f); }, true},
        {"additive mix 0.5 -> 0.2", [](AnimationMixerValueInfo* e) { e->UpdateAdditiveMix(0.5f, 0.2f); }, false},
        {"priority 3 -> 3", [](AnimationMixerValueInfo* e) { e->UpdatePriority(3, 3); }, true},
    };
    for (const Case& c : cases) {
        top.SortValues();  // sorts the nested mixers too
        ASSERT_FALSE(Dirty(top) || Dirty(middle) || Dirty(bottom)) << c.mpWhat;
        c.mpUpdate(entry);
        EXPECT_EQ(Dirty(bottom), c.mbMarks) << c.mpWhat;
        EXPECT_EQ(Dirty(middle), c.mbMarks) << c.mpWhat;
        EXPECT_EQ(Dirty(top), c.mbMarks) << c.mpWhat;
    }
}

TEST_F(AnimationMixerBaseTest, AllInactiveEndsEmptyAndFilesAsInactiveInItsParent) {
    FixedTransformValue value;
    TestTransformMixer nested;
    TestTransformMixer parent;
    PlaybackController* stopped = Make();  // never played: reports 0
    PlaybackController* playing = Playing(0);
    Add(nested, stopped, &value);
    Add(parent, playing, &nested);
    nested.mFlags |= AnimationValueInterfaceBase::eAdditive;
    nested.mLowestAdditivePriority = 3;
    parent.SortValues();
    EXPECT_EQ(nested.mFlags & 0x18001, 0x1);
    EXPECT_EQ(nested.mLowestAdditivePriority, AnimationMixerBase::kNoAdditivePriority);
    EXPECT_EQ(parent.mActiveCount, 0);
    EXPECT_EQ(parent.mInactiveCount, 1);
    EXPECT_EQ(parent.mFlags & 0x1, 0x1);
}

TEST_F(AnimationMixerBaseTest, AnAdditiveMixBelowOneCountsAsAdditive) {
    FixedTransformValue plain, viaMix, additive(Transform::kIdentity, true);
    TestTransformMixer mixer;
    PlaybackController* mixing = Playing(3);
    mixing->SetAdditiveMix(0.5f);
    Add(mixer, Playing(7), &plain);
    Add(mixer, mixing, &viaMix);
    mixer.SortValues();
    EXPECT_EQ(mixer.mLowestAdditivePriority, 3);
    EXPECT_NE(mixer.mFlags & AnimationValueInterfaceBase::eAdditive, 0);
    Add(mixer, Playing(1), &additive);
    mixer.SortValues();
    EXPECT_EQ(mixer.mLowestAdditivePriority, 1);
    mixer.RemoveValue(mixing);
    mixer.RemoveValue(mixer.mpActiveLast->mpController);
    mixer.SortValues();
    EXPECT_EQ(mixer.mLowestAdditivePriority, AnimationMixerBase::kNoAdditivePriority);
    EXPECT_EQ(mixer.mFlags & AnimationValueInterfaceBase::eAdditive, 0);
}

TEST_F(AnimationMixerBaseTest, RemoveValueDirtiesOnlyForActiveEntries) {
    FixedTransformValue a, b, c;
    TestTransformMixer mixer;
    PlaybackController* idle = Make();
    PlaybackController* playing = Playing(0);
    Add(mixer, idle, &a);
    Add(mixer, idle, &b);
    Add(mixer, playing, &c);
    mixer.SortValues();
    EXPECT_EQ(idle->mMixedValueCount, 2);
    EXPECT_TRUE(mixer.RemoveValue(idle));
    EXPECT_FALSE(Dirty(mixer));
    EXPECT_EQ(idle->mMixedValueCount, 0);
    EXPECT_EQ(idle->mpFirstMixedValue, nullptr);
    EXPECT_EQ(mixer.mInactiveCount, 0);
    EXPECT_FALSE(mixer.RemoveValue(idle));
    EXPECT_FALSE(mixer.RemoveValue(Make()));
    EXPECT_TRUE(mixer.RemoveValue(playing));
    EXPECT_TRUE(Dirty(mixer));
    EXPECT_EQ(mixer.mActiveCount, 0);
}

TEST_F(AnimationMixerBaseTest, EntriesHoldTheirControllers) {
    FixedTransformValue value;
    TestTransformMixer mixer;
    Ptr<PlaybackController> controller(new PlaybackController());
    PlaybackController* raw = controller.get();
    Add(mixer, raw, &value);
    controller = nullptr;
    PlaybackController::GarbageCollect();
    EXPECT_EQ(raw->mRefCount.load(), 1);  // still alive: the entry counts
    mixer.RemoveValue(raw);
    EXPECT_EQ(raw->mRefCount.load(), 0);
    PlaybackController::GarbageCollect();
}

TEST_F(AnimationMixerBaseTest, FindMixerInfoMatchesControllerAndAdditiveBit) {
    FixedTransformValue plain, additive(Transform::kIdentity, true);
    TestTransformMixer mixer;
    PlaybackController* controller = Playing(0);
    Add(mixer, controller, &plain);
    Add(mixer, controller, &additive);
    AnimationMixerValueInfo* found = mixer._FindMixerInfo(controller, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mpValue, &additive);
    ASSERT_NE(mixer._FindMixerInfo(controller, false), nullptr);
    EXPECT_EQ(mixer._FindMixerInfo(controller, false)->mpValue, &plain);
    EXPECT_EQ(mixer._FindMixerInfo(Make(), false), nullptr);
}

TEST_F(AnimationMixerBaseTest, SetAdditiveAndSetActiveMarkOnlyTheParentsAndOnlyOnChange) {
    FixedTransformValue value;
    TestTransformMixer nested;
    TestTransformMixer parent;
    Add(parent, Playing(0), &nested);
    Add(nested, Playing(0), &value);
    parent.SortValues();
    nested.SetActive(true);  // already active
    EXPECT_FALSE(Dirty(parent));
    nested.SetAdditive(true);
    EXPECT_TRUE(Dirty(parent));
    EXPECT_FALSE(Dirty(nested));
    EXPECT_NE(nested.mFlags & AnimationValueInterfaceBase::eAdditive, 0);
    parent.SortValues();  // the nested sort recomputes the bit from its entries
    nested.SetDirty();
    parent.SortValues();
    EXPECT_EQ(nested.mFlags & AnimationValueInterfaceBase::eAdditive, 0);
    nested.SetActive(false);
    EXPECT_TRUE(Dirty(parent));
    EXPECT_NE(nested.mFlags & AnimationValueInterfaceBase::eInactive, 0);
}

TEST_F(AnimationMixerBaseTest, DestroyingAMixerDeletesOnlyTheNestedMixersItsEntriesOwn) {
    int destroyed = 0;
    PlaybackController* controller = Playing(0);
    auto* owned = new CountedMixer(&destroyed);
    owned->mFlags |= AnimationValueInterfaceBase::eOwnedByEntry;
    CountedMixer kept(&destroyed);
    {
        auto* parent = new TestTransformMixer();
        Add(*parent, controller, owned);
        Add(*parent, controller, &kept);
        EXPECT_EQ(kept.mpParent, parent);
        EXPECT_EQ(controller->mMixedValueCount, 2);
        delete parent;
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept.mpParent, nullptr);
    EXPECT_EQ(controller->mMixedValueCount, 0);
}

TEST_F(AnimationMixerBaseTest, ClearOwnedValueDeletesOnlyOwnedValues) {
    int destroyed = 0;
    TestTransformMixer parent;
    CountedMixer kept(&destroyed);
    kept.mpParent = &parent;
    Ptr<AnimationValueInterfaceBase> pointer(&kept);
    AnimationMixer_ClearOwnedValue(pointer);
    EXPECT_EQ(pointer.get(), &kept);
    EXPECT_EQ(kept.mpParent, nullptr);
    auto* owned = new CountedMixer(&destroyed);
    owned->mFlags |= AnimationValueInterfaceBase::eOwnedByEntry;
    pointer = owned;
    AnimationMixer_ClearOwnedValue(pointer);
    EXPECT_EQ(pointer.get(), nullptr);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(AnimationMixerBaseTest, AnEmptyTransitionMapIsLeftAlone) {
    HandleLock<TransitionMap> map;
    AnimationMixerBase::InitTransitionMap(map);
    EXPECT_EQ(map.GetHandleObjectInfo(), nullptr);
}

TEST(TransitionGroupsTest, GroupsTakeTheirPrioritiesFromTheGroupSet) {
    struct Group {
        const char* mpName;
        int32_t mPriority;
    };
    static Group sGroups[] = {{"face", -1}, {"body", -1}, {"unknown", -1}};
    auto walk = [](HandleBase&, AnimationMixerBase::TransitionGroupVisitor visit, void* context) {
        for (Group& g : sGroups) visit(context, String(g.mpName), &g.mPriority);
        return true;
    };
    const AnimationMixerBase::TransitionGroupWalk saved = AnimationMixerBase::spVisitTransitionGroups;
    AnimationMixerBase::spVisitTransitionGroups = walk;
    PropertySet groups;
    ResourceGroupInfo face;
    face.mPriority = 7;
    groups.SetKeyValue<ResourceGroupInfo>(Symbol("face"), face);
    HandleBase map;
    AnimationMixerBase::ApplyGroupPriorities(map, nullptr);  // no set: untouched
    EXPECT_EQ(sGroups[0].mPriority, -1);
    AnimationMixerBase::ApplyGroupPriorities(map, &groups);
    EXPECT_EQ(sGroups[0].mPriority, 7);
    EXPECT_EQ(sGroups[1].mPriority, 0);
    EXPECT_EQ(sGroups[2].mPriority, 0);
    AnimationMixerBase::spVisitTransitionGroups = saved;
}

TEST(ResourceGroupInfoTest, ReflectsColourAndPriority) {
    ResourceGroupInfo info;
    EXPECT_EQ(info.mColor.a, 1.0f);
    EXPECT_EQ(info.mColor.r, 0.0f);
    MetaClassDescription* d = MetaClassDescription_Typed<ResourceGroupInfo>::GetMetaClassDescription();
    ASSERT_NE(d->mpFirstMember, nullptr);
    EXPECT_STREQ(d->mpFirstMember->mpName, "mColor");
    ASSERT_NE(d->mpFirstMember->mpNextMember, nullptr);
    EXPECT_STREQ(d->mpFirstMember->mpNextMember->mpName, "mPriority");
}

}  // namespace
