#pragma once

#include <cstdint>

#include "containers/Map.h"
#include "dialog/Dlg.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgObjID.h"
#include "foundation/memory/Ptr.h"
#include "resource/HandleBase.h"

class DlgNodeChainContext;

// The map of contexts refers to the three statics below; a Ptr never owns a context.
inline void PtrModifyRefCount(DlgNodeChainContext*, int) {}

// The rules of one kind of chain (DlgConstants::ChainContextTypeID: 1 unspecified, 2 action, 3 data): which
// nodes may start a chain of that kind, which may follow or precede a node, whether a whole chain obeys the
// rules, and the node criteria of the node kinds the chain accepts. The contexts hold no state: every
// answer is computed from the dialog's current content. A dialog "loads" when its handle names one that is
// loaded or can be loaded on demand.
//
// Main thread: the map and the contexts are plain statics.
class DlgNodeChainContext {
public:
    virtual ~DlgNodeChainContext() = 0;

    virtual int32_t GetChainContextTypeID() const = 0;
    virtual bool IsValidNodeChain(Handle<Dlg> dlg, DlgObjID id) = 0;
    virtual void GetCriteriaStartNode(DlgNodeCriteria& criteria, Handle<Dlg> dlg, DlgObjID id) = 0;
    virtual void GetCriteriaAfter(Handle<Dlg> dlg, DlgObjID id, DlgNodeCriteria& criteria) = 0;
    virtual void GetCriteriaBefore(Handle<Dlg> dlg, DlgObjID id, DlgNodeCriteria& criteria) = 0;
    virtual bool IsValidStartNode(Handle<Dlg> dlg, DlgObjID id) = 0;
    // Whether `other` may follow the node `id`.
    virtual bool IsValidNodeAfter(Handle<Dlg> dlg, DlgObjID id, DlgObjID other) = 0;
    // Whether `other` may precede the node `id`.
    virtual bool IsValidNodeBefore(Handle<Dlg> dlg, DlgObjID id, DlgObjID other) = 0;

    // Empties the map, then maps 1, 2 and 3 to the unspecified, action and data contexts. The dialog
    // manager's start-up calls it; it may run again.
    static void Initialize();
    // The context registered for the id; null before Initialize and for any other id.
    static Ptr<DlgNodeChainContext> ContextByID(int32_t id);
    // The first node of the node's own (innermost) chain: climbs mPrev to the node that starts its chain,
    // never through the child heading it. False (and `first` null) when the dialog does not load, the id
    // is no node, or a backward link breaks (or loops) before the first node.
    static bool GetFirstInChain(Handle<Dlg> dlg, DlgObjID id, Ptr<DlgNode>& first);

    static Map<int32_t, Ptr<DlgNodeChainContext>> msChainContextMap;

protected:
    // The dialog the handle names, loaded on demand; null when the handle is empty or it does not load.
    static Dlg* LoadDlg(const Handle<Dlg>& dlg) { return dlg.GetObject(); }
    // Clears the criteria, then the flags given, required, any flag, any criterion, default not passing.
    static void FillCriteria(DlgNodeCriteria& criteria, int32_t classFlags);
};

// Type 1: judges nothing by itself. It finds the type of the chain holding a node (the category of the
// last action or data node reachable from the first node of its folder chain) and hands the question to
// that type's context; an unspecified chain passes every test and takes the default criteria (0xF).
class DlgNodeChainContextUnspecified : public DlgNodeChainContext {
public:
    int32_t GetChainContextTypeID() const override { return DlgConstants::eCCUnspecified; }
    bool IsValidNodeChain(Handle<Dlg> dlg, DlgObjID id) override;
    void GetCriteriaStartNode(DlgNodeCriteria& criteria, Handle<Dlg> dlg, DlgObjID id) override;
    void GetCriteriaAfter(Handle<Dlg> dlg, DlgObjID id, DlgNodeCriteria& criteria) override;
    void GetCriteriaBefore(Handle<Dlg> dlg, DlgObjID id, DlgNodeCriteria& criteria) override;
    // True exactly when the dialog loads and holds a node with the id.
    bool IsValidStartNode(Handle<Dlg> dlg, DlgObjID id) override;
    bool IsValidNodeAfter(Handle<Dlg> dlg, DlgObjID id, DlgObjID other) override;
    bool IsValidNodeBefore(Handle<Dlg> dlg, DlgObjID id, DlgObjID other) override;

    // The type id of the chain the object belongs to; 1 when the dialog does not load or the object is
    // reached from no folder chain.
    int32_t GetChainFlavor(Handle<Dlg> dlg, DlgObjID id);
    // Null for this context's own id (1); otherwise the context registered for the id.
    Ptr<DlgNodeChainContext> GetCC(int32_t id);

    static DlgNodeChainContextUnspecified msChainContext;

private:
    // The context of the chain holding `id` when it is a registered one other than this; else null.
    Ptr<DlgNodeChainContext> DelegateFor(const Handle<Dlg>& dlg, const DlgObjID& id);
};

// The rules of a category of node classes, the class-flag bit N (1 action, 4 data). Let T be the context's
// type id: a context-neutral node (class flag 0x2 or 0x8) belongs where it records T, any other node where
// its class has bit N. As a start node (and after or before another) a node recording type 1 is accepted
// too; in a chain check it is not.
template <int32_t N>
class DlgNodeChainContextCatTyped : public DlgNodeChainContext {
public:
    bool IsValidNodeChain(Handle<Dlg> dlg, DlgObjID id) override;
    // Ignores the dialog and id: 0xB for the action category, 0xE for the data category.
    void GetCriteriaStartNode(DlgNodeCriteria& criteria, Handle<Dlg> dlg, DlgObjID id) override;
    void GetCriteriaAfter(Handle<Dlg> dlg, DlgObjID id, DlgNodeCriteria& criteria) override;
    void GetCriteriaBefore(Handle<Dlg> dlg, DlgObjID id, DlgNodeCriteria& criteria) override;
    bool IsValidStartNode(Handle<Dlg> dlg, DlgObjID id) override;
    // The start-node test of `other`; `id` is not looked at.
    bool IsValidNodeAfter(Handle<Dlg> dlg, DlgObjID id, DlgObjID other) override;
    bool IsValidNodeBefore(Handle<Dlg> dlg, DlgObjID id, DlgObjID other) override;

    static constexpr int32_t kCategoryFlags = N == 1 ? 0xB : 0xE;

private:
    // Whether the node belongs in a chain of this type by its class and recorded type alone.
    bool Belongs(const DlgNode& node) const;
};

extern template class DlgNodeChainContextCatTyped<1>;
extern template class DlgNodeChainContextCatTyped<4>;

class DlgNodeChainContextAction : public DlgNodeChainContextCatTyped<1> {
public:
    int32_t GetChainContextTypeID() const override { return DlgConstants::eCCAction; }
    static DlgNodeChainContextAction msChainContext;
};

class DlgNodeChainContextData : public DlgNodeChainContextCatTyped<4> {
public:
    int32_t GetChainContextTypeID() const override { return DlgConstants::eCCData; }
    static DlgNodeChainContextData msChainContext;
};
