#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "DlgRuntimeFixture.h"
#include "dialog/DlgNodeSequence.h"
#include "dialog/runtime/DlgNodeInstanceSequence.h"
#include "foundation/math/Vector.h"

namespace {

using DlgSeqElement = DlgNodeSequence::Element;
using DlgSeqNames = std::vector<std::string>;

class DlgSequenceInstanceTest : public DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        Random::Global::gtRand = Random::RandomNumberGenerator();
        mpSequence = AddNode<DlgNodeSequence>("seq");
    }
    void TearDown() override {
        Random::Global::gtRand = Random::RandomNumberGenerator();
        DlgRuntimeFixture::TearDown();
    }

    // An element named `name` (its id; its chain starts at the id "<name>-chain").
    DlgSeqElement* AddElement(const char* name, int32_t repeat = DlgSeqElement::eOne, int32_t position = DlgSeqElement::eUnspecified) {
        auto* element = new DlgSeqElement();
        element->mDlgObjID = DlgObjID(name);
        element->AssignLink(DlgObjID((std::string(name) + "-chain").c_str()));
        element->mRepeat = repeat;
        element->mPlayPosition = position;
        EXPECT_TRUE(mpSequence->mElements.AddChild(element));
        mNames.push_back(name);
        return element;
    }

    // Hides an element for good (dies-off conditions that died off).
    void Hide(DlgSeqElement* element) {
        element->mVisCond.mbDiesOff = true;
        mState.SetKeyValue<bool>(DlgStatePropKeyOwner::MakePropKey(element->GetID(), String("vis died off")), true);
    }

    Ptr<DlgNodeInstanceSequence> Instance(DlgContext::Mode mode = DlgContext::eModeRun) {
        Ptr<DlgNodeInstance> made = mpSequence->CreateInstance(Root(mode), Handle<Dlg>());
        return Ptr<DlgNodeInstanceSequence>(dynamic_cast<DlgNodeInstanceSequence*>(made.get()));
    }

    // One visit: a new instance resolves in `mode`; the element chosen ("" for none).
    std::string Visit(DlgContext::Mode mode = DlgContext::eModeRun) {
        Ptr<DlgNodeInstanceSequence> instance = Instance(mode);
        EXPECT_TRUE(instance);
        if (!instance) return "?";
        DlgObjID child;
        const DlgObjID first = instance->ResolveToNode(mode, child, true, mode != DlgContext::eModeEvaluate, nullptr);
        for (const std::string& name : mNames) {
            if (child == DlgObjID(name.c_str())) {
                EXPECT_EQ(first, DlgObjID((name + "-chain").c_str()));
                return name;
            }
        }
        EXPECT_TRUE(first.IsNull());
        return "";
    }
    DlgSeqNames Visits(int count) {
        DlgSeqNames out;
        for (int i = 0; i < count; ++i) out.push_back(Visit());
        return out;
    }

    template <class T>
    T Stored(int slot) {
        T value{};
        EXPECT_TRUE(mState.GetKeyValue<T>(mpSequence->GetPropKey(slot), value)) << slot;
        return value;
    }
    DCArray<DlgNodeInstanceSequence::ElemInstanceData>* StoredElems() {
        return mState.GetKeyValuePtr<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>(
            mpSequence->GetPropKey(DlgNodeInstanceSequence::eKeyElemData));
    }

    DlgNodeSequence* mpSequence = nullptr;
    DlgSeqNames mNames;
};

TEST_F(DlgSequenceInstanceTest, TheModesDecideWhichElementEachVisitPlays) {
    struct ElementSpec {
        const char* name;
        int32_t repeat;
        int32_t position;
    };
    struct Case {
        const char* what;
        int32_t lifetime;
        std::vector<ElementSpec> elements;
        DlgSeqNames visits;
    };
    const int32_t u = DlgSeqElement::eUnspecified;
    const Case cases[] = {
        {"looping starts again", DlgNodeSequence::eLooping, {{"A", DlgSeqElement::eOne, u}, {"B", DlgSeqElement::eOne, u}, {"C", DlgSeqElement::eOne, u}},
         {"A", "B", "C", "A", "B"}},
        {"two uses", DlgNodeSequence::eLooping, {{"A", DlgSeqElement::eTwo, u}, {"B", DlgSeqElement::eOne, u}}, {"A", "A", "B", "A", "A"}},
        {"repeat final (default)", DlgNodeSequence::eSingleSequenceRepeatFinal,
         {{"A", DlgSeqElement::eOne, u}, {"B", DlgSeqElement::eOne, u}, {"C", DlgSeqElement::eOne, u}}, {"A", "B", "C", "C", "C"}},
        {"indefinitely holds", DlgNodeSequence::eLooping,
         {{"A", DlgSeqElement::eOne, u}, {"B", DlgSeqElement::eIndefinitely, u}, {"C", DlgSeqElement::eOne, u}}, {"A", "B", "B", "B"}},
        {"first and last around the middle", DlgNodeSequence::eLooping,
         {{"M1", DlgSeqElement::eOne, u}, {"L", DlgSeqElement::eOne, DlgSeqElement::eLast}, {"F", DlgSeqElement::eOne, DlgSeqElement::eFirst},
          {"M2", DlgSeqElement::eOne, u}},
         {"F", "M1", "M2", "L", "F"}},
        {"a repeat outside the range never plays", DlgNodeSequence::eLooping,
         {{"A", DlgSeqElement::eOne, u}, {"X", DlgSeqElement::eMaxPlusOne, u}, {"B", DlgSeqElement::eOne, u}}, {"A", "B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mState.ClearKeys(false);
        mpSequence->mElements.Clear();
        mNames.clear();
        mpSequence->mLifetimeMode = c.lifetime;
        for (const ElementSpec& e : c.elements) AddElement(e.name, e.repeat, e.position);
        EXPECT_EQ(Visits(static_cast<int>(c.visits.size())), c.visits);
    }
}

TEST_F(DlgSequenceInstanceTest, ASingleSequenceEndsForGoodAndHidesTheNode) {
    mpSequence->mLifetimeMode = DlgNodeSequence::eSingleSequence;
    for (const char* name : {"A", "B", "C"}) AddElement(name);
    EXPECT_EQ(Visits(3), (DlgSeqNames{"A", "B", "C"}));
    // The third visit found the end: one complete cycle, finished.
    EXPECT_EQ(Stored<int32_t>(DlgNodeInstanceSequence::eKeyCompleteCycles), 1);
    EXPECT_TRUE(Stored<bool>(DlgNodeInstanceSequence::eKeyFinished));
    EXPECT_EQ(Visit(), "");
    Ptr<DlgNodeInstanceSequence> after = Instance();
    EXPECT_FALSE(after->IsVisible(*mpSequence, Ptr<DlgContext>(after.get())));
    // A reset rebuilds the list but the sequence stays finished.
    after->ResetElementData();
    EXPECT_EQ(Visit(), "");
}

TEST_F(DlgSequenceInstanceTest, AShuffleDrawsFromTheGlobalGeneratorAndNeverRepeatsTheFinalElementFirst) {
    // The default seeds give 3701687786, 458299110, 2500872618: C, then A, then B of [A, B, C].
    mpSequence->mPlaybackMode = DlgNodeSequence::eShuffle;
    mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
    for (const char* name : {"A", "B", "C"}) AddElement(name);
    EXPECT_EQ(Visits(3), (DlgSeqNames{"C", "A", "B"}));
    EXPECT_EQ(Stored<DlgObjID>(DlgNodeInstanceSequence::eKeyFinalShuffle), DlgObjID("B"));
    std::string lastOfCycle = "B";
    for (int cycle = 0; cycle < 20; ++cycle) {
        const DlgSeqNames played = Visits(3);
        EXPECT_NE(played[0], lastOfCycle) << cycle;
        DlgSeqNames sorted = played;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (DlgSeqNames{"A", "B", "C"})) << cycle;
        lastOfCycle = played[2];
    }
}

TEST_F(DlgSequenceInstanceTest, ShuffledMiddlesStayBetweenTheFirstAndLastElements) {
    mpSequence->mPlaybackMode = DlgNodeSequence::eShuffle;
    mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
    AddElement("L", DlgSeqElement::eOne, DlgSeqElement::eLast);
    for (const char* name : {"A", "B", "C"}) AddElement(name);
    AddElement("F", DlgSeqElement::eOne, DlgSeqElement::eFirst);
    for (int cycle = 0; cycle < 5; ++cycle) {
        const DlgSeqNames played = Visits(5);
        EXPECT_EQ(played.front(), "F");
        EXPECT_EQ(played.back(), "L");
    }
}

TEST_F(DlgSequenceInstanceTest, ElementsSharingTheFinalShuffleIdStillDraw) {
    // Damaged data: both middle elements carry one id, which is the final shuffle id after the first pass.
    mpSequence->mPlaybackMode = DlgNodeSequence::eShuffle;
    mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
    AddElement("X");
    AddElement("X");
    EXPECT_EQ(Visits(4), (DlgSeqNames{"X", "X", "X", "X"}));
}

TEST_F(DlgSequenceInstanceTest, EvaluationConsumesNothingButRunsAndCountedEvaluationsDo) {
    mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
    for (const char* name : {"A", "B"}) AddElement(name);
    EXPECT_EQ(Visit(DlgContext::eModeEvaluate), "A");
    EXPECT_EQ(Visit(DlgContext::eModeEvaluate), "A");
    DlgObjID next;
    EXPECT_TRUE(Instance()->GetNextChildID(next));
    EXPECT_EQ(next, DlgObjID("A"));
    EXPECT_EQ(Visit(DlgContext::eModeEvaluateCounted), "A");
    EXPECT_EQ(Visit(DlgContext::eModeRun), "B");
    EXPECT_EQ(Stored<int32_t>(DlgNodeInstanceSequence::eKeyCompleteCycles), 1);
}

TEST_F(DlgSequenceInstanceTest, HiddenElementsArePassedOverAndAllHiddenResolvesToNothing) {
    mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
    DlgSeqElement* a = AddElement("A");
    DlgSeqElement* b = AddElement("B");
    DlgSeqElement* c = AddElement("C");
    Hide(b);
    EXPECT_EQ(Visits(3), (DlgSeqNames{"A", "C", "A"}));
    Hide(a);
    Hide(c);
    EXPECT_EQ(Visit(), "");
    EXPECT_EQ(Visit(), "");
}

TEST_F(DlgSequenceInstanceTest, ALastUseThatExecutesLetsDiesOffConditionsDie) {
    mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
    DlgSeqElement* a = AddElement("A", DlgSeqElement::eTwo);
    AddElement("B");
    a->mVisCond.mbDiesOff = true;
    EXPECT_EQ(Visits(4), (DlgSeqNames{"A", "A", "B", "B"}));
}

TEST_F(DlgSequenceInstanceTest, NoElementsResolveToNothing) {
    EXPECT_EQ(Visit(), "");
    EXPECT_EQ(Visit(), "");
}

TEST_F(DlgSequenceInstanceTest, StoredStateThatDoesNotFitIsRebuilt) {
    mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
    for (const char* name : {"A", "B", "C"}) AddElement(name);
    EXPECT_EQ(Visit(), "A");
    using Data = DlgNodeInstanceSequence::ElemInstanceData;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int32_t>> elems;
        int32_t index;
    };
    const Case cases[] = {
        {"an element missing", {{"A", 0}, {"B", 1}}, 1},
        {"an unknown element", {{"A", 0}, {"B", 1}, {"Z", 1}}, 1},
        {"an element twice", {{"A", 0}, {"B", 1}, {"B", 1}}, 1},
        {"unlimited uses of a single element", {{"A", 0}, {"B", -1}, {"C", 1}}, 1},
        {"more uses than its repeat gives", {{"A", 0}, {"B", 5}, {"C", 1}}, 1},
        {"uses below unlimited", {{"A", 0}, {"B", -7}, {"C", 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DCArray<Data> data;
        for (const auto& [id, uses] : c.elems) {
            Data entry;
            entry.mElemID = DlgObjID(id);
            entry.miCurNumUsesRemaining = uses;
            data.Push_Back(entry);
        }
        mState.SetKeyValue(mpSequence->GetPropKey(DlgNodeInstanceSequence::eKeyElemData), data);
        mState.SetKeyValue<int32_t>(mpSequence->GetPropKey(DlgNodeInstanceSequence::eKeyCurElemIndex), c.index);
        Ptr<DlgNodeInstanceSequence> instance = Instance();
        ASSERT_EQ(instance->mElemInstances.size(), 3u);
        const char* expected[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(instance->mElemInstances[i]->mElemID, DlgObjID(expected[i]));
            EXPECT_EQ(instance->mElemInstances[i]->miCurNumUsesRemaining, 1);
        }
        EXPECT_EQ(instance->miCurElemIndex, 0);
    }
    // A stored index outside the list is never used as one: the list is rebuilt at its start.
    for (int32_t index : {-4, 3, 1000}) {
        mState.SetKeyValue<int32_t>(mpSequence->GetPropKey(DlgNodeInstanceSequence::eKeyCurElemIndex), index);
        EXPECT_EQ(Visit(), "A") << index;
    }
    // State that fits is carried over as it stands.
    EXPECT_EQ(Visit(), "B");
    ASSERT_NE(StoredElems(), nullptr);
    EXPECT_EQ((*StoredElems())[1].miCurNumUsesRemaining, 0);
    EXPECT_EQ(Stored<int32_t>(DlgNodeInstanceSequence::eKeyCurElemIndex), 2);
    EXPECT_EQ(Stored<int32_t>(DlgNodeInstanceSequence::eKeyElemUsesInCycle), 2);
}

TEST_F(DlgSequenceInstanceTest, StoredCountersAtTheirLargestValueStayThere) {
    mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
    for (const char* name : {"A", "B"}) AddElement(name);
    EXPECT_EQ(Visit(), "A");
    const int32_t largest = std::numeric_limits<int32_t>::max();
    mState.SetKeyValue<int32_t>(mpSequence->GetPropKey(DlgNodeInstanceSequence::eKeyCompleteCycles), largest);
    mState.SetKeyValue<int32_t>(mpSequence->GetPropKey(DlgNodeInstanceSequence::eKeyElemUsesInCycle), largest);
    // B's use counts one more use in the cycle, and the cycle it ends one more complete cycle.
    EXPECT_EQ(Visit(), "B");
    EXPECT_EQ(Stored<int32_t>(DlgNodeInstanceSequence::eKeyCompleteCycles), largest);
    EXPECT_EQ(Stored<int32_t>(DlgNodeInstanceSequence::eKeyElemUsesInCycle), 0);
    EXPECT_EQ(Visit(), "A");
}

TEST_F(DlgSequenceInstanceTest, ElementInstancesTakeTheirUsesFromTheRepeatSetting) {
    struct Case {
        int32_t repeat;
        int32_t uses;
    };
    for (const Case& c : {Case{DlgSeqElement::eIndefinitely, -1}, Case{DlgSeqElement::eOne, 1}, Case{DlgSeqElement::eSix, 6},
                          Case{DlgSeqElement::eMaxPlusOne, 0}, Case{0, 0}, Case{-3, 0}}) {
        DlgSeqElement element;
        element.mRepeat = c.repeat;
        EXPECT_EQ(DlgNodeInstanceSequence::ElemInstance::InitialUses(&element), c.uses) << c.repeat;
    }
    DlgSeqElement* a = AddElement("A", DlgSeqElement::eTwo);
    Ptr<DlgChildInstance> made = a->CreateInstance(Root(), Handle<Dlg>(), WeakPtr<DlgNode>(mpSequence), a->GetID());
    auto* instance = dynamic_cast<DlgNodeInstanceSequence::ElemInstance*>(made.get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->miCurNumUsesRemaining, 2);
    bool stillUsable = false;
    EXPECT_TRUE(instance->Use(stillUsable));
    EXPECT_TRUE(stillUsable);
    EXPECT_TRUE(instance->Use(stillUsable));
    EXPECT_FALSE(stillUsable);
    EXPECT_FALSE(instance->Use(stillUsable));
    EXPECT_FALSE(instance->CanBeUsed());
}

}  // namespace
