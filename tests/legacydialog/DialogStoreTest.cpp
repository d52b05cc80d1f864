#include <gtest/gtest.h>

#include <vector>

#include "LegacyDialogSupport.h"
#include "resource/HandleObjectInfo.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideRef.h"
#include "chore/Chore.h"
#include "dialog/Note.h"
#include "scene/AgentModules.h"

namespace {

std::vector<int> Ids(const DArray<int>& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.GetSize(); ++i) ids.push_back(list[i]);
    return ids;
}

using DialogStoreTest = LegacyDialogTest;

TEST_F(DialogStoreTest, NewElementsTakeTheSmallestFreeNameAndTheNextId) {
    DialogResource resource;
    Ptr<DialogText> first = resource.AddText();
    Ptr<DialogText> second = resource.AddText();
    EXPECT_EQ(first->ToResourceID(), 1);
    EXPECT_EQ(second->ToResourceID(), 2);
    EXPECT_EQ(Str(first->mName), "text 1");
    EXPECT_EQ(Str(second->mName), "text 2");
    EXPECT_EQ(first->mDialogElemType, 5);
    EXPECT_EQ(first->mUID, 0u);
    EXPECT_FALSE(first->EnsureHasUniqueIDs());
    EXPECT_EQ(Ids(resource.mTexts), (std::vector<int>{1, 2}));

    // Names are compared without case; only top-level elements of the kind count.
    resource.AddDialog()->mName = "Dialog 1";
    resource.AddDialog()->mName = "DIALOG 2";
    EXPECT_EQ(Str(resource.AddDialog()->mName), "dialog 3");
    Ptr<DialogItem> item = resource.AddSoloItem();
    EXPECT_EQ(item->ToResourceID(), 1);
    EXPECT_EQ(Str(item->mName), "item 1");
}

TEST_F(DialogStoreTest, TheIdCounterSkipsTakenIdsWrapsAndKeepsTheIdHandedOut) {
    DialogResource resource;
    resource.miNextLineID = 2147483647;
    EXPECT_EQ(resource.AddRes<DialogLine>(nullptr), 2147483647);
    EXPECT_EQ(resource.AddRes<DialogLine>(nullptr), 1);
    EXPECT_EQ(resource.miNextLineID, 1);

    struct Case {
        int removed;
        int next;
    };
    for (const Case c : {Case{3, 3}, Case{2, 4}}) {
        DialogResource lines;
        for (int i = 0; i < 3; ++i) lines.AddRes<DialogLine>(nullptr);
        lines.RemoveResLine(c.removed);
        EXPECT_EQ(lines.AddRes<DialogLine>(nullptr), c.next) << c.removed;
    }
    // A counter stored below the ids taken still gives free ones.
    DialogResource older;
    for (int i = 0; i < 3; ++i) older.AddRes<DialogExchange>(nullptr);
    older.miNextExchangeID = 0;
    EXPECT_EQ(older.AddRes<DialogExchange>(nullptr), 4);
}

TEST_F(DialogStoreTest, ChoreIdsStartAtTwoAndWrap) {
    DialogResource resource;
    EXPECT_EQ(resource.NextChoreID(), 2);
    resource.miNextChoreID = 2147483647;
    EXPECT_EQ(resource.NextChoreID(), 1);
}

TEST_F(DialogStoreTest, LookupsAnswerNullOutsideTheListsAndRemovingAnAbsentIdDoesNothing) {
    DialogResource resource;
    EXPECT_FALSE(resource.GetDialogAt(0));
    Ptr<DialogDialog> dialog = resource.AddDialog();
    dialog->mUID = 77;
    dialog->mTaskID = 5;
    Ptr<DialogText> text = resource.AddText();
    text->mUID = 78;
    EXPECT_EQ(resource.GetDialogAt(0), dialog);
    for (int index : {-1, 1, 1000}) {
        EXPECT_FALSE(resource.GetDialogAt(index)) << index;
        EXPECT_FALSE(resource.GetTextAt(index)) << index;
        EXPECT_FALSE(resource.GetSoloItemAt(index)) << index;
    }
    EXPECT_EQ(resource.GetDialog(String("DIALOG 1")), dialog);
    EXPECT_EQ(resource.GetText(String("Text 1")), text);
    EXPECT_EQ(resource.GetDialogBaseByUniqueID(78).get(), text.get());
    EXPECT_EQ(resource.FindDialogForTask(5), dialog);
    EXPECT_FALSE(resource.FindItemForTask(5));

    resource.RemoveResDialog(9);
    resource.RemoveResText(9);
    resource.RemoveBasic<DialogLine>(9);
    resource.RemoveDialog(String("missing"));
    resource.RemoveSoloItem(12345u);
    EXPECT_EQ(resource.mResDialogs.size(), 1u);
    EXPECT_EQ(resource.mResTexts.size(), 1u);
    resource.RemoveText(String("TEXT 1"));
    EXPECT_TRUE(resource.mResTexts.empty());
    EXPECT_EQ(resource.mTexts.GetSize(), 0);
    resource.RemoveDialog(77u);
    EXPECT_TRUE(resource.mResDialogs.empty());
    EXPECT_EQ(resource.mDialogs.GetSize(), 0);
}

TEST_F(DialogStoreTest, RemovingASoloItemKeepsTheOrderOfTheOthers) {
    DialogResource resource;
    for (int i = 0; i < 3; ++i) resource.AddSoloItem();
    resource.RemoveSoloItem(String("ITEM 2"));
    EXPECT_EQ(Ids(resource.mSoloItems), (std::vector<int>{1, 3}));
    EXPECT_EQ(resource.mResItems.count(2), 0u);
    // A removed element's children go with it, through its RemoveAll; the cleanup deletes all without it.
    resource.CleanUp();
    EXPECT_TRUE(resource.mResItems.empty());
    EXPECT_EQ(Ids(resource.mSoloItems), (std::vector<int>{1, 3}));
}

TEST_F(DialogStoreTest, CopiesAreNamedAfterTheSourceUnlessThePreferenceSaysNo) {
    DialogResource resource;
    Ptr<DialogDialog> intro = resource.AddDialog();
    intro->mName = "Intro";
    resource.AddDialog()->mName = "Intro1";
    Ptr<DialogDialog> copy = resource.CopyAndAddDialog(intro);
    EXPECT_EQ(Str(copy->mName), "Intro2");
    EXPECT_NE(copy->ToResourceID(), intro->ToResourceID());
    EXPECT_EQ(Str(intro->mName), "Intro");
    EXPECT_EQ(resource.mDialogs.GetSize(), 3);
    // A source whose name no top-level dialog bears keeps it.
    DialogResource other;
    EXPECT_EQ(Str(other.CopyAndAddDialog(intro)->mName), "Intro");

    struct Case {
        const char* what;
        bool set;
        bool value;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"false", true, false, {"line", "line"}},
        {"true", true, true, {"line1", "line2"}},
        {"absent", false, false, {"line1", "line2"}},
    };
    for (const Case& c : cases) {
        mPrefs.ClearKeys(false);
        if (c.set) mPrefs.SetKeyValue(Symbol("Dialog - Postfix Text Items"), c.value);
        DialogResource texts;
        Ptr<DialogText> source = texts.AddText();
        source->mName = "line";
        source->mLangResProxy.mLangID = 12;
        std::vector<std::string> names;
        for (int i = 0; i < 2; ++i) names.push_back(Str(texts.CopyAndAddText(source)->mName));
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(texts.mTexts.GetSize(), 3) << c.what;
    }
    // Solo items follow their own key.
    mPrefs.ClearKeys(false);
    mPrefs.SetKeyValue(Symbol("Dialog - Postfix Solo Items"), false);
    DialogResource items;
    Ptr<DialogItem> door = items.AddSoloItem();
    door->mName = "Door";
    EXPECT_EQ(Str(items.CopyAndAddSoloItem(door)->mName), "Door");
    EXPECT_EQ(Str(items.CopyAndAddText(items.AddText())->mName), "text 11");
}

TEST_F(DialogStoreTest, ShiftsStayInsideTheListAndPreferDialogsByUniqueId) {
    DialogResource resource;
    Ptr<DialogDialog> first = resource.AddDialog();
    Ptr<DialogDialog> second = resource.AddDialog();
    EXPECT_FALSE(resource.ShiftDialog(first, DialogBase::eShiftUp));
    EXPECT_TRUE(resource.ShiftDialog(second, static_cast<DialogBase::ShiftDir>(7)));
    EXPECT_EQ(Ids(resource.mDialogs), (std::vector<int>{2, 1}));
    EXPECT_TRUE(resource.ShiftDialog(second, DialogBase::eShiftDown));
    EXPECT_EQ(Ids(resource.mDialogs), (std::vector<int>{1, 2}));
    EXPECT_FALSE(resource.ShiftDialog(second, DialogBase::eShiftDown));
    DialogResource elsewhere;
    EXPECT_FALSE(resource.ShiftDialog(elsewhere.AddDialog(), DialogBase::eShiftDown));

    // A text and a dialog with the same unique id: the dialog moves.
    first->mUID = 9;
    resource.AddText()->mUID = 9;
    resource.AddText();
    EXPECT_TRUE(first->ShiftSelf(DialogBase::eShiftDown));
    EXPECT_EQ(Ids(resource.mDialogs), (std::vector<int>{2, 1}));
    EXPECT_EQ(Ids(resource.mTexts), (std::vector<int>{1, 2}));
    EXPECT_TRUE(resource.GetTextAt(0)->ShiftSubElem(3, DialogBase::eShiftDown));
}

TEST_F(DialogStoreTest, InitializeMakesTheFiveDefaultSetsLocked) {
    DialogResource::Initialize();
    DialogResource::Initialize();
    for (const char* name : {"Default_Dialog_Dialog.prop", "Default_Dialog_Branch.prop", "Default_Dialog_Item.prop",
                             "Default_Dialog_Exchange.prop", "Default_Dialog_Line.prop"}) {
        Handle<PropertySet> set = DialogBase::GetDefaultPropsNamed(name);
        ASSERT_NE(set.GetHandleObjectInfo(), nullptr) << name;
        EXPECT_FALSE(set.IsNotFound()) << name;
        EXPECT_NE(set.GetHandleObjectPointer(), nullptr) << name;
        EXPECT_TRUE(set.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNotUnloadable)) << name;
    }
    DialogResource resource;
    Ptr<DialogLine> line;
    resource.AddRes<DialogLine>(&line);
    EXPECT_EQ(line->GetDefaultProperties().GetHandleObjectInfo(),
              DialogBase::GetDefaultPropsNamed("Default_Dialog_Line.prop").GetHandleObjectInfo());
    EXPECT_EQ(resource.AddText()->GetDefaultProperties().GetHandleObjectInfo(), nullptr);
}

TEST_F(DialogStoreTest, ThePreferenceFileHasTheSixToolKeys) {
    static PropertySet* sWritten = nullptr;
    static std::string sName;
    PropertySet written;
    sWritten = &written;
    const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
    AgentModules::spGenerateProps = [](const Ptr<ResourceConcreteLocation>&, const String& name, const PropertySet& set) {
        sName = Str(name);
        *sWritten = set;
    };
    DialogResource::CreatePrefs(Ptr<ResourceConcreteLocation>());
    AgentModules::spGenerateProps = saved;
    EXPECT_EQ(sName, "tool_dialog.prop");
    DialogItem::EnumPlaybackMode mode;
    mode.mVal = 3;
    ASSERT_TRUE(written.GetKeyValue(Symbol("Default Item Playback Mode"), mode));
    EXPECT_EQ(mode.mVal, 0);
    struct Key {
        const char* name;
        bool value;
    };
    for (const Key k : {Key{"Default Branch Background Chore Persist Across Jumps", true},
                        Key{"Dialog - Postfix Solo Items", true}, Key{"Dialog - Postfix Text Items", true},
                        Key{"Cut/Paste Between Editors Warning On", true},
                        Key{"Suppress post-localization edit warning", false}}) {
        bool value = !k.value;
        EXPECT_TRUE(written.GetKeyValue<bool>(Symbol(k.name), value)) << k.name;
        EXPECT_EQ(value, k.value) << k.name;
    }
}

}  // namespace

namespace {

TEST(LegacyDialogTypes, StoredTypeNamesComeFromTheNameTrait) {
    struct Case {
        const MetaClassDescription* type;
        const char* name;
    };
    const Case cases[] = {
        {MetaClassDescription_Typed<DCArray<StyleGuideRef>>::GetMetaClassDescription(), "DCArray<StyleGuideRef>"},
        {MetaClassDescription_Typed<Map<int, Ptr<Note>>>::GetMetaClassDescription(), "Map<int,Ptr<Note>,std::less<int>>"},
        {MetaClassDescription_Typed<DCArray<Ptr<Note::Entry>>>::GetMetaClassDescription(), "DCArray<Ptr<Note::Entry>>"},
        {MetaClassDescription_Typed<Handle<Chore>>::GetMetaClassDescription(), "Handle<Chore>"},
        {MetaClassDescription_Typed<DArray<int>>::GetMetaClassDescription(), "DArray<int>"},
        {MetaClassDescription_Typed<DialogBase>::GetMetaClassDescription(), "DialogBase"},
        {MetaClassDescription_Typed<DialogLine>::GetMetaClassDescription(), "DialogLine"},
        {MetaClassDescription_Typed<Note::Entry>::GetMetaClassDescription(), "Note::Entry"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.type->mpTypeName, c.name);
    EXPECT_STREQ(MetaClassDescription_Typed<Note>::GetMetaClassDescription()->mpExtension, "note");
}

}  // namespace
