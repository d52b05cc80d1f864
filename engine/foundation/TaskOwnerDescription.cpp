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

}  // namespace

void TaskOwner::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<TaskOwner>(d,
                            {.mpTypedOps = MetaClassDescription_Typed<TaskOwner>::GetVirtualVTable()},
                            META_MEMBER(TaskOwner, mTaskID, 0x20),
                            MetaOp{eMetaOpAddToPanel, &TaskOwnerAddToPanelOperation},
                            // The default serializer itself: member walks that know it read the task id
                            // inline instead of calling through a type of its own.
                            MetaOp{eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync});
    // clang-format on
}
