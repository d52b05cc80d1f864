#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../resource/TestLocations.h"
#include "LegacyDialogSupport.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideRef.h"
#include "gamelogic/Rule.h"
#include "reflection/MetaClassDescription.h"
#include "stream/DataStreamFactory.h"

namespace {

std::vector<std::string> Columns(const String& row) {
    std::vector<std::string> columns;
    std::string text = Str(row), column;
    for (char c : text) {
        if (c == '\t') {
            columns.push_back(column);
            column.clear();
        } else {
            column += c;
        }
    }
    columns.push_back(column);
    return columns;
}

class DialogElementTest : public LegacyDialogTest {
protected:
    Ptr<DialogLine> AddLine(int langID, const char* speaker, const char* text, bool shared = false) {
        AddRecord(langID, speaker, text, shared);
        Ptr<DialogLine> line;
        mResource.AddRes<DialogLine>(&line);
        line->mLangResProxy.mLangID = langID;
        return line;
    }
    DialogResource mResource;
};

TEST_F(DialogElementTest, TheStoredBaseIsTheEightMembersThenTheRuleWhenItHasOne) {
    std::vector<std::string> names;
    const MetaClassDescription* base = MetaClassDescription_Typed<DialogBase>::GetMetaClassDescription();
    for (const MetaMemberDescription* m = base->mpFirstMember; m != nullptr; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mDialogElemType", "mUID", "mhBackgroundChore", "mbHasStyleGuides",
                                               "mDependentVisBranch", "mDescriptiveName", "mFlags", "mTaskID"}));
    EXPECT_EQ(base->New(), nullptr);
    EXPECT_EQ(MetaClassDescription_Typed<DialogText>::GetMetaClassDescription()->New(), nullptr);
    void* made = MetaClassDescription_Typed<DialogLine>::GetMetaClassDescription()->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<DialogLine*>(made)->mDialogElemType, 0);
    MetaClassDescription_Typed<DialogLine>::GetMetaClassDescription()->Delete(made);
    const MetaClassDescription* line = MetaClassDescription_Typed<DialogLine>::GetMetaClassDescription();
    ASSERT_NE(line->mpFirstMember, nullptr);
    EXPECT_STREQ(line->mpFirstMember->mpName, "Baseclass_DialogBase");
    EXPECT_STREQ(line->mpFirstMember->mpNextMember->mpName, "mLangResProxy");

    // An empty rule is dropped before writing: the same bytes as an element without one.
    DialogLine plain;
    plain.mUID = 41;
    plain.mLangResProxy.mLangID = 3;
    DialogLine withEmptyRule;
    withEmptyRule.mUID = 41;
    withEmptyRule.mLangResProxy.mLangID = 3;
    withEmptyRule.GetRule();
    Ptr<DataStream> written = Write(withEmptyRule);
    EXPECT_EQ(withEmptyRule.mpRule, nullptr);
    EXPECT_EQ(withEmptyRule.mFlags.mFlags & 1, 0);
    EXPECT_EQ(written->GetSize(), Write(plain)->GetSize());
    DialogLine back;
    ASSERT_EQ(Read(written, back), eMetaOpResultSuccess);
    EXPECT_EQ(back.mpRule, nullptr);
    EXPECT_EQ(back.mUID, 41u);
    EXPECT_EQ(back.mDialogElemType, 0);
    EXPECT_EQ(back.mLangResProxy.mLangID, 3);

    // A rule with a condition follows the members and comes back.
    DialogLine ruled;
    ruled.mTaskID = 8;
    ruled.GetRule()->mConditions.GetItem(String(), true)->SetKeyValue(Symbol("door open"), true);
    DialogLine ruledBack;
    ASSERT_EQ(Read(Write(ruled), ruledBack), eMetaOpResultSuccess);
    ASSERT_NE(ruledBack.mpRule, nullptr);
    EXPECT_EQ(ruledBack.mFlags.mFlags & 1, 1);
    EXPECT_FALSE(ruledBack.mpRule->IsEmpty());
    EXPECT_EQ(ruledBack.mTaskID, 8u);
}

// An element's style-guide references follow its rule and come back with it.
TEST_F(DialogElementTest, AStoredStyleGuideListComesBack) {
    DialogText text;
    text.mName = "sign";
    text.mpStyleGuideRefs = new DCArray<StyleGuideRef>();
    StyleGuideRef* ref = text.mpStyleGuideRefs->Push_Back();
    ref->mPaletteClassUID = 7;
    ref->mPaletteClassGroupUID = 9;
    Ptr<DataStream> written = Write(text);
    EXPECT_TRUE(text.mbHasStyleGuides);
    DialogText back;
    ASSERT_EQ(Read(written, back), eMetaOpResultSuccess);
    ASSERT_NE(back.GetStyleGuideRefs(), nullptr);
    ASSERT_EQ(back.GetStyleGuideRefs()->GetSize(), 1);
    EXPECT_EQ((*back.GetStyleGuideRefs())[0].mPaletteClassUID, 7);
    EXPECT_EQ((*back.GetStyleGuideRefs())[0].mPaletteClassGroupUID, 9);

    // Without a list nothing is made.
    DialogText bare;
    DialogText bareBack;
    ASSERT_EQ(Read(Write(bare), bareBack), eMetaOpResultSuccess);
    EXPECT_EQ(bareBack.GetStyleGuideRefs(), nullptr);
}

TEST_F(DialogElementTest, GetRuleMakesOneRuleAndNamesItAfterTheElement) {
    mResource.mObjectName = "a.dlg";
    Ptr<DialogItem> item = mResource.AddSoloItem();
    Rule* rule = item->GetRule();
    EXPECT_EQ(item->GetRule(), rule);
    EXPECT_EQ(rule->mFlags.mFlags & 4, 4);
    EXPECT_EQ(item->mFlags.mFlags & 1, 1);
    EXPECT_EQ(rule->GetLogicProps().GetHandleObjectInfo(), mLogic.GetHandleObjectInfo());
    item->SetRuleName();
    EXPECT_EQ(Str(rule->mName), "");
    rule->mActions.GetItem(String(), true);
    item->SetRuleName();
    EXPECT_EQ(Str(rule->mName), "a.dlg:item 1");
    item->ClearRule();
    EXPECT_EQ(item->mpRule, nullptr);
    EXPECT_EQ(item->mFlags.mFlags & 1, 0);
}

TEST_F(DialogElementTest, TheCommonCopyTakesTheRuleChoreAndBranchButNoIds) {
    Ptr<DialogItem> source = mResource.AddSoloItem();
    source->mUID = 5;
    source->mTaskID = 6;
    source->mDependentVisBranch = "Hall";
    source->GetRule()->mConditions.GetItem(String(), true);
    Ptr<DialogItem> target = mResource.AddSoloItem();
    target->mUID = 9;
    target->mParentUID = 2;
    *target = *source;
    EXPECT_EQ(target->mUID, 9u);
    EXPECT_EQ(target->mParentUID, 2u);
    EXPECT_EQ(target->mTaskID, 0u);
    EXPECT_EQ(Str(target->mDependentVisBranch), "Hall");
    ASSERT_NE(target->mpRule, nullptr);
    EXPECT_NE(target->mpRule, source->mpRule);
    EXPECT_FALSE(target->mpRule->IsEmpty());
    // A source without a rule leaves the target's; a copy onto itself changes nothing.
    Ptr<DialogItem> bare = mResource.AddSoloItem();
    *target = *bare;
    EXPECT_NE(target->mpRule, nullptr);
    *target = *target;
    EXPECT_EQ(Str(target->mName), "item 2");
    // The item lists no exchange 1.
    EXPECT_FALSE(target->ShiftSubElem(1, DialogBase::eShiftDown));
    EXPECT_FALSE(target->GetParent());
    EXPECT_FALSE(target->GetBackgroundChore(true).GetHandleObjectInfo());
    // Visibility through a dependent branch: none needed without one; none found for a resource the
    // object cache does not hold.
    EXPECT_TRUE(target->TestDependentVisBranch());
    target->mDependentVisBranch = "Hall";
    EXPECT_FALSE(target->TestDependentVisBranch());
}

TEST_F(DialogElementTest, LanguageTextsGoThroughTheGameDatabase) {
    AddRecord(4, "EMMA", "Hello");
    EXPECT_EQ(Str(DialogBase::GetLangDBText(4, String())), "Hello");
    EXPECT_EQ(Str(DialogBase::GetLangDBText(5, String())), "");
    EXPECT_EQ(DialogBase::SetLangDBText(4, String("Bye"), String()), 4);
    EXPECT_EQ(Str(DialogBase::GetLangDBText(4, String())), "Bye");
    EXPECT_EQ(DialogBase::SetLangDBText(4, String(), String()), -1);
    EXPECT_EQ(Str(DialogBase::GetLangDBText(4, String())), "");
    EXPECT_EQ(DialogBase::SetLangDBText(5, String("x"), String()), 0);
    LanguageDatabase::shLangDb.Clear();
    EXPECT_EQ(DialogBase::SetLangDBText(4, String("x"), String()), -1);
    EXPECT_EQ(Str(DialogBase::GetLangDBText(4, String())), "");
}

TEST_F(DialogElementTest, LinesAndTextsReportTheirLanguageIds) {
    Ptr<DialogLine> line = AddLine(3, "EMMA", "Hi");
    Ptr<DialogText> text = mResource.AddText();
    text->mLangResProxy.mLangID = 3;
    Ptr<DialogLine> orphan;
    mResource.AddRes<DialogLine>(&orphan);
    orphan->mLangResProxy.mLangID = 99;
    DArray<int> ids;
    line->GetLangIDs(ids, true, false);
    text->GetLangIDs(ids, true, true);
    orphan->GetLangIDs(ids, false, false);
    text->GetLangIDs(ids, false, false);
    ASSERT_EQ(ids.GetSize(), 2);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 3);
    DialogBase::LangIDCounts counts;
    line->GetLangIDCounts(counts, true, true);
    text->GetLangIDCounts(counts, false, true);
    EXPECT_EQ(counts[3], 2);
    line->SwapIDs(3, 9);
    orphan->SwapIDs(3, 9);
    EXPECT_EQ(line->mLangResProxy.mLangID, 9);
    EXPECT_EQ(orphan->mLangResProxy.mLangID, 99);
    EXPECT_EQ(line->ToResourceID(), 1);
    DialogLine loose;
    EXPECT_EQ(loose.ToResourceID(), 0);
}

TEST_F(DialogElementTest, ExportRows) {
    mResource.mObjectName = "a.dlg";
    Ptr<DialogLine> line = AddLine(17, "EMMA", "Hi");
    String row;
    line->ToTabbedText(row, 10, 6, Ptr<DialogUtils::TabbedOptions>());
    EXPECT_EQ(Str(row), "17\ta.dlg\tEMMA\tHi\t000010\tfalse");

    struct Padding {
        int sequence;
        const char* text;
    };
    for (const Padding p : {Padding{7, "000007"}, Padding{1234567, "1234567"}}) {
        line->ToTabbedText(row, p.sequence, 6, Ptr<DialogUtils::TabbedOptions>());
        EXPECT_EQ(Columns(row)[4], p.text);
    }

    // Tabs inside the text stay inside their column.
    Ptr<DialogLine> tabbed = AddLine(18, "EMMA", "a\tb");
    tabbed->ToTabbedText(row, 10, 6, Ptr<DialogUtils::TabbedOptions>());
    ASSERT_EQ(Columns(row).size(), 6u);
    EXPECT_EQ(Columns(row)[3], "a b");

    // Every option on, the voice file there.
    auto* voices = new MemoryLocation("voices", {"4021.wav"});
    Ptr<ResourceConcreteLocation> folder(voices);
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("voices"), 0, Ptr<ResourceLogicalLocation>(folder.get()));
    DialogResource intro;
    intro.mObjectName = "intro.dlg";
    AddRecord(4021, "GUARD", "{look left} Halt! [angry]");
    Ptr<DialogLine> guard;
    intro.AddRes<DialogLine>(&guard);
    guard->mLangResProxy.mLangID = 4021;
    DialogUtils::TabbedOptions all;
    for (DialogUtils::TabbedOptions::ElemOptions* o : {&all.mActCommands, &all.mLookCommands, &all.mDirectorComments})
        o->mbRemoveFromText = o->mbExportColumn = true;
    Ptr<DialogUtils::TabbedOptions> options(&all);
    guard->ToTabbedText(row, 130, 6, options);
    EXPECT_EQ(Columns(row), (std::vector<std::string>{"4021", "intro.dlg", "GUARD", " Halt! ", "000130", "false",
                                                      "[angry]", "", "{look left}", "EXISTS"}));
    ResourceFinder::GetMasterLocator()->ClearSets();

    // Columns one by one: lists joined by ", ", a stop cut only with both cuts on, no row for unknown speakers.
    struct Case {
        const char* text;
        void (*set)(DialogUtils::TabbedOptions&);
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {"x [one] y [two]", [](DialogUtils::TabbedOptions& o) { o.mDirectorComments.mbExportColumn = true; },
         {"x [one] y [two]", "000010", "false", "[one], [two]", ""}},
        {"{act a}{act b}{look c}",
         [](DialogUtils::TabbedOptions& o) { o.mActCommands.mbExportColumn = o.mActCommands.mbRemoveFromText = true; },
         {"{look c}", "000010", "false", "{act a}, {act b}", ""}},
        {"{stop} go", [](DialogUtils::TabbedOptions& o) { o.mActCommands.mbRemoveFromText = true; },
         {"{stop} go", "000010", "false", ""}},
        {"{stop} go",
         [](DialogUtils::TabbedOptions& o) { o.mActCommands.mbRemoveFromText = o.mLookCommands.mbRemoveFromText = true; },
         {" go", "000010", "false", ""}},
        {"{open never", [](DialogUtils::TabbedOptions& o) { o.mLookCommands.mbExportColumn = true; },
         {"{open never", "000010", "false", "", ""}},
    };
    int id = 100;
    for (const Case& c : cases) {
        Ptr<DialogLine> marked = AddLine(++id, "HERO", c.text);
        DialogUtils::TabbedOptions set;
        c.set(set);
        marked->ToTabbedText(row, 10, 6, Ptr<DialogUtils::TabbedOptions>(&set));
        std::vector<std::string> columns = Columns(row);
        ASSERT_GE(columns.size(), 3u) << c.text;
        EXPECT_EQ(std::vector<std::string>(columns.begin() + 3, columns.end()), c.tail) << c.text;
    }
    DialogUtils::TabbedOptions defaults;
    AddLine(200, "NOBODY", "Hi")->ToTabbedText(row, 10, 6, Ptr<DialogUtils::TabbedOptions>(&defaults));
    EXPECT_EQ(Str(row), "");
}

TEST_F(DialogElementTest, ValidateListsTheCommandsThatDoNotParse) {
    String report("old");
    EXPECT_FALSE(AddLine(1, "EMMA", "{x} Hi {look up} {y}")->Validate(report));
    EXPECT_EQ(Str(report), "The following acting commands failed to parse:\n" + std::string(53, '-') + "\n- x\n- y\n");
    EXPECT_TRUE(AddLine(2, "EMMA", "{look up} Hi")->Validate(report));
    EXPECT_EQ(Str(report), "");
    EXPECT_TRUE(AddLine(3, "EMMA", "plain")->Validate(report));
}

}  // namespace
