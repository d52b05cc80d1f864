#include "localization/LanguageRes.h"

#include <algorithm>

#include "dialog/text/DialogUtils.h"
#include "localization/LanguageDB.h"
#include "localization/LocalizationHooks.h"
#include "localization/TimedText.h"
#include "reflection/MetaClassDescription.h"
#include "resource/HandleObjectInfo.h"

namespace {

// A handle to "<number>.<extension>" with the type that claims the extension.
HandleBase DerivedHandle(uint32_t number, const char* extension) {
    String name(number);
    name += ".";
    name += extension;
    HandleBase handle;
    handle.SetObject(ResourceAddress(Symbol(name)), MetaClassDescription::FindMetaClassDescriptionByExtension(extension));
    return handle;
}

}  // namespace

constinit LocalizationHooks LocalizationHooks::sHooks;

LanguageRes::LanguageRes(const LanguageRes& other)
    : mResName(other.mResName),
      mID(other.mID),
      mIDAlias(other.mIDAlias),
      mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData),
      mLocalData(other.mLocalData),
      mLengthOverride(other.mLengthOverride),
      mResolvedLocalData(other.mResolvedLocalData),
      mRecordingStatus(other.mRecordingStatus),
      mFlags(other.mFlags) {}

LanguageRes& LanguageRes::operator=(const LanguageRes& other) {
    if (this == &other) return *this;
    // The binding stays: it names this record's place, which the handle cache holds.
    mResName = other.mResName;
    mID = other.mID;
    mIDAlias = other.mIDAlias;
    mhAnimation = other.mhAnimation;
    mhVoiceData = other.mhVoiceData;
    mLocalData = other.mLocalData;
    mLengthOverride = other.mLengthOverride;
    mResolvedLocalData = other.mResolvedLocalData;
    mRecordingStatus = other.mRecordingStatus;
    mFlags = other.mFlags;
    return *this;
}

LanguageRes::~LanguageRes() { ClearHOI(); }

void LanguageRes::Clear() {
    mID = 0;
    mIDAlias = 0;
    mFlags.mFlags = 0;
    mLengthOverride = 0.0f;
    mRecordingStatus.mVal = 0;
    mResolvedLocalData.Clear();
    mhAnimation.Clear();
    mhVoiceData.Clear();
    mLocalData.Clear(0);
    ClearHOI();
}

void LanguageRes::ClearHOI() {
    HandleObjectInfo* info = mpBinding;
    if (info == nullptr) return;
    mpBinding = nullptr;
    info->LockAsNotUnloadable(false);
    info->ResetLoadStatus();
    info->mpObject.store(nullptr, std::memory_order_release);
}

const LanguageResLocal* LanguageRes::ChooseVariant(const LocalizeInfo& wanted, bool exact) const {
    if ((static_cast<uint32_t>(mFlags.mFlags) & eResolved) != 0) {
        if (exact && mResolvedLocalData.mLocalInfo.Word() != wanted.Word()) return nullptr;
        return &mResolvedLocalData;
    }
    if (exact) {
        for (int i = 0; i < mLocalData.GetSize(); ++i) {
            if (mLocalData[i].mLocalInfo.Word() == wanted.Word()) return &mLocalData[i];
        }
        return nullptr;
    }
    const LanguageResLocal* best = nullptr;
    int bestScore = 0;
    for (int i = 0; i < mLocalData.GetSize(); ++i) {
        const int score = mLocalData[i].mLocalInfo.MatchScore(wanted);
        if (best == nullptr || score > bestScore) {
            best = &mLocalData[i];
            bestScore = score;
        }
    }
    return best;
}

const String& LanguageRes::GetText(const LocalizeInfo& wanted, bool exact) const {
    const LanguageResLocal* variant = ChooseVariant(wanted, exact);
    return variant != nullptr ? variant->mText : String::EmptyString;
}

const String& LanguageRes::GetPrefix(const LocalizeInfo& wanted, bool exact) const {
    const LanguageResLocal* variant = ChooseVariant(wanted, exact);
    return variant != nullptr ? variant->mPrefix : String::EmptyString;
}

const LanguageResLocal* LanguageRes::GetExactLocalizedMatch(const LocalizeInfo& wanted) const {
    return ChooseVariant(wanted, true);
}

const LanguageResLocal* LanguageRes::GetBestLocalizedMatch(const LocalizeInfo& wanted) const {
    return ChooseVariant(wanted, false);
}

LanguageResLocal* LanguageRes::FindLocalized(const LocalizeInfo& wanted, bool create) {
    const LanguageResLocal* found = ChooseVariant(wanted, true);
    if (found != nullptr) return const_cast<LanguageResLocal*>(found);
    if (!create || (static_cast<uint32_t>(mFlags.mFlags) & eResolved) != 0) return nullptr;
    LanguageResLocal* added = mLocalData.Push_Back();
    if (added != nullptr) added->mLocalInfo = wanted;
    return added;
}

Handle<Animation> LanguageRes::RetrieveAnimation(bool) const {
    if ((static_cast<uint32_t>(mFlags.mFlags) & eNoAnim) != 0) return Handle<Animation>();
    if (mhAnimation.GetObjectName().mCrc64 != 0) return mhAnimation;
    return Handle<Animation>(DerivedHandle(DerivedNumber(), "anm"));
}

Handle<SoundData> LanguageRes::RetrieveVoiceData(bool mustExist) const {
    if (mhVoiceData.GetObjectName().mCrc64 != 0) return mhVoiceData;
    Handle<SoundData> derived(DerivedHandle(DerivedNumber(), "wav"));
    if (!mustExist || derived.GetHandleObjectPointer() != nullptr) return derived;
    return mhVoiceData;
}

void LanguageRes::TestForLengthOverride(const LocalizeInfo& wanted) {
    const LanguageResLocal* variant = ChooseVariant(wanted, false);
    if (variant == nullptr) return;
    if ((static_cast<uint32_t>(mFlags.mFlags) & eIsSilent) == 0) return;
    if (mLengthOverride < -1e-6f || mLengthOverride > 1e-6f) return;
    const auto parse = LocalizationHooks::Get().mpParseSilentCommand;
    if (parse == nullptr) return;
    DCArray<String> commands;
    DialogUtils::RetrieveMarkedText(variant->mText, commands, DialogUtils::kActingCommandBegin,
                                    DialogUtils::kActingCommandEnd, nullptr);
    const int tried = std::min(commands.GetSize(), LocalizationHooks::kMaxSilentCommandsPerLine);
    for (int i = 0; i < tried; ++i) {
        String command(commands[i]);
        command.RemoveSurroundingWhitespace();
        float length = 0.0f;
        if (!parse(command, variant->mPrefix, length)) continue;
        if (length > 0.0f) mLengthOverride = length;
        return;
    }
}

float LanguageRes::GetLength(const LocalizeInfo& wanted) {
    TestForLengthOverride(wanted);
    if (mLengthOverride > 0.0f) return mLengthOverride;
    if (const auto bankLength = LocalizationHooks::Get().mpBankLineLength) {
        const Symbol voiceName = mhVoiceData.GetObjectName();
        const float length = bankLength(voiceName, voiceName.mCrc64 != 0 ? 0u : DerivedNumber());
        if (length > 0.0f) return length;
    }
    const Handle<SoundData> voice = RetrieveVoiceData(true);
    if (voice.GetHandleObjectPointer() != nullptr) return GetVoiceLength();
    return GetTextLength(wanted);
}

float LanguageRes::GetVoiceLength() const {
    const Handle<SoundData> voice = RetrieveVoiceData(true);
    void* object = voice.GetHandleObjectPointer();
    const auto voiceLength = LocalizationHooks::Get().mpVoiceLength;
    return object != nullptr && voiceLength != nullptr ? voiceLength(object) : 0.0f;
}

float LanguageRes::GetTextLength(const LocalizeInfo& wanted) const {
    const LanguageResLocal* variant = ChooseVariant(wanted, false);
    return TimedTextLength(variant != nullptr ? variant->mText.size() : 0);
}

uint32_t LanguageRes::ParseDecimalID(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    if (*text == '+') ++text;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(value);
}
