#include "core/GameWindow.h"
#include "reflection/MetaDescribe.h"

// Stored as left, right, top, bottom, without a block.
void Rect::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Rect>(d, {.mClassFlags = eClassFlagNoBlock}, META_MEMBER(Rect, left, 0), META_MEMBER(Rect, right, 0),
                       META_MEMBER(Rect, top, 0), META_MEMBER(Rect, bottom, 0));
}
