#pragma once

#include <cstdint>
#include <new>

#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgRuntime.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"

// The common frame of the concrete node kinds: each kind declares itself with DLG_NODE_KIND (in
// DlgNodeChoices.h) and its factory with DLG_NODE_FACTORY, and defines both with DLG_NODE_KIND_DEFINE in
// its source file. A kind's class flags are fixed: the value is made once, on first use, under the
// thread-safe guard of a function-local static.

// The factory of one kind: DlgNodeFactory<Suffix>, with its single static instance msFactory.
#define DLG_NODE_FACTORY(Suffix)                          \
    class DlgNodeFactory##Suffix : public DlgNodeFactory { \
    public:                                               \
        static DlgNodeFactory##Suffix msFactory;          \
        Ptr<DlgNode> CreateNode() override;               \
    }

// The kind's statics (class record, factory, example node), class flags, description accessor, factory,
// class registration and CreateInstance. CreateInstance asks the runtime's maker for the kind (null, noted
// once per process, while the kind has no runtime instance).
#define DLG_NODE_KIND_DEFINE(Kind, Suffix, className, classID, classFlags)                                  \
    VH_STATIC_GROUP(24) DlgNodeClassInfo Kind::msNodeInfo;                                                  \
    VH_STATIC_GROUP(24) DlgNodeFactory##Suffix DlgNodeFactory##Suffix::msFactory;                            \
    VH_STATIC_GROUP(24) Kind Kind::mExampleNode;                                                            \
    int32_t Kind::GetClassFlags() const {                                                                   \
        static const int32_t flags = [] { return int32_t{classFlags}; }();                                 \
        return flags;                                                                                       \
    }                                                                                                       \
    MetaClassDescription* Kind::GetMetaClassDescription() const {                                           \
        return MetaClassDescription_Typed<Kind>::GetMetaClassDescription();                                  \
    }                                                                                                       \
    Ptr<DlgNodeInstance> Kind::CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg) {                    \
        return DlgRuntime::CreateNodeInstance(classID, this, context, dlg);                                 \
    }                                                                                                       \
    DlgNodeFactory* Kind::GetFactory() { return &DlgNodeFactory##Suffix::msFactory; }                       \
    void Kind::PopulateClassInfo() { DlgPopulateNodeClassInfo<Kind>(msNodeInfo, className, classID); }      \
    int Kind::RegisterClass() {                                                                             \
        PopulateClassInfo();                                                                                \
        return DlgNode::AppendClass(&msNodeInfo);                                                           \
    }                                                                                                       \
    Ptr<DlgNode> DlgNodeFactory##Suffix::CreateNode() {                                                     \
        auto* node = new (std::nothrow) Kind();                                                             \
        if (node != nullptr) node->Initialize();                                                            \
        return node;                                                                                        \
    }

// Fills a child kind's class record and appends it to the child registry; the registry's new count.
template <class Kind>
int DlgRegisterChildKind(const char* name, int32_t classID, int32_t ownerClassID) {
    Kind::msChildInfo.mExampleChild = &Kind::mExampleChild;
    Kind::msChildInfo.mName = Symbol(name);
    Kind::msChildInfo.mClassID = classID;
    Kind::msChildInfo.mOwnerClassID = ownerClassID;
    return DlgChild::AppendClass(&Kind::msChildInfo);
}

// The statics, registration and CreateInstance of a child kind whose runtime instance comes from the
// runtime's child maker for its class id.
#define DLG_CHILD_KIND_DEFINE(Kind, className, classID, ownerClassID)                                       \
    VH_STATIC_GROUP(24) DlgChildClassInfo Kind::msChildInfo;                                                \
    VH_STATIC_GROUP(24) Kind Kind::mExampleChild;                                                           \
    MetaClassDescription* Kind::GetMetaClassDescription() const {                                           \
        return MetaClassDescription_Typed<Kind>::GetMetaClassDescription();                                  \
    }                                                                                                       \
    int Kind::RegisterClass() { return DlgRegisterChildKind<Kind>(className, classID, ownerClassID); }     \
    Ptr<DlgChildInstance> Kind::CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node, \
                                               DlgObjID id) {                                                \
        return DlgRuntime::CreateChildInstance(classID, this, context, dlg, node, id);                      \
    }

// A child set kind holding children of `Child`: its child description and its own, which registers only
// the base set (no class flag 8).
#define DLG_CHILD_SET_DEFINE(Set, Child)                                                                    \
    const MetaClassDescription* Set::GetChildDesc() const {                                                 \
        return MetaClassDescription_Typed<Child>::GetMetaClassDescription();                                 \
    }                                                                                                       \
    MetaClassDescription* Set::GetMetaClassDescription() const {                                            \
        return MetaClassDescription_Typed<Set>::GetMetaClassDescription();                                   \
    }                                                                                                       \
    void Set::InternalGetMetaClassDescription(MetaClassDescription* d) {                                    \
        MetaDescribe<Set>(d, {.mpTypedOps = MetaClassDescription_Typed<Set>::GetVirtualVTable()},            \
                          META_BASE_CLASS(Set, DlgChildSet));                                                \
    }

// AddToPanel of the annotation kinds (marker, notes, storyboard): success, nothing done.
MetaOpResult DlgNodeAddToPanelOperation(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                        void* userData);
