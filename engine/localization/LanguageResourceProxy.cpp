#include "localization/LanguageResourceProxy.h"

#include "foundation/memory/StaticOrder.h"
#include "localization/LanguageDatabase.h"

bool LanguageResourceProxy::msbRetainIDOnCopy = true;
bool LanguageResourceProxy::msbSuppressReflectToOtherLang = false;
VH_STATIC_GROUP(27) Map<int, LanguageResourceProxy::ModRes> LanguageResourceProxy::msModRes;

void LanguageResourceProxy::ProxyElems::Clear() {
    mPrefix.clear();
    mText.clear();
    mbShared = false;
    mbAllowSharing = false;
    mbNoAnim = false;
    mResFlags.mFlags = 0;
    mhAnimation.Clear();
    mhVoiceData.Clear();
    mDirtyMask = 0;
}

void LanguageResourceProxy::ProxyElems::FillFrom(const LanguageResource& record) {
    mPrefix = record.mPrefix;
    mText = record.mText;
    mbShared = record.GetShared();
    mbAllowSharing = record.GetAllowSharing();
    mbNoAnim = record.mbNoAnim;
    mResFlags = record.mFlags;
    mhAnimation = record.GetAnimation();
    mhVoiceData = record.GetVoiceData();
}

LanguageResourceProxy::LanguageResourceProxy(const LanguageResourceProxy& other) {
    *this = other;
}

LanguageResourceProxy& LanguageResourceProxy::operator=(const LanguageResourceProxy& other) {
    if (this == &other) return *this;
    mLangID = msbRetainIDOnCopy ? other.mLangID : kUninitID;
    mElems = other.mElems;
    if (!msbRetainIDOnCopy) {
        mElems.mbShared = false;
        mElems.mbAllowSharing = true;
    }
    return *this;
}

LanguageResourceProxy::~LanguageResourceProxy() {
    DeleteLocalizationDef();
}

void LanguageResourceProxy::Initialize(const Handle<LanguageDatabase>& db) {
    LanguageDatabase* database = db.GetObject();
    if (database == nullptr) database = LanguageDatabase::GetGameLangDB().GetObject();
    if (database == nullptr) return;
    if (const LanguageResource* record = database->GetResource(mLangID)) mElems.FillFrom(*record);
}

void LanguageResourceProxy::RefreshFromDB() {
    LanguageDatabase* database = LanguageDatabase::GetGameLangDB().GetObject();
    if (database == nullptr) return;
    if (const LanguageResource* record = database->GetResource(mLangID)) {
        mElems.FillFrom(*record);
    } else {
        mElems.Clear();
    }
}

const String& LanguageResourceProxy::GetPrefix(bool refresh) {
    if (refresh) RefreshFromDB();
    return mElems.mPrefix;
}

const String& LanguageResourceProxy::GetText(bool refresh) {
    if (refresh) RefreshFromDB();
    return mElems.mText;
}

void LanguageResourceProxy::SetPrefix(const String& prefix) {
    mElems.mPrefix = prefix;
    LanguageResource::TrimLineText(mElems.mPrefix);
    mElems.mPrefix.ToUpper();
}

void LanguageResourceProxy::SetText(const String& text) {
    mElems.mText = text;
    LanguageResource::TrimLineText(mElems.mText);
    LanguageDatabase::EnforceNewlines(mElems.mText);
}

Handle<Animation> LanguageResourceProxy::GetAnimation() {
    RefreshFromDB();
    return mElems.mhAnimation;
}

Handle<SoundData> LanguageResourceProxy::GetVoiceData() {
    RefreshFromDB();
    return mElems.mhVoiceData;
}

bool LanguageResourceProxy::GetNoAnim() {
    RefreshFromDB();
    return mElems.mbNoAnim;
}

bool LanguageResourceProxy::GetShared() {
    RefreshFromDB();
    return mElems.mbShared;
}

bool LanguageResourceProxy::GetAllowSharing() {
    RefreshFromDB();
    return mElems.mbAllowSharing;
}

const Flags& LanguageResourceProxy::GetResFlags() {
    RefreshFromDB();
    return mElems.mResFlags;
}

void LanguageResourceProxy::SetAnimation(const Handle<Animation>& animation) {
    mElems.mhAnimation = animation;
    mElems.mDirtyMask |= ProxyElems::eDirtyAnimation;
}

void LanguageResourceProxy::SetVoiceData(const Handle<SoundData>& voice) {
    mElems.mhVoiceData = voice;
    mElems.mDirtyMask |= ProxyElems::eDirtyVoice;
}

void LanguageResourceProxy::SetNoAnim(bool noAnim) {
    mElems.mbNoAnim = noAnim;
    mElems.mDirtyMask |= ProxyElems::eDirtyNoAnim;
}

void LanguageResourceProxy::SetResFlags(const Flags& flags) {
    mElems.mResFlags = flags;
    mElems.mDirtyMask |= ProxyElems::eDirtyFlags;
}

Ptr<LanguageResource> LanguageResourceProxy::GetLangRes() const {
    LanguageDatabase* database = LanguageDatabase::GetGameLangDB().GetObject();
    if (database == nullptr) return Ptr<LanguageResource>();
    return Ptr<LanguageResource>(database->GetResource(mLangID));
}

void LanguageResourceProxy::SetDirtyValues(LanguageResource* record) {
    if (record == nullptr) return;
    const int32_t mask = mElems.mDirtyMask;
    if (mask & ProxyElems::eDirtyAnimation) record->SetAnimation(mElems.mhAnimation);
    if (mask & ProxyElems::eDirtyVoice) record->SetVoiceData(mElems.mhVoiceData);
    if (mask & ProxyElems::eDirtyNoAnim) record->SetNoAnim(mElems.mbNoAnim);
    if (mask & ProxyElems::eDirtyFlags) record->SetFlags(mElems.mResFlags);
}

bool LanguageResourceProxy::IsModifiedSharedDBRec(String* prefix, String* text) {
    const Ptr<LanguageResource> record = GetLangRes();
    if (!record || !record->GetShared()) return false;
    const bool differs =
        !record->mPrefix.IsEquivalentTo(std::string_view(mElems.mPrefix.data(), mElems.mPrefix.size())) ||
        record->mText != mElems.mText;
    if (!differs) return false;
    if (prefix != nullptr) *prefix = record->mPrefix;
    if (text != nullptr) *text = record->mText;
    return true;
}

void LanguageResourceProxy::DuplicateSelf() {
    if (!GetLangRes()) return;
    RefreshFromDB();
    mLangID = kUninitID;
    mStateFlags |= eStateDetached;
}

String LanguageResourceProxy::ToTextDescription() const {
    String text("\"");
    text += mElems.mPrefix;
    if (!mElems.mPrefix.empty()) text += ": ";
    text += mElems.mText;
    text += "\"";
    return text;
}

LanguageResource::LocalizationDef* LanguageResourceProxy::GetLocalizationDef(bool reset) {
    if (reset) DeleteLocalizationDef();
    if (mpLocalizationDef == nullptr) mpLocalizationDef = new LanguageResource::LocalizationDef();
    return mpLocalizationDef;
}

void LanguageResourceProxy::DeleteLocalizationDef() {
    delete mpLocalizationDef;
    mpLocalizationDef = nullptr;
}
