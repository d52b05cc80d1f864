#include "acting/ActorAgentMapper.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

namespace {

// The mapper takes no part in panels, editors or object naming: each answers success and does nothing.
MetaOpResult AamDoNothing(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

}  // namespace

void ActorAgentMapper::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActorAgentMapper>(
        d, {.mpExtension = "aam"}, MetaOp{eMetaOpAddToPanel, &AamDoNothing},
        MetaOp{eMetaOpSetObjectName, &AamDoNothing}, MetaOp{eMetaOpOpenEditor, &AamDoNothing},
        META_MEMBER(ActorAgentMapper, mActorAgentMap, 0), META_MEMBER(ActorAgentMapper, mActionActors, 0));
}

void ActorAgentBinding::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActorAgentBinding>(d, {}, META_MEMBER(ActorAgentBinding, mActorName, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(ActorAgentMapper)
