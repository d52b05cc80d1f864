#include "dialog/DlgDownstreamVisibilityConditions.h"

#include "dialog/DlgChild.h"
#include "dialog/DlgNode.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgRuntime.h"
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

bool DlgDownstreamVisibilityConditions::TestConditions(Ptr<DlgContext> context, int32_t& budget, Ptr<DlgNode> node,
                                                       Ptr<DlgChild> child) const {
    if (mNodeTypeFlags == 0) return true;
    if (!context || (!node && !child)) return false;
    DlgNodeCriteria criteria;
    criteria.mTestType.mVal = 1;
    criteria.mFlagsThreshold.mVal = 1;
    criteria.mCriteriaThreshold.mVal = 1;
    criteria.mDefaultResult.mVal = 2;
    for (int32_t id = 0; id < DlgConstants::kMaxNodeTypes; ++id)
        if ((msNodeIDToFlagMap[id] & mNodeTypeFlags) != 0) criteria.AddClassID(id);
    // Without a start node nothing is evaluated (the budget is left as it is).
    if (!node || DlgRuntime::sEvaluateDownstream == nullptr) return false;
    // A child's test starts at its chain: the child's id names no node to start at.
    return DlgRuntime::sEvaluateDownstream(context, criteria, node->GetID(), child ? child->GetID() : DlgObjID::msNULL,
                                           budget);
}
