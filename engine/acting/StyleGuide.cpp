#include "acting/StyleGuide.h"

#include <algorithm>
#include <ostream>

#include "acting/Acting.h"
#include "acting/ActingSerialize.h"
#include "acting/MergeInGuideInfo.h"
#include "acting/StyleGuideMapper.h"
#include "foundation/math/Vector.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/HandleRegistration.h"
#include "resource/ResourceConcreteLocation.h"
#include "scene/AgentModules.h"

namespace {

// A silent diagnostic point: nothing is printed, the console's next line is untagged.
void StyleGuideQuietPoint() { ConsoleBase::SetTags(0, nullptr); }

const MetaClassDescription* PaletteClassType() {
    return MetaClassDescription_Typed<ActingPaletteClass>::GetMetaClassDescription();
}

}  // namespace

// Life ------------------------------------------------------------------------------------------------------

StyleGuide::StyleGuide() {
    CreateKeys();
    if (PropertySet* prefs = EngineProperties::GetPreferences()) {
        float fade = 0.25f;
        float preDelay = 0.0f;
        float postDelay = 0.0f;
        int32_t priority = 30;
        EnumeTangentModes blending(eTangentFlat);
        TRange<float> scale(1.0f, 1.0f);
        TRange<float> contribution(1.0f, 1.0f);
        prefs->GetKeyValue<float>(Acting::kAnimFadeTimeDefKey, fade);
        prefs->GetKeyValue<float>(Acting::kAnimPreDelayDefKey, preDelay);
        prefs->GetKeyValue<float>(Acting::kAnimPostDelayDefKey, postDelay);
        prefs->GetKeyValue<int32_t>(Acting::kAnimPriorityDefKey, priority);
        prefs->GetKeyValue<EnumeTangentModes>(Acting::kAnimBlendingDefKey, blending);
        prefs->GetKeyValue<TRange<float>>(Acting::kAnimScaleRangeDefKey, scale);
        prefs->GetKeyValue<TRange<float>>(Acting::kContributionScaleRangeDefKey, contribution);
        SetFadeInOut(fade);
        SetPreDelay(preDelay);
        SetPostDelay(postDelay);
        SetPriority(priority);
        SetBlending(blending);
        GetScaleRange() = scale;
        GetContributionRange() = contribution;
    }
    GetIntensityTimeBetweenActionsMultiplierRange() = TRange<float>(1.0f, 1.0f);
    GetIntensityContributionMultiplierRange() = TRange<float>(1.0f, 1.0f);
    GetIntensityScaleMultiplierRange() = TRange<float>(1.0f, 1.0f);
    GetValidIntensityRange() = TRange<float>(0.0f, 2.0f);
}

StyleGuide::~StyleGuide() {
    DeleteAllClasses();
    mPaletteClasses.Clear(0);
}

void StyleGuide::DeleteAllClasses() {
    for (int i = 0; i < mPaletteClassPtrs.GetSize(); ++i) delete mPaletteClassPtrs[i].get();
    mPaletteClassPtrs.Clear(0);
}

MetaClassDescription* StyleGuide::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<StyleGuide>::GetMetaClassDescription();
}

// Classes ----------------------------------------------------------------------------------------------------

ActingPaletteClass* StyleGuide::AddPaletteClass(bool makeDefaultWhenOnly) {
    const int size = mPaletteClassPtrs.GetSize();
    if (size == mPaletteClassPtrs.mCapacity && !mPaletteClassPtrs.Resize(std::max(4, size))) return nullptr;
    auto* paletteClass = new ActingPaletteClass();
    if (!mPaletteClassPtrs.Push_Back(Ptr<ActingPaletteClass>(paletteClass))) {
        delete paletteClass;
        return nullptr;
    }
    paletteClass->miUniqueID = GetNextUniqueID(true);
    paletteClass->SetRuntimePropertyParent(GetOverridableValuesHandle());
    if (makeDefaultWhenOnly && mPaletteClassPtrs.GetSize() == 1) mDefPaletteClassID = paletteClass->miUniqueID;
    return paletteClass;
}

ActingPaletteClass* StyleGuide::GetDefaultPaletteClass() const { return FindPaletteClass(mDefPaletteClassID); }

bool StyleGuide::SetDefaultPaletteClass(int32_t id) {
    if (FindPaletteClass(id) == nullptr) return false;
    mDefPaletteClassID = id;
    return true;
}

ActingPaletteClass* StyleGuide::FindPaletteClass(const String& name) const {
    const int size = mPaletteClassPtrs.GetSize();
    for (int i = 0; i < size; ++i)
        if (mPaletteClassPtrs[i]->mName.IsEquivalentTo(name)) return mPaletteClassPtrs[i].get();
    for (int i = 0; i < size; ++i) {
        const DCArray<String>& names = mPaletteClassPtrs[i]->mAlternateNames;
        for (int n = 0; n < names.GetSize(); ++n)
            if (names[n].IsEquivalentTo(name)) return mPaletteClassPtrs[i].get();
    }
    return nullptr;
}

ActingPaletteClass* StyleGuide::FindPaletteClass(int32_t id) const {
    for (int i = 0; i < mPaletteClassPtrs.GetSize(); ++i)
        if (mPaletteClassPtrs[i]->miUniqueID == id) return mPaletteClassPtrs[i].get();
    return nullptr;
}

ActingPaletteClass* StyleGuide::GetUserPaletteClass() {
    const String name(kUserPaletteClassName);
    if (ActingPaletteClass* found = FindPaletteClass(name)) return found;
    ActingPaletteClass* added = AddPaletteClass(false);
    if (added != nullptr) added->mName = name;
    return added;
}

void StyleGuide::RemovePaletteClass(int32_t id) {
    bool removedDefault = false;
    for (int i = 0; i < mPaletteClassPtrs.GetSize();) {
        ActingPaletteClass* paletteClass = mPaletteClassPtrs[i].get();
        if (paletteClass->miUniqueID != id) {
            ++i;
            continue;
        }
        if (id == mDefPaletteClassID) removedDefault = true;
        delete paletteClass;
        mPaletteClassPtrs.DoRemoveElement(i);
        if (removedDefault)
            mDefPaletteClassID =
                mPaletteClassPtrs.GetSize() > 0 ? mPaletteClassPtrs[0]->miUniqueID : UID::Generator::UninitUID();
    }
}

void StyleGuide::AutoActReset() {
    for (int i = 0; i < mPaletteClassPtrs.GetSize(); ++i)
        mPaletteClassPtrs[i]->mRandomPaletteGroupID = UID::Generator::UninitUID();
}

std::ostream& operator<<(std::ostream& out, const StyleGuide& guide) {
    const DCArray<Ptr<ActingPaletteClass>>& classes = guide.GetPaletteClasses();
    for (int i = 0; i < classes.GetSize(); ++i) out << classes[i]->mName.c_str() << ' ';
    out << "Default: ";
    if (const ActingPaletteClass* def = guide.GetDefaultPaletteClass()) out << def->mName.c_str() << ' ';
    return out;
}

// Copies and merges ------------------------------------------------------------------------------------------

void StyleGuide::DuplicateSelf(StyleGuide& target) const {
    if (&target == this) return;
    ActingOverridablePropOwner::DuplicateSelf(target, Handle<PropertySet>());
    target.DeleteAllClasses();
    for (int i = 0; i < mPaletteClassPtrs.GetSize(); ++i) {
        const ActingPaletteClass* source = mPaletteClassPtrs[i].get();
        ActingPaletteClass* copy = target.AddPaletteClass(false);
        if (copy == nullptr) break;
        source->DuplicateSelf(*copy, target, target.GetOverridableValuesHandle(), nullptr);
        copy->miUniqueID = source->miUniqueID;
    }
    target.miNextUniqueID = miNextUniqueID;
    target.mDefPaletteClassID = mDefPaletteClassID;
    target.mbGeneratesLookAts = mbGeneratesLookAts;
}

void StyleGuide::MergeFrom(const MergeInGuideInfo* info) {
    if (info == nullptr) return;
    StyleGuide* source = info->mhSrcGuide.GetObject();
    if (source == nullptr) return;
    const bool full =
        info->GetMetaClassDescription() == MetaClassDescription_Typed<MergeInGuideInfo>::GetMetaClassDescription();
    const MergeInMoodInfo* mood = full ? nullptr : static_cast<const MergeInMoodInfo*>(info);
    if (full && source != this) {
        static_cast<const ActingOverridablePropOwner&>(*source).DuplicateSelf(*this, Handle<PropertySet>());
        mDefPaletteClassID = source->mDefPaletteClassID;
        mbGeneratesLookAts = source->mbGeneratesLookAts;
    }
    const ActingPaletteClass* sourceDefault = source->GetDefaultPaletteClass();
    // A guide merged into itself takes the classes it had before the merge.
    const int count = source->mPaletteClassPtrs.GetSize();
    for (int i = 0; i < count; ++i) {
        const ActingPaletteClass* paletteClass = source->mPaletteClassPtrs[i].get();
        if (mood != nullptr) {
            bool named = false;
            for (const String& name : mood->mMoodNames)
                if (name == paletteClass->mName) named = true;
            if (!named) continue;
        }
        const bool wasDefault = paletteClass == sourceDefault;
        ActingPaletteClass* copy = AddPaletteClass(false);
        if (copy == nullptr) return;
        paletteClass->DuplicateSelf(*copy, *this, source->GetOverridableValuesHandle(), info);
        if (wasDefault && mPaletteClassPtrs.GetSize() == 1) mDefPaletteClassID = copy->miUniqueID;
    }
}

// The preference file ----------------------------------------------------------------------------------------

void StyleGuide::CreatePrefs(const Ptr<ResourceConcreteLocation>& location) {
    static const char kFileName[] = "project_auto_acting.prop";
    PropertySet set;
    const TRange<float> one(1.0f, 1.0f);
    set.SetKeyValue<int32_t>(Acting::kBaseLookAtPriKey, 0);
    set.SetKeyValue<int32_t>(Acting::kLookAtPriIncrementKey, 10);
    set.SetKeyValue<float>(Acting::kLookAtFadeTimeKey, 0.3f);
    set.SetKeyValue<float>(Acting::kAnimFadeTimeDefKey, 0.25f);
    set.SetKeyValue<float>(Acting::kLookatStrengthKey, 1.0f);
    set.SetKeyValue<float>(Acting::kAnimPreDelayDefKey, 0.0f);
    set.SetKeyValue<float>(Acting::kAnimPostDelayDefKey, 0.0f);
    set.SetKeyValue<int32_t>(Acting::kAnimPriorityDefKey, 30);
    set.SetKeyValue<TRange<float>>(Acting::kAnimScaleRangeDefKey, one);
    set.SetKeyValue<TRange<float>>(Acting::kContributionScaleRangeDefKey, one);
    set.SetKeyValue<float>(Acting::kPauseCommandDefKey, 2.0f);
    set.SetKeyValue<float>(Acting::kTalkingDefaultMinInitialDelayKey, 0.0f);
    set.SetKeyValue<float>(Acting::kTalkingDefaultMaxInitialDelayKey, 1.0f);
    set.SetKeyValue<float>(Acting::kListeningDefaultMinInitialDelayKey, 0.0f);
    set.SetKeyValue<float>(Acting::kListeningDefaultMaxInitialDelayKey, 1.0f);
    set.SetKeyValue<float>(Acting::kAlwaysDefaultMinInitialDelayKey, 0.0f);
    set.SetKeyValue<float>(Acting::kAlwaysDefaultMaxInitialDelayKey, 1.0f);
    set.SetKeyValue<bool>(Acting::kValidateEmbeddedCommandsKey, true);
    set.SetKeyValue<float>(Acting::kStyleIdleTransitionTimeKey, 0.5f);
    set.SetKeyValue<float>(Acting::kStyleIdleTransitionInTimeOverrideKey, -1.0f);
    set.SetKeyValue<float>(Acting::kStyleIdleTransitionOutTimeOverrideKey, -1.0f);
    set.SetKeyValue<float>(Acting::kStyleBaseIdleTransitionTimeKey, 0.5f);
    set.SetKeyValue<float>(Acting::kTalkingIdleTransitionTimeKey, 0.1f);
    set.SetKeyValue<bool>(Acting::kValidateVoicePreAAKey, true);
    set.SetKeyValue<String>(Symbol("Style Guide Preview Agent"), String());
    set.SetKeyValue<String>(Symbol("Style Guide Preview Lip Sync"), String());
    set.SetKeyValue<bool>(Acting::kUseNewActingKey, false);
    set.SetKeyValue<bool>(Acting::kDisplayLookAtDebugDataKey, false);
    set.SetKeyValue<bool>(Acting::kSetDefaultIntensityKey, false);
    set.SetKeyValue<bool>(Acting::kFixPopInAdditiveIdleTransition, false);
    set.SetKeyValue<bool>(Symbol("Legacy Chore Camera Layers"), true);
    set.SetKeyValue<bool>(Acting::kLookAtGenerateInProjectKey, false);
    set.SetKeyValue<bool>(Acting::kEnableNewLookats, false);
    set.SetKeyValue<bool>(Acting::kLegacyEnableTargetedBlockingOnAttachments, true);
    set.SetKeyValue<bool>(Symbol("Use New Style Idles"), true);
    AgentModules::GenerateProps(location, String(kFileName), set);
    if (location && !location->HasResource(Symbol(kFileName)))
        Console_Printf("%s could not be written\n", kFileName);
}

void StyleGuide::Shutdown() { StyleGuideMapper::ForgetWarnings(); }

// Stored form ------------------------------------------------------------------------------------------------

void StyleGuide::Repair(MetaStream& stream) {
    const int size = mPaletteClassPtrs.GetSize();
    // A damaged counter below 1 would hand out ids that are not ids: new ones start above every id held.
    if (miNextUniqueID < 1) {
        int32_t highest = 0;
        for (int i = 0; i < size; ++i) highest = std::max(highest, mPaletteClassPtrs[i]->miUniqueID);
        miNextUniqueID = highest < 2147483647 ? highest + 1 : 1;
    }
    for (int i = 0; i < size; ++i) {
        if (mPaletteClassPtrs[i]->miUniqueID >= 1) continue;
        StyleGuideQuietPoint();
        mPaletteClassPtrs[i]->miUniqueID = GetNextUniqueID(true);
    }
    if (mDefPaletteClassIndex != UID::Generator::UninitUID()) {
        if (mDefPaletteClassIndex >= 0 && mDefPaletteClassIndex < size)
            mDefPaletteClassID = mPaletteClassPtrs[mDefPaletteClassIndex]->miUniqueID;
        else if (size > 0)
            mDefPaletteClassID = mPaletteClassPtrs[0]->miUniqueID;
        mDefPaletteClassIndex = UID::Generator::UninitUID();
        ActingSerialize::MarkChanged(stream);
    }
    if (size > 0 && FindPaletteClass(mDefPaletteClassID) == nullptr) {
        StyleGuideQuietPoint();
        mDefPaletteClassID = mPaletteClassPtrs[0]->miUniqueID;
        ActingSerialize::MarkChanged(stream);
    }
}

MetaOpResult StyleGuide::Read(MetaStream& stream, const MetaClassDescription* type, const MetaMemberDescription* member) {
    // A read that ran past the data, or that the stream reported damaged, is no guide, whatever the parts
    // answered.
    const MetaStream::ReadMark mark = stream.MarkRead();
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(this, type, member, &stream);
    if (members != eMetaOpResultSuccess) return members;
    if (stream.ReadFailedSince(mark, "a style guide's members")) return eMetaOpResultFailure;
    if ((mFlags.mFlags & eClassesAfterMembers) == 0) {
        // The older layout: the classes were read by value; each becomes a class of the list with its id.
        for (int i = 0; i < mPaletteClasses.GetSize(); ++i) {
            ActingPaletteClass& legacy = mPaletteClasses[i];
            const int32_t id = legacy.miUniqueID;
            ActingPaletteClass* paletteClass = AddPaletteClass(false);
            if (paletteClass == nullptr) return eMetaOpResultOutOfMemory;
            CreateOverridableValuesPropertySet(true);
            legacy.DuplicateSelf(*paletteClass, *this, GetOverridableValuesHandle(), nullptr);
            paletteClass->miUniqueID = id;
        }
        for (int i = mPaletteClasses.GetSize() - 1; i >= 0; --i) mPaletteClasses.Clear(i);
        mFlags.mFlags |= eClassesAfterMembers;
    } else {
        // Classes held by value belong to the older layout only: flags that say otherwise lie.
        if (mPaletteClasses.GetSize() != 0) {
            stream.Error(eMetaStreamError_Error, String("a style guide of the current layout holds classes by value"));
            return eMetaOpResultFailure;
        }
        int32_t count = 0;
        if (!ActingSerialize::SerializeInt(stream, count, "a style guide's class count")) return eMetaOpResultFailure;
        if (!ActingSerialize::CountFits(stream, count, kMinStoredClassBytes, "style guide palette class"))
            return eMetaOpResultFailure;
        const int32_t next = GetNextUniqueID(true);
        if (count > 0 && !mPaletteClassPtrs.Resize(count)) return eMetaOpResultOutOfMemory;
        const MetaClassDescription* classType = PaletteClassType();
        for (int32_t i = 0; i < count; ++i) {
            ActingPaletteClass* paletteClass = AddPaletteClass(false);
            if (paletteClass == nullptr) return eMetaOpResultOutOfMemory;
            const MetaOpResult result = PerformMetaOperation(paletteClass, classType, nullptr, eMetaOpSerializeAsync,
                                                             &Meta::MetaOperation_SerializeAsync, &stream);
            if (result != eMetaOpResultSuccess) return result;
            if (stream.ReadFailedSince(mark, "a style guide's palette class")) return eMetaOpResultFailure;
        }
        miNextUniqueID = next;
    }
    Repair(stream);
    return eMetaOpResultSuccess;
}

MetaOpResult StyleGuide::Write(MetaStream& stream, const MetaClassDescription* type, const MetaMemberDescription* member) {
    mFlags.mFlags |= eClassesAfterMembers;
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(this, type, member, &stream);
    if (members != eMetaOpResultSuccess) return members;
    int32_t count = mPaletteClassPtrs.GetSize();
    if (!ActingSerialize::SerializeInt(stream, count, "a style guide's class count")) return eMetaOpResultFailure;
    const MetaClassDescription* classType = PaletteClassType();
    for (int32_t i = 0; i < count; ++i) {
        const MetaOpResult result = PerformMetaOperation(mPaletteClassPtrs[i].get(), classType, nullptr,
                                                         eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                                         &stream);
        if (result != eMetaOpResultSuccess) return result;
    }
    Repair(stream);
    return eMetaOpResultSuccess;
}

MetaOpResult StyleGuide::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<StyleGuide*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsRead()) return self->Read(*stream, type, member);
    if (stream->IsWrite()) return self->Write(*stream, type, member);
    return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
}

MetaOpResult StyleGuide::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                     const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<StyleGuide*>(obj);
    if (self == nullptr) return eMetaOpResultFailure;
    const MetaOpResult result = ActingOverridablePropOwner::MetaOperation_SerializeMain(
        static_cast<ActingOverridablePropOwner*>(self),
        MetaClassDescription_Typed<ActingOverridablePropOwner>::GetMetaClassDescription(), member, userData);
    for (int i = 0; i < self->mPaletteClassPtrs.GetSize(); ++i) {
        ActingPaletteClass* paletteClass = self->mPaletteClassPtrs[i].get();
        PerformMetaOperation(paletteClass, paletteClass->GetMetaClassDescription(), nullptr, eMetaOpSerializeMain,
                             &Meta::MetaOperation_SerializeMain, userData);
        paletteClass->SetRuntimePropertyParent(self->GetOverridableValuesHandle());
    }
    return result;
}

MetaOpResult StyleGuide::MetaOperation_LoadDependentResources(void* obj, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void*) {
    auto* self = static_cast<StyleGuide*>(obj);
    if (self == nullptr) return eMetaOpResultFailure;
    bool all = true;
    for (int i = 0; i < self->mPaletteClassPtrs.GetSize(); ++i) {
        ActingPaletteClass* paletteClass = self->mPaletteClassPtrs[i].get();
        const MetaClassDescription* classType = paletteClass->GetMetaClassDescription();
        const MetaOpResult result = PerformMetaOperation(paletteClass, classType, nullptr,
                                                         eMetaOpLoadDependentResources, nullptr, nullptr);
        if (result == eMetaOpResultSuccess) continue;
        all = false;
        String name;
        if (PerformMetaOperation(paletteClass, classType, nullptr, eMetaOpGetObjectName,
                                 &Meta::MetaOperation_GetObjectName, &name) == eMetaOpResultSuccess)
            Console_Printf("\"%s\": Failed to load all dependant resources.\n", name.c_str());
    }
    return all ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

void StyleGuide::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<StyleGuide>(
        d, {.mpExtension = "style", .mpTypedOps = MetaClassDescription_Typed<StyleGuide>::GetVirtualVTable()},
        META_BASE_CLASS(StyleGuide, UID::Generator), META_BASE_CLASS(StyleGuide, ActingOverridablePropOwner),
        META_MEMBER(StyleGuide, mDefPaletteClassID, 0), META_MEMBER(StyleGuide, mbGeneratesLookAts, 0),
        META_MEMBER(StyleGuide, mPaletteClassPtrs, eMemberFlagNotSerialized), META_MEMBER(StyleGuide, mFlags, 0),
        META_MEMBER(StyleGuide, mPaletteClasses, 0x20), META_MEMBER(StyleGuide, mDefPaletteClassIndex, 0x20),
        MetaOp{eMetaOpLoadDependentResources, &StyleGuide::MetaOperation_LoadDependentResources},
        MetaOp{eMetaOpSerializeAsync, &StyleGuide::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &StyleGuide::MetaOperation_SerializeMain});
}

VH_DEFINE_HANDLE_REGISTRATION(StyleGuide)
