#include "dialog/DlgNodePlaying.h"

#include "dialog/DlgUtils.h"

DLG_NODE_KIND_DEFINE(DlgNodeIdle, Idle, "Idle", DlgConstants::eNodeIdle, 0x01)
DLG_NODE_KIND_DEFINE(DlgNodeText, Text, "Text", DlgConstants::eNodeText, 0x54)
DLG_NODE_KIND_DEFINE(DlgNodeNotes, Notes, "Notes", DlgConstants::eNodeNotes, 0x48)
DLG_NODE_KIND_DEFINE(DlgNodeScript, Script, "Script", DlgConstants::eNodeScript, 0x01)

DlgNodeScript::DlgNodeScript()
    : DlgNode(DlgConstants::eCCUnspecified), mbBlocking(DlgUtils::GetScriptNodeBlockingDefault()) {}

void DlgNodeIdle::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeIdle>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeIdle>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeIdle, DlgNode), META_MEMBER(DlgNodeIdle, mhIdle, 0),
        META_MEMBER(DlgNodeIdle, mOverrideOptionTime, 0x40), MetaValue{"eUseDefaults", eUseDefaults},
        MetaValue{"eOverride", eOverride}, META_MEMBER(DlgNodeIdle, mOverrideOptionStyle, 0x40),
        MetaValue{"eUseDefaults", eUseDefaults}, MetaValue{"eOverride", eOverride},
        META_MEMBER(DlgNodeIdle, mTransitionTimeOverride, 0), META_MEMBER(DlgNodeIdle, mTransitionStyleOverride, 0x20),
        META_MEMBER(DlgNodeIdle, mIdleSlot, 0x20));
}

void DlgNodeText::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeText>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeText>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeText, DlgNode), META_MEMBER(DlgNodeText, mLangResProxy, 0x20));
}

void DlgNodeNotes::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeNotes>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeNotes>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeNotes, DlgNode), META_MEMBER(DlgNodeNotes, mNoteText, 0x20),
        MetaOp{eMetaOpAddToPanel, &DlgNodeAddToPanelOperation});
}

void DlgNodeScript::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeScript>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeScript>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeScript, DlgNode), META_MEMBER(DlgNodeScript, mScriptText, 0x20),
        META_MEMBER(DlgNodeScript, mbBlocking, 0), META_MEMBER(DlgNodeScript, mbExecuteOnInstanceRetire, 0));
}
