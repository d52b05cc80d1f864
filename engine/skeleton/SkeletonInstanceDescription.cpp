#include "containers/DCArray.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/PtrBaseDescription.h"
#include "resource/HandleLockDescription.h"
#include "skeleton/SkeletonInstance.h"

template class HandleLock<Skeleton>;

void SklNodeData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SklNodeData>(d, {}, META_MEMBER(SklNodeData, mNode, 0));
}

void SkeletonInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SkeletonInstance>(
        d, {}, MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(SkeletonInstance, mpAgent), 0, &PtrBase_GetMetaClassDescription},
        META_MEMBER(SkeletonInstance, mhSkeleton, 0), META_MEMBER(SkeletonInstance, mNodes, 0),
        MetaOp{eMetaOpPreloadDependantResources, &SkeletonInstance::MetaOperation_PreloadDependantResources},
        MetaOp{eMetaOpGetDependentResourceHandles, &SkeletonInstance::MetaOperation_GetDependentResourceHandles});
}

MetaOpResult SkeletonInstance::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                       const MetaMemberDescription*, void* userData) {
    auto* instance = static_cast<SkeletonInstance*>(obj);
    if (instance == nullptr || instance->mhSkeleton.GetHandleObjectInfo() == nullptr) return eMetaOpResultSuccess;
    return HandleBase::MetaOperation_PreloadDependantResources(&instance->mhSkeleton, nullptr, nullptr, userData);
}

MetaOpResult SkeletonInstance::MetaOperation_GetDependentResourceHandles(void* obj, const MetaClassDescription*,
                                                                         const MetaMemberDescription*, void* userData) {
    auto* instance = static_cast<SkeletonInstance*>(obj);
    auto* handles = static_cast<DCArray<HandleBase>*>(userData);
    if (instance == nullptr || handles == nullptr) return eMetaOpResultFailure;
    if (instance->mhSkeleton.GetHandleObjectInfo() != nullptr) handles->Push_Back(HandleBase(instance->mhSkeleton));
    return eMetaOpResultSuccess;
}
