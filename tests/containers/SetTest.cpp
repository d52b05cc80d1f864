#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "containers/Map.h"
#include "containers/Set.h"
#include "RecordingMetaStream.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "TestElementTypes.h"

namespace {

using test_elements::Perform;
using test_elements::Controller;

class SetTest : public ::testing::Test {
protected:
    void SetUp() override { test_elements::InstallCoreOperations(); }
};

std::vector<int> Values(const Set<int>& set) {
    return std::vector<int>(set.begin(), set.end());
}

Set<int> Of(std::initializer_list<int> values) {
    Set<int> set;
    set.insert(values.begin(), values.end());
    return set;
}

struct CallbackCounter {
    int mRuns = 0;
    void OnChange(ContainerInterface*) { ++mRuns; }
};

TEST_F(SetTest, EditingByPosition) {
    struct Edit {
        const char* name;
        std::vector<int> start;
        void (*edit)(Set<int>&);
        std::vector<int> expected;
    };
    static int five = 5, seven = 7;
    const Edit edits[] = {
        {"remove -1", {4, 7}, [](Set<int>& s) { s.RemoveElement(-1); }, {4, 7}},
        {"remove count", {4, 7}, [](Set<int>& s) { s.RemoveElement(2); }, {4, 7}},
        {"remove 1", {4, 7}, [](Set<int>& s) { s.RemoveElement(1); }, {4}},
        {"add present", {4, 7}, [](Set<int>& s) { s.AddElement(0, nullptr, &seven, nullptr); }, {4, 7}},
        {"add new, position ignored",
         {4, 7},
         [](Set<int>& s) { s.AddElement(9, nullptr, &five, nullptr); },
         {4, 5, 7}},
        {"add default twice",
         {},
         [](Set<int>& s) {
             s.AddElement(0, nullptr, nullptr, nullptr);
             s.AddElement(0, nullptr, nullptr, nullptr);
         },
         {0}},
        {"set never changes", {4, 7}, [](Set<int>& s) { s.SetElement(0, nullptr, &five, nullptr); }, {4, 7}},
        {"clear", {4, 7}, [](Set<int>& s) { s.ClearElements(); }, {}},
    };
    for (const Edit& e : edits) {
        Set<int> set;
        set.insert(e.start.begin(), e.start.end());
        CallbackCounter counter;
        set.mChangeCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<CallbackCounter, void(ContainerInterface*)>(&counter,
                                                                                &CallbackCounter::OnChange));
        e.edit(set);
        EXPECT_EQ(Values(set), e.expected) << e.name;
        EXPECT_GE(counter.mRuns, 1) << e.name;  // the wrappers run the callbacks whether or not it changed
    }

    Set<int> set = Of({4, 7});
    EXPECT_EQ(*static_cast<int*>(set.GetElement(1)), 7);
    EXPECT_EQ(set.GetElement(2), nullptr);
    EXPECT_EQ(*static_cast<int*>(set.GetElement(-1)), 4);
    EXPECT_STREQ(set.GetElementName(1).c_str(), "1");
    Set<int> empty;
    EXPECT_EQ(empty.GetElement(0), nullptr);
    EXPECT_EQ(static_cast<ContainerInterface*>(&empty),
              static_cast<void*>(&empty));  // the interface comes first

    Set<String, StringCompareCaseInsensitive> agents;
    String first("Agent"), second("AGENT");
    agents.AddElement(0, nullptr, &first, nullptr);
    agents.AddElement(0, nullptr, &second, nullptr);
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_STREQ(agents.begin()->c_str(), "Agent");
}

TEST_F(SetTest, StoredFormReadingMergesAndObjectState) {
    MetaClassDescription* d = MetaClassDescription_Typed<Set<int>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "Set<int,std::less<int>>");
    EXPECT_EQ(d->mHash, Symbol("Set<int,less<int>>").mCrc64);
    std::vector<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext)
        ids.push_back(op->mId);
    EXPECT_EQ(ids, (std::vector<int>{9, 75, 74}));

    Set<int> set = Of({3, 1, 2});
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(set, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(out.mCalls.front(), "BeginObject(Set,null)");
    EXPECT_EQ(out.mCalls.back(), "EndObject(Set)");

    Set<int> target = Of({2, 5});
    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    EXPECT_EQ(Perform(target, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3, 5}));

    RecordingMetaStream damaged(eMetaStream_Read, {0xff, 0xff, 0xff, 0x7f, 1, 0, 0, 0});
    EXPECT_EQ(Perform(target, eMetaOpSerializeAsync, &damaged), eMetaOpResultFailure);
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(damaged.mCalls.back(), "EndObject(Set)");

    // The set has no ObjectState of its own: the container's folds four bytes of every element.
    Set<int> three = Of({1, 2, 3});
    Meta::ObjectState state;
    EXPECT_EQ(PerformMetaOperation(&three, d, nullptr, eMetaOpObjectState, &Meta::MetaOperation_ObjectState,
                                   &state),
              eMetaOpResultSuccess);
    EXPECT_EQ(state.mStateValue, 0xB0E02293u);

    struct Case {
        Set<int> a, b;
        bool equal;
    };
    const Case cases[] = {{Of({1, 2}), Of({1, 3}), false},
                          {Of({}), Of({}), true},
                          {Of({1}), Of({1, 2}), false},
                          {Of({1, 2}), Of({1, 2}), true}};
    for (const Case& c : cases) {
        Set<int> a = c.a, b = c.b;
        Meta::EquivalenceInfo eq{!c.equal, &b};
        EXPECT_EQ(Perform(a, eMetaOpEquivalence, &eq), eMetaOpResultSuccess);
        EXPECT_EQ(eq.mbEqual, c.equal);
    }

    CallbackCounter counter;
    set.mChangeCallbacks.AddCallbackBase(new MethodOptimizedImpl<CallbackCounter, void(ContainerInterface*)>(
        &counter, &CallbackCounter::OnChange));
    auto* copy = static_cast<Set<int>*>(d->New());
    d->Destroy(copy);
    d->CopyConstruct(copy, &set);
    EXPECT_EQ(Values(*copy), Values(set));
    EXPECT_EQ(copy->mChangeCallbacks.GetNumCallbacks(), 0);
    d->Delete(copy);
}

TEST_F(SetTest, SymbolSetAddsOnceAndStoresTheValues) {
    Set<Symbol> names;
    Symbol hat("hat");
    names.AddElement(0, nullptr, &hat, nullptr);
    names.AddElement(5, nullptr, &hat, nullptr);  // already present: the count stays
    EXPECT_EQ(names.GetNumberOfElements(), 1);
    names.AddElement(0, nullptr, nullptr, nullptr);  // no value: the empty symbol
    ASSERT_EQ(names.GetNumberOfElements(), 2);
    EXPECT_EQ(names.count(Symbol()), 1u);
    EXPECT_STREQ(names.GetElementName(1).c_str(), "1");

    // Stored form: the count, then each symbol's 64-bit value, smallest first.
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(names, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    Set<Symbol> back;
    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    EXPECT_EQ(Perform(back, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes.size(), 4u + 2 * 8u);
    Meta::EquivalenceInfo same{false, &names};
    EXPECT_EQ(Perform(back, eMetaOpEquivalence, &same), eMetaOpResultSuccess);
    EXPECT_TRUE(same.mbEqual);
}

TEST_F(SetTest, CountedPointersAreNotStored) {
    Controller c;
    Set<Ptr<Controller>> set;
    set.insert(Ptr<Controller>(&c));
    EXPECT_EQ(c.mRefs, 1);
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(set, eMetaOpSerializeAsync, &out), eMetaOpResultFailure);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{1, 0, 0, 0}));

    // Reading two (followed by other data): one null pointer, and the read reports failure.
    Set<Ptr<Controller>> read;
    RecordingMetaStream in(eMetaStream_Read, {2, 0, 0, 0, 9, 9, 9, 9});
    EXPECT_EQ(Perform(read, eMetaOpSerializeAsync, &in), eMetaOpResultFailure);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.begin()->get(), nullptr);
    set.RemoveElement(0);
    EXPECT_EQ(c.mRefs, 0);
}

}  // namespace
