#pragma once

#include <memory>
#include <vector>

#include "dialog/DlgNodeParallel.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgNodeInstance.h"

// The runtime instance of a parallel node: the chains of all elements that are visible when the instance
// is made start together in its first update, each nested in an executor of its own, and advance once per
// update of the node; the node is done when every one of them has ended (running, 2, even with none on
// the first update). It keeps no state between visits.
class DlgNodeInstanceParallel : public DlgNodeInstance {
public:
    // The stored form of an element instance (registered; the parallel stores no state).
    struct ElemInstanceData {
        static constexpr char kMetaTypeName[] = "DlgNodeInstanceParallel::ElemInstanceData";

        // Member mElemID.
        static void InternalGetMetaClassDescription(MetaClassDescription* d);

        DlgObjID mElemID;
    };

    // The runtime instance of one element: its visibility in the run.
    class ElemInstance : public DlgChildInstance {
    public:
        ElemInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                     const DlgObjID& childID)
            : DlgChildInstance(context, dlg, node, childID), mElemID(childID) {}
        ElemInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                     const ElemInstanceData& data)
            : DlgChildInstance(context, dlg, node, data.mElemID), mElemID(data.mElemID) {}

        // The child is a parallel element and visible.
        bool CanBeUsed();
        DlgNodeParallel::PElement* GetPElemPtr() const;
        // Elements have no uses: false, the flag cleared.
        bool Use(bool& stillUsable) {
            stillUsable = false;
            return false;
        }

        DlgObjID mElemID;
    };

    DlgNodeInstanceParallel(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(context, dlg, node) {}
    // The executors go with their nested instances.
    ~DlgNodeInstanceParallel() override;

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    // Base Init; not started; the instances of the elements visible now.
    void Init() override;
    int Update() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& id) override;
    // Stops every element run, then the activity.
    void OnForceStop() override;
    // The single instance of the first executor, or none.
    Ptr<DlgInstance> GetOwnedDlgInstance() override;
    // Something playable lies below one of the elements, or below the node.
    bool TestDownstreamVisible() override;

    void CreateElementInstances();

    DlgNodeParallel* GetParallel() const { return dynamic_cast<DlgNodeParallel*>(GetNode()); }

    // The visible elements' instances in element order, and one executor per entry at the same index.
    std::vector<Ptr<ElemInstance>> mElemInstances;
    std::vector<std::unique_ptr<DlgExecutor>> mExecutors;
};
