#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Animation;
class MetaClassDescription;
class PlaybackController;
class SoundData;

// Records are owned by their database: a Ptr to one does not count.
class LanguageResource;
inline void PtrModifyRefCount(LanguageResource*, int) {}

// One line of the legacy generation: id, speaker prefix, text, animation and voice, and flags. Records
// live by value in a legacy language database (LanguageDatabase). Each is also a resource "<id>.langres" of
// its own: loading a handle of that name reads no file but finds the record in the game's current legacy
// database, so switching databases switches every per-line name to the other language.
//
// Every setter marks the record modified and forgets the cached silent-line length. Main thread only.
class LanguageResource {
public:
    static constexpr char kMetaTypeName[] = "LanguageResource";

    enum : int32_t {
        eSynthesized = 1,
        eLipsyncIgnoreText = 2,
        eHideSubtitles = 4,
        eIsVoiced = 8,
        eIsSilent = 16,
    };
    enum : int32_t { eDirtyModified = 1 };
    static constexpr int kLipSyncAnimationPriority = 10000;
    // The game preference key the script text queries read, and one nothing reads.
    static constexpr char msStripCommentsKey[] = "Strip director's comments";
    static constexpr char msStripActionLinesKey[] = "Strip action lines";

    // An editing companion: one owned source record and three words nothing uses.
    class LocalizationDef {
    public:
        LocalizationDef();
        LocalizationDef(const LocalizationDef& other);
        LocalizationDef& operator=(const LocalizationDef& other);
        ~LocalizationDef();

        void ClearSrcData();
        // Copies the masked fields from src into dst through dst's setters: 0x01 prefix, 0x02 text,
        // 0x04 animation, 0x08 voice, 0x10 flags, 0x20 shared, 0x40 allow-sharing.
        static void MergeMaskedData(Ptr<LanguageResource> src, Ptr<LanguageResource> dst, Flags& mask);

        LanguageResource* mpSrcData = nullptr;
        int32_t mWord1 = 0;
        int32_t mWord2 = 0;
        int32_t mWord3 = 0;
    };

    int32_t mId = 0;
    Symbol mResSymbol;
    String mPrefix;
    String mText;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    bool mShared = false;
    bool mAllowSharing = true;
    bool mbNoAnim = false;
    Flags mFlags;
    Flags mDirtyFlags;
    float mCachedLength = -1.0f;
    bool mbLengthCached = false;
    LocalizationDef* mpLocalizationDef = nullptr;
    // An owned animation, deleted with the record (nothing makes one yet).
    Animation* mpLipsyncAnimation = nullptr;

    LanguageResource() = default;
    LanguageResource(const LanguageResource& other);
    LanguageResource& operator=(const LanguageResource& other);
    ~LanguageResource();
    // Ignores the dirty flags and the cached length.
    bool operator==(const LanguageResource& other) const;

    int GetID() const { return mId; }
    void SetID(int id);
    String GetPrefix() const { return mPrefix; }
    String GetText() const { return mText; }
    void SetPrefix(const String& prefix);
    void SetText(const String& text);
    Handle<Animation> GetAnimation() const { return mhAnimation; }
    void SetAnimation(const Handle<Animation>& animation);
    Handle<SoundData> GetVoiceData() const { return mhVoiceData; }
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetFlags(const Flags& flags);
    bool GetShared() const { return mShared; }
    void SetShared(bool shared);
    bool GetAllowSharing() const { return mAllowSharing; }
    void SetAllowSharing(bool allow);
    void SetNoAnim(bool noAnim);
    void SetDirty(bool dirty);
    bool IsModified() const { return (mDirtyFlags.mFlags & eDirtyModified) != 0; }

    // The animation to play: none with mbNoAnim, else mhAnimation, else "<id>.anm" (whether or not it
    // exists).
    Handle<Animation> RetrieveAnimation() const;
    // The voice to play: mhVoiceData, else "<id>.wav" when it loads, else the empty mhVoiceData.
    Handle<SoundData> RetrieveVoiceData() const;
    float GetLength();
    float GetVoiceLength() const;
    float GetTextLength() const;
    // Plays the voice at `contribution` and gives its controller, which the sound system holds while it
    // plays (take a Ptr to keep it longer); null when the voice does not load or there is no sound system.
    PlaybackController* PreviewVoice(float contribution);

    LocalizationDef* GetLocalizationDef(bool reset);
    void DeleteLocalizationDef();

    // "<id>.langres".
    static Symbol ResourceName(int id);
    // Takes spaces, tabs, CR and LF off both ends.
    static void TrimLineText(String& text);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(ScriptLock);
    META_DECLARE_OPERATION(ScriptUnlock);
    META_DECLARE_OPERATION(GetLength);
    META_DECLARE_OPERATION(AddToChore);
    // Operation 3 (AddToChoreInst): makes a character speak the line in a chore instance. The work lives with
    // the chores (gamelogic/choreplay/LineChoreInst.cpp), which the engine core installs here when it is
    // statically initialised (core/GameEnginePrefs.cpp); without it the operation answers 2 (not handled).
    META_DECLARE_OPERATION(AddToChoreInst);
    using AddToChoreInstFunction = MetaOpResult (*)(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static constinit inline AddToChoreInstFunction spAddToChoreInst = nullptr;
    META_DECLARE_OPERATION(Load);
    META_DECLARE_OPERATION(SerializeAsync);

private:
    void MarkModified();
};
