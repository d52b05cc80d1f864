#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "resource/SaveGame.h"

namespace {

// A saved game takes no name of its own: the bundle names it.
MetaOpResult SaveGameSetObjectName(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

}  // namespace

void SaveGame::AgentInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AgentInfo>(d, {}, META_MEMBER(AgentInfo, mAgentName, 0), META_MEMBER(AgentInfo, mPosition, 0),
                            META_MEMBER(AgentInfo, mQuaternion, 0), META_MEMBER(AgentInfo, mbAttached, 0),
                            META_MEMBER(AgentInfo, mAttachedToAgent, 0), META_MEMBER(AgentInfo, mAttachedToNode, 0));
}

void SaveGame::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SaveGame>(d, {.mpExtension = "save"}, META_MEMBER(SaveGame, mLuaDoFile, 0),
                           META_MEMBER(SaveGame, mAgentInfo, 0), META_MEMBER(SaveGame, mRuntimePropNames, 0),
                           META_MEMBER(SaveGame, mEnabledDynamicSets, 0),
                           MetaOp{eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync},
                           MetaOp{eMetaOpSetObjectName, &SaveGameSetObjectName});
}

VH_DEFINE_HANDLE_REGISTRATION(SaveGame)
