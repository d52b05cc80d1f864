#include "dialog/DlgNodeChoices.h"

#include "dialog/DlgNodeKind.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"

// ---- Class statics (the records are filled when the kinds register)

VH_STATIC_GROUP(24) DlgChildClassInfo DlgChoice::msChildInfo;
VH_STATIC_GROUP(24) DlgChildClassInfo DlgChoicesChildPre::msChildInfo;
VH_STATIC_GROUP(24) DlgChildClassInfo DlgChoicesChildPost::msChildInfo;
VH_STATIC_GROUP(24) DlgNodeClassInfo DlgNodeChoices::msNodeInfo;
VH_STATIC_GROUP(24) DlgNodeFactoryChoices DlgNodeFactoryChoices::msFactory;
VH_STATIC_GROUP(24) DlgChoice DlgChoice::mExampleChild;
VH_STATIC_GROUP(24) DlgChoicesChildPre DlgChoicesChildPre::mExampleChild;
VH_STATIC_GROUP(24) DlgChoicesChildPost DlgChoicesChildPost::mExampleChild;
VH_STATIC_GROUP(24) DlgNodeChoices DlgNodeChoices::mExampleNode;

// ---- Children

namespace {
template <class Kind>
int RegisterChildKind(const char* name, int32_t classID, int32_t ownerClassID) {
    Kind::msChildInfo.mExampleChild = &Kind::mExampleChild;
    Kind::msChildInfo.mName = Symbol(name);
    Kind::msChildInfo.mClassID = classID;
    Kind::msChildInfo.mOwnerClassID = ownerClassID;
    return DlgChild::AppendClass(&Kind::msChildInfo);
}
}  // namespace

#define DLG_CHILD_COMMON(Kind, name, classID)                                                       \
    MetaClassDescription* Kind::GetMetaClassDescription() const {                                   \
        return MetaClassDescription_Typed<Kind>::GetMetaClassDescription();                          \
    }                                                                                              \
    int Kind::RegisterClass() { return RegisterChildKind<Kind>(name, classID, DlgConstants::eNodeChoices); } \
    Ptr<DlgChildInstance> Kind::CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node, \
                                               DlgObjID id) {                                       \
        return DlgRuntime::CreateChildInstance(classID, this, context, dlg, node, id);             \
    }

DLG_CHILD_COMMON(DlgChoice, "Choice", DlgConstants::eChildChoice)
DLG_CHILD_COMMON(DlgChoicesChildPre, "Pre-Choice", DlgConstants::eChildChoicesPre)
DLG_CHILD_COMMON(DlgChoicesChildPost, "Post-Choice", DlgConstants::eChildChoicesPost)

void DlgChoice::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgChoice>(d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgChoice>::GetVirtualVTable()},
                            META_BASE_CLASS(DlgChoice, DlgChild), META_BASE_CLASS(DlgChoice, DlgConditionSet));
}

void DlgChoicesChildPre::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgChoicesChildPre>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgChoicesChildPre>::GetVirtualVTable()},
        META_BASE_CLASS(DlgChoicesChildPre, DlgChild));
}

void DlgChoicesChildPost::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgChoicesChildPost>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgChoicesChildPost>::GetVirtualVTable()},
        META_BASE_CLASS(DlgChoicesChildPost, DlgChild));
}

// ---- Child sets

DLG_CHILD_SET_DEFINE(DlgChildSetChoice, DlgChoice)
DLG_CHILD_SET_DEFINE(DlgChildSetChoicesChildPre, DlgChoicesChildPre)
DLG_CHILD_SET_DEFINE(DlgChildSetChoicesChildPost, DlgChoicesChildPost)

// ---- The node

DlgNodeChoices::DlgNodeChoices() : DlgNode(DlgConstants::eCCUnspecified) { RegisterOwnSets(); }

DlgNodeChoices::DlgNodeChoices(const DlgNodeChoices& other)
    : DlgNode(other), mChoices(other.mChoices), mPreChoice(other.mPreChoice), mPostChoice(other.mPostChoice) {
    RegisterOwnSets();
}

// The table entries naming the three sets are left to the node's own destruction, which frees them without
// reading them: removing them one by one first would only search the table three times.
DlgNodeChoices::~DlgNodeChoices() = default;

void DlgNodeChoices::RegisterOwnSets() {
    RegisterChildSet(msChildKeyChoices, &mChoices);
    RegisterChildSet(msChildKeyPreChoice, &mPreChoice);
    RegisterChildSet(msChildKeyPostChoice, &mPostChoice);
}

int32_t DlgNodeChoices::GetClassFlags() const {
    static const int32_t flags = [] { return int32_t{0x61}; }();
    return flags;
}

MetaClassDescription* DlgNodeChoices::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription();
}

Ptr<DlgNodeInstance> DlgNodeChoices::CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg) {
    return DlgRuntime::CreateNodeInstance(DlgConstants::eNodeChoices, this, context, dlg);
}

DlgNodeFactory* DlgNodeChoices::GetFactory() { return &DlgNodeFactoryChoices::msFactory; }

void DlgNodeChoices::PopulateClassInfo() {
    DlgPopulateNodeClassInfo<DlgNodeChoices>(msNodeInfo, "Choices", DlgConstants::eNodeChoices);
}

int DlgNodeChoices::RegisterClass() {
    PopulateClassInfo();
    return DlgNode::AppendClass(&msNodeInfo);
}

int DlgNodeChoices::GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const {
    sets.Push_Back(Ptr<DlgChildSet>(const_cast<DlgChildSetChoicesChildPre*>(&mPreChoice)));
    sets.Push_Back(Ptr<DlgChildSet>(const_cast<DlgChildSetChoice*>(&mChoices)));
    sets.Push_Back(Ptr<DlgChildSet>(const_cast<DlgChildSetChoicesChildPost*>(&mPostChoice)));
    return sets.GetSize();
}

DlgChoicesChildPre* DlgNodeChoices::GetPreChoice() const {
    return dynamic_cast<DlgChoicesChildPre*>(mPreChoice.GetChild(0));
}

DlgChoicesChildPost* DlgNodeChoices::GetPostChoice() const {
    return dynamic_cast<DlgChoicesChildPost*>(mPostChoice.GetChild(0));
}

Handle<PropertySet> DlgNodeChoices::GetProjectPresentationProps() {
    Handle<PropertySet> props;
    props = Symbol(kPresentationPropsName);
    return props;
}

void DlgNodeChoices::OnProjectPresentationPropsChanged(const Handle<PropertySet>&) { HookUpPresentationPropsParent(); }

void DlgNodeChoices::HookUpPresentationPropsParent() {
    Handle<PropertySet> parent;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) {
        PropertySet::KeyInfo* info = nullptr;
        PropertySet* holder = nullptr;
        prefs->GetKeyInfo(DlgConstants::strKeyChoicePresentationProps, info, holder, PropertySet::eKeySearchParents);
        if (info != nullptr && !info->mValue.IsEmpty() &&
            info->mValue.GetType() == MetaClassDescription_Typed<Handle<PropertySet>>::GetMetaClassDescription())
            parent = *static_cast<const Handle<PropertySet>*>(info->mValue.GetDataPtr());
    }
    if (parent.GetObject() == nullptr) return;
    Handle<PropertySet> presentation = GetProjectPresentationProps();
    PropertySet* set = presentation.GetObject();
    if (set == nullptr) return;
    set->ClearParents(PropertySet::eClearNormal);
    set->AddParent(parent, false, true, false, false);
}

void DlgNodeChoices::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeChoices>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeChoices>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeChoices, DlgNode), META_MEMBER(DlgNodeChoices, mChoices, 0x20),
        META_MEMBER(DlgNodeChoices, mPreChoice, 0x20), META_MEMBER(DlgNodeChoices, mPostChoice, 0x20));
}

Ptr<DlgNode> DlgNodeFactoryChoices::CreateNode() {
    auto* node = new (std::nothrow) DlgNodeChoices();
    if (node != nullptr) node->Initialize();
    return node;
}
