#include "dialog/DlgNode.h"

#include <algorithm>

#include "dialog/DlgChild.h"
#include "dialog/DlgExecutionCounts.h"
#include "dialog/DlgSystemSettings.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "stream/MetaStream.h"

VH_STATIC_GROUP(24) DCArray<Ptr<DlgNodeClassInfo>> DlgNode::msNodeClasses;

DlgNode::DlgNode(int32_t chainContextType)
    : mPrev(DlgObjID::msNULL, chainContextType),
      mNext(DlgObjID::msNULL, chainContextType),
      mChainContextTypeID(chainContextType) {}

DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(other),
      DlgObjIDOwner(other),
      DlgObjectPropsOwner(other),
      DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(other),
      TaskOwner(other),
      mPrev(other.mPrev),
      mNext(other.mNext),
      mName(other.mName),
      mFlags(other.mFlags),
      mChainContextTypeID(other.mChainContextTypeID) {}

DlgNode::~DlgNode() = default;

void DlgNode::Initialize() {
    if (mChainContextTypeID == DlgConstants::eCCUnspecified) {
        const int32_t flags = GetClassFlags();
        if ((flags & kClassAction) != 0)
            SetChainContextTypeID(DlgConstants::eCCAction);
        else if ((flags & kClassData) != 0)
            SetChainContextTypeID(DlgConstants::eCCData);
    }
    UpdateSystemParents();
}

int32_t DlgNode::GetClassFlags() const {
    static int32_t flags = 0;
    return flags;
}

void DlgNode::GetSystemParentMatches(DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) {
    DlgSystemSettingsMatches(Ptr<DlgNode>(this), type, matches);
}

int DlgNode::GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>&) const { return 0; }

Ptr<DlgChildSet> DlgNode::GetPrimaryChildSet() { return nullptr; }

MetaClassDescription* DlgNode::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgNode>::GetMetaClassDescription();
}

void DlgNode::SetChainContextTypeID(int32_t type) {
    mChainContextTypeID = type;
    mPrev.mRequiredCCType = type;
    mNext.mRequiredCCType = type;
}

bool DlgNode::MatchChainContextTypeID(int32_t type) {
    if (mChainContextTypeID != DlgConstants::eCCUnspecified) return mChainContextTypeID == type;
    SetChainContextTypeID(type);
    return true;
}

DlgObjID DlgNode::GetPrevChainHeadID() const {
    return (mFlags.mFlags & kPrevIsChainHead) != 0 ? mPrev.GetID() : DlgObjID::msNULL;
}

void DlgNode::RegisterChildSet(const Symbol& key, Ptr<DlgChildSet> set) { mChildSets[key] = set; }

void DlgNode::UnregisterChildSet(const Symbol& key) {
    const auto it = mChildSets.find(key);
    if (it != mChildSets.end()) mChildSets.erase(it);
}

int DlgNode::GetChildSets(Set<Ptr<DlgChildSet>>& sets) const {
    for (const auto& entry : mChildSets) sets.insert(entry.second);
    return static_cast<int>(mChildSets.size());
}

bool DlgNode::HasChildren() const {
    for (const auto& entry : mChildSets)
        if (entry.second && entry.second->GetNumChildren() > 0) return true;
    return false;
}

Ptr<DlgChildSet> DlgNode::FindChildSet(const MetaClassDescription* childType) const {
    for (const auto& entry : mChildSets)
        if (entry.second && entry.second->GetChildDesc() == childType) return entry.second;
    return nullptr;
}

Ptr<DlgChildSet> DlgNode::FindChildSetWithChild(const DlgObjID& childID, Symbol& key, int* index) const {
    key = Symbol::EmptySymbol;
    if (index != nullptr) *index = -1;
    for (const auto& entry : mChildSets) {
        if (!entry.second) continue;
        if (entry.second->FindChild(childID, index)) {
            key = entry.first;
            return entry.second;
        }
    }
    return nullptr;
}

bool DlgNode::FindChildren(Set<Ptr<DlgChild>>& children) const {
    bool found = false;
    for (const auto& entry : mChildSets) {
        if (!entry.second) continue;
        for (int i = 0; i < entry.second->GetNumChildren(); ++i) {
            children.insert(entry.second->GetChild(i));
            found = true;
        }
    }
    return found;
}

Ptr<DlgChild> DlgNode::FindChild(const Symbol& name) const {
    for (const auto& entry : mChildSets) {
        if (!entry.second) continue;
        for (int i = 0; i < entry.second->GetNumChildren(); ++i) {
            DlgChild* child = entry.second->GetChild(i);
            if (child != nullptr && child->mName == name) return child;
        }
    }
    return nullptr;
}

int DlgNode::GetLinks(DCArray<DlgObjID>& ids) const {
    int appended = 0;
    DCArray<Ptr<DlgChildSet>> sets;
    const int reported = GetOrderedChildSets(sets);
    const int count = std::min(reported, sets.GetSize());
    for (int s = 0; s < count; ++s) {
        if (!sets[s]) continue;
        for (int i = 0; i < sets[s]->GetNumChildren(); ++i) {
            const DlgObjID& target = sets[s]->GetChild(i)->mLink.GetID();
            if (target.IsNull()) continue;
            ids.Push_Back(target);
            ++appended;
        }
    }
    if (!mNext.GetID().IsNull()) {
        ids.Push_Back(mNext.GetID());
        ++appended;
    }
    return appended;
}

int DlgNode::GetIDs(DCArray<DlgObjID>& ids, bool includeSelf) const {
    const int before = ids.GetSize();
    if (includeSelf) ids.Push_Back(GetID());
    for (const auto& entry : mChildSets)
        if (entry.second) entry.second->GetChildIDs(ids);
    return ids.GetSize() - before;
}

void DlgNode::SetChildSetParent() {
    for (auto& entry : mChildSets)
        if (entry.second) entry.second->mParent = DlgNodeLink(GetID(), DlgConstants::eCCUnspecified);
}

void DlgNode::ResetRuntimeState(PropertySet& state) {
    RemoveKeys(state);
    DlgExecutionCounts::ClearExecutionCount(state, GetID());
}

Ptr<DlgNodeClassInfo> DlgNode::FindClassInfo(int32_t classID) {
    // Filled on the main thread when the manager starts; a miss is not kept.
    static Map<int32_t, Ptr<DlgNodeClassInfo>> cache;
    const auto cached = cache.find(classID);
    if (cached != cache.end()) return cached->second;
    for (int i = 0; i < msNodeClasses.GetSize(); ++i) {
        if (msNodeClasses[i] && msNodeClasses[i]->mClassID == classID) {
            cache[classID] = msNodeClasses[i];
            return msNodeClasses[i];
        }
    }
    return nullptr;
}

Ptr<DlgNodeClassInfo> DlgNode::FindClassInfo(const Symbol& name) {
    for (int i = 0; i < msNodeClasses.GetSize(); ++i)
        if (msNodeClasses[i] && msNodeClasses[i]->mName == name) return msNodeClasses[i];
    return nullptr;
}

void DlgNode::Shutdown() {
    msNodeClasses.Clear(0);
    msNodeClasses.Resize(-msNodeClasses.mCapacity);
}

namespace {
template <class Info>
int AppendToRegistry(DCArray<Ptr<Info>>& registry, Info* info) {
    if (registry.mSize == registry.mCapacity && !registry.Resize(std::max(10, registry.GetSize())))
        return registry.GetSize();
    registry.Push_Back(Ptr<Info>(info));
    return registry.GetSize();
}
}  // namespace

int DlgNode::AppendClass(DlgNodeClassInfo* info) { return AppendToRegistry(msNodeClasses, info); }

int DlgChild::AppendClass(DlgChildClassInfo* info) { return AppendToRegistry(msChildClasses, info); }

MetaOpResult DlgNode::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result =
        Meta::SerializeAsyncMembers(obj, type, member, static_cast<MetaStream*>(userData));
    return result == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

namespace {

// The main pass of a node or a child as its default walk does it. Of their members only the visibility
// conditions (which serve their rule) and the props have a main pass (a test holds the others to that): a
// reader skips the walk when neither has anything to do, as for nearly every object of a graph.
MetaOpResult DlgOwnerMainPass(void* obj, const DlgVisibilityConditionsOwner& conditions,
                              const DlgObjectPropsOwner& props, const MetaClassDescription* type,
                              const MetaMemberDescription* member, void* userData) {
    const auto* stream = static_cast<const MetaStream*>(userData);
    if (stream != nullptr && stream->IsRead() && !conditions.mVisCond.HasVisRule(false) &&
        props.ReadMainPassChangesNothing(stream))
        return eMetaOpResultSuccess;
    return Meta::MetaOperation_SerializeMain(obj, type, member, userData);
}

}  // namespace

bool DlgNode::ReadMainPassSkips(const MetaStream* stream) const {
    return stream != nullptr && stream->IsRead() && MainPassOwnMembersChangeNothing() &&
           ReadMainPassChangesNothing(stream);
}

bool DlgNode::KindMainPassIsNodeBase(const MetaClassDescription* kind) {
    const MetaClassDescription* base = MetaClassDescription_Typed<DlgNode>::GetMetaClassDescription();
    if (kind == nullptr || kind->GetOperationSpecialization(eMetaOpSerializeMain) != nullptr) return false;
    for (const MetaMemberDescription* m = kind->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        const MetaClassDescription* type = m->mpMemberType;
        if (type == base) continue;
        if (type->GetOperationSpecialization(eMetaOpSerializeMain) != nullptr || Meta::MembersHaveSerializeMain(type))
            return false;
    }
    return true;
}

MetaOpResult DlgNode::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData) {
    auto* node = static_cast<DlgNode*>(obj);
    if (node == nullptr) return eMetaOpResultFailure;
    return DlgOwnerMainPass(obj, *node, *node, type, member, userData);
}

MetaOpResult DlgChild::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription* member, void* userData) {
    auto* child = static_cast<DlgChild*>(obj);
    if (child == nullptr) return eMetaOpResultFailure;
    return DlgOwnerMainPass(obj, *child, *child, type, member, userData);
}

MetaClassDescription* DlgNodeLink::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgNodeLink>::GetMetaClassDescription();
}

MetaOpResult DlgNodeLink::MetaOperation_GenerateID(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                   void*) {
    return eMetaOpResultSuccess;
}

MetaClassDescription* DlgChainHead::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgChainHead>::GetMetaClassDescription();
}
