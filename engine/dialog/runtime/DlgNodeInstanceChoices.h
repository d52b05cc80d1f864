#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgStructs.h"
#include "dialog/runtime/DlgConditionInstance.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"

class DlgChoiceInstance;
class DlgNodeExchange;

// The choices of a run that are on offer: two nested property sets of the run's runtime set, each keyed
// by the choices node's id (the id's value as the symbol's value, so keys enumerate in ascending unsigned
// order) and holding the node's choice instances in activation order. "dlg pending instance choices" is
// cleared and removed with the active set; nothing here adds to it.
//
// A choices node instance works out in the update in which it starts which of its choices are visible and
// lead to an action node, offers those (withdrawing what the node still offered) and finishes. Each frame
// the dialog manager's pass evaluates the offered choices' conditions; a choice whose conditions hold is
// taken: a jump event (priority 500) leads through the visible pre-choice chain, the choice's chain and the
// visible post-choice chain, and all choices of its node are withdrawn. Main thread.
class DlgNodeInstanceChoices : public DlgNodeInstance {
public:
    static constexpr Symbol msKeyActiveChoicesInstProps{"dlg active instance choices"};
    static constexpr Symbol msKeyPendingChoicesInstProps{"dlg pending instance choices"};
    using ChoiceArray = DCArray<Ptr<DlgChoiceInstance>>;

    DlgNodeInstanceChoices(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(context, dlg, node) {}

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    void CleanRuntimeProps() override { DlgNodeInstance::CleanRuntimeProps(); }
    // The instance of a choice (initialised), the pre-choice or the post-choice of this node; null for a
    // child of none of its sets or a dead node.
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& id) override;

    // The ids of the visible choices, in set order (`out` is emptied first).
    void GetVisibleChoices(DCArray<DlgObjID>& out);
    // Offers every listed choice that leads to an action node; cbChoicesAvailable once when an offered
    // choice waits for input.
    void ActivateChoices(const DCArray<DlgObjID>& ids);
    // Appends the choice to its node's array in the nested set `setKey` of the choice's owner's run.
    void AddChoiceToInstance(Ptr<DlgChoiceInstance> choice, const Symbol& setKey);

    // The per-frame pass over the offered choices of one run. A pass that takes nothing, runs no script
    // and finds only conditions whose answers are counted leaves QuietPassStamp() on the context; while
    // the stamp stands, the context's next passes return at once (they would find the same).
    static void PeriodicCallPerInstance(const Ptr<DlgContext>& context);
    // Moves with every change of what a quiet pass reads: the offered-choice sets (msOfferChangeCount)
    // and the counted answers of conditions (DlgConditionInstance::msChangeCount). Never 0.
    static uint64_t QuietPassStamp() { return msOfferChangeCount + DlgConditionInstance::msChangeCount; }
    // Advanced by every change of a run's nested sets and their arrays through the functions below; code
    // that changes what GetInstChoicesProps or GetNodeChoices hands out must advance it as well.
    static inline uint64_t msOfferChangeCount = 1;
    // Every offered choice of the run: nodes in key order, each node's in array order (`out` emptied first).
    static void GetActiveChoices(Ptr<DlgContext> context, ChoiceArray& out);
    // Withdraws everything and removes both nested sets.
    static void OnInstanceEnding(Ptr<DlgContext> context);
    // Empties both nested sets (they stay) and fires cbChoicesChanged, also when nothing was on offer.
    static void ClearAllInstChoices(Ptr<DlgContext> context);
    // Pauses or resumes the conditions of the run's offered choices.
    static void PauseActiveChoices(const Ptr<DlgContext>& context, bool pause);

    // The nested set, made on demand; null without a runtime set.
    static PropertySet* GetInstChoicesProps(const Ptr<DlgContext>& context, const Symbol& setKey);
    // Withdraws every node of the nested set, then removes its key from the runtime set.
    static void RemoveInstChoicesProps(const Ptr<DlgContext>& context, const Symbol& setKey);
    // Clears the nested set when it exists.
    static void ClearInstChoicesProps(const Ptr<DlgContext>& context, const Symbol& setKey);
    static bool HasNodeChoices(PropertySet* set, const Symbol& nodeKey);
    // The node's array, made empty when absent; null only for a null set.
    static ChoiceArray* GetNodeChoices(PropertySet* set, const Symbol& nodeKey);
    // Releases the node's choices and removes its key, when it has one.
    static void RemoveNodeChoices(PropertySet* set, const Symbol& nodeKey);
    // The key of a node: its id's value.
    static Symbol NodeKey(const DlgObjID& id) { return id.mID; }

    // Evaluations that decide which choices are offered.
    DlgExecutor mExecutor;
};

// One offered choice: its conditions (the first base), the choice as a child instance of the run, the ids
// of its node and choice, its presentation properties and the node instance that offered it (which keeps
// the run's dialog and runtime set alive as long as the choice). Reflected without members so that arrays
// of them can be kept in property sets; it cannot be made through its description.
class DlgChoiceInstance : public DlgConditionSetInstance, public DlgChildInstance {
public:
    static constexpr char kMetaTypeName[] = "DlgChoiceInstance";

    DlgChoiceInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node,
                      const DlgObjID& childID, DlgConditionSet& conditions);
    DlgChoiceInstance(const DlgChoiceInstance&) = delete;
    DlgChoiceInstance& operator=(const DlgChoiceInstance&) = delete;
    ~DlgChoiceInstance() override = default;

    // Replaces the presentation properties with a flattened copy of `props` (cleared when null).
    void SetPresentation(const PropertySet* props);
    // The choices node in the dialog of the offering instance; null when any step fails.
    DlgNodeChoices* GetChoicesNode();
    // The choice in that node's choice set; null when missing or of another kind.
    DlgChoice* GetChoice();
    // The text of the first line of the first exchange the choice leads to; empty when there is none.
    String GetFirstLineText();

    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DlgObjID mChoicesNodeID;
    DlgObjID mChoiceID;
    PropertySet mPresentationProps;
    Ptr<DlgNodeInstanceChoices> mpChoicesInstance;
};

// Withdraws every offered choice of its run, whichever node offered them.
class DlgNodeInstanceCancelChoices : public DlgNodeInstance {
public:
    DlgNodeInstanceCancelChoices(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(context, dlg, node) {}

    void Accept(Ptr<DlgContextVisitor> visitor) override;
    int Update() override;
    void CleanRuntimeProps() override { DlgNodeInstance::CleanRuntimeProps(); }
};

// Stops an evaluation at the first exchange node it reaches, remembering it and its dialog.
template <class Kind>
class DlgVisitorNodeFinder : public DlgContextVisitor {
public:
    void VisitDlgInstance(Ptr<DlgInstance> instance) override;
    void VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) override;
    void TestNode(DlgNode* node, DlgNodeInstance& instance);

    Kind* mpFoundNode = nullptr;
    Handle<Dlg> mhFoundDlg;
};

template <class Kind>
class DlgVisitorNodeFinderFactory : public DlgContextVisitorFactory {
public:
    static DlgVisitorNodeFinderFactory& msFactory() {
        static DlgVisitorNodeFinderFactory factory;
        return factory;
    }
    Ptr<DlgContextVisitor> CreateVisitor() override { return new DlgVisitorNodeFinder<Kind>(); }
};

// The first node of `Kind` that an evaluation of a copy of `context` (in `dlg`, the context's when empty;
// mode 3 with count, else 2) reaches from the node or the node's child, and its dialog.
template <class Kind>
struct DlgNodeAndDlgTyped {
    Kind* mpNode = nullptr;
    Handle<Dlg> mDlg;
};
DlgNodeAndDlgTyped<DlgNodeExchange> DlgEvaluateFirstExchange(DlgExecutor& executor, Ptr<DlgContext> context,
                                                              const Handle<Dlg>& dlg, const DlgObjID& nodeID,
                                                              const DlgObjID& childID, bool count);
