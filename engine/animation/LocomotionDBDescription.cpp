#include "animation/LocomotionDB.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void LocomotionDB::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LocomotionDB>(d, {.mpExtension = "ldb"});
}

VH_DEFINE_HANDLE_REGISTRATION(LocomotionDB)
