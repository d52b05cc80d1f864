#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../resource/TestLocations.h"
#include "LegacyDialogSupport.h"
#include "reflection/MetaDefaultOperations.h"

namespace {

std::vector<int> LangIds(const DArray<int>& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.GetSize(); ++i) ids.push_back(list[i]);
    return ids;
}

using DialogLangIDTest = LegacyDialogTest;

TEST_F(DialogLangIDTest, IdsAreCollectedOnceAndCountedPerElement) {
    AddRecord(5, "EMMA", "Hi");
    AddRecord(7, "HERO", "Yes");
    DialogResource resource;
    Ptr<DialogItem> item = resource.AddSoloItem();
    item->mDispTextProxy.mLangID = 5;
    Ptr<DialogExchange> exchange = item->AddNewExchange();
    exchange->AddNewLine()->mLangResProxy.mLangID = 5;
    exchange->AddNewLine()->mLangResProxy.mLangID = 5;
    DArray<int> ids;
    resource.FindLangDBIDs(ids, false);
    EXPECT_EQ(LangIds(ids), (std::vector<int>{5}));
    ids.Clear();
    resource.FindLangDBIDs(ids, true);
    EXPECT_EQ(LangIds(ids), (std::vector<int>{5}));

    // An id already listed is not added again.
    Ptr<DialogExchange> other = item->AddNewExchange();
    other->mDispTextProxy.mLangID = 7;
    other->AddNewLine()->mLangResProxy.mLangID = 7;
    other->AddNewLine()->mLangResProxy.mLangID = 7;
    other->AddNewLine()->mLangResProxy.mLangID = 99;  // no record
    ids.Clear();
    ids.Push_Back(7);
    resource.FindLangDBIDs(ids, false);
    EXPECT_EQ(LangIds(ids), (std::vector<int>{7, 5}));

    DialogBase::LangIDCounts counts;
    resource.CountLangDBIDs(counts);
    EXPECT_EQ(counts[7], 3);
    EXPECT_EQ(counts[5], 3);
    EXPECT_EQ(counts.count(99), 0u);
}

// Every ".dlg" the finder names is read from the location: "a.dlg" and "b.dlg" hold files, "gone.dlg"
// opens nothing and is skipped.
TEST_F(DialogLangIDTest, TheAllFormsReadEveryDialogFileTheFinderNames) {
    struct StoredLocation : MemoryLocation {
        using MemoryLocation::MemoryLocation;
        Ptr<DataStream> Open(const Symbol& name, ResourceAccessType, ResourceOpenType) override {
            auto at = mFiles.find(name);
            return at == mFiles.end() ? Ptr<DataStream>() : at->second;
        }
        std::map<Symbol, Ptr<DataStream>> mFiles;
    };
    auto* stored = new StoredLocation("dialogs", {"b.dlg", "a.dlg", "gone.dlg", "notes.txt"});
    Ptr<ResourceConcreteLocation> folder(stored);
    for (int id : {5, 7, 9}) AddRecord(id, "EMMA", "Hi");
    {
        DialogResource a;
        Ptr<DialogExchange> exchange = a.AddSoloItem()->AddNewExchange();
        exchange->mUID = 1;
        exchange->AddNewLine()->mLangResProxy.mLangID = 5;
        exchange->AddNewLine()->mLangResProxy.mLangID = 7;
        stored->mFiles[Symbol("a.dlg")] = Write(a);
        DialogResource b;
        Ptr<DialogItem> item = b.AddSoloItem();
        item->mDispTextProxy.mLangID = 9;
        item->AddNewExchange()->AddNewLine()->mLangResProxy.mLangID = 7;
        stored->mFiles[Symbol("b.dlg")] = Write(b);
    }
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("dialogs"), 0, Ptr<ResourceLogicalLocation>(folder.get()));

    DArray<int> ids;
    DialogResource::FindAllLangDBIDs(ids, false);
    EXPECT_EQ(LangIds(ids), (std::vector<int>{5, 7, 9})) << "files in name order, each id once";
    ids.Clear();
    DialogResource::FindAllLangDBIDs(ids, true);
    EXPECT_EQ(LangIds(ids), (std::vector<int>{5, 7}));

    DialogBase::LangIDCounts counts;
    DialogResource::CountAllLangDBIDs(counts);
    EXPECT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[5], 1);
    EXPECT_EQ(counts[7], 2);
    EXPECT_EQ(counts[9], 1);

    Map<String, DArray<int>> catalogue;
    catalogue[String("a.dlg")].Push_Back(42);
    for (int pass = 0; pass < 2; ++pass) {
        DialogResource::CatalogAllLangDBIDs(catalogue, false);
        ASSERT_EQ(catalogue.size(), 2u) << "pass " << pass;
        EXPECT_EQ(LangIds(catalogue[String("a.dlg")]), (std::vector<int>{5, 7})) << "pass " << pass;
        EXPECT_EQ(LangIds(catalogue[String("b.dlg")]), (std::vector<int>{9, 7})) << "pass " << pass;
    }
    ResourceFinder::GetMasterLocator()->ClearSets();
    stored->mFiles.clear();
}

TEST_F(DialogLangIDTest, SwapsGoOneWayAndSharingNeedsTheDatabase) {
    AddRecord(3, "EMMA", "Three");
    DialogResource resource;
    Ptr<DialogExchange> exchange = resource.AddSoloItem()->AddNewExchange();
    Ptr<DialogLine> three = exchange->AddNewLine();
    three->mLangResProxy.mLangID = 3;
    Ptr<DialogLine> nine = exchange->AddNewLine();
    nine->mLangResProxy.mLangID = 9;
    exchange->mDispTextProxy.mLangID = 3;
    resource.SwapDBIDs(3, 9);
    EXPECT_EQ(three->mLangResProxy.mLangID, 9);
    EXPECT_EQ(nine->mLangResProxy.mLangID, 9);
    EXPECT_EQ(exchange->mDispTextProxy.mLangID, 9);

    resource.SwapDBIDs(9, 3);
    EXPECT_TRUE(resource.ShareAllLanguageResources());
    EXPECT_TRUE(mpDatabase->GetResource(3)->GetShared());
    LanguageDatabase::shLangDb.Clear();
    EXPECT_FALSE(resource.ShareAllLanguageResources());
}

TEST_F(DialogLangIDTest, TheExportNumbersTheRowsItWrites) {
    AddRecord(1, "EMMA", "Hello");
    AddRecord(2, "NOBODY", "Unheard");
    AddRecord(3, "HERO", "Bye");
    DialogUtils::TabbedOptions set;
    set.mbVoiceFileColumn = false;
    Ptr<DialogUtils::TabbedOptions> options(&set);
    DCArray<String> rows;

    DialogResource empty;
    DialogResource::kSequence = 70;
    empty.GenerateTabbedContents(rows, options);
    EXPECT_EQ(rows.GetSize(), 0);
    EXPECT_EQ(DialogResource::kSequence, 10);

    DialogResource resource;
    resource.mObjectName = "talk.dlg";
    Ptr<DialogBranch> start = resource.AddDialog()->GetStartBranch();
    Ptr<DialogExchange> exchange = start->AddNewItem()->AddNewExchange();
    for (int id : {1, 2}) exchange->AddNewLine()->mLangResProxy.mLangID = id;
    start->AddEnterItem()->AddNewExchange()->AddNewLine()->mLangResProxy.mLangID = 3;
    resource.GenerateTabbedContents(rows, options);
    ASSERT_EQ(rows.GetSize(), 2);
    // The enter item comes first; the unknown speaker's line takes no number.
    EXPECT_NE(Str(rows[0]).find("Bye\t000010"), std::string::npos) << Str(rows[0]);
    EXPECT_NE(Str(rows[1]).find("Hello\t000020"), std::string::npos) << Str(rows[1]);
    EXPECT_EQ(DialogResource::kSequence, 30);
    DialogResource::kSequence = DialogResource::kSequenceBegin;
}

TEST_F(DialogLangIDTest, ReplaceOccurrenceReplacesTheFirstOnly) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    for (const Case& c : {Case{"abcabc", "b", "XY", "aXYcabc"}, Case{"abc", "", "X", "Xabc"},
                          Case{"abc", "z", "X", "abc"}, Case{"abc", "abc", "", ""}}) {
        String text(c.text);
        const String result = ReplaceOccurrence(text, String(c.pattern), String(c.replacement));
        EXPECT_EQ(Str(text), c.expected) << c.text << " " << c.pattern;
        EXPECT_EQ(Str(result), c.expected);
    }
}

TEST_F(DialogLangIDTest, CollectAllTypedReachesEveryElement) {
    DialogResource resource;
    Ptr<DialogExchange> exchange = resource.AddDialog()->GetStartBranch()->AddNewItem()->AddNewExchange();
    exchange->AddNewLine();
    resource.AddText();
    Meta::CollectTypedInfo info;
    info.mpWantedType = MetaClassDescription_Typed<LanguageResourceProxy>::GetMetaClassDescription();
    resource.CollectAllTyped(info);
    // The item's and the exchange's display texts, the line's and the text's proxies.
    EXPECT_EQ(info.GetSize(), 4);
}

}  // namespace
