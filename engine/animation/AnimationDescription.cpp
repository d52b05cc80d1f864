#include "animation/Animation.h"
#include "reflection/MetaDescribe.h"

void Animation::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Animation>(d, {.mpExtension = "anm"});
}
