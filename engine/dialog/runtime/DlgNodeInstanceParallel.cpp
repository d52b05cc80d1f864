#include "dialog/runtime/DlgNodeInstanceParallel.h"

#include "containers/DCArray.h"
#include "dialog/DlgDownstreamVisibilityConditions.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgNodeInstanceOrganizer.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"

VH_DEFINE_STARTUP_REGISTRATION(DlgNodeInstanceParallel::ElemInstanceData)
VH_DEFINE_STARTUP_REGISTRATION(DCArray<DlgNodeInstanceParallel::ElemInstanceData>)

namespace {

Ptr<DlgChildInstance> DlgMakeParallelElemInstance(DlgChild*, Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                                  DlgObjID childID) {
    Ptr<DlgNodeInstanceParallel::ElemInstance> instance(new DlgNodeInstanceParallel::ElemInstance(context, dlg, node, childID));
    instance->Init();
    return Ptr<DlgChildInstance>(instance.get());
}

// The node and element kinds get their instances through the model's CreateInstance.
[[maybe_unused]] const bool sDlgParallelMakersInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeParallel] = &DlgMakeNodeInstance<DlgNodeInstanceParallel>;
    DlgRuntime::sChildInstanceMakers[DlgConstants::eChildParallelElement - DlgRuntime::kFirstChildClassID] =
        &DlgMakeParallelElemInstance;
    return true;
}();

}  // namespace

void DlgNodeInstanceParallel::ElemInstanceData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ElemInstanceData>(d, {}, META_MEMBER(ElemInstanceData, mElemID, 0));
}

void DlgContextVisitor::VisitDlgNodeInstanceParallel(Ptr<DlgNodeInstanceParallel> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}

// ---- Elements

DlgNodeParallel::PElement* DlgNodeInstanceParallel::ElemInstance::GetPElemPtr() const {
    return dynamic_cast<DlgNodeParallel::PElement*>(GetChild());
}

bool DlgNodeInstanceParallel::ElemInstance::CanBeUsed() {
    DlgNodeParallel::PElement* element = GetPElemPtr();
    return element != nullptr && IsVisible(*element, Ptr<DlgContext>(this));
}

// ---- The parallel node

DlgNodeInstanceParallel::~DlgNodeInstanceParallel() {
    mExecutors.clear();
    mElemInstances.clear();
}

void DlgNodeInstanceParallel::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceParallel(Ptr<DlgNodeInstanceParallel>(this));
}

void DlgNodeInstanceParallel::Init() {
    DlgNodeInstance::Init();
    mStatus = eNotStarted;
    mExecutors.clear();
    mElemInstances.clear();
    CreateElementInstances();
}

void DlgNodeInstanceParallel::CreateElementInstances() {
    DlgNodeParallel* parallel = GetParallel();
    if (parallel == nullptr) return;
    for (int i = 0; i < parallel->mPElements.GetNumChildren(); ++i) {
        DlgChild* child = parallel->mPElements.GetChild(i);
        if (child == nullptr) continue;
        Ptr<DlgChildInstance> made = CreateChildInstance(child->GetID());
        Ptr<ElemInstance> instance(dynamic_cast<ElemInstance*>(made.get()));
        if (!instance || !instance->CanBeUsed()) continue;
        mElemInstances.push_back(instance);
        mExecutors.push_back(std::make_unique<DlgExecutor>());
    }
}

int DlgNodeInstanceParallel::Update() {
    VisitIfVisible();
    ProcessStopRequest();
    if (mStatus == eStopped) return mStatus;
    if (mStatus == eNotStarted) {
        const Mode mode = GetMode();
        DlgNode* node = GetNode();
        if ((mode == eModeRun || mode == eModeEvaluateCounted) && node != nullptr) IncrementIDExecutionCount(node->GetID());
        if (!DlgNodeInstanceOrganizer::NestedRunsAtLimit(*this)) {
            // One level for all the elements: their starts belong to one step.
            DlgNodeInstanceOrganizer::NestedRunScope level;
            for (size_t i = 0; i < mElemInstances.size(); ++i) {
                if (!DlgNodeInstanceOrganizer::NestedRunStartAllowed(*this)) break;
                DlgNodeParallel::PElement* element = mElemInstances[i]->GetPElemPtr();
                const DlgObjID first = element != nullptr ? element->GetLink().GetID() : DlgObjID();
                mExecutors[i]->RunDlg(Ptr<DlgContext>(mElemInstances[i].get()), first, true, true);
            }
        }
        mStatus = eRunning;
        return mStatus;
    }
    if (mElemInstances.empty()) {
        mStatus = eFinished;
        return mStatus;
    }
    int running = 0;
    {
        DlgNodeInstanceOrganizer::NestedRunScope level;
        for (const std::unique_ptr<DlgExecutor>& executor : mExecutors) {
            executor->UpdateInstances();
            running += executor->GetNumInstances();
        }
    }
    if (running == 0) mStatus = eFinished;
    return mStatus;
}

Ptr<DlgChildInstance> DlgNodeInstanceParallel::CreateChildInstance(const DlgObjID& id) {
    if (mpNode.get() == nullptr) return nullptr;
    Ptr<ElemInstance> instance(new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, id));
    instance->Init();
    return Ptr<DlgChildInstance>(instance.get());
}

void DlgNodeInstanceParallel::OnForceStop() {
    for (const std::unique_ptr<DlgExecutor>& executor : mExecutors) executor->StopAllDlgs();
    StopActivity();
}

Ptr<DlgInstance> DlgNodeInstanceParallel::GetOwnedDlgInstance() {
    if (mExecutors.empty() || mExecutors.front()->GetNumInstances() != 1) return nullptr;
    return *mExecutors.front()->mInstances.begin();
}

bool DlgNodeInstanceParallel::TestDownstreamVisible() {
    DlgNode* node = GetNode();
    if (node == nullptr) return false;
    const DlgDownstreamVisibilityConditions& downstream = node->mVisCond.mDownstreamVisCond;
    int32_t budget = downstream.mMaxNumNodeEvals;
    for (const Ptr<ElemInstance>& instance : mElemInstances) {
        DlgChild* child = instance ? instance->GetChild() : nullptr;
        if (child == nullptr) continue;
        Symbol key;
        int index = -1;
        Ptr<DlgChildSet> set = node->FindChildSetWithChild(child->GetID(), key, &index);
        if (!set) continue;
        if (downstream.TestConditions(Ptr<DlgContext>(this), budget, Ptr<DlgNode>(node), Ptr<DlgChild>(child))) return true;
    }
    return downstream.TestConditions(Ptr<DlgContext>(this), budget, Ptr<DlgNode>(node), nullptr);
}
