#include "foundation/math/BoundingBox.h"
#include "reflection/MetaDescribe.h"

void BoundingBox::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<BoundingBox>(d, {}, META_MEMBER(BoundingBox, mMin, 0), META_MEMBER(BoundingBox, mMax, 0));
}
