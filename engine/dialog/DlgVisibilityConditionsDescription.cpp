#include "dialog/DlgVisibilityConditions.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

void DlgVisibilityConditions::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgVisibilityConditions>(
        d, {.mClassFlags = 0x8}, META_MEMBER(DlgVisibilityConditions, mbDiesOff, 0),
        META_MEMBER(DlgVisibilityConditions, mFlags, 0x20), META_MEMBER(DlgVisibilityConditions, mDownstreamVisCond, 0),
        META_MEMBER(DlgVisibilityConditions, mScriptVisCond, 0),
        MetaOp{eMetaOpAddToPanel, &DlgVisibilityConditions::MetaOperation_AddToPanel},
        MetaOp{eMetaOpSerializeAsync, &DlgVisibilityConditions::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &DlgVisibilityConditions::MetaOperation_SerializeMain},
        MetaOp{eMetaOpObjectState, &DlgVisibilityConditions::MetaOperation_ObjectState},
        MetaOp{eMetaOpCollectTyped, &DlgVisibilityConditions::MetaOperation_CollectTyped});
}

void DlgVisibilityConditionsOwner::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgVisibilityConditionsOwner>(d, {.mClassFlags = 0x8},
                                               META_MEMBER(DlgVisibilityConditionsOwner, mVisCond, 0));
}
