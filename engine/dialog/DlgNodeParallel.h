#pragma once

#include <cstdint>

#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgNodeKind.h"

// Runs the chains of all its visible elements side by side. Its element set lives and dies with it and is
// registered under "pelements" (the table is emptied before the set dies); a copy registers its own copy.
class DlgNodeParallel : public DlgNode {
    DLG_NODE_KIND(DlgNodeParallel);

    // One element: a child with nothing added.
    class PElement : public DlgChild {
        DLG_CHILD_KIND_NAMED(PElement, "DlgNodeParallel::PElement");
        int32_t GetClassID() const override { return DlgConstants::eChildParallelElement; }
        Ptr<DlgChildInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                             DlgObjID id) override;
        String GetTypeKeyword() const override { return DlgConstants::strKeywordElement; }
    };

    class DlgChildSetElement : public DlgChildSet {
        DLG_CHILD_SET_KIND_NAMED(DlgChildSetElement, "DlgNodeParallel::DlgChildSetElement");
    };

    static constexpr Symbol msChildKeyElems{"pelements"};

    DlgNodeParallel();
    DlgNodeParallel(const DlgNodeParallel& other);
    ~DlgNodeParallel() override;

    int32_t GetClassID() const override { return DlgConstants::eNodeParallel; }
    // Appends the element set; the array's new size.
    int GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const override;
    Ptr<DlgChildSet> GetPrimaryChildSet() override { return &mPElements; }

    DlgChildSetElement mPElements;
    DlgNodeCriteria mElemUseCriteria;
};
DLG_NODE_FACTORY(Parallel);
