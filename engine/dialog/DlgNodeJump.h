#pragma once

#include <cstdint>

#include "dialog/DlgNodeKind.h"

// A node that sends the dialog elsewhere: to the node of a name (in this dialog or in mhJumpToDlg), to the
// node owning the jump's chain, or to the node after the first wait node that follows that owner. The
// behaviours (execute, execute and return, return; obey or ignore visibility) are read by the jump's
// runtime; a non-zero mChoiceTransparency lets choice evaluation see through the jump.
class DlgNodeJump : public DlgNode {
    DLG_NODE_KIND(DlgNodeJump);

    enum JumpTargetClass : int32_t { eToName = 1, eToParent = 2, eToNodeAfterParentWaitNode = 3 };
    enum JumpBehavior : int32_t { eJumpAndExecute = 1, eJumpExecuteAndReturn = 2, eReturn = 3 };
    enum VisibilityBehavior : int32_t { eIgnoreVisibility = 1, eObeyVisibility = 2, eVisibilityReturn = 3 };

    DlgNodeJump() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeJump(const DlgNodeJump& other) = default;
    ~DlgNodeJump() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeJump; }

    // The id of the node the jump goes to, or the null id. The dialog searched is mhJumpToDlg when it is set
    // and loads, else `dlg`; `targetDlg` (when given) receives it. A walk through a damaged graph (a cycle of
    // links) stops after as many steps as the dialog has nodes and answers null.
    DlgObjID GetTargetID(const Handle<Dlg>& dlg, Handle<Dlg>* targetDlg) const;
    // The node owning the chain this jump stands in (null when the chain belongs to a folder or the walk
    // finds no chain head).
    DlgObjID FindParentID(const Dlg& dlg) const;

    DlgNodeLink mJumpToLink;
    Symbol mJumpToName;
    int32_t mJumpTargetClass = eToName;
    int32_t mJumpBehavior = eJumpAndExecute;
    int32_t mVisibilityBehavior = eIgnoreVisibility;
    int32_t mChoiceTransparency = 0;
    Handle<Dlg> mhJumpToDlg;
};
DLG_NODE_FACTORY(Jump);
