#include "acting/ActorAgentMapper.h"
#include "reflection/MetaDescribe.h"

void ActorAgentMapper::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActorAgentMapper>(d, {.mpExtension = "aam"});
}
