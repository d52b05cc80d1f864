#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/LanguageLookupMap.h"

namespace {

class LanguageLookupMapTest : public GameLogicFixture {
protected:
    static void SetUpTestSuite() {
        GameLogicFixture::SetUpTestSuite();
        MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        MetaClassDescription_Typed<LanguageLookupMap>::GetMetaClassDescription();
    }

    // A dialog in the cache (loaded) whose embedded database holds records with the given ids.
    static Handle<Dlg> Loaded(const char* name, std::initializer_list<unsigned int> ids = {}) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        Handle<Dlg> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type));
        for (unsigned int id : ids) handle->mLangDB.mLanguageResources[id].mID = id;
        return handle;
    }
    // A dialog that is named but not loaded (nothing can load it).
    static Handle<Dlg> Unloaded(const char* name) {
        Handle<Dlg> handle;
        handle = ResourceAddress(Symbol(name));
        return handle;
    }
    static std::set<unsigned int> Ids(const ::Set<unsigned int>& ids) { return {ids.begin(), ids.end()}; }
    static LanguageLookupMap::DlgIDSet Set(const Handle<Dlg>& dlg, unsigned int min, unsigned int max,
                                           std::initializer_list<unsigned int> extra = {}) {
        LanguageLookupMap::DlgIDSet set;
        set.mhDlg = dlg;
        set.mIDRange = TRange<unsigned int>(min, max);
        for (unsigned int id : extra) set.mAdditionalIDs.insert(id);
        return set;
    }
};

TEST_F(LanguageLookupMapTest, LoadedDialogsWinAndOtherwiseTheLastMatchIsReturned) {
    Handle<Dlg> loadedA = Loaded("a.dlog");
    Handle<Dlg> loadedB = Loaded("b.dlog");
    Handle<Dlg> coldA = Unloaded("cold_a.dlog");
    Handle<Dlg> coldB = Unloaded("cold_b.dlog");
    struct Case {
        const char* name;
        std::vector<LanguageLookupMap::DlgIDSet> sets;
        const Handle<Dlg>* expected;  // null: the empty handle
    };
    const Case cases[] = {
        {"two loaded range matches: the first", {Set(loadedA, 5, 10), Set(loadedB, 5, 10)}, &loadedA},
        {"the first loaded range match", {Set(coldA, 5, 10), Set(loadedB, 5, 10)}, &loadedB},
        {"no range match loaded: the later", {Set(coldA, 5, 10), Set(coldB, 5, 10)}, &coldB},
        {"a loaded extra id beats an unloaded range", {Set(coldA, 5, 10), Set(loadedB, 0, 0, {7})}, &loadedB},
        {"a loaded range beats a later extra id", {Set(loadedA, 5, 10), Set(loadedB, 0, 0, {7})}, &loadedA},
        {"only unloaded extra ids: the last", {Set(coldA, 0, 0, {7}), Set(coldB, 0, 0, {7})}, &coldB},
        {"no match", {Set(loadedA, 0, 0, {8}), Set(loadedB, 1, 6)}, nullptr},
        {"min and max in either order", {Set(loadedA, 10, 5)}, &loadedA},
    };
    for (const Case& c : cases) {
        LanguageLookupMap map;
        for (const auto& set : c.sets) ASSERT_TRUE(map.mIDSets.Push_Back(set));
        Handle<Dlg> found = map.LookupDlgForLanguageID(7);
        if (c.expected == nullptr) {
            EXPECT_TRUE(found.IsEmpty()) << c.name;
        } else {
            EXPECT_EQ(found.GetHandleObjectInfo(), c.expected->GetHandleObjectInfo()) << c.name;
        }
    }
    // Looking up never starts a load.
    EXPECT_FALSE(coldB.Loaded());
}

TEST_F(LanguageLookupMapTest, RangesHoldIdsBetweenTheirSetBounds) {
    const unsigned int unsetMin = static_cast<unsigned int>(-9999999);
    struct Case {
        unsigned int min, max, id;
        bool holds;
    };
    const Case cases[] = {
        {0, 0, 0, true},         {0, 0, 1, false},         {5, 10, 5, true},          {5, 10, 11, false},
        {5, 10, 4, false},       {unsetMin, 10, 0, true},  {5, 9999999, 4000000000u, true},
        {5, 9999999, 4, false},  {unsetMin, 9999999, 1234, true},
        // Near the marker a float cannot tell the values apart: they count as unset too.
        {unsetMin + 1, 10, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageLookupMap::RangeHolds(TRange<unsigned int>(c.min, c.max), c.id), c.holds)
            << c.min << ".." << c.max << " " << c.id;
}

TEST_F(LanguageLookupMapTest, UpdatingADialogReplacesItsOneSet) {
    Handle<Dlg> other = Loaded("other.dlog");
    Handle<Dlg> dlg = Loaded("bridge.dlog", {0x1001, 0x1002, 0});
    LanguageLookupMap map;
    ASSERT_TRUE(map.mIDSets.Push_Back(Set(other, 1, 2, {9})));
    EXPECT_EQ(map.IDSetForDlg(dlg, false), nullptr);
    EXPECT_EQ(map.mIDSets.GetSize(), 1);

    map.UpdateMapForDlg(dlg);
    ASSERT_EQ(map.mIDSets.GetSize(), 2);
    LanguageLookupMap::DlgIDSet* set = map.IDSetForDlg(dlg, false);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->mIDRange.min, 0u);
    EXPECT_EQ(set->mIDRange.max, 0u);
    EXPECT_EQ(Ids(set->mAdditionalIDs), (std::set<unsigned int>{0x1001, 0x1002}));
    EXPECT_EQ(map.LookupDlgForLanguageID(0x1002).GetHandleObjectInfo(), dlg.GetHandleObjectInfo());

    dlg->mLangDB.mLanguageResources.clear();
    dlg->mLangDB.mLanguageResources[0x1003].mID = 0x1003;
    map.UpdateMapForDlg(dlg);
    ASSERT_EQ(map.mIDSets.GetSize(), 2);
    EXPECT_EQ(Ids(map.mIDSets[1].mAdditionalIDs), (std::set<unsigned int>{0x1003}));
    EXPECT_EQ(Ids(map.mIDSets[0].mAdditionalIDs), (std::set<unsigned int>{9}));
}

TEST_F(LanguageLookupMapTest, ADialogThatDoesNotLoadKeepsOnlyItsResetSet) {
    Handle<Dlg> other = Loaded("other.dlog");
    Handle<Dlg> cold = Unloaded("cold.dlog");
    LanguageLookupMap map;
    ASSERT_TRUE(map.mIDSets.Push_Back(Set(cold, 5, 10, {7})));
    ASSERT_TRUE(map.mIDSets.Push_Back(Set(other, 1, 2, {9})));
    map.UpdateMapForDlg(cold);
    ASSERT_EQ(map.mIDSets.GetSize(), 2);
    EXPECT_EQ(map.mIDSets[0].mhDlg.GetHandleObjectInfo(), cold.GetHandleObjectInfo());
    EXPECT_TRUE(map.mIDSets[0].mAdditionalIDs.empty());
    EXPECT_EQ(map.mIDSets[0].mIDRange.max, 0u);
    EXPECT_EQ(Ids(map.mIDSets[1].mAdditionalIDs), (std::set<unsigned int>{9}));
    EXPECT_EQ(map.mIDSets[1].mIDRange.max, 2u);

    // An empty handle gets a set of its own and nothing more.
    map.UpdateMapForDlg(Handle<Dlg>());
    ASSERT_EQ(map.mIDSets.GetSize(), 3);
    EXPECT_TRUE(map.mIDSets[2].mhDlg.IsEmpty());
}

TEST_F(LanguageLookupMapTest, TheStoredFormKeepsEverySet) {
    Handle<Dlg> dlg = Unloaded("stored.dlog");
    LanguageLookupMap map;
    ASSERT_TRUE(map.mIDSets.Push_Back(Set(dlg, 3, 4000000000u, {1, 2, 0xFFFFFFFFu})));
    ASSERT_TRUE(map.mIDSets.Push_Back(Set(Handle<Dlg>(), 0, 0)));
    LanguageLookupMap back;
    ASSERT_EQ(Read(Write(map), back), eMetaOpResultSuccess);
    ASSERT_EQ(back.mIDSets.GetSize(), 2);
    EXPECT_EQ(back.mIDSets[0].mIDRange.min, 3u);
    EXPECT_EQ(back.mIDSets[0].mIDRange.max, 4000000000u);
    EXPECT_EQ(Ids(back.mIDSets[0].mAdditionalIDs), (std::set<unsigned int>{1, 2, 0xFFFFFFFFu}));
    EXPECT_EQ(back.mIDSets[0].mhDlg.GetObjectName(), Symbol("stored.dlog"));
    EXPECT_TRUE(back.mIDSets[1].mAdditionalIDs.empty());
    EXPECT_EQ(LanguageLookupMap::GetMap().GetObjectName(), Symbol("LanguageLookup.llm"));
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("llm"),
              MetaClassDescription_Typed<LanguageLookupMap>::GetMetaClassDescription());
}

}  // namespace
