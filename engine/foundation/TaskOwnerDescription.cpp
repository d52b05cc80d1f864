#include "foundation/TaskOwner.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
MetaClassDescription* TaskOwner::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<TaskOwner>::GetMetaClassDescription();
}

namespace {

MetaOpResult TaskOwnerAddToPanelOperation(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                          void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult TaskOwnerSerializeAsyncOperation(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData) {
    return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
}

}  // namespace

void TaskOwner::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<TaskOwner>(d,
                            {.mpTypedOps = MetaClassDescription_Typed<TaskOwner>::GetVirtualVTable()},
                            META_MEMBER(TaskOwner, mTaskID, 0x20),
                            MetaOp{eMetaOpAddToPanel, &TaskOwnerAddToPanelOperation},
                            MetaOp{eMetaOpSerializeAsync, &TaskOwnerSerializeAsyncOperation});
    // clang-format on
}
