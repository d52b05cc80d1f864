#include "gamelogic/Rule.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void Rule::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Rule>(d, {});
}

VH_DEFINE_HANDLE_REGISTRATION(Rule)
