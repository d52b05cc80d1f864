#include "gamelogic/Rule.h"
#include "reflection/MetaDescribe.h"

void Rule::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Rule>(d, {});
}
