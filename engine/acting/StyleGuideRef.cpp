#include "acting/StyleGuideRef.h"

#include "acting/ActingSerialize.h"
#include "acting/StyleGuideMapper.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void StyleGuideRef::CopyOther(const StyleGuideRef& other) {
    mhStyleGuide = other.mhStyleGuide;
    mOverridden = other.mOverridden;
    mPaletteClassUID = other.mPaletteClassUID;
    mPaletteClassGroupUID = other.mPaletteClassGroupUID;
    mPaletteClassIndex = other.mPaletteClassIndex;
    mPalettesUsed = other.mPalettesUsed;
}

void StyleGuideRef::SetStyleGuide(const Handle<StyleGuide>& guide) {
    mhStyleGuide = guide;
    const StyleGuide* loaded = mhStyleGuide.GetObject();
    if (loaded == nullptr) return;
    const ActingPaletteClass* def = loaded->GetDefaultPaletteClass();
    SetPaletteClassUID(def != nullptr ? def->miUniqueID : UID::Generator::UninitUID());
}

void StyleGuideRef::SetPaletteClassUID(int32_t id) {
    mPaletteClassUID = id;
    if (id == UID::Generator::UninitUID()) return;
    const StyleGuide* guide = mhStyleGuide.GetObject();
    if (guide == nullptr || guide->FindPaletteClass(id) != nullptr) return;
    ConsoleBase::SetTags(0, nullptr);
    mPaletteClassUID = UID::Generator::UninitUID();
}

void StyleGuideRef::SetPaletteClassGroupUID(int32_t id) {
    mPaletteClassGroupUID = id;
    if (id == UID::Generator::UninitUID()) return;
    const StyleGuide* guide = mhStyleGuide.GetObject();
    if (guide == nullptr) return;
    const ActingPaletteClass* paletteClass = guide->FindPaletteClass(mPaletteClassUID);
    if (paletteClass == nullptr || paletteClass->FindActingPaletteGroup(id) != nullptr) return;
    ConsoleBase::SetTags(0, nullptr);
    mPaletteClassGroupUID = UID::Generator::UninitUID();
}

void StyleGuideRef::CheckIfOverridden() {
    if (mOverridden) return;
    const StyleGuide* guide = mhStyleGuide.GetObject();
    if (guide == nullptr) return;
    const Handle<StyleGuide> replacement = StyleGuideMapper::GetOverriddenStyle(mhStyleGuide);
    const StyleGuide* other = replacement.GetObject();
    if (other == nullptr) return;
    const ActingPaletteClass* current = guide->FindPaletteClass(mPaletteClassUID);
    if (current == nullptr) return;
    const ActingPaletteClass* target = nullptr;
    if (current == guide->GetDefaultPaletteClass()) {
        target = other->GetDefaultPaletteClass();
    } else {
        const DCArray<Ptr<ActingPaletteClass>>& classes = other->GetPaletteClasses();
        for (int i = 0; i < classes.GetSize() && target == nullptr; ++i)
            if (classes[i]->mName.IsEquivalentTo(current->mName)) target = classes[i].get();
    }
    if (target == nullptr) return;
    const int32_t id = target->miUniqueID;
    mhStyleGuide = replacement;
    SetPaletteClassUID(id);
    mOverridden = true;
}

ActingPaletteClass* StyleGuideRef::GetPaletteClass() const {
    const StyleGuide* guide = mhStyleGuide.GetObject();
    return guide != nullptr ? guide->FindPaletteClass(mPaletteClassUID) : nullptr;
}

bool StyleGuideRef::HasValidPaletteClass() const { return GetPaletteClass() != nullptr; }

MetaOpResult StyleGuideRef::MetaOperation_AddToPanel(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                     void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult StyleGuideRef::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                         const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<StyleGuideRef*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const MetaStream::ReadMark mark = stream->MarkRead();
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (members != eMetaOpResultSuccess) return members;
    // Members read past the end of the data name nothing.
    if (stream->IsRead() && stream->ReadFailedSince(mark, "a style guide reference")) return eMetaOpResultFailure;
    if (self->mPaletteClassIndex == UID::Generator::UninitUID()) return eMetaOpResultSuccess;
    // A reference of the older form names its class by index. Without its guide the index is all there is
    // to the class: it stays, so that the reference is upgraded once the guide can be had.
    const StyleGuide* guide = self->mhStyleGuide.GetObject();
    if (guide == nullptr) return eMetaOpResultSuccess;
    const DCArray<Ptr<ActingPaletteClass>>& classes = guide->GetPaletteClasses();
    const int32_t index = self->mPaletteClassIndex;
    if (index >= 0 && index < classes.GetSize()) {
        self->mPaletteClassUID = classes[index]->miUniqueID;
    } else if (const ActingPaletteClass* def = guide->GetDefaultPaletteClass()) {
        ConsoleBase::SetTags(0, nullptr);
        self->mPaletteClassUID = def->miUniqueID;
    }
    self->mPaletteClassIndex = UID::Generator::UninitUID();
    ActingSerialize::MarkChanged(*stream);
    return eMetaOpResultSuccess;
}

void StyleGuideRef::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<StyleGuideRef>(
        d, {}, META_MEMBER(StyleGuideRef, mhStyleGuide, 0), META_MEMBER(StyleGuideRef, mPaletteClassUID, 0),
        META_MEMBER(StyleGuideRef, mPaletteClassGroupUID, 0), META_MEMBER(StyleGuideRef, mOverridden, 0x20),
        META_MEMBER(StyleGuideRef, mPaletteClassIndex, 0x20), META_MEMBER(StyleGuideRef, mPalettesUsed, 0x20),
        MetaOp{eMetaOpAddToPanel, &StyleGuideRef::MetaOperation_AddToPanel},
        MetaOp{eMetaOpSerializeAsync, &StyleGuideRef::MetaOperation_SerializeAsync});
}

VH_DEFINE_HANDLE_REGISTRATION(StyleGuideRef)
