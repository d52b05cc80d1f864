#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "skeleton/Skeleton.h"
#include "stream/MetaStream.h"

void BoneContraints::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<BoneContraints>(d, {}, META_MEMBER(BoneContraints, mBoneType, eMemberFlagEnum),
                                 MetaValue{"eBoneType_Hinge", eBoneType_Hinge}, MetaValue{"eBoneType_Ball", eBoneType_Ball},
                                 META_MEMBER(BoneContraints, mHingeAxis, 0), META_MEMBER(BoneContraints, mAxisRange, 0));
}

void Skeleton::Entry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Entry>(d, {}, META_MEMBER(Entry, mJointName, 0), META_MEMBER(Entry, mParentName, 0),
                        META_MEMBER(Entry, mParentIndex, 0), META_MEMBER(Entry, mMirrorBoneName, 0),
                        META_MEMBER(Entry, mMirrorBoneIndex, 0), META_MEMBER(Entry, mBoneLength, 0),
                        META_MEMBER(Entry, mLocalPos, 0), META_MEMBER(Entry, mLocalQuat, 0),
                        META_MEMBER(Entry, mRestXform, 0), META_MEMBER(Entry, mGlobalTranslationScale, 0),
                        META_MEMBER(Entry, mLocalTranslationScale, 0), META_MEMBER(Entry, mAnimTranslationScale, 0),
                        META_MEMBER(Entry, mResourceGroupMembership, 0), META_MEMBER(Entry, mConstraints, 0),
                        META_MEMBER(Entry, mFlags, 0));
}

void Skeleton::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Skeleton>(d, {.mpExtension = "skl"}, META_MEMBER(Skeleton, mEntries, 0),
                           MetaOp{eMetaOpSerializeAsync, &Skeleton::MetaOperation_SerializeAsync},
                           MetaOp{eMetaOpSetObjectName, &Skeleton::MetaOperation_SetObjectName});
}

MetaOpResult Skeleton::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    auto* skeleton = static_cast<Skeleton*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (skeleton == nullptr || stream == nullptr) return eMetaOpResultFailure;
    // A read replaces what the skeleton held (the array would otherwise append).
    if (stream->IsRead()) skeleton->mEntries.Clear(0);
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (!stream->IsRead()) return result;
    if (result != eMetaOpResultSuccess) {
        skeleton->mEntries.Clear(0);
        return result;
    }
    const String problem = skeleton->Validate();
    if (!problem.empty()) {
        skeleton->mEntries.Clear(0);
        stream->Error(eMetaStreamError_Error, String("Skeleton: ") + problem);
        return eMetaOpResultFailure;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult Skeleton::MetaOperation_SetObjectName(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                   void*) {
    return eMetaOpResultSuccess;
}

VH_DEFINE_HANDLE_REGISTRATION(Skeleton)
