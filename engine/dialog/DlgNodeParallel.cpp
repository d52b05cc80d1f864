#include "dialog/DlgNodeParallel.h"

DLG_NODE_KIND_DEFINE(DlgNodeParallel, Parallel, "Parallel", DlgConstants::eNodeParallel, 0x62)
DLG_CHILD_KIND_DEFINE(DlgNodeParallel::PElement, "PElement", DlgConstants::eChildParallelElement,
                      DlgConstants::eNodeParallel)
DLG_CHILD_SET_DEFINE(DlgNodeParallel::DlgChildSetElement, DlgNodeParallel::PElement)

DlgNodeParallel::DlgNodeParallel() : DlgNode(DlgConstants::eCCUnspecified) {
    RegisterChildSet(msChildKeyElems, &mPElements);
}

DlgNodeParallel::DlgNodeParallel(const DlgNodeParallel& other)
    : DlgNode(other), mPElements(other.mPElements), mElemUseCriteria(other.mElemUseCriteria) {
    RegisterChildSet(msChildKeyElems, &mPElements);
}

DlgNodeParallel::~DlgNodeParallel() { UnregisterChildSet(msChildKeyElems); }

int DlgNodeParallel::GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const {
    sets.Push_Back(Ptr<DlgChildSet>(const_cast<DlgChildSetElement*>(&mPElements)));
    return sets.GetSize();
}

void DlgNodeParallel::PElement::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PElement>(d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<PElement>::GetVirtualVTable()},
                           META_BASE_CLASS(PElement, DlgChild));
}

void DlgNodeParallel::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeParallel>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgNodeParallel>::GetVirtualVTable()},
        META_BASE_CLASS(DlgNodeParallel, DlgNode), META_MEMBER(DlgNodeParallel, mPElements, 0x20),
        META_MEMBER(DlgNodeParallel, mElemUseCriteria, 0x20));
}
