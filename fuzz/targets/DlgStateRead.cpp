// Reads arbitrary bytes as the saved dialog state (the property set a saved game keeps for all dialogs, read
// as a load reads it) and plays a dialog against it twice: a sequence, a conditional, a parallel and a node
// whose dies-off visibility is kept in that state. Whatever the save holds (damaged counts, element lists,
// indexes, flags of other types), the runs must end without a crash, a hang or a leak, and the sequence
// must leave a state that fits the dialog: each element once, uses its repeat allows, an index inside the
// list.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstdlib>
#include <set>
#include <string>

#include "DlgGraphFuzz.h"
#include "dialog/Dlg.h"
#include "dialog/DlgDownstreamVisibilityConditions.h"
#include "dialog/DlgStatePropKeyOwner.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgNodeInstanceSequence.h"

namespace {

const char* const kStateElements[] = {"e once", "e twice", "e always"};

// The dialog the saved state belongs to:
//   start -> seq (sequential, looping: "e once" once, "e twice" twice, "e always" without limit)
//         -> cond (case "c shown", dies off; case "c default") -> par (elements "p1", dies off, and "p2")
//         -> once (a text node that dies off) -> end
// Each child heads a chain of one text node.
Handle<Dlg> StateDialog() {
    static Handle<Dlg> handle = [] {
        const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        auto* dlg = static_cast<Dlg*>(type->New());
        dlg->mName = "saved_state";
        Handle<Dlg> made(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("saved_state.dlog"), ResourceAddress::kCache), dlg, type));
        auto add = [&](DlgNode* node, const char* id, const char* prev, const char* next, bool head) {
            node->mDlgObjID = DlgObjID(id);
            node->mName = Symbol(id);
            if (prev != nullptr) node->mPrev = DlgObjID(prev);
            if (next != nullptr) node->mNext = DlgObjID(next);
            if (head) node->mFlags.mFlags |= DlgNode::kPrevIsChainHead;
            dlg->AddNode(node);
            return node;
        };
        auto child = [&](DlgChildSet& set, DlgChild* made, const char* id) {
            made->mDlgObjID = DlgObjID(id);
            const std::string chain = std::string("chain ") + id;
            made->AssignLink(DlgObjID(chain.c_str()));
            set.AddChild(made);
            add(new DlgNodeText(), chain.c_str(), id, nullptr, true);
            return made;
        };
        add(new DlgNodeStart(), "start", nullptr, "seq", false);
        auto* seq = static_cast<DlgNodeSequence*>(add(new DlgNodeSequence(), "seq", "start", "cond", false));
        seq->mLifetimeMode = DlgNodeSequence::eLooping;
        const int32_t repeats[] = {DlgNodeSequence::Element::eOne, DlgNodeSequence::Element::eTwo,
                                   DlgNodeSequence::Element::eIndefinitely};
        for (int i = 0; i < 3; ++i) {
            auto* element = new DlgNodeSequence::Element();
            element->mRepeat = repeats[i];
            child(seq->mElements, element, kStateElements[i]);
        }
        auto* cond =
            static_cast<DlgNodeConditional*>(add(new DlgNodeConditional(), "cond", "seq", "par", false));
        child(cond->mCases, new DlgConditionalCase(), "c shown")->mVisCond.mbDiesOff = true;
        child(cond->mCases, new DlgConditionalCase(), "c default");
        auto* par = static_cast<DlgNodeParallel*>(add(new DlgNodeParallel(), "par", "cond", "once", false));
        child(par->mPElements, new DlgNodeParallel::PElement(), "p1")->mVisCond.mbDiesOff = true;
        child(par->mPElements, new DlgNodeParallel::PElement(), "p2");
        add(new DlgNodeText(), "once", "par", "end", false)->mVisCond.mbDiesOff = true;
        add(new DlgNodeText(), "end", "once", nullptr, false);
        dlg->UpdateChildLookupMap();
        return made;
    }();
    return handle;
}

const MetaClassDescription* StateSetType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}

// Plays the dialog once in the state, for at most a few frames; whether the run ended.
bool PlayStateDialog(PropertySet& state) {
    UID::Generator generator;
    generator.miNextUniqueID = 1;
    DlgExecutor executor;
    executor.SetFlags(DlgExecutor::eExecTopLevel | DlgExecutor::eExecFollowJumps);
    Ptr<DlgContext> context(new DlgContext(StateDialog(), DlgContext::eModeRun, &generator, &state));
    executor.RunDlg(context, DlgObjID("start"), true, true);
    for (int frame = 0; frame < 4 && executor.GetNumInstances() > 0; ++frame) executor.UpdateInstances();
    const bool ended = executor.GetNumInstances() == 0;
    executor.RemoveAll();
    return ended;
}

Symbol StateKey(const char* id, const char* text) {
    return DlgStatePropKeyOwner::MakePropKey(DlgObjID(id), String(text));
}

// The sequence's saved place fits the dialog.
void CheckSequenceState(PropertySet& state) {
    DCArray<DlgNodeInstanceSequence::ElemInstanceData> data;
    Check(state.GetKeyValue(StateKey("seq", "elem data"), data, PropertySet::eSearchParents));
    Check(data.GetSize() == 3);
    std::set<uint64_t> seen;
    for (int i = 0; i < data.GetSize(); ++i) {
        bool known = false;
        for (const char* id : kStateElements) known = known || data[i].mElemID == DlgObjID(id);
        Check(known);
        Check(seen.insert(data[i].mElemID.mID.mCrc64).second);
        const int32_t uses = data[i].miCurNumUsesRemaining;
        if (data[i].mElemID == DlgObjID("e always"))
            Check(uses == -1);
        else
            Check(uses >= 0 && uses <= 2);
    }
    int32_t index = -1;
    Check(state.GetKeyValue<int32_t>(StateKey("seq", "cur elem index"), index, PropertySet::eSearchParents));
    Check(index >= 0 && index < 3);
}

Ptr<DataStream> WriteState(PropertySet& state) {
    return WriteDlgStream([&](MetaStream& out) {
        return PerformMetaOperation(&state, StateSetType(), nullptr, eMetaOpSerializeAsync,
                                    &Meta::MetaOperation_SerializeAsync, &out) == eMetaOpResultSuccess;
    });
}

void WriteStateSeeds(const char* folder) {
    PropertySet state;
    WriteDlgSeed(folder, "empty", WriteState(state));
    PlayStateDialog(state);
    WriteDlgSeed(folder, "after_one_run", WriteState(state));
    for (int run = 0; run < 3; ++run) PlayStateDialog(state);
    WriteDlgSeed(folder, "after_four_runs", WriteState(state));
    WriteDlgSeed(folder, "after_four_runs_damaged", WriteState(state), 0.5);
    WriteDlgSeed(folder, "after_four_runs_damaged_late", WriteState(state), 0.85);

    DCArray<DlgNodeInstanceSequence::ElemInstanceData> data;
    state.GetKeyValue(StateKey("seq", "elem data"), data);
    if (data.GetSize() == 3) {
        PropertySet twice(state);
        DCArray<DlgNodeInstanceSequence::ElemInstanceData> listed = data;
        listed[2] = listed[0];
        twice.SetKeyValue(StateKey("seq", "elem data"), listed);
        WriteDlgSeed(folder, "element_listed_twice", WriteState(twice));
        PropertySet overused(state);
        listed = data;
        listed[0].miCurNumUsesRemaining = 90;
        listed[2].miCurNumUsesRemaining = -7;
        overused.SetKeyValue(StateKey("seq", "elem data"), listed);
        WriteDlgSeed(folder, "uses_out_of_range", WriteState(overused));
    }
    PropertySet index(state);
    index.SetKeyValue<int32_t>(StateKey("seq", "cur elem index"), 1000);
    WriteDlgSeed(folder, "index_past_end", WriteState(index));
    PropertySet retyped(state);
    retyped.SetKeyValue<int32_t>(StateKey("seq", "elem data"), 3);
    retyped.SetKeyValue<int32_t>(StateKey("once", "vis died off"), 1);
    retyped.SetKeyValue<String>(StateKey("c shown", "vis died off"), String("true"));
    WriteDlgSeed(folder, "values_of_other_types", WriteState(retyped));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartDlgGraphReading();
            MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
            DlgDownstreamVisibilityConditions::Initialize();
            MetaClassDescription_Typed<
                DCArray<DlgNodeInstanceSequence::ElemInstanceData>>::GetMetaClassDescription();
            StateDialog();
        },
        WriteStateSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.prop", data, size)) return 0;
    PropertySet state;
    // As a load reads a saved runtime set: the second pass only after the first succeeded; the set is used
    // either way.
    if (PerformMetaOperation(&state, StateSetType(), nullptr, eMetaOpSerializeAsync,
                             &Meta::MetaOperation_SerializeAsync, &in) == eMetaOpResultSuccess)
        PerformMetaOperation(&state, StateSetType(), nullptr, eMetaOpSerializeMain,
                             &Meta::MetaOperation_SerializeMain, &in);
    Check(PlayStateDialog(state));
    CheckSequenceState(state);
    // What the first run left, read again by a second.
    Check(PlayStateDialog(state));
    CheckSequenceState(state);
    return 0;
}
