#include "chore/ClipResourceFilter.h"

#include "reflection/MetaDescribe.h"

void ClipResourceFilter::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<ClipResourceFilter>(d,
                                     {},
                                     META_MEMBER(ClipResourceFilter, mResources, 0),
                                     META_MEMBER(ClipResourceFilter, mbExclusiveMode, 0));
    // clang-format on
}
