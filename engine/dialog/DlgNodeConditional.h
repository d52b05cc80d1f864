#pragma once

#include <cstdint>

#include "dialog/DlgNodeKind.h"

// One case of a conditional node: a child whose chain runs when its visibility conditions pass first.
class DlgConditionalCase : public DlgChild {
    DLG_CHILD_KIND(DlgConditionalCase);
    int32_t GetClassID() const override { return DlgConstants::eChildConditionalCase; }
    Ptr<DlgChildInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                         DlgObjID id) override;
    String GetTypeKeyword() const override { return DlgConstants::strKeywordCase; }
};

class DlgChildSetConditionalCase : public DlgChildSet {
    DLG_CHILD_SET_KIND(DlgChildSetConditionalCase);
};

// Runs the chain of its first case whose conditions pass. Its case set lives and dies with it and is
// registered under "cases" (the table is emptied before the set dies); a copy registers its own copy.
class DlgNodeConditional : public DlgNode {
    DLG_NODE_KIND(DlgNodeConditional);

    static constexpr Symbol msChildKeyCases{"cases"};

    DlgNodeConditional();
    DlgNodeConditional(const DlgNodeConditional& other);
    ~DlgNodeConditional() override;

    int32_t GetClassID() const override { return DlgConstants::eNodeConditional; }
    // Appends the case set; the array's new size.
    int GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const override;
    Ptr<DlgChildSet> GetPrimaryChildSet() override { return &mCases; }

    DlgChildSetConditionalCase mCases;
};
DLG_NODE_FACTORY(Conditional);
