#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "RecordingMetaStream.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "TestElementTypes.h"

namespace {

using test_elements::Perform;
using test_elements::Controller;
using test_elements::Item;
using test_elements::Material;
using test_elements::Picky;

class MapTest : public ::testing::Test {
protected:
    void SetUp() override { test_elements::InstallCoreOperations(); }
};

struct CallbackCounter {
    int mRuns = 0;
    void OnChange(ContainerInterface*) { ++mRuns; }
    void Attach(ContainerInterface& container) {
        container.mChangeCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<CallbackCounter, void(ContainerInterface*)>(this,
                                                                                &CallbackCounter::OnChange));
    }
};

std::vector<std::string> Names(ContainerInterface& container) {
    std::vector<std::string> names;
    for (int i = 0; i < container.GetNumberOfElements(); ++i)
        names.emplace_back(container.GetElementName(i).c_str());
    return names;
}

std::vector<std::string> IteratedNames(ContainerInterface& container) {
    std::vector<std::string> names;
    if (container.GetNumberOfElements() <= 0) return names;
    ContainerInterface::Iterator it = container.BeginIteration();
    do {
        names.emplace_back(container.GetIteratedElementName(&it).c_str());
    } while (container.AdvanceIteration(&it));
    ContainerInterface::DestroyIteration(&it);
    return names;
}

TEST_F(MapTest, EntriesAreNamedByTheirKeysInKeyOrder) {
    Map<String, float> byName;
    for (const char* key : {"b", "a", "B"}) byName[String(key)] = 1.0f;
    EXPECT_EQ(Names(byName), (std::vector<std::string>{"B", "a", "b"}));  // capitals order first
    EXPECT_EQ(IteratedNames(byName), Names(byName));

    Map<Symbol, int> bySymbol;
    const Symbol a("alpha"), b("beta"), c("gamma");
    for (const Symbol& s : {a, b, c}) bySymbol[s] = 1;
    std::vector<uint64_t> order;
    for (int i = 0; i < bySymbol.GetNumberOfElements(); ++i)
        order.push_back(static_cast<Symbol*>(bySymbol.GetKey(i))->mCrc64);
    std::vector<uint64_t> sorted{a.mCrc64, b.mCrc64, c.mCrc64};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(order, sorted);  // by CRC value, not by text
    EXPECT_EQ(Names(bySymbol), (std::vector<std::string>{"", "", ""}));

    Map<int, Symbol> byInt;
    byInt[-3];
    byInt[12];
    EXPECT_EQ(Names(byInt), (std::vector<std::string>{"-3", "12"}));

    Map<Material, int> byMaterial;
    byMaterial[Material{4}] = 1;
    byMaterial[Material{7}] = 2;
    EXPECT_EQ(Names(byMaterial), (std::vector<std::string>{"Concrete (Wet)", ""}));

    Controller x;
    Map<Controller*, int> byAddress;
    byAddress[&x] = 1;
    byAddress[nullptr] = 2;
    EXPECT_EQ(Names(byAddress), (std::vector<std::string>{"", ""}));
    EXPECT_STREQ(byAddress.GetContainerKeyClassDescription()->mpTypeName, "ContainerTestController*");
    EXPECT_EQ(byInt.GetContainerKeyClassDescription(), GetMetaClassDescription_int32());
    EXPECT_EQ(byName.GetContainerDataClassDescription(), GetMetaClassDescription_float());

    String text("unchanged");
    PerformMeta_ToString(&text, 42);
    EXPECT_STREQ(text.c_str(), "42");
    Material wet{4};
    String name;
    PerformMeta_ToString(&name, &wet);  // the pointer form names the object pointed to
    EXPECT_STREQ(name.c_str(), "Concrete (Wet)");
    String none("kept");
    PerformMeta_ToString(&none, x);  // no ToString: nothing written
    EXPECT_STREQ(none.c_str(), "kept");
}

TEST_F(MapTest, PositionsOutsideTheEntries) {
    Map<String, String> map;
    EXPECT_EQ(map.GetElement(0), nullptr);
    EXPECT_STREQ(map.GetElementName(0).c_str(), "");
    map[String("x")] = String("1");
    map[String("y")] = String("2");
    EXPECT_EQ(map.GetElement(2), nullptr);
    EXPECT_EQ(map.GetKey(2), nullptr);
    EXPECT_STREQ(map.GetElementName(2).c_str(), "");
    EXPECT_STREQ(static_cast<String*>(map.GetElement(-1))->c_str(), "1");  // negative: the first entry
    map.DoRemoveElement(-1);
    map.DoRemoveElement(2);
    EXPECT_EQ(map.size(), 2u);
    map.DoRemoveElement(0);
    EXPECT_STREQ(static_cast<String*>(map.GetKey(0))->c_str(), "y");

    // Iteration: names x then y; AdvanceIteration true once; the end is never read as an entry.
    map[String("x")] = String("1");
    ContainerInterface::Iterator it = map.BeginIteration();
    EXPECT_STREQ(map.GetIteratedElementName(&it).c_str(), "x");
    EXPECT_TRUE(map.AdvanceIteration(&it));
    EXPECT_STREQ(static_cast<String*>(map.GetIteratedKey(&it))->c_str(), "y");
    EXPECT_FALSE(map.AdvanceIteration(&it));
    EXPECT_TRUE(map.IsIterationFinished(&it));
    EXPECT_EQ(map.GetIteratedElement(&it), nullptr);
    EXPECT_FALSE(map.AdvanceIteration(&it));
    ContainerInterface::DestroyIteration(&it);

    Map<String, String> empty;
    it = empty.BeginIteration();
    EXPECT_NE(it.mpState, nullptr);
    EXPECT_TRUE(empty.IsIterationFinished(&it));
    empty.ResetIteration(&it);
    EXPECT_TRUE(empty.IsIterationFinished(&it));
    ContainerInterface::DestroyIteration(&it);
}

TEST_F(MapTest, SettingAndAddingThroughTheInterface) {
    Map<String, float> map;
    CallbackCounter counter;
    counter.Attach(map);
    String key("k");
    float value = 2.5f;
    map.AddElement(0, &key, &value, nullptr);
    EXPECT_EQ(counter.mRuns, 2);  // the add goes through the SetElement wrapper
    EXPECT_EQ(map[key], 2.5f);
    map.SetElement(7, &key, nullptr, nullptr);
    EXPECT_EQ(counter.mRuns, 3);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map[key], 0.0f);
    map.SetElement(0, nullptr, &value, nullptr);  // no key: nothing stored (the wrapper still runs them)
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(counter.mRuns, 4);

    // A copy has the entries and none of the callbacks.
    Map<String, float> copy(map);
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.mChangeCallbacks.GetNumCallbacks(), 0);
    copy.SetElement(0, &key, &value, nullptr);
    EXPECT_EQ(counter.mRuns, 4);
    map = copy;
    EXPECT_EQ(map[key], 2.5f);
    EXPECT_EQ(map.mChangeCallbacks.GetNumCallbacks(), 1);
    map.ClearElements();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(static_cast<ContainerInterface*>(&map), static_cast<void*>(&map));  // the interface comes first
}

TEST_F(MapTest, CaseInsensitiveKeysKeepTheirFirstSpelling) {
    Map<String, Set<Symbol>, StringCompareCaseInsensitive> map;
    String first("Alpha"), second("ALPHA");
    Set<Symbol> one, two;
    one.insert(Symbol("x"));
    two.insert(Symbol("y"));
    two.insert(Symbol("z"));
    map.SetElement(0, &first, &one, nullptr);
    map.SetElement(0, &second, &two, nullptr);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_STREQ(map.begin()->first.c_str(), "Alpha");
    EXPECT_EQ(map.begin()->second.size(), 2u);
    EXPECT_TRUE(map.Erase(String("alpha")));
    EXPECT_FALSE(map.Erase(String("alpha")));

    const StringCompareCaseInsensitive less;
    struct Case {
        const char* a;
        const char* b;
        bool aFirst;
        bool bFirst;
    };
    const Case cases[] = {
        {"abc", "ABD", true, false},
        {"ab", "ABC", true, false},
        {"ABC", "abc", false, false},
        {"\xC3\x84", "\xC3\xA4", true, false},  // bytes from 0x80 up are not folded
        {"Z", "a", false, true},                // Z folds to z, after a
        {"", "a", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(less(String(c.a), String(c.b)), c.aFirst) << c.a << " " << c.b;
        EXPECT_EQ(less(String(c.b), String(c.a)), c.bFirst) << c.a << " " << c.b;
    }
    EXPECT_STREQ(GetMetaTypeName<decltype(map)>(),
                 "Map<String,Set<Symbol,std::less<Symbol>>,StringCompareCaseInsensitive>");
}

TEST_F(MapTest, DescriptionNameMembersAndOperations) {
    MetaClassDescription* d = MetaClassDescription_Typed<Map<String, float>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "Map<String,float,std::less<String>>");
    EXPECT_EQ(d->mHash, Symbol("Map<String,float,less<String>>").mCrc64);
    EXPECT_EQ(d->mClassFlags.load(), uint32_t(eClassFlagContainer | eClassFlagInitialized));
    ASSERT_NE(d->mpFirstMember, nullptr);
    EXPECT_STREQ(d->mpFirstMember->mpName, "Baseclass_ContainerInterface");
    EXPECT_EQ(d->mpFirstMember->mFlags, uint32_t(eMemberFlagBaseClass));
    EXPECT_EQ(d->mpFirstMember->mpNextMember, nullptr);
    std::vector<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext)
        ids.push_back(op->mId);
    EXPECT_EQ(ids, (std::vector<int>{9, 15, 75, 74}));

    Map<String, float> source;
    source[String("a")] = 1.0f;
    auto* made = static_cast<Map<String, float>*>(d->New());
    ASSERT_NE(made, nullptr);
    d->Destroy(made);
    d->CopyConstruct(made, &source);
    EXPECT_EQ(made->size(), 1u);
    d->Delete(made);
    d->Delete(nullptr);
}

TEST_F(MapTest, StoredFormAndMarkers) {
    Map<String, float> map;
    map[String("b")] = 2.0f;
    map[String("a")] = 1.0f;
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(map, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes,
              (std::vector<uint8_t>{2, 0, 0, 0, 1,   0,    0,    0,    'a', 0x00, 0x00, 0x80, 0x3F,  //
                                    1, 0, 0, 0, 'b', 0x00, 0x00, 0x00, 0x40}));
    EXPECT_EQ(out.mCalls, (std::vector<std::string>{"BeginObject(a,null)", "EndObject(a)",
                                                    "BeginObject(b,null)", "EndObject(b)"}));

    Map<Symbol, bool> flags;
    flags[Symbol("on")] = true;
    RecordingMetaStream symbols(eMetaStream_Write);
    Perform(flags, eMetaOpSerializeAsync, &symbols);
    const std::string crc = std::to_string(Symbol("on").mCrc64);
    EXPECT_EQ(symbols.mCalls, (std::vector<std::string>{"BeginSymbolObject(" + crc + ",null)",
                                                        "EndSymbolObject(" + crc + ")"}));

    Map<int, Symbol> anonymous;
    anonymous[5];
    RecordingMetaStream anon(eMetaStream_Write);
    Perform(anonymous, eMetaOpSerializeAsync, &anon);
    EXPECT_EQ(anon.mCalls, (std::vector<std::string>{"BeginAnonObject(null)", "EndAnonObject"}));

    Map<String, float> empty;
    RecordingMetaStream none(eMetaStream_Write);
    EXPECT_EQ(Perform(empty, eMetaOpSerializeAsync, &none), eMetaOpResultSuccess);
    EXPECT_EQ(none.mBytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(none.mCalls.empty());
}

std::vector<uint8_t> StoredEntries(const std::vector<std::pair<std::string, uint32_t>>& entries) {
    RecordingMetaStream out(eMetaStream_Write);
    int count = int(entries.size());
    out.serialize_int(count);
    for (const auto& [key, value] : entries) {
        unsigned int length = uint32_t(key.size());
        out.serialize_uint(length);
        out.serialize_bytes(const_cast<char*>(key.data()), length);
        unsigned int v = value;
        out.serialize_uint(v);
    }
    return out.mBytes;
}

TEST_F(MapTest, ReadingMergesIntoTheEntries) {
    Map<String, int> map;
    map[String("keep")] = 1;
    map[String("present")] = 2;
    RecordingMetaStream in(eMetaStream_Read, StoredEntries({{"present", 20}, {"new", 30}, {"new", 31}}));
    EXPECT_EQ(Perform(map, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map[String("keep")], 1);
    EXPECT_EQ(map[String("present")], 20);
    EXPECT_EQ(map[String("new")], 31);  // named twice: one entry, the last value

    Map<String, int, StringCompareCaseInsensitive> folded;
    folded[String("Key")] = 1;
    RecordingMetaStream foldedIn(eMetaStream_Read, StoredEntries({{"KEY", 5}}));
    EXPECT_EQ(Perform(folded, eMetaOpSerializeAsync, &foldedIn), eMetaOpResultSuccess);
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_STREQ(folded.begin()->first.c_str(), "Key");
    EXPECT_EQ(folded.begin()->second, 5);

    // Counts of 0 or below leave the map alone; a count beyond the bytes left inserts nothing.
    for (std::vector<uint8_t> bytes :
         {std::vector<uint8_t>{0, 0, 0, 0}, std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff},
          std::vector<uint8_t>{0, 0, 0, 0x10, 1, 0, 0, 0, 'z'}}) {
        RecordingMetaStream damaged(eMetaStream_Read, bytes);
        const MetaOpResult r = Perform(map, eMetaOpSerializeAsync, &damaged);
        EXPECT_EQ(r, bytes[3] == 0x10 ? eMetaOpResultFailure : eMetaOpResultSuccess);
        EXPECT_EQ(map.size(), 3u);
    }
}

TEST_F(MapTest, AFailingValueLeavesTheKeysReadAndReportsFailure) {
    Map<int, Picky> map;
    RecordingMetaStream in(eMetaStream_Read, {3, 0, 0,  0, 1, 0, 0, 0, 10, 0, 0,  0, 2, 0,
                                              0, 0, 99, 0, 0, 0, 3, 0, 0,  0, 30, 0, 0, 0});
    EXPECT_EQ(Perform(map, eMetaOpSerializeAsync, &in), eMetaOpResultFailure);
    ASSERT_EQ(map.size(), 3u);  // the third entry is still read
    EXPECT_EQ(map[2].mValue, 99u);
    EXPECT_EQ(map[3].mValue, 30u);

    // Ptr values store nothing: keys only, and the result reports the values as failed.
    Item item;
    Map<int, Ptr<Item>> items;
    items[1] = &item;
    items[2] = &item;
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(Perform(items, eMetaOpSerializeAsync, &out), eMetaOpResultFailure);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    Map<int, Ptr<Item>> read;
    RecordingMetaStream back(eMetaStream_Read, out.mBytes);
    EXPECT_EQ(Perform(read, eMetaOpSerializeAsync, &back), eMetaOpResultFailure);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].get(), nullptr);
    items.DoRemoveElement(0);  // the item is not owned
    EXPECT_EQ(item.mId, 0);
}

// Orders the failing key type by its value.
struct PickyLess {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestPickyLess"};
    bool operator()(const Picky& a, const Picky& b) const { return a.mValue < b.mValue; }
};

TEST_F(MapTest, AnEntryWhoseKeyFailsIsDroppedAndTheStreamStaysInStep) {
    // Keys 1, 99 (its read fails) and 2; the value after the failed key is read and dropped.
    Map<Picky, int, PickyLess> map;
    RecordingMetaStream in(eMetaStream_Read, {3, 0, 0, 0,  1, 0, 0, 0, 10, 0, 0, 0, 99, 0, 0, 0,
                                              20, 0, 0, 0, 2, 0, 0, 0, 30, 0, 0, 0});
    EXPECT_EQ(Perform(map, eMetaOpSerializeAsync, &in), eMetaOpResultFailure);
    EXPECT_EQ(in.mPosition, in.mBytes.size());
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first.mValue, 1u);
    EXPECT_EQ(map.begin()->second, 10);
    EXPECT_EQ(std::next(map.begin())->first.mValue, 2u);
    EXPECT_EQ(std::next(map.begin())->second, 30);
}

TEST_F(MapTest, ObjectStateEquivalenceAndSerializeMain) {
    Map<int, int> map;
    map[1] = 10;
    map[2] = 20;
    Meta::ObjectState state{5, 0};
    EXPECT_EQ(Perform(map, eMetaOpObjectState, &state), eMetaOpResultSuccess);
    uint32_t expected = 5;
    for (int v : {1, 10, 2, 20}) expected = CRC32(expected, &v, 4);  // key then value, nothing else
    EXPECT_EQ(state.mStateValue, expected);

    Map<int, int> same(map), otherValue(map), otherKey, shorter;
    otherValue[2] = 21;
    otherKey[1] = 10;
    otherKey[3] = 20;
    shorter[1] = 10;
    struct Case {
        Map<int, int>* other;
        bool equal;
    };
    for (const Case& c :
         {Case{&same, true}, Case{&otherValue, false}, Case{&otherKey, false}, Case{&shorter, false}}) {
        Meta::EquivalenceInfo eq{!c.equal, c.other};
        EXPECT_EQ(Perform(map, eMetaOpEquivalence, &eq), eMetaOpResultSuccess);
        EXPECT_EQ(eq.mbEqual, c.equal);
    }
    Map<int, int> e1, e2;
    Meta::EquivalenceInfo eq{false, &e2};
    Perform(e1, eMetaOpEquivalence, &eq);
    EXPECT_TRUE(eq.mbEqual);

    Map<int, Picky> picky;
    picky[1].mValue = 98;
    picky[2].mValue = 1;
    Picky::smCalls = 0;
    EXPECT_EQ(Perform(picky, eMetaOpSerializeMain, nullptr), eMetaOpResultFailure);
    EXPECT_EQ(Picky::smCalls, 2);  // every value visited
    Meta::ObjectState pickyState;
    EXPECT_EQ(Perform(picky, eMetaOpObjectState, &pickyState), eMetaOpResultSuccess);  // 2 counts as passing
}

TEST_F(MapTest, CountedValuesStayBalanced) {
    Controller c;
    {
        Map<Symbol, Ptr<Controller>> map;
        Ptr<Controller> p(&c);
        map.SetElement(0, &Symbol::EmptySymbol, &p, nullptr);
        EXPECT_EQ(c.mRefs, 2);
        map.SetElement(0, &Symbol::EmptySymbol, &p, nullptr);  // the same controller again
        EXPECT_EQ(c.mRefs, 2);
        map.DoRemoveElement(0);
        EXPECT_EQ(c.mRefs, 1);
        map[Symbol("x")] = p;
    }
    EXPECT_EQ(c.mRefs, 0);
    Map<Symbol, Ptr<Controller>> map;
    EXPECT_EQ(map.GetContainerDataClassDescription(), PtrBase_GetMetaClassDescription());
}

struct Owned {
    static inline int smDeleted = 0;
    ~Owned() { ++smDeleted; }
};

TEST(MultiMap, KeepsRepeatedKeysInOrderAndDeletesValues) {
    MultiMap<String, String> texts;
    texts.Insert(String("k"), String("1"));
    texts.Insert(String("a"), String("0"));
    texts.Insert(String("k"), String("2"));
    std::vector<std::string> values;
    for (const auto& entry : texts) values.emplace_back(entry.second.c_str());
    EXPECT_EQ(values, (std::vector<std::string>{"0", "1", "2"}));

    MultiMap<Symbol, Owned*> owned;
    owned.Insert(Symbol("x"), new Owned);
    owned.Insert(Symbol("x"), new Owned);
    owned.Insert(Symbol("y"), nullptr);
    Owned::smDeleted = 0;
    owned.clear_and_delete_second();
    EXPECT_EQ(Owned::smDeleted, 2);
    EXPECT_TRUE(owned.empty());
}

}  // namespace
