#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <string>
#include <thread>

#include "containers/DCArray.h"
#include "foundation/math/Quaternion.h"
#include "foundation/text/String.h"
#include "jobs/JobCallbacks.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

// Sets reachable through handles: each owns a record naming it, with the set installed as its object.
class PropertySetTest : public ::testing::Test {
protected:
    // The number and string types compare values (an equal write is then no change).
    static void SetUpTestSuite() { Meta::MetaEquivalence_InitializeIntrinsics(); }
    void SetUp() override {
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    void TearDown() override {
        for (auto& set : mSets) set->ClearParents();
        mHandles.clear();
        // The sets go while the records they may know are still alive.
        for (HandleObjectInfo* info : mInfos) info->mpObject.store(nullptr);
        mSets.clear();
        for (HandleObjectInfo* info : mInfos) info->ModifyHandleCount(-1);
        HandleBase::Shutdown();
        HandleObjectInfoCache::Destroy();
    }

    // A new set and the handle that names it.
    PropertySet& Make(const char* name, Handle<PropertySet>* handle = nullptr) {
        mSets.push_back(std::make_unique<PropertySet>());
        PropertySet* set = mSets.back().get();
        HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol(name)),
                                                         MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), set);
        info->ModifyHandleCount(1);
        mInfos.push_back(info);
        mHandles.emplace_back(std::make_unique<Handle<PropertySet> >(info));
        if (handle) *handle = *mHandles.back();
        return *set;
    }
    const Handle<PropertySet>& H(size_t index) const { return *mHandles[index]; }

    std::vector<std::unique_ptr<PropertySet> > mSets;
    std::vector<HandleObjectInfo*> mInfos;
    std::vector<std::unique_ptr<Handle<PropertySet> > > mHandles;
};

const Symbol kKey("key");

// Misses `key` in `set` often enough for the set to build its ancestry filter: the first searches after its
// ancestry changes walk the parents.
void MissUntilFiltered(PropertySet& set, const Symbol& key) {
    int32_t value = 0;
    for (uint32_t i = 0; i <= PropertySet::kStaleSearchesBeforeRebuild; ++i) ASSERT_FALSE(set.GetKeyValue(key, value));
}

TEST_F(PropertySetTest, FirstParentsGrandparentWinsOverSecondParent) {
    PropertySet& child = Make("child.prop");
    PropertySet& first = Make("first.prop");
    PropertySet& second = Make("second.prop");
    PropertySet& grand = Make("grand.prop");
    grand.SetKeyValue<int32_t>(kKey, 1);
    second.SetKeyValue<int32_t>(kKey, 2);
    ASSERT_TRUE(first.AddParent(H(3)));
    ASSERT_TRUE(child.AddParent(H(1)));
    ASSERT_TRUE(child.AddParent(H(2)));

    PropertySet::KeyInfo* info;
    PropertySet* holder;
    child.GetKeyInfo(kKey, info, holder, PropertySet::eKeySearchParents);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(holder, &grand);
    int32_t value = 0;
    EXPECT_TRUE(child.GetKeyValue(kKey, value));
    EXPECT_EQ(value, 1);
}

TEST_F(PropertySetTest, LookupFlagsOnAnInheritedKey) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<int32_t>(kKey, 7);
    ASSERT_TRUE(child.AddParent(H(1)));
    child.ClearModifiedFlags();

    PropertySet::KeyInfo* info;
    PropertySet* holder;
    child.GetKeyInfo(kKey, info, holder, PropertySet::eKeyOwnOnly);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(holder, nullptr);

    child.GetKeyInfo(kKey, info, holder, PropertySet::eKeySearchParents);
    EXPECT_EQ(holder, &parent);
    PropertySet::KeyInfo* parentKey = info;
    EXPECT_EQ(child.GetNumKeys(false), 0);

    child.GetKeyInfo(kKey, info, holder, PropertySet::eKeyCreate);
    EXPECT_EQ(holder, &child);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info, parentKey);
    EXPECT_TRUE(info->mValue.IsEmpty());
    EXPECT_EQ(child.GetModifiedFlags(), PropertySet::eModKeyCreated);
    EXPECT_EQ(child.GetNumKeys(false), 1);
}

TEST_F(PropertySetTest, UnresolvableParentAddsNothing) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<int32_t>(kKey, 3);
    ASSERT_TRUE(child.AddParent(H(1)));
    // An unnamed parent record before it: no object, no name, nothing to load.
    HandleObjectInfo* empty = HandleObjectInfo::Alloc(ResourceAddress(), 
                                                      MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), nullptr);
    Handle<PropertySet> unnamed(empty);
    EXPECT_TRUE(child.AddParent(unnamed, true));  // does not resolve: nothing happens
    int32_t value = 0;
    EXPECT_TRUE(child.GetKeyValue(kKey, value));
    EXPECT_EQ(value, 3);
}

TEST_F(PropertySetTest, ParentCyclesAreRefused) {
    Handle<PropertySet> ha, hb, hc;
    PropertySet& a = Make("a.prop", &ha);
    PropertySet& b = Make("b.prop", &hb);
    Make("c.prop", &hc);
    EXPECT_FALSE(a.AddParent(ha));  // itself
    ASSERT_TRUE(a.AddParent(hb));
    ASSERT_TRUE(b.AddParent(hc));
    PropertySet& c = *mSets[2];
    EXPECT_FALSE(c.AddParent(ha));  // a is c's descendant
    EXPECT_FALSE(c.AddParent(hb));
    EXPECT_FALSE(a.AddParent(hc));  // already an ancestor
    EXPECT_EQ(c.GetNumParents(), 0);
    EXPECT_EQ(a.GetNumParents(), 1);
    EXPECT_FALSE(a.ExistKey(kKey, true));
}

TEST_F(PropertySetTest, NumKeysWithAncestorsCountsASharedAncestorOnce) {
    PropertySet& s = Make("s.prop");
    PropertySet& p = Make("p.prop");
    PropertySet& g = Make("g.prop");
    for (int i = 0; i < 2; ++i) s.SetKeyValue<int32_t>(Symbol(static_cast<unsigned long long>(100 + i)), i);
    for (int i = 0; i < 3; ++i) p.SetKeyValue<int32_t>(Symbol(static_cast<unsigned long long>(200 + i)), i);
    for (int i = 0; i < 4; ++i) g.SetKeyValue<int32_t>(Symbol(static_cast<unsigned long long>(300 + i)), i);
    ASSERT_TRUE(p.AddParent(H(2)));
    ASSERT_TRUE(s.AddParent(H(1)));
    EXPECT_EQ(s.GetNumKeys(true), 9);
    EXPECT_EQ(s.GetNumKeys(false), 2);

    // Diamond: d has parents s and q, both of which reach g.
    PropertySet& q = Make("q.prop");
    q.SetKeyValue<int32_t>(Symbol(static_cast<unsigned long long>(400)), 0);
    ASSERT_TRUE(q.AddParent(H(2)));
    PropertySet& d = Make("d.prop");
    ASSERT_TRUE(d.AddParent(H(0)));
    ASSERT_TRUE(d.AddParent(H(3)));
    EXPECT_EQ(d.GetNumKeys(true), 2 + 3 + 4 + 1);
}

TEST_F(PropertySetTest, EqualWriteRecordsNothingNewValueRecordsAChange) {
    PropertySet& set = Make("set.prop");
    set.SetKeyValue<int32_t>(kKey, 4);
    EXPECT_EQ(set.GetModifiedFlags(), PropertySet::eModKeyCreated | PropertySet::eModValueChanged);
    set.ClearModifiedFlags();
    set.SetKeyValue<int32_t>(kKey, 4);
    EXPECT_EQ(set.GetModifiedFlags(), 0u);
    set.SetKeyValue<int32_t>(kKey, 5);
    EXPECT_EQ(set.GetModifiedFlags(), PropertySet::eModValueChanged);

    set.ClearModifiedFlags();
    PropertySet::sCallCallbacksOnUnchangedSets = true;
    set.SetKeyValue<int32_t>(kKey, 5);
    PropertySet::sCallCallbacksOnUnchangedSets = false;
    EXPECT_EQ(set.GetModifiedFlags(), PropertySet::eModValueChanged);
}

TEST_F(PropertySetTest, TypedReads) {
    PropertySet& child = Make("child.prop");
    PropertySet& first = Make("first.prop");
    PropertySet& second = Make("second.prop");
    first.SetKeyValue<int32_t>(kKey, 1);
    second.SetKeyValue<float>(kKey, 2.5f);
    ASSERT_TRUE(child.AddParent(H(1)));
    ASSERT_TRUE(child.AddParent(H(2)));

    float f = 0;
    int32_t i = 0;
    EXPECT_FALSE(first.GetKeyValue<float>(kKey, f));  // int32 key read as float
    EXPECT_FALSE(child.GetKeyValue<float>(Symbol("missing"), f));
    EXPECT_FALSE(child.GetKeyValue<int32_t>(kKey, i, PropertySet::eSearchOwn));
    EXPECT_TRUE(child.GetKeyValue<int32_t>(kKey, i));
    EXPECT_EQ(i, 1);
    // The first holder decides for GetKeyValue; GetKeyValuePtr passes over a holder of another type.
    EXPECT_FALSE(child.GetKeyValue<float>(kKey, f));
    const float* p = child.GetKeyValuePtr<float>(kKey);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 2.5f);
    EXPECT_EQ(child.GetKeyMetaClassDescription(kKey), MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
}

TEST_F(PropertySetTest, WritesOnInheritedKeysStayLocal) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(child.AddParent(H(1)));

    child.SetKeyValue<int32_t>(kKey, 2, false);  // inherited: no overwrite
    EXPECT_EQ(child.GetNumKeys(false), 0);
    child.SetKeyValue<int32_t>(kKey, 2, true);
    int32_t value = 0;
    EXPECT_TRUE(child.GetKeyValue(kKey, value, PropertySet::eSearchOwn));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(parent.GetKeyValue(kKey, value));
    EXPECT_EQ(value, 1);

    EXPECT_TRUE(child.RemoveKey(kKey));
    EXPECT_FALSE(child.RemoveKey(kKey));
    PropertySet::KeyInfo* local = child.PromoteKeyToLocal(kKey);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(child.PromoteKeyToLocal(kKey), local);
    EXPECT_TRUE(child.GetKeyValue(kKey, value, PropertySet::eSearchOwn));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(child.PromoteKeyToLocal(Symbol("missing")), nullptr);

    child.ClearModifiedFlags();
    child.ClearKeys(false);
    EXPECT_EQ(child.GetNumKeys(false), 0);
    EXPECT_EQ(child.GetModifiedFlags(), 0u);
}

TEST_F(PropertySetTest, CreateKeyOnAnExistingKeyKeepsItsValue) {
    PropertySet& set = Make("set.prop");
    const MetaClassDescription* intType = MetaClassDescription_Typed<int32_t>::GetMetaClassDescription();
    void* created = set.CreateKey(kKey, intType);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(created), 0);
    *static_cast<int32_t*>(created) = 9;
    set.ClearModifiedFlags();
    EXPECT_EQ(set.CreateKey(kKey, intType), created);
    EXPECT_EQ(*static_cast<int32_t*>(created), 9);
    EXPECT_EQ(set.GetModifiedFlags(), 0u);
    EXPECT_EQ(set.GetNumKeys(false), 1);
}

TEST_F(PropertySetTest, SettingAValueFromItselfIsSafe) {
    PropertySet& set = Make("set.prop");
    set.SetKeyValue<String>(kKey, String("a value long enough to live on the heap, not in a small buffer"));
    PropertySet::sCallCallbacksOnUnchangedSets = true;  // force the copy past the equality test
    set.SetKeyValue<String>(kKey, *set.GetKeyValuePtr<String>(kKey));
    PropertySet::sCallCallbacksOnUnchangedSets = false;
    String out;
    EXPECT_TRUE(set.GetKeyValue(kKey, out));
    EXPECT_EQ(out, String("a value long enough to live on the heap, not in a small buffer"));
}

TEST_F(PropertySetTest, AChangedKeyKeepsANamedSetInMemory) {
    PropertySet& set = Make("set.prop");
    set.mpHandleObjectInfo = mInfos[0];
    EXPECT_FALSE(mInfos[0]->HasFlags(HandleObjectInfo::eNotUnloadable));
    set.SetKeyValue<int32_t>(kKey, 1);
    EXPECT_TRUE(mInfos[0]->HasFlags(HandleObjectInfo::eNotUnloadable));
    EXPECT_NE(set.mPropertyFlags.mFlags & static_cast<int32_t>(PropertySet::eLockedByKeyChange), 0);
    mInfos[0]->LockAsNotUnloadable(false);
    set.mpHandleObjectInfo = nullptr;
}

TEST_F(PropertySetTest, AssignmentMergesKeysAndTakesTwoFlagBits) {
    Make("parent.prop");
    PropertySet source;
    PropertySet target;
    source.SetKeyValue<int32_t>(Symbol("a"), 1);
    source.SetKeyValue<int32_t>(kKey, 2);
    ASSERT_TRUE(source.AddParent(H(0)));
    source.mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eEmbeddedSet | 0x10);
    target.SetKeyValue<int32_t>(Symbol("b"), 3);
    target.SetKeyValue<int32_t>(kKey, 4);
    target.mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eImmediateCallbacks | 0x100);

    target = source;
    EXPECT_EQ(target.GetNumKeys(false), 3);
    int32_t value = 0;
    EXPECT_TRUE(target.GetKeyValue(kKey, value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(target.mPropertyFlags.mFlags, static_cast<int32_t>(PropertySet::eEmbeddedSet | 0x100));
    EXPECT_EQ(target.GetNumParents(), 1);
    EXPECT_TRUE(target.IsMyParent(H(0), false));

    PropertySet copy(source);
    EXPECT_EQ(copy.GetNumKeys(false), 2);
    EXPECT_EQ(copy.GetNumParents(), 1);

    // Assigning a set to itself changes nothing.
    PropertySet& alias = copy;
    copy = alias;
    EXPECT_EQ(copy.GetNumKeys(false), 2);
    EXPECT_EQ(copy.GetNumParents(), 1);
    EXPECT_TRUE(copy.GetKeyValue(kKey, value));
    EXPECT_EQ(value, 2);
}

TEST_F(PropertySetTest, BlindReadOfAnEmptyLocalKeyDoesNotAskTheParents) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(child.AddParent(H(1)));
    EXPECT_NE(child.GetBlindKeyValue(kKey, true), nullptr);
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    child.GetKeyInfo(kKey, info, holder, PropertySet::eKeyCreate);
    EXPECT_EQ(child.GetBlindKeyValue(kKey, true), nullptr);
}

TEST(PropertyValueTest, SmallValuesInPlaceLargeOnesOnTheHeap) {
    PropertyValue value;
    value.ClearData();  // empty: nothing
    const int32_t small = 5;
    value.SetData(&small, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
    EXPECT_TRUE(value.IsInPlace());
    EXPECT_EQ(*static_cast<const int32_t*>(value.GetDataPtr()), 5);
    PropertyValue big;
    const Quaternion q(1.0f, 2.0f, 3.0f, 4.0f);
    big.SetData(&q, MetaClassDescription_Typed<Quaternion>::GetMetaClassDescription());
    EXPECT_FALSE(big.IsInPlace());
    EXPECT_EQ(static_cast<const Quaternion*>(big.GetDataPtr())->w, 4.0f);
    PropertyValue copy(value);
    EXPECT_EQ(*static_cast<const int32_t*>(copy.GetDataPtr()), 5);
    copy.ClearData();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.GetDataPtr(), nullptr);
}

TEST_F(PropertySetTest, AnEmbeddedSetOfANamedSetIsCachedUnderItsDerivedName) {
    PropertySet& owner = Make("owner.prop");
    owner.mpHandleObjectInfo = mInfos[0];
    const Symbol sub("sub");
    const std::string name = std::to_string(Symbol("owner.prop").mCrc64) + "-" + std::to_string(sub.mCrc64) +
                             " Embedded Properties";
    EXPECT_EQ(std::string(PropertySet::GetPropertySetKeyHandleName(mInfos[0], sub).c_str()), name);
    EXPECT_TRUE(PropertySet::GetPropertySetKeyHandleName(nullptr, sub).empty());

    owner.SetKeyValue<PropertySet>(sub, PropertySet());
    PropertySet* embedded = owner.GetKeyValuePtr<PropertySet>(sub);
    ASSERT_NE(embedded, nullptr);
    EXPECT_NE(embedded->mPropertyFlags.mFlags & static_cast<int32_t>(PropertySet::eEmbeddedSet), 0);
    HandleBase cached = HandleObjectInfoCache::smSingleton->FindCachedObject(
        ResourceAddress(Symbol(name.c_str()), ResourceAddress::kCache));
    ASSERT_FALSE(cached.IsEmpty() || cached.IsNotFound());
    EXPECT_EQ(cached.GetHandleObjectInfo()->mpObject.load(), embedded);
    EXPECT_EQ(embedded->GetHandleObjectInfo(), cached.GetHandleObjectInfo());

    // Removing the key takes the entry's object away before the set goes.
    EXPECT_TRUE(owner.RemoveKey(sub));
    EXPECT_EQ(cached.GetHandleObjectInfo()->mpObject.load(), nullptr);
    mInfos[0]->LockAsNotUnloadable(false);
    owner.mpHandleObjectInfo = nullptr;

    // A set without a handle neither caches nor flags its embedded sets.
    PropertySet anonymous;
    anonymous.SetKeyValue<PropertySet>(sub, PropertySet());
    EXPECT_EQ(anonymous.GetKeyValuePtr<PropertySet>(sub)->mPropertyFlags.mFlags, 0);
}

TEST_F(PropertySetTest, ARuntimeSetFollowsEditsOfItsContainers) {
    using Array = DCArray<int32_t>;
    const Symbol list("list");
    for (bool runtime : {false, true}) {
        PropertySet set;
        if (runtime) set.mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eRuntimeSet);
        set.SetKeyValue<Array>(list, Array());
        Array* array = set.GetKeyValuePtr<Array>(list);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->mChangeCallbacks.GetNumCallbacks(), runtime ? 1 : 0);
        set.ClearModifiedFlags();
        int32_t element = 7;
        array->AddElement(0, nullptr, &element, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
        EXPECT_EQ(set.GetModifiedFlags(), runtime ? PropertySet::eModSticky : 0u);

        // A new value gets one callback of its own; removing the key leaves nothing behind.
        Array replacement;
        replacement.AddElement(0, nullptr, &element, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
        set.SetKeyValue<Array>(list, replacement);
        EXPECT_EQ(set.GetKeyValuePtr<Array>(list)->mChangeCallbacks.GetNumCallbacks(), runtime ? 1 : 0);
        EXPECT_EQ(replacement.mChangeCallbacks.GetNumCallbacks(), 0);
        EXPECT_TRUE(set.RemoveKey(list));
    }
}

TEST_F(PropertySetTest, RemovingAKeyWhoseCallbacksRunWaitsForTheRun) {
    PropertySet& set = Make("set.prop");
    set.SetKeyValue<int32_t>(kKey, 1);
    PropertySet::KeyInfo* info = const_cast<PropertySet::KeyInfo*>(&*set.GetKeyMap().begin());
    info->mFlags.mFlags |= static_cast<int32_t>(PropertySet::KeyInfo::eCallbacksRunning);
    set.ClearModifiedFlags();
    EXPECT_TRUE(set.RemoveKey(kKey));
    EXPECT_TRUE(set.ExistKey(kKey, false));
    EXPECT_NE(info->mFlags.mFlags & static_cast<int32_t>(PropertySet::KeyInfo::eRemoveRequested), 0);
    EXPECT_EQ(set.GetModifiedFlags(), 0u);
    // The run ends: the requested removal goes through.
    info->mFlags.mFlags &= ~static_cast<int32_t>(PropertySet::KeyInfo::eCallbacksRunning);
    EXPECT_TRUE(set.RemoveKey(kKey));
    EXPECT_FALSE(set.ExistKey(kKey, false));
    EXPECT_EQ(set.GetModifiedFlags(), PropertySet::eModKeyRemoved);
}

TEST_F(PropertySetTest, PromotingAnInheritedEmbeddedSetMakesAnEmptyOneThatInheritsIt) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    const Symbol sub("sub");
    parent.SetKeyValue<PropertySet>(sub, PropertySet());
    PropertySet* inherited = parent.GetKeyValuePtr<PropertySet>(sub);
    inherited->SetKeyValue<int32_t>(kKey, 3);
    inherited->mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eImmediateCallbacks);
    ASSERT_TRUE(child.AddParent(H(1)));

    PropertySet::KeyInfo* local = child.PromoteKeyToLocal(sub);
    ASSERT_NE(local, nullptr);
    PropertySet* own = child.GetKeyValuePtr<PropertySet>(sub, PropertySet::eSearchOwn);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own, inherited);
    EXPECT_EQ(own->GetNumKeys(false), 0);
    constexpr int32_t kTaken = static_cast<int32_t>(PropertySet::eEmbeddedSet | PropertySet::eImmediateCallbacks);
    EXPECT_EQ(own->mPropertyFlags.mFlags & kTaken, static_cast<int32_t>(PropertySet::eImmediateCallbacks));
    EXPECT_EQ(own->GetNumParents(), 1);
    int32_t value = 0;
    EXPECT_TRUE(own->GetKeyValue(kKey, value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(inherited->IsMyChild(own));
}

TEST_F(PropertySetTest, RemovingAnEmbeddedSetMovesItsEmbeddedChildrenToTheOneBehindIt) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    const Symbol sub("sub");
    parent.SetKeyValue<PropertySet>(sub, PropertySet());
    PropertySet* behind = parent.GetKeyValuePtr<PropertySet>(sub);
    behind->mPropertyFlags.mFlags |= static_cast<int32_t>(PropertySet::eEmbeddedSet);
    ASSERT_TRUE(child.AddParent(H(1)));
    ASSERT_NE(child.PromoteKeyToLocal(sub), nullptr);
    PropertySet* removed = child.GetKeyValuePtr<PropertySet>(sub, PropertySet::eSearchOwn);
    ASSERT_NE(removed, nullptr);

    // An embedded set elsewhere that inherits from the one about to go, and a plain set that does too.
    PropertySet follower;
    follower.mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eEmbeddedSet);
    PropertySet plain;
    ASSERT_TRUE(follower.AddParent(removed->GetHandle()));
    ASSERT_TRUE(plain.AddParent(removed->GetHandle()));

    EXPECT_TRUE(child.RemoveKey(sub));
    ASSERT_EQ(follower.GetNumParents(), 1);
    EXPECT_EQ(PropertySet::ResolveParent(follower.GetParentList().front().mhParent), behind);
    EXPECT_TRUE(behind->IsMyChild(&follower));
    EXPECT_EQ(plain.GetNumParents(), 0);  // the removed set's destruction let it go
}

TEST_F(PropertySetTest, AKeysObjectStateIsItsValues) {
    PropertySet::KeyInfo key(nullptr, kKey);
    Meta::ObjectState state{};
    EXPECT_EQ(PropertySet::KeyInfo::Meta_ObjectState_PropertySet_KeyInfo(&key, nullptr, nullptr, &state),
              eMetaOpResultNotHandled);
    const int32_t value = 42;
    key.mValue.SetData(&value, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
    Meta::ObjectState direct{};
    const MetaOpResult expected =
        PerformMetaOperation(key.mValue.GetDataPtr(), key.mValue.GetType(), nullptr, eMetaOpObjectState,
                             &Meta::MetaOperation_ObjectState, &direct);
    EXPECT_EQ(PropertySet::KeyInfo::Meta_ObjectState_PropertySet_KeyInfo(&key, nullptr, nullptr, &state), expected);
    EXPECT_EQ(std::memcmp(&state, &direct, sizeof state), 0);
}

TEST_F(PropertySetTest, ClearKeepsVersionFlagsAndHandle) {
    PropertySet& set = Make("set.prop");
    PropertySet& parent = Make("parent.prop");
    PropertySet& child = Make("child.prop");
    ASSERT_TRUE(set.AddParent(H(1)));
    ASSERT_TRUE(child.AddParent(H(0)));
    set.SetKeyValue<int32_t>(kKey, 1);
    set.mPropVersion = 4;
    set.mPropertyFlags.mFlags |= 0x100;
    set.Clear();
    EXPECT_EQ(set.GetNumKeys(false), 0);
    EXPECT_EQ(set.GetNumParents(), 0);
    EXPECT_TRUE(set.GetChildList().empty());
    EXPECT_EQ(child.GetNumParents(), 0);
    EXPECT_TRUE(parent.GetChildList().empty());
    EXPECT_EQ(set.mPropVersion, 4);
    EXPECT_EQ(set.mPropertyFlags.mFlags & 0x100, 0x100);
    EXPECT_EQ(set.GetHandleObjectInfo(), mInfos[0]);
}

TEST_F(PropertySetTest, DestructionLetsGoOfASaveCallbackItCannotRun) {
    static int calls = 0;
    calls = 0;
    JobCallbacks::Initialize();
    auto set = std::make_unique<PropertySet>();
    // A callback for a thread type no queue serves is never run by a wait.
    JobCallbacks::Get()->_AddWaitableCallback(set->mAsyncSaveJob, JobHandleBase(), [](void*) { ++calls; }, set.get(), 7);
    ASSERT_FALSE(set->mAsyncSaveJob.IsEmpty());
    set.reset();
    EXPECT_EQ(calls, 0);
    JobCallbacks::Shutdown();
}

}  // namespace

namespace {

TEST_F(PropertySetTest, SearchesSeeKeysAndParentsThatArriveLater) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    PropertySet& grand = Make("grand.prop");
    ASSERT_TRUE(parent.AddParent(H(2)));
    ASSERT_TRUE(child.AddParent(H(1)));
    int32_t value = 0;
    MissUntilFiltered(child, kKey);  // the filter has seen every ancestor without the key
    grand.SetKeyValue<int32_t>(kKey, 5);
    EXPECT_TRUE(child.GetKeyValue(kKey, value));
    EXPECT_EQ(value, 5);
    EXPECT_NE(child.GetBlindKeyValue(kKey, true), nullptr);

    // A parent read from a file whose record gets its object only later.
    const Symbol other("other");
    PropertySet late;
    late.SetKeyValue<int32_t>(other, 9);
    HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(),
                                                     MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), nullptr);
    Handle<PropertySet> unresolved(info);
    child.mParentList.push_back({unresolved, false, {}});
    PropertySet::NoteAncestryChanged();
    EXPECT_FALSE(child.GetKeyValue(other, value));
    EXPECT_EQ(child.GetKeyValuePtr<int32_t>(other), nullptr);
    info->SetHandleObjectPointer(&late);
    EXPECT_TRUE(child.GetKeyValue(other, value));
    EXPECT_EQ(value, 9);
    ASSERT_NE(child.GetKeyValuePtr<int32_t>(other), nullptr);
    info->mpObject.store(nullptr);
    child.ClearParents();
}

}  // namespace

namespace {

HandleObjectInfo* gSeenInfo = nullptr;
void SeeHandle(Handle<PropertySet> handle) { gSeenInfo = handle.GetHandleObjectInfo(); }

TEST_F(PropertySetTest, FunctionOverAHandleArgumentGetsAHandleToTheSameRecord) {
    Handle<PropertySet> handle;
    Make("seen.prop", &handle);
    FunctionImpl<void(Handle<PropertySet>)> function(&SeeHandle);
    EXPECT_EQ(function.GetArg1MetaClassDescription(),
              MetaClassDescription_Typed<Handle<PropertySet> >::GetMetaClassDescription());
    const int before = handle.GetHandleObjectInfo()->mHandleCount.load();
    function.Call(&handle, function.GetArg1MetaClassDescription());
    EXPECT_EQ(gSeenInfo, handle.GetHandleObjectInfo());
    EXPECT_EQ(handle.GetHandleObjectInfo()->mHandleCount.load(), before);  // the temporary let go of its count
}

}  // namespace

namespace {

// A key the set lacks is created in the set its redirect names; a key it holds is written in place; a
// redirect that leads back ends in the last set before the loop.
TEST_F(PropertySetTest, KeysCreatedThroughARedirectLandInItsTarget) {
    PropertySet& agent = Make("agent.prop");
    PropertySet& runtime = Make("runtime.prop");
    agent.mhKeyCreationRedirect = H(1);
    agent.SetKeyValue<int32_t>(kKey, 5);
    EXPECT_FALSE(agent.ExistKey(kKey, false));
    int32_t value = 0;
    EXPECT_TRUE(runtime.GetKeyValue<int32_t>(kKey, value, PropertySet::eSearchOwn));
    EXPECT_EQ(value, 5);

    const Symbol own("own");
    agent.CreateKey(own, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
    agent.SetKeyValue<int32_t>(own, 3);
    EXPECT_TRUE(agent.GetKeyValue<int32_t>(own, value, PropertySet::eSearchOwn));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(runtime.ExistKey(own, false));

    runtime.mhKeyCreationRedirect = H(0);
    const Symbol looped("looped");
    agent.SetKeyValue<int32_t>(looped, 7);
    EXPECT_TRUE(runtime.ExistKey(looped, false));
    EXPECT_FALSE(agent.ExistKey(looped, false));
    agent.mhKeyCreationRedirect.Clear();
    runtime.mhKeyCreationRedirect.Clear();
}

}  // namespace

namespace {

// A search whose ancestry filter was built stays right when a parent's record gets another object, and is
// not fooled by records made elsewhere in the meantime.
TEST_F(PropertySetTest, AncestryFilterFollowsAnObjectInstalledIntoAParentsRecord) {
    PropertySet& child = Make("filtered_child.prop");
    PropertySet& parent = Make("filtered_parent.prop");
    parent.SetKeyValue<int32_t>(Symbol("held"), 1);
    ASSERT_TRUE(child.AddParent(H(1)));
    int32_t value = 0;
    MissUntilFiltered(child, kKey);  // builds the filter without the key

    // A new record made with its object is no parent of the child.
    PropertySet unrelated;
    unrelated.SetKeyValue<int32_t>(kKey, 3);
    HandleObjectInfo* fresh = HandleObjectInfo::Alloc(
        ResourceAddress(), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &unrelated);
    Handle<PropertySet> freshHandle(fresh);
    EXPECT_FALSE(child.GetKeyValue(kKey, value));

    // Another object in the parent's own record, then an unload and a reload of yet another one.
    PropertySet replacement;
    replacement.SetKeyValue<int32_t>(kKey, 7);
    mInfos[1]->SetHandleObjectPointer(&replacement);
    EXPECT_TRUE(child.GetKeyValue(kKey, value));
    EXPECT_EQ(value, 7);
    PropertySet reloaded;
    reloaded.SetKeyValue<int32_t>(Symbol("other"), 8);
    mInfos[1]->mpObject.store(nullptr);
    mInfos[1]->SetHandleObjectPointer(&reloaded);
    EXPECT_FALSE(child.GetKeyValue(kKey, value));
    EXPECT_TRUE(child.GetKeyValue(Symbol("other"), value));
    EXPECT_EQ(value, 8);

    mInfos[1]->mpObject.store(&parent);
    child.ClearParents();
    fresh->mpObject.store(nullptr);
}

// Keys created above sets whose filters are built reach them: through a small family (the bit is set in
// place), through one too large to walk (the filters are rebuilt), and through a parent added to a set that
// has children.
TEST_F(PropertySetTest, AncestryFiltersLearnKeysCreatedAboveThem) {
    for (const int children : {3, 70}) {
        SCOPED_TRACE(children);
        const size_t first = mSets.size();
        PropertySet& top = Make("family_top.prop");
        std::vector<PropertySet*> below;
        for (int i = 0; i < children; ++i) {
            PropertySet& child = Make("family_child.prop");
            ASSERT_TRUE(child.AddParent(H(first)));
            below.push_back(&child);
        }
        PropertySet& grandchild = Make("family_grandchild.prop");
        ASSERT_TRUE(grandchild.AddParent(H(first + 1)));
        below.push_back(&grandchild);
        const Symbol key(children == 3 ? "small_family_key" : "large_family_key");
        int32_t value = 0;
        for (PropertySet* set : below) MissUntilFiltered(*set, key);  // filters built without it
        top.SetKeyValue<int32_t>(key, children);
        for (PropertySet* set : below) {
            value = 0;
            EXPECT_TRUE(set->GetKeyValue(key, value));
            EXPECT_EQ(value, children);
        }
    }

    // A child already filtered, then its parent gets a parent of its own that holds the key.
    const size_t first = mSets.size();
    PropertySet& middle = Make("middle.prop");
    PropertySet& leaf = Make("leaf.prop");
    PropertySet& root = Make("root.prop");
    ASSERT_TRUE(leaf.AddParent(H(first)));
    const Symbol late("added_through_a_new_parent");
    root.SetKeyValue<int32_t>(late, 4);
    int32_t value = 0;
    MissUntilFiltered(leaf, late);
    ASSERT_TRUE(middle.AddParent(H(first + 2)));
    EXPECT_TRUE(leaf.GetKeyValue(late, value));
    EXPECT_EQ(value, 4);
}

}  // namespace

namespace {

// A set searched only a few times after its parents change walks them and builds no filter; one searched
// more often builds it, and a later parent change makes it walk again before it rebuilds.
TEST_F(PropertySetTest, AncestryFilterIsBuiltOnlyForSetsSearchedOften) {
    PropertySet& child = Make("often_child.prop");
    PropertySet& parent = Make("often_parent.prop");
    PropertySet& other = Make("often_other.prop");
    parent.SetKeyValue<int32_t>(Symbol("held"), 1);
    other.SetKeyValue<int32_t>(kKey, 6);
    ASSERT_TRUE(child.AddParent(H(1)));
    int32_t value = 0;
    EXPECT_FALSE(child.GetKeyValue(kKey, value));
    EXPECT_EQ(child.mpAncestryFilter, nullptr);
    MissUntilFiltered(child, kKey);
    ASSERT_NE(child.mpAncestryFilter, nullptr);

    ASSERT_TRUE(child.AddParent(H(2)));
    for (uint32_t i = 0; i <= 2 * PropertySet::kStaleSearchesBeforeRebuild; ++i) {
        value = 0;
        ASSERT_TRUE(child.GetKeyValue(kKey, value)) << i;
        EXPECT_EQ(value, 6);
        EXPECT_TRUE(child.GetKeyValue(Symbol("held"), value)) << i;
        EXPECT_FALSE(child.GetKeyValue(Symbol("held_nowhere"), value)) << i;
    }
}

// Sets that loader threads fill while the main thread keeps what it found: every key created or removed on
// any thread moves the lookup stamp on, none of them is lost, and the stamp never goes back.
TEST(PropertySetLookupStamp, KeysMadeAndRemovedOnManyThreadsEachMoveTheStamp) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    MetaClassDescription_Typed<int32_t>::GetMetaClassDescription();
    const uint64_t before = PropertySet::KeyLookupStamp() >> 32;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&running, t] {
            PropertySet set;
            for (int i = 0; i < kRounds; ++i) {
                const Symbol key(("worker " + std::to_string(t) + " key " + std::to_string(i)).c_str());
                set.SetKeyValue<int32_t>(key, i);
                set.RemoveKey(key);
            }
            running.fetch_sub(1);
        });
    }
    uint64_t last = before;
    bool monotonic = true;
    while (running.load() > 0) {
        const uint64_t now = PropertySet::KeyLookupStamp() >> 32;
        monotonic = monotonic && now >= last;
        last = now;
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_TRUE(monotonic);
    // Each round links one key and destroys it: two steps at least.
    EXPECT_GE((PropertySet::KeyLookupStamp() >> 32) - before, uint64_t{2} * kThreads * kRounds);
}

// The bytes scripts' stores charged to keys, as sets are filled, copied and dropped on many threads at once
// (loads, saves' copies): the total counts each live charge once and is back where it was once all are gone.
TEST(PropertySetScriptBytes, ChargesKeptCopiedAndGivenBackOnManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    MetaClassDescription_Typed<int32_t>::GetMetaClassDescription();
    const int64_t before = PropertySet::KeyInfo::GetScriptBytesTotal();
    std::atomic<int> running{kThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&running, t] {
            PropertySet set;
            for (int i = 0; i < kRounds; ++i) {
                const Symbol key(("charged " + std::to_string(t) + " key " + std::to_string(i % 7)).c_str());
                PropertySet::KeyInfo* info = nullptr;
                PropertySet* holder = nullptr;
                set.GetKeyInfo(key, info, holder, PropertySet::eKeyCreate);
                info->SetValue(holder, &i, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
                info->SetScriptBytes(static_cast<uint32_t>(100 + i));
                PropertySet::KeyInfo copy(*info);
                EXPECT_EQ(copy.GetScriptBytes(), static_cast<uint32_t>(100 + i));
                if (i % 3 == 0) set.RemoveKey(key);
            }
            running.fetch_sub(1);
        });
    }
    bool neverBelow = true;
    while (running.load() > 0) neverBelow = neverBelow && PropertySet::KeyInfo::GetScriptBytesTotal() >= before;
    for (std::thread& worker : workers) worker.join();
    EXPECT_TRUE(neverBelow);
    EXPECT_EQ(PropertySet::KeyInfo::GetScriptBytesTotal(), before);
    // A store by the engine gives the charge back too.
    PropertySet set;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    set.GetKeyInfo(Symbol("k"), info, holder, PropertySet::eKeyCreate);
    info->SetScriptBytes(1000);
    EXPECT_EQ(PropertySet::KeyInfo::GetScriptBytesTotal(), before + 1000);
    set.SetKeyValue<int32_t>(Symbol("k"), 5);
    EXPECT_EQ(PropertySet::KeyInfo::GetScriptBytesTotal(), before);
}

}  // namespace
