#include "gamelogic/Rules.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void Rules::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Rules>(d, {.mpExtension = "rules"}, META_MEMBER(Rules, mFlags, 0), META_MEMBER(Rules, mhLogicProps, 0),
                        META_MEMBER(Rules, mRuleMap, eMemberFlagNotSerialized),
                        MetaOp{eMetaOpSerializeAsync, &Rules::MetaOperation_SerializeAsync},
                        MetaOp{eMetaOpSetObjectName, &Rules::MetaOperation_SetObjectName});
}

VH_DEFINE_HANDLE_REGISTRATION(Rules)
