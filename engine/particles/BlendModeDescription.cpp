#include "particles/BlendMode.h"
#include "reflection/MetaDescribe.h"

void BlendMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<BlendMode>(d, {});
}
