#include "acting/ActingPaletteClass.h"

#include <utility>

#include "acting/ActingSerialize.h"
#include "foundation/math/Vector.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"

void (*ActingPaletteClass::spRemoveRuntimeStatuses)(ActingPaletteClass*) = nullptr;

namespace {

template <class T>
void SwapArrays(DCArray<T>& a, DCArray<T>& b) {
    DCArray<T> held(a);
    a = b;
    b = held;
}

}  // namespace

// The helper --------------------------------------------------------------------------------------------------

ActingPaletteGroup* ActingPaletteClassHelper::CreatePaletteGroup(ActingPaletteClass* paletteClass, const String& name) {
    auto* group = new ActingPaletteGroup();
    paletteClass->mPaletteGroupPtrs.Push_Back(Ptr<ActingPaletteGroup>(group));
    group->miUniqueID = paletteClass->GetNextUniqueID(true);
    group->mWeight = 1.0f;
    group->mName = name;
    return group;
}

ActingPaletteGroup* ActingPaletteClassHelper::CreateDefaultPaletteGroup(ActingPaletteClass* paletteClass) {
    ActingPaletteGroup* group = CreatePaletteGroup(paletteClass, String("Default"));
    paletteClass->mDefaultPaletteGroupID = group->miUniqueID;
    return group;
}

// Life ------------------------------------------------------------------------------------------------------

ActingPaletteClass::ActingPaletteClass() { ActingPaletteClassHelper::CreateDefaultPaletteGroup(this); }

ActingPaletteClass::ActingPaletteClass(const ActingPaletteClass& other)
    : UID::Generator(other),
      UID::Owner(other),
      ActingOverridablePropOwner(other),
      mName(other.mName),
      mAlternateNames(other.mAlternateNames),
      mDefaultPaletteGroupID(other.mDefaultPaletteGroupID),
      mRandomPaletteGroupID(other.mRandomPaletteGroupID),
      mFlags(other.mFlags),
      mInstantChange(other.mInstantChange) {
    for (int i = 0; i < other.mPaletteGroupPtrs.GetSize(); ++i)
        mPaletteGroupPtrs.Push_Back(Ptr<ActingPaletteGroup>(new ActingPaletteGroup(*other.mPaletteGroupPtrs[i])));
    for (int i = 0; i < other.mPalettePtrs.GetSize(); ++i) {
        auto* palette = new ActingPalette(*other.mPalettePtrs[i]);
        palette->SetRuntimePropertyParent(GetOverridableValuesHandle());
        mPalettePtrs.Push_Back(Ptr<ActingPalette>(palette));
    }
}

ActingPaletteClass& ActingPaletteClass::operator=(const ActingPaletteClass& other) {
    if (this == &other) return *this;
    ActingPaletteClass copy(other);
    SwapContents(copy);
    return *this;
}

ActingPaletteClass::~ActingPaletteClass() {
    if (spRemoveRuntimeStatuses != nullptr) spRemoveRuntimeStatuses(this);
    RemoveAllPalettes();
    DeleteGroups();
}

void ActingPaletteClass::DeleteGroups() {
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i) delete mPaletteGroupPtrs[i].get();
    mPaletteGroupPtrs.Clear(0);
}

MetaClassDescription* ActingPaletteClass::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<ActingPaletteClass>::GetMetaClassDescription();
}

// Groups -----------------------------------------------------------------------------------------------------

ActingPaletteGroup* ActingPaletteClass::AddActingPaletteGroup(const String& name) {
    if (!name.empty()) return ActingPaletteClassHelper::CreatePaletteGroup(this, name);
    for (int n = 1;; ++n) {
        const String candidate = String::Format("New Group %d", n);
        if (FindActingPaletteGroup(candidate) == nullptr) return ActingPaletteClassHelper::CreatePaletteGroup(this, candidate);
    }
}

void ActingPaletteClass::RemoveActingPaletteGroup(int32_t id, bool deletePalettes) {
    if (id == mDefaultPaletteGroupID) return;
    ActingPaletteGroup* fallback = GetDefaultActingPaletteGroup();
    for (int i = mPalettePtrs.GetSize() - 1; i >= 0; --i) {
        ActingPalette* palette = mPalettePtrs[i].get();
        if (palette->mGroupMembershipUID != id) continue;
        if (deletePalettes) {
            delete palette;
            mPalettePtrs.DoRemoveElement(i);
        } else if (fallback != nullptr) {
            palette->mGroupMembershipUID = fallback->miUniqueID;
        }
    }
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i) {
        if (mPaletteGroupPtrs[i]->miUniqueID != id) continue;
        delete mPaletteGroupPtrs[i].get();
        mPaletteGroupPtrs.DoRemoveElement(i);
        break;
    }
}

ActingPaletteGroup* ActingPaletteClass::FindActingPaletteGroup(int32_t id) const {
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i)
        if (mPaletteGroupPtrs[i]->miUniqueID == id) return mPaletteGroupPtrs[i].get();
    return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::FindActingPaletteGroup(const String& name) const {
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i)
        if (mPaletteGroupPtrs[i]->mName.IsEquivalentTo(name)) return mPaletteGroupPtrs[i].get();
    return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::GetDefaultActingPaletteGroup() const {
    if (ActingPaletteGroup* group = FindActingPaletteGroup(mDefaultPaletteGroupID)) return group;
    return mPaletteGroupPtrs.GetSize() > 0 ? mPaletteGroupPtrs[0].get() : nullptr;
}

bool ActingPaletteClass::SetDefaultActingPaletteGroup(int32_t id) {
    if (FindActingPaletteGroup(id) == nullptr) return false;
    mDefaultPaletteGroupID = id;
    return true;
}

ActingPaletteGroup* ActingPaletteClass::GetRandomActingPaletteGroup(bool keep) {
    if (mRandomPaletteGroupID == UID::Generator::UninitUID() && mPaletteGroupPtrs.GetSize() > 0) {
        float sum = 0.0f;
        for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i) sum += mPaletteGroupPtrs[i]->mWeight;
        const float scale = sum * 2.3283064e-10f;
        const float x = scale * static_cast<float>(Random::Global::gtRand.Xor128());
        const ActingPaletteGroup* chosen = mPaletteGroupPtrs[0].get();
        float total = 0.0f;
        for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i) {
            total += mPaletteGroupPtrs[i]->mWeight;
            if (x < total - 1e-6f || total == x) {
                chosen = mPaletteGroupPtrs[i].get();
                break;
            }
        }
        mRandomPaletteGroupID = chosen->miUniqueID;
    }
    ActingPaletteGroup* result = FindActingPaletteGroup(mRandomPaletteGroupID);
    if (!keep) mRandomPaletteGroupID = UID::Generator::UninitUID();
    return result;
}

// Palettes ---------------------------------------------------------------------------------------------------

ActingPalette* ActingPaletteClass::AddPalette() {
    auto* palette = new ActingPalette(mDefaultPaletteGroupID);
    mPalettePtrs.Push_Back(Ptr<ActingPalette>(palette));
    palette->miUniqueID = GetNextUniqueID(true);
    palette->SetRuntimePropertyParent(GetOverridableValuesHandle());
    return palette;
}

void ActingPaletteClass::RemovePalette(int32_t id) {
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i) {
        if (mPalettePtrs[i]->miUniqueID != id) continue;
        delete mPalettePtrs[i].get();
        mPalettePtrs.DoRemoveElement(i);
        return;
    }
}

void ActingPaletteClass::RemoveAllPalettes() {
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i) delete mPalettePtrs[i].get();
    mPalettePtrs.Clear(0);
}

ActingPalette* ActingPaletteClass::FindPalette(int32_t id) const {
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i)
        if (mPalettePtrs[i]->miUniqueID == id) return mPalettePtrs[i].get();
    return nullptr;
}

void ActingPaletteClass::GetPalettes(DCArray<Ptr<ActingPalette>>& out, int32_t groupId) const {
    out.Clear(0);
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i)
        if (mPalettePtrs[i]->mGroupMembershipUID == groupId) out.Push_Back(mPalettePtrs[i]);
}

bool ActingPaletteClass::HasNonEmptyPalette() const {
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i)
        if (mPalettePtrs[i]->HasValidEntries()) return true;
    return false;
}

// Copy -------------------------------------------------------------------------------------------------------

void ActingPaletteClass::DuplicateSelf(ActingPaletteClass& target, UID::Generator& guideIds, Handle<PropertySet> props,
                                       const MergeInGuideInfo* mergeInfo) const {
    if (&target == this) return;
    // 1. The values.
    ActingOverridablePropOwner::DuplicateSelf(target, props);
    // 2. The groups, with their ids.
    target.DeleteGroups();
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i) {
        const ActingPaletteGroup* source = mPaletteGroupPtrs[i].get();
        ActingPaletteGroup* group = ActingPaletteClassHelper::CreatePaletteGroup(&target, source->mName);
        *group = *source;
    }
    // 3. Counter, default group, names.
    target.miNextUniqueID = miNextUniqueID;
    target.mDefaultPaletteGroupID = mDefaultPaletteGroupID;
    target.mAlternateNames = mAlternateNames;
    target.mName = mName;
    // 4. The palettes, with their ids.
    target.RemoveAllPalettes();
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i) {
        const ActingPalette* source = mPalettePtrs[i].get();
        ActingPalette* palette = target.AddPalette();
        source->DuplicateSelf(*palette, target, target.GetOverridableValuesHandle(), mergeInfo);
        palette->miUniqueID = source->miUniqueID;
    }
    // 5. A fresh id in the other guide.
    target.miUniqueID = guideIds.GetNextUniqueID(true);
}

void ActingPaletteClass::SwapContents(ActingPaletteClass& other) {
    std::swap(miNextUniqueID, other.miNextUniqueID);
    std::swap(miUniqueID, other.miUniqueID);
    std::swap(mSerializationFlags, other.mSerializationFlags);
    std::swap(mpOverridableValues, other.mpOverridableValues);
    std::swap(mhRuntimePropertyParent, other.mhRuntimePropertyParent);
    std::swap(mName, other.mName);
    SwapArrays(mPalettePtrs, other.mPalettePtrs);
    SwapArrays(mPaletteGroupPtrs, other.mPaletteGroupPtrs);
    SwapArrays(mAlternateNames, other.mAlternateNames);
    std::swap(mDefaultPaletteGroupID, other.mDefaultPaletteGroupID);
    std::swap(mRandomPaletteGroupID, other.mRandomPaletteGroupID);
    std::swap(mFlags, other.mFlags);
    std::swap(mInstantChange, other.mInstantChange);
}

// Stored form ------------------------------------------------------------------------------------------------

MetaOpResult ActingPaletteClass::ReadOrWrite(MetaStream& stream, const MetaClassDescription* type,
                                             const MetaMemberDescription* member) {
    const bool reading = stream.IsRead();
    // 1. Preparation.
    if (stream.IsWrite()) mFlags.mFlags |= eStored;
    if (reading) {
        DeleteGroups();
        mDefaultPaletteGroupID = UID::Generator::UninitUID();
    }
    // 2. The class's own members. A read that ran past the data, or that the stream reported damaged, is no
    // class.
    const MetaStream::ReadMark mark = stream.MarkRead();
    auto damaged = [&](const char* what) { return reading && stream.ReadFailedSince(mark, what); };
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(this, type, member, &stream);
    if (members != eMetaOpResultSuccess) return members;
    if (damaged("an acting palette class's members")) return eMetaOpResultFailure;
    mFlags.mFlags |= eStored;
    if (!reading && !stream.IsWrite()) return eMetaOpResultSuccess;

    const MetaClassDescription* paletteType = MetaClassDescription_Typed<ActingPalette>::GetMetaClassDescription();
    const MetaClassDescription* groupType = MetaClassDescription_Typed<ActingPaletteGroup>::GetMetaClassDescription();
    // 3, 4. The palettes.
    int32_t count = mPalettePtrs.GetSize();
    if (!ActingSerialize::SerializeInt(stream, count, "an acting palette class's palette count"))
        return eMetaOpResultFailure;
    if (reading) {
        if (!ActingSerialize::CountFits(stream, count, kMinStoredPaletteBytes, "acting palette")) return eMetaOpResultFailure;
        const int32_t saved = GetNextUniqueID(true);
        for (int32_t i = 0; i < count; ++i) {
            ActingPalette* palette = AddPalette();
            const MetaOpResult result = PerformMetaOperation(palette, paletteType, nullptr, eMetaOpSerializeAsync,
                                                             &Meta::MetaOperation_SerializeAsync, &stream);
            if (result != eMetaOpResultSuccess) return result;
            if (damaged("an acting palette")) return eMetaOpResultFailure;
        }
        miNextUniqueID = saved;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const MetaOpResult result = PerformMetaOperation(mPalettePtrs[i].get(), paletteType, nullptr,
                                                             eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                                             &stream);
            if (result != eMetaOpResultSuccess) return result;
        }
    }
    // 5. The groups.
    count = mPaletteGroupPtrs.GetSize();
    if (!ActingSerialize::SerializeInt(stream, count, "an acting palette class's group count"))
        return eMetaOpResultFailure;
    if (reading) {
        if (!ActingSerialize::CountFits(stream, count, ActingPaletteGroup::kMinStoredGroupBytes, "acting palette group"))
            return eMetaOpResultFailure;
        const int32_t saved = GetNextUniqueID(true);
        for (int32_t i = 0; i < count; ++i) {
            ActingPaletteGroup* group = AddActingPaletteGroup(String());
            const MetaOpResult result = PerformMetaOperation(group, groupType, nullptr, eMetaOpSerializeAsync,
                                                             &Meta::MetaOperation_SerializeAsync, &stream);
            if (result != eMetaOpResultSuccess) return result;
            if (damaged("an acting palette group")) return eMetaOpResultFailure;
        }
        miNextUniqueID = saved;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const MetaOpResult result = PerformMetaOperation(mPaletteGroupPtrs[i].get(), groupType, nullptr,
                                                             eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                                             &stream);
            if (result != eMetaOpResultSuccess) return result;
        }
    }
    // 6. Repairs.
    bool changed = false;
    if (mPaletteGroupPtrs.GetSize() == 0) {
        ActingPaletteClassHelper::CreateDefaultPaletteGroup(this);
        changed = true;
    }
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i) {
        if (mPalettePtrs[i]->miUniqueID >= 1) continue;
        mPalettePtrs[i]->miUniqueID = GetNextUniqueID(true);
        changed = true;
    }
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i) {
        if (mPaletteGroupPtrs[i]->miUniqueID >= 1) continue;
        mPaletteGroupPtrs[i]->miUniqueID = GetNextUniqueID(true);
        changed = true;
    }
    if (mPaletteGroupPtrs.GetSize() > 0 && FindActingPaletteGroup(mDefaultPaletteGroupID) == nullptr) {
        mDefaultPaletteGroupID = mPaletteGroupPtrs[0]->miUniqueID;
        changed = true;
    }
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i) {
        if (FindActingPaletteGroup(mPalettePtrs[i]->mGroupMembershipUID) != nullptr) continue;
        mPalettePtrs[i]->mGroupMembershipUID = mDefaultPaletteGroupID;
        changed = true;
    }
    // 7.
    if (changed) ActingSerialize::MarkChanged(stream);
    return eMetaOpResultSuccess;
}

MetaOpResult ActingPaletteClass::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                              const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<ActingPaletteClass*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (!stream->IsRead()) return self->ReadOrWrite(*stream, type, member);
    // A read goes into a fresh class, so that a failed one leaves this class as it was. The palettes this
    // class holds already stay, ahead of those read.
    ActingPaletteClass fresh;
    fresh.mhRuntimePropertyParent = self->mhRuntimePropertyParent;
    const MetaOpResult result = fresh.ReadOrWrite(*stream, type, member);
    if (result != eMetaOpResultSuccess) return result;
    if (self->mPalettePtrs.GetSize() > 0) {
        DCArray<Ptr<ActingPalette>> palettes;
        SwapArrays(palettes, self->mPalettePtrs);
        for (int i = 0; i < fresh.mPalettePtrs.GetSize(); ++i) palettes.Push_Back(fresh.mPalettePtrs[i]);
        SwapArrays(fresh.mPalettePtrs, palettes);
        Handle<PropertySet> values = fresh.GetOverridableValuesHandle();
        for (int i = 0; i < fresh.mPalettePtrs.GetSize(); ++i) {
            ActingPalette* palette = fresh.mPalettePtrs[i].get();
            if (fresh.FindActingPaletteGroup(palette->mGroupMembershipUID) == nullptr)
                palette->mGroupMembershipUID = fresh.mDefaultPaletteGroupID;
            palette->SetRuntimePropertyParent(values);
        }
    }
    self->SwapContents(fresh);
    return eMetaOpResultSuccess;
}

MetaOpResult ActingPaletteClass::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                             const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<ActingPaletteClass*>(obj);
    if (self == nullptr) return eMetaOpResultFailure;
    const MetaOpResult result = ActingOverridablePropOwner::MetaOperation_SerializeMain(
        static_cast<ActingOverridablePropOwner*>(self),
        MetaClassDescription_Typed<ActingOverridablePropOwner>::GetMetaClassDescription(), member, userData);
    for (int i = 0; i < self->mPalettePtrs.GetSize(); ++i) {
        ActingPalette* palette = self->mPalettePtrs[i].get();
        PerformMetaOperation(palette, palette->GetMetaClassDescription(), nullptr, eMetaOpSerializeMain,
                             &Meta::MetaOperation_SerializeMain, userData);
        palette->SetRuntimePropertyParent(self->GetOverridableValuesHandle());
    }
    return result;
}

template <class T>
MetaOpResult PerformMeta_LoadDependantResources(T* object) {
    const MetaClassDescription* type;
    if constexpr (std::is_same_v<T, ActingPalette>)
        type = object->GetMetaClassDescription();
    else
        type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    const MetaOpResult result =
        PerformMetaOperation(object, type, nullptr, eMetaOpLoadDependentResources, nullptr, nullptr);
    if (result == eMetaOpResultFailure) {
        String name;
        if (PerformMetaOperation(object, type, nullptr, eMetaOpGetObjectName, &Meta::MetaOperation_GetObjectName,
                                 &name) == eMetaOpResultSuccess)
            Console_Printf("\"%s\": Failed to load all dependant resources.\n", name.c_str());
    }
    return result;
}

template MetaOpResult PerformMeta_LoadDependantResources<AnimOrChore>(AnimOrChore* object);
template MetaOpResult PerformMeta_LoadDependantResources<ActingPalette>(ActingPalette* object);

MetaOpResult ActingPaletteClass::MetaOperation_LoadDependentResources(void* obj, const MetaClassDescription*,
                                                                      const MetaMemberDescription*, void*) {
    auto* self = static_cast<ActingPaletteClass*>(obj);
    if (self == nullptr) return eMetaOpResultFailure;
    for (int i = 0; i < self->mPaletteGroupPtrs.GetSize(); ++i) {
        ActingPaletteGroup* group = self->mPaletteGroupPtrs[i].get();
        PerformMeta_LoadDependantResources(&group->mIdle);
        PerformMeta_LoadDependantResources(&group->mTransitionIn);
        PerformMeta_LoadDependantResources(&group->mTransitionOut);
        for (ActingPaletteGroup::ActingPaletteTransition& transition : group->mTransitions)
            PerformMeta_LoadDependantResources(&transition.mTransitionIn);
    }
    bool all = true;
    for (int i = 0; i < self->mPalettePtrs.GetSize(); ++i)
        if (PerformMeta_LoadDependantResources(self->mPalettePtrs[i].get()) != eMetaOpResultSuccess) all = false;
    return all ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

void ActingPaletteClass::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActingPaletteClass>(
        d, {.mpTypedOps = MetaClassDescription_Typed<ActingPaletteClass>::GetVirtualVTable()},
        META_BASE_CLASS(ActingPaletteClass, UID::Generator), META_BASE_CLASS(ActingPaletteClass, UID::Owner),
        META_BASE_CLASS(ActingPaletteClass, ActingOverridablePropOwner), META_MEMBER(ActingPaletteClass, mName, 0x20),
        META_MEMBER(ActingPaletteClass, mPalettePtrs, 0x21), META_MEMBER(ActingPaletteClass, mPaletteGroupPtrs, 0x21),
        META_MEMBER(ActingPaletteClass, mAlternateNames, 0),
        META_MEMBER(ActingPaletteClass, mDefaultPaletteGroupID, 0x20), META_MEMBER(ActingPaletteClass, mFlags, 0x20),
        META_MEMBER(ActingPaletteClass, mInstantChange, 0x20),
        MetaOp{eMetaOpLoadDependentResources, &ActingPaletteClass::MetaOperation_LoadDependentResources},
        MetaOp{eMetaOpSerializeAsync, &ActingPaletteClass::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &ActingPaletteClass::MetaOperation_SerializeMain});
}
