#include "dialog/DlgObjectProps.h"

#include "dialog/DlgSystemSettings.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "stream/MetaStream.h"

namespace {

constexpr DlgObjectProps::PropsTypeT kPropsTypes[] = {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps,
                                                      DlgObjectProps::eExtraProps};

const MetaClassDescription* PropsSetType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}

// Sets made for props live in blocks of the PropertySet class pool, as sets made through the description.
PropertySet* NewPropsSet() {
    return static_cast<PropertySet*>(PropsSetType()->New());
}
void DeletePropsSet(PropertySet* set) {
    if (set != nullptr) PropsSetType()->Delete(set);
}

Ptr<PropertySet> gPropsNullSlot;

}  // namespace

DlgObjectProps::DlgObjectProps(const DlgObjectProps& other) {
    Duplicate(other, true);
}

DlgObjectProps& DlgObjectProps::operator=(const DlgObjectProps& other) {
    if (this != &other) Duplicate(other, true);
    return *this;
}

int32_t DlgObjectProps::PropTypeToFlag(PropsTypeT type) {
    switch (type) {
        case eUserProps:
        case eProductionProps:
        case eExtraProps:
            return type;
    }
    return 0;
}

Ptr<PropertySet>& DlgObjectProps::PropsByType(PropsTypeT type) {
    switch (type) {
        case eUserProps:
            return mpUserProps;
        case eProductionProps:
            return mpProductionProps;
        case eExtraProps:
            return mpExtraProps;
    }
    gPropsNullSlot = nullptr;
    return gPropsNullSlot;
}

const PropertySet* DlgObjectProps::PropsByType(PropsTypeT type) const {
    switch (type) {
        case eUserProps:
            return mpUserProps.get();
        case eProductionProps:
            return mpProductionProps.get();
        case eExtraProps:
            return mpExtraProps.get();
    }
    return nullptr;
}

PropertySet* DlgObjectProps::GetProps(PropsTypeT type) {
    const int32_t flag = PropTypeToFlag(type);
    if (flag == 0) return nullptr;
    Ptr<PropertySet>& slot = PropsByType(type);
    if (!slot) {
        PropertySet* set = NewPropsSet();
        if (set == nullptr) return nullptr;
        slot = set;
    }
    mFlags.mFlags |= flag;
    return slot.get();
}

void DlgObjectProps::ClearProps(PropsTypeT type) {
    const int32_t flag = PropTypeToFlag(type);
    if (flag == 0) return;
    Ptr<PropertySet>& slot = PropsByType(type);
    PropertySet* set = slot.get();
    slot = nullptr;
    mFlags.mFlags &= ~flag;
    DeletePropsSet(set);
}

void DlgObjectProps::Clear() {
    for (PropsTypeT type : kPropsTypes) ClearProps(type);
}

void DlgObjectProps::TestAndClear(PropsTypeT type) {
    if (!HasProps(type)) return;
    Ptr<PropertySet>& slot = PropsByType(type);
    if (slot && slot->GetNumKeys(false) != 0) return;
    slot = nullptr;
    mFlags.mFlags &= ~PropTypeToFlag(type);
}

void DlgObjectProps::Duplicate(const DlgObjectProps& source, bool clearFirst) {
    if (&source == this) return;
    if (clearFirst) Clear();
    for (PropsTypeT type : kPropsTypes) {
        const PropertySet* from = source.HasProps(type) ? source.PropsByType(type) : nullptr;
        if (from == nullptr) continue;
        PropertySet* to = GetProps(type);
        if (to != nullptr) to->ImportKeysValuesAndParents(*from, false, true, Handle<PropertySet>(), true);
    }
}

DlgObjectProps::Saved DlgObjectProps::Save() const {
    return Saved{{mpUserProps.get(), mpProductionProps.get(), mpExtraProps.get()}, mFlags.mFlags};
}

void DlgObjectProps::Restore(const Saved& saved) {
    mpUserProps = saved.mpSets[0];
    mpProductionProps = saved.mpSets[1];
    mpExtraProps = saved.mpSets[2];
    mFlags.mFlags = saved.mFlags;
}

MetaOpResult DlgObjectProps::SerializeAsync(MetaStream& stream, PropsTypeT type) {
    if (!HasProps(type)) return eMetaOpResultSuccess;
    PropertySet* set = stream.IsRead() ? GetProps(type) : PropsByType(type).get();
    if (set == nullptr) return eMetaOpResultFailure;
    return PerformMetaOperation(set, PropsSetType(), nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                &stream) == eMetaOpResultSuccess
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}

MetaOpResult DlgObjectProps::SerializeMain(MetaStream& stream, PropsTypeT type) {
    if (!HasProps(type)) return eMetaOpResultSuccess;
    PropertySet* set = stream.IsRead() ? GetProps(type) : PropsByType(type).get();
    if (set == nullptr) return eMetaOpResultFailure;
    return PerformMetaOperation(set, PropsSetType(), nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                &stream) == eMetaOpResultSuccess
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}

MetaOpResult DlgObjectProps::ObjectState(Meta::ObjectState& state, PropsTypeT type) {
    if (!HasProps(type)) return eMetaOpResultSuccess;
    PropertySet* set = PropsByType(type).get();
    if (set == nullptr) return eMetaOpResultFailure;
    return PerformMetaOperation(set, PropsSetType(), nullptr, eMetaOpObjectState, &Meta::MetaOperation_ObjectState,
                                &state) == eMetaOpResultSuccess
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}

MetaOpResult DlgObjectProps::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription* member, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (props == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsRead() && props->HoldsNoSets()) {
        // The common read into props without sets: nothing to set aside, keep or destroy; the sets the
        // stream holds are made and read.
        bool ok = Meta::SerializeAsyncMembers(obj, type, member, stream) == eMetaOpResultSuccess;
        if (props->mFlags.mFlags != 0)
            for (PropsTypeT t : kPropsTypes)
                if (props->SerializeAsync(*stream, t) != eMetaOpResultSuccess) ok = false;
        return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
    const Saved saved = props->Save();
    for (PropsTypeT t : kPropsTypes) props->TestAndClear(t);
    bool ok = Meta::SerializeAsyncMembers(obj, type, member, stream) == eMetaOpResultSuccess;
    if (stream->IsRead()) {
        // The stream decides which sets exist: a set it holds is read into the set the object had (an empty
        // one that was set aside included); a set it does not hold is destroyed, so no set is lost or left
        // without its bit.
        for (int i = 0; i < 3; ++i) {
            const PropsTypeT t = kPropsTypes[i];
            Ptr<PropertySet>& slot = props->PropsByType(t);
            PropertySet* old = saved.mpSets[i];
            if (props->HasProps(t)) {
                if (!slot && old != nullptr) slot = old;
            } else if (old != nullptr) {
                slot = nullptr;
                DeletePropsSet(old);
            }
        }
    }
    for (PropsTypeT t : kPropsTypes)
        if (props->SerializeAsync(*stream, t) != eMetaOpResultSuccess) ok = false;
    if (stream->IsWrite()) props->Restore(saved);
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult DlgObjectProps::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                         const MetaMemberDescription* member, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (props == nullptr || stream == nullptr) return eMetaOpResultFailure;
    bool ok = Meta::MetaOperation_SerializeMain(obj, type, member, userData) == eMetaOpResultSuccess;
    for (PropsTypeT t : kPropsTypes)
        if (props->SerializeMain(*stream, t) != eMetaOpResultSuccess) ok = false;
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult DlgObjectProps::MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(obj);
    auto* state = static_cast<Meta::ObjectState*>(userData);
    if (props == nullptr || state == nullptr) return eMetaOpResultFailure;
    const Saved saved = props->Save();
    for (PropsTypeT t : kPropsTypes) props->TestAndClear(t);
    bool ok = Meta::MetaOperation_ObjectState(obj, type, member, userData) == eMetaOpResultSuccess;
    for (PropsTypeT t : kPropsTypes)
        if (props->ObjectState(*state, t) != eMetaOpResultSuccess) ok = false;
    props->Restore(saved);
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

void DlgObjectPropsOwner::GetSystemParentMatches(DlgObjectProps::PropsTypeT, DCArray<Handle<PropertySet>>&) {}

void DlgObjectPropsOwner::UpdateSystemParents() {
    DCArray<Handle<PropertySet>> matches;
    GetSystemParentMatches(DlgObjectProps::eUserProps, matches);
    auto isMatch = [&matches](const HandleBase& handle) {
        for (int i = 0; i < matches.GetSize(); ++i)
            if (handle.EqualTo(matches[i])) return true;
        return false;
    };
    if (mDlgObjectProps.HasProps(DlgObjectProps::eUserProps)) {
        PropertySet* user = mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
        DCArray<Handle<PropertySet>> stale;
        for (const PropertySet::ParentInfo& parent : user->GetParentList())
            if (!isMatch(parent.mhParent)) stale.Push_Back(parent.mhParent);
        for (int i = 0; i < stale.GetSize(); ++i) user->RemoveParent(stale[i], PropertySet::eKeepLocalKeys, false);
    }
    if (matches.GetSize() == 0) return;
    PropertySet* user = mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    if (user == nullptr) return;
    for (int i = 0; i < matches.GetSize(); ++i)
        if (!user->IsMyParent(matches[i], true)) user->AddParent(matches[i], false, false, false, false);
}

namespace {
thread_local DlgObjectPropsStreamScope* tDlgPropsStreamScope = nullptr;

// A stream holding props depends on the dialog system settings, where the system parents come from.
void DlgPropsLoadSettingsFor(const HandleBase& settings, const MetaStream* stream) {
    if (HandleObjectInfo* info = settings.GetHandleObjectInfo();
        info != nullptr && !settings.Loaded() && !settings.LoadFailed())
        info->LoadAsDependency(stream);
}
}  // namespace

DlgObjectPropsStreamScope::DlgObjectPropsStreamScope(const MetaStream* stream)
    : mpStream(stream), mpOuter(tDlgPropsStreamScope) {
    tDlgPropsStreamScope = this;
}

const HandleBase& DlgObjectPropsStreamScope::GetSettings() {
    if (!mbSettingsTaken) {
        mSettings = DlgSystemSettings::GetSettings();
        mbSettingsTaken = true;
    }
    return mSettings;
}

void DlgObjectPropsStreamScope::LoadSettingsAsDependency() {
    if (mbSettingsLoadAsked) return;
    mbSettingsLoadAsked = true;
    DlgPropsLoadSettingsFor(GetSettings(), mpStream);
}

bool DlgObjectPropsStreamScope::HasSettingsObject() {
    if (mHasSettingsObject < 0) mHasSettingsObject = GetSettings().GetHandleObjectPointer() != nullptr ? 1 : 0;
    return mHasSettingsObject != 0;
}

DlgObjectPropsStreamScope::~DlgObjectPropsStreamScope() {
    tDlgPropsStreamScope = mpOuter;
}

DlgObjectPropsStreamScope* DlgObjectPropsStreamScope::For(const MetaStream* stream) {
    DlgObjectPropsStreamScope* scope = tDlgPropsStreamScope;
    return scope != nullptr && scope->mpStream == stream ? scope : nullptr;
}

MetaOpResult DlgObjectPropsOwner::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                               const MetaMemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    const MetaOpResult result = Meta::SerializeAsyncMembers(obj, type, member, stream);
    if (DlgObjectPropsStreamScope* scope = DlgObjectPropsStreamScope::For(stream))
        scope->LoadSettingsAsDependency();
    else
        DlgPropsLoadSettingsFor(DlgSystemSettings::GetSettings(), stream);
    return result;
}

bool DlgObjectPropsOwner::ReadMainPassChangesNothing(const MetaStream* stream) const {
    DlgObjectPropsStreamScope* scope = DlgObjectPropsStreamScope::For(stream);
    return scope != nullptr && mDlgObjectProps.HoldsNoSets() && !scope->HasSettingsObject();
}

MetaOpResult DlgObjectPropsOwner::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                              const MetaMemberDescription* member, void* userData) {
    auto* owner = static_cast<DlgObjectPropsOwner*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (owner == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsRead()) {
        // Without dialog system settings nothing matches, and an owner without user props has no parents to
        // drop: the update would change nothing. A graph read whole takes the settings once for the stream.
        DlgObjectPropsStreamScope* scope = DlgObjectPropsStreamScope::For(stream);
        const DlgObjectProps& props = owner->mDlgObjectProps;
        const bool nothingToUpdate =
            scope != nullptr && !props.HasProps(DlgObjectProps::eUserProps) && !scope->HasSettingsObject();
        if (!nothingToUpdate) {
            owner->UpdateSystemParents();
        } else if (props.HoldsNoSets()) {
            // Props without sets have no main pass of their own: nothing else to do.
            return eMetaOpResultSuccess;
        }
    }
    return Meta::MetaOperation_SerializeMain(obj, type, member, userData);
}
