#include "dialog/DlgNodeControl.h"

DLG_NODE_KIND_DEFINE(DlgNodeLogic, Logic, "Logic", DlgConstants::eNodeLogic, 0x01)
DLG_NODE_KIND_DEFINE(DlgNodeWait, Wait, "Wait", DlgConstants::eNodeWait, 0x01)
DLG_NODE_KIND_DEFINE(DlgNodeExit, Exit, "Exit", DlgConstants::eNodeExit, 0x01)
DLG_NODE_KIND_DEFINE(DlgNodeStart, Start, "Start", DlgConstants::eNodeStart, 0x42)
DLG_NODE_KIND_DEFINE(DlgNodeMarker, Marker, "Marker", DlgConstants::eNodeMarker, 0x01)
DLG_NODE_KIND_DEFINE(DlgNodeStoryBoard, StoryBoard, "StoryBoard", DlgConstants::eNodeStoryBoard, 0x08)

int DlgNodeStart::GetOutputIndex() const {
    const PropertySet* production = mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps);
    int32_t index = DlgConstants::kMaxOutputIndex;
    if (production != nullptr &&
        const_cast<PropertySet*>(production)->GetKeyValue<int32_t>(DlgConstants::strPPOutputIndex, index))
        return index;
    return DlgConstants::kMaxOutputIndex;
}

void DlgNodeLogic::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeLogic>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeLogic>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeLogic, DlgNode), META_MEMBER(DlgNodeLogic, mRule, 0));
}

void DlgNodeWait::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeWait>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeWait>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeWait, DlgNode), META_BASE_CLASS(DlgNodeWait, DlgConditionSet));
}

void DlgNodeExit::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeExit>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeExit>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeExit, DlgNode));
}

void DlgNodeStart::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeStart>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeStart>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeStart, DlgNode), META_MEMBER(DlgNodeStart, mProdReportProps, 0));
}

void DlgNodeMarker::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeMarker>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeMarker>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeMarker, DlgNode), MetaOp{eMetaOpAddToPanel, &DlgNodeAddToPanelOperation});
}

void DlgNodeStoryBoard::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeStoryBoard>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeStoryBoard>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeStoryBoard, DlgNode), META_MEMBER(DlgNodeStoryBoard, mStoryBoardImage, 0),
        MetaOp{eMetaOpAddToPanel, &DlgNodeAddToPanelOperation});
}
