#pragma once

#include "dialog/DlgNode.h"
#include "dialog/DlgObjID.h"
#include "resource/HandleBase.h"

class Dlg;

// Small records of the dialog code that pair an object with the dialog holding it.
namespace DlgStructs {

// An id and its dialog (stored by the dialog instances: members mID, mDlg).
struct DlgObjIDAndDlg {
    static constexpr char kMetaTypeName[] = "DlgStructs::DlgObjIDAndDlg";

    DlgObjIDAndDlg() = default;
    DlgObjIDAndDlg(const DlgObjID& id, const Handle<Dlg>& dlg) : mID(id), mDlg(dlg) {}

    // Members mID, mDlg.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DlgObjID mID;
    Handle<Dlg> mDlg;
};

// A node and its dialog; not reflected.
struct NodeAndDlg {
    NodeAndDlg() = default;
    NodeAndDlg(const Ptr<DlgNode>& node, const Handle<Dlg>& dlg) : mpNode(node), mDlg(dlg) {}

    Ptr<DlgNode> mpNode;
    Handle<Dlg> mDlg;
};

}  // namespace DlgStructs
