#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDescribe.h"
#include "reflection/PtrBaseDescription.h"
#include "walking/PathMover.h"

namespace {

MetaMemberSpec PathMoverPtrMember(const char* name, int32_t offset) {
    return MetaMemberSpec{name, offset, 0, &PtrBase_GetMetaClassDescription};
}

}  // namespace

void PathMover::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PathMover>(d, {}, META_BASE_CLASS(PathMover, Animation),
                            PathMoverPtrMember("mpAgent", META_MEMBER_OFFSET(PathMover, mpAgent)),
                            PathMoverPtrMember("mpPath", META_MEMBER_OFFSET(PathMover, mpPath)),
                            PathMoverPtrMember("mpController", META_MEMBER_OFFSET(PathMover, mpController)),
                            META_MEMBER(PathMover, mbRun, 0), META_MEMBER(PathMover, mScale, 0),
                            META_MEMBER(PathMover, mSpeed, 0), META_MEMBER(PathMover, mDistanceAlongPath, 0),
                            META_MEMBER(PathMover, mMaxDistanceToTravel, 0));
}
