#include "dialog/DlgDownstreamVisibilityConditions.h"

#include "dialog/DlgChild.h"
#include "dialog/DlgNode.h"
#include "reflection/MetaDescribe.h"

int32_t DlgDownstreamVisibilityConditions::msNodeIDToFlagMap[DlgConstants::kMaxNodeTypes] = {};

void DlgDownstreamVisibilityConditions::Initialize() {
    for (int32_t i = 1; i <= 18; ++i) msNodeIDToFlagMap[i] = int32_t{1} << (i - 1);
}

namespace {
int32_t NodeTypeBit(int32_t classID) {
    if (classID < 0 || classID >= DlgConstants::kMaxNodeTypes) return 0;
    return DlgDownstreamVisibilityConditions::msNodeIDToFlagMap[classID];
}
}  // namespace

bool DlgDownstreamVisibilityConditions::IsNodeTypeSet(int32_t classID) const {
    return (mNodeTypeFlags & NodeTypeBit(classID)) != 0;
}

void DlgDownstreamVisibilityConditions::SetNodeType(int32_t classID, bool on) {
    const int32_t bit = NodeTypeBit(classID);
    if (on)
        mNodeTypeFlags |= bit;
    else
        mNodeTypeFlags &= ~bit;
}

void DlgDownstreamVisibilityConditions::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgDownstreamVisibilityConditions>(d, {},
                                                    META_MEMBER(DlgDownstreamVisibilityConditions, mNodeTypeFlags, 0),
                                                    META_MEMBER(DlgDownstreamVisibilityConditions, mMaxNumNodeEvals, 0));
}

bool DlgDownstreamVisibilityConditions::TestConditions(Ptr<DlgContext>, int32_t&, Ptr<DlgNode>, Ptr<DlgChild>) const {
    // No evaluation can be made before the executor exists: a downstream condition is not met.
    return mNodeTypeFlags == 0;
}
