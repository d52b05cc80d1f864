#include "dialog/DlgChild.h"
#include "dialog/DlgNode.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

void DlgNodeLink::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeLink>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgNodeLink>::GetVirtualVTable()},
                              META_BASE_CLASS(DlgNodeLink, DlgObjIDOwner), META_MEMBER(DlgNodeLink, mRequiredCCType, 0),
                              MetaOp{eMetaOpGenerateID, &DlgNodeLink::MetaOperation_GenerateID});
}

void DlgChainHead::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgChainHead>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgChainHead>::GetVirtualVTable()},
                               META_BASE_CLASS(DlgChainHead, DlgObjIDOwner), META_MEMBER(DlgChainHead, mLink, 0));
}

// The bases are listed in stored order, which differs from their order in memory: visibility conditions
// before object properties.
void DlgNode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNode>(d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNode>::GetVirtualVTable()},
                          MetaMemberSpec{MetaDescribeDetail::BaseName<DlgObjIDOwner>::value.c_str(),
                                         MetaDescribeDetail::BaseOffset<DlgNode, DlgObjIDOwner>(), 0x30,
                                         &MetaClassDescription_Typed<DlgObjIDOwner>::GetMetaClassDescription},
                          META_BASE_CLASS(DlgNode, DlgVisibilityConditionsOwner),
                          META_BASE_CLASS(DlgNode, DlgObjectPropsOwner), META_BASE_CLASS(DlgNode, TaskOwner),
                          META_MEMBER(DlgNode, mPrev, 0x20), META_MEMBER(DlgNode, mNext, 0x20),
                          META_MEMBER(DlgNode, mName, 0x20), META_MEMBER(DlgNode, mFlags, 0x20),
                          META_MEMBER(DlgNode, mChainContextTypeID, 0x20),
                          MetaOp{eMetaOpSerializeAsync, &DlgNode::MetaOperation_SerializeAsync},
                          MetaOp{eMetaOpSerializeMain, &DlgNode::MetaOperation_SerializeMain});
}

void DlgChild::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgChild>(d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgChild>::GetVirtualVTable()},
                           META_BASE_CLASS(DlgChild, DlgChainHead), META_MEMBER(DlgChild, mName, 0),
                           META_BASE_CLASS(DlgChild, DlgVisibilityConditionsOwner),
                           META_BASE_CLASS(DlgChild, DlgObjectPropsOwner), META_MEMBER(DlgChild, mParent, 0),
                           MetaOp{eMetaOpGetUniqueID, &DlgChild::MetaOperation_GetUniqueID},
                           MetaOp{eMetaOpSerializeMain, &DlgChild::MetaOperation_SerializeMain});
}

void DlgChildSet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgChildSet>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgChildSet>::GetVirtualVTable()},
                              META_MEMBER(DlgChildSet, mChildren, 0), META_MEMBER(DlgChildSet, mParent, 0),
                              MetaOp{eMetaOpSerializeAsync, &DlgChildSet::MetaOperation_SerializeAsync},
                              MetaOp{eMetaOpSerializeMain, &DlgChildSet::MetaOperation_SerializeMain},
                              MetaOp{eMetaOpObjectState, &DlgChildSet::MetaOperation_ObjectState},
                              MetaOp{eMetaOpCollectTyped, &DlgChildSet::MetaOperation_CollectTyped},
                              MetaOp{eMetaOpGenerateID, &DlgChildSet::MetaOperation_GenerateID});
}
