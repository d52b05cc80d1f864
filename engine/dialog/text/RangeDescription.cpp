#include "dialog/text/Range.h"

#include "reflection/MetaDescribe.h"

void Range::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Range>(d, {.mClassFlags = eClassFlagNoBlock},
                        META_MEMBER(Range, min, 0),
                        META_MEMBER(Range, max, 0));
    // clang-format on
}
