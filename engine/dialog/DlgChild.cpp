#include "dialog/DlgChild.h"

#include "dialog/DlgExecutionCounts.h"
#include "dialog/DlgHeapObjPtr.h"
#include "dialog/DlgSystemSettings.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

VH_STATIC_GROUP(24) DCArray<Ptr<DlgChildClassInfo>> DlgChild::msChildClasses;

DlgChild::DlgChild(const DlgChild& other)
    : DlgChainHead(other),
      DlgObjectPropsOwner(other),
      DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(other),
      mName(other.mName),
      mParent(other.mParent) {}

MetaClassDescription* DlgChild::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgChild>::GetMetaClassDescription();
}

void DlgChild::Initialize(bool generateID) {
    if (generateID) mDlgObjID.Generate();
    UpdateSystemParents();
}

void DlgChild::GetSystemParentMatches(DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) {
    DlgSystemSettingsMatches(Ptr<DlgChild>(this), type, matches);
}

void DlgChild::ResetRuntimeState(PropertySet& state) {
    RemoveKeys(state);
    DlgExecutionCounts::ClearExecutionCount(state, GetID());
}

Ptr<DlgChildClassInfo> DlgChild::FindClassInfo(int32_t classID) {
    for (int i = 0; i < msChildClasses.GetSize(); ++i)
        if (msChildClasses[i] && msChildClasses[i]->mClassID == classID) return msChildClasses[i];
    return nullptr;
}

MetaOpResult DlgChild::MetaOperation_GetUniqueID(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                 void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<DlgObjID*>(userData) = static_cast<DlgChild*>(obj)->GetID();
    return eMetaOpResultSuccess;
}

// ---- Child sets

DlgChildSet::DlgChildSet(const DlgChildSet& other) : mParent(other.mParent) { *this = other; }

DlgChildSet& DlgChildSet::operator=(const DlgChildSet& other) {
    if (this == &other) return *this;
    Clear();
    mParent = other.mParent;
    for (int i = 0; i < other.GetNumChildren(); ++i) {
        const DlgChild* source = other.GetChild(i);
        if (source == nullptr) continue;
        DlgChild* copy = source->Clone();
        if (copy != nullptr && !AddChild(copy)) delete copy;
    }
    return *this;
}

MetaClassDescription* DlgChildSet::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgChildSet>::GetMetaClassDescription();
}

void DlgChildSet::Clear() {
    for (int i = 0; i < mChildren.GetSize(); ++i) delete mChildren[i].get();
    mChildren.Clear(0);
}

bool DlgChildSet::AddChild(DlgChild* child) {
    if (child == nullptr) return false;
    if (mChildren.mSize == mChildren.mCapacity && !mChildren.Resize(std::max(10, mChildren.GetSize()))) return false;
    return mChildren.Push_Back(Ptr<DlgChild>(child));
}

Ptr<DlgChild> DlgChildSet::FindChild(const DlgObjID& id, int* index) const {
    for (int i = 0; i < mChildren.GetSize(); ++i) {
        if (mChildren[i] && mChildren[i]->GetID() == id) {
            if (index != nullptr) *index = i;
            return mChildren[i];
        }
    }
    if (index != nullptr) *index = -1;
    return nullptr;
}

Ptr<DlgChild> DlgChildSet::FindChildWithLink(const DlgObjID& id) const {
    for (int i = 0; i < mChildren.GetSize(); ++i)
        if (mChildren[i] && mChildren[i]->mLink.GetID() == id) return mChildren[i];
    return nullptr;
}

void DlgChildSet::GetChildIDs(Set<DlgObjID, DlgObjIDLess>& ids) const {
    for (int i = 0; i < mChildren.GetSize(); ++i)
        if (mChildren[i]) ids.insert(mChildren[i]->GetID());
}

void DlgChildSet::GetChildIDs(DCArray<DlgObjID>& ids) const {
    for (int i = 0; i < mChildren.GetSize(); ++i)
        if (mChildren[i]) ids.Push_Back(mChildren[i]->GetID());
}

namespace {

// Runs `id` on the child by its concrete class (its own operation, else `fallback`).
MetaOpResult PerformOnChild(DlgChild* child, int id, MetaOperation fallback, void* userData) {
    if (child == nullptr) return eMetaOpResultSuccess;
    const MetaClassDescription* type = child->GetMetaClassDescription();
    return PerformMetaOperation(const_cast<void*>(child->GetMetaClassObjPointer()), type, nullptr, id, fallback,
                                userData);
}

MetaOpResult ReadChildSet(DlgChildSet& set, MetaStream& stream) {
    int32_t count = 0;
    if (!ReadRecordCount(stream, count, "a dialog child set")) return eMetaOpResultFailure;
    if (count == 0) return eMetaOpResultSuccess;
    // Every record holds at least its class symbol: a negative count, or one the rest cannot hold, is
    // damage, refused before anything is allocated.
    if (count < 0 || static_cast<uint64_t>(count) * kDlgMinStoredRecordBytes > stream.GetBytesLeftToRead()) {
        stream.Error(eMetaStreamError_Error, String("a dialog child set's count exceeds the stream"));
        return eMetaOpResultFailure;
    }
    if (!set.mChildren.Resize(count)) return eMetaOpResultOutOfMemory;
    // The children of a set are nearly always of one kind: its description is looked up and checked once.
    DlgRecordTypeCache childTypes;
    for (int32_t i = 0; i < count; ++i) {
        DlgChild* child = nullptr;
        const MetaOpResult result = ReadHeapObjPtrToBaseAsync<DlgChild>(stream, &child, &childTypes);
        if (result != eMetaOpResultSuccess) return result;
        if (!set.AddChild(child)) {
            delete child;
            return eMetaOpResultOutOfMemory;
        }
    }
    return eMetaOpResultSuccess;
}

}  // namespace

MetaOpResult DlgChildSet::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                       const MetaMemberDescription*, void* userData) {
    auto* set = static_cast<DlgChildSet*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (set == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsRead()) return ReadChildSet(*set, *stream);
    if (!stream->IsWrite()) return eMetaOpResultSuccess;
    int32_t count = set->GetNumChildren();
    stream->serialize_int32(count);
    for (int i = 0; i < count; ++i) {
        const MetaOpResult result = WriteHeapObjPtrToBaseAsync<DlgChild>(*stream, set->GetChild(i));
        if (result != eMetaOpResultSuccess) return result;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult DlgChildSet::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
    auto* set = static_cast<DlgChildSet*>(obj);
    if (set == nullptr) return eMetaOpResultFailure;
    MetaOpResult result = eMetaOpResultSuccess;
    for (int i = 0; i < set->GetNumChildren(); ++i)
        if (PerformOnChild(set->GetChild(i), eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, userData) !=
            eMetaOpResultSuccess)
            result = eMetaOpResultFailure;
    return result;
}

MetaOpResult DlgChildSet::MetaOperation_ObjectState(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    auto* set = static_cast<DlgChildSet*>(obj);
    if (set == nullptr) return eMetaOpResultFailure;
    for (int i = 0; i < set->GetNumChildren(); ++i)
        PerformOnChild(set->GetChild(i), eMetaOpObjectState, &Meta::MetaOperation_ObjectState, userData);
    return eMetaOpResultSuccess;
}

MetaOpResult DlgChildSet::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<DlgChildSet*>(obj);
    if (set == nullptr) return eMetaOpResultFailure;
    Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    for (int i = 0; i < set->GetNumChildren(); ++i)
        PerformOnChild(set->GetChild(i), eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, userData);
    return eMetaOpResultSuccess;
}

MetaOpResult DlgChildSet::MetaOperation_GenerateID(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<DlgChildSet*>(obj);
    if (set == nullptr) return eMetaOpResultFailure;
    Meta::MetaOperation_GenerateID(obj, type, member, userData);
    for (int i = 0; i < set->GetNumChildren(); ++i)
        PerformOnChild(set->GetChild(i), eMetaOpGenerateID, &Meta::MetaOperation_GenerateID, userData);
    return eMetaOpResultSuccess;
}
