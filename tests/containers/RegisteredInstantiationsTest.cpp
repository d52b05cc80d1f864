#include <gtest/gtest.h>

#include <cstdint>

#include <functional>
#include <string>
#include <vector>

#include "RecordingMetaStream.h"
#include "TestElementTypes.h"
#include "containers/DCArray.h"
#include "containers/List.h"
#include "containers/Map.h"
#include "dialog/runtime/DlgNodeInstanceSequence.h"
#include "foundation/math/Color.h"
#include "foundation/math/Transform.h"
#include "foundation/text/String.h"
#include "font/FontTool.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"
#include "resource/preload/PreloadPackage.h"
#include "scene/Scene.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaOperations.h"

// Element rules of the registered arrays whose element types exist here, and growth that cannot be had.

namespace {

struct HugeRecord {
    static constexpr auto kMetaTypeName = MetaName{"InstantiationTestHugeRecord"};
    uint32_t mTag = 0;
    char mPadding[(1 << 20) - 4];
};

TEST(RegisteredInstantiations, ANewTransformElementIsTheIdentity) {
    DCArray<Transform> array;
    Transform moved;
    moved.mRot = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    moved.mTrans = Vector3{1, 2, 3};
    ASSERT_TRUE(array.Push_Back(moved));
    array.DoSetElement(0, nullptr, nullptr, nullptr);
    const Transform& t = array[0];
    EXPECT_EQ(t.mRot.x, 0.0f);
    EXPECT_EQ(t.mRot.y, 0.0f);
    EXPECT_EQ(t.mRot.z, 0.0f);
    EXPECT_EQ(t.mRot.w, 1.0f);
    EXPECT_EQ(t.mTrans.x, 0.0f);
    EXPECT_EQ(t.mTrans.z, 0.0f);
    Transform* appended = array.Push_Back();
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(appended->mRot.w, 1.0f);
    EXPECT_STREQ(array.GetElementName(12).c_str(), "12");
}

TEST(RegisteredInstantiations, SetSizeMakesTheCountExact) {
    DCArray<Transform> array;
    ASSERT_TRUE(array.SetSize(3));
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[2].mRot.w, 1.0f);  // new elements are identity transforms
    array[0].mTrans.x = 5.0f;
    ASSERT_TRUE(array.SetSize(1));
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_EQ(array.GetSize(), 1);
    ASSERT_TRUE(array.SetSize(2));
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_EQ(array[0].mTrans.x, 5.0f);
    EXPECT_EQ(array[1].mTrans.x, 0.0f);
    EXPECT_FALSE(array.SetSize(-1));
    EXPECT_EQ(array.GetSize(), 2);

    DCArray<String> texts;
    ASSERT_TRUE(texts.SetSize(2));
    texts[1] = String("a text longer than the inline room");
    ASSERT_TRUE(texts.SetSize(5));  // reallocates: the texts move along
    EXPECT_STREQ(texts[1].c_str(), "a text longer than the inline room");
    EXPECT_TRUE(texts[4].empty());
    ASSERT_TRUE(texts.SetSize(0));
    EXPECT_EQ(texts.mCapacity, 5);
}

TEST(RegisteredInstantiations, AppendsThatCannotGrowWriteNothing) {
    // A full array whose next growth does not fit a 32-bit capacity; there is no block at all, so any
    // write into "storage" would fault.
    DCArray<HugeRecord> array;
    array.mSize = array.mCapacity = 0x40000000;
    HugeRecord value;
    EXPECT_EQ(array.Push_Back(), nullptr);
    EXPECT_FALSE(array.Push_Back(value));
    array.DoAddElement(array.mSize, nullptr, &value, nullptr);
    array.DoAddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(array.mSize, 0x40000000);
    EXPECT_EQ(array.mpStorage, nullptr);
    array.mSize = array.mCapacity = 0;
}

// The three families over int elements (a map's values), each holding 10, 20, 30 (keys 1, 2, 3): the
// values through the interface, in order.
std::vector<int> Values(ContainerInterface& c) {
    std::vector<int> values;
    for (int i = 0; i < c.GetNumberOfElements(); ++i) values.push_back(*static_cast<int*>(c.GetElement(i)));
    return values;
}

struct ChangeCounter {
    int mRuns = 0;
    void OnChange(ContainerInterface*) { ++mRuns; }
};

struct Family {
    const char* mName;
    std::function<ContainerInterface*()> mMake;  // a new container of 10, 20, 30
    std::function<void(ContainerInterface*)> mDelete;
    MetaClassDescription* mDescription;
};

std::vector<Family> Families() {
    return {
        {"array",
         [] {
             auto* a = new DCArray<int>;
             for (int v : {10, 20, 30}) a->Push_Back(v);
             return static_cast<ContainerInterface*>(a);
         },
         [](ContainerInterface* c) { delete static_cast<DCArray<int>*>(c); },
         MetaClassDescription_Typed<DCArray<int>>::GetMetaClassDescription()},
        {"list",
         [] {
             auto* l = new List<int>;
             for (int v : {10, 20, 30}) l->push_back(v);
             return static_cast<ContainerInterface*>(l);
         },
         [](ContainerInterface* c) { delete static_cast<List<int>*>(c); },
         MetaClassDescription_Typed<List<int>>::GetMetaClassDescription()},
        {"map",
         [] {
             auto* m = new Map<int, int>;
             for (int k : {1, 2, 3}) (*m)[k] = 10 * k;
             return static_cast<ContainerInterface*>(m);
         },
         [](ContainerInterface* c) { delete static_cast<Map<int, int>*>(c); },
         MetaClassDescription_Typed<Map<int, int>>::GetMetaClassDescription()},
    };
}

TEST(RegisteredInstantiations, AValueOfAnotherTypeIsRefused) {
    test_elements::InstallCoreOperations();
    const std::vector<int> kept{10, 20, 30};
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.mName);
        ContainerInterface* c = family.mMake();
        ChangeCounter changes;
        c->mChangeCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<ChangeCounter, void(ContainerInterface*)>(&changes, &ChangeCounter::OnChange));
        String text("a text long enough to own a heap block of its own");
        MetaClassDescription* textType = MetaClassDescription_Typed<String>::GetMetaClassDescription();
        const int key = 2;
        c->DoSetElement(1, &key, &text, textType);
        c->DoAddElement(1, &key, &text, textType);
        c->SetElement(1, &key, &text, textType);
        c->AddElement(1, &key, &text, textType);
        EXPECT_EQ(Values(*c), kept);
        EXPECT_EQ(changes.mRuns, 0);  // nothing changed, so nothing is reported
        // The element's own description (and none at all) is taken.
        int value = 7;
        c->SetElement(1, &key, &value, GetMetaClassDescription_int32());
        EXPECT_EQ(*static_cast<int*>(c->GetElement(1)), 7);
        value = 8;
        c->DoSetElement(1, &key, &value, nullptr);
        EXPECT_EQ(*static_cast<int*>(c->GetElement(1)), 8);
        family.mDelete(c);
    }
}

TEST(RegisteredInstantiations, HostilePositionsAndStoredCountsChangeNothing) {
    test_elements::InstallCoreOperations();
    const std::vector<int> kept{10, 20, 30};
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.mName);
        ContainerInterface* c = family.mMake();
        int value = 5;
        for (int position : {3, 8}) {
            EXPECT_EQ(c->GetElement(position), nullptr) << position;
            c->DoSetElement(position, nullptr, &value, nullptr);
            c->DoRemoveElement(position);
            EXPECT_EQ(Values(*c), kept) << position;
        }

        // A stored count beyond the bytes left fails before anything is made; the elements stay.
        RecordingMetaStream in(eMetaStream_Read, {0xff, 0xff, 0xff, 0x0f, 1, 0, 0, 0, 2, 0, 0, 0});
        EXPECT_EQ(PerformMetaOperation(c, family.mDescription, nullptr, eMetaOpSerializeAsync, nullptr, &in),
                  eMetaOpResultFailure);
        EXPECT_EQ(Values(*c), kept);

        // Clearing empties every family.
        c->ClearElements();
        EXPECT_EQ(c->GetNumberOfElements(), 0);
        EXPECT_EQ(c->GetElement(0), nullptr);
        family.mDelete(c);
    }
}

TEST(RegisteredInstantiations, StoredNamesHashAsStoredData) {
    // Hashes stored data carries, against the stored names (the hash is taken lower-cased, without blanks).
    const struct {
        const char* mName;
        uint64_t mHash;
        MetaClassDescription* mDescription;  // the type's own, where this floor can name it
    } kNames[] = {
        {"DCArray<unsigned char>", 0xA5D09E10B6CE1CC4ull,
         MetaClassDescription_Typed<DCArray<unsigned char>>::GetMetaClassDescription()},
        {"Map<int,int,less<int>>", 0xA33B55750C7BF243ull,
         MetaClassDescription_Typed<Map<int, int>>::GetMetaClassDescription()},
        {"List<Symbol>", 0x54DE4A73E75A9FEAull, MetaClassDescription_Typed<List<Symbol>>::GetMetaClassDescription()},
        {"List<List<Symbol>>", 0xA8C7AA1469C78EA2ull,
         MetaClassDescription_Typed<List<List<Symbol>>>::GetMetaClassDescription()},
        {"List<HandleLock<Scene>>", 0x75E3A1B073B8BB2Full, nullptr},
        {"Map<unsigned long,LanguageRes,less<unsigned long>>", 0x78C24585666591D2ull, nullptr},
        {"Map<unsigned long,Font::GlyphInfo,less<unsigned long>>", 0x63EA9D46465510F6ull, nullptr},
        {"DCArray<FontConfig>", 0x9A6FC81D78324691ull, nullptr},
    };
    for (const auto& row : kNames) {
        std::string packed;
        for (const char* c = row.mName; *c != 0; ++c)
            if (*c != ' ') packed += *c;
        EXPECT_EQ(Symbol(packed.c_str()).mCrc64, row.mHash) << row.mName;
        if (row.mDescription != nullptr) {
            EXPECT_EQ(row.mDescription->mHash, row.mHash) << row.mName;
        }
    }
}

TEST(RegisteredInstantiations, ObjectStatesFoldTheElementsInOrder) {
    test_elements::InstallCoreOperations();
    // A list folds its elements alone; an array adds one per element.
    const struct {
        std::vector<int> mValues;
        uint32_t mState;
    } kLists[] = {{{1, 2}, 0x0381177Cu}, {{2, 1}, 0x9FBBBF71u}, {{}, 0u}};
    for (const auto& row : kLists) {
        List<int> list;
        for (int v : row.mValues) list.push_back(v);
        Meta::ObjectState state;
        EXPECT_EQ(test_elements::Perform(list, eMetaOpObjectState, &state), eMetaOpResultSuccess);
        EXPECT_EQ(state.mStateValue, row.mState) << row.mValues.size();
    }
    DCArray<int> array;
    array.Push_Back(1);
    array.Push_Back(2);
    Meta::ObjectState state;
    EXPECT_EQ(test_elements::Perform(array, eMetaOpObjectState, &state), eMetaOpResultSuccess);
    EXPECT_EQ(state.mStateValue, 0x1134B893u);  // the list's fold, with one added after each element
}

TEST(RegisteredInstantiations, StoredFormsAreTheCountThenTheElements) {
    test_elements::InstallCoreOperations();
    DCArray<float> floats;
    floats.Push_Back(1.5f);
    floats.Push_Back(2.0f);
    RecordingMetaStream out(eMetaStream_Write);
    ASSERT_EQ(test_elements::Perform(floats, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0xc0, 0x3f, 0, 0, 0, 0x40}));
    DCArray<float> floatsBack;
    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    ASSERT_EQ(test_elements::Perform(floatsBack, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    ASSERT_EQ(floatsBack.GetSize(), 2);
    EXPECT_EQ(floatsBack[0], 1.5f);
    EXPECT_EQ(floatsBack[1], 2.0f);

    List<int> ints;
    for (int v : {5, 6, 7}) ints.push_back(v);
    RecordingMetaStream listOut(eMetaStream_Write);
    ASSERT_EQ(test_elements::Perform(ints, eMetaOpSerializeAsync, &listOut), eMetaOpResultSuccess);
    EXPECT_EQ(listOut.mBytes, (std::vector<uint8_t>{3, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0}));
    List<int> intsBack;
    RecordingMetaStream listIn(eMetaStream_Read, listOut.mBytes);
    ASSERT_EQ(test_elements::Perform(intsBack, eMetaOpSerializeAsync, &listIn), eMetaOpResultSuccess);
    EXPECT_EQ(Values(intsBack), (std::vector<int>{5, 6, 7}));
}

// Reading [1, 99, 3] of an element type whose read fails on 99: an array stops at the failing element (which
// stays), a list and a map read every element and answer failure.
TEST(RegisteredInstantiations, AnArrayStopsAtAFailingElementAListAndAMapGoOn) {
    test_elements::InstallCoreOperations();
    using test_elements::Picky;
    const std::vector<uint8_t> elements = {3, 0, 0, 0, 1, 0, 0, 0, 99, 0, 0, 0, 3, 0, 0, 0};
    const std::vector<uint8_t> entries = {3, 0, 0, 0, 1, 0,  0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                          99, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0};
    std::vector<uint32_t> read;
    DCArray<Picky> array;
    RecordingMetaStream arrayIn(eMetaStream_Read, elements);
    EXPECT_EQ(test_elements::Perform(array, eMetaOpSerializeAsync, &arrayIn), eMetaOpResultFailure);
    for (int i = 0; i < array.GetSize(); ++i) read.push_back(array[i].mValue);
    EXPECT_EQ(read, (std::vector<uint32_t>{1, 99}));

    read.clear();
    List<Picky> list;
    RecordingMetaStream listIn(eMetaStream_Read, elements);
    EXPECT_EQ(test_elements::Perform(list, eMetaOpSerializeAsync, &listIn), eMetaOpResultFailure);
    for (const Picky& p : list) read.push_back(p.mValue);
    EXPECT_EQ(read, (std::vector<uint32_t>{1, 99, 3}));

    read.clear();
    Map<int, Picky> map;
    RecordingMetaStream mapIn(eMetaStream_Read, entries);
    EXPECT_EQ(test_elements::Perform(map, eMetaOpSerializeAsync, &mapIn), eMetaOpResultFailure);
    for (const auto& [key, p] : map) read.push_back(p.mValue);
    EXPECT_EQ(read, (std::vector<uint32_t>{1, 99, 3}));
    EXPECT_EQ(mapIn.mPosition, entries.size());
}

// Orders language sets by their number (the font's map of them waits for its element type).
struct LanguageSetLess {
    [[maybe_unused]] static constexpr auto kMetaTypeName = MetaName{"ContainerTestLanguageSetLess"};
    bool operator()(const FontTool::EnumLanguageSet& a, const FontTool::EnumLanguageSet& b) const {
        return a.mVal < b.mVal;
    }
};

// An entry's name is its key's text through the key type's ToString; a key type without text names nothing.
TEST(RegisteredInstantiations, EntriesAreNamedByTheirKeysText) {
    test_elements::InstallCoreOperations();
    Meta::MetaToString_InitializeIntrinsics();
    Map<int, int> ints;
    ints[-5] = 1;
    Map<unsigned int, int> unsignedKeys;
    unsignedKeys[4294967295u] = 1;
    Map<Symbol, int> symbols;
    symbols[Symbol("door")] = 1;
    Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes> resources;
    resources[PreloadPackage::ResourceKey{Symbol("town.scene"), 7}].mfEarliest = 1.0f;
    Map<FontTool::EnumLanguageSet, int, LanguageSetLess> languages;
    FontTool::EnumLanguageSet russian, unnamed;
    russian.mVal = 2;
    unnamed.mVal = 7;
    languages[russian] = 1;
    languages[unnamed] = 2;
    const struct {
        ContainerInterface* mpMap;
        int mIndex;
        const char* mpName;
    } kCases[] = {{&ints, 0, "-5"},      {&unsignedKeys, 0, "4294967295"}, {&symbols, 0, ""},
                  {&resources, 0, ""},   {&languages, 0, "Russian"},        {&languages, 1, ""}};
    for (const auto& c : kCases) EXPECT_STREQ(c.mpMap->GetElementName(c.mIndex).c_str(), c.mpName) << c.mpName;
}

// Keys of resource maps order by the resource name alone, as unsigned numbers; their Equivalence takes the
// type hash as well.
TEST(RegisteredInstantiations, ResourceKeysOrderByTheNameAndCompareWithTheTypeHash) {
    test_elements::InstallCoreOperations();
    Meta::MetaEquivalence_InitializeIntrinsics();
    using Key = PreloadPackage::ResourceKey;
    const Key low{Symbol(1ull), 9}, high{Symbol(0x8000000000000000ull), 1};
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    const Key sameName{low.mResourceName, 3};
    EXPECT_FALSE(low < sameName || sameName < low);

    const auto equivalent = [](const Key& a, const Key& b) {
        Meta::EquivalenceInfo info{false, const_cast<Key*>(&b)};
        EXPECT_EQ(PerformMetaOperation(const_cast<Key*>(&a), eMetaOpEquivalence, &Meta::MetaOperation_Equivalence, &info),
                  eMetaOpResultSuccess);
        return info.mbEqual;
    };
    EXPECT_TRUE(equivalent(low, Key{low.mResourceName, 9}));
    EXPECT_FALSE(equivalent(low, sameName));
}

// An element set without a value takes the element type's default: a colour is opaque black, a handle slot is
// empty and gives its record's reference back, a sequence element's record has no uses left.
TEST(RegisteredInstantiations, AnElementSetWithoutAValueTakesItsTypesDefault) {
    HandleObjectInfoCache::Create();
    {
        DCArray<Color> colours;
        colours.Push_Back(Color(0.5f, 0.25f, 1.0f, 0.0f));
        colours.DoSetElement(0, nullptr, nullptr, nullptr);
        EXPECT_EQ(colours[0].r + colours[0].g + colours[0].b, 0.0f);
        EXPECT_EQ(colours[0].a, 1.0f);

        HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol("town.scene")),
                                                         MetaClassDescription_Typed<Scene>::GetMetaClassDescription(),
                                                         nullptr);
        ASSERT_NE(info, nullptr);
        info->ModifyHandleCount(1);
        DCArray<Handle<Scene>> handles;
        handles.Push_Back(Handle<Scene>(info));
        EXPECT_EQ(info->mHandleCount.load(), 2);
        handles.DoSetElement(0, nullptr, nullptr, nullptr);
        EXPECT_EQ(handles[0].GetHandleObjectInfo(), nullptr);
        EXPECT_EQ(info->mHandleCount.load(), 1);
        info->ModifyHandleCount(-1);

        // A sequence element's stored record: the null id and no uses left.
        DCArray<DlgNodeInstanceSequence::ElemInstanceData> elements;
        elements.Push_Back({DlgObjID(Symbol("e1")), 5});
        elements.DoSetElement(0, nullptr, nullptr, nullptr);
        EXPECT_EQ(elements[0].mElemID.mID.GetCRC(), 0x988D0903F713877Bull);
        EXPECT_EQ(elements[0].miCurNumUsesRemaining, 0);
    }
    HandleObjectInfoCache::Destroy();
}

// A locked scene handle in a list holds a reference and a lock: a copy takes a reference, then a lock; an
// element gives the lock back before the reference (the last reference destroys the record, so the other order
// would touch a freed record); an empty element changes neither count.
TEST(RegisteredInstantiations, LockedSceneHandlesTakeAReferenceThenALockAndGiveThemBackInReverse) {
    HandleObjectInfoCache::Create();
    {
        using Locks = List<HandleLock<Scene>>;
        const MetaClassDescription* type = MetaClassDescription_Typed<Locks>::GetMetaClassDescription();
        HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol("town.scene")),
                                                         MetaClassDescription_Typed<Scene>::GetMetaClassDescription(),
                                                         nullptr);
        ASSERT_NE(info, nullptr);
        info->ModifyHandleCount(1);
        {
            Locks list;
            list.push_back(HandleLock<Scene>());
            list.back().SetObject(info);
            list.push_back(HandleLock<Scene>());
            EXPECT_EQ(info->mHandleCount.load(), 2);
            EXPECT_EQ(info->mLockCount.load(), 1);
            alignas(Locks) unsigned char storage[sizeof(Locks)];
            type->CopyConstruct(storage, &list);
            EXPECT_EQ(info->mHandleCount.load(), 3);
            EXPECT_EQ(info->mLockCount.load(), 2);
            type->Destroy(storage);
            EXPECT_EQ(info->mHandleCount.load(), 2);
            EXPECT_EQ(info->mLockCount.load(), 1);
            list.DoRemoveElement(0);
            EXPECT_EQ(info->mHandleCount.load(), 1);
            EXPECT_EQ(info->mLockCount.load(), 0);
            list.push_back(HandleLock<Scene>());
            list.back().SetObject(info);
        }
        EXPECT_EQ(info->mLockCount.load(), 0);
        Locks last;
        last.push_back(HandleLock<Scene>());
        last.back().SetObject(info);
        info->ModifyHandleCount(-1);  // the list's element holds the record's only reference now
    }
    HandleObjectInfoCache::Destroy();
}

}  // namespace
