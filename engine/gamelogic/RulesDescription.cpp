#include "gamelogic/Rules.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void Rules::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Rules>(d, {.mpExtension = "rules"});
}

VH_DEFINE_HANDLE_REGISTRATION(Rules)
