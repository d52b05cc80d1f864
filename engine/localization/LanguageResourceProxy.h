#pragma once

#include <cstdint>

#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "localization/LanguageResource.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Animation;
class LanguageDatabase;
class SoundData;

// How a legacy dialog element refers to its line: the line id, stored, and a cache of the line's values read
// from the game's current legacy language database. Text and prefix are read from the cache (refreshed on
// request); the other getters refresh first. Setters change only the cache; SetDirtyValues writes the changed
// ones into a record. The proxy never owns a record. Main thread only.
class LanguageResourceProxy {
public:
    static constexpr char kMetaTypeName[] = "LanguageResourceProxy";
    static constexpr int32_t kUninitID = -1;

    // Two texts, empty by default. Described with its size and lifecycle, no members.
    struct ModRes {
        static constexpr char kMetaTypeName[] = "LanguageResourceProxy::ModRes";

        String mText1;
        String mText2;
    };

    // The cached values of the line.
    struct ProxyElems {
        enum : int32_t { eDirtyNoAnim = 1, eDirtyFlags = 2, eDirtyAnimation = 4, eDirtyVoice = 8 };

        String mPrefix;
        String mText;
        bool mbShared = false;
        bool mbAllowSharing = false;
        bool mbNoAnim = false;
        Flags mResFlags;
        Handle<Animation> mhAnimation;
        Handle<SoundData> mhVoiceData;
        int32_t mDirtyMask = 0;

        void Clear();
        // Everything but mDirtyMask from the record.
        void FillFrom(const LanguageResource& record);
    };

    enum : int32_t { eStateDetached = 2 };

    static bool msbRetainIDOnCopy;
    // Read by nothing: the synchronisation back into a shared record store is inert here.
    static bool msbSuppressReflectToOtherLang;
    static Map<int, ModRes> msModRes;

    int32_t mLangID = kUninitID;
    int32_t mStateFlags = 0;
    ProxyElems mElems;
    LanguageResource::LocalizationDef* mpLocalizationDef = nullptr;

    LanguageResourceProxy() = default;
    LanguageResourceProxy(const LanguageResourceProxy& other);
    LanguageResourceProxy& operator=(const LanguageResourceProxy& other);
    ~LanguageResourceProxy();

    // Fills the cache from `db` (the game's current database when `db` gives none); unchanged when neither
    // gives a database, the elements kept when the record is missing.
    void Initialize(const Handle<LanguageDatabase>& db);
    // Fills the cache from the current database; clears it when the record is missing.
    void RefreshFromDB();
    void Refresh() {}

    const String& GetPrefix(bool refresh);
    const String& GetText(bool refresh);
    // Trimmed and upper-cased; cache only.
    void SetPrefix(const String& prefix);
    // Trimmed, line breaks made "\n"; cache only.
    void SetText(const String& text);

    Handle<Animation> GetAnimation();
    Handle<SoundData> GetVoiceData();
    bool GetNoAnim();
    bool GetShared();
    bool GetAllowSharing();
    const Flags& GetResFlags();
    void SetAnimation(const Handle<Animation>& animation);
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetNoAnim(bool noAnim);
    void SetResFlags(const Flags& flags);

    Ptr<LanguageResource> GetLangRes() const;
    bool HasValidLangRes() const { return static_cast<bool>(GetLangRes()); }
    // Writes the cached values whose dirty bits are set into the record (the bits stay).
    void SetDirtyValues(LanguageResource* record);
    bool IsModifiedSharedDBRec(String* prefix, String* text);
    // Keeps the record's values in the cache but lets go of the id.
    void DuplicateSelf();
    // "PREFIX: text" in double quotes, from the cache.
    String ToTextDescription() const;

    LanguageResource::LocalizationDef* GetLocalizationDef(bool reset);
    void DeleteLocalizationDef();
    void CheckAndSyncToLangDB(bool) {}
    void SyncToLangDB(LanguageResource*, bool, bool, bool) {}

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeMain);
};
