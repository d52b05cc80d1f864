#include "acting/ActorAgentMapper.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void ActorAgentMapper::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActorAgentMapper>(d, {.mpExtension = "aam"});
}

VH_DEFINE_HANDLE_REGISTRATION(ActorAgentMapper)
