#pragma once

#include <cstdint>

#include "dialog/DlgNodeChoices.h"

// A node that cancels a group of offered choices (what that means is its runtime instance's). It has no
// children: its only outgoing link is mNext.
class DlgNodeCancelChoices : public DlgNode {
    DLG_NODE_KIND(DlgNodeCancelChoices);

    DlgNodeCancelChoices() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeCancelChoices(const DlgNodeCancelChoices& other) = default;
    ~DlgNodeCancelChoices() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeCancelChoices; }

    int32_t mCancelGroup = 1;
};

// Factory of cancel-choices nodes.
class DlgNodeFactoryCancelChoices : public DlgNodeFactory {
public:
    static DlgNodeFactoryCancelChoices msFactory;
    Ptr<DlgNode> CreateNode() override;
};
