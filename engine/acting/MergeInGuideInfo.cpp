#include "acting/MergeInGuideInfo.h"

#include "acting/StyleGuide.h"
#include "reflection/MetaDescribe.h"

MetaClassDescription* MergeInGuideInfo::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<MergeInGuideInfo>::GetMetaClassDescription();
}

MetaClassDescription* MergeInMoodInfo::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<MergeInMoodInfo>::GetMetaClassDescription();
}

void MergeInGuideInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<MergeInGuideInfo>(
        d, {.mpTypedOps = MetaClassDescription_Typed<MergeInGuideInfo>::GetVirtualVTable()},
        META_MEMBER(MergeInGuideInfo, mhSrcGuide, 0), META_MEMBER(MergeInGuideInfo, mbRenameChoresAndAgents, 0),
        META_MEMBER(MergeInGuideInfo, mbRenameJoints, 0), META_MEMBER(MergeInGuideInfo, mCurrentAgentName, 0),
        META_MEMBER(MergeInGuideInfo, mNewAgentName, 0), META_MEMBER(MergeInGuideInfo, mRemapInChoreName, 0),
        META_MEMBER(MergeInGuideInfo, mRemapInJointName, 0));
}

void MergeInMoodInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<MergeInMoodInfo>(d, {.mpTypedOps = MetaClassDescription_Typed<MergeInMoodInfo>::GetVirtualVTable()},
                                  META_BASE_CLASS(MergeInMoodInfo, MergeInGuideInfo),
                                  META_MEMBER(MergeInMoodInfo, mMoodNames, 0));
}
