#include "reflection/FilterArea.h"
#include "reflection/MetaDescribe.h"

void FilterArea::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FilterArea>(d, {}, META_MEMBER(FilterArea, mText, 0));
}
