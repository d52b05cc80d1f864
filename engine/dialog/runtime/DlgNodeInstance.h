#pragma once

#include <cstdint>

#include "dialog/DlgChild.h"
#include "dialog/DlgNode.h"
#include "dialog/DlgStatePropKeyOwner.h"
#include "dialog/DlgVisibilityConditions.h"
#include "dialog/runtime/DlgContext.h"
#include "foundation/memory/WeakPtr.h"

class DlgInstance;
void PtrModifyRefCount(DlgInstance* instance, int delta);

// The runtime side of a node's or child's visibility conditions: the logic rule, the died-off flag kept in
// the dialog state (slot 256 of the object's state keys, "vis died off"), the downstream test and the
// script condition.
class DlgVisibilityConditionsOwnerInstance {
public:
    static constexpr int kPropKeyVisDiedOff = 256;
    static constexpr const char* kVisDiedOffText = "vis died off";

    explicit DlgVisibilityConditionsOwnerInstance(const WeakPtr<DlgVisibilityConditions>& conditions)
        : mpVisCond(conditions) {}
    virtual ~DlgVisibilityConditionsOwnerInstance() = default;

    // Makes sure the owner has the died-off key for `id`.
    void Init(DlgStatePropKeyOwner& owner, const DlgObjID& id);
    void InitVisibilityPropKeys(DlgStatePropKeyOwner& owner, const DlgObjID& id) { Init(owner, id); }

    // Every test is made, even after one failed: the rule, the died-off flag, the downstream test and the
    // script condition (which always runs when it has text and the dialog may run script text).
    virtual bool IsVisible(DlgStatePropKeyOwner& owner, const Ptr<DlgContext>& context);
    virtual bool TestDownstreamVisible() { return true; }
    // True when testing visibility has no effect and reads no saved state: no rule, died-off flag,
    // downstream test or script condition.
    bool VisibilityTestIsInert() const;

    bool VisibilityStateExists(DlgStatePropKeyOwner& owner, DlgContext& context);
    void ReadVisibilityState(DlgStatePropKeyOwner& owner, DlgContext& context);
    void WriteVisibilityState(DlgStatePropKeyOwner& owner, DlgContext& context);
    // The object really ran: with dies-off conditions it is died off from now on (kept in the state).
    void OnExecute(DlgStatePropKeyOwner& owner, DlgContext& context);

    bool mbDiedOff = false;
    WeakPtr<DlgVisibilityConditions> mpVisCond;
};

// The runtime instance of a child of a node's child set: a context of the run and the child's visibility.
class DlgChildInstance : public DlgContext, public DlgVisibilityConditionsOwnerInstance {
public:
    DlgChildInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& parent,
                     const DlgObjID& childID);

    // The child, found through the parent node; null when either is gone.
    DlgChild* GetChild() const;
    void Init();
    void Accept(Ptr<DlgContextVisitor> visitor) override;
    bool TestDownstreamVisible() override;

    WeakPtr<DlgNode> mpParentNode;
    DlgObjID mChildID;
};

// The base of the runtime object that plays one node: a context of the run (copied from the creating
// one), the node's visibility, the node and a status.
class DlgNodeInstance : public DlgContext, public WeakPointerID, public DlgVisibilityConditionsOwnerInstance {
public:
    enum Status : int32_t {
        eNotStarted = 1,
        eRunning = 2,   // the dialog waits on the node
        eFinished = 3,  // the dialog advances
        eStopped = 4,   // the dialog drops the node
    };

    DlgNodeInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstance() override = default;

    virtual void Init();
    virtual int Update() = 0;
    virtual void CleanRuntimeProps() {}
    virtual Ptr<DlgNodeInstance> GetSimpleInstance() { return Ptr<DlgNodeInstance>(this); }
    virtual Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID&) { return nullptr; }
    // The nested dialog instance the node runs (kinds that run one answer it).
    virtual Ptr<DlgInstance> GetOwnedDlgInstance() { return nullptr; }
    virtual void OnForceStop() { StopActivity(); }
    virtual void Pause() {}
    virtual void Resume() {}
    virtual bool GetNextChildID(DlgObjID&) { return false; }
    virtual void StopActivity() {}
    virtual void ReadState() {}
    virtual void WriteState() {}
    virtual bool StateExists() { return false; }
    virtual void InitPropKeys() {}
    bool TestDownstreamVisible() override;
    virtual void PreloadNode();
    // The node's "Preload - Seconds of Content" (a float of its user props), 0 when it has none.
    float GetPreloadSeconds() const;

    // The node-begin script callback (run mode only), with the count before the node ran.
    void PreExecute();
    // The node-end script callback (run mode only), with the count after it ran.
    void PostExecute();
    // A requested stop: StopActivity once, status 4.
    void ProcessStopRequest();
    // Shows one child of the node to the visitors.
    void VisitChild(const DlgObjID& childID);

    DlgNode* GetNode() const { return mpNode.get(); }
    // Counts one execution of the node (nothing when the node is gone).
    void CountExecution();
    int32_t GetStatus() const { return mStatus; }

    WeakPtr<DlgNode> mpNode;
    int32_t mStatus = eNotStarted;
    bool mbStopRequested = false;

protected:
    // The visibility visit that kinds open their update with: visible (or node gone) → VisitSelfOnce.
    void VisitIfVisible();
    // The evaluation modes finish a playing kind's update without its work: counted evaluation counts a
    // node that had not started. True when the mode was an evaluation (the status is then final).
    bool FinishesAsEvaluation();
    // The opening of a playing kind's update: the visibility visit and a requested stop, then the evaluation
    // modes. True when the update ends there (stopped, or finished as an evaluation).
    bool UpdateEndsAtHead();
};

// Makes a kind's instance: constructs it, counts it and calls Init.
template <class Instance>
Ptr<DlgNodeInstance> DlgMakeNodeInstance(DlgNode* node, Ptr<DlgContext> context, Handle<Dlg> dlg) {
    Ptr<DlgNodeInstance> instance(new Instance(context, dlg, WeakPtr<DlgNode>(node)));
    instance->Init();
    return instance;
}
