#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "containers/Set.h"
#include "foundation/math/Quaternion.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

const Symbol kKey("key");
const Symbol kOther("other");

// Records every value it is called with; `then` runs after recording (to change keys, remove callbacks...).
struct Listener {
    std::string name;
    std::vector<std::string>* log = nullptr;
    std::vector<int32_t> seen;
    std::function<void(int32_t)> then;

    void OnInt(int32_t value) {
        seen.push_back(value);
        if (log) log->push_back(name);
        if (then) then(value);
    }
    void OnQuaternion(const Quaternion& q) { OnInt(static_cast<int32_t>(q.w)); }
    void OnFloat(float f) { OnInt(f != f ? -1000 : static_cast<int32_t>(f * 10)); }
    void OnVector3(const Vector3& v) { OnInt(static_cast<int32_t>(v.z * 1000.0f)); }
};

Listener Named(const char* name, std::vector<std::string>& log) {
    Listener listener;
    listener.name = name;
    listener.log = &log;
    return listener;
}

using IntMethod = MethodOptimizedImpl<Listener, void(int32_t)>;

FunctionBase* Follow(Listener& listener) { return new IntMethod(&listener, &Listener::OnInt); }

class PropertySetCallbacksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Meta::MetaEquivalence_InitializeIntrinsics(); }
    void TearDown() override {
        PropertySet::sCallCallbacksOnUnchangedSets = false;
        for (auto& set : mSets)
            if (set) set->ClearParents();
        mHandles.clear();
        for (HandleObjectInfo* info : mInfos) {
            info->mpObject.store(nullptr);
            info->ModifyHandleCount(-1);
        }
        mSets.clear();
        EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
        PropertySet::smModifiedPropertySetList.clear();
    }

    // A new set and the handle that names it (handle i belongs to the i-th set made).
    PropertySet& Make(const char* name) {
        mSets.push_back(std::make_unique<PropertySet>());
        PropertySet* set = mSets.back().get();
        HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol(name)),
                                                         MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), set);
        info->ModifyHandleCount(1);
        mInfos.push_back(info);
        mHandles.emplace_back(std::make_unique<Handle<PropertySet> >(info));
        return *set;
    }
    const Handle<PropertySet>& H(size_t index) const { return *mHandles[index]; }
    // Destroys the i-th set while its handle record stays (it then names nothing).
    void Destroy(size_t index) {
        mInfos[index]->mpObject.store(nullptr);
        mSets[index].reset();
    }

    std::vector<std::unique_ptr<PropertySet> > mSets;
    std::vector<HandleObjectInfo*> mInfos;
    std::vector<std::unique_ptr<Handle<PropertySet> > > mHandles;
};

TEST_F(PropertySetCallbacksTest, WritesAreCoalescedIntoOneCallWithTheLastValue) {
    PropertySet& set = Make("set.prop");
    Listener listener;
    ASSERT_TRUE(set.AddCallbackBase(kKey, Follow(listener)));

    set.SetKeyValue<int32_t>(kKey, 1);
    set.SetKeyValue<int32_t>(kKey, 2);
    set.SetKeyValue<int32_t>(kKey, 3);
    set.SetKeyValue<int32_t>(kOther, 9);  // followed by nobody
    EXPECT_TRUE(listener.seen.empty());
    EXPECT_EQ(PropertySet::smModifiedPropertySetList.size(), 1u);

    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(listener.seen, std::vector<int32_t>{3});
    EXPECT_FALSE(set.IsMemberOfModifiedList());
    EXPECT_EQ(set.GetModifiedFlags(), 0u);

    // A key that no callback follows queues nothing.
    set.SetKeyValue<int32_t>(kOther, 10);
    EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
    // An equal write is no change unless the preference asks for callbacks on unchanged writes.
    set.SetKeyValue<int32_t>(kKey, 3);
    EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
}

TEST_F(PropertySetCallbacksTest, ParentChangeReachesChildUnlessChildHoldsTheKey) {
    PropertySet& parent = Make("parent.prop");
    PropertySet& child = Make("child.prop");
    PropertySet& grandchild = Make("grandchild.prop");
    ASSERT_TRUE(child.AddParent(H(0)));
    ASSERT_TRUE(grandchild.AddParent(H(1)));
    std::vector<std::string> order;
    Listener p = Named("parent", order), c = Named("child", order), g = Named("grandchild", order);
    parent.AddCallbackBase(kKey, Follow(p));
    child.AddCallbackBase(kKey, Follow(c));
    grandchild.AddCallbackBase(kKey, Follow(g));

    parent.SetKeyValue<int32_t>(kKey, 5);
    PropertySet::UpdatePropertyChanges();
    // The inheriting sets were queued first, so their callbacks run first.
    EXPECT_EQ(order, (std::vector<std::string>{"grandchild", "child", "parent"}));
    EXPECT_EQ(c.seen, std::vector<int32_t>{5});
    EXPECT_EQ(g.seen, std::vector<int32_t>{5});

    // Once the child holds the key, the parent's changes stop at the child, grandchild included.
    child.SetKeyValue<int32_t>(kKey, 7);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(c.seen, (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(g.seen, (std::vector<int32_t>{5, 7}));  // the grandchild sees the child's value
    order.clear();
    parent.SetKeyValue<int32_t>(kKey, 6);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(order, std::vector<std::string>{"parent"});
    EXPECT_EQ(p.seen, (std::vector<int32_t>{5, 6}));
}

// A set marking a key it only inherits is its own source: its callback runs, but the sets below get the key
// from the holder above, which did not change.
TEST_F(PropertySetCallbacksTest, MarkingAnInheritedKeyStopsBelowTheMarkedSet) {
    PropertySet& holder = Make("holder.prop");
    PropertySet& marked = Make("marked.prop");
    PropertySet& below = Make("below.prop");
    ASSERT_TRUE(marked.AddParent(H(0)));
    ASSERT_TRUE(below.AddParent(H(1)));
    holder.SetKeyValue<int32_t>(kKey, 3);
    Listener m, b;
    marked.AddCallbackBase(kKey, Follow(m));
    below.AddCallbackBase(kKey, Follow(b));

    marked.MarkKeyModified(kKey);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(m.seen, std::vector<int32_t>{3});
    EXPECT_TRUE(b.seen.empty());
}

// A callback run at once by one child may give the shared parent another supplier of the key before the
// change reaches the next child: that child is then not told, its key now coming from elsewhere.
TEST_F(PropertySetCallbacksTest, AChangeStopsAtAChildWhoseSupplierAnImmediateSiblingReplaced) {
    PropertySet& top = Make("top.prop");
    PropertySet& middle = Make("middle.prop");
    PropertySet& first = Make("first.prop");
    PropertySet& second = Make("second.prop");
    PropertySet& front = Make("front.prop");
    ASSERT_TRUE(middle.AddParent(H(0)));
    ASSERT_TRUE(first.AddParent(H(1)));
    ASSERT_TRUE(second.AddParent(H(1)));
    front.SetKeyValue<int32_t>(kKey, 8);
    top.SetKeyValue<int32_t>(kKey, 1);
    PropertySet::UpdatePropertyChanges();

    first.mPropertyFlags.mFlags |= PropertySet::eImmediateCallbacks;
    Listener f, s;
    // The front parent goes before the top one: it supplies the key to the middle set and below.
    f.then = [&](int32_t) { middle.AddParent(H(4), false, true, true, false); };
    first.AddCallbackBase(kKey, Follow(f));
    second.AddCallbackBase(kKey, Follow(s));

    top.SetKeyValue<int32_t>(kKey, 2);
    EXPECT_EQ(f.seen, std::vector<int32_t>{2});
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(s.seen.empty());
    int32_t value = 0;
    EXPECT_TRUE(second.GetKeyValue<int32_t>(kKey, value));
    EXPECT_EQ(value, 8);
}

TEST_F(PropertySetCallbacksTest, ASetReachedTwiceThroughADiamondIsQueuedAndCalledOnce) {
    PropertySet& grand = Make("grand.prop");
    PropertySet& left = Make("left.prop");
    PropertySet& right = Make("right.prop");
    PropertySet& child = Make("child.prop");
    ASSERT_TRUE(left.AddParent(H(0)));
    ASSERT_TRUE(right.AddParent(H(0)));
    ASSERT_TRUE(child.AddParent(H(1)));
    ASSERT_TRUE(child.AddParent(H(2)));
    Listener listener;
    child.AddCallbackBase(kKey, Follow(listener));

    grand.SetKeyValue<int32_t>(kKey, 4);
    EXPECT_EQ(PropertySet::smModifiedPropertySetList.size(), 1u);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(listener.seen, std::vector<int32_t>{4});
}

TEST_F(PropertySetCallbacksTest, ACallbackThatRewritesItsOwnKeyRunsTenTimes) {
    for (const bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "immediate" : "deferred");
        PropertySet& set = Make(immediate ? "immediate.prop" : "deferred.prop");
        if (immediate) set.mPropertyFlags.mFlags |= PropertySet::eImmediateCallbacks;
        Listener listener;
        listener.then = [&set](int32_t v) { set.SetKeyValue<int32_t>(kKey, v + 1); };
        set.AddCallbackBase(kKey, Follow(listener));

        set.SetKeyValue<int32_t>(kKey, 0);
        if (!immediate) {
            EXPECT_TRUE(listener.seen.empty());
            EXPECT_EQ(set.ProcessModifications(false), 10);
        }
        ASSERT_EQ(listener.seen.size(), 10u);
        EXPECT_EQ(listener.seen.back(), 9);
        // The eleventh change is dropped, not left queued.
        EXPECT_FALSE(set.IsMemberOfModifiedList());
        EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
        EXPECT_EQ(set.ProcessModifications(false), 0);
    }
}

TEST_F(PropertySetCallbacksTest, ImmediateSetCallsInsideTheWriteThenItsChildren) {
    PropertySet& parent = Make("parent.prop");
    PropertySet& child = Make("child.prop");
    ASSERT_TRUE(child.AddParent(H(0)));
    parent.mPropertyFlags.mFlags |= PropertySet::eImmediateCallbacks;
    std::vector<std::string> order;
    Listener p = Named("parent", order), c = Named("child", order);
    parent.AddCallbackBase(kKey, Follow(p));
    child.AddCallbackBase(kKey, Follow(c));

    parent.SetKeyValue<int32_t>(kKey, 4);
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "child"}));
    EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
}

// A key that a write creates reaches the family below with its value. In a deferred family each set records
// the creation and the value and each callback runs once. An immediate set runs, inside the write, what waited
// below it while the new key was still empty, and only then the new key's callbacks.
TEST_F(PropertySetCallbacksTest, ANewKeyReachesTheSetsBelowOnceWithItsValue) {
    struct Case {
        const char* name;
        bool immediateMiddle;
        std::vector<std::string> inWrite;
        std::vector<std::string> afterUpdate;
    };
    const Case cases[] = {
        {"deferred", false, {}, {"bottom other", "bottom key", "middle"}},
        {"immediate middle", true, {"bottom other", "middle", "bottom key"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t first = mSets.size();
        PropertySet& top = Make((std::string(c.name) + " top.prop").c_str());
        PropertySet& middle = Make((std::string(c.name) + " middle.prop").c_str());
        PropertySet& bottom = Make((std::string(c.name) + " bottom.prop").c_str());
        ASSERT_TRUE(middle.AddParent(H(first)));
        ASSERT_TRUE(bottom.AddParent(H(first + 1)));
        if (c.immediateMiddle) middle.mPropertyFlags.mFlags |= PropertySet::eImmediateCallbacks;
        std::vector<std::string> order;
        Listener bottomOther = Named("bottom other", order), bottomKey = Named("bottom key", order),
                 m = Named("middle", order);
        bottom.AddCallbackBase(kOther, Follow(bottomOther));
        bottom.AddCallbackBase(kKey, Follow(bottomKey));
        middle.AddCallbackBase(kKey, Follow(m));
        bottom.SetKeyValue<int32_t>(kOther, 1);  // waits for the next update

        top.SetKeyValue<int32_t>(kKey, 4);
        EXPECT_EQ(order, c.inWrite);
        if (!c.immediateMiddle) {
            for (PropertySet* set : {&top, &middle, &bottom}) {
                EXPECT_EQ(set->GetModifiedFlags() & (PropertySet::eModKeyCreated | PropertySet::eModValueChanged),
                          PropertySet::eModKeyCreated | PropertySet::eModValueChanged);
            }
        }
        order.clear();
        PropertySet::UpdatePropertyChanges();
        EXPECT_EQ(order, c.afterUpdate);
        EXPECT_EQ(bottomKey.seen, std::vector<int32_t>{4});
        EXPECT_EQ(m.seen, std::vector<int32_t>{4});
    }
}

TEST_F(PropertySetCallbacksTest, RemovingTheLastCallbackRemovesTheNode) {
    PropertySet& set = Make("set.prop");
    Listener a, b;
    set.AddCallbackBase(kKey, Follow(a));
    set.AddCallbackBase(kKey, Follow(b));
    set.AddCallbackBase(kOther, Follow(a));
    EXPECT_EQ(set.GetKeyCallbacksList().mCount, 2);
    EXPECT_TRUE(set.HasCallback(kKey, nullptr));

    IntMethod likeA(&a, &Listener::OnInt), likeB(&b, &Listener::OnInt);
    EXPECT_TRUE(set.RemoveCallbackBase(kKey, &likeA));
    EXPECT_FALSE(set.RemoveCallbackBase(kKey, &likeA));
    EXPECT_TRUE(set.HasCallback(kKey, &likeB));
    EXPECT_FALSE(set.HasCallback(kKey, &likeA));
    EXPECT_TRUE(set.RemoveCallbackBase(kKey, &likeB));
    EXPECT_FALSE(set.HasCallback(kKey, nullptr));
    EXPECT_EQ(set.GetKeyCallbacksList().mCount, 1);
    EXPECT_FALSE(set.RemoveCallbackBase(Symbol("none"), &likeB));

    // A key needs no value to carry callbacks.
    EXPECT_TRUE(set.HasCallback(kOther, &likeA));
    EXPECT_FALSE(set.ExistKey(kOther, true));
}

TEST_F(PropertySetCallbacksTest, RemoveAllCallbacksTakesOnlyThatObjects) {
    PropertySet& set = Make("set.prop");
    Listener a, b;
    set.AddCallbackBase(kKey, Follow(a));
    set.AddCallbackBase(kKey, Follow(b));
    set.AddCallbackBase(kOther, Follow(a));
    set.AddCallbackBase(Symbol("third"), Follow(b));

    EXPECT_FALSE(set.RemoveAllCallbacks(&a, Symbol("third")));
    EXPECT_TRUE(set.RemoveAllCallbacks(&a, Symbol()));
    EXPECT_FALSE(set.RemoveAllCallbacks(&a, Symbol()));
    EXPECT_FALSE(set.HasCallback(kOther, nullptr));  // its node went with its only callback
    EXPECT_EQ(set.GetKeyCallbacksList().mCount, 2);

    set.SetKeyValue<int32_t>(kKey, 1);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(a.seen.empty());
    EXPECT_EQ(b.seen, std::vector<int32_t>{1});
}

// A set looks its first few nodes up in their list and indexes them from the eighth on: every key is found
// on both sides of that line, while nodes come and go and the keys are written.
TEST_F(PropertySetCallbacksTest, NodesAreFoundBelowAndAboveTheIndexLine) {
    PropertySet& set = Make("set.prop");
    constexpr int kKeys = 12;
    Listener listeners[kKeys];
    auto key = [](int i) { return Symbol(("k" + std::to_string(i)).c_str()); };
    auto writeAll = [&](int32_t base) {
        for (int i = 0; i < kKeys; ++i) set.SetKeyValue<int32_t>(key(i), base + i);
        PropertySet::UpdatePropertyChanges();
    };
    for (int i = 0; i < kKeys; ++i) {
        ASSERT_TRUE(set.AddCallbackBase(key(i), Follow(listeners[i])));
        // Each key so far is found, its node not doubled.
        for (int j = 0; j <= i; ++j) EXPECT_TRUE(set.HasCallback(key(j), nullptr)) << i << " " << j;
        EXPECT_EQ(set.GetKeyCallbacksList().mCount, i + 1);
    }
    writeAll(100);
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(listeners[i].seen, std::vector<int32_t>{100 + i}) << i;

    // Down to two nodes, then up again past the line.
    for (int i = 2; i < kKeys; ++i) EXPECT_TRUE(set.RemoveAllCallbacks(&listeners[i], key(i))) << i;
    EXPECT_EQ(set.GetKeyCallbacksList().mCount, 2);
    writeAll(200);
    EXPECT_EQ(listeners[1].seen, (std::vector<int32_t>{101, 201}));
    EXPECT_EQ(listeners[5].seen, std::vector<int32_t>{105});
    for (int i = kKeys - 1; i >= 2; --i) ASSERT_TRUE(set.AddCallbackBase(key(i), Follow(listeners[i])));
    writeAll(300);
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(listeners[i].seen.back(), 300 + i) << i;
    EXPECT_FALSE(set.HasCallback(Symbol("k99"), nullptr));
}

// Callbacks that change the callback lists of their own set while it is being walked; run under ASan
// these catch a node or function object freed while the walk still reads it.
TEST_F(PropertySetCallbacksTest, CallbacksMayRemoveThemselvesAndOthersWhileCalled) {
    struct Case {
        const char* name;
        // What the first callback on kKey does to the set.
        std::function<void(PropertySet&, Listener& first, Listener& second)> act;
        bool secondCalled;
        bool firstStays;
    };
    const std::vector<Case> cases = {
        {"removes itself",
         [](PropertySet& s, Listener& first, Listener&) {
             IntMethod like(&first, &Listener::OnInt);
             s.RemoveCallbackBase(kKey, &like);
         },
         true, false},
        {"removes the only callback of the next key",
         [](PropertySet& s, Listener&, Listener& second) {
             IntMethod like(&second, &Listener::OnInt);
             s.RemoveCallbackBase(kOther, &like);
         },
         false, true},
        {"removes every callback of its object",
         [](PropertySet& s, Listener& first, Listener&) { s.RemoveAllCallbacks(&first, Symbol()); }, true, false},
        {"clears every key and callback",
         [](PropertySet& s, Listener&, Listener&) { s.ClearKeys(true); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet& set = Make(c.name);
        Listener first, second;
        first.then = [&](int32_t) { c.act(set, first, second); };
        set.AddCallbackBase(kKey, Follow(first));
        set.AddCallbackBase(kOther, Follow(second));
        set.SetKeyValue<int32_t>(kKey, 1);
        set.SetKeyValue<int32_t>(kOther, 2);

        PropertySet::UpdatePropertyChanges();
        EXPECT_EQ(first.seen, std::vector<int32_t>{1});
        EXPECT_EQ(second.seen.size(), c.secondCalled ? 1u : 0u);
        // The emptied nodes are gone once the walk has ended.
        EXPECT_EQ(set.HasCallback(kKey, nullptr), c.firstStays);
        for (const PropertySet::KeyCallbacks* n = set.GetKeyCallbacksList().mpFirst; n; n = n->mpNext)
            EXPECT_GT(n->mCallbacks.GetNumCallbacks(), 0);

        set.SetKeyValue<int32_t>(kKey, 3);
        PropertySet::UpdatePropertyChanges();
        EXPECT_EQ(first.seen.size(), c.firstStays ? 2u : 1u);
    }
}

TEST_F(PropertySetCallbacksTest, EachCallbackGetsTheValueAsItIsWhenCalled) {
    PropertySet& set = Make("set.prop");
    Listener rewriter, reader;
    // A 16-byte value lives in a heap block that every write replaces.
    rewriter.then = [&set](int32_t) { set.SetKeyValue<Quaternion>(kKey, Quaternion(0.0f, 0.0f, 0.0f, 8.0f)); };
    set.SetKeyValue<Quaternion>(kKey, Quaternion(0.0f, 0.0f, 0.0f, 2.0f));
    using QuaternionMethod = MethodOptimizedImpl<Listener, void(const Quaternion&)>;
    set.AddCallbackBase(kKey, new QuaternionMethod(&reader, &Listener::OnQuaternion));
    set.AddCallbackBase(kKey, new QuaternionMethod(&rewriter, &Listener::OnQuaternion));
    set.AddCallbackBase(kKey, new QuaternionMethod(&reader, &Listener::OnQuaternion));

    set.ProcessKeyModification(kKey, nullptr);
    EXPECT_EQ(reader.seen, (std::vector<int32_t>{2, 8}));
    set.ProcessModifications(false);
}

TEST_F(PropertySetCallbacksTest, AChildDestroyedByASiblingsCallbackIsNotTold) {
    PropertySet& parent = Make("parent.prop");
    PropertySet& first = Make("first.prop");
    PropertySet& second = Make("second.prop");
    ASSERT_TRUE(first.AddParent(H(0)));
    ASSERT_TRUE(second.AddParent(H(0)));
    first.mPropertyFlags.mFlags |= PropertySet::eImmediateCallbacks;
    Listener destroyer, victim;
    destroyer.then = [this](int32_t) { Destroy(2); };
    first.AddCallbackBase(kKey, Follow(destroyer));
    second.AddCallbackBase(kKey, Follow(victim));

    parent.SetKeyValue<int32_t>(kKey, 1);  // first's callback runs inside the walk over parent's children
    EXPECT_EQ(destroyer.seen, std::vector<int32_t>{1});
    EXPECT_EQ(parent.GetChildList().size(), 1u);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(victim.seen.empty());
}

TEST_F(PropertySetCallbacksTest, CallAllCallbacksForAnObjectKeepsOthersPending) {
    PropertySet& parent = Make("parent.prop");
    PropertySet& set = Make("set.prop");
    ASSERT_TRUE(set.AddParent(H(0)));
    parent.SetKeyValue<int32_t>(kKey, 5);
    Listener mine, theirs;
    set.AddCallbackBase(kKey, Follow(mine));
    set.AddCallbackBase(kKey, Follow(theirs));
    set.AddCallbackBase(Symbol("missing"), Follow(mine));

    set.CallAllCallbacks(&mine);  // with the inherited value; the key without a value calls nothing
    EXPECT_EQ(mine.seen, std::vector<int32_t>{5});
    EXPECT_TRUE(theirs.seen.empty());

    set.SetKeyValue<int32_t>(kKey, 6);
    set.CallAllCallbacks(&mine);
    EXPECT_EQ(mine.seen, (std::vector<int32_t>{5, 6}));
    // The change stays pending for the other object's callback.
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(theirs.seen, std::vector<int32_t>{6});

    Set<void*> both;
    both.insert(&mine);
    both.insert(&theirs);
    set.CallAllCallbacks(both);
    EXPECT_EQ(mine.seen.size(), 4u);
    EXPECT_EQ(theirs.seen.size(), 2u);

    // Keys held by a generated set are not delivered by CallAllCallbacks.
    parent.mPropertyFlags.mFlags |= PropertySet::eGeneratedSet;
    set.RemoveKey(kKey);
    PropertySet::UpdatePropertyChanges();
    const size_t before = mine.seen.size();
    set.InternalCallAllCallbacks(nullptr, nullptr);
    EXPECT_EQ(mine.seen.size(), before);
}

TEST_F(PropertySetCallbacksTest, CallForObjectReportsOtherObjects) {
    PropertySet& set = Make("set.prop");
    Listener mine, theirs;
    CallbacksBase list;
    list.AddCallbackBase(Follow(mine));
    bool others = true;
    EXPECT_EQ(list.CallForObject(&mine, &set, kKey, others), 0);  // the set lacks the key
    EXPECT_FALSE(others);
    list.AddCallbackBase(Follow(theirs));
    set.SetKeyValue<int32_t>(kKey, 3);
    EXPECT_EQ(list.CallForObject(&mine, &set, kKey, others), 1);
    EXPECT_TRUE(others);
    EXPECT_EQ(mine.seen, std::vector<int32_t>{3});
    EXPECT_TRUE(theirs.seen.empty());
    EXPECT_EQ(list.CallForObjects(nullptr, &set, kKey, others), 0);
}

TEST_F(PropertySetCallbacksTest, UpdateStopsAfterItsBudget) {
    PropertySet& a = Make("a.prop");
    PropertySet& b = Make("b.prop");
    int calls = 0;
    // Each set's callback changes the other's followed key: they would keep each other queued forever.
    Listener la, lb;
    la.then = [&](int32_t v) {
        ++calls;
        b.SetKeyValue<int32_t>(kKey, v + 1);
    };
    lb.then = [&](int32_t v) {
        ++calls;
        a.SetKeyValue<int32_t>(kKey, v + 1);
    };
    a.AddCallbackBase(kKey, Follow(la));
    b.AddCallbackBase(kKey, Follow(lb));
    a.SetKeyValue<int32_t>(kKey, 0);
    b.SetKeyValue<int32_t>(kKey, 0);
    ASSERT_EQ(PropertySet::smModifiedPropertySetList.size(), 2u);

    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(calls, 300);
    EXPECT_EQ(PropertySet::smModifiedPropertySetList.size(), 1u);  // the rest waits for the next call
    a.RemoveFromModifiedList();
    b.RemoveFromModifiedList();
}

TEST_F(PropertySetCallbacksTest, PreferenceMakesEqualWritesCallBack) {
    PropertySet& preferences = Make("preferences.prop");
    PropertySet& set = Make("set.prop");
    const Symbol preference("Enable Callbacks For Unchanged Key Sets");
    PropertySet::Initialize(preferences);
    EXPECT_TRUE(preferences.HasCallback(preference, nullptr));
    EXPECT_FALSE(PropertySet::sCallCallbacksOnUnchangedSets);

    Listener listener;
    set.AddCallbackBase(kKey, Follow(listener));
    set.SetKeyValue<int32_t>(kKey, 1);
    preferences.SetKeyValue<bool>(preference, true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(PropertySet::sCallCallbacksOnUnchangedSets);
    set.SetKeyValue<int32_t>(kKey, 1);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(listener.seen, (std::vector<int32_t>{1, 1}));

    PropertySet::Shutdown(preferences);
    EXPECT_FALSE(preferences.HasCallback(preference, nullptr));
}

TEST_F(PropertySetCallbacksTest, KeyFunctionDrivesAnotherSetsKey) {
    PropertySet& source = Make("source.prop");
    PropertySet& target = Make("target.prop");
    std::unique_ptr<PropertyKeyFunction> probe(target.AllocateKeyFunction(kKey));
    std::unique_ptr<PropertyKeyFunction> otherKey(target.AllocateKeyFunction(kOther));
    EXPECT_FALSE(probe->Equals(*otherKey));
    EXPECT_EQ(probe->GetArg1MetaClassDescription(), nullptr);

    source.AddCallbackBase(kKey, target.AllocateKeyFunction(kKey));
    EXPECT_TRUE(source.HasCallback(kKey, probe.get()));
    source.SetKeyValue<int32_t>(kKey, 12);
    PropertySet::UpdatePropertyChanges();
    int32_t value = 0;
    EXPECT_TRUE(target.GetKeyValue(kKey, value, PropertySet::eSearchOwn));
    EXPECT_EQ(value, 12);
}

TEST_F(PropertySetCallbacksTest, AKeyRemovedByItsOwnCallbackIsGoneAfterwards) {
    PropertySet& set = Make("set.prop");
    Listener remover, after;
    remover.then = [&set](int32_t) { set.RemoveKey(kKey); };
    set.AddCallbackBase(kKey, Follow(remover));
    set.AddCallbackBase(kKey, Follow(after));
    set.SetKeyValue<int32_t>(kKey, 1);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(remover.seen, std::vector<int32_t>{1});
    EXPECT_EQ(after.seen, std::vector<int32_t>{1});  // the removal waits for the run to end
    EXPECT_FALSE(set.ExistKey(kKey, false));
    // The removal itself is a change of a followed key; delivering it calls nothing (no value).
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(remover.seen.size(), 1u);
}

// Delivery runs the pending keys in the order their callbacks were first added, whatever the order of the
// writes; a change made meanwhile to a later key is delivered in the same pass, one to an earlier key in the
// next pass.
TEST_F(PropertySetCallbacksTest, DeliveryFollowsCallbackOrderAndPicksUpChangesMadeMeanwhile) {
    PropertySet& set = Make("set.prop");
    std::vector<std::string> order;
    const Symbol a("a"), b("b"), c("c"), d("d");
    Listener la = Named("a", order), lb = Named("b", order), lc = Named("c", order), ld = Named("d", order);
    la.then = [&set, &c](int32_t value) {
        if (value == 1) set.SetKeyValue<int32_t>(c, 1);
    };
    ld.then = [&set, &a](int32_t) { set.SetKeyValue<int32_t>(a, 2); };
    for (auto [key, listener] : {std::pair{a, &la}, {b, &lb}, {c, &lc}, {d, &ld}})
        ASSERT_TRUE(set.AddCallbackBase(key, Follow(*listener)));
    set.SetKeyValue<int32_t>(d, 1);
    set.SetKeyValue<int32_t>(b, 1);
    set.SetKeyValue<int32_t>(a, 1);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "a"}));
    EXPECT_EQ(la.seen, (std::vector<int32_t>{1, 2}));
}

// The value a callback receives comes from the set's own key while it holds one, else from the parent that
// supplies it, as keys come and go and callbacks are removed and added again; with few keys and with many
// (the set indexes its keys from a count on).
TEST_F(PropertySetCallbacksTest, DeliveredValueFollowsOwnAndInheritedKeysAsTheyComeAndGo) {
    for (int fillers : {1, 40}) {
        SCOPED_TRACE(fillers);
        const size_t first = mSets.size();
        PropertySet& parent = Make(("parent " + std::to_string(fillers) + ".prop").c_str());
        PropertySet& child = Make(("child " + std::to_string(fillers) + ".prop").c_str());
        ASSERT_TRUE(child.AddParent(H(first)));
        parent.SetKeyValue<int32_t>(kKey, 1);
        Listener listener;
        ASSERT_TRUE(child.AddCallbackBase(kKey, Follow(listener)));
        for (int i = 0; i < fillers; ++i) child.SetKeyValue<int32_t>(Symbol(("filler " + std::to_string(i)).c_str()), i);
        auto step = [&](const std::function<void()>& change) {
            listener.seen.clear();
            change();
            PropertySet::UpdatePropertyChanges();
            return listener.seen;
        };
        using V = std::vector<int32_t>;
        EXPECT_EQ(step([&] { parent.SetKeyValue<int32_t>(kKey, 2); }), V{2});
        EXPECT_EQ(step([&] { child.SetKeyValue<int32_t>(kKey, 5); }), V{5});
        EXPECT_EQ(step([&] { parent.SetKeyValue<int32_t>(kKey, 3); }), V{});
        EXPECT_EQ(step([&] { child.RemoveKey(kKey); }), V{3});
        IntMethod like(&listener, &Listener::OnInt);
        ASSERT_TRUE(child.RemoveCallbackBase(kKey, &like));
        EXPECT_EQ(step([&] { child.SetKeyValue<int32_t>(kKey, 6); }), V{});
        ASSERT_TRUE(child.AddCallbackBase(kKey, Follow(listener)));
        EXPECT_EQ(step([&] { child.SetKeyValue<int32_t>(kKey, 7); }), V{7});
        EXPECT_EQ(step([&] {
                      child.ClearKeys(false);
                      parent.SetKeyValue<int32_t>(kKey, 4);
                  }),
                  V{4});
        EXPECT_EQ(step([&] { child.SetKeyValue<int32_t>(kKey, 8); }), V{8});

        // A callback that clears the keys of its set ends the run: the next callback has no value to read.
        Listener clearer, after;
        clearer.then = [&child](int32_t) { child.ClearKeys(false); };
        ASSERT_TRUE(child.RemoveCallbackBase(kKey, &like));
        ASSERT_TRUE(child.AddCallbackBase(kKey, Follow(clearer)));
        ASSERT_TRUE(child.AddCallbackBase(kKey, Follow(after)));
        child.SetKeyValue<int32_t>(kKey, 9);
        PropertySet::UpdatePropertyChanges();
        EXPECT_EQ(clearer.seen, V{9});
        EXPECT_EQ(after.seen, V{});
        child.ClearKeys(true);  // the listeners go with this scope
    }
}

// With a handle cache, so that an embedded set can be named by a handle (its own record) and be a parent.
class PropertySetCallbacksCacheTest : public PropertySetCallbacksTest {
protected:
    void SetUp() override {
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    void TearDown() override {
        PropertySetCallbacksTest::TearDown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::Destroy();
    }

    // A new set "holder.prop" (its index in `holderIndex`) holding an embedded set under kInner, whose kKey
    // is 1; the embedded set, or null.
    PropertySet* MakeHolderOfInner(size_t& holderIndex) {
        holderIndex = mSets.size();
        PropertySet& holder = Make("holder.prop");
        holder.SetKeyValue<PropertySet>(kInner, PropertySet());
        PropertySet* inner = holder.GetKeyValuePtr<PropertySet>(kInner, PropertySet::eSearchOwn);
        if (inner != nullptr) inner->SetKeyValue<int32_t>(kKey, 1);
        return inner;
    }
    static inline const Symbol kInner{"Inner"};
};

// A callback may destroy the set whose callbacks are running: an embedded set taken out of the set that
// holds it, by the removal of its key, by the holder's keys being cleared, by a new value in its place, or
// by the holder's own destruction. The set destroyed is either the one processed or the parent that supplies
// the followed key. Under ASan these catch the pass reading the freed set, key or callback node after the
// call; the callbacks of the sets that live on still run.
TEST_F(PropertySetCallbacksCacheTest, ACallbackMayDestroyTheSetItIsCalledFor) {
    // What the first callback does to the set that holds the embedded set (nothing given: destroys it).
    struct Way {
        const char* name;
        void (*act)(PropertySet& holder);
    };
    const Way ways[] = {
        {"removes it from its holder", [](PropertySet& holder) { holder.RemoveKey(kInner); }},
        {"clears its holder's keys", [](PropertySet& holder) { holder.ClearKeys(false); }},
        {"replaces it", [](PropertySet& holder) { holder.SetKeyValue<PropertySet>(kInner, PropertySet()); }},
        {"destroys its holder", nullptr},
    };
    // How the destroyed set is reached: its own callbacks, delivered later, at once inside the write, or
    // called now; or the callbacks of a set that inherits the key from it.
    enum Mode { eQueued, eImmediate, eCalledNow, eInherited };
    for (const Way& way : ways) {
        for (const Mode mode : {eQueued, eImmediate, eCalledNow, eInherited}) {
            SCOPED_TRACE(std::string(way.name) + ", mode " + std::to_string(mode));
            size_t holderIndex = 0;
            PropertySet* inner = MakeHolderOfInner(holderIndex);
            ASSERT_NE(inner, nullptr);
            PropertySet& holder = *mSets[holderIndex];
            PropertySet* watched = inner;
            if (mode == eInherited) {
                watched = &Make("child.prop");
                ASSERT_TRUE(watched->AddParent(inner->GetHandle()));
            }
            if (mode == eImmediate) inner->mPropertyFlags.mFlags |= PropertySet::eImmediateCallbacks;
            PropertySet& live = Make("live.prop");

            Listener destroyer, sameKey, otherKey, elsewhere;
            destroyer.then = [&](int32_t) {
                if (way.act != nullptr) {
                    way.act(holder);
                } else {
                    Destroy(holderIndex);
                }
            };
            watched->SetKeyValue<int32_t>(kOther, 3);
            watched->AddCallbackBase(kKey, Follow(destroyer));
            watched->AddCallbackBase(kKey, Follow(sameKey));
            watched->AddCallbackBase(kOther, Follow(otherKey));
            live.AddCallbackBase(kKey, Follow(elsewhere));

            live.SetKeyValue<int32_t>(kKey, 4);
            if (mode != eImmediate) watched->MarkKeyModified(kOther);
            inner->SetKeyValue<int32_t>(kKey, 2);
            if (mode == eCalledNow) watched->CallAllCallbacks(&destroyer);
            PropertySet::UpdatePropertyChanges();

            EXPECT_EQ(destroyer.seen, std::vector<int32_t>{2});
            EXPECT_TRUE(sameKey.seen.empty());  // the key went with its set
            EXPECT_EQ(otherKey.seen.size(), mode == eInherited ? 1u : 0u);
            EXPECT_EQ(elsewhere.seen, std::vector<int32_t>{4});
            EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
        }
    }
}

// A key whose only callback is one member function is delivered without the general set-up: that callback
// may still destroy the set it is called for, or remove its own key, and the pass stops touching what went.
TEST_F(PropertySetCallbacksCacheTest, ASoleMemberCallbackMayDestroyItsSetOrRemoveItsKey) {
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroys the set" : "removes its key");
        size_t holderIndex = 0;
        PropertySet* inner = MakeHolderOfInner(holderIndex);
        ASSERT_NE(inner, nullptr);
        inner->SetKeyValue<int32_t>(kOther, 1);
        Listener first, later;
        first.then = [&](int32_t) {
            if (destroy) {
                Destroy(holderIndex);
            } else {
                inner->RemoveKey(kKey);
            }
        };
        // Created first, so delivered first.
        inner->AddCallbackBase(kKey, Follow(first));
        inner->AddCallbackBase(kOther, Follow(later));
        PropertySet::UpdatePropertyChanges();
        inner->SetKeyValue<int32_t>(kOther, 3);
        inner->SetKeyValue<int32_t>(kKey, 2);
        PropertySet::UpdatePropertyChanges();

        EXPECT_EQ(first.seen, std::vector<int32_t>{2});
        EXPECT_EQ(later.seen, destroy ? std::vector<int32_t>{} : std::vector<int32_t>{3});
        if (!destroy) {
            EXPECT_FALSE(inner->ExistKey(kKey, false));
        }
        EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
    }
}

// Loader threads make and destroy sets of their own (a set being read and its embedded sets) while the main
// thread delivers changes through child walks, in passes whose callbacks destroy embedded sets. A set's
// destruction consults only its own thread's passes and child walks; run under ThreadSanitizer this catches
// a destruction reading the main thread's bookkeeping as it changes.
TEST_F(PropertySetCallbacksTest, SetsComeAndGoOnLoaderThreadsWhileChangesAreDelivered) {
    static const Symbol kInner("Inner");
    constexpr int kLoaderRounds = 400;
    constexpr int kMainRounds = 200;
    MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    Meta::MetaEquivalence_InitializeIntrinsics();

    std::vector<std::thread> loaders;
    for (int t = 0; t < 2; ++t) {
        loaders.emplace_back([] {
            for (int i = 0; i < kLoaderRounds; ++i) {
                PropertySet read;
                read.SetKeyValue<PropertySet>(kInner, PropertySet());
                if (PropertySet* inner = read.GetKeyValuePtr<PropertySet>(kInner, PropertySet::eSearchOwn))
                    inner->SetKeyValue<int32_t>(kKey, i);
                read.SetKeyValue<int32_t>(kOther, i);
            }
        });
    }

    PropertySet& parent = Make("parent.prop");
    PropertySet& child = Make("child.prop");
    ASSERT_TRUE(child.AddParent(H(0)));
    Listener watcher;
    child.AddCallbackBase(kOther, Follow(watcher));
    int destroyed = 0;
    for (int i = 0; i < kMainRounds; ++i) {
        parent.SetKeyValue<PropertySet>(kInner, PropertySet());
        PropertySet* inner = parent.GetKeyValuePtr<PropertySet>(kInner, PropertySet::eSearchOwn);
        ASSERT_NE(inner, nullptr);
        Listener destroyer;
        destroyer.then = [&](int32_t) {
            parent.RemoveKey(kInner);
            ++destroyed;
        };
        inner->AddCallbackBase(kKey, Follow(destroyer));
        inner->SetKeyValue<int32_t>(kKey, i + 1);
        parent.SetKeyValue<int32_t>(kOther, i + 1);  // told to the child through a child walk
        PropertySet::UpdatePropertyChanges();
    }
    for (std::thread& loader : loaders) loader.join();
    EXPECT_EQ(destroyed, kMainRounds);
    EXPECT_EQ(watcher.seen.size(), static_cast<size_t>(kMainRounds));
}

}  // namespace

namespace {

// Writes through the typed call (direct for a small plain value over an own key of its type) or through the
// general one.
struct Writer {
    bool general;
    template <class T>
    void operator()(PropertySet& set, const Symbol& key, T value) const {
        if (general) {
            set.SetKeyValueBlind(key, &value, MetaClassDescription_Typed<T>::GetMetaClassDescription(), true);
        } else {
            set.SetKeyValue<T>(key, value);
        }
    }
};

// A set inheriting "inherited" from its parent, holding enough own keys to be indexed, followed on enough keys
// for a callback index (four watched, five fillers); a child that is linked only where a case asks for it.
struct WriteRig {
    PropertySet* parent;
    PropertySet* set;
    PropertySet* child;
    const Handle<PropertySet>* setHandle;
    std::vector<std::string> log;
    Listener a, b, f, inherited, childA, filler;
};

const Symbol kA("a"), kB("b"), kF("f"), kInherited("inherited");

}  // namespace

TEST_F(PropertySetCallbacksTest, DirectAndGeneralWritesStoreRecordAndDeliverAlike) {
    using Run = void (*)(const Writer&, WriteRig&);
    struct Case {
        const char* name;
        Run run;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    static float sNan;
    sNan = nan;
    const Case cases[] = {
        {"own keys changed, coalesced, then written equal",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{2});
             w(*r.set, kA, int32_t{6});
             PropertySet::UpdatePropertyChanges();
             w(*r.set, kA, int32_t{6});
         }},
        {"inherited key becomes local", [](const Writer& w, WriteRig& r) { w(*r.set, kInherited, int32_t{7}); }},
        {"type change", [](const Writer& w, WriteRig& r) { w(*r.set, kA, 2.5f); }},
        {"float zero signs and NaN",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kF, -0.0f);
             PropertySet::UpdatePropertyChanges();
             w(*r.set, kF, sNan);
             PropertySet::UpdatePropertyChanges();
             w(*r.set, kF, sNan);
         }},
        {"change reaches a child",
         [](const Writer& w, WriteRig& r) {
             r.child->AddParent(*r.setHandle);
             w(*r.set, kA, int32_t{9});
         }},
        {"callback removed during delivery",
         [](const Writer& w, WriteRig& r) {
             r.a.then = [&r](int32_t) {
                 MethodOptimizedImpl<Listener, void(int32_t)> like(&r.b, &Listener::OnInt);
                 r.set->RemoveCallbackBase(kB, &like);
             };
             w(*r.set, kB, int32_t{4});
             w(*r.set, kA, int32_t{3});
         }},
        {"equal writes with the preference on",
         [](const Writer& w, WriteRig& r) {
             PropertySet::sCallCallbacksOnUnchangedSets = true;
             w(*r.set, kA, int32_t{1});
             w(*r.set, kF, 0.0f);
         }},
        // A written key's callbacks go, or are called for one object, before the change is delivered.
        {"callback removed after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{6});
             MethodOptimizedImpl<Listener, void(int32_t)> like(&r.a, &Listener::OnInt);
             r.set->RemoveCallbackBase(kA, &like);
             w(*r.set, kF, 1.5f);
         }},
        {"one object's callbacks called after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{6});
             r.set->CallAllCallbacks(static_cast<void*>(&r.a));
         }},
        {"more writes than one delivery usually sees",
         [](const Writer& w, WriteRig& r) {
             for (int32_t i = 0; i < 700; ++i) {
                 w(*r.set, i % 3 == 0 ? kB : kA, i);
                 w(*r.set, kF, static_cast<float>(i % 7));
             }
         }},
        {"write from a child's callback",
         [](const Writer& w, WriteRig& r) {
             r.child->AddParent(*r.setHandle);
             r.childA.then = [w, &r](int32_t v) { w(*r.set, kB, v + 1); };
             w(*r.set, kA, int32_t{9});
         }},
        // Changes waiting for delivery while the set changes shape: each row frees or edits what a waiting
        // change names (key records, callback nodes, function objects) before the delivery.
        {"key removed after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{6});
             r.set->RemoveKey(kA);
         }},
        {"key removed and written again before delivery",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             r.set->RemoveKey(kA);
             w(*r.set, kA, int32_t{6});
             w(*r.set, kA, int32_t{8});
         }},
        {"own keys cleared after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{6});
             r.set->ClearKeys(false);
             w(*r.set, kB, int32_t{7});
         }},
        {"keys and callbacks cleared after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{6});
             r.set->ClearKeys(true);
             r.set->AddCallbackBase(kB, Follow(r.b));
             w(*r.set, kB, int32_t{7});
         }},
        {"set cleared after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             r.set->Clear();
             r.set->AddCallbackBase(kB, Follow(r.b));
             w(*r.set, kB, int32_t{7});
         }},
        {"an object's callbacks removed after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{6});
             r.set->RemoveAllCallbacks(&r.a, Symbol());
         }},
        {"key delivered alone after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{6});
             r.set->ProcessKeyModification(kA, nullptr);
         }},
        {"second callback added after the write",
         [](const Writer& w, WriteRig& r) {
             w(*r.set, kA, int32_t{5});
             r.set->AddCallbackBase(kA, Follow(r.b));
         }},
        {"one of two callbacks removed after the write",
         [](const Writer& w, WriteRig& r) {
             r.set->AddCallbackBase(kA, Follow(r.b));
             w(*r.set, kA, int32_t{5});
             MethodOptimizedImpl<Listener, void(int32_t)> like(&r.a, &Listener::OnInt);
             r.set->RemoveCallbackBase(kA, &like);
         }},
        {"callback removes its own key",
         [](const Writer& w, WriteRig& r) {
             r.a.then = [&r](int32_t) { r.set->RemoveKey(kA); };
             w(*r.set, kA, int32_t{5});
             w(*r.set, kB, int32_t{6});
         }},
        {"callback replaces itself",
         [](const Writer& w, WriteRig& r) {
             r.a.then = [&r](int32_t) {
                 MethodOptimizedImpl<Listener, void(int32_t)> like(&r.a, &Listener::OnInt);
                 r.set->RemoveCallbackBase(kA, &like);
                 r.set->AddCallbackBase(kA, Follow(r.b));
             };
             w(*r.set, kA, int32_t{5});
             PropertySet::UpdatePropertyChanges();
             w(*r.set, kA, int32_t{6});
         }},
        {"write from another set's callback",
         [](const Writer& w, WriteRig& r) {
             r.childA.then = [w, &r](int32_t v) { w(*r.set, kB, v + 1); };
             w(*r.child, kA, int32_t{9});
         }},
    };
    int made = 0;
    // Everything a case leaves behind: the calls in order, each listener's values, the stored values.
    auto outcome = [&](const Case& c, bool general) {
        const std::string n = std::to_string(made++);
        WriteRig r;
        r.parent = &Make(("wp" + n + ".prop").c_str());
        r.set = &Make(("ws" + n + ".prop").c_str());
        r.setHandle = &H(mHandles.size() - 1);
        r.child = &Make(("wc" + n + ".prop").c_str());
        EXPECT_TRUE(r.set->AddParent(H(mHandles.size() - 3)));
        r.parent->SetKeyValue<int32_t>(kInherited, 3);
        for (int i = 0; i < 12; ++i) r.set->SetKeyValue<int32_t>(Symbol(("filler" + std::to_string(i)).c_str()), i);
        r.set->SetKeyValue<int32_t>(kA, 1);
        r.set->SetKeyValue<int32_t>(kB, 1);
        r.set->SetKeyValue<float>(kF, 0.0f);
        r.a = Named("a", r.log);
        r.b = Named("b", r.log);
        r.f = Named("f", r.log);
        r.inherited = Named("inherited", r.log);
        r.childA = Named("childA", r.log);
        r.set->AddCallbackBase(kA, Follow(r.a));
        r.set->AddCallbackBase(kB, Follow(r.b));
        r.set->AddCallbackBase(kF, new MethodOptimizedImpl<Listener, void(float)>(&r.f, &Listener::OnFloat));
        r.set->AddCallbackBase(kInherited, Follow(r.inherited));
        r.child->AddCallbackBase(kA, Follow(r.childA));
        for (int i = 0; i < 5; ++i) r.set->AddCallbackBase(Symbol(("filler" + std::to_string(i)).c_str()), Follow(r.filler));
        PropertySet::UpdatePropertyChanges();
        r.log.clear();

        c.run(Writer{general}, r);
        const std::string state = " | flags " + std::to_string(r.set->GetModifiedFlags()) + " queued " +
                                  std::to_string(PropertySet::smModifiedPropertySetList.size());
        PropertySet::UpdatePropertyChanges();
        PropertySet::sCallCallbacksOnUnchangedSets = false;
        std::string out = "calls";
        for (const std::string& call : r.log) out += " " + call;
        out += state;
        for (const Listener* l : {&r.a, &r.b, &r.f, &r.inherited, &r.childA}) {
            out += " |";
            for (int32_t v : l->seen) out += " " + std::to_string(v);
        }
        for (const Symbol& key : {kA, kB, kF, kInherited}) {
            const MetaClassDescription* type = r.set->GetKeyMetaClassDescription(key);
            const void* value = r.set->GetBlindKeyValue(key, true);
            uint32_t bits = 0;
            if (value != nullptr) std::memcpy(&bits, value, sizeof bits);
            out += " | " + std::string(type != nullptr ? type->mpTypeName : "none") + " " + std::to_string(bits) +
                   (r.set->ExistKey(key, false) ? " own" : " inherited");
        }
        // The listeners go with the rig: so do the callbacks that name them.
        r.set->ClearKeys(true);
        r.child->ClearKeys(true);
        return out;
    };
    for (const Case& c : cases) {
        const std::string direct = outcome(c, false);
        const std::string general = outcome(c, true);
        EXPECT_EQ(direct, general) << c.name;
        // Every case calls something; a case that called nothing would compare nothing.
        EXPECT_NE(direct.compare(0, 7, "calls |"), 0) << c.name << ": " << direct;
    }
}

// A direct write of a followed own key leaves the key's node unread: the key carries the stage mark until the
// change is delivered, and a second write of it before then adds nothing. (The rows of the table above rely
// on writes taking that path.)
TEST_F(PropertySetCallbacksTest, ADirectWriteStagesItsKeyUntilDelivery) {
    PropertySet& set = Make("staged.prop");
    Listener listener;
    for (int i = 0; i < 9; ++i) set.SetKeyValue<int32_t>(Symbol(("filler" + std::to_string(i)).c_str()), i);
    set.SetKeyValue<int32_t>(kKey, 0);
    ASSERT_TRUE(set.AddCallbackBase(kKey, Follow(listener)));
    PropertySet::UpdatePropertyChanges();
    const PropertySet::KeyInfo* info = set.GetKeyMap().Find(kKey.mCrc64);
    ASSERT_NE(info, nullptr);
    const auto staged = [info] { return (info->mFlags.mFlags & PropertySet::KeyInfo::eChangeStaged) != 0; };
    set.SetKeyValue<int32_t>(kKey, 1);
    EXPECT_TRUE(staged());
    set.SetKeyValue<int32_t>(kKey, 2);
    EXPECT_TRUE(set.IsMemberOfModifiedList());
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(staged());
    EXPECT_EQ(listener.seen, std::vector<int32_t>{2});
}

// A small math value is compared by its type's own Equivalent on the direct path too (Vector3: within a
// squared distance of 1e-8), and stages its change as a number does; the general write agrees.
TEST_F(PropertySetCallbacksTest, AVectorWriteIsComparedByItsOwnEquivalenceOnTheDirectPath) {
    static const Symbol kVector("vector");
    for (const bool general : {false, true}) {
        SCOPED_TRACE(general ? "general" : "direct");
        PropertySet& set = Make(general ? "vector_general.prop" : "vector_direct.prop");
        for (int i = 0; i < 9; ++i) set.SetKeyValue<int32_t>(Symbol(("filler" + std::to_string(i)).c_str()), i);
        set.SetKeyValue<Vector3>(kVector, Vector3(1.0f, 2.0f, 3.0f));
        Listener listener;
        ASSERT_TRUE(set.AddCallbackBase(kVector, new MethodOptimizedImpl<Listener, void(const Vector3&)>(
                                                     &listener, &Listener::OnVector3)));
        PropertySet::UpdatePropertyChanges();
        const PropertySet::KeyInfo* info = set.GetKeyMap().Find(kVector.mCrc64);
        ASSERT_NE(info, nullptr);
        const auto write = [&](const Vector3& v) {
            if (general) {
                set.SetKeyValueBlind(kVector, &v, MetaClassDescription_Typed<Vector3>::GetMetaClassDescription(), true);
            } else {
                set.SetKeyValue<Vector3>(kVector, v);
            }
        };
        write(Vector3(1.0f, 2.0f, 3.00001f));
        EXPECT_FALSE(set.IsMemberOfModifiedList());
        write(Vector3(1.0f, 2.0f, 4.0f));
        EXPECT_TRUE(set.IsMemberOfModifiedList());
        if (!general) {
            EXPECT_NE(info->mFlags.mFlags & PropertySet::KeyInfo::eChangeStaged, 0);
        }
        PropertySet::UpdatePropertyChanges();
        EXPECT_EQ(listener.seen, std::vector<int32_t>{4000});
        set.ClearKeys(true);
    }
}

// A class derived from a member-function callback that does more in its Call is called through that Call.
TEST_F(PropertySetCallbacksTest, ADerivedMemberCallbackIsCalledThroughItsOwnCall) {
    struct Counted : IntMethod {
        Counted(Listener* listener, int* calls) : IntMethod(listener, &Listener::OnInt), mpCalls(calls) {}
        void Call(void* value, const MetaClassDescription* type) override {
            ++*mpCalls;
            IntMethod::Call(value, type);
        }
        using IntMethod::Call;
        int* mpCalls;
    };
    PropertySet& set = Make("derived.prop");
    for (int i = 0; i < 9; ++i) set.SetKeyValue<int32_t>(Symbol(("filler" + std::to_string(i)).c_str()), i);
    Listener listener;
    int calls = 0;
    ASSERT_TRUE(set.AddCallbackBase(kKey, new Counted(&listener, &calls)));
    set.SetKeyValue<int32_t>(kKey, 4);
    PropertySet::UpdatePropertyChanges();
    set.SetKeyValue<int32_t>(kKey, 5);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(listener.seen, (std::vector<int32_t>{4, 5}));
}

// A set that goes while direct writes wait for delivery takes them along: nothing is called afterwards, the
// queue holds nothing of it, and a later set of the same shape delivers its own writes. Ten keys and ten
// followed keys, so that the set indexes both.
TEST_F(PropertySetCallbacksTest, ASetDestroyedWithWaitingDirectWritesLeavesNothingBehind) {
    Listener listener;
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy);
        auto set = std::make_unique<PropertySet>();
        std::vector<Symbol> keys;
        for (int i = 0; i < 10; ++i) {
            keys.emplace_back(("staged " + std::to_string(i)).c_str());
            set->SetKeyValue<int32_t>(keys.back(), 0);
            ASSERT_TRUE(set->AddCallbackBase(keys.back(), Follow(listener)));
        }
        PropertySet::UpdatePropertyChanges();
        listener.seen.clear();
        for (int round = 0; round < 3; ++round)
            for (int i = 9; i >= 0; --i) set->SetKeyValue<int32_t>(keys[i], 10 * round + i);
        EXPECT_TRUE(set->IsMemberOfModifiedList());
        if (destroy) set.reset();
        PropertySet::UpdatePropertyChanges();
        EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
        // Coalesced, in the order the callbacks were added.
        EXPECT_EQ(listener.seen, destroy ? std::vector<int32_t>{}
                                         : (std::vector<int32_t>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
        listener.seen.clear();
    }
}

// Many waiting changes spread over many sets, written against callback order, some sets going before
// delivery: every remaining set gets each key once, in the order its callbacks were added, and the gone
// sets' nodes are not touched.
TEST_F(PropertySetCallbacksTest, ManySetsWithManyWaitingChangesDeliverEachInCallbackOrder) {
    constexpr int kSets = 120, kKeys = 150;
    std::vector<Symbol> keys;
    for (int k = 0; k < kKeys; ++k) keys.emplace_back(("many " + std::to_string(k)).c_str());
    std::vector<std::unique_ptr<PropertySet>> sets;
    std::vector<Listener> listeners(kSets);
    for (int s = 0; s < kSets; ++s) {
        sets.push_back(std::make_unique<PropertySet>());
        for (int k = 0; k < kKeys; ++k) {
            sets[s]->SetKeyValue<int32_t>(keys[k], -1);
            ASSERT_TRUE(sets[s]->AddCallbackBase(keys[k], Follow(listeners[s])));
        }
    }
    PropertySet::UpdatePropertyChanges();
    for (Listener& l : listeners) l.seen.clear();
    for (int s = 0; s < kSets; ++s)
        for (int k = kKeys - 1; k >= 0; --k) sets[s]->SetKeyValue<int32_t>(keys[k], k);
    for (int s = 0; s < kSets; s += 7) sets[s].reset();
    PropertySet::UpdatePropertyChanges();
    std::vector<int32_t> inOrder(kKeys);
    for (int k = 0; k < kKeys; ++k) inOrder[k] = k;
    for (int s = 0; s < kSets; ++s)
        EXPECT_EQ(listeners[s].seen, s % 7 == 0 ? std::vector<int32_t>{} : inOrder) << "set " << s;
    EXPECT_TRUE(PropertySet::smModifiedPropertySetList.empty());
}
