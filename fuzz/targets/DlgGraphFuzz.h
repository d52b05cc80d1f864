#pragma once

// What the dialog graph readers share: start-up, a sample choices node with every child and condition
// kind, and the writing of seed files.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dialog/DlgChild.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgHeapObjPtr.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodeParallel.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgNodeSequence.h"
#include "gamelogic/Rule.h"
#include "resource/address/ResourceAddress.h"

// Property sets and rules readable, every node, child and condition kind registered. Returns true.
inline bool StartDlgGraphReading() {
    StartPropertySetReading();
    MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeCancelChoices>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgChoice>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgChoicesChildPre>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgChoicesChildPost>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgConditionRule>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgConditionTime>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgConditionInput>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeChore>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeExchange>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeIdle>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeText>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeNotes>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeScript>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeJump>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeLogic>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeWait>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeExit>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeStart>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeMarker>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeStoryBoard>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeConditional>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeSequence>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeParallel>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgConditionalCase>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeSequence::Element>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeParallel::PElement>::GetMetaClassDescription();
    return true;
}

// One node of every kind besides the choices kinds, each with fields off their defaults (an exchange with
// a line and entries, a wait with a condition, a logic node with a rule), in the order given. The caller
// owns them.
inline std::vector<DlgNode*> FuzzSampleKinds() {
    auto* chore = new DlgNodeChore();
    chore->mPriority = 7;
    chore->mLooping = true;
    auto* exchange = new DlgNodeExchange();
    DlgLine line;
    line.miUniqueID = 1;
    exchange->GetLineCollection()->mLines[1] = line;
    DlgNodeExchange::Entry entry;
    entry.mID = 1;
    entry.mType = DlgNodeExchange::eLine;
    exchange->mEntries.Push_Back(entry);
    entry.mType = DlgNodeExchange::eNote;
    exchange->mEntries.Push_Back(entry);
    auto* idle = new DlgNodeIdle();
    idle->mOverrideOptionTime = DlgNodeIdle::eOverride;
    auto* text = new DlgNodeText();
    auto* notes = new DlgNodeNotes();
    notes->mNoteText = "remember";
    auto* script = new DlgNodeScript();
    script->mScriptText = "Print(1)";
    script->mbBlocking = true;
    auto* jump = new DlgNodeJump();
    jump->mJumpToName = Symbol("exit");
    jump->mJumpTargetClass = DlgNodeJump::eToParent;
    jump->mChoiceTransparency = 1;
    auto* logic = new DlgNodeLogic();
    logic->mRule.mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door_open"), 1);
    auto* wait = new DlgNodeWait();
    auto* time = new DlgConditionTime();
    time->mSeconds = 4.0f;
    wait->AddCondition(time);
    auto* exit = new DlgNodeExit();
    auto* start = new DlgNodeStart();
    start->mProdReportProps.SetKeyValue<int32_t>(Symbol("Output Index"), 3);
    auto* marker = new DlgNodeMarker();
    auto* storyboard = new DlgNodeStoryBoard();
    storyboard->mStoryBoardImage = Symbol("frame_01");
    return {start, chore, exchange, idle, text, notes, script, jump, logic, wait, marker, storyboard, exit};
}

// The kinds with child sets, each with fields off their defaults: a conditional with a case under a rule
// and a script condition and a dies-off default case; a shuffled looping sequence whose elements repeat and
// keep their places differently, with element criteria; a parallel with two elements, one looking
// downstream. Every child heads the chain "chain <child id>". In the order conditional, sequence,
// parallel; the caller owns them.
inline std::vector<DlgNode*> FuzzSampleStructuredKinds() {
    auto* conditional = new DlgNodeConditional();
    auto* open = new DlgConditionalCase();
    open->mDlgObjID = DlgObjID("case open");
    open->mName = Symbol("open");
    open->AssignLink(DlgObjID("chain case open"));
    if (Rule* rule = open->mVisCond.GetVisRule())
        rule->mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door_open"), 1);
    open->mVisCond.mScriptVisCond = "door_open";
    conditional->mCases.AddChild(open);
    auto* closed = new DlgConditionalCase();
    closed->mDlgObjID = DlgObjID("case closed");
    closed->AssignLink(DlgObjID("chain case closed"));
    closed->mVisCond.mbDiesOff = true;
    conditional->mCases.AddChild(closed);

    auto* sequence = new DlgNodeSequence();
    sequence->mPlaybackMode = DlgNodeSequence::eShuffle;
    sequence->mLifetimeMode = DlgNodeSequence::eLooping;
    sequence->mElemUseCriteria.mTestType.mVal = DlgNodeCriteria::eForbidden;
    sequence->mElemUseCriteria.AddClassID(DlgConstants::eNodeExit);
    const struct {
        const char* id;
        int32_t repeat;
        int32_t position;
    } elements[] = {
        {"element first", DlgNodeSequence::Element::eOne, DlgNodeSequence::Element::eFirst},
        {"element twice", DlgNodeSequence::Element::eTwo, DlgNodeSequence::Element::eUnspecified},
        {"element always", DlgNodeSequence::Element::eIndefinitely, DlgNodeSequence::Element::eUnspecified},
        {"element last", DlgNodeSequence::Element::eSix, DlgNodeSequence::Element::eLast}};
    for (const auto& e : elements) {
        auto* element = new DlgNodeSequence::Element();
        element->mDlgObjID = DlgObjID(e.id);
        element->AssignLink(DlgObjID((std::string("chain ") + e.id).c_str()));
        element->mRepeat = e.repeat;
        element->mPlayPosition = e.position;
        sequence->mElements.AddChild(element);
    }

    auto* parallel = new DlgNodeParallel();
    for (const char* id : {"pelement left", "pelement right"}) {
        auto* element = new DlgNodeParallel::PElement();
        element->mDlgObjID = DlgObjID(id);
        element->AssignLink(DlgObjID((std::string("chain ") + id).c_str()));
        parallel->mPElements.AddChild(element);
    }
    auto* right = parallel->mPElements.GetChild(1);
    right->mVisCond.mDownstreamVisCond.SetNodeType(DlgConstants::eNodeExchange, true);
    right->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals = 5;
    parallel->mElemUseCriteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToPass;
    return {conditional, sequence, parallel};
}

// A choice holding a rule, a timed and an input condition.
inline DlgChoice* FuzzSampleChoice(const char* id) {
    auto* choice = new DlgChoice();
    choice->mDlgObjID = DlgObjID(id);
    choice->mName = Symbol(id);
    choice->AssignLink(DlgObjID("chain"));
    auto* rule = new DlgConditionRule();
    rule->mRule.mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door_open"), 1);
    auto* time = new DlgConditionTime();
    time->mSeconds = 2.5f;
    choice->AddCondition(rule);
    choice->AddCondition(time);
    choice->AddCondition(new DlgConditionInput());
    return choice;
}

// A choices node with a pre-choice, two choices and a post-choice.
inline void FuzzSampleNode(DlgNodeChoices& node) {
    node.mDlgObjID = DlgObjID("node");
    node.mName = Symbol("pick");
    node.mNext = DlgObjID("after");
    node.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
        ->SetKeyValue<int32_t>(Symbol("Output Index"), 2);
    node.mChoices.AddChild(FuzzSampleChoice("first"));
    node.mChoices.AddChild(FuzzSampleChoice("second"));
    node.mPreChoice.AddChild(new DlgChoicesChildPre());
    node.mPostChoice.AddChild(new DlgChoicesChildPost());
}

// A temporary meta stream holding what `write` puts into it.
template <class F>
Ptr<DataStream> WriteDlgStream(F write) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return Ptr<DataStream>();
    if (!write(out)) return Ptr<DataStream>();
    return out.CloseAndDetachStream();
}

// Writes the stream's bytes to folder/name; with `damage` (a fraction of the size, 0 for none) the byte at
// that place is inverted, so that the stream still opens but its contents are damaged.
inline void WriteDlgSeed(const char* folder, const char* name, const Ptr<DataStream>& file,
                         double damage = 0) {
    if (!file) return;
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (bytes.empty() || !file->Read(op) || op.mProcessedBytes != bytes.size()) return;
    if (damage > 0) bytes[static_cast<size_t>(damage * static_cast<double>(bytes.size()))] ^= 0xFF;
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
}
