// The type descriptions of the IK objects, their operations and start-up rows, and the module file writers
// they install.
#include "gamelogic/choreplay/InverseKinematics.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleLockDescription.h"
#include "scene/AgentModules.h"

MetaClassDescription* InverseKinematicsBase::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<InverseKinematicsBase>::GetMetaClassDescription();
}

MetaClassDescription* InverseKinematics::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<InverseKinematics>::GetMetaClassDescription();
}

MetaClassDescription* InverseKinematicsAttach::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<InverseKinematicsAttach>::GetMetaClassDescription();
}

void InverseKinematicsBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<InverseKinematicsBase>(
        d, {.mClassFlags = kClassFlags, .mpTypedOps = MetaClassDescription_Typed<InverseKinematicsBase>::GetVirtualVTable()});
}

MetaOpResult InverseKinematics::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                             const MetaMemberDescription* member, void* userData) {
    return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
}

MetaOpResult InverseKinematics::MetaOperation_GetLength(void* obj, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    auto* ik = static_cast<InverseKinematics*>(obj);
    float length = 1.0f;
    if (ik->mhTargetAnimation.GetHandleObjectInfo() != nullptr)
        if (Animation* animation = ik->mhTargetAnimation.GetObject()) length = animation->mLength;
    *static_cast<float*>(userData) = length;
    return eMetaOpResultSuccess;
}

MetaOpResult InverseKinematicsAttach::MetaOperation_GetLength(void* obj, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = 1.0f;
    return eMetaOpResultSuccess;
}

void InverseKinematics::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<InverseKinematics>(
        d, {.mpExtension = "ik", .mpTypedOps = MetaClassDescription_Typed<InverseKinematics>::GetVirtualVTable()},
        META_BASE_CLASS(InverseKinematics, InverseKinematicsBase), META_MEMBER(InverseKinematics, mhTargetAnimation, 0),
        MetaOp{eMetaOpSerializeAsync, &InverseKinematics::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpGetLength, &InverseKinematics::MetaOperation_GetLength},
        MetaOp{eMetaOpAddToChoreInst, &InverseKinematicsBase::MetaOperation_AddToChoreInst});
}

void InverseKinematicsAttach::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<InverseKinematicsAttach>(
        d, {.mpTypedOps = MetaClassDescription_Typed<InverseKinematicsAttach>::GetVirtualVTable()},
        META_BASE_CLASS(InverseKinematicsAttach, InverseKinematicsBase),
        MetaOp{eMetaOpGetLength, &InverseKinematicsAttach::MetaOperation_GetLength},
        MetaOp{eMetaOpAddToChoreInst, &InverseKinematicsBase::MetaOperation_AddToChoreInst});
}

VH_DEFINE_STARTUP_REGISTRATION(InverseKinematics)
VH_DEFINE_STARTUP_REGISTRATION(InverseKinematicsAttach)

namespace {

[[maybe_unused]] const bool sIKModuleWritersFilled =
    (AgentModules::spInverseKinematicsPropsWriter = &InverseKinematics::CreateModuleProps,
     AgentModules::spInverseKinematicsAttachPropsWriter = &InverseKinematicsAttach::CreateModuleProps, true);

}  // namespace
