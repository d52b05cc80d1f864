#include "dialog/DlgNodeCancelChoices.h"

#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"

VH_STATIC_GROUP(24) DlgNodeClassInfo DlgNodeCancelChoices::msNodeInfo;
VH_STATIC_GROUP(24) DlgNodeFactoryCancelChoices DlgNodeFactoryCancelChoices::msFactory;
VH_STATIC_GROUP(24) DlgNodeCancelChoices DlgNodeCancelChoices::mExampleNode;

int32_t DlgNodeCancelChoices::GetClassFlags() const {
    static const int32_t flags = [] { return int32_t{0x01}; }();
    return flags;
}

MetaClassDescription* DlgNodeCancelChoices::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgNodeCancelChoices>::GetMetaClassDescription();
}

Ptr<DlgNodeInstance> DlgNodeCancelChoices::CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg) {
    return DlgRuntime::CreateNodeInstance(DlgConstants::eNodeCancelChoices, this, context, dlg);
}

DlgNodeFactory* DlgNodeCancelChoices::GetFactory() { return &DlgNodeFactoryCancelChoices::msFactory; }

void DlgNodeCancelChoices::PopulateClassInfo() {
    DlgPopulateNodeClassInfo<DlgNodeCancelChoices>(msNodeInfo, "Cancel Choices", DlgConstants::eNodeCancelChoices);
}

int DlgNodeCancelChoices::RegisterClass() {
    PopulateClassInfo();
    return DlgNode::AppendClass(&msNodeInfo);
}

void DlgNodeCancelChoices::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeCancelChoices>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeCancelChoices>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeCancelChoices, DlgNode), META_MEMBER(DlgNodeCancelChoices, mCancelGroup, 0x20));
}

Ptr<DlgNode> DlgNodeFactoryCancelChoices::CreateNode() {
    auto* node = new (std::nothrow) DlgNodeCancelChoices();
    if (node != nullptr) node->Initialize();
    return node;
}
