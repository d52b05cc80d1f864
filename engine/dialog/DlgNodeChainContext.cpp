#include "dialog/DlgNodeChainContext.h"

#include "foundation/memory/StaticOrder.h"

VH_STATIC_GROUP(27) DlgNodeChainContextUnspecified DlgNodeChainContextUnspecified::msChainContext;
VH_STATIC_GROUP(27) DlgNodeChainContextAction DlgNodeChainContextAction::msChainContext;
VH_STATIC_GROUP(27) DlgNodeChainContextData DlgNodeChainContextData::msChainContext;
VH_STATIC_GROUP(27) Map<int32_t, Ptr<DlgNodeChainContext>> DlgNodeChainContext::msChainContextMap;

namespace {
// Class flags of the context-neutral node kinds: they belong in a chain of the type they record.
constexpr int32_t kChainContextNeutralFlags = 0x2 | 0x8;
}  // namespace

DlgNodeChainContext::~DlgNodeChainContext() = default;

void DlgNodeChainContext::Initialize() {
    msChainContextMap.clear();
    msChainContextMap[DlgConstants::eCCUnspecified] = &DlgNodeChainContextUnspecified::msChainContext;
    msChainContextMap[DlgConstants::eCCAction] = &DlgNodeChainContextAction::msChainContext;
    msChainContextMap[DlgConstants::eCCData] = &DlgNodeChainContextData::msChainContext;
}

Ptr<DlgNodeChainContext> DlgNodeChainContext::ContextByID(int32_t id) {
    auto it = msChainContextMap.find(id);
    return it != msChainContextMap.end() ? it->second : nullptr;
}

bool DlgNodeChainContext::GetFirstInChain(Handle<Dlg> dlg, DlgObjID id, Ptr<DlgNode>& first) {
    first = nullptr;
    const Dlg* d = LoadDlg(dlg);
    if (d == nullptr) return false;
    Ptr<DlgNode> node = d->FindNode(id);
    if (!node) return false;
    // A chain never holds more nodes than the dialog: more steps means the backward links loop.
    for (int steps = d->mNodes.GetSize(); (node->mFlags.mFlags & DlgNode::kPrevIsChainHead) == 0; --steps) {
        if (steps <= 0) return false;
        node = d->FindNode(node->mPrev.GetID());
        if (!node) return false;
    }
    first = node;
    return true;
}

void DlgNodeChainContext::FillCriteria(DlgNodeCriteria& criteria, int32_t classFlags) {
    criteria.Clear();
    criteria.mClassFlags.mFlags = classFlags;
    criteria.mTestType.mVal = DlgNodeCriteria::eRequired;
    criteria.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
}

// ---- Unspecified

int32_t DlgNodeChainContextUnspecified::GetChainFlavor(Handle<Dlg> dlg, DlgObjID id) {
    Dlg* d = LoadDlg(dlg);
    if (d == nullptr) return DlgConstants::eCCUnspecified;
    Ptr<DlgNode> first = d->FindChainFirstNode(id);
    if (!first) return DlgConstants::eCCUnspecified;
    return d->FindNodeChainCCType(first->GetID());
}

Ptr<DlgNodeChainContext> DlgNodeChainContextUnspecified::GetCC(int32_t id) {
    if (id == GetChainContextTypeID()) return nullptr;
    return ContextByID(id);
}

Ptr<DlgNodeChainContext> DlgNodeChainContextUnspecified::DelegateFor(const Handle<Dlg>& dlg, const DlgObjID& id) {
    const int32_t flavor = GetChainFlavor(dlg, id);
    if (flavor == DlgConstants::eCCUnspecified) return nullptr;
    return GetCC(flavor);
}

bool DlgNodeChainContextUnspecified::IsValidNodeChain(Handle<Dlg> dlg, DlgObjID id) {
    if (Ptr<DlgNodeChainContext> cc = DelegateFor(dlg, id)) return cc->IsValidNodeChain(dlg, id);
    return true;
}

bool DlgNodeChainContextUnspecified::IsValidNodeAfter(Handle<Dlg> dlg, DlgObjID id, DlgObjID other) {
    if (Ptr<DlgNodeChainContext> cc = DelegateFor(dlg, id)) return cc->IsValidNodeAfter(dlg, id, other);
    return true;
}

bool DlgNodeChainContextUnspecified::IsValidNodeBefore(Handle<Dlg> dlg, DlgObjID id, DlgObjID other) {
    if (Ptr<DlgNodeChainContext> cc = DelegateFor(dlg, id)) return cc->IsValidNodeBefore(dlg, id, other);
    return true;
}

void DlgNodeChainContextUnspecified::GetCriteriaAfter(Handle<Dlg> dlg, DlgObjID id, DlgNodeCriteria& criteria) {
    if (Ptr<DlgNodeChainContext> cc = DelegateFor(dlg, id)) cc->GetCriteriaAfter(dlg, id, criteria);
    else GetCriteriaStartNode(criteria, Handle<Dlg>(), DlgObjID());
}

void DlgNodeChainContextUnspecified::GetCriteriaBefore(Handle<Dlg> dlg, DlgObjID id, DlgNodeCriteria& criteria) {
    if (Ptr<DlgNodeChainContext> cc = DelegateFor(dlg, id)) cc->GetCriteriaBefore(dlg, id, criteria);
    else GetCriteriaStartNode(criteria, Handle<Dlg>(), DlgObjID());
}

void DlgNodeChainContextUnspecified::GetCriteriaStartNode(DlgNodeCriteria& criteria, Handle<Dlg> dlg, DlgObjID id) {
    if (LoadDlg(dlg) != nullptr && !id.IsNull()) {
        if (Ptr<DlgNodeChainContext> cc = DelegateFor(dlg, id)) {
            cc->GetCriteriaStartNode(criteria, Handle<Dlg>(), DlgObjID());
            return;
        }
    }
    FillCriteria(criteria, DlgNode::kClassAction | 0x2 | DlgNode::kClassData | 0x8);
}

bool DlgNodeChainContextUnspecified::IsValidStartNode(Handle<Dlg> dlg, DlgObjID id) {
    const Dlg* d = LoadDlg(dlg);
    return d != nullptr && d->FindNode(id);
}

// ---- Category contexts

template <int32_t N>
bool DlgNodeChainContextCatTyped<N>::Belongs(const DlgNode& node) const {
    const int32_t flags = node.GetClassFlags();
    if ((flags & kChainContextNeutralFlags) != 0 && node.mChainContextTypeID == GetChainContextTypeID()) return true;
    return (flags & N) != 0;
}

template <int32_t N>
bool DlgNodeChainContextCatTyped<N>::IsValidStartNode(Handle<Dlg> dlg, DlgObjID id) {
    const Dlg* d = LoadDlg(dlg);
    if (d == nullptr) return false;
    Ptr<DlgNode> node = d->FindNode(id);
    if (!node) return false;
    const int32_t flags = node->GetClassFlags();
    if ((flags & kChainContextNeutralFlags) != 0 && node->mChainContextTypeID == GetChainContextTypeID()) return true;
    if (node->mChainContextTypeID == DlgConstants::eCCUnspecified) return true;
    return (flags & N) != 0;
}

template <int32_t N>
bool DlgNodeChainContextCatTyped<N>::IsValidNodeAfter(Handle<Dlg> dlg, DlgObjID, DlgObjID other) {
    return IsValidStartNode(dlg, other);
}

template <int32_t N>
bool DlgNodeChainContextCatTyped<N>::IsValidNodeBefore(Handle<Dlg> dlg, DlgObjID, DlgObjID other) {
    return IsValidStartNode(dlg, other);
}

template <int32_t N>
bool DlgNodeChainContextCatTyped<N>::IsValidNodeChain(Handle<Dlg> dlg, DlgObjID id) {
    const Dlg* d = LoadDlg(dlg);
    if (d == nullptr) return false;
    Ptr<DlgNode> node;
    if (!GetFirstInChain(dlg, id, node)) return false;
    // A chain holds each node once: more steps than nodes means the forward links loop, which no valid
    // chain does.
    for (int steps = d->mNodes.GetSize(); node; --steps) {
        if (steps <= 0) return false;
        if (!Belongs(*node)) return false;
        node = d->FindNode(node->mNext.GetID());
    }
    return true;
}

template <int32_t N>
void DlgNodeChainContextCatTyped<N>::GetCriteriaStartNode(DlgNodeCriteria& criteria, Handle<Dlg>, DlgObjID) {
    FillCriteria(criteria, kCategoryFlags);
}

template <int32_t N>
void DlgNodeChainContextCatTyped<N>::GetCriteriaAfter(Handle<Dlg>, DlgObjID, DlgNodeCriteria& criteria) {
    GetCriteriaStartNode(criteria, Handle<Dlg>(), DlgObjID());
}

template <int32_t N>
void DlgNodeChainContextCatTyped<N>::GetCriteriaBefore(Handle<Dlg>, DlgObjID, DlgNodeCriteria& criteria) {
    GetCriteriaStartNode(criteria, Handle<Dlg>(), DlgObjID());
}

template class DlgNodeChainContextCatTyped<1>;
template class DlgNodeChainContextCatTyped<4>;
