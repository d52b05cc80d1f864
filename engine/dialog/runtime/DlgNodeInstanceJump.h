#pragma once

#include "dialog/DlgNodeJump.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceOrganizer.h"

// The runtime instance of a jump node. Jump-and-execute asks the run (through a jump event) to continue at
// the target; execute-and-return runs the target's chain nested (the organizer base, whose executor
// follows jumps and returns) and continues after the jump when it ends; a return posts a return event
// that ends the innermost execute-and-return run, or completes on its next update where nothing takes it.
// With eObeyVisibility the jump is made only to a visible target.
class DlgNodeInstanceJump : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceJump(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    Ptr<DlgNodeInstance> GetSimpleInstance() override { return OrganizerGetSimpleInstance(); }
    // The target (null when the node is gone); `outDlg` gets the target's dialog. Mode and flags are not used.
    DlgObjID ResolveToNode(DlgContext::Mode mode, DlgObjID& outChildID, bool visit, bool execute,
                           Handle<Dlg>* outDlg) override;

    // The node's target in this instance's dialog (or its own target dialog); null when the node is gone.
    DlgObjID GetTargetID() const;
    // The node's target dialog when it holds one that loads, else this instance's dialog.
    Handle<Dlg> DetermineTargetDlg() const;
    // Whether `id` exists in `dlg` (loaded) and, when asked, a fresh instance of it is visible in `context`.
    static bool CanJumpToObject(Handle<Dlg> dlg, const DlgObjID& id, Ptr<DlgContext> context, bool testVisibility);

    DlgNodeJump* GetJump() const { return dynamic_cast<DlgNodeJump*>(GetNode()); }
};
