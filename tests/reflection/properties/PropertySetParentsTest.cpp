#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/TextBuffer.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

const MetaClassDescription* SetType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }

// Sets reachable through named records (the set installed as the record's object), and a handle object cache
// for the handles that sets make for themselves.
class PropertySetParentsTest : public ::testing::Test {
protected:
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

    PropertySet& Make(const char* name) {
        mSets.push_back(std::make_unique<PropertySet>());
        PropertySet* set = mSets.back().get();
        HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol(name)), SetType(), set);
        info->ModifyHandleCount(1);
        mInfos.push_back(info);
        mHandles.emplace_back(std::make_unique<Handle<PropertySet> >(info));
        return *set;
    }
    const Handle<PropertySet>& H(size_t index) const { return *mHandles[index]; }
    HandleObjectInfo* Info(size_t index) const { return mInfos[index]; }

    // The sets of the parent list, front first.
    static std::vector<PropertySet*> Parents(const PropertySet& set) {
        std::vector<PropertySet*> out;
        for (const PropertySet::ParentInfo& p : set.GetParentList()) out.push_back(PropertySet::ResolveParent(p.mhParent));
        return out;
    }

    std::vector<std::unique_ptr<PropertySet> > mSets;
    std::vector<HandleObjectInfo*> mInfos;
    std::vector<std::unique_ptr<Handle<PropertySet> > > mHandles;
};

const Symbol kKey("key");

TEST_F(PropertySetParentsTest, AddParentOrderAndEmptyHandle) {
    PropertySet& s = Make("s.prop");
    PropertySet& a = Make("a.prop");
    PropertySet& b = Make("b.prop");
    PropertySet& p = Make("p.prop");
    EXPECT_TRUE(s.AddParent(Handle<PropertySet>()));
    EXPECT_EQ(s.GetNumParents(), 0);
    ASSERT_TRUE(s.AddParent(H(1)));
    ASSERT_TRUE(s.AddParent(H(2)));
    ASSERT_TRUE(s.AddParent(H(3), false, true, false));
    EXPECT_EQ(Parents(s), (std::vector<PropertySet*>{&a, &b, &p}));
    s.RemoveParent(H(3));
    EXPECT_TRUE(p.GetChildList().empty());
    ASSERT_TRUE(s.AddParent(H(3), false, true, true));
    EXPECT_EQ(Parents(s), (std::vector<PropertySet*>{&p, &a, &b}));
    EXPECT_TRUE(p.IsMyChild(&s));
    EXPECT_FALSE(s.IsMyChild(&s));

    // A parent is an ancestor already; with the duplicate check a listed child is not listed again.
    EXPECT_FALSE(s.AddParent(H(3)));
    EXPECT_FALSE(p.AddChild(&s, H(3), true).second);
    EXPECT_EQ(s.GetNumParents(), 3);
    EXPECT_EQ(p.GetChildList().size(), 1u);
}

// A parent handle handed over is kept in the parent list as it is; one the set refuses stays with the
// caller. A typed handle made from an untyped one that is going takes its count over.
TEST_F(PropertySetParentsTest, AHandedOverParentHandleIsKeptAndARefusedOneStaysWithTheCaller) {
    PropertySet& s = Make("s.prop");
    PropertySet& p = Make("p.prop");
    const int before = Info(1)->mHandleCount.load();
    HandleBase untyped(Info(1));
    Handle<PropertySet> given(std::move(untyped));
    EXPECT_TRUE(untyped.IsEmpty());
    EXPECT_EQ(Info(1)->mHandleCount.load(), before + 1);

    ASSERT_TRUE(s.AddParent(std::move(given)));
    EXPECT_TRUE(given.IsEmpty());
    EXPECT_EQ(Info(1)->mHandleCount.load(), before + 1);  // now the parent list's
    EXPECT_EQ(Parents(s), (std::vector<PropertySet*>{&p}));
    EXPECT_TRUE(p.IsMyChild(&s));

    Handle<PropertySet> again(H(1));
    EXPECT_FALSE(s.AddParent(std::move(again)));
    EXPECT_EQ(again.GetHandleObjectInfo(), Info(1));
    EXPECT_EQ(Info(1)->mHandleCount.load(), before + 2);
    s.ClearParents();
    EXPECT_EQ(Info(1)->mHandleCount.load(), before + 1);
}

TEST_F(PropertySetParentsTest, TheFirstChildLocksTheParentsRecordOnce) {
    PropertySet& parent = Make("parent.prop");
    PropertySet& c1 = Make("c1.prop");
    PropertySet& c2 = Make("c2.prop");
    const int before = Info(0)->mLockCount.load();
    ASSERT_TRUE(c1.AddParent(H(0)));
    EXPECT_EQ(Info(0)->mLockCount.load(), before + 1);
    ASSERT_TRUE(c2.AddParent(H(0)));
    EXPECT_EQ(Info(0)->mLockCount.load(), before + 1);
    EXPECT_EQ(parent.GetHandleObjectInfo(), Info(0));
    c1.RemoveParent(H(0));
    EXPECT_EQ(Info(0)->mLockCount.load(), before + 1);
    c2.ClearParents();
    EXPECT_EQ(Info(0)->mLockCount.load(), before);
    EXPECT_TRUE(parent.GetChildList().empty());
}

TEST_F(PropertySetParentsTest, RemoveParentOptionsRemoveOnlyKeysThatParentIntroduced) {
    PropertySet& c = Make("c.prop");
    PropertySet& p = Make("p.prop");
    PropertySet& g = Make("g.prop");
    PropertySet& other = Make("other.prop");
    const Symbol fromP("from p"), fromG("from g"), own("own");
    p.SetKeyValue<int32_t>(fromP, 1);
    g.SetKeyValue<int32_t>(fromG, 2);
    ASSERT_TRUE(p.AddParent(H(2)));
    ASSERT_TRUE(c.AddParent(H(1)));
    for (const Symbol& key : {fromP, fromG, own}) c.SetKeyValue<int32_t>(key, 9);

    EXPECT_TRUE(c.GetPropertySetKeyIsIntroducedFrom(fromP).EqualTo(H(1)));
    EXPECT_TRUE(c.GetPropertySetKeyIsIntroducedFrom(fromG).EqualTo(H(2)));
    EXPECT_TRUE(c.GetPropertySetKeyIsIntroducedFrom(own).EqualTo(H(0)));
    EXPECT_TRUE(c.GetPropertySetKeyIsIntroducedFrom(Symbol("nobody")).IsEmpty());

    c.ClearModifiedFlags();
    c.RemoveParent(H(3), PropertySet::eRemoveIntroducedKeys);  // not a parent
    EXPECT_EQ(c.GetNumKeys(false), 3);
    EXPECT_EQ(c.GetModifiedFlags(), 0u);

    c.RemoveParent(H(1), PropertySet::eKeepLocalKeys);
    EXPECT_EQ(c.GetNumKeys(false), 3);
    ASSERT_TRUE(c.AddParent(H(1)));
    c.ClearModifiedFlags();
    c.RemoveParent(H(1), PropertySet::eRemoveIntroducedKeys2);
    EXPECT_FALSE(c.ExistKey(fromP, false));
    EXPECT_TRUE(c.ExistKey(fromG, false));
    EXPECT_TRUE(c.ExistKey(own, false));
    EXPECT_EQ(c.GetModifiedFlags() & (PropertySet::eModKeyRemoved | PropertySet::eModParentRemoved),
              PropertySet::eModKeyRemoved | PropertySet::eModParentRemoved);
    (void)other;
}

TEST_F(PropertySetParentsTest, ClearParentsRecordsItsReason) {
    PropertySet& s = Make("s.prop");
    Make("p.prop");
    s.ClearParents();
    EXPECT_EQ(s.GetModifiedFlags(), 0u);
    struct Case {
        PropertySet::eClearContext context;
        uint32_t reason;
    };
    for (const Case& c : {Case{PropertySet::eClearNormal, 0x20u}, Case{PropertySet::eClearDestructor, 0x120u}}) {
        ASSERT_TRUE(s.AddParent(H(1)));
        s.ClearModifiedFlags();
        s.ClearParents(c.context);
        EXPECT_EQ(s.GetModifiedFlags(), c.reason);
        EXPECT_TRUE(mSets[1]->GetChildList().empty());
    }
}

TEST_F(PropertySetParentsTest, MoveParentToFrontKeepsTheBackLink) {
    PropertySet& s = Make("s.prop");
    PropertySet& a = Make("a.prop");
    PropertySet& b = Make("b.prop");
    PropertySet& m = Make("m.prop");
    for (size_t i = 1; i <= 3; ++i) ASSERT_TRUE(s.AddParent(H(i)));
    s.ClearModifiedFlags();
    EXPECT_TRUE(s.MoveParentToFront(H(3)));
    EXPECT_EQ(Parents(s), (std::vector<PropertySet*>{&m, &a, &b}));
    EXPECT_EQ(s.GetModifiedFlags(), 0u);
    EXPECT_FALSE(s.MoveParentToFront(H(0)));
    EXPECT_FALSE(s.MoveParentToFront(Handle<PropertySet>()));
    // The moved element still unlinks its entry in m's child list.
    s.RemoveParent(H(3));
    EXPECT_TRUE(m.GetChildList().empty());
}

TEST_F(PropertySetParentsTest, DestroyingEitherSideUnlinksTheOther) {
    PropertySet& c = Make("c.prop");
    auto parent = std::make_unique<PropertySet>();
    HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol("gone.prop")), SetType(), parent.get());
    Handle<PropertySet> h(info);
    parent->SetKeyValue<int32_t>(kKey, 1);
    ASSERT_TRUE(c.AddParent(h));
    auto child = std::make_unique<PropertySet>();
    ASSERT_TRUE(child->AddParent(h));
    child.reset();
    EXPECT_EQ(parent->GetChildList().size(), 1u);
    c.ClearModifiedFlags();
    parent.reset();
    EXPECT_EQ(c.GetNumParents(), 0);
    EXPECT_EQ(c.GetModifiedFlags(), PropertySet::eModParentRemoved);
    info->mpObject.store(nullptr);
    EXPECT_FALSE(c.ExistKey(kKey, true));
}

TEST_F(PropertySetParentsTest, PostLoadRegistersResolvableParentsAndLeavesOutCycles) {
    PropertySet& a = Make("a.prop");
    PropertySet& b = Make("b.prop");
    PropertySet& p = Make("p.prop");
    // As read from a file: elements not registered yet; the first names nothing loadable.
    HandleObjectInfo* unnamed = HandleObjectInfo::Alloc(ResourceAddress(), SetType(), nullptr);
    PropertySet::ParentInfo first;
    first.mhParent = Handle<PropertySet>(unnamed);
    PropertySet::ParentInfo second;
    second.mhParent = H(2);
    a.mParentList.push_back(first);
    a.mParentList.push_back(second);
    a.PostLoad();
    ASSERT_EQ(a.GetNumParents(), 2);
    EXPECT_FALSE(a.GetParentList().front().mbChildRegistered);
    EXPECT_TRUE(a.GetParentList().back().mbChildRegistered);
    EXPECT_TRUE(p.IsMyChild(&a));
    a.PostLoad();  // registered elements stay as they are
    EXPECT_EQ(p.GetChildList().size(), 1u);

    // b inherits from a; a file then names b as a's parent.
    ASSERT_TRUE(b.AddParent(H(0)));
    PropertySet::ParentInfo loop;
    loop.mhParent = H(1);
    a.mParentList.push_back(loop);
    // Searches end although the graph has a cycle.
    EXPECT_FALSE(b.ExistKey(kKey, true));
    EXPECT_EQ(b.GetBlindKeyValue(kKey, true), nullptr);
    EXPECT_EQ(b.GetKeyValuePtr<int32_t>(kKey), nullptr);
    EXPECT_TRUE(b.GetPropertySetKeyIsIntroducedFrom(kKey).IsEmpty());
    Make("x.prop");
    EXPECT_FALSE(b.IsMyParent(H(3), true));

    struct Sink {
        std::vector<std::string> mLines;
        void OnLine(const TextBuffer::Line& line) {
            if (line.mpCategory != nullptr && std::string(line.mpCategory) == "PropertySet") mLines.push_back(line.GetText());
        }
    };
    ConsoleBase console;
    Sink sink;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<Sink, void(const TextBuffer::Line&)>(&sink, &Sink::OnLine));
    ConsoleBase::pgCon = &console;
    a.PostLoad();
    ConsoleBase::pgCon = nullptr;
    EXPECT_EQ(a.GetNumParents(), 2);
    EXPECT_FALSE(a.IsMyParent(H(1), false));
    EXPECT_FALSE(b.IsMyChild(&a));
    ASSERT_EQ(sink.mLines.size(), 1u);
    EXPECT_NE(sink.mLines[0].find(std::to_string(Symbol("b.prop").mCrc64)), std::string::npos);
}

TEST_F(PropertySetParentsTest, GetHandleMakesOneRecordAndTheDestructorInvalidatesIt) {
    auto set = std::make_unique<PropertySet>();
    Handle<PropertySet> h = set->GetHandle();
    HandleObjectInfo* info = h.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_NE(set->mPropertyFlags.mFlags & static_cast<int32_t>(PropertySet::eOwnHandleInfo), 0);
    EXPECT_EQ(set->GetHandle().GetHandleObjectInfo(), info);
    EXPECT_EQ(h.GetObject(), set.get());

    // Someone else still holds the record: the set's name is freed and the record becomes a failed load.
    const Symbol oldName = info->mObjectName;
    set.reset();
    EXPECT_EQ(info->mpObject.load(), nullptr);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eLoaded));
    bool renamed = false;
    for (int n = 1; n <= 1000 && !renamed; ++n)
        renamed = info->mObjectName == oldName.AsConcat("_INVALID_").AsConcat((std::to_string(n) + ".prop").c_str());
    EXPECT_TRUE(renamed);
    EXPECT_EQ(info->mHandleCount.load(), 2);  // the cache's and h's

    // Nobody else holds it: the record just goes with the set.
    const int records = HandleObjectInfoCache::smSingleton->GetNumObjects();
    auto quiet = std::make_unique<PropertySet>();
    quiet->GetHandle();
    EXPECT_EQ(HandleObjectInfoCache::smSingleton->GetNumObjects(), records + 1);
    quiet.reset();
    EXPECT_EQ(HandleObjectInfoCache::smSingleton->GetNumObjects(), records);
}

TEST_F(PropertySetParentsTest, AParentsKeysAreMarkedAndItsEmbeddedSetsLinked) {
    PropertySet& c = Make("c.prop");
    PropertySet& p = Make("p.prop");
    const Symbol sub("sub");
    p.SetKeyValue<PropertySet>(sub, PropertySet());
    c.SetKeyValue<PropertySet>(sub, PropertySet());
    PropertySet* theirs = p.GetKeyValuePtr<PropertySet>(sub);
    PropertySet* ours = c.GetKeyValuePtr<PropertySet>(sub);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(ours, nullptr);
    theirs->SetKeyValue<int32_t>(kKey, 5);
    theirs->mPropertyFlags.mFlags |= static_cast<int32_t>(PropertySet::eEmbeddedSet);

    c.ClearModifiedFlags();
    ASSERT_TRUE(c.AddParent(H(1), true, true, false, true));
    EXPECT_EQ(c.GetModifiedFlags(), PropertySet::eModParentAdded | PropertySet::eModValueChanged);
    ASSERT_EQ(ours->GetNumParents(), 1);
    EXPECT_TRUE(ours->HasEmbeddedParent());
    EXPECT_FALSE(c.HasEmbeddedParent());
    int32_t value = 0;
    EXPECT_TRUE(ours->GetKeyValue(kKey, value));
    EXPECT_EQ(value, 5);

    c.RemoveParent(H(1), PropertySet::eKeepLocalKeys, true);
    EXPECT_EQ(ours->GetNumParents(), 0);
    EXPECT_TRUE(theirs->GetChildList().empty());
}

}  // namespace
