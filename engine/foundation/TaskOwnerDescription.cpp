#include "foundation/TaskOwner.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaClassDescription* TaskOwner::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<TaskOwner>::GetMetaClassDescription();
}

MetaOpResult TaskOwner::MetaOperation_AddToPanel(void*, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult TaskOwner::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
}

void TaskOwner::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<TaskOwner>(d,
                            {.mpTypedOps = MetaClassDescription_Typed<TaskOwner>::GetVirtualVTable()},
                            META_MEMBER(TaskOwner, mTaskID, 0x20),
                            MetaOp{eMetaOpAddToPanel, &MetaOperation_AddToPanel},
                            MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
    // clang-format on
}
