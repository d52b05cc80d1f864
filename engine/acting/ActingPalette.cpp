#include "acting/ActingPalette.h"

#include <vector>

#include "acting/Acting.h"
#include "acting/ActingSerialize.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/EngineProperties.h"

// ActingResource ---------------------------------------------------------------------------------------------

MetaClassDescription* ActingResource::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<ActingResource>::GetMetaClassDescription();
}

void ActingResource::DuplicateSelf(ActingResource& target, Handle<PropertySet> newParent,
                                   const MergeInGuideInfo*) const {
    ActingOverridablePropOwner::DuplicateSelf(target, newParent);
    target.mResource = mResource;
}

void ActingResource::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActingResource>(d, {.mpTypedOps = MetaClassDescription_Typed<ActingResource>::GetVirtualVTable()},
                                 META_BASE_CLASS(ActingResource, ActingOverridablePropOwner),
                                 META_MEMBER(ActingResource, mResource, 0));
}

// ActingPalette ----------------------------------------------------------------------------------------------

ActingPalette::ActingPalette() { Init(); }

ActingPalette::ActingPalette(int32_t groupMembershipUID) {
    Init();
    mGroupMembershipUID = groupMembershipUID;
}

ActingPalette::ActingPalette(const ActingPalette& other)
    : ActingOverridablePropOwner(other),
      UID::Owner(other),
      mTimeBetweenActions(other.mTimeBetweenActions),
      mName(other.mName),
      mFirstActionDelayRange(other.mFirstActionDelayRange),
      mSpilloutBufPreRange(other.mSpilloutBufPreRange),
      mSpilloutBufPostRange(other.mSpilloutBufPostRange),
      mLatestStartOffsetRange(other.mLatestStartOffsetRange),
      mFirstActionEndRel(other.mFirstActionEndRel),
      mEndOffsetRel(other.mEndOffsetRel),
      mLatestStartOffsetRel(other.mLatestStartOffsetRel),
      mLastShuffleIndex(other.mLastShuffleIndex),
      mActiveDuring(other.mActiveDuring),
      mGroupMembershipUID(other.mGroupMembershipUID),
      mFlags(other.mFlags),
      mOverrunAllowed(other.mOverrunAllowed),
      mMoodOverrunAllowed(other.mMoodOverrunAllowed),
      mDisableAct(other.mDisableAct),
      mJunket(other.mJunket) {
    // Copies of the resources, each parented to this palette rather than to the source.
    for (int i = 0; i < other.mResourcePtrs.GetSize(); ++i) {
        auto* copy = new ActingResource(*other.mResourcePtrs[i]);
        copy->SetRuntimePropertyParent(GetOverridableValuesHandle());
        mResourcePtrs.Push_Back(copy);
    }
}

ActingPalette::~ActingPalette() { DeleteResources(); }

void ActingPalette::DeleteResources() {
    for (int i = 0; i < mResourcePtrs.GetSize(); ++i) delete mResourcePtrs[i];
    mResourcePtrs.Clear(0);
}

MetaClassDescription* ActingPalette::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<ActingPalette>::GetMetaClassDescription();
}

void ActingPalette::Init() {
    mTimeBetweenActions = TRange<float>(2.0f, 10.0f);
    mName = "please enter palette name";
    mFirstActionDelayRange = TRange<float>(0.0f, 0.0f);
    mSpilloutBufPreRange = TRange<float>(0.0f, 0.0f);
    mSpilloutBufPostRange = TRange<float>(0.0f, 0.0f);
    mLatestStartOffsetRange = TRange<float>(0.0f, 0.0f);
    mFirstActionEndRel.mVal = beginning;
    mEndOffsetRel.mVal = langres;
    mLatestStartOffsetRel.mVal = langres;
    mLastShuffleIndex = -1;
    mActiveDuring.mVal = talking;
    mOverrunAllowed.mVal = disallowed;
    mMoodOverrunAllowed.mVal = disallowed;
    mDisableAct = false;
    mJunket = 1;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) {
        prefs->GetKeyValue<float>(Acting::kTalkingDefaultMinInitialDelayKey, mFirstActionDelayRange.min);
        prefs->GetKeyValue<float>(Acting::kTalkingDefaultMaxInitialDelayKey, mFirstActionDelayRange.max);
    }
}

ActingResource* ActingPalette::AddResource(const Symbol& name, const MetaClassDescription* type) {
    Handle<PropertySet> parent = GetOverridableValuesHandle();
    auto* resource = new ActingResource(parent);
    mResourcePtrs.Push_Back(resource);
    resource->mResource.SetFileName(ResourceAddress(name), type);
    return resource;
}

void ActingPalette::RemoveResource(const Symbol& name) {
    for (int i = mResourcePtrs.GetSize() - 1; i >= 0; --i) {
        if (mResourcePtrs[i]->mResource.GetName() != name) continue;
        delete mResourcePtrs[i];
        mResourcePtrs.DoRemoveElement(i);
    }
}

bool ActingPalette::HasResource(const Symbol& name) const { return FindResource(name) != nullptr; }

ActingResource* ActingPalette::FindResource(const Symbol& name) const {
    for (int i = 0; i < mResourcePtrs.GetSize(); ++i)
        if (mResourcePtrs[i]->mResource.GetName() == name) return mResourcePtrs[i];
    return nullptr;
}

bool ActingPalette::HasValidEntries() const {
    for (int i = 0; i < mResourcePtrs.GetSize(); ++i)
        if (static_cast<bool>(mResourcePtrs[i]->mResource)) return true;
    return false;
}

int ActingPalette::GetShuffledIndex() {
    const int count = mResourcePtrs.GetSize();
    // No resource to pick (and no cycle that could ever end).
    if (count == 0) return -1;
    std::vector<int> open;
    open.reserve(static_cast<size_t>(count));
    for (int attempt = 0; attempt < 2; ++attempt) {
        open.clear();
        for (int i = 0; i < count; ++i)
            if ((mResourcePtrs[i]->mShuffleFlags & 1) == 0) open.push_back(i);
        // A new cycle never starts with the resource picked last.
        if (static_cast<int>(open.size()) == count && count >= 2)
            std::erase(open, mLastShuffleIndex);
        if (!open.empty())
            return open[Random::Global::gtRand.Xor128() % static_cast<uint32_t>(open.size())];
        ShuffleReset();
    }
    return -1;
}

void ActingPalette::MarkShuffleIndex(int index) {
    if (index < 0 || index >= mResourcePtrs.GetSize()) return;
    mResourcePtrs[index]->mShuffleFlags |= 1;
    mLastShuffleIndex = index;
}

void ActingPalette::ShuffleReset() {
    for (int i = 0; i < mResourcePtrs.GetSize(); ++i) mResourcePtrs[i]->mShuffleFlags &= ~1;
}

void ActingPalette::ResetFirstActionDelay(EnumActiveDuring mode) {
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return;
    TRange<float> range(0.0f, 0.0f);
    switch (mode.mVal) {
        case always:
            prefs->GetKeyValue<float>(Acting::kAlwaysDefaultMinInitialDelayKey, range.min);
            prefs->GetKeyValue<float>(Acting::kAlwaysDefaultMaxInitialDelayKey, range.max);
            break;
        case talking:
            prefs->GetKeyValue<float>(Acting::kTalkingDefaultMinInitialDelayKey, range.min);
            prefs->GetKeyValue<float>(Acting::kTalkingDefaultMaxInitialDelayKey, range.max);
            break;
        case listening:
            prefs->GetKeyValue<float>(Acting::kListeningDefaultMinInitialDelayKey, range.min);
            prefs->GetKeyValue<float>(Acting::kListeningDefaultMaxInitialDelayKey, range.max);
            break;
        default:
            break;
    }
    mFirstActionDelayRange = range;
}

void ActingPalette::DuplicateSelf(ActingPalette& target, UID::Generator& ids, Handle<PropertySet> newParent,
                                  const MergeInGuideInfo*) const {
    if (&target == this) return;
    ActingOverridablePropOwner::DuplicateSelf(target, newParent);
    target.miUniqueID = ids.GetNextUniqueID(true);
    target.mName = mName;
    target.mTimeBetweenActions = mTimeBetweenActions;
    target.mFirstActionDelayRange = mFirstActionDelayRange;
    target.mLastShuffleIndex = mLastShuffleIndex;
    target.mActiveDuring = mActiveDuring;
    target.mGroupMembershipUID = mGroupMembershipUID;
    target.mSpilloutBufPreRange = mSpilloutBufPreRange;
    target.mSpilloutBufPostRange = mSpilloutBufPostRange;
    target.mLatestStartOffsetRange = mLatestStartOffsetRange;
    target.mFirstActionEndRel = mFirstActionEndRel;
    target.mEndOffsetRel = mEndOffsetRel;
    target.mLatestStartOffsetRel = mLatestStartOffsetRel;
    target.mMoodOverrunAllowed = mMoodOverrunAllowed;
    target.mOverrunAllowed = mOverrunAllowed;
    target.DeleteResources();
    for (int i = 0; i < mResourcePtrs.GetSize(); ++i) {
        const ActingResource* source = mResourcePtrs[i];
        ActingResource* copy =
            target.AddResource(source->mResource.GetName(), source->mResource.GetObjectMetaClassDescription());
        source->DuplicateSelf(*copy, target.GetOverridableValuesHandle(), nullptr);
    }
}

MetaOpResult ActingPalette::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                         const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<ActingPalette*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsWrite()) self->mFlags.mFlags |= eStored;
    // A read that ran past the data, or that the stream reported damaged, is no palette.
    const MetaStream::ReadMark mark = stream->MarkRead();
    auto damaged = [&](const char* what) { return stream->IsRead() && stream->ReadFailedSince(mark, what); };
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (members != eMetaOpResultSuccess) return members;
    if (damaged("an acting palette's members")) return eMetaOpResultFailure;
    self->mFlags.mFlags |= eStored;
    if (!stream->IsRead() && !stream->IsWrite()) return eMetaOpResultSuccess;

    int32_t count = self->mResourcePtrs.GetSize();
    if (!ActingSerialize::SerializeInt(*stream, count, "an acting palette's resource count")) return eMetaOpResultFailure;
    const MetaClassDescription* resourceType = MetaClassDescription_Typed<ActingResource>::GetMetaClassDescription();
    if (stream->IsRead()) {
        if (!ActingSerialize::CountFits(*stream, count, kMinStoredResourceBytes, "acting resource"))
            return eMetaOpResultFailure;
        for (int32_t i = 0; i < count; ++i) {
            ActingResource* resource = self->AddResource(Symbol(), nullptr);
            const MetaOpResult result = PerformMetaOperation(resource, resourceType, nullptr, eMetaOpSerializeAsync,
                                                             &Meta::MetaOperation_SerializeAsync, stream);
            if (result != eMetaOpResultSuccess) return result;
            if (damaged("an acting resource")) return eMetaOpResultFailure;
        }
        if (self->mOverrunAllowed.mVal != 0) self->mOverrunAllowed.mVal = allowed;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const MetaOpResult result = PerformMetaOperation(self->mResourcePtrs[i], resourceType, nullptr,
                                                             eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                                             stream);
            if (result != eMetaOpResultSuccess) return result;
        }
    }
    return eMetaOpResultSuccess;
}

MetaOpResult ActingPalette::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                        const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<ActingPalette*>(obj);
    if (self == nullptr) return eMetaOpResultFailure;
    const MetaOpResult result = ActingOverridablePropOwner::MetaOperation_SerializeMain(
        static_cast<ActingOverridablePropOwner*>(self),
        MetaClassDescription_Typed<ActingOverridablePropOwner>::GetMetaClassDescription(), member, userData);
    const MetaClassDescription* resourceType = MetaClassDescription_Typed<ActingResource>::GetMetaClassDescription();
    for (int i = 0; i < self->mResourcePtrs.GetSize(); ++i) {
        ActingResource* resource = self->mResourcePtrs[i];
        PerformMetaOperation(resource, resourceType, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                             userData);
        resource->SetRuntimePropertyParent(self->GetOverridableValuesHandle());
    }
    return result;
}

MetaOpResult ActingPalette::MetaOperation_LoadDependentResources(void* obj, const MetaClassDescription*,
                                                                 const MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingPalette*>(obj);
    if (self == nullptr) return eMetaOpResultFailure;
    const MetaClassDescription* type = MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription();
    bool all = true;
    for (int i = 0; i < self->mResourcePtrs.GetSize(); ++i) {
        const MetaOpResult result = PerformMetaOperation(&self->mResourcePtrs[i]->mResource, type, nullptr,
                                                         eMetaOpLoadDependentResources, nullptr, userData);
        if (result != eMetaOpResultSuccess) all = false;
    }
    return all ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

void ActingPalette::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActingPalette>(
        d, {.mpTypedOps = MetaClassDescription_Typed<ActingPalette>::GetVirtualVTable()},
        META_BASE_CLASS(ActingPalette, ActingOverridablePropOwner), META_BASE_CLASS(ActingPalette, UID::Owner),
        META_MEMBER(ActingPalette, mName, 0x20), META_MEMBER(ActingPalette, mActiveDuring, 0),
        META_MEMBER(ActingPalette, mTimeBetweenActions, 0), META_MEMBER(ActingPalette, mFirstActionDelayRange, 0),
        META_MEMBER(ActingPalette, mSpilloutBufPreRange, 0), META_MEMBER(ActingPalette, mSpilloutBufPostRange, 0),
        META_MEMBER(ActingPalette, mLatestStartOffsetRange, 0), META_MEMBER(ActingPalette, mResourcePtrs, 0x21),
        META_MEMBER(ActingPalette, mGroupMembershipUID, 0x20), META_MEMBER(ActingPalette, mFlags, 0x20),
        META_MEMBER(ActingPalette, mFirstActionEndRel, 0), META_MEMBER(ActingPalette, mEndOffsetRel, 0),
        META_MEMBER(ActingPalette, mLatestStartOffsetRel, 0), META_MEMBER(ActingPalette, mOverrunAllowed, 0x20),
        META_MEMBER(ActingPalette, mMoodOverrunAllowed, 0), META_MEMBER(ActingPalette, mDisableAct, 0),
        META_MEMBER(ActingPalette, mJunket, 0x20),
        MetaOp{eMetaOpSerializeAsync, &ActingPalette::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &ActingPalette::MetaOperation_SerializeMain},
        MetaOp{eMetaOpLoadDependentResources, &ActingPalette::MetaOperation_LoadDependentResources});
}
