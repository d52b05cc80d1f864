#include "ChoreSupport.h"

namespace chore_test {

// The installation order of a description's operations (the list holds the last installed first).
std::vector<int> InstallOrder(const MetaClassDescription* d) {
    std::vector<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext) ids.insert(ids.begin(), op->mId);
    return ids;
}

std::vector<std::string> MemberNames(const MetaClassDescription* d) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember) names.push_back(m->mpName);
    return names;
}

class ChoreEditTest : public ChoreFixture {};

TEST_F(ChoreEditTest, DescriptionsHoldTheirMembersAndOperationsInOrder) {
    const MetaClassDescription* ref = MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription();
    EXPECT_EQ(MemberNames(ref), (std::vector<std::string>{"mhAnim", "mhChore"}));
    EXPECT_EQ(ref->mClassFlags.load() & 0x4u, 0x4u);
    EXPECT_EQ(ref->mpExtension, nullptr);
    EXPECT_EQ(InstallOrder(ref), (std::vector<int>{6, 54, 10, 9, 13}));

    const MetaClassDescription* chore = ChoreType();
    EXPECT_EQ(MemberNames(chore), (std::vector<std::string>{"mName", "mFlags", "mLength", "mNumResources", "mNumAgents",
                                                             "mExtentsMode", "mhBaseChore", "mSubChores",
                                                             "mMasterCutIndex", "mToolProps"}));
    EXPECT_EQ(InstallOrder(chore), (std::vector<int>{11, 3, 13, 22, 15, 74, 75, 72, 28, 54}));
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<ChoreResource::Block>::GetMetaClassDescription()),
              (std::vector<std::string>{"mStartTime", "mEndTime", "mbLoopingBlock", "mScale", "mbSelected"}));
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<ChoreAgent>::GetMetaClassDescription()),
              (std::vector<std::string>{"mAgentName", "mFlags", "mResources", "mAttachment"}));

    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("chore"), chore);
    MetaClassDescription_Typed<TransitionMap>::GetMetaClassDescription();
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("tmap"),
              MetaClassDescription_Typed<TransitionMap>::GetMetaClassDescription());

    const ChoreResource::Block block;
    EXPECT_EQ(block.mStartTime, 0.0f);
    EXPECT_EQ(block.mEndTime, 0.0f);
    EXPECT_FALSE(block.mbLoopingBlock);
    EXPECT_EQ(block.mScale, 1.0f);
    EXPECT_FALSE(block.mbSelected);
}

TEST_F(ChoreEditTest, AReferenceIsTrueWhenTheAnimationElseTheChoreLoads) {
    AnimOrChore empty;
    EXPECT_FALSE(static_cast<bool>(empty));
    EXPECT_TRUE(!empty);
    EXPECT_EQ(empty.GetLength(), 0.0f);
    EXPECT_EQ(empty.GetName(), Symbol());

    Chore* chore = CachedChore("dance.chore");
    chore->mLength = 4.5f;
    AnimOrChore both;
    Handle<Animation> missing;
    missing = Symbol("missing.anm");  // named, but nothing can load it
    both.mhAnim = missing;
    both.mhChore = chore->GetHandle();
    EXPECT_TRUE(static_cast<bool>(both));
    EXPECT_FALSE(!both);
    EXPECT_EQ(both.GetName(), Symbol("dance.chore"));
    EXPECT_EQ(both.GetLength(), 4.5f);
    EXPECT_EQ(both.GetObjectMetaClassDescription(), ChoreType());

    AnimOrChore neither;
    neither.mhAnim = missing;
    Handle<Chore> gone;
    gone = Symbol("gone.chore");
    neither.mhChore = gone;
    EXPECT_FALSE(static_cast<bool>(neither));
    EXPECT_EQ(neither.GetLength(), 0.0f);
    EXPECT_EQ(neither.GetObjectPointer(), nullptr);
}

TEST_F(ChoreEditTest, SetFileNameRefersOnlyThroughTheHandleOfItsOwnKind) {
    Chore* chore = CachedChore("walk.chore");
    AnimOrChore ref;
    ref.SetFileName(ResourceAddress(Symbol("walk.chore")), ChoreType());
    EXPECT_EQ(ref.GetObjectPointer(), chore);

    // Another type, or the name of an object of another type: nothing.
    ref.SetFileName(ResourceAddress(Symbol("walk.chore")), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription());
    EXPECT_TRUE(ref.mhAnim.IsEmpty());
    EXPECT_TRUE(ref.mhChore.IsEmpty());
    CachedClip("run.chore", {});
    ref.SetFileName(ResourceAddress(Symbol("run.chore")), ChoreType());
    EXPECT_TRUE(ref.mhChore.IsEmpty());
    EXPECT_EQ(ref.GetObjectPointer(), nullptr);
    ref.SetFileName(ResourceAddress(Symbol("walk.chore")), nullptr);
    EXPECT_TRUE(ref.mhChore.IsEmpty());
}

TEST_F(ChoreEditTest, SetLengthMeasuresEnabledResourcesUnlessGivenALength) {
    struct Case {
        float mCurrent;
        float mAsked;
        float mExpected;
    };
    const Case cases[] = {{0.0f, 5.0f, 5.0f}, {0.0f, 0.0f, 4.0f}, {7.0f, -2.0f, 7.0f}, {1.0f, -2.0f, 4.0f}, {9.0f, -1.0f, 4.0f}};
    for (const Case& c : cases) {
        Chore chore;
        const int a = chore.AddResource(Symbol("a"), nullptr, 0);
        ChoreResource::Block* block = chore.GetResource(a)->mBlocks.Push_Back();
        block->mEndTime = 3.0f;
        Ptr<KeyframedValue<float>> curve = chore.GetResource(a)->CreateKeyedControllValue<float>(Symbol("time"), 1);
        AddKeys(*curve, {{0.0f, 0.0f}, {4.0f, 1.0f}});
        // A disabled resource reaching further does not count.
        const int off = chore.AddResource(Symbol("off"), nullptr, 0);
        chore.GetResource(off)->mBlocks.Push_Back()->mEndTime = 20.0f;
        chore.GetResource(off)->SetEnabled(false);
        chore.mLength = c.mCurrent;
        chore.SetLength(c.mAsked);
        EXPECT_EQ(chore.mLength, c.mExpected) << c.mCurrent << " " << c.mAsked;
    }
    Chore empty;
    empty.SetLength(0.0f);
    EXPECT_EQ(empty.mLength, 0.0f);
}

TEST_F(ChoreEditTest, RemovingAResourceRenumbersTheAgentsLists) {
    Chore chore;
    for (const char* name : {"r0", "r1", "r2", "r3"}) chore.AddResource(Symbol(name), nullptr, 0);
    const int agent = chore.AddAgent("Ann");
    for (int index : {0, 2, 3}) chore.GetAgent(agent)->AddChoreResource(index);
    chore.GetAgent(agent)->AddChoreResource(2);  // listed already
    chore.RemoveResource(2);
    const DCArray<int>& list = chore.GetAgent(agent)->mResources;
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(chore.GetResource(2)->mResName, Symbol("r3"));
    EXPECT_EQ(chore.mNumResources, 3);

    // Out of range: null and nothing changes.
    chore.RemoveResource(7);
    chore.RemoveResource(-1);
    chore.RemoveAgent(3);
    EXPECT_EQ(chore.GetResource(3), nullptr);
    EXPECT_FALSE(chore.GetAgent(1));
    EXPECT_EQ(chore.GetNumResources(), 3);
    EXPECT_EQ(chore.GetNumAgents(), 1);
}

TEST_F(ChoreEditTest, AddingResourcesGivesControlCurvesAndReusesByName) {
    Chore chore;
    chore.mName = "duel.chore";
    CachedClip("swing.clip", {}, 3.0f);
    const int first = chore.AddResource(Symbol("swing.clip"), ClipType(), 0);
    ChoreResource* resource = chore.GetResource(first);
    EXPECT_EQ(resource->mResLength, 3.0f);
    Ptr<AnimationValueInterfaceBase> time = resource->GetControlValue(ChoreResource::kValueTime, 0);
    Ptr<AnimationValueInterfaceBase> contribution = resource->GetControlValue(ChoreResource::kValueContribution, 2);
    ASSERT_TRUE(time);
    ASSERT_TRUE(contribution);
    EXPECT_EQ(time->GetType(), 1);
    EXPECT_EQ(static_cast<KeyframedValue<float>*>(time.get())->mMaxVal, 1.0f);
    EXPECT_EQ(chore.AddResource(Symbol("swing.clip"), ClipType(), Chore::eReuseResource), first);
    EXPECT_EQ(resource->mControlAnimation.mValues.GetSize(), 2);

    // A bool track is found only as exactly that class.
    EXPECT_FALSE(resource->GetKeyedControllValue<bool>(ChoreResource::kValueTime, 0));
    auto* crossfade = new KeyframedValue<bool>();
    crossfade->mName = Symbol("Chore Crossfade");
    resource->mControlAnimation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(crossfade));
    EXPECT_EQ(resource->GetKeyedControllValue<bool>(Symbol("Chore Crossfade"), 0).get(), crossfade);

    // The agent named like the chore, extension dropped.
    chore.AddAgent("Ann");
    chore.AddAgent("duel");
    EXPECT_EQ(chore.FindThisChoreAgent(), 1);
    EXPECT_EQ(chore.FindAgent(Symbol("ann")), 0);
    EXPECT_EQ(chore.FindAgent(Symbol("Bob")), -1);
}

TEST_F(ChoreEditTest, ClearAndTheLinkWalksStopAtARepeat) {
    Chore* a = CachedChore("a.chore");
    Chore* b = CachedChore("b.chore");
    a->AddAgent("Ann");
    b->AddResource(Symbol("x"), nullptr, 0);
    a->mSubChores.Push_Back(b->GetHandle());
    b->mSubChores.Push_Back(a->GetHandle());
    a->mMasterCutIndex = 0;
    b->mMasterCutIndex = 0;
    EXPECT_EQ(a->GetMasterCut(), b);  // a -> b -> a stops at b
    a->mFlags.mFlags |= Chore::eDerived;
    b->mFlags.mFlags |= Chore::eDerived;
    a->mhBaseChore = b->GetHandle();
    b->mhBaseChore = a->GetHandle();
    EXPECT_EQ(a->GetBaseChore(), b);

    a->Clear();
    EXPECT_EQ(a->GetNumAgents(), 0);
    EXPECT_EQ(b->GetNumResources(), 0);
    EXPECT_EQ(a->mSubChores.GetSize(), 0);
}

}  // namespace chore_test

#include "chore/AnimOrChoreMixer.h"
#include "chore/TransitionMap.h"

namespace chore_test {

// A reference value with a fixed result.
class FixedReference : public AnimatedValueInterface<AnimOrChore> {
public:
    explicit FixedReference(const AnimOrChore& value) : mValue(value) { mName = Symbol("Ref"); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<AnimOrChore>*>(out);
        record->mValue = mValue;
        record->mContribution = contributions[0];
    }
    AnimOrChore mValue;
};

TEST_F(ChoreEditTest, ReferencesMixByTheHighestGroupHoldingHalfTheLargest) {
    Chore* low = CachedChore("low.chore");
    Chore* high = CachedChore("high.chore");
    AnimOrChore lowRef;
    lowRef.SetChore(low->GetHandle());
    AnimOrChore highRef;
    highRef.SetChore(high->GetHandle());
    highRef.mbLocked = true;  // copied as a plain byte: nothing is locked by mixing
    HandleObjectInfo* highInfo = high->GetHandle().GetHandleObjectInfo();
    const int locks = highInfo->mLockCount.load();
    struct Case {
        float mHigh;
        float mLow;
        Chore* mExpected;
    };
    for (const Case& c : {Case{0.3f, 1.0f, low}, Case{0.5f, 1.0f, high}, Case{0.9f, 0.2f, high}}) {
        // Two groups, highest priority first, each from one counted slot; then the final step.
        ComputedValue<AnimOrChore> slots[2];
        slots[0].mValue = highRef;
        slots[0].mContribution = c.mHigh;
        slots[1].mValue = lowRef;
        slots[1].mContribution = c.mLow;
        alignas(ComputedValue<AnimOrChore>) unsigned char raw[2][sizeof(ComputedValue<AnimOrChore>)];
        auto* groups = reinterpret_cast<ComputedValue<AnimOrChore>*>(raw);
        using Mix = AnimationMixerAccumulater<AnimOrChore>;
        const float a = Mix::AccumulateCurrent(&slots[0], 1, &groups[0], c.mHigh);
        const float b = Mix::AccumulateCurrent(&slots[1], 1, &groups[1], c.mLow);
        AnimOrChore out;
        Mix::AccumulateFinal(&out, groups, 2, std::max(a, b));
        EXPECT_EQ(out.mhChore.GetObject(), c.mExpected) << c.mHigh;
        EXPECT_EQ(out.mbLocked, c.mExpected == high) << c.mHigh;
        out.mbLocked = false;
    }
    EXPECT_EQ(highInfo->mLockCount.load(), locks);

    // The mixer's own pass, with one reference playing.
    FixedReference value(lowRef);
    AnimationMixer<AnimOrChore> mixer;
    Ptr<PlaybackController> controller = NewController();
    controller->_SetCachedContribution(1.0f, true);
    controller->Play();
    mixer.AddValue(controller.get(), Ptr<AnimationValueInterfaceBase>(&value), Handle<TransitionMap>(), kDefaultContribution, 0);
    ComputedValue<AnimOrChore> out;
    mixer.ComputeValue(&out, nullptr, 0.0f, kDefaultContribution);
    EXPECT_EQ(out.mValue.mhChore.GetObject(), low);
    mixer.RemoveValue(controller.get());
    highRef.mbLocked = false;
}

TEST_F(ChoreEditTest, TransitionMapsRemapAndLendTheirGroupsToTheMixer) {
    auto* map = static_cast<TransitionMap*>(MetaClassDescription_Typed<TransitionMap>::GetMetaClassDescription()->New());
    TransitionRemapper& remapper = map->mTransitionRemappers[String("body")].mRemapper;
    AddKeys(remapper.mRemapKeys, {{0.0f, 0.0f}, {1.0f, 0.5f}});
    map->mTransitionRemappers[String("face")];
    EXPECT_NEAR(remapper.Remap(0.5f), 0.25f, 1e-5f);
    HandleBase handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("walk.tmap")), map, MetaClassDescription_Typed<TransitionMap>::GetMetaClassDescription());
    ASSERT_NE(AnimationMixerBase::spVisitTransitionGroups, nullptr);
    std::vector<std::string> groups;
    int32_t* slot = nullptr;
    auto visit = [](void* context, const String& group, int32_t* priority) {
        auto* seen = static_cast<std::pair<std::vector<std::string>*, int32_t**>*>(context);
        seen->first->push_back(group.c_str());
        *seen->second = priority;
    };
    std::pair<std::vector<std::string>*, int32_t**> context{&groups, &slot};
    EXPECT_TRUE(AnimationMixerBase::spVisitTransitionGroups(handle, visit, &context));
    EXPECT_EQ(groups, (std::vector<std::string>{"body", "face"}));
    EXPECT_EQ(slot, &map->mTransitionRemappers[String("face")].mPriority);
}

}  // namespace chore_test

#include "chore/ChoreHandleKeys.h"

namespace chore_test {

TEST_F(ChoreEditTest, ChoreKeyTracksSwitchAtTheEarlierKeyAndSplinesGiveTheFarNeighbour) {
    Chore* a = CachedChore("a.chore");
    Chore* b = CachedChore("b.chore");
    Chore* c = CachedChore("c.chore");
    struct Case {
        int mLowMode;
        int mHighMode;
        float mTime;
        Chore* mExpected;
    };
    const Case cases[] = {
        {eTangentKnot, eTangentKnot, 0.2f, b},     // not at the midpoint: at once
        {eTangentStepped, eTangentKnot, 0.9f, a},  // held
        {eTangentKnot, eTangentSmooth, 0.5f, c},   // p3: the key after the later one
        {eTangentKnot, eTangentFlat, 0.5f, a},     // p3 of a flat key: the earlier key
        {eTangentKnot, eTangentKnot, 5.0f, c},     // past the end: the last key
    };
    for (const Case& k : cases) {
        KeyframedValue<Handle<Chore>> track;
        Chore* chores[] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            auto* sample = track.mSamples.Push_Back();
            sample->mTime = static_cast<float>(i);
            sample->mValue = chores[i]->GetHandle();
            sample->mTangentMode = i == 0 ? k.mLowMode : (i == 1 ? k.mHighMode : eTangentKnot);
        }
        track.Update();
        ComputedValue<Handle<Chore>> out;
        const float contribution = 0.7f;
        track.ComputeValue(&out, nullptr, k.mTime, &contribution);
        EXPECT_EQ(out.mValue.GetObject(), k.mExpected) << k.mLowMode << " " << k.mHighMode << " " << k.mTime;
        EXPECT_EQ(out.mContribution, 0.7f);
    }
    KeyframedValue<Handle<Chore>> additive;
    additive.mFlags |= AnimationValueInterfaceBase::eAdditive;
    additive.mSamples.Push_Back()->mValue = a->GetHandle();
    ComputedValue<Handle<Chore>> out;
    additive.ComputeValue(&out, nullptr, 0.0f, kDefaultContribution);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mAdditiveValue.GetObject(), a);
}

}  // namespace chore_test
