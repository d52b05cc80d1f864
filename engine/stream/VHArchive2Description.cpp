#include "reflection/MetaDescribe.h"
#include "stream/VHArchive2.h"

void VHArchive2::ResourceEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<ResourceEntry>(d,
                                {},
                                META_MEMBER(ResourceEntry, mNameCRC, 0),
                                META_MEMBER(ResourceEntry, mOffset, 0),
                                META_MEMBER(ResourceEntry, mSize, 0),
                                META_MEMBER(ResourceEntry, mPreloadSize, 0),
                                META_MEMBER(ResourceEntry, mNamePageIndex, 0),
                                META_MEMBER(ResourceEntry, mNamePageOffset, 0));
    // clang-format on
}
