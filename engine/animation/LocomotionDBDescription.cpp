#include "animation/LocomotionDB.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ZeroedTypedOps.h"
#include "resource/HandleRegistration.h"

namespace {

using Info = LocomotionDB::AnimationInfo;

}  // namespace

void LocomotionDB::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The record type is described with the database, so that stored data can name it from start-up on.
    MetaClassDescription_Typed<Info>::GetMetaClassDescription();
    MetaDescribe<LocomotionDB>(d, {.mpExtension = "ldb", .mpTypedOps = &ZeroedTypedOps<LocomotionDB>::kTable},
                               META_MEMBER(LocomotionDB, maAnimInfoList, 0));
}

void LocomotionDB::AnimationInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Info>(d, {.mpTypedOps = &ZeroedTypedOps<Info>::kTable}, META_MEMBER(Info, mu64TimeStamp, 0),
                       META_MEMBER(Info, mzName, 0), META_MEMBER(Info, meCategory, eMemberFlagEnum),
                       MetaValue{"Category_Idle", Category_Idle}, MetaValue{"Category_Start", Category_Start},
                       MetaValue{"Category_Move", Category_Move}, MetaValue{"Category_Stop", Category_Stop},
                       MetaValue{"Category_Turn", Category_Turn},
                       MetaValue{"Category_TurnAndStart", Category_TurnAndStart},
                       MetaValue{"Category_MoveAndTurn", Category_MoveAndTurn},
                       MetaValue{"Category_StopAndTurn", Category_StopAndTurn},
                       MetaValue{"Category_Unknown", Category_Unknown},
                       MetaValue{"Category_Number", Category_Number}, MetaValue{"Category_None", Category_None},
                       META_MEMBER(Info, mfDuration, 0), META_MEMBER(Info, mfStartSpeed, 0),
                       META_MEMBER(Info, mfEndSpeed, 0), META_MEMBER(Info, mfTurnAngle, 0),
                       META_MEMBER(Info, mfMoveDistance, 0), META_MEMBER(Info, mbMoveStart, 0),
                       META_MEMBER(Info, mbMoveStop, 0), META_MEMBER(Info, mbMove, 0), META_MEMBER(Info, mbTurnLeft, 0),
                       META_MEMBER(Info, mbTurnRight, 0), META_MEMBER(Info, mbTurn, 0));
}

String LocomotionDB::AnimationInfo::CategoryName(int32_t category) {
    const MetaClassDescription* d = MetaClassDescription_Typed<Info>::GetMetaClassDescription();
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (std::strcmp(m->mpName, "meCategory") != 0) continue;
        for (const MetaEnumDescription* v = m->mpValues; v != nullptr; v = v->mpNext)
            if (v->mValue == category) return String(v->mpName);
    }
    return String();
}

VH_DEFINE_HANDLE_REGISTRATION(LocomotionDB)
