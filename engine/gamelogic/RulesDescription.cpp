#include "gamelogic/Rules.h"
#include "reflection/MetaDescribe.h"

void Rules::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Rules>(d, {.mpExtension = "rules"});
}
