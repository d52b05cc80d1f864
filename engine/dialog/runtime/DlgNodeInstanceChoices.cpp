#include "dialog/runtime/DlgNodeInstanceChoices.h"

#include <vector>

#include "dialog/DlgLine.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgEvent.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgManager.h"
#include "reflection/MetaDescribe.h"

namespace {

Ptr<DlgChildInstance> DlgMakeChoiceInstance(DlgChild* child, Ptr<DlgContext> context, Handle<Dlg> dlg,
                                            WeakPtr<DlgNode> node, DlgObjID id) {
    auto* choice = dynamic_cast<DlgChoice*>(child);
    if (choice == nullptr) return nullptr;
    return Ptr<DlgChildInstance>(new DlgChoiceInstance(context, dlg, node, id, *choice));
}

Ptr<DlgChildInstance> DlgMakePlainChildInstance(DlgChild*, Ptr<DlgContext> context, Handle<Dlg> dlg,
                                                WeakPtr<DlgNode> node, DlgObjID id) {
    return Ptr<DlgChildInstance>(new DlgChildInstance(context, dlg, node, id));
}

[[maybe_unused]] const bool sDlgChoicesMakersInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeChoices] = &DlgMakeNodeInstance<DlgNodeInstanceChoices>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeCancelChoices] =
        &DlgMakeNodeInstance<DlgNodeInstanceCancelChoices>;
    using namespace DlgRuntime;
    sChildInstanceMakers[DlgConstants::eChildChoice - kFirstChildClassID] = &DlgMakeChoiceInstance;
    sChildInstanceMakers[DlgConstants::eChildChoicesPre - kFirstChildClassID] = &DlgMakePlainChildInstance;
    sChildInstanceMakers[DlgConstants::eChildChoicesPost - kFirstChildClassID] = &DlgMakePlainChildInstance;
    DlgExecutor::sNodeHooks.mpPauseActiveChoices = &DlgNodeInstanceChoices::PauseActiveChoices;
    DlgManager::sInstanceHooks.mpChoicesPeriodicCallPerInstance = [](const Ptr<DlgContext>& context) {
        DlgNodeInstanceChoices::PeriodicCallPerInstance(context);
    };
    DlgManager::sInstanceHooks.mpChoicesQuietStamp = &DlgNodeInstanceChoices::QuietPassStamp;
    DlgManager::sInstanceHooks.mpChoicesOnInstanceEnding = [](const Ptr<DlgContext>& context) {
        DlgNodeInstanceChoices::OnInstanceEnding(context);
    };
    return true;
}();

// Offering: the first node met must be an action node; the presentation walk stops at a jump that is not
// transparent or at the chain's end.
const DlgNodeCriteria& DlgChoicesDestinationCriteria() {
    static const DlgNodeCriteria criteria = [] {
        DlgNodeCriteria made;
        made.mClassFlags.mFlags = 0x01;
        made.mTestType.mVal = DlgNodeCriteria::eRequired;
        made.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
        made.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
        made.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
        return made;
    }();
    return criteria;
}

const DlgNodeCriteria& DlgChoicesPresentationCriteria() {
    static const DlgNodeCriteria criteria = [] {
        DlgNodeCriteria made;
        made.AddClassID(DlgConstants::eNodeJump);
        made.mTestType.mVal = DlgNodeCriteria::eRequired;
        made.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
        made.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPassUnlessTransparent;
        return made;
    }();
    return criteria;
}

// The lists of the per-frame pass, kept between frames so that a frame allocates nothing while choices
// wait. A pass started from inside another (a script the pass runs) uses lists of its own.
struct DlgChoicesPassLists {
    std::vector<Symbol> mKeys;
    std::vector<Ptr<DlgChoiceInstance>> mChoices;
    std::vector<Symbol> mChoiceKeys;
    std::vector<Symbol> mWithdraw;
};
DlgChoicesPassLists sDlgChoicesPassLists;
bool sDlgChoicesPassRunning = false;

// The visible pre- or post-choice child of the node, shown to the visitors and marked executed; null when
// the node has none, its chain is empty or it is not visible.
template <class Child>
Child* DlgChoicesTakeSideChild(Child* child, DlgNodeChoices* node, const Ptr<DlgContext>& context,
                               const Handle<Dlg>& dlg) {
    if (child == nullptr || child->GetLink().GetID() == DlgObjID::msNULL) return nullptr;
    Ptr<DlgNodeInstance> temporary = node->CreateInstance(context, dlg);
    if (!temporary) return nullptr;
    Ptr<DlgChildInstance> instance = temporary->CreateChildInstance(child->GetID());
    if (!instance || !instance->IsVisible(*child, Ptr<DlgContext>(instance.get()))) return nullptr;
    instance->VisitSelf();
    instance->OnExecute(*child, *context);
    return child;
}

}  // namespace

// ---- Offering

void DlgNodeInstanceChoices::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceChoices(Ptr<DlgNodeInstanceChoices>(this));
}

int DlgNodeInstanceChoices::Update() {
    if (UpdateEndsAtHead()) return mStatus;
    if (mStatus != eNotStarted) return mStatus;

    DlgNode* node = GetNode();
    if (node != nullptr) {
        IncrementIDExecutionCount(node->GetID());
        const Symbol key = NodeKey(node->GetID());
        Ptr<DlgContext> self(this);
        for (const Symbol& setKey : {msKeyActiveChoicesInstProps, msKeyPendingChoicesInstProps}) {
            PropertySet* set = GetInstChoicesProps(self, setKey);
            if (set != nullptr && HasNodeChoices(set, key)) RemoveNodeChoices(set, key);
        }
    }
    DCArray<DlgObjID> visible;
    GetVisibleChoices(visible);
    ActivateChoices(visible);
    mStatus = eFinished;
    return mStatus;
}

Ptr<DlgChildInstance> DlgNodeInstanceChoices::CreateChildInstance(const DlgObjID& id) {
    DlgNode* node = GetNode();
    if (node == nullptr) return nullptr;
    const auto& table = node->GetChildSetTable();
    for (const Symbol& key : {DlgNodeChoices::msChildKeyChoices, DlgNodeChoices::msChildKeyPreChoice,
                              DlgNodeChoices::msChildKeyPostChoice}) {
        auto found = table.find(key);
        if (found == table.end() || !found->second) continue;
        Ptr<DlgChild> child = found->second->FindChild(id, nullptr);
        if (!child) continue;
        Ptr<DlgChildInstance> instance = child->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(),
                                                               WeakPtr<DlgNode>(node), id);
        if (instance && key == DlgNodeChoices::msChildKeyChoices) instance->Init();
        return instance;
    }
    return nullptr;
}

void DlgNodeInstanceChoices::GetVisibleChoices(DCArray<DlgObjID>& out) {
    out.Clear(0);
    auto* node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (node == nullptr) return;
    for (int i = 0; i < node->mChoices.GetNumChildren(); ++i) {
        auto* choice = dynamic_cast<DlgChoice*>(node->mChoices.GetChild(i));
        if (choice == nullptr) continue;
        Ptr<DlgChildInstance> instance = CreateChildInstance(choice->GetID());
        if (instance && instance->IsVisible(*choice, Ptr<DlgContext>(instance.get()))) out.Push_Back(choice->GetID());
    }
}

void DlgNodeInstanceChoices::ActivateChoices(const DCArray<DlgObjID>& ids) {
    auto* node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (node == nullptr) return;
    int withInput = 0;
    for (int i = 0; i < ids.GetSize(); ++i) {
        Ptr<DlgChild> child = node->mChoices.FindChild(ids[i], nullptr);
        auto* choice = dynamic_cast<DlgChoice*>(child.get());
        if (choice == nullptr) continue;

        // Where the choice leads: the first action node of its chain.
        Ptr<DlgContext> destination(new DlgContext(*this, Handle<Dlg>()));
        destination->SetMode(eModeEvaluate);
        const DlgStructs::NodeAndDlg leads = mExecutor.EvaluateDlg(
            destination, Handle<Dlg>(), DlgChoicesDestinationCriteria(), choice->GetLink().GetID(), false);

        // What it shows: the user properties met up to the first opaque jump.
        Ptr<DlgContext> presentation(new DlgContext(*this, Handle<Dlg>()));
        presentation->SetMode(eModeEvaluate);
        Ptr<DlgContextVisitor> visitor = presentation->AddVisitor(DlgVisitorPropCollectorFactory::msFactory);
        auto* collector = static_cast<DlgVisitorPropCollector*>(visitor.get());
        if (collector != nullptr) {
            collector->mPropsType = DlgObjectProps::eUserProps;
            Handle<PropertySet> project = DlgNodeChoices::GetProjectPresentationProps();
            if (const PropertySet* base = project.GetObject())
                collector->mBaseProps.ImportKeysValuesAndParents(*base, false, true, Handle<PropertySet>(), true);
        }
        mExecutor.EvaluateDlg(presentation, Handle<Dlg>(), DlgChoicesPresentationCriteria(), node->GetID(),
                              choice->GetID(), false);

        if (!leads.mpNode) continue;
        Ptr<DlgChoiceInstance> offered(
            new DlgChoiceInstance(Ptr<DlgContext>(this), Handle<Dlg>(), WeakPtr<DlgNode>(node), choice->GetID(), *choice));
        offered->mpChoicesInstance = Ptr<DlgNodeInstanceChoices>(this);
        offered->mChoicesNodeID = node->GetID();
        offered->mChoiceID = choice->GetID();
        offered->SetPresentation(collector != nullptr ? &collector->mCollectedProps : nullptr);
        AddChoiceToInstance(offered, msKeyActiveChoicesInstProps);
        int inputID = -1;
        if (offered->HasConditionInstanceInput(inputID)) ++withInput;
    }
    if (withInput > 0) DlgCallbacks::CallWithID(DlgCallbacks::cbChoicesAvailable, miUniqueID);
}

void DlgNodeInstanceChoices::AddChoiceToInstance(Ptr<DlgChoiceInstance> choice, const Symbol& setKey) {
    if (!choice || !choice->mpChoicesInstance) return;
    Ptr<DlgContext> owner(choice->mpChoicesInstance.get());
    PropertySet* set = GetInstChoicesProps(owner, setKey);
    DlgNode* node = GetNode();
    if (set == nullptr || node == nullptr) return;
    ChoiceArray* choices = GetNodeChoices(set, NodeKey(node->GetID()));
    if (choices == nullptr) return;
    if (choices->GetSize() == choices->mCapacity) {
        const int grow = choices->GetSize() > 10 ? choices->GetSize() : 10;
        choices->Resize(grow);
    }
    choices->Push_Back(choice);
    ++msOfferChangeCount;
}

// ---- The nested sets

PropertySet* DlgNodeInstanceChoices::GetInstChoicesProps(const Ptr<DlgContext>& context, const Symbol& setKey) {
    if (!context) return nullptr;
    PropertySet* runtime = context->GetRuntimeProps();
    if (runtime == nullptr) return nullptr;
    auto* nested = runtime->GetKeyValuePtr<PropertySet>(setKey, PropertySet::eSearchOwn);
    if (nested != nullptr) return nested;
    ++msOfferChangeCount;
    runtime->SetKeyValue<PropertySet>(setKey, PropertySet());
    return runtime->GetKeyValuePtr<PropertySet>(setKey, PropertySet::eSearchOwn);
}

void DlgNodeInstanceChoices::RemoveInstChoicesProps(const Ptr<DlgContext>& context, const Symbol& setKey) {
    PropertySet* set = GetInstChoicesProps(context, setKey);
    if (set == nullptr) return;
    std::vector<Symbol> keys;
    for (const PropertySet::KeyInfo& info : set->GetKeyMap()) keys.push_back(info.mKeyName);
    for (const Symbol& key : keys) RemoveNodeChoices(set, key);
    context->GetRuntimeProps()->RemoveKey(setKey);
    ++msOfferChangeCount;
}

void DlgNodeInstanceChoices::ClearInstChoicesProps(const Ptr<DlgContext>& context, const Symbol& setKey) {
    if (!context) return;
    PropertySet* runtime = context->GetRuntimeProps();
    if (runtime == nullptr) return;
    if (auto* set = runtime->GetKeyValuePtr<PropertySet>(setKey, PropertySet::eSearchOwn)) {
        set->Clear();
        ++msOfferChangeCount;
    }
}

bool DlgNodeInstanceChoices::HasNodeChoices(PropertySet* set, const Symbol& nodeKey) {
    return set != nullptr && set->ExistKey(nodeKey, true);
}

DlgNodeInstanceChoices::ChoiceArray* DlgNodeInstanceChoices::GetNodeChoices(PropertySet* set, const Symbol& nodeKey) {
    if (set == nullptr) return nullptr;
    // The caller may change the array it is handed.
    ++msOfferChangeCount;
    if (auto* found = set->GetKeyValuePtr<ChoiceArray>(nodeKey, PropertySet::eSearchOwn)) return found;
    set->SetKeyValue<ChoiceArray>(nodeKey, ChoiceArray());
    return set->GetKeyValuePtr<ChoiceArray>(nodeKey, PropertySet::eSearchOwn);
}

void DlgNodeInstanceChoices::RemoveNodeChoices(PropertySet* set, const Symbol& nodeKey) {
    if (set == nullptr || !set->ExistKey(nodeKey, false)) return;
    if (auto* choices = set->GetKeyValuePtr<ChoiceArray>(nodeKey, PropertySet::eSearchOwn)) {
        choices->Clear(0);
    }
    set->RemoveKey(nodeKey);
    ++msOfferChangeCount;
}

// ---- The run's choices

void DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext> context, ChoiceArray& out) {
    out.Clear(0);
    PropertySet* set = GetInstChoicesProps(context, msKeyActiveChoicesInstProps);
    if (set == nullptr) return;
    for (const PropertySet::KeyInfo& info : set->GetKeyMap()) {
        const auto* choices = const_cast<PropertySet*>(set)->GetKeyValuePtr<ChoiceArray>(info.mKeyName,
                                                                                          PropertySet::eSearchOwn);
        if (choices == nullptr) continue;
        for (int i = 0; i < choices->GetSize(); ++i) out.Push_Back((*choices)[i]);
    }
}

void DlgNodeInstanceChoices::PauseActiveChoices(const Ptr<DlgContext>& context, bool pause) {
    ChoiceArray choices;
    GetActiveChoices(context, choices);
    for (int i = 0; i < choices.GetSize(); ++i) {
        if (!choices[i]) continue;
        if (pause) choices[i]->PauseAllConditions();
        else choices[i]->ResumeAllConditions();
    }
}

void DlgNodeInstanceChoices::OnInstanceEnding(Ptr<DlgContext> context) {
    RemoveInstChoicesProps(context, msKeyActiveChoicesInstProps);
    RemoveInstChoicesProps(context, msKeyPendingChoicesInstProps);
}

void DlgNodeInstanceChoices::ClearAllInstChoices(Ptr<DlgContext> context) {
    ClearInstChoicesProps(context, msKeyActiveChoicesInstProps);
    ClearInstChoicesProps(context, msKeyPendingChoicesInstProps);
    DlgCallbacks::CallWithID(DlgCallbacks::cbChoicesChanged, context ? context->GetID() : -1);
}

// ---- The per-frame pass

void DlgNodeInstanceChoices::PeriodicCallPerInstance(const Ptr<DlgContext>& context) {
    if (context && context->mQuietChoicesStamp == QuietPassStamp()) return;
    PropertySet* active = GetInstChoicesProps(context, msKeyActiveChoicesInstProps);
    PropertySet* pending = GetInstChoicesProps(context, msKeyPendingChoicesInstProps);
    if (active == nullptr || pending == nullptr) return;
    const uint64_t stamp = QuietPassStamp();
    // Whether a quiet pass may leave its stamp: the keys are the set's own and every answer is counted.
    bool counted = active->GetNumParents() == 0;

    DlgChoicesPassLists local;
    const bool nested = sDlgChoicesPassRunning;
    DlgChoicesPassLists& lists = nested ? local : sDlgChoicesPassLists;
    sDlgChoicesPassRunning = true;
    lists.mKeys.clear();
    lists.mWithdraw.clear();
    for (const PropertySet::KeyInfo& info : active->GetKeyMap()) lists.mKeys.push_back(info.mKeyName);
    if (active->GetNumParents() != 0 && active->GetNumKeys(true) != static_cast<int>(lists.mKeys.size())) {
        // Keys of parents too: the slower, ordered way.
        Set<Symbol> all;
        active->GetKeys(all, true);
        lists.mKeys.assign(all.begin(), all.end());
    }

    // While no condition may run a script and none holds, nothing can change the offered choices: they
    // are evaluated in place. The counted copy is made once a choice holds (its callbacks run scripts) or
    // may run a script while evaluated; the choices before it were evaluated here, in the same order.
    size_t start = 0;
    bool startHolds = false;
    bool quiet = true;
    for (const Symbol& key : lists.mKeys) {
        const auto* choices = active->GetKeyValuePtr<ChoiceArray>(key);
        if (choices == nullptr) continue;
        for (int i = 0; i < choices->GetSize(); ++i, ++start) {
            DlgChoiceInstance* choice = (*choices)[i].get();
            if (choice == nullptr) continue;
            if (counted && !choice->AnswersAreCounted()) counted = false;
            if (choice->MayRunScript()) {
                quiet = false;
                break;
            }
            if (choice->EvaluateConditions(context)) {
                quiet = false;
                startHolds = true;
                break;
            }
        }
        if (!quiet) break;
    }
    if (quiet) {
        if (counted && stamp == QuietPassStamp()) context->mQuietChoicesStamp = stamp;
        if (!nested) sDlgChoicesPassRunning = false;
        return;
    }

    // A counted copy of every offered choice: the scripts called below may withdraw or clear them.
    lists.mChoices.clear();
    lists.mChoiceKeys.clear();
    for (const Symbol& key : lists.mKeys) {
        const auto* choices = active->GetKeyValuePtr<ChoiceArray>(key);
        if (choices == nullptr) continue;
        for (int i = 0; i < choices->GetSize(); ++i) {
            lists.mChoices.push_back((*choices)[i]);
            lists.mChoiceKeys.push_back(key);
        }
    }
    for (size_t index = start; index < lists.mChoices.size(); ++index) {
        const Ptr<DlgChoiceInstance>& choice = lists.mChoices[index];
        const Symbol key = lists.mChoiceKeys[index];
        {
            const bool holds = index == start && startHolds;
            if (!choice || (!holds && !choice->EvaluateConditions(context))) continue;
            lists.mWithdraw.push_back(key);

            DlgNodeChoices* node = choice->GetChoicesNode();
            if (node == nullptr) continue;
            Ptr<DlgChild> found = node->mChoices.FindChild(choice->mChoiceID, nullptr);
            auto* taken = dynamic_cast<DlgChoice*>(found.get());
            if (taken == nullptr) continue;
            const Handle<Dlg> dlg = choice->GetDlg();
            DlgCallbacks::CallNodeBeginLuaCallback(DlgCallbacks::kKindChoice, dlg, choice->mChildID, 0, 0);
            choice->VisitSelf();
            choice->OnExecute(*taken, *context);

            DlgEventQueue* queue = context->GetEventQueue();
            if (queue == nullptr) continue;
            DlgObjID target = taken->GetLink().GetID();
            DCArray<DlgStructs::DlgObjIDAndDlg> pendingNodes;
            if (auto* pre = DlgChoicesTakeSideChild(node->GetPreChoice(), node, context, dlg)) {
                pendingNodes.Push_Back(DlgStructs::DlgObjIDAndDlg(target, dlg));
                target = pre->GetLink().GetID();
            }
            if (auto* post = DlgChoicesTakeSideChild(node->GetPostChoice(), node, context, dlg))
                pendingNodes.Push_Back(DlgStructs::DlgObjIDAndDlg(post->GetLink().GetID(), dlg));
            DlgEvent* event = queue->PostEvent(DlgEvent::eEventJump, DlgEvent::msDefJumpPri);
            if (event == nullptr) continue;
            event->mProps.SetKeyValue<DlgObjID>(DlgEvent::msKeyJumpToNodeID, target);
            event->mProps.SetKeyValue<Handle<Dlg>>(DlgEvent::msKeyJumpToDlg, dlg);
            if (pendingNodes.GetSize() > 0)
                event->mProps.SetKeyValue<DCArray<DlgStructs::DlgObjIDAndDlg>>(DlgEvent::msKeyJumpPendingNodeIDs,
                                                                              pendingNodes);
        }
    }
    lists.mChoices.clear();

    // The nested sets are looked up again: the scripts may have removed them.
    PropertySet* activeNow = GetInstChoicesProps(context, msKeyActiveChoicesInstProps);
    PropertySet* pendingNow = GetInstChoicesProps(context, msKeyPendingChoicesInstProps);
    for (const Symbol& key : lists.mWithdraw) {
        RemoveNodeChoices(activeNow, key);
        RemoveNodeChoices(pendingNow, key);
    }
    lists.mWithdraw.clear();
    if (!nested) sDlgChoicesPassRunning = false;
}

// ---- Choice instances

DlgChoiceInstance::DlgChoiceInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                                     const DlgObjID& childID, DlgConditionSet& conditions)
    : DlgConditionSetInstance(&conditions), DlgChildInstance(context, dlg, node, childID) {}

void DlgChoiceInstance::SetPresentation(const PropertySet* props) {
    mPresentationProps.Clear();
    if (props != nullptr) mPresentationProps.ImportKeysValuesAndParents(*props, true, true, Handle<PropertySet>(), true);
}

DlgNodeChoices* DlgChoiceInstance::GetChoicesNode() {
    if (!mpChoicesInstance) return nullptr;
    Dlg* dlg = mpChoicesInstance->GetDlg().GetObject();
    if (dlg == nullptr) return nullptr;
    return dynamic_cast<DlgNodeChoices*>(dlg->FindNode(mChoicesNodeID).get());
}

DlgChoice* DlgChoiceInstance::GetChoice() {
    DlgNodeChoices* node = GetChoicesNode();
    if (node == nullptr) return nullptr;
    return dynamic_cast<DlgChoice*>(node->mChoices.FindChild(mChoiceID, nullptr).get());
}

String DlgChoiceInstance::GetFirstLineText() {
    DlgChoice* choice = GetChoice();
    DlgNodeChoices* node = GetChoicesNode();
    if (choice == nullptr || node == nullptr || !mpChoicesInstance) return String();
    const Handle<Dlg> dlg = mpChoicesInstance->GetDlg();
    if (dlg.GetObject() == nullptr) return String();
    DlgManager* manager = DlgManager::GetManager();
    if (manager == nullptr) return String();
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeRun, nullptr, nullptr));
    DlgNodeAndDlgTyped<DlgNodeExchange> found =
        DlgEvaluateFirstExchange(*manager, context, Handle<Dlg>(), node->GetID(), choice->GetID(), false);
    if (found.mpNode == nullptr) return String();
    DCArray<int> lines;
    if (found.mpNode->GetEntryIDs(DlgNodeExchange::eLine, lines) == 0) return String();
    const DlgLine* line = static_cast<const DlgNodeExchange*>(found.mpNode)->GetLine(lines[0]);
    if (line == nullptr) return String();
    return line->mLangResProxy.GetText(true, false);
}

void DlgChoiceInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<DlgChoiceInstance>(d, {}); }

// ---- Cancelling

void DlgNodeInstanceCancelChoices::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceCancelChoices(Ptr<DlgNodeInstanceCancelChoices>(this));
}

int DlgNodeInstanceCancelChoices::Update() {
    if (UpdateEndsAtHead()) return mStatus;
    if (mStatus != eNotStarted) return mStatus;
    CountExecution();
    if (dynamic_cast<DlgNodeCancelChoices*>(GetNode()) != nullptr)
        DlgNodeInstanceChoices::ClearAllInstChoices(Ptr<DlgContext>(this));
    mStatus = eFinished;
    return mStatus;
}

// ---- Finding the first exchange

template <class Kind>
void DlgVisitorNodeFinder<Kind>::VisitDlgInstance(Ptr<DlgInstance>) {
    ++mVisitCount;
}

template <class Kind>
void DlgVisitorNodeFinder<Kind>::VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) {
    ++mVisitCount;
    if (instance && instance->GetNode() != nullptr) TestNode(instance->GetNode(), *instance);
}

template <class Kind>
void DlgVisitorNodeFinder<Kind>::TestNode(DlgNode* node, DlgNodeInstance& instance) {
    auto* found = dynamic_cast<Kind*>(node);
    if (found == nullptr) return;
    mpFoundNode = found;
    mhFoundDlg = instance.GetDlg();
    instance.mbStopRequested = true;
    if (DlgEventQueue* queue = instance.GetEventQueue()) queue->PostEvent(DlgEvent::eEventHalt, DlgEvent::msDefHaltPri);
}

template class DlgVisitorNodeFinder<DlgNodeExchange>;

DlgNodeAndDlgTyped<DlgNodeExchange> DlgEvaluateFirstExchange(DlgExecutor& executor, Ptr<DlgContext> context,
                                                              const Handle<Dlg>& dlg, const DlgObjID& nodeID,
                                                              const DlgObjID& childID, bool count) {
    DlgNodeAndDlgTyped<DlgNodeExchange> result;
    if (!context) return result;
    Ptr<DlgContext> eval(new DlgContext(*context, dlg));
    eval->SetMode(count ? DlgContext::eModeEvaluateCounted : DlgContext::eModeEvaluate);
    Ptr<DlgContextVisitor> visitor = eval->AddVisitor(DlgVisitorNodeFinderFactory<DlgNodeExchange>::msFactory());
    auto* finder = static_cast<DlgVisitorNodeFinder<DlgNodeExchange>*>(visitor.get());
    if (finder == nullptr) return result;
    executor.DoEvaluate(eval, nodeID, childID);
    result.mpNode = finder->mpFoundNode;
    result.mDlg = finder->mhFoundDlg;
    return result;
}
