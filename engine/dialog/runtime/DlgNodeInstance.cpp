#include "dialog/runtime/DlgNodeInstance.h"

#include "dialog/DlgConstants.h"
#include "dialog/DlgDownstreamVisibilityConditions.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgEvent.h"
#include "dialog/runtime/DlgScriptText.h"
#include "gamelogic/Rule.h"
#include "resource/preload/PreloadPackage.h"

namespace {

void DlgNodeInstanceModifyRefCount(DlgNodeInstance* instance, int delta) {
    if (instance->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete instance;
}
void DlgChildInstanceModifyRefCount(DlgChildInstance* instance, int delta) {
    if (instance->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete instance;
}

[[maybe_unused]] const bool sDlgInstanceHooksInstalled = [] {
    DlgRuntime::sRefCounts.mpNodeInstance = &DlgNodeInstanceModifyRefCount;
    DlgRuntime::sRefCounts.mpChildInstance = &DlgChildInstanceModifyRefCount;
    return true;
}();

}  // namespace

// ---- Visibility

void DlgVisibilityConditionsOwnerInstance::Init(DlgStatePropKeyOwner& owner, const DlgObjID& id) {
    owner.AddPropKey(id, kPropKeyVisDiedOff, String(kVisDiedOffText));
}

bool DlgVisibilityConditionsOwnerInstance::VisibilityStateExists(DlgStatePropKeyOwner& owner, DlgContext& context) {
    PropertySet* state = context.GetStateProps();
    return state != nullptr && state->ExistKey(owner.GetPropKey(kPropKeyVisDiedOff), true);
}

void DlgVisibilityConditionsOwnerInstance::ReadVisibilityState(DlgStatePropKeyOwner& owner, DlgContext& context) {
    PropertySet* state = context.GetStateProps();
    bool diedOff = false;
    if (state != nullptr && state->GetKeyValue<bool>(owner.GetPropKey(kPropKeyVisDiedOff), diedOff)) mbDiedOff = diedOff;
}

void DlgVisibilityConditionsOwnerInstance::WriteVisibilityState(DlgStatePropKeyOwner& owner, DlgContext& context) {
    if (PropertySet* state = context.GetStateProps())
        state->SetKeyValue<bool>(owner.GetPropKey(kPropKeyVisDiedOff), mbDiedOff);
}

void DlgVisibilityConditionsOwnerInstance::OnExecute(DlgStatePropKeyOwner& owner, DlgContext& context) {
    DlgVisibilityConditions* conditions = mpVisCond.get();
    if (conditions == nullptr || !conditions->mbDiesOff) return;
    mbDiedOff = true;
    WriteVisibilityState(owner, context);
}

bool DlgVisibilityConditionsOwnerInstance::IsVisible(DlgStatePropKeyOwner& owner, const Ptr<DlgContext>& context) {
    DlgVisibilityConditions* conditions = mpVisCond.get();
    if (conditions == nullptr) return true;
    // The died-off flag counts only for dies-off conditions, so only they read it back.
    if (conditions->mbDiesOff && context && VisibilityStateExists(owner, *context)) ReadVisibilityState(owner, *context);

    bool result = true;
    if (conditions->HasVisRule(false)) {
        const Rule* rule = conditions->GetVisRule();
        if (rule != nullptr) result = rule->TestConditions();
    }
    if (conditions->mbDiesOff) result = result && !mbDiedOff;
    if (conditions->mDownstreamVisCond.mNodeTypeFlags != 0) {
        const bool downstream = TestDownstreamVisible();
        result = result && downstream;
    }

    const String& script = conditions->mScriptVisCond;
    if (!DlgScriptText::HasText(script)) return result;
    if (!context || !context->MayRunScriptText()) return result;
    if (DlgScriptText::RunCondition(script, &script) == DlgScriptText::ConditionAnswer::eFalse) return false;
    return result;
}

bool DlgVisibilityConditionsOwnerInstance::VisibilityTestIsInert() const {
    const DlgVisibilityConditions* conditions = mpVisCond.get();
    return conditions == nullptr ||
           (!conditions->mbDiesOff && !conditions->HasVisRule(false) && conditions->mDownstreamVisCond.mNodeTypeFlags == 0 &&
            !DlgScriptText::HasText(conditions->mScriptVisCond));
}

// ---- Child instances

DlgChildInstance::DlgChildInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& parent,
                                   const DlgObjID& childID)
    : DlgContext(context ? *context : DlgContext(), dlg),
      DlgVisibilityConditionsOwnerInstance(WeakPtr<DlgVisibilityConditions>()),
      mpParentNode(parent),
      mChildID(childID) {
    if (DlgChild* child = GetChild()) mpVisCond = WeakPtr<DlgVisibilityConditions>(&child->mVisCond);
}

DlgChild* DlgChildInstance::GetChild() const {
    DlgNode* node = mpParentNode.get();
    if (node == nullptr) return nullptr;
    Symbol key;
    int index = -1;
    Ptr<DlgChildSet> set = node->FindChildSetWithChild(mChildID, key, &index);
    return set ? set->GetChild(index) : nullptr;
}

void DlgChildInstance::Init() {
    if (DlgChild* child = GetChild()) DlgVisibilityConditionsOwnerInstance::Init(*child, child->GetID());
}

void DlgChildInstance::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgChildInstance(Ptr<DlgChildInstance>(this));
}

bool DlgChildInstance::TestDownstreamVisible() {
    DlgChild* child = GetChild();
    if (child == nullptr) return false;
    int32_t budget = child->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals;
    return child->mVisCond.mDownstreamVisCond.TestConditions(Ptr<DlgContext>(this), budget,
                                                             Ptr<DlgNode>(mpParentNode.get()), Ptr<DlgChild>(child));
}

// ---- Node instances

DlgNodeInstance::DlgNodeInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
    : DlgContext(context ? *context : DlgContext(), dlg),
      DlgVisibilityConditionsOwnerInstance(node.get() != nullptr ? WeakPtr<DlgVisibilityConditions>(&node.get()->mVisCond)
                                                                 : WeakPtr<DlgVisibilityConditions>()),
      mpNode(node) {}

void DlgNodeInstance::Init() {
    if (DlgNode* node = mpNode.get()) DlgVisibilityConditionsOwnerInstance::Init(*node, node->GetID());
}

void DlgNodeInstance::PreExecute() {
    DlgNode* node = mpNode.get();
    if (GetMode() != eModeRun || node == nullptr) return;
    DlgCallbacks::CallNodeBeginLuaCallback(node->GetClassID(), GetDlg(), node->GetID(), miUniqueID,
                                           GetIDExecutionCount(node->GetID()));
}

void DlgNodeInstance::PostExecute() {
    DlgNode* node = mpNode.get();
    if (GetMode() != eModeRun || node == nullptr) return;
    DlgCallbacks::CallNodeEndLuaCallback(node->GetClassID(), GetDlg(), node->GetID(), miUniqueID,
                                         GetIDExecutionCount(node->GetID()));
}

void DlgNodeInstance::ProcessStopRequest() {
    if (!mbStopRequested || mStatus == eStopped) return;
    StopActivity();
    mStatus = eStopped;
}

void DlgNodeInstance::VisitChild(const DlgObjID& childID) {
    Ptr<DlgChildInstance> child = CreateChildInstance(childID);
    if (child) child->VisitSelf();
}

bool DlgNodeInstance::FinishesAsEvaluation() {
    const DlgContext::Mode mode = GetMode();
    if (mode == DlgContext::eModeRun) return false;
    if (mode == DlgContext::eModeEvaluateCounted && mStatus == eNotStarted) {
        CountExecution();
    }
    mStatus = eFinished;
    return true;
}

bool DlgNodeInstance::UpdateEndsAtHead() {
    VisitIfVisible();
    ProcessStopRequest();
    return mStatus == eStopped || FinishesAsEvaluation();
}

void DlgNodeInstance::CountExecution() {
    if (DlgNode* node = GetNode()) IncrementIDExecutionCount(node->GetID());
}

void DlgNodeInstance::VisitIfVisible() {
    // Once visited, the answer changes nothing: the test is made again only for what it may run.
    if (IsVisited() && VisibilityTestIsInert()) return;
    DlgNode* node = mpNode.get();
    if (node == nullptr || IsVisible(*node, Ptr<DlgContext>(this))) VisitSelfOnce();
}

bool DlgNodeInstance::TestDownstreamVisible() {
    DlgNode* node = mpNode.get();
    if (node == nullptr) return false;
    const DlgDownstreamVisibilityConditions& downstream = node->mVisCond.mDownstreamVisCond;
    int32_t budget = downstream.mMaxNumNodeEvals;
    DlgObjID childID;
    if (GetNextChildID(childID)) {
        Symbol key;
        int index = -1;
        Ptr<DlgChildSet> set = node->FindChildSetWithChild(childID, key, &index);
        DlgChild* child = set ? set->GetChild(index) : nullptr;
        if (child != nullptr &&
            downstream.TestConditions(Ptr<DlgContext>(this), budget, Ptr<DlgNode>(node), Ptr<DlgChild>(child)))
            return true;
    }
    return downstream.TestConditions(Ptr<DlgContext>(this), budget, Ptr<DlgNode>(node), nullptr);
}

void DlgNodeInstance::PreloadNode() {
    Dlg* dlg = GetDlg().GetObject();
    if (dlg == nullptr) return;
    Handle<PreloadPackage::RuntimeDataDialog> preload(dlg->mPreloadData);
    const PreloadPackage::RuntimeDataDialog* data = preload.GetObject();
    if (data == nullptr) return;
    DlgNode* node = mpNode.get();
    if (node == nullptr) return;
    data->PreloadDialogStartNode(node->GetID(), 0.0f, GetPreloadSeconds(), -1, false, false, true);
}

float DlgNodeInstance::GetPreloadSeconds() const {
    const DlgNode* node = mpNode.get();
    if (node == nullptr) return 0.0f;
    const PropertySet* props = node->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    if (props == nullptr) return 0.0f;
    const auto* value = const_cast<PropertySet*>(props)->GetKeyValuePtr<float>(DlgConstants::kPreloadSeconds);
    return value != nullptr ? *value : 0.0f;
}

// The base body of the kinds' update: the status as it stands.
int DlgNodeInstance::Update() { return mStatus; }
