#pragma once

#include <map>

#include "dialog/DlgNodeConditional.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceOrganizer.h"

// The runtime instance of a case of a conditional node: the case's visibility in a run.
class DlgConditionalCaseInstance : public DlgChildInstance {
public:
    using DlgChildInstance::DlgChildInstance;
};

// The runtime instance of a conditional node: the first case (in stored order) whose conditions pass runs
// its chain nested (the organizer base); with no passing case the node is done at once. The case
// instances are made in Init and live as long as the node instance.
class DlgNodeInstanceConditional : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceConditional(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(context, dlg, node) {}
    ~DlgNodeInstanceConditional() override { ClearOptionInstances(); }

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    // Base Init, then the case instances.
    void Init() override;
    int Update() override { return OrganizerKindUpdate(*this); }
    Ptr<DlgNodeInstance> GetSimpleInstance() override { return OrganizerGetSimpleInstance(); }
    // A new case instance (not entered among the option instances); none when the node is gone.
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& id) override;
    void OnForceStop() override { OrganizerOnForceStop(*this); }
    Ptr<DlgInstance> GetOwnedDlgInstance() override { return OrganizerGetOwnedDlgInstance(); }
    // Whether a case would be chosen (its id in `id`), without visiting or executing it.
    bool GetNextChildID(DlgObjID& id) override;
    // The first node of the first passing case's chain (null when none passes); `outChildID` the case. With
    // `visit` the case is shown to the visitors; with `execute` its begin callback (kind 23) runs and its
    // conditions are told it ran.
    DlgObjID ResolveToNode(DlgContext::Mode mode, DlgObjID& outChildID, bool visit, bool execute,
                           Handle<Dlg>* outDlg) override;

    // One instance per case of the node, made through the cases' own CreateInstance.
    void CreateOptionInstances();
    void ClearOptionInstances() { mOptionInstances.clear(); }
    // The case's conditions (true for a case the node does not hold or that has no instance).
    bool EvaluateOptionConditions(const DlgObjID& caseID, Ptr<DlgContext> context);

    DlgNodeConditional* GetConditional() const { return dynamic_cast<DlgNodeConditional*>(GetNode()); }

    std::map<DlgObjID, Ptr<DlgConditionalCaseInstance>, DlgObjIDLess> mOptionInstances;
};
