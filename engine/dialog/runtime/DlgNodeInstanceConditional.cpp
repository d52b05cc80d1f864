#include "dialog/runtime/DlgNodeInstanceConditional.h"

#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgEvent.h"

namespace {

Ptr<DlgChildInstance> DlgMakeConditionalCaseInstance(DlgChild*, Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                                     DlgObjID childID) {
    Ptr<DlgConditionalCaseInstance> instance(new DlgConditionalCaseInstance(context, dlg, node, childID));
    instance->Init();
    return Ptr<DlgChildInstance>(instance.get());
}

// The node and case kinds get their instances through the model's CreateInstance.
[[maybe_unused]] const bool sDlgConditionalMakersInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeConditional] = &DlgMakeNodeInstance<DlgNodeInstanceConditional>;
    DlgRuntime::sChildInstanceMakers[DlgConstants::eChildConditionalCase - DlgRuntime::kFirstChildClassID] =
        &DlgMakeConditionalCaseInstance;
    return true;
}();

}  // namespace

void DlgContextVisitor::VisitDlgNodeInstanceConditional(Ptr<DlgNodeInstanceConditional> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}

void DlgNodeInstanceConditional::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceConditional(Ptr<DlgNodeInstanceConditional>(this));
}

void DlgNodeInstanceConditional::Init() {
    DlgNodeInstance::Init();
    CreateOptionInstances();
}

void DlgNodeInstanceConditional::CreateOptionInstances() {
    ClearOptionInstances();
    DlgNodeConditional* conditional = GetConditional();
    if (conditional == nullptr) return;
    for (int i = 0; i < conditional->mCases.GetNumChildren(); ++i) {
        auto* kase = dynamic_cast<DlgConditionalCase*>(conditional->mCases.GetChild(i));
        if (kase == nullptr) continue;
        Ptr<DlgChildInstance> made = kase->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, kase->GetID());
        Ptr<DlgConditionalCaseInstance> instance(dynamic_cast<DlgConditionalCaseInstance*>(made.get()));
        if (instance) mOptionInstances[kase->GetID()] = instance;
    }
}

bool DlgNodeInstanceConditional::EvaluateOptionConditions(const DlgObjID& caseID, Ptr<DlgContext>) {
    DlgNodeConditional* conditional = GetConditional();
    if (conditional == nullptr) return true;
    int index = -1;
    Ptr<DlgChild> kase = conditional->mCases.FindChild(caseID, &index);
    if (!kase) return true;
    const auto it = mOptionInstances.find(caseID);
    if (it == mOptionInstances.end() || !it->second) return true;
    return it->second->IsVisible(*kase, Ptr<DlgContext>(it->second.get()));
}

DlgObjID DlgNodeInstanceConditional::ResolveToNode(DlgContext::Mode, DlgObjID& outChildID, bool visit, bool execute,
                                                   Handle<Dlg>* outDlg) {
    outChildID = DlgObjID();
    DlgNodeConditional* conditional = GetConditional();
    if (conditional == nullptr) return DlgObjID();
    if (outDlg != nullptr) *outDlg = GetDlg();
    for (int i = 0; i < conditional->mCases.GetNumChildren(); ++i) {
        DlgChild* kase = conditional->mCases.GetChild(i);
        if (kase == nullptr) continue;
        const auto it = mOptionInstances.find(kase->GetID());
        if (it == mOptionInstances.end() || !it->second) continue;
        Ptr<DlgConditionalCaseInstance> instance = it->second;
        if (!instance->IsVisible(*kase, Ptr<DlgContext>(instance.get()))) continue;
        if (!EvaluateOptionConditions(kase->GetID(), Ptr<DlgContext>(this))) continue;
        if (visit) instance->VisitSelf();
        if (execute) {
            DlgCallbacks::CallNodeBeginLuaCallback(DlgCallbacks::kKindCase, GetDlg(), kase->GetID(), 0, 0);
            instance->OnExecute(*kase, *instance);
        }
        outChildID = kase->GetID();
        return kase->GetLink().GetID();
    }
    return DlgObjID();
}

bool DlgNodeInstanceConditional::GetNextChildID(DlgObjID& id) {
    return !ResolveToNode(eModeEvaluate, id, false, false, nullptr).IsNull();
}

Ptr<DlgChildInstance> DlgNodeInstanceConditional::CreateChildInstance(const DlgObjID& id) {
    if (mpNode.get() == nullptr) return nullptr;
    Ptr<DlgConditionalCaseInstance> instance(new DlgConditionalCaseInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, id));
    instance->Init();
    return Ptr<DlgChildInstance>(instance.get());
}
