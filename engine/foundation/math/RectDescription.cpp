#include "foundation/math/Rect.h"
#include "reflection/MetaDescribe.h"

template <>
void TRect<float>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TRect<float>>(d, {.mClassFlags = eClassFlagNoBlock}, META_MEMBER(TRect<float>, left, 0),
                               META_MEMBER(TRect<float>, right, 0), META_MEMBER(TRect<float>, top, 0),
                               META_MEMBER(TRect<float>, bottom, 0));
}
