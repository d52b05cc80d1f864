#include <gtest/gtest.h>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/DlgChild.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgHeapObjPtr.h"
#include "dialog/DlgLine.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChoices.h"
#include "gamelogic/Rule.h"
#include "reflection/properties/EngineProperties.h"

namespace {

class DlgStoredFormsTest : public GameLogicFixture {
protected:
    static void SetUpTestSuite() {
        GameLogicFixture::SetUpTestSuite();
        MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeCancelChoices>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoicesChildPre>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoicesChildPost>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgConditionRule>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgConditionTime>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgConditionInput>::GetMetaClassDescription();
    }

    template <class F>
    static Ptr<DataStream> WriteWith(F write) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        write(out);
        return out.CloseAndDetachStream();
    }
    static void Attach(MetaStream& in, const Ptr<DataStream>& file) {
        ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    }

    // A choice with a rule, a timed and an input condition, each with its own id.
    static DlgChoice* MakeChoice(const char* id, const char* chain) {
        auto* choice = new DlgChoice();
        choice->mDlgObjID = DlgObjID(id);
        choice->mName = Symbol(id);
        choice->AssignLink(DlgObjID(chain));
        auto* rule = new DlgConditionRule();
        rule->mDlgObjID = DlgObjID((std::string(id) + " rule").c_str());
        rule->mRule.mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door_open"), 1);
        auto* time = new DlgConditionTime();
        time->mDlgObjID = DlgObjID((std::string(id) + " time").c_str());
        time->mDurationClass = DlgConditionTime::eIndefinitely;
        time->mSeconds = 2.5f;
        auto* input = new DlgConditionInput();
        input->mDlgObjID = DlgObjID((std::string(id) + " input").c_str());
        EXPECT_TRUE(choice->AddCondition(rule));
        EXPECT_TRUE(choice->AddCondition(time));
        EXPECT_TRUE(choice->AddCondition(input));
        return choice;
    }

    static void FillNode(DlgNodeChoices& node) {
        node.mDlgObjID = DlgObjID("choices node");
        node.mName = Symbol("pick one");
        node.mFlags.mFlags = 0x4;
        node.mPrev = DlgObjID("head");
        node.mNext = DlgObjID("after");
        node.mTaskID = 17;
        node.mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>(Symbol("Output Index"), 4);
        node.mVisCond.GetVisRule()->mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("seen"), 1);
        node.Initialize();
        EXPECT_TRUE(node.mChoices.AddChild(MakeChoice("first", "chain 1")));
        EXPECT_TRUE(node.mChoices.AddChild(MakeChoice("second", "chain 2")));
        auto* pre = new DlgChoicesChildPre();
        pre->mDlgObjID = DlgObjID("pre");
        EXPECT_TRUE(node.mPreChoice.AddChild(pre));
        auto* post = new DlgChoicesChildPost();
        post->mDlgObjID = DlgObjID("post");
        EXPECT_TRUE(node.mPostChoice.AddChild(post));
    }

    // The choice's conditions are of the three classes, in order, with the given ids.
    static void ExpectChoice(const DlgChild* child, const char* id) {
        auto* choice = dynamic_cast<const DlgChoice*>(child);
        ASSERT_NE(choice, nullptr) << id;
        EXPECT_EQ(choice->GetID(), DlgObjID(id));
        EXPECT_EQ(choice->mName, Symbol(id));
        ASSERT_EQ(choice->GetNumConditions(), 3);
        auto* rule = dynamic_cast<DlgConditionRule*>(choice->GetCondition(0));
        auto* time = dynamic_cast<DlgConditionTime*>(choice->GetCondition(1));
        auto* input = dynamic_cast<DlgConditionInput*>(choice->GetCondition(2));
        ASSERT_TRUE(rule != nullptr && time != nullptr && input != nullptr) << id;
        EXPECT_EQ(rule->GetID(), DlgObjID((std::string(id) + " rule").c_str()));
        EXPECT_FALSE(rule->mRule.IsEmpty());
        EXPECT_EQ(time->GetID(), DlgObjID((std::string(id) + " time").c_str()));
        EXPECT_EQ(time->mDurationClass, DlgConditionTime::eIndefinitely);
        EXPECT_EQ(time->mSeconds, 2.5f);
        EXPECT_EQ(input->GetID(), DlgObjID((std::string(id) + " input").c_str()));
    }

    static void ExpectSameNode(const DlgNodeChoices& copy, const DlgNodeChoices& source) {
        EXPECT_EQ(copy.GetID(), source.GetID());
        EXPECT_EQ(copy.mName, source.mName);
        EXPECT_EQ(copy.mFlags.mFlags, source.mFlags.mFlags);
        EXPECT_EQ(copy.mPrev.GetID(), source.mPrev.GetID());
        EXPECT_EQ(copy.mNext.GetID(), source.mNext.GetID());
        EXPECT_EQ(copy.mNext.mRequiredCCType, 2);
        EXPECT_EQ(copy.mChainContextTypeID, 2);
        EXPECT_EQ(copy.mTaskID, 17u);
        const PropertySet* production = copy.mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps);
        ASSERT_NE(production, nullptr);
        int32_t index = 0;
        EXPECT_TRUE(const_cast<PropertySet*>(production)->GetKeyValue<int32_t>(Symbol("Output Index"), index));
        EXPECT_EQ(index, 4);
        EXPECT_TRUE(copy.mVisCond.HasVisRule(true));
        ASSERT_EQ(copy.mChoices.GetNumChildren(), 2);
        ExpectChoice(copy.mChoices.GetChild(0), "first");
        ExpectChoice(copy.mChoices.GetChild(1), "second");
        EXPECT_EQ(copy.mChoices.GetChild(1)->mLink.GetID(), DlgObjID("chain 2"));
        ASSERT_NE(copy.GetPreChoice(), nullptr);
        EXPECT_EQ(copy.GetPreChoice()->GetID(), DlgObjID("pre"));
        ASSERT_NE(copy.GetPostChoice(), nullptr);
        EXPECT_EQ(copy.GetPostChoice()->GetID(), DlgObjID("post"));
        // Its table names its own sets.
        EXPECT_EQ(copy.GetChildSetTable().at(Symbol("choices")).get(), &copy.mChoices);
        EXPECT_EQ(copy.GetChildSetTable().at(Symbol("pre-choices")).get(), &copy.mPreChoice);
        EXPECT_EQ(copy.GetChildSetTable().at(Symbol("post-choices")).get(), &copy.mPostChoice);
    }
};

TEST_F(DlgStoredFormsTest, AChoicesNodeRoundTripsThroughItsBaseRecord) {
    DlgNodeChoices node;
    FillNode(node);
    Ptr<DataStream> file =
        WriteWith([&](MetaStream& out) { EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgNode>(out, &node), eMetaOpResultSuccess); });
    MetaStream in;
    Attach(in, file);
    DlgNode* read = nullptr;
    ASSERT_EQ(ReadHeapObjPtrToBaseAsync<DlgNode>(in, &read), eMetaOpResultSuccess);
    auto* choices = dynamic_cast<DlgNodeChoices*>(read);
    ASSERT_NE(choices, nullptr);
    ExpectSameNode(*choices, node);
    delete read;
}

TEST_F(DlgStoredFormsTest, ACancelChoicesNodeStoresItsGroup) {
    DlgNodeCancelChoices node;
    node.mCancelGroup = 3;
    node.mDlgObjID = DlgObjID("cancel");
    Ptr<DataStream> file =
        WriteWith([&](MetaStream& out) { EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgNode>(out, &node), eMetaOpResultSuccess); });
    MetaStream in;
    Attach(in, file);
    DlgNode* read = nullptr;
    ASSERT_EQ(ReadHeapObjPtrToBaseAsync<DlgNode>(in, &read), eMetaOpResultSuccess);
    auto* cancel = dynamic_cast<DlgNodeCancelChoices*>(read);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->mCancelGroup, 3);
    EXPECT_EQ(cancel->GetID(), DlgObjID("cancel"));
    EXPECT_TRUE(cancel->GetChildSetTable().empty());
    delete read;
}

TEST_F(DlgStoredFormsTest, AnUnknownChildClassFailsTheSetAndKeepsTheChildrenBefore) {
    DlgChoicesChildPre known;
    known.mDlgObjID = DlgObjID("known");
    Ptr<DataStream> file = WriteWith([&](MetaStream& out) {
        int32_t count = 3;
        out.serialize_int32(count);
        EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgChild>(out, &known), eMetaOpResultSuccess);
        Symbol unknown(0x0123456789ABCDEFull);
        out.serialize_Symbol(unknown);
        int32_t filler[8] = {};
        for (int32_t& word : filler) out.serialize_int32(word);
    });
    DlgChildSetChoicesChildPre set;
    auto* earlier = new DlgChoicesChildPre();
    earlier->mDlgObjID = DlgObjID("earlier");
    ASSERT_TRUE(set.AddChild(earlier));
    MetaStream in;
    Attach(in, file);
    EXPECT_EQ(DlgChildSet::MetaOperation_SerializeAsync(&set, nullptr, nullptr, &in), eMetaOpResultFailure);
    ASSERT_EQ(set.GetNumChildren(), 2);
    EXPECT_EQ(set.GetChild(0), earlier);
    EXPECT_EQ(set.GetChild(1)->GetID(), DlgObjID("known"));
    int index = 5;
    EXPECT_FALSE(set.FindChild(DlgObjID("absent"), &index));
    EXPECT_EQ(index, -1);
}

// The kinds a set's records named before are known again without their checks: a later record naming a registered
// type that is no child is still refused, and kinds that alternate each read as their own class.
TEST_F(DlgStoredFormsTest, AChildSetReadsEachRecordAsItsKindAndRefusesANonChildAfterKnownKinds) {
    DlgChoicesChildPre first;
    first.mDlgObjID = DlgObjID("first");
    DlgChoicesChildPost second;
    second.mDlgObjID = DlgObjID("second");
    DlgChoicesChildPre third;
    third.mDlgObjID = DlgObjID("third");
    Ptr<DataStream> file = WriteWith([&](MetaStream& out) {
        int32_t count = 4;
        out.serialize_int32(count);
        for (DlgChild* child : {static_cast<DlgChild*>(&first), static_cast<DlgChild*>(&second),
                                static_cast<DlgChild*>(&third)})
            EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgChild>(out, child), eMetaOpResultSuccess);
        Symbol notAChild(MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription()->mHash);
        out.serialize_Symbol(notAChild);
        int32_t filler[64] = {};
        for (int32_t& word : filler) out.serialize_int32(word);
    });
    DlgChildSetChoicesChildPre set;
    MetaStream in;
    Attach(in, file);
    EXPECT_EQ(DlgChildSet::MetaOperation_SerializeAsync(&set, nullptr, nullptr, &in), eMetaOpResultFailure);
    ASSERT_EQ(set.GetNumChildren(), 3);
    EXPECT_NE(dynamic_cast<DlgChoicesChildPre*>(set.GetChild(0)), nullptr);
    EXPECT_NE(dynamic_cast<DlgChoicesChildPost*>(set.GetChild(1)), nullptr);
    EXPECT_NE(dynamic_cast<DlgChoicesChildPre*>(set.GetChild(2)), nullptr);
    EXPECT_EQ(set.GetChild(1)->GetID(), DlgObjID("second"));
    EXPECT_EQ(set.GetChild(2)->GetID(), DlgObjID("third"));
}

TEST_F(DlgStoredFormsTest, AConditionSetReadEmptiesItFirst) {
    DlgChoice* written = MakeChoice("written", "chain");
    Ptr<DataStream> file = WriteWith([&](MetaStream& out) {
        EXPECT_EQ(DlgConditionSet::MetaOperation_SerializeAsync(static_cast<DlgConditionSet*>(written), nullptr, nullptr, &out),
                  eMetaOpResultSuccess);
    });
    DlgChoice* target = MakeChoice("old", "chain");
    target->AddCondition(new DlgConditionInput());
    MetaStream in;
    Attach(in, file);
    EXPECT_EQ(DlgConditionSet::MetaOperation_SerializeAsync(static_cast<DlgConditionSet*>(target), nullptr, nullptr, &in),
              eMetaOpResultSuccess);
    target->mDlgObjID = DlgObjID("written");
    target->mName = Symbol("written");
    ExpectChoice(target, "written");
    EXPECT_TRUE(target->FindCondition(DlgObjID("written time")));
    EXPECT_FALSE(target->FindCondition(DlgObjID("old time")));

    // A record of an unknown class ends the read; what came before stays, with no empty entry.
    Ptr<DataStream> damaged = WriteWith([&](MetaStream& out) {
        int32_t count = 2;
        out.serialize_int32(count);
        EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgCondition>(out, written->GetCondition(1)), eMetaOpResultSuccess);
        Symbol unknown(0x0123456789ABCDEFull);
        out.serialize_Symbol(unknown);
        int32_t filler[4] = {};
        for (int32_t& word : filler) out.serialize_int32(word);
    });
    MetaStream again;
    Attach(again, damaged);
    EXPECT_EQ(DlgConditionSet::MetaOperation_SerializeAsync(static_cast<DlgConditionSet*>(target), nullptr, nullptr, &again),
              eMetaOpResultFailure);
    ASSERT_EQ(target->GetNumConditions(), 1);
    EXPECT_NE(dynamic_cast<DlgConditionTime*>(target->GetCondition(0)), nullptr);
    delete written;
    delete target;
}

TEST_F(DlgStoredFormsTest, ACountTheBytesCannotHoldFailsBeforeAllocating) {
    for (int32_t count : {0x7FFFFFFF, -1, 2}) {
        Ptr<DataStream> file = WriteWith([&](MetaStream& out) {
            int32_t stored = count;
            out.serialize_int32(stored);
            int32_t rest = 0;
            out.serialize_int32(rest);
        });
        DlgChildSetChoice children;
        MetaStream in;
        Attach(in, file);
        EXPECT_EQ(DlgChildSet::MetaOperation_SerializeAsync(&children, nullptr, nullptr, &in), eMetaOpResultFailure) << count;
        EXPECT_EQ(children.mChildren.mCapacity, 0) << count;
        EXPECT_TRUE(in.CheckForErrors());

        DlgConditionSet conditions;
        conditions.AddCondition(new DlgConditionInput());
        MetaStream again;
        Attach(again, file);
        EXPECT_EQ(DlgConditionSet::MetaOperation_SerializeAsync(&conditions, nullptr, nullptr, &again), eMetaOpResultFailure)
            << count;
        EXPECT_EQ(conditions.GetNumConditions(), 0);
        EXPECT_TRUE(again.CheckForErrors());
    }
}

TEST_F(DlgStoredFormsTest, CopiesOwnTheirSetsChildrenConditionsAndRule) {
    auto* source = new DlgNodeChoices();
    FillNode(*source);
    // Through the type description, as the reflection system copies.
    const MetaClassDescription* type = MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription();
    alignas(DlgNodeChoices) static char storage[sizeof(DlgNodeChoices)];
    type->CopyConstruct(storage, source);
    auto* copy = reinterpret_cast<DlgNodeChoices*>(storage);
    ExpectSameNode(*copy, *source);
    EXPECT_NE(copy->mChoices.GetChild(0), source->mChoices.GetChild(0));
    auto* sourceChoice = dynamic_cast<DlgChoice*>(source->mChoices.GetChild(0));
    auto* copyChoice = dynamic_cast<DlgChoice*>(copy->mChoices.GetChild(0));
    EXPECT_NE(copyChoice->GetCondition(0), sourceChoice->GetCondition(0));
    EXPECT_NE(copy->mVisCond.GetVisRulePointer(), source->mVisCond.GetVisRulePointer());

    // New ids for the node, its children and their conditions; the links keep their targets.
    ASSERT_EQ(PerformMetaOperation(copy, eMetaOpGenerateID, &Meta::MetaOperation_GenerateID, nullptr), eMetaOpResultSuccess);
    EXPECT_NE(copy->GetID(), source->GetID());
    EXPECT_NE(copyChoice->GetID(), sourceChoice->GetID());
    EXPECT_NE(copyChoice->GetCondition(2)->GetID(), sourceChoice->GetCondition(2)->GetID());
    EXPECT_NE(copy->GetPostChoice()->GetID(), DlgObjID("post"));
    EXPECT_EQ(copy->mNext.GetID(), DlgObjID("after"));
    EXPECT_EQ(copyChoice->mLink.GetID(), DlgObjID("chain 1"));

    // Each frees what it owns, once.
    delete source;
    type->Destroy(copy);
}

TEST_F(DlgStoredFormsTest, LineCollectionsHandOutIdsAndCopyWithThem) {
    DlgLineCollection lines;
    EXPECT_EQ(lines.GetLine(1), nullptr);
    for (int i = 0; i < 3; ++i) {
        DlgLine line;
        line.miUniqueID = lines.GetNextUniqueID(true);
        line.mDlgObjID = DlgObjID(String(line.miUniqueID));
        line.mLangResProxy = LanguageResProxy(100u + static_cast<uint32_t>(i));
        lines.mLines[line.miUniqueID] = line;
    }
    EXPECT_EQ(lines.GetLine(4), nullptr);
    ASSERT_NE(lines.GetLine(2), nullptr);
    DlgLine& second = *lines.GetLine(2);
    const DlgLine& same = second;  // a self-assignment
    second = same;
    EXPECT_EQ(second.miUniqueID, 2);
    EXPECT_EQ(second.mLangResProxy.mID, 101u);

    const MetaClassDescription* type = MetaClassDescription_Typed<DlgLineCollection>::GetMetaClassDescription();
    alignas(DlgLineCollection) static char storage[sizeof(DlgLineCollection)];
    type->CopyConstruct(storage, &lines);
    auto* copy = reinterpret_cast<DlgLineCollection*>(storage);
    EXPECT_EQ(copy->GetNextUniqueID(false), 4);
    ASSERT_NE(copy->GetLine(3), nullptr);
    EXPECT_EQ(copy->GetLine(3)->mDlgObjID, DlgObjID(String(3)));
    EXPECT_EQ(copy->GetLine(3)->mLangResProxy.mID, 102u);

    // The stored form keeps the next id and the lines.
    DlgLineCollection read;
    ASSERT_EQ(Read(Write(*copy), read), eMetaOpResultSuccess);
    EXPECT_EQ(read.GetNextUniqueID(false), 4);
    ASSERT_NE(read.GetLine(1), nullptr);
    EXPECT_EQ(read.GetLine(1)->miUniqueID, 1);
    EXPECT_EQ(read.GetLine(1)->mLangResProxy.mID, 100u);
    type->Destroy(copy);

    lines.Clear();
    EXPECT_EQ(lines.GetLine(1), nullptr);
    EXPECT_EQ(lines.GetNextUniqueID(true), 1);
}

// The preferences the presentation hook reads.
PropertySet* gPreferences = nullptr;
PropertySet* TestPreferences() { return gPreferences; }

TEST_F(DlgStoredFormsTest, ThePresentationSetTakesTheParentThePreferenceNames) {
    Handle<PropertySet> prefs = Cached("test_prefs.prop");
    Handle<PropertySet> presentation = Cached("module_dlg_choice_presentation.prop");
    Handle<PropertySet> first = Cached("presentation_first.prop");
    Handle<PropertySet> second = Cached("presentation_second.prop");
    ASSERT_EQ(DlgNodeChoices::GetProjectPresentationProps().GetObject(), presentation.GetObject());
    presentation->AddParent(first);
    gPreferences = prefs.GetObject();
    EngineProperties::InstallPreferencesGetter(&TestPreferences);

    auto parents = [&] {
        Set<Handle<PropertySet>> out;
        presentation->GetParents(out, false);
        return out;
    };
    // A loadable set becomes the only parent.
    prefs->SetKeyValue<Handle<PropertySet>>(Symbol("Choice Presentation Properties"), second);
    DlgNodeChoices::OnProjectPresentationPropsChanged(Handle<PropertySet>());
    ASSERT_EQ(parents().size(), 1u);
    EXPECT_EQ(parents().begin()->GetObject(), second.GetObject());

    // A set that does not load, or a value of another type, changes nothing.
    Handle<PropertySet> missing;
    missing = Symbol("nowhere_to_be_found.prop");
    prefs->SetKeyValue<Handle<PropertySet>>(Symbol("Choice Presentation Properties"), missing);
    DlgNodeChoices::HookUpPresentationPropsParent();
    prefs->SetKeyValue<int32_t>(Symbol("Choice Presentation Properties"), 3);
    DlgNodeChoices::HookUpPresentationPropsParent();
    ASSERT_EQ(parents().size(), 1u);
    EXPECT_EQ(parents().begin()->GetObject(), second.GetObject());

    EngineProperties::InstallPreferencesGetter(nullptr);
    gPreferences = nullptr;
    presentation->ClearParents();
}

}  // namespace
