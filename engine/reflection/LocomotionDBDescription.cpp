#include "reflection/LocomotionDB.h"
#include "reflection/MetaDescribe.h"

void LocomotionDB::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LocomotionDB>(d, {.mpExtension = "ldb"});
}
