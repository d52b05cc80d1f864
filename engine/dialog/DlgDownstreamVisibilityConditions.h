#pragma once

#include <cstdint>

#include "dialog/DlgConstants.h"
#include "dialog/DlgRuntime.h"
#include "reflection/MetaForward.h"

class DlgChild;

// The downstream part of a dialog object's visibility: the node kinds an evaluation from the object must
// reach for it to be visible, and the node budget of that evaluation.
class DlgDownstreamVisibilityConditions {
public:
    static constexpr char kMetaTypeName[] = "DlgDownstreamVisibilityConditions";
    // The unlimited node budget.
    static constexpr int32_t kInfiniteNodeCount = -999;

    // Bit (class id - 1) for each node kind that counts; 0: no downstream condition.
    int32_t mNodeTypeFlags = 0;
    int32_t mMaxNumNodeEvals = kInfiniteNodeCount;

    // The bit of each node class id; all 0 until Initialize() (ids 0 and 19-31 never match).
    static int32_t msNodeIDToFlagMap[DlgConstants::kMaxNodeTypes];
    // Fills the table: entry i = 1 << (i - 1) for the class ids 1-18.
    static void Initialize();

    // Adds the other's node kinds; the budget stays.
    void Augment(const DlgDownstreamVisibilityConditions& other) { mNodeTypeFlags |= other.mNodeTypeFlags; }
    // Class ids outside 0-31 have no bit: never set, and setting them changes nothing.
    bool IsNodeTypeSet(int32_t classID) const;
    void SetNodeType(int32_t classID, bool on);

    // Whether an evaluation from the child's chain of the node (when a child is given) or from the node
    // reaches a node of the set kinds within `budget` nodes; the budget is written back. True at once,
    // budget untouched, without set kinds. The
    // evaluation is the dialog manager's (DlgRuntime::sEvaluateDownstream): without a manager any set kind
    // answers false (budget untouched), as does a null context, a context without a dialog, or a null node.
    bool TestConditions(Ptr<DlgContext> context, int32_t& budget, Ptr<DlgNode> node, Ptr<DlgChild> child) const;

    // Members mNodeTypeFlags then mMaxNumNodeEvals (int32).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
