#pragma once

#include <cstdint>
#include <new>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "dialog/DlgNode.h"
#include "dialog/DlgObjectPool.h"
#include "foundation/text/String.h"

class MetaStream;

// A child of a node (a choice, a case, an element ...): the head of its own chain of nodes, with a name,
// properties, visibility conditions and the link to the node that owns it. A child lives in exactly one
// child set, which owns it. Abstract: only the concrete child kinds are made.
class DlgChild : public DlgChainHead,
                 public DlgObjectPropsOwner,
                 public DlgVisibilityConditionsOwner,
                 public DlgStatePropKeyOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgChild";

    // Null id (no id is drawn), link and parent (null id, 1), empty name.
    DlgChild() = default;
    DlgChild(const DlgChild& other);
    DlgChild& operator=(const DlgChild&) = delete;
    // Children come from the dialog object pools.
    DLG_POOLED_ALLOCATION();
    ~DlgChild() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    // With `generateID` a fresh id is drawn; the system parents of the properties are refreshed.
    virtual void Initialize(bool generateID);
    virtual int32_t GetClassID() const = 0;
    virtual Ptr<DlgChildClassInfo> GetClassInfo() const = 0;
    // The dialog system settings' matches.
    void GetSystemParentMatches(DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) override;
    // From the dialog runtime's maker; null while the runtime is not linked in.
    virtual Ptr<DlgChildInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                                 DlgObjID id) = 0;
    virtual String GetTypeKeyword() const = 0;
    // A new child of the same kind holding a deep copy of this one (null when it cannot be allocated).
    virtual DlgChild* Clone() const = 0;

    // Removes the state keys from `state` and clears the child's visit count there.
    void ResetRuntimeState(PropertySet& state);

    // Child kinds registered by the dialog manager, in registration order.
    static DCArray<Ptr<DlgChildClassInfo>> msChildClasses;
    // The first registered class with the id (no cache), or null.
    static Ptr<DlgChildClassInfo> FindClassInfo(int32_t classID);
    // Appends a class record, growing a full registry by max(10, count) places; the new count.
    static int AppendClass(DlgChildClassInfo* info);

    // GetUniqueID: the child's id into the DlgObjID the caller passes.
    META_DECLARE_OPERATION(GetUniqueID);
    // SerializeMain: the default pass, skipped by a reader when it would change nothing.
    META_DECLARE_OPERATION(SerializeMain);
    // Class flag 8; base DlgChainHead, mName, bases DlgVisibilityConditionsOwner and DlgObjectPropsOwner,
    // mParent; GetUniqueID, SerializeMain.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    Symbol mName;
    DlgNodeLink mParent;
};

// The children of one kind that a node (or folder) holds, in order. The set owns its children: clearing
// or destroying it destroys them. A copy holds copies of the children. The parent link is not stored.
class DlgChildSet {
public:
    static constexpr char kMetaTypeName[] = "DlgChildSet";

    DlgChildSet() = default;
    DlgChildSet(const DlgChildSet& other);
    DlgChildSet& operator=(const DlgChildSet& other);
    virtual ~DlgChildSet() { Clear(); }

    // The description of the children this set holds.
    virtual const MetaClassDescription* GetChildDesc() const = 0;
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    void Clear();
    int GetNumChildren() const { return mChildren.GetSize(); }
    DlgChild* GetChild(int index) const { return index >= 0 && index < mChildren.GetSize() ? mChildren[index].get() : nullptr; }
    // Takes ownership of `child` (appended); false (the child still the caller's) when the array cannot grow.
    bool AddChild(DlgChild* child);
    // The first child with the id and its index; null and -1 when none.
    Ptr<DlgChild> FindChild(const DlgObjID& id, int* index) const;
    // The first child whose chain starts at `id`.
    Ptr<DlgChild> FindChildWithLink(const DlgObjID& id) const;
    void GetChildIDs(Set<DlgObjID, DlgObjIDLess>& ids) const;
    void GetChildIDs(DCArray<DlgObjID>& ids) const;

    // SerializeAsync: int32 count, then one polymorphic child record per child (reading appends, and
    // refuses a count that the bytes left cannot hold before allocating). SerializeMain, ObjectState: each
    // child by its class. CollectTyped, GenerateID: the set's members, then each child by its class.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(ObjectState);
    META_DECLARE_OPERATION(CollectTyped);
    META_DECLARE_OPERATION(GenerateID);
    // Members mChildren, mParent; the five operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DCArray<Ptr<DlgChild>> mChildren;
    DlgNodeLink mParent;
};

// The smallest stored child or condition record: its 8-byte class symbol.
inline constexpr uint64_t kDlgMinStoredRecordBytes = 8;

// Declares the class statics and overrides every concrete child kind has.
#define DLG_CHILD_KIND(Kind) DLG_CHILD_KIND_NAMED(Kind, #Kind)
// The same for a kind whose stored name is not its bare class name (a class nested in its node kind).
#define DLG_CHILD_KIND_NAMED(Kind, storedName)                                                               \
public:                                                                                                      \
    static constexpr char kMetaTypeName[] = storedName;                                                      \
    static DlgChildClassInfo msChildInfo;                                                                    \
    static Kind mExampleChild;                                                                               \
    static int RegisterClass();                                                                              \
    MetaClassDescription* GetMetaClassDescription() const override;                                          \
    const void* GetMetaClassObjPointer() const override { return this; }                                    \
    Ptr<DlgChildClassInfo> GetClassInfo() const override { return &msChildInfo; }                            \
    DlgChild* Clone() const override { return new (std::nothrow) Kind(*this); }                              \
    static void InternalGetMetaClassDescription(MetaClassDescription* d)
