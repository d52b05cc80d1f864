#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyDialogSupport.h"
#include "chore/Chore.h"
#include "dialog/Note.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"

namespace {

std::vector<int> TreeIds(const DArray<int>& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.GetSize(); ++i) ids.push_back(list[i]);
    return ids;
}

using DialogTreeTest = LegacyDialogTest;

TEST_F(DialogTreeTest, NewDialogsAreBornWithTheirStartBranch) {
    DialogResource resource;
    Ptr<DialogDialog> first = resource.AddDialog();
    Ptr<DialogDialog> second = resource.AddDialog();
    EXPECT_EQ(TreeIds(resource.mDialogs), (std::vector<int>{1, 2}));
    EXPECT_EQ(Str(first->mName), "dialog 1");
    EXPECT_EQ(Str(second->mName), "dialog 2");
    for (const Ptr<DialogDialog>& dialog : {first, second}) {
        ASSERT_EQ(dialog->mBranches.GetSize(), 1);
        EXPECT_EQ(Str(dialog->GetBranchAt(0)->mName), "START");
        EXPECT_EQ(dialog->GetStartBranch(), dialog->GetBranchAt(0));
        EXPECT_EQ(dialog->GetBranch(String("sTaRt")), dialog->GetBranchAt(0));
    }
    EXPECT_EQ(resource.mResBranches.size(), 2u);
    EXPECT_FALSE(first->GetBranchAt(1));
    EXPECT_FALSE(first->GetBranchAt(-1));
    DialogDialog reading;
    EXPECT_EQ(reading.mBranches.GetSize(), 0);
}

TEST_F(DialogTreeTest, NewChildrenTakeTheSmallestFreeNumberIgnoringCase) {
    struct Case {
        const char* existing;
        const char* expected;
    };
    for (const Case& c :
         {Case{"branch 1", "branch 2"}, Case{"BRANCH 2", "branch 1"}, Case{"BRANCH 1", "branch 2"}}) {
        DialogResource resource;
        Ptr<DialogDialog> dialog = resource.AddDialog();
        dialog->AddBranch()->mName = c.existing;
        Ptr<DialogBranch> added = dialog->AddBranch();
        EXPECT_EQ(Str(added->mName), c.expected) << c.existing;
        EXPECT_EQ(dialog->GetBranchIndex(added), 2);
    }
    DialogResource resource;
    Ptr<DialogBranch> branch = resource.AddDialog()->GetStartBranch();
    EXPECT_EQ(Str(branch->AddNewItem()->mName), "item 1");
    EXPECT_EQ(Str(branch->AddEnterItem()->mName), "Enter 1");
    EXPECT_EQ(Str(branch->AddExitItem()->mName), "Exit 1");
    EXPECT_EQ(Str(branch->AddNewItem()->mName), "item 2");
}

TEST_F(DialogTreeTest, CopiesAreDeepAndNamedUniqueAcrossTheLists) {
    DialogResource resource;
    Ptr<DialogDialog> intro = resource.AddDialog();
    intro->mName = "Intro";
    intro->mUID = 40;
    Ptr<DialogBranch> start = intro->GetStartBranch();
    Ptr<DialogItem> greet = start->AddNewItem();
    greet->mName = "Greet";
    greet->AddNewExchange()->AddNewLine();
    resource.CopyAndAddDialog(intro)->mName = "Intro1";
    Ptr<DialogDialog> copy = resource.CopyAndAddDialog(intro);
    EXPECT_EQ(Str(copy->mName), "Intro2");
    copy->mUID = 77;
    copy->SetupChildren();

    // The copy's subtree is new elements; the source's is unchanged.
    Ptr<DialogBranch> copiedStart = copy->GetStartBranch();
    ASSERT_TRUE(copiedStart);
    EXPECT_NE(copiedStart, start);
    EXPECT_EQ(copiedStart->mParentUID, 77u);
    Ptr<DialogItem> copiedGreet = copiedStart->GetItem(String("greet"));
    ASSERT_TRUE(copiedGreet);
    EXPECT_NE(copiedGreet, greet);
    EXPECT_NE(copiedGreet->mExchanges[0], greet->mExchanges[0]);
    EXPECT_EQ(start->mItems.GetSize(), 1);
    EXPECT_EQ(resource.mResLines.size(), 3u);

    // Copying a branch: START, START1 taken gives START2.
    intro->AddBranch()->mName = "START1";
    EXPECT_EQ(Str(intro->CopyAndAddBranch(start)->mName), "START2");
    EXPECT_FALSE(intro->CopyAndAddBranch(Ptr<DialogBranch>()));

    // Items share one name space across the three lists; a style outside them adds nothing.
    EXPECT_EQ(Str(start->CopyAndAddItem(greet, DialogBranch::eItemStyleExit)->mName), "Greet1");
    EXPECT_EQ(start->GetItemStyle(start->GetExitItemAt(0).get()), DialogBranch::eItemStyleExit);
    const size_t items = resource.mResItems.size();
    EXPECT_FALSE(start->CopyAndAddItem(greet, static_cast<DialogBranch::ItemStyle>(3)));
    EXPECT_EQ(resource.mResItems.size(), items);

    // Onto itself nothing changes.
    const size_t branches = resource.mResBranches.size();
    *intro = *intro;
    *start = *start;
    *greet = *greet;
    EXPECT_EQ(resource.mResBranches.size(), branches);
    EXPECT_EQ(start->mItems.GetSize(), 1);
    EXPECT_EQ(greet->mExchanges.GetSize(), 1);
}

TEST_F(DialogTreeTest, RemovingADialogEmptiesItsSubtreeAndKeepsTheOthersOrder) {
    DialogResource resource;
    Ptr<DialogDialog> a = resource.AddDialog();
    Ptr<DialogDialog> b = resource.AddDialog();
    Ptr<DialogDialog> c = resource.AddDialog();
    Ptr<DialogExchange> exchange = b->GetStartBranch()->AddEnterItem()->AddNewExchange();
    exchange->AddNewLine();
    exchange->AddNewNote();
    b->GetStartBranch()->AddExitItem();
    // An item listed by two branches goes once.
    Ptr<DialogBranch> second = b->AddBranch();
    second->mItems.Push_Back(b->GetStartBranch()->mEnterItems[0]);
    // A third dialog's branch and item stay.
    c->GetStartBranch()->AddNewItem();
    resource.RemoveResDialog(b->ToResourceID());
    EXPECT_EQ(TreeIds(resource.mDialogs), (std::vector<int>{1, 3}));
    EXPECT_EQ(resource.mResDialogs.size(), 2u);
    EXPECT_EQ(resource.mResBranches.size(), 2u);
    EXPECT_EQ(resource.mResItems.size(), 1u);
    EXPECT_TRUE(resource.mResExchanges.empty());
    EXPECT_TRUE(resource.mResLines.empty());
    EXPECT_EQ(a->GetStartBranch()->mItems.GetSize(), 0);

    // Removal by position checks the range; remove-last on an empty list answers false.
    Ptr<DialogBranch> start = c->GetStartBranch();
    start->RemoveItem(5);
    start->RemoveItem(-1);
    EXPECT_EQ(start->mItems.GetSize(), 1);
    EXPECT_TRUE(start->RemoveItemAnyType(start->GetItemAt(0).get()));
    EXPECT_FALSE(start->RemoveLastItem());
    EXPECT_TRUE(resource.mResItems.empty());
    c->RemoveBranch(3);
    EXPECT_TRUE(c->RemoveLastBranch());
    EXPECT_FALSE(c->RemoveLastBranch());
}

TEST_F(DialogTreeTest, ShiftsStayInsideTheirList) {
    DialogResource resource;
    Ptr<DialogDialog> dialog = resource.AddDialog();
    Ptr<DialogBranch> start = dialog->GetStartBranch();
    Ptr<DialogBranch> next = dialog->AddBranch();
    EXPECT_FALSE(dialog->ShiftBranch(next, DialogBase::eShiftDown));
    EXPECT_FALSE(dialog->ShiftBranch(start, DialogBase::eShiftUp));
    EXPECT_TRUE(dialog->ShiftBranch(next, DialogBase::eShiftUp));
    EXPECT_EQ(dialog->GetBranchAt(0), next);
    // The parent's shift reports true for an id it lists even when the move is refused.
    EXPECT_TRUE(dialog->ShiftSubElem(next->ToResourceID(), DialogBase::eShiftUp));
    EXPECT_FALSE(dialog->ShiftSubElem(99, DialogBase::eShiftUp));

    Ptr<DialogItem> enter = start->AddEnterItem();
    start->AddEnterItem();
    Ptr<DialogItem> only = start->AddNewItem();
    EXPECT_FALSE(start->ShiftItem(only.get(), DialogBase::eShiftDown));
    EXPECT_TRUE(start->ShiftItem(enter.get(), DialogBase::eShiftDown));
    EXPECT_EQ(start->GetEnterItemIndex(enter.get()), 1);
    EXPECT_EQ(start->GetItemStyle(nullptr), DialogBranch::eItemStyleInteractive);

    Ptr<DialogExchange> x = only->AddNewExchange();
    Ptr<DialogExchange> y = only->AddNewExchange();
    EXPECT_FALSE(only->ShiftExchange(x, DialogBase::eShiftUp));
    EXPECT_TRUE(only->ShiftExchange(x, DialogBase::eShiftDown));
    EXPECT_EQ(only->GetExchangeAt(0), y);
    EXPECT_FALSE(only->GetExchangeAt(2));
}

TEST_F(DialogTreeTest, AnOldSingleEnterItemJoinsItsListOnRead) {
    struct Case {
        std::vector<int> stored;
        std::vector<int> expected;
    };
    for (const Case& c : {Case{{}, {7}}, Case{{3, 7}, {3, 7}}, Case{{3}, {3, 7}}}) {
        DialogBranch stored;
        stored.mUID = 11;
        stored.mEnterItemID = 7;
        for (int id : c.stored) stored.mEnterItems.Push_Back(id);
        DialogBranch back;
        uint32_t flags = 0;
        ASSERT_EQ(GameLogicFixtureAccess::Read(Write(stored), back, &flags), eMetaOpResultSuccess);
        EXPECT_EQ(TreeIds(back.mEnterItems), c.expected);
        EXPECT_EQ(back.mEnterItemID, 0);
        EXPECT_EQ(flags & 1u, 1u);
    }
    DialogBranch plain;
    plain.mUID = 11;
    plain.mExitScript = "x = 1";
    plain.mPersistBGChore = false;
    DialogBranch back;
    uint32_t flags = 0;
    ASSERT_EQ(GameLogicFixtureAccess::Read(Write(plain), back, &flags), eMetaOpResultSuccess);
    EXPECT_EQ(flags & 1u, 0u);
    EXPECT_EQ(Str(back.mExitScript), "x = 1");
    EXPECT_FALSE(back.mPersistBGChore);
}

TEST_F(DialogTreeTest, NewElementsTakeTheirDefaultsFromThePreferences) {
    DialogResource resource;
    Ptr<DialogItem> item = resource.AddSoloItem();
    EXPECT_TRUE(item->mbSpoken);
    EXPECT_TRUE(item->mbAllowAutoActing);
    EXPECT_FALSE(item->mbCutscene || item->mbFallbackModeOn || item->mbResetCurExchangeOnBranchReEntry);
    EXPECT_EQ(item->mFallbackInput, 0);
    EXPECT_EQ(item->mExitTrigger, 0);
    EXPECT_EQ(item->mPlaybackMode.mVal, 0);
    EXPECT_EQ(item->mDialogElemType, 2);
    EXPECT_TRUE(resource.AddDialog()->GetStartBranch()->mPersistBGChore);

    DialogItem::EnumPlaybackMode mode;
    mode.mVal = 5;
    mPrefs.SetKeyValue(Symbol(DialogResource::msItemPBModeDefKey), mode);
    mPrefs.SetKeyValue(Symbol(DialogResource::msBranchBGChorePersistDefKey), false);
    EXPECT_EQ(resource.AddSoloItem()->mPlaybackMode.mVal, 5);
    EXPECT_EQ(DialogItem().mPlaybackMode.mVal, 0);
    EXPECT_FALSE(resource.AddDialog()->GetStartBranch()->mPersistBGChore);
    // A value of another type leaves mode 0.
    mPrefs.SetKeyValue(Symbol(DialogResource::msItemPBModeDefKey), String("shuffle_die_off"));
    EXPECT_EQ(resource.AddSoloItem()->mPlaybackMode.mVal, 0);
}

TEST_F(DialogTreeTest, TheItemDefaultSetHoldsTheFourStateKeys) {
    DialogItem::CreateDefaultProps();
    Handle<PropertySet> defaults = DialogItem::GetDefaultProps();
    auto* set = static_cast<PropertySet*>(defaults.GetHandleObjectPointer());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetNumKeys(false), 4);
    bool visible = false, visited = true;
    int32_t current = 9;
    DCArray<unsigned int> used;
    used.Push_Back(1);
    EXPECT_TRUE(set->GetKeyValue(DialogItem::VisibleSymbol(), visible));
    EXPECT_TRUE(set->GetKeyValue(DialogItem::VisitedSymbol(), visited));
    EXPECT_TRUE(set->GetKeyValue(DialogItem::CurrentExchangeSymbol(), current));
    EXPECT_TRUE(set->GetKeyValue(DialogItem::UsedExchangeIDsSymbol(), used));
    EXPECT_TRUE(visible);
    EXPECT_FALSE(visited);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(used.GetSize(), 0);
    EXPECT_EQ(DialogItem::VisibleSymbol(), Symbol("dlg visible"));
}

TEST_F(DialogTreeTest, GeneratedItemNamesShowTheirTexts) {
    for (const char* name : {"Item3", "ChoiceItem12"})
        EXPECT_TRUE(DialogItem::IsGeneratedName(String(name))) << name;
    for (const char* name : {"Item", "Item0", "itemX", "itemA item2", "item 1", ""})
        EXPECT_FALSE(DialogItem::IsGeneratedName(String(name))) << name;

    AddRecord(4, "EMMA", "Hello there");
    DialogResource resource;
    Ptr<DialogItem> item = resource.AddSoloItem();
    item->mName = "Item3";
    EXPECT_EQ(Str(item->GetEditorName(true)), "Item3");
    item->AddNewExchange()->AddNewLine()->mLangResProxy.mLangID = 4;
    EXPECT_EQ(Str(item->GetEditorName(true)), "Hello there");
    item->mName = "Greeting";
    EXPECT_EQ(Str(item->GetEditorName(true)), "Greeting");
}

TEST_F(DialogTreeTest, ExchangeElementsCountLinesApartFromNotes) {
    DialogResource resource;
    Ptr<DialogExchange> exchange = resource.AddSoloItem()->AddNewExchange();
    resource.miNextLineID = 5;
    exchange->AddNewLine();
    exchange->AddNewNote();
    resource.miNextLineID = 7;
    exchange->AddNewLine();
    DArray<int> ids;
    ids.Push_Back(42);
    exchange->FilterElems(DialogExchange::eExchangeLine, ids);
    EXPECT_EQ(TreeIds(ids), (std::vector<int>{5, 7}));
    exchange->FilterElems(DialogExchange::eExchangeNote, ids);
    EXPECT_EQ(TreeIds(ids), (std::vector<int>{1}));
    EXPECT_TRUE(exchange->HasElemWithID(7));
    EXPECT_FALSE(exchange->HasElemWithID(1));
    EXPECT_EQ(exchange->GetNumLines(), 2);
    EXPECT_FALSE(exchange->GetLineAt(2));

    exchange->RemoveLine(1);
    exchange->RemoveLine(4);
    EXPECT_EQ(exchange->mElems.GetSize(), 2);
    EXPECT_EQ(exchange->mElems[0].mID, 5);
    EXPECT_EQ(exchange->mElems[1].mType, DialogExchange::eExchangeNote);
    EXPECT_EQ(resource.mResLines.count(7), 0u);
    EXPECT_TRUE(exchange->RemoveLastNote());
    EXPECT_FALSE(exchange->RemoveLastNote());
    EXPECT_EQ(exchange->mNotes.GetNumNotes(), 0);
    EXPECT_TRUE(exchange->RemoveLastLine());
    EXPECT_FALSE(exchange->RemoveLastLine());
    EXPECT_TRUE(resource.mResLines.empty());
}

TEST_F(DialogTreeTest, AnExchangeCopyClonesLinesKeepsNotesAndSharesTheChore) {
    AddRecord(4, "EMMA", "First");
    AddRecord(6, "HERO", "Second");
    DialogResource resource;
    Ptr<DialogItem> item = resource.AddSoloItem();
    Ptr<DialogExchange> source = item->AddNewExchange();
    source->AddNewLine()->mLangResProxy.mLangID = 4;
    source->AddNewNote();
    source->AddNewLine()->mLangResProxy.mLangID = 6;
    source->mBranchLink = "Hall";
    Chore* chore = new Chore();
    source->mhChore = Handle<Chore>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("talk.chore")), chore,
        MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
    source->mhTexture.SetObject(ResourceAddress(Symbol("face.tex")),
                                MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription());
    ASSERT_TRUE(source->mhTexture.GetHandleObjectInfo());

    Ptr<DialogExchange> copy = item->AddNewExchange();
    copy->mUID = 31;
    copy->CopyOtherExchange(*source);
    EXPECT_EQ(copy->mEditID, copy->ToResourceID());
    ASSERT_EQ(copy->mElems.GetSize(), 3);
    EXPECT_NE(copy->mElems[0].mID, source->mElems[0].mID);
    EXPECT_EQ(copy->mElems[1].mID, source->mElems[1].mID);
    EXPECT_TRUE(copy->mNotes.GetNote(copy->mElems[1].mID));
    EXPECT_EQ(copy->GetLineAt(1)->mParentUID, 31u);
    EXPECT_EQ(copy->mhChore.GetHandleObjectInfo(), source->mhChore.GetHandleObjectInfo());
    EXPECT_FALSE(copy->mhTexture.GetHandleObjectInfo());
    EXPECT_EQ(Str(copy->mBranchLink), "Hall");
    EXPECT_EQ(resource.mResLines.size(), 4u);
    EXPECT_EQ(Str(copy->GetEditorName(true)), "First");

    // Stealing moves the content and leaves the other empty.
    Ptr<DialogExchange> thief = item->AddNewExchange();
    thief->StealContentsFrom(*copy);
    thief->StealContentsFrom(*thief);
    EXPECT_EQ(copy->mElems.GetSize(), 0);
    EXPECT_EQ(copy->mNotes.GetNumNotes(), 0);
    ASSERT_EQ(thief->GetNumLines(), 2);
    EXPECT_EQ(thief->GetLineAt(1)->mLangResProxy.mLangID, 6);
    EXPECT_EQ(thief->mNotes.GetNumNotes(), 1);
    EXPECT_EQ(resource.mResLines.size(), 4u);

    // Copy construction takes no texture either.
    DialogExchange constructed(*source);
    EXPECT_FALSE(constructed.mhTexture.GetHandleObjectInfo());
    EXPECT_EQ(constructed.GetNumLines(), 2);
    constructed.RemoveAll();
}

TEST_F(DialogTreeTest, LanguageIdsAreGatheredDownTheTree) {
    AddRecord(5, "EMMA", "Hi");
    DialogResource resource;
    Ptr<DialogDialog> dialog = resource.AddDialog();
    Ptr<DialogItem> item = dialog->GetStartBranch()->AddNewItem();
    item->mDispTextProxy.mLangID = 5;
    Ptr<DialogExchange> exchange = item->AddNewExchange();
    exchange->AddNewLine()->mLangResProxy.mLangID = 5;
    exchange->AddNewLine()->mLangResProxy.mLangID = 99;  // no record

    DialogBase::LangIDCounts counts;
    dialog->GetLangIDCounts(counts, false, true);
    EXPECT_EQ(counts[5], 2);
    EXPECT_EQ(counts.count(99), 0u);
    DArray<int> ids;
    dialog->GetLangIDs(ids, false, false);
    EXPECT_EQ(ids.GetSize(), 0);
    item->GetLangIDs(ids, true, false);
    EXPECT_EQ(ids.GetSize(), 0);
    item->GetLangIDs(ids, false, false);
    EXPECT_EQ(TreeIds(ids), (std::vector<int>{5}));
    ids.Clear();
    dialog->GetLangIDs(ids, true, true);
    EXPECT_EQ(TreeIds(ids), (std::vector<int>{5}));
}

TEST_F(DialogTreeTest, SetupChildrenNamesEveryParentAndCollectionDescends) {
    DialogResource resource;
    Ptr<DialogDialog> dialog = resource.AddDialog();
    Ptr<DialogItem> item = dialog->GetStartBranch()->AddExitItem();
    Ptr<DialogLine> line = item->AddNewExchange()->AddNewLine();
    dialog->mUID = 1;
    dialog->GetStartBranch()->mUID = 2;
    item->mUID = 3;
    item->GetExchangeAt(0)->mUID = 4;
    line->mUID = 5;
    dialog->SetupChildren();
    EXPECT_EQ(dialog->GetStartBranch()->mParentUID, 1u);
    EXPECT_EQ(item->mParentUID, 2u);
    EXPECT_EQ(item->GetExchangeAt(0)->mParentUID, 3u);
    EXPECT_EQ(line->mParentUID, 4u);
    EXPECT_TRUE(dialog->EnsureHasUniqueIDs());
    line->mUID = 0;
    EXPECT_FALSE(dialog->EnsureHasUniqueIDs());

    for (int flags : {0, 1}) {
        Meta::CollectTypedInfo info;
        info.mpWantedType = MetaClassDescription_Typed<DialogLine>::GetMetaClassDescription();
        info.mFlags = flags;
        PerformMetaOperation(dialog.get(), eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, &info);
        ASSERT_EQ(info.GetSize(), flags) << flags;
        if (flags == 1) {
            EXPECT_EQ(info[0], static_cast<void*>(line.get()));
        }
    }
}

}  // namespace
