#include "gamelogic/Rule.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void Rule::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Rule>(d, {.mClassFlags = 0x804}, META_MEMBER(Rule, mName, 0), META_MEMBER(Rule, mRuntimePropName, 0),
                       META_MEMBER(Rule, mFlags, 0), META_MEMBER(Rule, mConditions, 0), META_MEMBER(Rule, mActions, 0),
                       META_MEMBER(Rule, mElse, 0), META_MEMBER(Rule, mAgentCategory, 0),
                       MetaOp{eMetaOpSerializeAsync, &Rule::MetaOperation_SerializeAsync},
                       MetaOp{eMetaOpSerializeMain, &Rule::MetaOperation_SerializeMain},
                       MetaOp{eMetaOpScriptLock, &Rule::MetaOperation_ScriptLock},
                       MetaOp{eMetaOpScriptUnlock, &Rule::MetaOperation_ScriptUnlock});
}

VH_DEFINE_HANDLE_REGISTRATION(Rule)
