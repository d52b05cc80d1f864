#include "dialog/DlgObjectProps.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

void DlgObjectProps::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgObjectProps>(d, {.mClassFlags = 0x8}, META_MEMBER(DlgObjectProps, mFlags, 0x20),
                                 MetaOp{eMetaOpSerializeAsync, &DlgObjectProps::MetaOperation_SerializeAsync},
                                 MetaOp{eMetaOpSerializeMain, &DlgObjectProps::MetaOperation_SerializeMain},
                                 MetaOp{eMetaOpObjectState, &DlgObjectProps::MetaOperation_ObjectState});
}

void DlgObjectPropsOwner::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgObjectPropsOwner>(d, {.mClassFlags = 0x8}, META_MEMBER(DlgObjectPropsOwner, mDlgObjectProps, 0),
                                      MetaOp{eMetaOpSerializeAsync, &DlgObjectPropsOwner::MetaOperation_SerializeAsync},
                                      MetaOp{eMetaOpSerializeMain, &DlgObjectPropsOwner::MetaOperation_SerializeMain});
}
