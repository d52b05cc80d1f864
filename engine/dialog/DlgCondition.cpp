#include "dialog/DlgCondition.h"

#include <algorithm>

#include "dialog/DlgChild.h"
#include "dialog/DlgHeapObjPtr.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

MetaClassDescription* DlgCondition::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgCondition>::GetMetaClassDescription();
}

// Pure, with a body that makes nothing: each kind asks the dialog runtime's maker (below).
Ptr<DlgConditionInstance> DlgCondition::CreateInstance() { return nullptr; }

namespace {
// The runtime's maker of the kind, or null (noted once) while the runtime is not linked in.
Ptr<DlgConditionInstance> DlgMakeConditionInstance(DlgRuntime::ConditionInstanceMaker maker, DlgCondition* condition) {
    if (maker == nullptr) {
        DlgRuntime::NoteInstancesNotBuilt("DlgCondition::CreateInstance");
        return nullptr;
    }
    return maker(condition);
}
}  // namespace

#define DLG_CONDITION_COMMON(Kind, maker)                                                     \
    MetaClassDescription* Kind::GetMetaClassDescription() const {                             \
        return MetaClassDescription_Typed<Kind>::GetMetaClassDescription();                     \
    }                                                                                         \
    Ptr<DlgConditionInstance> Kind::CreateInstance() {                                        \
        return DlgMakeConditionInstance(DlgRuntime::sConditionInstanceMakers.maker, this);   \
    }

DLG_CONDITION_COMMON(DlgConditionRule, mpRule)
DLG_CONDITION_COMMON(DlgConditionTime, mpTime)
DLG_CONDITION_COMMON(DlgConditionInput, mpInput)

DlgConditionSet& DlgConditionSet::operator=(const DlgConditionSet& other) {
    if (this == &other) return *this;
    Clear();
    for (int i = 0; i < other.GetNumConditions(); ++i) {
        const DlgCondition* source = other.GetCondition(i);
        if (source == nullptr) continue;
        DlgCondition* copy = source->Clone();
        if (copy != nullptr && !AddCondition(copy)) delete copy;
    }
    return *this;
}

void DlgConditionSet::Clear() {
    for (int i = 0; i < mConditions.GetSize(); ++i) delete mConditions[i].get();
    mConditions.Clear(0);
}

bool DlgConditionSet::AddCondition(DlgCondition* condition) {
    if (condition == nullptr) return false;
    if (mConditions.mSize == mConditions.mCapacity && !mConditions.Resize(std::max(10, mConditions.GetSize())))
        return false;
    return mConditions.Push_Back(Ptr<DlgCondition>(condition));
}

Ptr<DlgCondition> DlgConditionSet::FindCondition(const DlgObjID& id) const {
    for (int i = 0; i < mConditions.GetSize(); ++i)
        if (mConditions[i] && mConditions[i]->GetID() == id) return mConditions[i];
    return nullptr;
}

MetaOpResult DlgConditionSet::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void* userData) {
    auto* set = static_cast<DlgConditionSet*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (set == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsRead()) {
        int32_t count = 0;
        const bool counted = ReadRecordCount(*stream, count, "a dialog condition set");
        if (set->GetNumConditions() != 0) set->Clear();
        if (!counted) return eMetaOpResultFailure;
        if (count == 0) return eMetaOpResultSuccess;
        // Every record holds at least its class symbol: a negative count, or one the rest cannot hold, is
        // damage, refused before anything is allocated.
        if (count < 0 || static_cast<uint64_t>(count) * kDlgMinStoredRecordBytes > stream->GetBytesLeftToRead()) {
            stream->Error(eMetaStreamError_Error, String("a dialog condition set's count exceeds the stream"));
            return eMetaOpResultFailure;
        }
        for (int32_t i = 0; i < count; ++i) {
            DlgCondition* condition = nullptr;
            const MetaOpResult result = ReadHeapObjPtrToBaseAsync<DlgCondition>(*stream, &condition);
            if (result != eMetaOpResultSuccess) return result;
            if (!set->AddCondition(condition)) {
                delete condition;
                return eMetaOpResultOutOfMemory;
            }
        }
        return eMetaOpResultSuccess;
    }
    if (!stream->IsWrite()) return eMetaOpResultSuccess;
    int32_t count = set->GetNumConditions();
    stream->serialize_int32(count);
    for (int i = 0; i < count; ++i) {
        const MetaOpResult result = WriteHeapObjPtrToBaseAsync<DlgCondition>(*stream, set->GetCondition(i));
        if (result != eMetaOpResultSuccess) return result;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult DlgConditionSet::MetaOperation_GenerateID(void* obj, const MetaClassDescription*,
                                                       const MetaMemberDescription*, void* userData) {
    auto* set = static_cast<DlgConditionSet*>(obj);
    if (set == nullptr) return eMetaOpResultFailure;
    MetaOpResult result = eMetaOpResultSuccess;
    for (int i = 0; i < set->GetNumConditions(); ++i) {
        DlgCondition* condition = set->GetCondition(i);
        if (condition == nullptr) continue;
        // The default walk over the condition's members: its DlgObjIDOwner base draws the new id.
        if (Meta::MetaOperation_GenerateID(const_cast<void*>(condition->GetMetaClassObjPointer()),
                                           condition->GetMetaClassDescription(), nullptr,
                                           userData) != eMetaOpResultSuccess)
            result = eMetaOpResultFailure;
    }
    return result;
}

// ---- Registration

void DlgCondition::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgCondition>(d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<DlgCondition>::GetVirtualVTable()},
                               MetaMemberSpec{MetaDescribeDetail::BaseName<DlgObjIDOwner>::value.c_str(),
                                              MetaDescribeDetail::BaseOffset<DlgCondition, DlgObjIDOwner>(), 0x30,
                                              &MetaClassDescription_Typed<DlgObjIDOwner>::GetMetaClassDescription});
}

void DlgConditionRule::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgConditionRule>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgConditionRule>::GetVirtualVTable()},
                                   META_BASE_CLASS(DlgConditionRule, DlgCondition),
                                   META_MEMBER(DlgConditionRule, mRule, 0));
}

void DlgConditionTime::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgConditionTime>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgConditionTime>::GetVirtualVTable()},
                                   META_BASE_CLASS(DlgConditionTime, DlgCondition),
                                   META_MEMBER(DlgConditionTime, mDurationClass, 0x40), MetaValue{"eTimed", eTimed},
                                   MetaValue{"eIndefinitely", eIndefinitely},
                                   META_MEMBER(DlgConditionTime, mSeconds, 0));
}

void DlgConditionInput::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgConditionInput>(d, {.mpTypedOps = MetaClassDescription_Typed<DlgConditionInput>::GetVirtualVTable()},
                                    META_BASE_CLASS(DlgConditionInput, DlgCondition));
}

void DlgConditionSet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgConditionSet>(d, {},
                                  MetaOp{eMetaOpSerializeAsync, &DlgConditionSet::MetaOperation_SerializeAsync},
                                  MetaOp{eMetaOpGenerateID, &DlgConditionSet::MetaOperation_GenerateID});
}
