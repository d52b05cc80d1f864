#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "containers/Set.h"
#include "foundation/math/Quaternion.h"
#include "foundation/text/String.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"

namespace {

// Sets reachable through handles: each owns a record naming it, with the set installed as its object.
class PropertySetQueriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaEquivalence_InitializeIntrinsics();
        Meta::MetaConvertFrom_InitializeIntrinsics();
    }
    void TearDown() override {
        for (auto& set : mSets) set->ClearParents();
        for (auto& set : mSets) set->mpHandleObjectInfo = nullptr;
        mHandles.clear();
        for (HandleObjectInfo* info : mInfos) {
            info->mpObject.store(nullptr);
            info->ModifyHandleCount(-1);
        }
        mSets.clear();
    }

    // A new set, the handle that names it, and the set knowing its own handle.
    PropertySet& Make(const char* name) {
        mSets.push_back(std::make_unique<PropertySet>());
        PropertySet* set = mSets.back().get();
        HandleObjectInfo* info =
            HandleObjectInfo::Alloc(ResourceAddress(Symbol(name)),
                                    MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), set);
        info->ModifyHandleCount(1);
        mInfos.push_back(info);
        mHandles.emplace_back(std::make_unique<Handle<PropertySet> >(info));
        set->SetHandleToSelf(info);
        return *set;
    }
    const Handle<PropertySet>& H(const PropertySet& set) const {
        for (size_t i = 0; i < mSets.size(); ++i)
            if (mSets[i].get() == &set) return *mHandles[i];
        static const Handle<PropertySet> none;
        return none;
    }
    // Links `child` to `parent` the way a loaded file would, without the cycle check of AddParent.
    void LinkUnchecked(PropertySet& child, PropertySet& parent) {
        auto [position, added] = parent.AddChild(&child, H(parent), false);
        ASSERT_TRUE(added);
        child._DoAddParent(H(parent), position, false);
    }

    std::vector<std::unique_ptr<PropertySet> > mSets;
    std::vector<HandleObjectInfo*> mInfos;
    std::vector<std::unique_ptr<Handle<PropertySet> > > mHandles;
};

const Symbol kA("a");
const Symbol kB("b");
const Symbol kC("c");
const Symbol kMissing("missing");
const Symbol kP2("p2 only");

Set<Symbol> SymbolSet(std::initializer_list<Symbol> keys) {
    Set<Symbol> set;
    set.insert(keys);
    return set;
}

int32_t IntOf(PropertySet& set, const Symbol& key,
              PropertySet::eParentSearchMode mode = PropertySet::eSearchParents) {
    int32_t value = -1;
    set.GetKeyValue(key, value, mode);
    return value;
}

TEST_F(PropertySetQueriesTest, ExistenceAndLocality) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    PropertySet& grand = Make("grand.prop");
    child.SetKeyValue<int32_t>(kA, 1);
    grand.SetKeyValue<int32_t>(kB, 2);
    ASSERT_TRUE(parent.AddParent(H(grand)));
    ASSERT_TRUE(child.AddParent(H(parent)));
    // An own key with an empty value exists too.
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    child.GetKeyInfo(kC, info, holder, PropertySet::eKeyCreate);

    struct Case {
        Symbol key;
        bool own, withParents, inParents, local;
    };
    const Case cases[] = {
        {kA, true, true, false, true},          // own only
        {kB, false, true, true, false},         // only a grandparent holds it
        {kC, true, true, false, true},          // own, empty value
        {kMissing, false, false, false, true},  // held nowhere counts as local
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.mCrc64);
        EXPECT_EQ(child.ExistKey(c.key, false), c.own);
        EXPECT_EQ(child.ExistKey(c.key, true), c.withParents);
        EXPECT_EQ(child.ExistParentKey(c.key), c.inParents);
        EXPECT_EQ(child.IsKeyLocal(c.key), c.local);
    }
}

TEST_F(PropertySetQueriesTest, SetTheValueIsRetrievedFrom) {
    PropertySet& child = Make("child.prop");
    PropertySet& first = Make("first.prop");
    PropertySet& second = Make("second.prop");
    PropertySet& grand = Make("grand.prop");
    child.SetKeyValue<int32_t>(kA, 1);
    second.SetKeyValue<int32_t>(kA, 2);
    grand.SetKeyValue<int32_t>(kB, 3);
    second.SetKeyValue<int32_t>(kB, 4);
    ASSERT_TRUE(first.AddParent(H(grand)));
    ASSERT_TRUE(child.AddParent(H(first)));
    ASSERT_TRUE(child.AddParent(H(second)));

    EXPECT_TRUE(child.GetPropertySetKeyValueIsRetrievedFrom(kA, true).EqualTo(H(child)));
    // Not counting the set itself: the parent that supplies the key it also holds.
    EXPECT_TRUE(child.GetPropertySetKeyValueIsRetrievedFrom(kA, false).EqualTo(H(second)));
    // Depth first: the first parent's grandparent before the second parent.
    EXPECT_TRUE(child.GetPropertySetKeyValueIsRetrievedFrom(kB, true).EqualTo(H(grand)));
    EXPECT_TRUE(child.GetPropertySetKeyValueIsRetrievedFrom(kMissing, true).IsEmpty());
}

TEST_F(PropertySetQueriesTest, KeyListsMergeTheParentsKeys) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    PropertySet& grand = Make("grand.prop");
    child.SetKeyValue<int32_t>(kA, 1);
    parent.SetKeyValue<int32_t>(kA, 2);
    parent.SetKeyValue<int32_t>(kB, 3);
    grand.SetKeyValue<int32_t>(kC, 4);
    ASSERT_TRUE(parent.AddParent(H(grand)));
    ASSERT_TRUE(child.AddParent(H(parent)));

    Set<Symbol> own;
    child.GetKeys(own, false);
    EXPECT_EQ(own, SymbolSet({kA}));
    Set<Symbol> all;
    child.GetKeys(all, true);
    EXPECT_EQ(all, SymbolSet({kA, kB, kC}));
    EXPECT_EQ(child.GetNumKeys(true), 4);  // a key held twice counts twice
}

// A cycle that did not pass AddParent (as a file could bring) must not make the walks run without end.
TEST_F(PropertySetQueriesTest, WalksEndOnAParentCycle) {
    PropertySet& a = Make("a.prop");
    PropertySet& b = Make("b.prop");
    a.SetKeyValue<int32_t>(kA, 1);
    b.SetKeyValue<int32_t>(kB, 2);
    ASSERT_TRUE(a.AddParent(H(b)));
    LinkUnchecked(b, a);

    Set<Symbol> keys;
    a.GetKeys(keys, true);
    EXPECT_EQ(keys, SymbolSet({kA, kB}));
    EXPECT_TRUE(a.ExistKey(kB, true));
    EXPECT_FALSE(a.ExistKey(kMissing, true));
    EXPECT_TRUE(a.GetPropertySetKeyValueIsRetrievedFrom(kMissing, false).IsEmpty());

    PropertySet target;
    target.ImportKeysValuesAndParents(a, true, false, Handle<PropertySet>(), true);
    EXPECT_EQ(target.GetNumKeys(false), 2);
    EXPECT_EQ(IntOf(target, kB), 2);

    PropertySet wanted;
    wanted.SetKeyValue<int32_t>(kMissing, 0);
    EXPECT_FALSE(a.ContainsAllKeys(wanted));
    EXPECT_TRUE(a.ImportNewKeysAndUpdateTypes(wanted));
}

TEST_F(PropertySetQueriesTest, IdenticalSets) {
    PropertySet& parent = Make("parent.prop");
    PropertySet& other = Make("other.prop");
    auto fill = [](PropertySet& set) {
        set.SetKeyValue<int32_t>(kA, 1);
        set.SetKeyValue<String>(kB, String("text"));
    };
    PropertySet x, y;
    fill(x);
    fill(y);
    EXPECT_TRUE(x.IsIdentical(y));
    EXPECT_TRUE(x.IsIdentical(x));

    y.SetKeyValue<String>(kB, String("other text"));
    EXPECT_FALSE(x.IsIdentical(y));
    y.SetKeyValue<String>(kB, String("text"));
    y.SetKeyValue<float>(kA, 1.0f);  // same key, another type
    EXPECT_FALSE(x.IsIdentical(y));
    y.SetKeyValue<int32_t>(kA, 1);
    y.SetKeyValue<int32_t>(kC, 1);  // one key more
    EXPECT_FALSE(x.IsIdentical(y));
    EXPECT_FALSE(y.IsIdentical(x));

    // Embedded sets are compared as sets.
    PropertySet inner;
    inner.SetKeyValue<int32_t>(kA, 1);
    x.SetKeyValue<PropertySet>(kMissing, inner);
    PropertySet z;
    fill(z);
    z.SetKeyValue<PropertySet>(kMissing, inner);
    EXPECT_TRUE(x.IsIdentical(z));
    PropertySet::KeyInfo* embedded;
    PropertySet* embeddedHolder;
    z.GetKeyInfo(kMissing, embedded, embeddedHolder, PropertySet::eKeyOwnOnly);
    ASSERT_NE(embedded, nullptr);
    static_cast<PropertySet*>(embedded->mValue.GetDataPtr())->SetKeyValue<int32_t>(kA, 2);
    EXPECT_FALSE(x.IsIdentical(z));
    x.RemoveKey(kMissing);

    // A generated set is only compared by its key count.
    PropertySet generated;
    generated.SetKeyValue<int32_t>(kA, 5);
    generated.SetKeyValue<int32_t>(kC, 6);
    generated.mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eGeneratedSet);
    EXPECT_TRUE(x.IsIdentical(generated));
    EXPECT_FALSE(x.IsIdentical(PropertySet()));

    // Keys with empty values are counted but not compared.
    PropertySet e1, e2;
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    e1.GetKeyInfo(kA, info, holder, PropertySet::eKeyCreate);
    e2.SetKeyValue<int32_t>(kA, 1);
    EXPECT_TRUE(e2.IsIdentical(e1));
    EXPECT_FALSE(e1.IsIdentical(e2));

    // Parent lists: the same parents in another order differ, and so do two registered children of one
    // parent (their places in its child list differ).
    PropertySet p1, p2;
    ASSERT_TRUE(p1.AddParent(H(parent)));
    ASSERT_TRUE(p1.AddParent(H(other)));
    ASSERT_TRUE(p2.AddParent(H(other)));
    ASSERT_TRUE(p2.AddParent(H(parent)));
    EXPECT_FALSE(p1.IsIdentical(p2));
    EXPECT_TRUE(p1.IsIdentical(p1));
    PropertySet c1, c2;
    ASSERT_TRUE(c1.AddParent(H(parent)));
    ASSERT_TRUE(c2.AddParent(H(parent)));
    EXPECT_FALSE(c1.IsIdentical(c2));
    for (PropertySet* set : {&p1, &p2, &c1, &c2}) set->ClearParents();
}

TEST_F(PropertySetQueriesTest, ContainsAllKeys) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<int32_t>(kB, 2);
    child.SetKeyValue<int32_t>(kA, 1);
    ASSERT_TRUE(child.AddParent(H(parent)));

    PropertySet wanted;
    wanted.SetKeyValue<int32_t>(kA, 0);
    wanted.SetKeyValue<float>(kB, 0.0f);  // inherited keys count, whatever their type
    EXPECT_TRUE(child.ContainsAllKeys(wanted));
    EXPECT_TRUE(child.ContainsAllKeys(PropertySet()));
    wanted.SetKeyValue<int32_t>(kC, 0);
    EXPECT_FALSE(child.ContainsAllKeys(wanted));

    // A key held with an empty value counts as missing.
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    child.GetKeyInfo(kC, info, holder, PropertySet::eKeyCreate);
    EXPECT_FALSE(child.ContainsAllKeys(wanted));
}

TEST_F(PropertySetQueriesTest, ImportOverwriteDecidesOnInheritedKeys) {
    PropertySet& target = Make("target.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<int32_t>(kA, 1);
    ASSERT_TRUE(target.AddParent(H(parent)));
    target.SetKeyValue<int32_t>(kB, 2);
    PropertySet source;
    source.SetKeyValue<int32_t>(kA, 10);
    source.SetKeyValue<int32_t>(kB, 20);
    source.SetKeyValue<int32_t>(kC, 30);
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    source.GetKeyInfo(kMissing, info, holder, PropertySet::eKeyCreate);  // empty: never copied

    target.ImportKeysValuesAndParents(source, false, false, Handle<PropertySet>(), false);
    EXPECT_FALSE(target.ExistKey(kA, false));  // inherited: left alone
    EXPECT_EQ(IntOf(target, kA), 1);
    EXPECT_EQ(IntOf(target, kB), 2);  // own: left alone
    EXPECT_EQ(IntOf(target, kC), 30);
    EXPECT_FALSE(target.ExistKey(kMissing, true));

    target.ImportKeysValuesAndParents(source, false, false, Handle<PropertySet>(), true);
    EXPECT_EQ(IntOf(target, kA, PropertySet::eSearchOwn), 10);  // now a local key
    EXPECT_EQ(IntOf(target, kB), 20);
    EXPECT_EQ(IntOf(parent, kA), 1);
    EXPECT_FALSE(target.ExistKey(kMissing, true));
}

TEST_F(PropertySetQueriesTest, ImportParentsAndTheirContents) {
    PropertySet& source = Make("source.prop");
    PropertySet& p1 = Make("p1.prop");
    PropertySet& p2 = Make("p2.prop");
    PropertySet& grand = Make("grand.prop");
    PropertySet& generatedParent = Make("generated.prop");
    source.SetKeyValue<int32_t>(kA, 1);
    p1.SetKeyValue<int32_t>(kA, 100);  // shadowed by the source's own key
    p1.SetKeyValue<int32_t>(kB, 2);
    grand.SetKeyValue<int32_t>(kC, 3);
    p2.SetKeyValue<int32_t>(kP2, 5);
    generatedParent.mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eGeneratedSet);
    ASSERT_TRUE(p1.AddParent(H(grand)));
    ASSERT_TRUE(source.AddParent(H(p1)));
    ASSERT_TRUE(source.AddParent(H(p2)));
    ASSERT_TRUE(source.AddParent(H(generatedParent)));

    PropertySet contents;
    contents.ImportKeysValuesAndParents(source, true, false, Handle<PropertySet>(), true);
    EXPECT_EQ(contents.GetNumParents(), 0);
    EXPECT_EQ(IntOf(contents, kA), 1);
    EXPECT_EQ(IntOf(contents, kB), 2);
    EXPECT_EQ(IntOf(contents, kC), 3);
    EXPECT_EQ(IntOf(contents, kP2), 5);

    // Adding parents: the source's own parents except the generated one; its parents' parents too when
    // their contents are imported as well.
    PropertySet linked;
    linked.ImportKeysValuesAndParents(source, false, true, Handle<PropertySet>(), true);
    EXPECT_EQ(linked.GetNumParents(), 2);
    EXPECT_TRUE(linked.IsMyParent(H(p1), false));
    EXPECT_TRUE(linked.IsMyParent(H(p2), false));
    EXPECT_FALSE(linked.IsMyParent(H(generatedParent), false));
    linked.ImportKeysValuesAndParents(source, false, true, Handle<PropertySet>(), true);  // no duplicates
    EXPECT_EQ(linked.GetNumParents(), 2);
    PropertySet deep;
    deep.ImportKeysValuesAndParents(source, true, true, Handle<PropertySet>(), true);
    EXPECT_EQ(deep.GetNumParents(), 3);
    EXPECT_TRUE(deep.IsMyParent(H(grand), false));

    // A filter lets through only the keys it knows and only itself as a parent.
    PropertySet filtered;
    filtered.ImportKeysValuesAndParents(source, true, true, H(p1), true);
    EXPECT_TRUE(filtered.ExistKey(kA, false));
    EXPECT_TRUE(filtered.ExistKey(kB, false));
    EXPECT_TRUE(filtered.ExistKey(kC, false));
    EXPECT_FALSE(filtered.ExistKey(kP2, true));
    EXPECT_EQ(filtered.GetNumParents(), 1);
    EXPECT_TRUE(filtered.IsMyParent(H(p1), false));

    // A generated source gives no keys, but its parents are still processed.
    source.mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eGeneratedSet);
    PropertySet fromGenerated;
    fromGenerated.ImportKeysValuesAndParents(source, false, true, Handle<PropertySet>(), true);
    EXPECT_EQ(fromGenerated.GetNumKeys(false), 0);
    EXPECT_EQ(fromGenerated.GetNumParents(), 2);
    for (PropertySet* set : {&linked, &deep, &filtered, &fromGenerated}) set->ClearParents();
}

TEST_F(PropertySetQueriesTest, ImportFromItselfChangesNothing) {
    PropertySet& set = Make("set.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<int32_t>(kB, 2);
    set.SetKeyValue<String>(kA, String("a value long enough to live on the heap, not in a small buffer"));
    ASSERT_TRUE(set.AddParent(H(parent)));
    set.ImportKeysValuesAndParents(set, true, true, Handle<PropertySet>(), true);
    const PropertySet& same = set;
    set = same;  // self-assignment through another name
    String text;
    EXPECT_TRUE(set.GetKeyValue(kA, text));
    EXPECT_EQ(text, String("a value long enough to live on the heap, not in a small buffer"));
    EXPECT_EQ(set.GetNumKeys(false), 1);
    EXPECT_EQ(set.GetNumParents(), 1);

    // A set imported into the set whose key holds it, under that same key.
    PropertySet outer;
    PropertySet inner;
    inner.SetKeyValue<String>(kA, String("a value long enough to live on the heap, not in a small buffer"));
    outer.SetKeyValue<PropertySet>(kA, inner);
    PropertySet* embedded = outer.GetKeyValuePtr<PropertySet>(kA);
    ASSERT_NE(embedded, nullptr);
    outer.ImportKeysValuesAndParents(*embedded, false, false, Handle<PropertySet>(), true);
    EXPECT_EQ(outer.GetKeyValuePtr<PropertySet>(kA), embedded);
    EXPECT_EQ(embedded->GetNumKeys(false), 1);
}

TEST_F(PropertySetQueriesTest, ImportNewKeysAndUpdateTypes) {
    PropertySet& target = Make("target.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<bool>(kB, true);
    ASSERT_TRUE(target.AddParent(H(parent)));
    target.SetKeyValue<bool>(kA, true);
    target.SetKeyValue<float>(Symbol("float"), 3.0f);
    target.SetKeyValue<int32_t>(kC, 5);
    PropertySet defaults;
    defaults.SetKeyValue<int32_t>(kA, 0);
    defaults.SetKeyValue<int32_t>(kB, 0);
    defaults.SetKeyValue<int32_t>(kC, 9);  // same type: the held value stays
    defaults.SetKeyValue<int32_t>(kMissing, 11);
    defaults.SetKeyValue<int32_t>(Symbol("float"), 2);

    EXPECT_TRUE(target.ImportNewKeysAndUpdateTypes(defaults));
    EXPECT_EQ(IntOf(target, kA, PropertySet::eSearchOwn), 1);
    EXPECT_EQ(IntOf(target, kB, PropertySet::eSearchOwn), 1);  // inherited bool: a converted local key
    // No conversion from float: the key still takes the new type, with its default value.
    EXPECT_EQ(IntOf(target, Symbol("float"), PropertySet::eSearchOwn), 0);
    EXPECT_EQ(IntOf(target, kC), 5);
    EXPECT_EQ(IntOf(target, kMissing, PropertySet::eSearchOwn), 11);
    bool b = false;
    EXPECT_TRUE(parent.GetKeyValue(kB, b));

    EXPECT_FALSE(target.ImportNewKeysAndUpdateTypes(defaults));
    defaults.mPropertyFlags.mFlags = static_cast<int32_t>(PropertySet::eGeneratedSet);
    defaults.SetKeyValue<int32_t>(Symbol("new"), 1);
    EXPECT_FALSE(target.ImportNewKeysAndUpdateTypes(defaults));
    EXPECT_FALSE(target.ExistKey(Symbol("new"), true));
}

TEST_F(PropertySetQueriesTest, RemoveRedundantKeys) {
    PropertySet& child = Make("child.prop");
    PropertySet& first = Make("first.prop");
    PropertySet& second = Make("second.prop");
    first.SetKeyValue<int32_t>(kA, 1);
    second.SetKeyValue<int32_t>(kA, 2);
    second.SetKeyValue<int32_t>(kB, 3);
    second.SetKeyValue<int32_t>(kC, 4);
    ASSERT_TRUE(child.AddParent(H(first)));
    ASSERT_TRUE(child.AddParent(H(second)));
    child.SetKeyValue<int32_t>(kA, 2);   // equals the second parent's value only
    child.SetKeyValue<int32_t>(kB, 30);  // differs
    child.SetKeyValue<int32_t>(kC, 4);   // equal, but a script holds it
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    child.GetKeyInfo(kC, info, holder, PropertySet::eKeyOwnOnly);
    info->mFlags.mFlags |= static_cast<int32_t>(PropertySet::KeyInfo::eScriptReference);
    child.SetKeyValue<int32_t>(kMissing, 0);  // no parent has it

    EXPECT_EQ(child.RemoveRedundantKeys(), 1);
    EXPECT_FALSE(child.ExistKey(kA, false));
    EXPECT_EQ(IntOf(child, kA), 1);  // now the first parent's value shows through
    EXPECT_EQ(child.GetNumKeys(false), 3);
    EXPECT_EQ(child.RemoveRedundantKeys(), 0);
}

// A parent holding the key with another type is not compared with it (the values have different layouts).
TEST_F(PropertySetQueriesTest, RemoveRedundantKeysComparesOnlyValuesOfOneType) {
    PropertySet& child = Make("child.prop");
    PropertySet& parent = Make("parent.prop");
    parent.SetKeyValue<Quaternion>(kA, Quaternion(1.0f, 2.0f, 3.0f, 4.0f));  // 16 bytes, on the heap
    parent.SetKeyValue<String>(kB, String("same"));
    ASSERT_TRUE(child.AddParent(H(parent)));
    child.SetKeyValue<String>(kA, String("a value long enough to live on the heap, not in a small buffer"));
    child.SetKeyValue<String>(kB, String("same"));
    EXPECT_EQ(child.RemoveRedundantKeys(), 1);
    EXPECT_TRUE(child.ExistKey(kA, false));
    EXPECT_FALSE(child.ExistKey(kB, false));
}

}  // namespace
