#include "localization/LanguageResource.h"

#include <algorithm>

#include "dialog/text/DialogUtils.h"
#include "localization/LanguageDatabase.h"
#include "localization/LocalizationHooks.h"
#include "localization/TimedText.h"
#include "reflection/MetaClassDescription.h"
#include "resource/HandleObjectInfo.h"

namespace {

// The controller flag of every line controller and voice preview.
constexpr int32_t kVoiceControllerFlag = 0x2000;

// A handle to `name` with the type that claims `extension`.
HandleBase HandleOfType(const String& name, const char* extension) {
    HandleBase handle;
    handle.SetObject(ResourceAddress(Symbol(name)),
                     MetaClassDescription::FindMetaClassDescriptionByExtension(extension));
    return handle;
}

}  // namespace

void LanguageResource::TrimLineText(String& text) {
    const String::size_type first = text.find_first_not_of(" \t\r\n");
    if (first == String::npos) {
        text.clear();
        return;
    }
    const String::size_type last = text.find_last_not_of(" \t\r\n");
    text = String(std::string_view(text.data() + first, last - first + 1));
}

// ---- The editing companion.

LanguageResource::LocalizationDef::LocalizationDef() : mpSrcData(new LanguageResource()) {}

LanguageResource::LocalizationDef::LocalizationDef(const LocalizationDef& other)
    : mpSrcData(new LanguageResource(*other.mpSrcData)),
      mWord1(other.mWord1),
      mWord2(other.mWord2),
      mWord3(other.mWord3) {}

LanguageResource::LocalizationDef& LanguageResource::LocalizationDef::operator=(
    const LocalizationDef& other) {
    if (this == &other) return *this;
    LanguageResource* copy = new LanguageResource(*other.mpSrcData);
    delete mpSrcData;
    mpSrcData = copy;
    mWord1 = other.mWord1;
    mWord2 = other.mWord2;
    mWord3 = other.mWord3;
    return *this;
}

LanguageResource::LocalizationDef::~LocalizationDef() {
    delete mpSrcData;
}

void LanguageResource::LocalizationDef::ClearSrcData() {
    delete mpSrcData;
    mpSrcData = new LanguageResource();
}

void LanguageResource::LocalizationDef::MergeMaskedData(Ptr<LanguageResource> src, Ptr<LanguageResource> dst,
                                                        Flags& mask) {
    if (!src || !dst) return;
    const int32_t bits = mask.mFlags;
    if (bits & 0x01) dst->SetPrefix(src->mPrefix);
    if (bits & 0x02) dst->SetText(src->mText);
    if (bits & 0x04) dst->SetAnimation(src->mhAnimation);
    if (bits & 0x08) dst->SetVoiceData(src->mhVoiceData);
    if (bits & 0x10) dst->SetFlags(src->mFlags);
    if (bits & 0x20) dst->SetShared(src->mShared);
    if (bits & 0x40) dst->SetAllowSharing(src->mAllowSharing);
}

// ---- The record.

LanguageResource::LanguageResource(const LanguageResource& other) {
    *this = other;
}

LanguageResource& LanguageResource::operator=(const LanguageResource& other) {
    if (this == &other) return *this;
    mId = other.mId;
    mResSymbol = other.mResSymbol;
    mPrefix = other.mPrefix;
    mText = other.mText;
    mhAnimation = other.mhAnimation;
    mhVoiceData = other.mhVoiceData;
    mShared = other.mShared;
    mAllowSharing = other.mAllowSharing;
    mbNoAnim = other.mbNoAnim;
    mFlags = other.mFlags;
    mDirtyFlags = other.mDirtyFlags;
    mCachedLength = other.mCachedLength;
    mbLengthCached = other.mbLengthCached;
    return *this;
}

LanguageResource::~LanguageResource() {
    DeleteLocalizationDef();
    if (mpLipsyncAnimation != nullptr) {
        if (const MetaClassDescription* type =
                MetaClassDescription::FindMetaClassDescriptionByExtension("anm"))
            type->Delete(mpLipsyncAnimation);
        mpLipsyncAnimation = nullptr;
    }
}

bool LanguageResource::operator==(const LanguageResource& other) const {
    return mId == other.mId && mResSymbol == other.mResSymbol && mPrefix == other.mPrefix &&
           mText == other.mText &&
           mhAnimation.GetHandleObjectInfo() == other.mhAnimation.GetHandleObjectInfo() &&
           mhVoiceData.GetHandleObjectInfo() == other.mhVoiceData.GetHandleObjectInfo() &&
           mShared == other.mShared && mAllowSharing == other.mAllowSharing && mbNoAnim == other.mbNoAnim &&
           mFlags.mFlags == other.mFlags.mFlags;
}

Symbol LanguageResource::ResourceName(int id) {
    String name(id);
    name += ".langres";
    return Symbol(name);
}

void LanguageResource::MarkModified() {
    mbLengthCached = false;
    mDirtyFlags.mFlags |= eDirtyModified;
}

void LanguageResource::SetID(int id) {
    mId = id;
    mResSymbol = ResourceName(id);
    MarkModified();
}

void LanguageResource::SetPrefix(const String& prefix) {
    mPrefix = prefix;
    TrimLineText(mPrefix);
    MarkModified();
}

void LanguageResource::SetText(const String& text) {
    mText = text;
    LanguageDatabase::EnforceNewlines(mText);
    TrimLineText(mText);
    MarkModified();
}

void LanguageResource::SetAnimation(const Handle<Animation>& animation) {
    mhAnimation = animation;
    MarkModified();
}

void LanguageResource::SetVoiceData(const Handle<SoundData>& voice) {
    mhVoiceData = voice;
    MarkModified();
}

void LanguageResource::SetFlags(const Flags& flags) {
    mFlags = flags;
    MarkModified();
}

void LanguageResource::SetShared(bool shared) {
    mShared = shared;
    MarkModified();
}

void LanguageResource::SetAllowSharing(bool allow) {
    mAllowSharing = allow;
    MarkModified();
}

void LanguageResource::SetNoAnim(bool noAnim) {
    mbNoAnim = noAnim;
    MarkModified();
}

void LanguageResource::SetDirty(bool dirty) {
    if (dirty) {
        MarkModified();
    } else {
        mDirtyFlags.mFlags &= ~eDirtyModified;
    }
}

Handle<Animation> LanguageResource::RetrieveAnimation() const {
    if (mbNoAnim) return Handle<Animation>();
    if (mhAnimation.GetObjectName().mCrc64 != 0) return mhAnimation;
    String name(mId);
    name += ".anm";
    return Handle<Animation>(HandleOfType(name, "anm"));
}

Handle<SoundData> LanguageResource::RetrieveVoiceData() const {
    if (mhVoiceData.GetObjectName().mCrc64 != 0) return mhVoiceData;
    String name(mId);
    name.SetExtension("wav");
    Handle<SoundData> derived(HandleOfType(name, "wav"));
    if (derived.GetHandleObjectPointer() != nullptr) return derived;
    return mhVoiceData;
}

float LanguageResource::GetLength() {
    if ((mFlags.mFlags & eIsSilent) != 0 && !mbLengthCached) {
        mCachedLength = -1.0f;
        if (const auto parse = LocalizationHooks::Get().mpParseSilentCommand) {
            DCArray<String> pieces;
            DialogUtils::RetrieveMarkedText(mText, pieces, DialogUtils::kActingCommandBegin,
                                            DialogUtils::kActingCommandEnd, nullptr);
            const int tried = std::min(pieces.GetSize(), LocalizationHooks::kMaxSilentCommandsPerLine);
            for (int i = 0; i < tried; ++i) {
                String command(pieces[i]);
                command.RemoveSurroundingWhitespace();
                float length = 0.0f;
                if (!parse(command, mPrefix, length)) continue;
                if (length > 0.0f) mCachedLength = length;
                break;
            }
        }
        mbLengthCached = true;
    }
    if (mCachedLength > 0.0f) return mCachedLength;
    if (RetrieveVoiceData().GetHandleObjectPointer() != nullptr) return GetVoiceLength();
    return GetTextLength();
}

float LanguageResource::GetVoiceLength() const {
    void* object = RetrieveVoiceData().GetHandleObjectPointer();
    const auto voiceLength = LocalizationHooks::Get().mpVoiceLength;
    return object != nullptr && voiceLength != nullptr ? voiceLength(object) : 0.0f;
}

float LanguageResource::GetTextLength() const {
    return TimedTextLength(mText.size());
}

PlaybackController* LanguageResource::PreviewVoice(float contribution) {
    const Handle<SoundData> voice = RetrieveVoiceData();
    if (voice.GetHandleObjectPointer() == nullptr) return nullptr;
    const LocalizationHooks& hooks = LocalizationHooks::Get();
    if (hooks.mpPlayVoice == nullptr) return nullptr;
    PlaybackController* controller = hooks.mpPlayVoice(voice, contribution, kVoiceControllerFlag);
    // The speaking agent's mouth follows the voice.
    if (controller != nullptr && hooks.mpPreviewLipSync != nullptr) {
        const String agent = hooks.mpGameActorToAgent != nullptr ? hooks.mpGameActorToAgent(mPrefix) : mPrefix;
        hooks.mpPreviewLipSync(this, agent, controller);
    }
    return controller;
}

LanguageResource::LocalizationDef* LanguageResource::GetLocalizationDef(bool reset) {
    if (reset) DeleteLocalizationDef();
    if (mpLocalizationDef == nullptr) mpLocalizationDef = new LocalizationDef();
    return mpLocalizationDef;
}

void LanguageResource::DeleteLocalizationDef() {
    delete mpLocalizationDef;
    mpLocalizationDef = nullptr;
}
