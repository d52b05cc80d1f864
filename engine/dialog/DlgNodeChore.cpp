#include "dialog/DlgNodeChore.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"

DLG_NODE_KIND_DEFINE(DlgNodeChore, Chore, "Chore", DlgConstants::eNodeChore, 0x01)

MetaOpResult DlgNodeAddToPanelOperation(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

void DlgNodeChore::PreloadChoreHandle(const Handle<Chore>& chore, const void* userData) {
    HandleObjectInfo* info = chore.GetHandleObjectInfo();
    if (info == nullptr) return;
    const float seconds = userData != nullptr ? *static_cast<const float*>(userData) : 0.0f;
    info->Preload(seconds);
}

MetaOpResult DlgNodeChore::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                        const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    return result == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult DlgNodeChore::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                   const MetaMemberDescription*, void* userData) {
    if (obj != nullptr) PreloadChoreHandle(static_cast<DlgNodeChore*>(obj)->mChore, userData);
    return eMetaOpResultSuccess;
}

void DlgNodeChore::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeChore>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeChore>::GetVirtualVTable()},
        META_MEMBER(DlgNodeChore, mChore, 0), META_MEMBER(DlgNodeChore, mPriority, 0),
        META_MEMBER(DlgNodeChore, mLooping, 0), META_BASE_CLASS(DlgNodeChore, DlgNode),
        MetaOp{eMetaOpSerializeAsync, &DlgNodeChore::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpPreloadDependantResources, &DlgNodeChore::MetaOperation_PreloadDependantResources});
}
