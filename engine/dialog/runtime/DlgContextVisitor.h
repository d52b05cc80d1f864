#pragma once

#include <atomic>
#include <cstdint>

#include "containers/DCArray.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgObjectProps.h"
#include "dialog/DlgStructs.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "reflection/Callbacks.h"
#include "reflection/properties/PropertySet.h"

class DlgInstance;
void PtrModifyRefCount(DlgInstance* instance, int delta);
class DlgNodeInstance;
class DlgChildInstance;
class DlgNodeInstanceExit;
class DlgNodeInstanceLogic;
class DlgNodeInstanceNotes;
class DlgNodeInstanceStart;
class DlgNodeInstanceMarker;
class DlgNodeInstanceStoryBoard;
class DlgNodeInstanceSequence;
class DlgNodeInstanceConditional;
class DlgNodeInstanceParallel;
class DlgNodeInstanceJump;
class DlgNodeInstanceChore;
class DlgNodeInstanceExchange;
class DlgNodeInstanceScript;
class DlgNodeInstanceIdle;
class DlgNodeInstanceText;
class DlgNodeInstanceChoices;
class DlgNodeInstanceCancelChoices;
class DlgNodeInstanceWait;

// Watches a dialog run from outside: every runtime object of the run shows itself to the visitors of its
// context once, through its Accept, which calls the method for its kind. The methods of the node kinds
// call VisitDlgNodeInstanceDefault unless a visitor overrides them, so a visitor that overrides only that
// one sees every node instance.
// Counted: the last Ptr deletes it. Main thread; the count is atomic.
class DlgContextVisitor {
public:
    DlgContextVisitor();
    DlgContextVisitor(const DlgContextVisitor&) = delete;
    DlgContextVisitor& operator=(const DlgContextVisitor&) = delete;
    virtual ~DlgContextVisitor() = default;

    virtual void VisitDlgInstance(Ptr<DlgInstance>) {}
    virtual void VisitDlgNodeInstanceExit(Ptr<DlgNodeInstanceExit> instance);
    virtual void VisitDlgNodeInstanceLogic(Ptr<DlgNodeInstanceLogic> instance);
    virtual void VisitDlgNodeInstanceNotes(Ptr<DlgNodeInstanceNotes> instance);
    virtual void VisitDlgNodeInstanceStart(Ptr<DlgNodeInstanceStart> instance);
    virtual void VisitDlgNodeInstanceMarker(Ptr<DlgNodeInstanceMarker> instance);
    virtual void VisitDlgNodeInstanceStoryBoard(Ptr<DlgNodeInstanceStoryBoard> instance);
    // The structured kinds (defined beside their instances).
    virtual void VisitDlgNodeInstanceSequence(Ptr<DlgNodeInstanceSequence> instance);
    virtual void VisitDlgNodeInstanceConditional(Ptr<DlgNodeInstanceConditional> instance);
    virtual void VisitDlgNodeInstanceParallel(Ptr<DlgNodeInstanceParallel> instance);
    virtual void VisitDlgNodeInstanceJump(Ptr<DlgNodeInstanceJump> instance);
    virtual void VisitDlgNodeInstanceChore(Ptr<DlgNodeInstanceChore> instance);
    virtual void VisitDlgNodeInstanceExchange(Ptr<DlgNodeInstanceExchange> instance);
    virtual void VisitDlgNodeInstanceScript(Ptr<DlgNodeInstanceScript> instance);
    virtual void VisitDlgNodeInstanceIdle(Ptr<DlgNodeInstanceIdle> instance);
    virtual void VisitDlgNodeInstanceText(Ptr<DlgNodeInstanceText> instance);
    virtual void VisitDlgNodeInstanceChoices(Ptr<DlgNodeInstanceChoices> instance);
    virtual void VisitDlgNodeInstanceCancelChoices(Ptr<DlgNodeInstanceCancelChoices> instance);
    virtual void VisitDlgNodeInstanceWait(Ptr<DlgNodeInstanceWait> instance);
    virtual void VisitDlgChildInstance(Ptr<DlgChildInstance>) {}
    virtual void VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>) {}

    // Creation order: sets of visitors are ordered by it, so a run visits the same way every time.
    static bool Earlier(const Ptr<DlgContextVisitor>& a, const Ptr<DlgContextVisitor>& b) {
        return a->mSerial < b->mSerial;
    }

    std::atomic<int32_t> mRefCount{0};
    int32_t mVisitCount = 0;
    uint64_t mSerial;
};

class DlgContextVisitorFactory {
public:
    virtual ~DlgContextVisitorFactory() = default;
    virtual Ptr<DlgContextVisitor> CreateVisitor() = 0;
};

// Records the nodes that meet a criteria, in visit order; with halt-on-find it stops the walk at the
// first one (a stop request on the node and a halt event on the run).
class DlgVisitorNodeFinderCrit : public DlgContextVisitor {
public:
    explicit DlgVisitorNodeFinderCrit(bool haltOnFind) : mbHaltOnFind(haltOnFind) {}

    void VisitDlgInstance(Ptr<DlgInstance>) override { ++mVisitCount; }
    void VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) override;

    DlgNodeCriteria mCriteria;
    DCArray<DlgStructs::DlgObjIDAndDlg> mFound;
    bool mbHaltOnFind;
};

class DlgVisitorNodeFinderCritFactory : public DlgContextVisitorFactory {
public:
    static DlgVisitorNodeFinderCritFactory msFactory;
    Ptr<DlgContextVisitor> CreateVisitor() override;
};

// Merges the object properties of one type of every visited node and child: later objects win, keys of
// the base set are never collected.
class DlgVisitorPropCollector : public DlgContextVisitor {
public:
    DlgVisitorPropCollector() = default;

    void VisitDlgInstance(Ptr<DlgInstance>) override { ++mVisitCount; }
    void VisitDlgChildInstance(Ptr<DlgChildInstance> instance) override;
    void VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) override;
    void SuckInProps(const PropertySet& props);

    PropertySet mCollectedProps;
    PropertySet mBaseProps;
    // The type to collect: 0 (no set) until the user sets it.
    DlgObjectProps::PropsTypeT mPropsType = static_cast<DlgObjectProps::PropsTypeT>(0);
};

class DlgVisitorPropCollectorFactory : public DlgContextVisitorFactory {
public:
    static DlgVisitorPropCollectorFactory msFactory;
    Ptr<DlgContextVisitor> CreateVisitor() override;
};

// The argument of the node callbacks: a node and the run id of its instance.
struct DlgNodeAndInstanceID {
    static constexpr char kMetaTypeName[] = "DlgNodeAndInstanceID";

    DlgNodeAndInstanceID() = default;
    DlgNodeAndInstanceID(Ptr<DlgNode> node, int32_t instanceID) : mpNode(node), mInstanceID(instanceID) {}

    // A plain 8-byte value without members.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    Ptr<DlgNode> mpNode;
    int32_t mInstanceID = -1;
};

// Calls its list with every visited node and the run id.
class DlgVisitorNodeCallback : public DlgContextVisitor {
public:
    DlgVisitorNodeCallback() = default;

    void VisitDlgInstance(Ptr<DlgInstance>) override { ++mVisitCount; }
    void VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) override;
    void Call(int32_t instanceID, const WeakPtr<DlgNode>& node);

    CallbacksBase mCallbacks;
};

class DlgVisitorNodeCallbackFactory : public DlgContextVisitorFactory {
public:
    static DlgVisitorNodeCallbackFactory msFactory;
    Ptr<DlgContextVisitor> CreateVisitor() override;
};
