#include "dialog/DlgNodeJump.h"

#include "dialog/Dlg.h"

DLG_NODE_KIND_DEFINE(DlgNodeJump, Jump, "Jump", DlgConstants::eNodeJump, 0x02)

DlgObjID DlgNodeJump::FindParentID(const Dlg& dlg) const {
    // Back along mPrev to the chain's first node; its mPrev names the child heading the chain.
    DlgObjID current = GetID();
    for (int steps = dlg.mNodes.GetSize(); steps > 0; --steps) {
        const DlgObjID previous = dlg.FindIDPreviousObj(current);
        if (previous.IsNull()) return DlgObjID();
        if (!dlg.FindNode(previous)) return dlg.FindIDParentObj(previous);
        current = previous;
    }
    return DlgObjID();
}

DlgObjID DlgNodeJump::GetTargetID(const Handle<Dlg>& dlg, Handle<Dlg>* targetDlg) const {
    Handle<Dlg> searched = dlg;
    if (!mhJumpToDlg.IsEmpty() && mhJumpToDlg.GetObject() != nullptr) searched = mhJumpToDlg;
    if (targetDlg != nullptr) *targetDlg = searched;
    const Dlg* target = searched.GetObject();
    if (target == nullptr) return DlgObjID();
    switch (mJumpTargetClass) {
        case eToName: {
            if (mJumpToName.mCrc64 == 0) return DlgObjID();
            Ptr<DlgNode> node = target->FindNode(mJumpToName);
            return node ? node->GetID() : DlgObjID();
        }
        case eToParent:
            return FindParentID(*target);
        case eToNodeAfterParentWaitNode: {
            Ptr<DlgNode> parent = target->FindNode(FindParentID(*target));
            if (!parent) return DlgObjID();
            Ptr<DlgNode> node = target->FindNode(parent->mNext.GetID());
            for (int steps = target->mNodes.GetSize(); node && steps > 0; --steps) {
                if (node->GetClassID() == DlgConstants::eNodeWait) return node->mNext.GetID();
                node = target->FindNode(node->mNext.GetID());
            }
            return DlgObjID();
        }
        default:
            return DlgObjID();
    }
}

void DlgNodeJump::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeJump>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeJump>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeJump, DlgNode), META_MEMBER(DlgNodeJump, mJumpToLink, 0x20),
        META_MEMBER(DlgNodeJump, mJumpToName, 0), META_MEMBER(DlgNodeJump, mJumpTargetClass, 0x40),
        MetaValue{"eToNodeAfterParentWaitNode", eToNodeAfterParentWaitNode}, MetaValue{"eToParent", eToParent},
        MetaValue{"eToName", eToName}, META_MEMBER(DlgNodeJump, mJumpBehavior, 0x40),
        MetaValue{"eJumpAndExecute", eJumpAndExecute}, MetaValue{"eJumpExecuteAndReturn", eJumpExecuteAndReturn},
        MetaValue{"eReturn", eReturn}, META_MEMBER(DlgNodeJump, mChoiceTransparency, 0),
        META_MEMBER(DlgNodeJump, mVisibilityBehavior, 0x40), MetaValue{"eIgnoreVisibility", eIgnoreVisibility},
        MetaValue{"eObeyVisibility", eObeyVisibility}, MetaValue{"eReturn", eVisibilityReturn},
        META_MEMBER(DlgNodeJump, mhJumpToDlg, 0));
}
