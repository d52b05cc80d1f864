#pragma once

#include <cstdint>
#include <type_traits>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgObjectProps.h"
#include "dialog/DlgObjIDOwner.h"
#include "dialog/DlgObjectPool.h"
#include "dialog/DlgRuntime.h"
#include "dialog/DlgStatePropKeyOwner.h"
#include "dialog/DlgVisibilityConditions.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/TaskOwner.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class DlgNode;
class DlgChild;
class DlgChildSet;
class DlgNodeFactory;

// Nodes, children, child sets and class records are owned elsewhere (by their dialog, node or set, or
// statically): pointers to them count nothing.
inline void PtrModifyRefCount(DlgNode*, int) {}
inline void PtrModifyRefCount(DlgChild*, int) {}
inline void PtrModifyRefCount(DlgChildSet*, int) {}

// A dialog keeps one array of nodes per node name, nearly all of them holding a single node: arrays of
// nodes take their small blocks from the shared pools, not one general-heap block each.
template <>
struct DCArrayPooledBlocks<Ptr<DlgNode>> : std::true_type {};

// A reference to a node by id, with the chain-context type the node must have. Regenerating the ids of an
// object tree never rewrites a link's target: its GenerateID does nothing.
class DlgNodeLink : public DlgObjIDOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgNodeLink";

    DlgNodeLink() = default;
    DlgNodeLink(const DlgObjID& id, int32_t requiredType) : DlgObjIDOwner(id), mRequiredCCType(requiredType) {}
    // Changes only the target.
    DlgNodeLink& operator=(const DlgObjID& id) {
        mDlgObjID = id;
        return *this;
    }

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // GenerateID: success, no change.
    META_DECLARE_OPERATION(GenerateID);
    // Base DlgObjIDOwner, member mRequiredCCType; GenerateID.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    int32_t mRequiredCCType = DlgConstants::eCCUnspecified;
};

// The head of a chain of nodes (children and folder children are heads): its own id and the link to the
// chain's first node.
class DlgChainHead : public DlgObjIDOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgChainHead";

    // With `generateID` the head draws a fresh id; otherwise it has the null id.
    explicit DlgChainHead(bool generateID = false) {
        if (generateID) mDlgObjID.Generate();
    }

    void ClearLink() { mLink = DlgObjID::msNULL; }
    void AssignLink(const DlgObjID& id) { mLink = id; }
    const DlgNodeLink& GetLink() const { return mLink; }

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Base DlgObjIDOwner, member mLink.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DlgNodeLink mLink;
};

// The class record of a node kind, one static per kind. Filled when the kind registers.
struct DlgNodeClassInfo {
    Symbol mName;
    int32_t mClassID = 0;
    int32_t mClassFlags = 0;
    DlgNodeFactory* mpFactory = nullptr;
    DlgNode* mExampleNode = nullptr;

    ~DlgNodeClassInfo() {
        mpFactory = nullptr;
        mExampleNode = nullptr;
    }
};

// The class record of a child kind, one static per kind.
struct DlgChildClassInfo {
    DlgChild* mExampleChild = nullptr;
    Symbol mName;
    int32_t mClassID = 0;
    int32_t mOwnerClassID = 0;

    ~DlgChildClassInfo() { mExampleChild = nullptr; }
};

inline void PtrModifyRefCount(DlgNodeClassInfo*, int) {}
inline void PtrModifyRefCount(DlgChildClassInfo*, int) {}

// Makes new nodes of one kind, already initialized.
class DlgNodeFactory {
public:
    virtual ~DlgNodeFactory() = default;
    virtual Ptr<DlgNode> CreateNode() = 0;
};

// The abstract base of every node of a dialog graph: an id, a name, the links before and after it in its
// chain, child sets registered under fixed keys by the node kind, object properties, visibility
// conditions, runtime state keys, a task id, flags and a chain-context type.
//
// A copy carries the source's id, name, flags, links, type, task id, properties and visibility conditions
// (with a copy of the rule); its child-set table is empty until the kind's copy registers its own sets.
class DlgNode : public WeakPointerID,
                public DlgObjIDOwner,
                public DlgObjectPropsOwner,
                public DlgVisibilityConditionsOwner,
                public DlgStatePropKeyOwner,
                public TaskOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgNode";
    // mFlags: mPrev names a chain head (the node starts the chain of a child or folder child).
    static constexpr int32_t kPrevIsChainHead = 0x4;
    // Class flags: action node, data node, node with children.
    static constexpr int32_t kClassAction = 0x1;
    static constexpr int32_t kClassData = 0x4;
    static constexpr int32_t kClassHasChildren = 0x20;

    explicit DlgNode(int32_t chainContextType);
    DlgNode(const DlgNode& other);
    // Nodes come from the dialog object pools.
    DLG_POOLED_ALLOCATION();
    DlgNode& operator=(const DlgNode&) = delete;
    ~DlgNode() override = 0;

    // A node of unspecified type takes the action type when its class flags have bit 0x1, else the data
    // type with bit 0x4; then the system parents of its properties are refreshed.
    virtual void Initialize();
    // The kind's runtime instance, initialized; null while the runtime has none for the kind (or is not
    // linked in).
    virtual Ptr<DlgNodeInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg) = 0;
    // The base word is 0.
    virtual int32_t GetClassFlags() const = 0;
    virtual int32_t GetClassID() const = 0;
    virtual Ptr<DlgNodeClassInfo> GetClassInfo() const = 0;
    // The dialog system settings' matches.
    void GetSystemParentMatches(DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) override;
    // Appends the kind's child sets in walking order; returns the array's size. The base adds nothing and
    // returns 0.
    virtual int GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const;
    virtual Ptr<DlgChildSet> GetPrimaryChildSet();
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    void SetChainContextTypeID(int32_t type);
    // A node of unspecified type adopts `type`; otherwise true exactly when its type is `type`.
    bool MatchChainContextTypeID(int32_t type);
    // The id in mPrev when flag 0x4 is set, else the null id.
    DlgObjID GetPrevChainHeadID() const;
    void SetName(const Symbol& name) { mName = name; }

    // Inserts or replaces the entry; no set is ever deleted by the table.
    void RegisterChildSet(const Symbol& key, Ptr<DlgChildSet> set);
    void UnregisterChildSet(const Symbol& key);
    int GetChildSets(Set<Ptr<DlgChildSet>>& sets) const;
    bool HasChildren() const;
    // The first set (table order) whose children are of `childType`.
    Ptr<DlgChildSet> FindChildSet(const MetaClassDescription* childType) const;
    // The set holding the child; `key` gets its table key (the empty symbol when none) and `index` the
    // child's place (-1 when none).
    Ptr<DlgChildSet> FindChildSetWithChild(const DlgObjID& childID, Symbol& key, int* index) const;
    bool FindChildren(Set<Ptr<DlgChild>>& children) const;
    Ptr<DlgChild> FindChild(const Symbol& name) const;
    // The outgoing links in walking order: the chains of the kind's ordered child sets, then mNext. Null
    // ids are left out. Returns the number appended.
    int GetLinks(DCArray<DlgObjID>& ids) const;
    // Optionally the own id, then the child ids by set in table order. Returns the number appended.
    int GetIDs(DCArray<DlgObjID>& ids, bool includeSelf) const;
    // Every registered set's parent becomes (this node's id, 1).
    void SetChildSetParent();
    // Removes the state keys from `state` and clears the node's visit count there.
    void ResetRuntimeState(PropertySet& state);

    const Map<Symbol, Ptr<DlgChildSet>>& GetChildSetTable() const { return mChildSets; }

    // Node kinds registered by the dialog manager, in registration order.
    static DCArray<Ptr<DlgNodeClassInfo>> msNodeClasses;
    // By id: a cached hit, else a scan in registration order (a hit is cached; a miss is not).
    static Ptr<DlgNodeClassInfo> FindClassInfo(int32_t classID);
    // The first class whose name is `name` (no cache).
    static Ptr<DlgNodeClassInfo> FindClassInfo(const Symbol& name);
    // Empties the node-class registry and frees its storage (the lookup cache stays).
    static void Shutdown();
    // Appends a class record, growing a full registry by max(10, count) places; the new count.
    static int AppendClass(DlgNodeClassInfo* info);

    // SerializeAsync: the default pass; any result but success is a failure (0).
    META_DECLARE_OPERATION(SerializeAsync);
    // SerializeMain: the default pass, skipped by a reader when it would change nothing.
    META_DECLARE_OPERATION(SerializeMain);
    // Whether a reader's main pass over the node's own members (its conditions and props) would change
    // nothing.
    bool ReadMainPassSkips(const MetaStream* stream) const;
    // The part of ReadMainPassSkips the node answers itself, inline: a pass that asks it of every node of a
    // graph asks the stream's part (the reader, the settings object) once.
    bool MainPassOwnMembersChangeNothing() const {
        return (mVisCond.mFlags.mFlags & DlgVisibilityConditions::kHasVisRule) == 0 && mDlgObjectProps.HoldsNoSets();
    }
    // Whether the main pass of a node of the kind is that of its node base alone: neither the kind nor any
    // of its other members has one.
    static bool KindMainPassIsNodeBase(const MetaClassDescription* kind);
    // Class flag 8; bases DlgObjIDOwner, DlgVisibilityConditionsOwner, DlgObjectPropsOwner, TaskOwner,
    // then mPrev, mNext, mName, mFlags, mChainContextTypeID; SerializeAsync, SerializeMain.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DlgNodeLink mPrev;
    DlgNodeLink mNext;

private:
    Map<Symbol, Ptr<DlgChildSet>> mChildSets;

public:
    Symbol mName;
    Flags mFlags;
    int32_t mChainContextTypeID = DlgConstants::eCCUnspecified;
};

// Fills a node kind's class record (PopulateClassInfo): name, id, factory, class flags read from a
// temporary node of the kind, example node.
template <class Kind>
void DlgPopulateNodeClassInfo(DlgNodeClassInfo& info, const char* name, int32_t classID) {
    info.mName = Symbol(name);
    info.mClassID = classID;
    info.mpFactory = Kind::GetFactory();
    {
        Kind temporary;
        info.mClassFlags = temporary.GetClassFlags();
    }
    info.mExampleNode = &Kind::mExampleNode;
}

// Asks the cache for the first `kLines` 64-byte lines of a node (to be written when `kWrite`). A pass over
// every node of a graph (its main pass, its teardown) asks for the nodes a few places ahead, so that it does
// not wait for each node's memory in turn: a graph's nodes are far more memory than the cache keeps, and the
// pools hand out their blocks in whatever order earlier frees left them.
template <int kLines, bool kWrite>
inline void PrefetchDlgNodeLines(const DlgNode* node) {
    const char* at = reinterpret_cast<const char*>(node);
    for (int i = 0; i < kLines; ++i) __builtin_prefetch(at + 64 * i, kWrite ? 1 : 0);
}
