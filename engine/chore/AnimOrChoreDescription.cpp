#include "chore/AnimOrChore.h"
#include "reflection/MetaDescribe.h"

void AnimOrChore::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AnimOrChore>(d, {});
}
