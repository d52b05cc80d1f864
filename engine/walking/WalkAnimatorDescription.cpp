#include <initializer_list>

#include "containers/DCArray.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/PtrBaseDescription.h"
#include "walking/WalkAnimator.h"

namespace {

MetaMemberSpec WalkPtrMember(const char* name, int32_t offset) {
    return MetaMemberSpec{name, offset, 0, &PtrBase_GetMetaClassDescription};
}

}  // namespace

void WalkAnimator::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<WalkAnimator>(
        d, {}, WalkPtrMember("mpAgent", META_MEMBER_OFFSET(WalkAnimator, mpAgent)),
        WalkPtrMember("mpIdleController", META_MEMBER_OFFSET(WalkAnimator, mpIdleController)),
        WalkPtrMember("mpFaceIdleController", META_MEMBER_OFFSET(WalkAnimator, mpFaceIdleController)),
        WalkPtrMember("mpEyeController", META_MEMBER_OFFSET(WalkAnimator, mpEyeController)),
        WalkPtrMember("mpTalkController", META_MEMBER_OFFSET(WalkAnimator, mpTalkController)),
        WalkPtrMember("mpForwardController", META_MEMBER_OFFSET(WalkAnimator, mpForwardController)),
        META_MEMBER(WalkAnimator, mPrevPos, 0), META_MEMBER(WalkAnimator, mPrevQuat, 0),
        META_MEMBER(WalkAnimator, mIdleScaleRange, 0), META_MEMBER(WalkAnimator, mIdleForceStart, 0),
        MetaOp{eMetaOpPreloadDependantResources, &WalkAnimator::MetaOperation_PreloadDependantResources},
        MetaOp{eMetaOpGetDependentResourceHandles, &WalkAnimator::MetaOperation_GetDependentResourceHandles});
}

// Preloads the walk animations the animator plays (idle, face idle, eyes, talking idle, forward).
MetaOpResult WalkAnimator::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                   const MetaMemberDescription*, void*) {
    auto* animator = static_cast<WalkAnimator*>(obj);
    if (animator == nullptr) return eMetaOpResultFailure;
    for (const AnimOrChore* source :
         {&animator->mIdle, &animator->mFaceIdle, &animator->mEyes, &animator->mTalkIdle, &animator->mForward})
        source->Preload(0.0f);
    return eMetaOpResultSuccess;
}

// Appends the handles of the walk animations to a DCArray<HandleBase>.
MetaOpResult WalkAnimator::MetaOperation_GetDependentResourceHandles(void* obj, const MetaClassDescription*,
                                                                     const MetaMemberDescription*, void* userData) {
    auto* animator = static_cast<WalkAnimator*>(obj);
    auto* handles = static_cast<DCArray<HandleBase>*>(userData);
    if (animator == nullptr || handles == nullptr) return eMetaOpResultFailure;
    for (const AnimOrChore* source :
         {&animator->mIdle, &animator->mFaceIdle, &animator->mEyes, &animator->mTalkIdle, &animator->mForward}) {
        if (source->mhAnim.GetHandleObjectInfo() != nullptr) handles->Push_Back(HandleBase(source->mhAnim));
        if (source->mhChore.GetHandleObjectInfo() != nullptr) handles->Push_Back(HandleBase(source->mhChore));
    }
    return eMetaOpResultSuccess;
}
