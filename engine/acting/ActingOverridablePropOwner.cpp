#include "acting/ActingOverridablePropOwner.h"

#include <vector>

#include "acting/Acting.h"
#include "acting/ActingSerialize.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"

namespace ActingSerialize {

bool CountFits(MetaStream& stream, int32_t count, uint32_t minRecordBytes, const char* what) {
    if (count >= 0 && static_cast<uint64_t>(count) * minRecordBytes <= stream.GetBytesLeftToRead()) return true;
    Console_Printf("Acting data: a stored %s count of %d does not fit the data left\n", what, count);
    return false;
}

}  // namespace ActingSerialize

ActingOverridablePropOwner::ActingOverridablePropOwner(Handle<PropertySet>& runtimeParent)
    : mhRuntimePropertyParent(runtimeParent) {}

ActingOverridablePropOwner::ActingOverridablePropOwner(const ActingOverridablePropOwner& other)
    : mhRuntimePropertyParent(other.mhRuntimePropertyParent) {
    if (other.mpOverridableValues == nullptr) return;
    CreateOverridableValuesPropertySet(true);
    mpOverridableValues->ImportKeysValuesAndParents(*other.mpOverridableValues, false, true, Handle<PropertySet>(),
                                                    true);
}

ActingOverridablePropOwner& ActingOverridablePropOwner::operator=(const ActingOverridablePropOwner& other) {
    if (this != &other) other.DuplicateSelf(*this, Handle<PropertySet>());
    return *this;
}

ActingOverridablePropOwner::~ActingOverridablePropOwner() {
    delete mpOverridableValues;
    mpOverridableValues = nullptr;
}

MetaClassDescription* ActingOverridablePropOwner::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<ActingOverridablePropOwner>::GetMetaClassDescription();
}

void ActingOverridablePropOwner::LinkRuntimeParent() {
    if (mpOverridableValues == nullptr || mhRuntimePropertyParent.IsEmpty()) return;
    if (mpOverridableValues->IsMyParent(mhRuntimePropertyParent, true)) return;
    mpOverridableValues->AddParent(mhRuntimePropertyParent, false, true, false, false);
}

void ActingOverridablePropOwner::CreateOverridableValuesPropertySet(bool linkParent) {
    if (mpOverridableValues != nullptr) return;
    mpOverridableValues = new PropertySet();
    if (linkParent) LinkRuntimeParent();
}

void ActingOverridablePropOwner::SetRuntimePropertyParent(Handle<PropertySet> parent) {
    if (mpOverridableValues != nullptr) mpOverridableValues->ClearParents();
    mhRuntimePropertyParent = parent;
    LinkRuntimeParent();
}

Handle<PropertySet> ActingOverridablePropOwner::GetOverridableValuesHandle() {
    CreateOverridableValuesPropertySet(true);
    return mpOverridableValues->GetHandle();
}

void ActingOverridablePropOwner::CreateKeys() {
    CreateOverridableValuesPropertySet(true);
    PropertySet& set = *mpOverridableValues;
    const MetaClassDescription* range = MetaClassDescription_Typed<TRange<float>>::GetMetaClassDescription();
    set.CreateKey(Acting::kPriorityKey, GetMetaClassDescription_int32());
    set.CreateKey(Acting::kFadeTimeKey, MetaClassDescription_Typed<float>::GetMetaClassDescription());
    set.CreateKey(Acting::kPreDelayKey, MetaClassDescription_Typed<float>::GetMetaClassDescription());
    set.CreateKey(Acting::kPostDelayKey, MetaClassDescription_Typed<float>::GetMetaClassDescription());
    set.CreateKey(Acting::kScaleRangeKey, range);
    set.CreateKey(Acting::kBlendingKey, MetaClassDescription_Typed<EnumeTangentModes>::GetMetaClassDescription());
    set.CreateKey(Acting::kContributionRangeKey, range);
    set.CreateKey(Acting::kResourceGroupsKey, MetaClassDescription_Typed<ResourceGroups>::GetMetaClassDescription());
    set.CreateKey(Acting::kPropertyKeyIntensityTimeBetweenActionsMultiplierRange, range);
    set.CreateKey(Acting::kPropertyKeyIntensityContributionMultiplierRange, range);
    set.CreateKey(Acting::kPropertyKeyIntensityScaleMultiplierRange, range);
    set.CreateKey(Acting::kPropertyKeyValidIntensityRange, range);
    set.SetKeyValue(Acting::kPropertyKeyValidIntensityRange, TRange<float>(0.0f, 2.0f), true);
}

namespace {

// Where the value of `key` that `start` sees is decided: the first set holding the key in the parent search
// order decides (an empty value or one of another type is none). Acting values mostly form single-parent
// chains (resource, palette, class, guide), which this walks directly, giving the holder and its key record,
// or null when no set of the chain holds the key. At a set with several parents, or a chain longer than it
// follows (a cycle, which the set's search enters once per set), it gives false: the property set's own
// search decides, with the same answer.
bool WalkChain(PropertySet& start, const Symbol& key, PropertySet::KeyInfo*& found, PropertySet*& holder) {
    constexpr int kMaxWalk = 8;
    PropertySet* set = &start;
    found = nullptr;
    holder = nullptr;
    for (int walked = 0; walked < kMaxWalk; ++walked) {
        if (PropertySet::KeyInfo* info = set->GetKeyMap().Find(key.mCrc64)) {
            found = info;
            holder = set;
            return true;
        }
        const PropertySet::ParentList& parents = set->GetParentList();
        if (parents.empty()) return true;
        if (parents.size() != 1) return false;
        PropertySet* next = parents.front().mhParent.GetObject();
        if (next == nullptr) return true;  // an unresolvable parent is passed over: nothing further
        set = next;
    }
    return false;
}

}  // namespace

// The value of `key` seen from the own set, or `fallback` when no set holds it, it is empty or holds another
// type. The place a chain walk found is remembered for the next read while no key, parent list or handle
// object has changed anywhere (the lookup stamp); the value is read from that place every time.
template <class T>
T ActingOverridablePropOwner::ReadOr(eCachedRead slot, const Symbol& key, const T& fallback) {
    if (mpOverridableValues == nullptr) CreateOverridableValuesPropertySet(true);
    PropertySet& set = *mpOverridableValues;
    const MetaClassDescription* wanted = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    const uint64_t stamp = PropertySet::KeyLookupStamp();
    if (mpReadCacheSet != &set) {
        for (CachedRead& read : mReadCache) read.mStamp = 0;
        mpReadCacheSet = &set;
    }
    CachedRead& cached = mReadCache[slot];
    if (cached.mStamp != stamp) {
        cached.mStamp = 0;
        if (!WalkChain(set, key, cached.mpInfo, cached.mpHolder)) {
            const T* value = set.FindKeyValue<T>(key, PropertySet::eSearchParents);
            return value != nullptr ? *value : fallback;
        }
        cached.mStamp = stamp;
    }
    const PropertySet::KeyInfo* info = cached.mpInfo;
    if (info == nullptr) return fallback;
    if (info->mValue.GetType() == wanted) return *static_cast<const T*>(info->mValue.GetDataPtr());
    // Empty, or of another type that a typed read may still accept: the holder's own typed read decides.
    const T* value = cached.mpHolder->FindKeyValue<T>(key, PropertySet::eSearchOwn);
    return value != nullptr ? *value : fallback;
}

int32_t ActingOverridablePropOwner::GetPriority() {
    return ReadOr<int32_t>(eReadPriority, Acting::kPriorityKey, kDefaultPriority);
}

float ActingOverridablePropOwner::GetFadeInOut() {
    return ReadOr<float>(eReadFadeInOut, Acting::kFadeTimeKey, kDefaultFadeTime);
}

float ActingOverridablePropOwner::GetPreDelay() {
    return ReadOr<float>(eReadPreDelay, Acting::kPreDelayKey, kDefaultDelay);
}

float ActingOverridablePropOwner::GetPostDelay() {
    return ReadOr<float>(eReadPostDelay, Acting::kPostDelayKey, kDefaultDelay);
}

EnumeTangentModes ActingOverridablePropOwner::GetBlending() {
    return ReadOr<EnumeTangentModes>(eReadBlending, Acting::kBlendingKey, EnumeTangentModes(eTangentFlat));
}

void ActingOverridablePropOwner::SetPriority(int32_t priority) {
    CreateOverridableValuesPropertySet(true);
    mpOverridableValues->SetKeyValue<int32_t>(Acting::kPriorityKey, priority, true);
}

void ActingOverridablePropOwner::SetFadeInOut(float seconds) {
    CreateOverridableValuesPropertySet(true);
    mpOverridableValues->SetKeyValue<float>(Acting::kFadeTimeKey, seconds, true);
}

void ActingOverridablePropOwner::SetPreDelay(float seconds) {
    CreateOverridableValuesPropertySet(true);
    mpOverridableValues->SetKeyValue<float>(Acting::kPreDelayKey, seconds, true);
}

void ActingOverridablePropOwner::SetPostDelay(float seconds) {
    CreateOverridableValuesPropertySet(true);
    mpOverridableValues->SetKeyValue<float>(Acting::kPostDelayKey, seconds, true);
}

void ActingOverridablePropOwner::SetBlending(EnumeTangentModes blending) {
    CreateOverridableValuesPropertySet(true);
    mpOverridableValues->SetKeyValue<EnumeTangentModes>(Acting::kBlendingKey, blending, true);
}

template <class T>
T& ActingOverridablePropOwner::RangeValue(const Symbol& key, const T& created) {
    CreateOverridableValuesPropertySet(true);
    PropertySet& set = *mpOverridableValues;
    if (T* value = set.GetKeyValuePtr<T>(key, PropertySet::eSearchParents)) return *value;
    // Held nowhere (or held empty or as another type, which no reference can be given to): the own set
    // takes the key.
    set.SetKeyValue<T>(key, created, true);
    return *set.GetKeyValuePtr<T>(key, PropertySet::eSearchOwn);
}

TRange<float>& ActingOverridablePropOwner::GetScaleRange() { return RangeValue(Acting::kScaleRangeKey, TRange<float>()); }

TRange<float>& ActingOverridablePropOwner::GetContributionRange() {
    return RangeValue(Acting::kContributionRangeKey, TRange<float>());
}

TRange<float>& ActingOverridablePropOwner::GetIntensityTimeBetweenActionsMultiplierRange() {
    return RangeValue(Acting::kPropertyKeyIntensityTimeBetweenActionsMultiplierRange, TRange<float>());
}

TRange<float>& ActingOverridablePropOwner::GetIntensityContributionMultiplierRange() {
    return RangeValue(Acting::kPropertyKeyIntensityContributionMultiplierRange, TRange<float>());
}

TRange<float>& ActingOverridablePropOwner::GetIntensityScaleMultiplierRange() {
    return RangeValue(Acting::kPropertyKeyIntensityScaleMultiplierRange, TRange<float>());
}

TRange<float>& ActingOverridablePropOwner::GetValidIntensityRange() {
    return RangeValue(Acting::kPropertyKeyValidIntensityRange, TRange<float>(0.0f, 2.0f));
}

ResourceGroups& ActingOverridablePropOwner::GetResourceGroups() {
    return RangeValue(Acting::kResourceGroupsKey, ResourceGroups());
}

void ActingOverridablePropOwner::SetValidIntensityRange(const TRange<float>& range) {
    CreateOverridableValuesPropertySet(true);
    mpOverridableValues->SetKeyValue<TRange<float>>(Acting::kPropertyKeyValidIntensityRange, range, true);
}

void ActingOverridablePropOwner::DuplicateSelf(ActingOverridablePropOwner& target, Handle<PropertySet> newParent) const {
    // 1. The candidate parents of the target.
    // (A set's own handles may share one name, so the direct parents are taken from its list, not a set of
    // handles ordered by name.)
    std::vector<Handle<PropertySet>> parents;
    if (!newParent.IsEmpty() && newParent.GetObject() != nullptr) {
        parents.push_back(newParent);
    } else if (target.mpOverridableValues != nullptr) {
        for (const auto& parent : target.mpOverridableValues->GetParentList()) parents.push_back(parent.mhParent);
    } else if (!target.mhRuntimePropertyParent.IsEmpty()) {
        parents.push_back(target.mhRuntimePropertyParent);
    }
    // 2. The values.
    if (mpOverridableValues != nullptr) {
        if (&target != this) {
            target.CreateOverridableValuesPropertySet(true);
            target.mpOverridableValues->Clear();
            target.mpOverridableValues->ImportKeysValuesAndParents(*mpOverridableValues, false, true,
                                                                   Handle<PropertySet>(), true);
        }
        target.mpOverridableValues->ClearParents();
    } else {
        delete target.mpOverridableValues;
        target.mpOverridableValues = nullptr;
    }
    // 3, 4. The parent: only a single candidate is taken.
    target.mhRuntimePropertyParent = Handle<PropertySet>();
    if (parents.size() == 1) target.SetRuntimePropertyParent(parents.front());
}

MetaOpResult ActingOverridablePropOwner::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                                      const MetaMemberDescription* member,
                                                                      void* userData) {
    auto* self = static_cast<ActingOverridablePropOwner*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const uint64_t start = stream->GetPos();
    self->mSerializationFlags.mFlags = 0;
    if (self->mpOverridableValues == nullptr || self->mpOverridableValues->GetNumKeys(false) == 0)
        self->mSerializationFlags.mFlags |= eNoOverridableValues;

    uint32_t marker = kSerializationMarker;
    const MetaStream::ReadMark mark = stream->MarkRead();
    const MetaOpResult markerResult =
        PerformMetaOperation(&marker, GetMetaClassDescription_uint32(), nullptr, eMetaOpSerializeAsync,
                             &Meta::MetaOperation_SerializeAsync, stream);
    const bool markerRead =
        markerResult == eMetaOpResultSuccess && !stream->ReadFailedSince(mark, "acting values' marker");
    const bool hasMarker = marker == kSerializationMarker;
    if (hasMarker) {
        const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
        if (members != eMetaOpResultSuccess) return members;
        // Flags read past the end of the data say nothing of the values.
        if (stream->IsRead() && stream->ReadFailedSince(mark, "acting values' flags")) return eMetaOpResultFailure;
    } else if (stream->IsRead()) {
        // Data stored before the marker: the four bytes begin the values set.
        stream->SetPos(start);
    }
    if (hasMarker && (self->mSerializationFlags.mFlags & eNoOverridableValues) != 0)
        return markerRead ? eMetaOpResultSuccess : eMetaOpResultFailure;

    if (stream->IsRead()) {
        self->CreateOverridableValuesPropertySet(false);
    } else {
        self->mpOverridableValues->ClearParents();
    }
    const MetaOpResult setResult =
        PerformMetaOperation(self->mpOverridableValues, MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(),
                             nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, stream);
    if (stream->IsWrite()) self->SetRuntimePropertyParent(Handle<PropertySet>(self->mhRuntimePropertyParent));
    const bool setRead = setResult == eMetaOpResultSuccess &&
                         !(stream->IsRead() && stream->ReadFailedSince(mark, "acting values"));
    return markerRead && setRead ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult ActingOverridablePropOwner::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                                     const MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingOverridablePropOwner*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr) return eMetaOpResultFailure;
    if (stream != nullptr && stream->IsRead()) {
        self->CreateOverridableValuesPropertySet(true);
        self->LinkRuntimeParent();
    }
    return eMetaOpResultSuccess;
}

void ActingOverridablePropOwner::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ActingOverridablePropOwner>(
        d, {.mpTypedOps = MetaClassDescription_Typed<ActingOverridablePropOwner>::GetVirtualVTable()},
        META_MEMBER(ActingOverridablePropOwner, mSerializationFlags, 0),
        MetaOp{eMetaOpSerializeAsync, &ActingOverridablePropOwner::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &ActingOverridablePropOwner::MetaOperation_SerializeMain});
}
