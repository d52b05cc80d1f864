#include "animation/Animation.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "resource/HandleLockDescription.h"
#include "resource/MetaLoadSave.h"

namespace {

MetaOpResult GetLength(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = static_cast<Animation*>(obj)->mLength;
    return eMetaOpResultSuccess;
}

// The default check on the animation's members, then on every value through its own class; the answer is
// success whatever the checks find.
MetaOpResult ObjectState(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                         void* userData) {
    if (obj == nullptr) return eMetaOpResultFailure;
    Meta::MetaOperation_ObjectState(obj, type, member, userData);
    auto* animation = static_cast<Animation*>(obj);
    for (int i = 0; i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].get();
        if (value == nullptr) continue;
        MetaClassDescription* valueType = value->GetMetaClassDescription();
        if (valueType == nullptr) continue;
        PerformMetaOperation(const_cast<void*>(value->GetMetaClassObjPointer()), valueType, nullptr,
                             eMetaOpObjectState, &Meta::MetaOperation_ObjectState, userData);
    }
    return eMetaOpResultSuccess;
}

MetaOpResult SetObjectName(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    static_cast<Animation*>(obj)->mName = Symbol(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

// The default; once it succeeds the animation keeps a counted reference to its resource record.
MetaOpResult AddToCache(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                        void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result == eMetaOpResultSuccess && obj != nullptr && userData != nullptr)
        static_cast<Animation*>(obj)->SetResourceInfo(static_cast<HandleObjectInfo*>(userData));
    return result;
}

}  // namespace

MetaOpResult Animation::MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                     void* userData) {
    if (obj == nullptr || userData == nullptr || spAddToChoreInst == nullptr) return eMetaOpResultNotHandled;
    return spAddToChoreInst(*static_cast<Animation*>(obj), userData);
}

MetaClassDescription* Animation::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
}

void Animation::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Animation>(d, {.mpExtension = "anm", .mpTypedOps = MetaClassDescription_Typed<Animation>::GetVirtualVTable()},
                            META_MEMBER(Animation, mVersion, 0), META_MEMBER(Animation, mFlags, 0),
                            META_MEMBER(Animation, mName, 0), META_MEMBER(Animation, mLength, 0),
                            META_MEMBER(Animation, mAdditiveMask, 0),
                            META_MEMBER(Animation, mValues, eMemberFlagNotSerialized),
                            META_MEMBER(Animation, mToolProps, 0x20u | eMemberFlagNoObjectState),
                            MetaOp{eMetaOpAddToChoreInst, &Animation::MetaOperation_AddToChoreInst},
                            MetaOp{eMetaOpGetLength, &GetLength}, MetaOp{eMetaOpObjectState, &ObjectState},
                            MetaOp{eMetaOpSetObjectName, &SetObjectName},
                            MetaOp{eMetaOpSerializeAsync, &Animation::MetaOperation_SerializeAsync},
                            MetaOp{eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain},
                            MetaOp{eMetaOpAddToCache, &AddToCache});
}

template class HandleLock<Animation>;

VH_DEFINE_HANDLE_REGISTRATION(Animation)
