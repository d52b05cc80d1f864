#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RecordingMetaStream.h"
#include "TestElementTypes.h"
#include "containers/Deque.h"
#include "containers/List.h"
#include "containers/Stack.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

namespace {

using test_elements::Perform;
using test_elements::Picky;

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { test_elements::InstallCoreOperations(); }
};

std::string Text(const List<String>& list) {
    std::string text;
    for (const String& s : list) text += s.c_str();
    return text;
}

TEST_F(ListTest, EditingByPosition) {
    struct Edit {
        int op;  // 0 add, 1 set, 2 remove
        int index;
        const char* value;  // null: default element
        const char* expected;
    };
    const Edit edits[] = {
        {0, 0, "x", "xabc"},   {0, -2, "x", "xabc"},   {0, 3, "x", "abcx"},    {0, 9, "x", "abcx"},
        {1, 1, "x", "axc"},    {1, 3, "x", "abc"},     {1, -1, "x", "xbc"},    {1, 2, nullptr, "ab"},
        {2, 0, nullptr, "bc"}, {2, 3, nullptr, "abc"}, {2, 9, nullptr, "abc"}, {2, -1, nullptr, "bc"},
    };
    for (const Edit& e : edits) {
        List<String> list;
        for (const char* s : {"a", "b", "c"}) list.push_back(String(s));
        String value(e.value != nullptr ? e.value : "");
        void* v = e.value != nullptr ? &value : nullptr;
        if (e.op == 0) list.AddElement(e.index, nullptr, v, nullptr);
        if (e.op == 1) list.SetElement(e.index, nullptr, v, nullptr);
        if (e.op == 2) list.RemoveElement(e.index);
        EXPECT_EQ(Text(list), e.expected) << e.op << " at " << e.index;
    }

    List<String> list;
    for (const char* s : {"a", "b", "c"}) list.push_back(String(s));
    EXPECT_STREQ(static_cast<String*>(list.GetElement(-1))->c_str(), "a");
    EXPECT_EQ(list.GetElement(3), nullptr);  // the end node is never an element
    EXPECT_STREQ(list.GetElementName(-3).c_str(), "-3");
    list.SetElement(1, nullptr, list.GetElement(1), nullptr);  // replaced by a copy of itself
    EXPECT_EQ(Text(list), "abc");

    List<String> empty;
    EXPECT_EQ(empty.GetElement(0), nullptr);
    EXPECT_EQ(static_cast<ContainerInterface*>(&empty),
              static_cast<void*>(&empty));  // the interface comes first
    empty.RemoveElement(0);
    empty.SetElement(0, nullptr, &list.front(), nullptr);
    EXPECT_TRUE(empty.empty());
    empty.AddElement(5, nullptr, &list.front(), nullptr);
    EXPECT_EQ(Text(empty), "a");
    list.AddElement(0, nullptr, list.GetElement(2), nullptr);  // a copy of its own element
    list.SetElement(1, nullptr, list.GetElement(0), nullptr);
    EXPECT_EQ(Text(list), "ccbc");
    List<test_elements::Controller*> pointers;
    pointers.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(pointers.front(), nullptr);
}

TEST_F(ListTest, OwnIterationNamesPositions) {
    List<String> list;
    for (const char* s : {"a", "b", "c"}) list.push_back(String(s));
    std::vector<std::string> names, elements;
    ContainerInterface::Iterator it = list.BeginIteration();
    do {
        names.emplace_back(list.GetIteratedElementName(&it).c_str());
        elements.emplace_back(static_cast<String*>(list.GetIteratedElement(&it))->c_str());
        EXPECT_EQ(list.GetIteratedKey(&it), nullptr);
    } while (list.AdvanceIteration(&it));
    EXPECT_TRUE(list.IsIterationFinished(&it));
    EXPECT_EQ(list.GetIteratedElement(&it), nullptr);
    ContainerInterface::DestroyIteration(&it);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(elements, (std::vector<std::string>{"a", "b", "c"}));

    List<String> empty;
    it = empty.BeginIteration();
    EXPECT_TRUE(empty.IsIterationFinished(&it));
    ContainerInterface::DestroyIteration(&it);
}

TEST_F(ListTest, StoredFormAndOperations) {
    MetaClassDescription* d = MetaClassDescription_Typed<List<int>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "List<int>");
    std::vector<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext)
        ids.push_back(op->mId);
    EXPECT_EQ(ids, (std::vector<int>{15, 9, 75, 74}));

    List<int> list;
    list.push_back(7);
    list.push_back(8);
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(list, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{2, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}));
    EXPECT_EQ(out.mCalls.front(), "BeginObject(List,null)");

    List<int> target;
    target.push_back(1);
    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    EXPECT_EQ(Perform(target, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(std::vector<int>(target.begin(), target.end()), (std::vector<int>{1, 7, 8}));
    for (std::vector<uint8_t> bytes :
         {std::vector<uint8_t>{0, 0, 0, 0}, std::vector<uint8_t>{0, 0, 0, 0x20, 1}}) {
        RecordingMetaStream damaged(eMetaStream_Read, bytes);
        EXPECT_EQ(Perform(target, eMetaOpSerializeAsync, &damaged),
                  bytes[3] == 0 ? eMetaOpResultSuccess : eMetaOpResultFailure);
        EXPECT_EQ(target.size(), 3u);
    }

    List<int> other(list), different;
    different.push_back(7);
    different.push_back(9);
    Meta::EquivalenceInfo eq{false, &other};
    Perform(list, eMetaOpEquivalence, &eq);
    EXPECT_TRUE(eq.mbEqual);
    eq = {true, &different};
    Perform(list, eMetaOpEquivalence, &eq);
    EXPECT_FALSE(eq.mbEqual);

    Meta::ObjectState state;
    EXPECT_EQ(Perform(list, eMetaOpObjectState, &state), eMetaOpResultSuccess);
    uint32_t expected = 0;
    for (int v : {7, 8}) expected = CRC32(expected, &v, 4);
    EXPECT_EQ(state.mStateValue, expected);

    List<Picky> picky;
    picky.push_back(Picky{98});
    picky.push_back(Picky{1});
    Meta::ObjectState pickyState;
    EXPECT_EQ(Perform(picky, eMetaOpObjectState, &pickyState), eMetaOpResultSuccess);  // 2 passes
    EXPECT_EQ(Perform(picky, eMetaOpSerializeMain, nullptr), eMetaOpResultFailure);    // 2 fails

    auto* copy = static_cast<List<int>*>(d->New());
    d->Destroy(copy);
    d->CopyConstruct(copy, &list);
    EXPECT_EQ(std::vector<int>(copy->begin(), copy->end()), (std::vector<int>{7, 8}));
    d->Delete(copy);
}

TEST(Deque, EditingByPosition) {
    Deque<int> deque;
    deque.push_back(1);
    deque.push_back(2);
    int nine = 9;
    deque.AddElement(0, nullptr, &nine, nullptr);
    deque.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int>(deque.begin(), deque.end()), (std::vector<int>{1, 2, 9, 0}));
    EXPECT_EQ(deque.GetElement(4), nullptr);
    EXPECT_EQ(*static_cast<int*>(deque.GetElement(-1)), 1);
    deque.RemoveElement(-1);
    deque.RemoveElement(4);
    EXPECT_EQ(deque.size(), 4u);
    deque.RemoveElement(0);
    EXPECT_EQ(std::vector<int>(deque.begin(), deque.end()), (std::vector<int>{2, 9, 0}));
    deque.SetElement(1, nullptr, &nine, nullptr);
    deque.SetElement(3, nullptr, &nine, nullptr);
    deque.SetElement(2, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int>(deque.begin(), deque.end()), (std::vector<int>{2, 9, 0}));
    std::vector<std::string> names;
    ContainerInterface::Iterator it = deque.BeginIteration();
    do {
        names.emplace_back(deque.GetIteratedElementName(&it).c_str());
    } while (deque.AdvanceIteration(&it));
    ContainerInterface::DestroyIteration(&it);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(deque.GetContainerDataClassDescription(), GetMetaClassDescription_int32());
    EXPECT_EQ(static_cast<ContainerInterface*>(&deque), static_cast<void*>(&deque));
    deque.ClearElements();
    EXPECT_TRUE(deque.empty());
}

// Node and block containers keep their elements in place while they insert, so an element of the
// container itself is a sound value to add or set (here in a deque large enough to take new blocks).
TEST(Deque, AddingAndSettingItsOwnElements) {
    auto text = [](int i) { return String(("deque element " + std::to_string(i) + ", not inline").c_str()); };
    Deque<String> deque;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        deque.push_back(text(i));
        expected.emplace_back(text(i).c_str());
    }
    for (int i = 0; i < 40; ++i) {
        deque.AddElement(0, nullptr, deque.GetElement(i), nullptr);
        expected.push_back(expected[size_t(i)]);
    }
    deque.SetElement(3, nullptr, deque.GetElement(3), nullptr);
    deque.SetElement(4, nullptr, deque.GetElement(70), nullptr);
    expected[4] = expected[70];
    Stack<String> stack;
    stack.push(text(1));
    for (int i = 0; i < 40; ++i) stack.push(stack.top());
    EXPECT_EQ(stack.top(), text(1));
    std::vector<std::string> texts;
    for (const String& s : deque) texts.emplace_back(s.c_str());
    EXPECT_EQ(texts, expected);
}

TEST(Stack, LastInFirstOut) {
    Stack<int> stack;
    stack.push(1);
    stack.push(2);
    EXPECT_EQ(stack.top(), 2);
    stack.pop();
    EXPECT_EQ(stack.top(), 1);
    EXPECT_EQ(stack.size(), 1u);
    stack.pop();
    stack.pop();
    EXPECT_TRUE(stack.empty());
}

}  // namespace
