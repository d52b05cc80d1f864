#include "dialog/DlgObjIDOwner.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaClassDescription* DlgObjIDOwner::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgObjIDOwner>::GetMetaClassDescription();
}

MetaOpResult DlgObjIDOwner::MetaOperation_GenerateID(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    if (obj == nullptr || type == nullptr) return eMetaOpResultFailure;  // no members to walk
    static_cast<DlgObjIDOwner*>(obj)->mDlgObjID.Generate();
    return PerformMetaOperationOnMembers(obj, type, member, eMetaOpGenerateID, &Meta::MetaOperation_GenerateID,
                                         userData);
}

void DlgObjIDOwner::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgObjIDOwner>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgObjIDOwner>::GetVirtualVTable()},
                                META_MEMBER(DlgObjIDOwner, mDlgObjID, 0x20),
                                MetaOp{eMetaOpGenerateID, &DlgObjIDOwner::MetaOperation_GenerateID});
}
