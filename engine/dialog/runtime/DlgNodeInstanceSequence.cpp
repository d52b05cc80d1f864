#include "dialog/runtime/DlgNodeInstanceSequence.h"

#include <limits>
#include <set>

#include "containers/DCArray.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"

VH_DEFINE_STARTUP_REGISTRATION(DlgNodeInstanceSequence::ElemInstanceData)
VH_DEFINE_STARTUP_REGISTRATION(DCArray<DlgNodeInstanceSequence::ElemInstanceData>)

namespace {

using DlgSequenceElement = DlgNodeSequence::Element;

// The key texts of the sequence's state slots.
struct DlgSequenceKeyText {
    int mSlot;
    const char* mpText;
};
constexpr DlgSequenceKeyText kDlgSequenceKeys[] = {
    {DlgNodeInstanceSequence::eKeyCompleteCycles, "complete cycles"},
    {DlgNodeInstanceSequence::eKeyCurElemIndex, "cur elem index"},
    {DlgNodeInstanceSequence::eKeyFinished, "finished"},
    {DlgNodeInstanceSequence::eKeyFinalShuffle, "final shuffle"},
    {DlgNodeInstanceSequence::eKeyElemData, "elem data"},
    {DlgNodeInstanceSequence::eKeyElemUsesInCycle, "elem uses in cycle"},
};

// The counters come back from saved dialog state: they stop at the largest value.
void DlgSequenceCountUp(int32_t& counter) {
    if (counter < std::numeric_limits<int32_t>::max()) ++counter;
}

Ptr<DlgChildInstance> DlgMakeSequenceElemInstance(DlgChild*, Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                                  DlgObjID childID) {
    Ptr<DlgNodeInstanceSequence::ElemInstance> instance(new DlgNodeInstanceSequence::ElemInstance(context, dlg, node, childID));
    instance->Init();
    return Ptr<DlgChildInstance>(instance.get());
}

// The node and element kinds get their instances through the model's CreateInstance.
[[maybe_unused]] const bool sDlgSequenceMakersInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeSequence] = &DlgMakeNodeInstance<DlgNodeInstanceSequence>;
    DlgRuntime::sChildInstanceMakers[DlgConstants::eChildSequenceElement - DlgRuntime::kFirstChildClassID] =
        &DlgMakeSequenceElemInstance;
    return true;
}();

}  // namespace

void DlgNodeInstanceSequence::ElemInstanceData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ElemInstanceData>(d, {}, META_MEMBER(ElemInstanceData, mElemID, 0),
                                   META_MEMBER(ElemInstanceData, miCurNumUsesRemaining, 0));
}

void DlgContextVisitor::VisitDlgNodeInstanceSequence(Ptr<DlgNodeInstanceSequence> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}

// ---- Element instances

int32_t DlgNodeInstanceSequence::ElemInstance::InitialUses(const DlgSequenceElement* element) {
    if (element == nullptr) return 0;
    if (element->mRepeat == DlgSequenceElement::eIndefinitely) return -1;
    if (element->mRepeat >= DlgSequenceElement::eOne && element->mRepeat <= DlgSequenceElement::eSix)
        return element->mRepeat - 1;
    // eMaxPlusOne or a damaged value: the element never plays.
    return 0;
}

DlgNodeInstanceSequence::ElemInstance::ElemInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg,
                                                    const WeakPtr<DlgNode>& node, const DlgObjID& childID)
    : DlgChildInstance(context, dlg, node, childID), mElemID(childID), miCurNumUsesRemaining(InitialUses(GetElemPtr())) {}

DlgNodeInstanceSequence::ElemInstance::ElemInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg,
                                                    const WeakPtr<DlgNode>& node, const ElemInstanceData& data)
    : DlgChildInstance(context, dlg, node, data.mElemID),
      mElemID(data.mElemID),
      miCurNumUsesRemaining(data.miCurNumUsesRemaining) {}

DlgSequenceElement* DlgNodeInstanceSequence::ElemInstance::GetElemPtr() const {
    return dynamic_cast<DlgSequenceElement*>(GetChild());
}

bool DlgNodeInstanceSequence::ElemInstance::CanBeUsed() {
    DlgSequenceElement* element = GetElemPtr();
    if (element == nullptr) return false;
    if (!IsVisible(*element, Ptr<DlgContext>(this))) return false;
    return miCurNumUsesRemaining == -1 || miCurNumUsesRemaining > 0;
}

bool DlgNodeInstanceSequence::ElemInstance::Use(bool& stillUsable) {
    stillUsable = false;
    if (GetElemPtr() == nullptr) return false;
    if (miCurNumUsesRemaining == -1) {
        stillUsable = true;
        return true;
    }
    if (miCurNumUsesRemaining <= 0) return false;
    --miCurNumUsesRemaining;
    stillUsable = miCurNumUsesRemaining > 0;
    return true;
}

// ---- The sequence

DlgNodeInstanceSequence::DlgNodeInstanceSequence(Ptr<DlgContext> context, const Handle<Dlg>& dlg,
                                                 const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(context, dlg, node) {}

DlgNodeInstanceSequence::~DlgNodeInstanceSequence() { ClearElementInstances(); }

void DlgNodeInstanceSequence::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceSequence(Ptr<DlgNodeInstanceSequence>(this));
}

void DlgNodeInstanceSequence::Init() {
    DlgNodeInstance::Init();
    mStatus = eNotStarted;
    InitLocalState();
    InitPropKeys();
    InitElems();
}

void DlgNodeInstanceSequence::InitLocalState() {
    miCurElemIndex = 0;
    miNumCompleteCycles = 0;
    mbFinished = false;
    miElemUsesInCycle = 0;
    mFinalShuffleID = DlgObjID();
    ClearElementInstances();
}

void DlgNodeInstanceSequence::InitPropKeys() {
    DlgNode* node = GetNode();
    if (node == nullptr) return;
    for (const DlgSequenceKeyText& key : kDlgSequenceKeys) node->AddPropKey(node->GetID(), key.mSlot, String(key.mpText));
}

void DlgNodeInstanceSequence::InitElems() {
    if (StateExists()) ReadState();
    else RebuildElemList();
    DlgObjID childID;
    ResolveToNode(eModeEvaluate, childID, false, false, nullptr);
    WriteState();
}

bool DlgNodeInstanceSequence::StateExists() {
    DlgNode* node = GetNode();
    PropertySet* state = GetStateProps();
    return node != nullptr && state != nullptr && state->ExistKey(node->GetPropKey(eKeyCompleteCycles), true);
}

void DlgNodeInstanceSequence::WriteState() {
    DlgNodeSequence* sequence = GetSequence();
    PropertySet* state = GetStateProps();
    if (sequence == nullptr || state == nullptr) return;
    state->SetKeyValue<int32_t>(sequence->GetPropKey(eKeyCompleteCycles), miNumCompleteCycles);
    state->SetKeyValue<int32_t>(sequence->GetPropKey(eKeyCurElemIndex), miCurElemIndex);
    state->SetKeyValue<bool>(sequence->GetPropKey(eKeyFinished), mbFinished);
    state->SetKeyValue<DlgObjID>(sequence->GetPropKey(eKeyFinalShuffle), mFinalShuffleID);
    state->SetKeyValue<int32_t>(sequence->GetPropKey(eKeyElemUsesInCycle), miElemUsesInCycle);
    DCArray<ElemInstanceData> data;
    for (const Ptr<ElemInstance>& element : mElemInstances) {
        ElemInstanceData entry;
        if (element) {
            entry.mElemID = element->mElemID;
            entry.miCurNumUsesRemaining = element->miCurNumUsesRemaining;
        }
        data.Push_Back(entry);
    }
    state->SetKeyValue<DCArray<ElemInstanceData>>(sequence->GetPropKey(eKeyElemData), data);
}

void DlgNodeInstanceSequence::ReadState() {
    DlgNodeSequence* sequence = GetSequence();
    PropertySet* state = GetStateProps();
    if (sequence == nullptr || state == nullptr) return;
    state->GetKeyValue<int32_t>(sequence->GetPropKey(eKeyCompleteCycles), miNumCompleteCycles, PropertySet::eSearchParents);
    state->GetKeyValue<int32_t>(sequence->GetPropKey(eKeyCurElemIndex), miCurElemIndex, PropertySet::eSearchParents);
    state->GetKeyValue<bool>(sequence->GetPropKey(eKeyFinished), mbFinished, PropertySet::eSearchParents);
    state->GetKeyValue<DlgObjID>(sequence->GetPropKey(eKeyFinalShuffle), mFinalShuffleID, PropertySet::eSearchParents);
    state->GetKeyValue<int32_t>(sequence->GetPropKey(eKeyElemUsesInCycle), miElemUsesInCycle, PropertySet::eSearchParents);
    ClearElementInstances();
    DCArray<ElemInstanceData> data;
    const bool listed = state->GetKeyValue<DCArray<ElemInstanceData>>(sequence->GetPropKey(eKeyElemData), data,
                                                                     PropertySet::eSearchParents);
    for (int i = 0; i < data.GetSize(); ++i) {
        Ptr<ElemInstance> element(new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, data[i]));
        element->Init();
        mElemInstances.push_back(element);
    }
    // Only a single pass ends. A finished flag on a sequence that loops or repeats its final element was
    // saved for another version of the dialog (or damaged); kept, it would silence the sequence for good.
    const bool finishedOutOfPlace = mbFinished && sequence->mLifetimeMode != DlgNodeSequence::eSingleSequence;
    if (finishedOutOfPlace) mbFinished = false;
    if (!listed || finishedOutOfPlace || UsesLeftMismatched() || !SanityCheck()) RebuildElemList();
}

bool DlgNodeInstanceSequence::UsesLeftMismatched() {
    const DlgNodeSequence* sequence = GetSequence();
    const size_t count = mElemInstances.size();
    for (size_t i = 0; i < count; ++i) {
        const Ptr<ElemInstance>& instance = mElemInstances[i];
        DlgSequenceElement* element = instance ? instance->GetElemPtr() : nullptr;
        if (element == nullptr) return true;
        const int32_t uses = instance->miCurNumUsesRemaining;
        const bool finalRepeats = sequence != nullptr && i + 1 == count &&
                                  sequence->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal;
        if (element->mRepeat != DlgSequenceElement::eIndefinitely && uses == -1 && !finalRepeats) return true;
        // Uses a pass of the element could never leave (saved for another version of the dialog, or damaged).
        if (uses < -1) return true;
        if (element->mRepeat == DlgSequenceElement::eIndefinitely && uses != -1) return true;
        if (uses > ElemInstance::InitialUses(element)) return true;
    }
    return false;
}

bool DlgNodeInstanceSequence::SanityCheck() {
    const DlgNodeSequence* sequence = GetSequence();
    if (sequence == nullptr) return true;
    if (static_cast<int>(mElemInstances.size()) != sequence->mElements.GetNumChildren()) return false;
    std::set<uint64_t> seen;
    for (const Ptr<ElemInstance>& instance : mElemInstances) {
        if (!instance) return false;
        int index = -1;
        if (!sequence->mElements.FindChild(instance->mElemID, &index)) return false;
        // Each element once: a list naming one twice would leave another out.
        if (!seen.insert(instance->mElemID.mID.mCrc64).second) return false;
    }
    return true;
}

void DlgNodeInstanceSequence::RebuildElemList() {
    ClearElementInstances();
    CreateElementInstances();
    miElemUsesInCycle = 0;
    WriteState();
}

void DlgNodeInstanceSequence::ResetElementData() { RebuildElemList(); }

void DlgNodeInstanceSequence::CreateElementInstances() {
    DlgNodeSequence* sequence = GetSequence();
    if (sequence == nullptr) return;
    std::vector<Ptr<ElemInstance>> first;
    std::vector<Ptr<ElemInstance>> middle;
    std::vector<Ptr<ElemInstance>> last;
    for (int i = 0; i < sequence->mElements.GetNumChildren(); ++i) {
        DlgChild* child = sequence->mElements.GetChild(i);
        if (child == nullptr) continue;
        Ptr<DlgChildInstance> made = CreateChildInstance(child->GetID());
        Ptr<ElemInstance> instance(dynamic_cast<ElemInstance*>(made.get()));
        if (!instance) continue;
        const auto* element = dynamic_cast<const DlgSequenceElement*>(child);
        const int32_t position = element != nullptr ? element->mPlayPosition : DlgSequenceElement::eUnspecified;
        if (position == DlgSequenceElement::eFirst) first.push_back(instance);
        else if (position == DlgSequenceElement::eLast) last.push_back(instance);
        else middle.push_back(instance);
    }

    mElemInstances = first;
    if (sequence->mPlaybackMode == DlgNodeSequence::eShuffle) {
        const size_t count = middle.size();
        // The first draw avoids the element that ended the last shuffle, when some other element can start.
        bool avoidFinal = count >= 2 && !mFinalShuffleID.IsNull();
        if (avoidFinal) {
            bool otherExists = false;
            for (const Ptr<ElemInstance>& instance : middle) otherExists = otherExists || !(instance->mElemID == mFinalShuffleID);
            avoidFinal = otherExists;
        }
        while (!middle.empty()) {
            const uint32_t size = static_cast<uint32_t>(middle.size());
            uint32_t k = Random::Global::gtRand.Xor128() % size;
            if (avoidFinal) {
                while (middle[k]->mElemID == mFinalShuffleID) k = Random::Global::gtRand.Xor128() % size;
                avoidFinal = false;
            }
            mElemInstances.push_back(middle[k]);
            middle.erase(middle.begin() + k);
        }
        if (count > 0) mFinalShuffleID = mElemInstances.back()->mElemID;
    } else if (sequence->mPlaybackMode == DlgNodeSequence::eSequential) {
        mElemInstances.insert(mElemInstances.end(), middle.begin(), middle.end());
    }
    mElemInstances.insert(mElemInstances.end(), last.begin(), last.end());

    if (sequence->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal && !mElemInstances.empty())
        mElemInstances.back()->miCurNumUsesRemaining = -1;
    miCurElemIndex = 0;
}

Ptr<DlgNodeInstanceSequence::ElemInstance> DlgNodeInstanceSequence::GetCurrentElemInstance() const {
    if (miCurElemIndex < 0 || miCurElemIndex >= static_cast<int32_t>(mElemInstances.size())) return nullptr;
    return mElemInstances[static_cast<size_t>(miCurElemIndex)];
}

bool DlgNodeInstanceSequence::IsCurrentElemUsable() {
    if (mbFinished) return false;
    Ptr<ElemInstance> current = GetCurrentElemInstance();
    return current && current->CanBeUsed();
}

bool DlgNodeInstanceSequence::AdvanceCurrentElem() {
    DlgNodeSequence* sequence = GetSequence();
    if (sequence == nullptr) return false;
    Ptr<DlgChildSet> primary = sequence->GetPrimaryChildSet();
    if (primary && primary->GetNumChildren() == 0) return false;

    if (mbFinished || !GetCurrentElemInstance()) {
        RebuildElemList();
        if (mbFinished) return false;
        Ptr<ElemInstance> current = GetCurrentElemInstance();
        if (!current) return false;
        if (current->CanBeUsed()) return true;
    }
    ++miCurElemIndex;
    for (int rebuilds = 0; rebuilds < 2; ++rebuilds) {
        for (; miCurElemIndex < static_cast<int32_t>(mElemInstances.size()); ++miCurElemIndex) {
            const Ptr<ElemInstance>& candidate = mElemInstances[static_cast<size_t>(miCurElemIndex)];
            if (candidate && candidate->CanBeUsed()) return true;
        }
        if (miElemUsesInCycle > 0) DlgSequenceCountUp(miNumCompleteCycles);
        if (sequence->mLifetimeMode == DlgNodeSequence::eSingleSequence) {
            mbFinished = true;
            miCurElemIndex = 0;
            return false;
        }
        RebuildElemList();
    }
    return false;
}

bool DlgNodeInstanceSequence::UseCurrentElem(bool execute) {
    if (mbFinished) return false;
    Ptr<ElemInstance> current = GetCurrentElemInstance();
    if (!current) return false;
    DlgSequenceElement* element = current->GetElemPtr();
    if (element == nullptr) return false;
    if (current->miCurNumUsesRemaining >= 1) {
        const int32_t before = current->miCurNumUsesRemaining--;
        if (before == 1 && execute) current->OnExecute(*element, *current);
        DlgSequenceCountUp(miElemUsesInCycle);
        return true;
    }
    if (current->miCurNumUsesRemaining == -1) {
        DlgSequenceCountUp(miElemUsesInCycle);
        return true;
    }
    return false;
}

DlgObjID DlgNodeInstanceSequence::ResolveToNode(DlgContext::Mode mode, DlgObjID& outChildID, bool visit, bool execute,
                                                Handle<Dlg>* outDlg) {
    outChildID = DlgObjID();
    if (mbFinished) return DlgObjID();
    if (outDlg != nullptr) *outDlg = GetDlg();

    bool usable = IsCurrentElemUsable();
    if (!usable) {
        usable = AdvanceCurrentElem();
        WriteState();
    }
    DlgObjID result;
    if (usable) {
        Ptr<ElemInstance> current = GetCurrentElemInstance();
        DlgSequenceElement* element = current ? current->GetElemPtr() : nullptr;
        if (element != nullptr) {
            if (visit) current->VisitSelf();
            result = element->GetLink().GetID();
            outChildID = element->GetID();
        }
    }
    if (mode == eModeRun || mode == eModeEvaluateCounted) {
        if (usable) {
            UseCurrentElem(execute);
            if (!IsCurrentElemUsable()) AdvanceCurrentElem();
        }
        WriteState();
    }
    return result;
}

bool DlgNodeInstanceSequence::GetNextChildID(DlgObjID& id) {
    return !ResolveToNode(eModeEvaluate, id, false, false, nullptr).IsNull();
}

Ptr<DlgChildInstance> DlgNodeInstanceSequence::CreateChildInstance(const DlgObjID& id) {
    if (mpNode.get() == nullptr) return nullptr;
    Ptr<ElemInstance> element(new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, id));
    element->Init();
    return Ptr<DlgChildInstance>(element.get());
}

bool DlgNodeInstanceSequence::IsVisible(DlgStatePropKeyOwner& owner, const Ptr<DlgContext>& context) {
    const bool visible = DlgNodeInstance::IsVisible(owner, context);
    return visible && !mbFinished;
}
