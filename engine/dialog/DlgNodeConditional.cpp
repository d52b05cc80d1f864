#include "dialog/DlgNodeConditional.h"

DLG_NODE_KIND_DEFINE(DlgNodeConditional, Conditional, "Conditional", DlgConstants::eNodeConditional, 0x62)
DLG_CHILD_KIND_DEFINE(DlgConditionalCase, "Case", DlgConstants::eChildConditionalCase, DlgConstants::eNodeConditional)
DLG_CHILD_SET_DEFINE(DlgChildSetConditionalCase, DlgConditionalCase)

DlgNodeConditional::DlgNodeConditional() : DlgNode(DlgConstants::eCCUnspecified) {
    RegisterChildSet(msChildKeyCases, &mCases);
}

DlgNodeConditional::DlgNodeConditional(const DlgNodeConditional& other) : DlgNode(other), mCases(other.mCases) {
    RegisterChildSet(msChildKeyCases, &mCases);
}

DlgNodeConditional::~DlgNodeConditional() { UnregisterChildSet(msChildKeyCases); }

int DlgNodeConditional::GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const {
    sets.Push_Back(Ptr<DlgChildSet>(const_cast<DlgChildSetConditionalCase*>(&mCases)));
    return sets.GetSize();
}

void DlgConditionalCase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgConditionalCase>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgConditionalCase>::GetVirtualVTable()},
        META_BASE_CLASS(DlgConditionalCase, DlgChild));
}

void DlgNodeConditional::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeConditional>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeConditional>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeConditional, DlgNode), META_MEMBER(DlgNodeConditional, mCases, 0x20));
}
