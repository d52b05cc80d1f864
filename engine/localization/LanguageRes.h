#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "localization/LocalizeInfo.h"
#include "reflection/EnumBase.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Animation;
class HandleObjectInfo;
class MetaClassDescription;
class SoundData;

namespace RecordingUtils {
// The recording state of a line: "Not Recorded" 0, "Sent To Studio" 1, "Recorded" 2, "Delivered" 3.
struct EnumRecordingStatus : EnumBase {
    static constexpr char kMetaTypeName[] = "RecordingUtils::EnumRecordingStatus";
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
}  // namespace RecordingUtils

// One localized variant of a line: speaker prefix, text, and the language and flags it was written for.
struct LanguageResLocal {
    static constexpr char kMetaTypeName[] = "LanguageResLocal";

    String mPrefix;
    String mText;
    LocalizeInfo mLocalInfo;

    void Clear() {
        mPrefix.clear();
        mText.clear();
        mLocalInfo.Clear();
        mLocalInfo.SetLanguage(LocalizeInfo::eLanguage_None);
    }

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// A line of the current localization generation (".lang"): its name and 32-bit id, an optional alias to
// another line, its animation and voice, and its text in localized variants. Records live in the map of
// their language database (LanguageDB); a handle names a record by its mResName, and the record found
// through a handle is bound to that handle's object record until it is cleared, destroyed or uncached.
//
// Line id: project id in bits 21-31, database id in bits 12-20, record number in bits 0-11.
class LanguageRes {
public:
    static constexpr char kMetaTypeName[] = "LanguageRes";

    enum : uint32_t {
        eSynthesized = 1,
        eLipsyncIgnoreText = 2,
        eHideSubtitles = 4,
        eIsVoiced = 8,
        eIsSilent = 16,
        eNoAnim = 32,
        eResolved = 64,  // mResolvedLocalData is the only variant
    };
    struct IDRange {
        uint32_t min;
        uint32_t max;
    };
    static constexpr IDRange msResIDRange{1, 4095};
    static constexpr int32_t kLipSyncAnimationPriority = 10000;

    Symbol mResName;
    uint32_t mID = 0;
    uint32_t mIDAlias = 0;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    DCArray<LanguageResLocal> mLocalData;
    float mLengthOverride = 0.0f;
    LanguageResLocal mResolvedLocalData;
    RecordingUtils::EnumRecordingStatus mRecordingStatus;
    Flags mFlags;

    LanguageRes() = default;
    // Copies every member; the copy is not bound to any handle record.
    LanguageRes(const LanguageRes& other);
    LanguageRes& operator=(const LanguageRes& other);
    ~LanguageRes();

    // Resets everything but mResName, and drops the binding as ClearHOI does.
    void Clear();
    // When bound: the record loses its not-unloadable mark, its load state and its object; unbinds.
    void ClearHOI();
    HandleObjectInfo* GetBinding() const { return mpBinding; }

    static uint32_t ConstructID(uint32_t project, uint32_t db, uint32_t res) { return (project << 21) | (db << 12) | res; }
    static void ParseID(uint32_t id, uint32_t& project, uint32_t& db, uint32_t& res) {
        project = id >> 21;
        db = (id >> 12) & 0x1FFu;
        res = id & 0xFFFu;
    }
    // A line id written in decimal (as scripts and file names give it): leading white space and one "+"
    // are skipped, then the digits up to the first other character are read. 0 when no digit follows,
    // and when the number exceeds 0xFFFFFFFF (it names no line rather than wrapping to a smaller id).
    static uint32_t ParseDecimalID(const char* text);
    static bool IsValidProjectID(uint32_t p) { return p > 0 && p < 2048; }
    static bool IsValidLangDBID(uint32_t d) { return d > 0 && d < 512; }
    static bool IsValidResourceID(uint32_t r) { return r > 0 && r <= 4095; }

    // The chosen variant's text or prefix (the empty string when none).
    const String& GetText(const LocalizeInfo& wanted, bool exact) const;
    const String& GetPrefix(const LocalizeInfo& wanted, bool exact) const;
    // The exactly matching variant, or null.
    const LanguageResLocal* GetExactLocalizedMatch(const LocalizeInfo& wanted) const;
    const LanguageResLocal* FindLocalData(const LocalizeInfo& wanted) const { return GetExactLocalizedMatch(wanted); }
    // The best scoring variant (the earlier one on a tie), or null.
    const LanguageResLocal* GetBestLocalizedMatch(const LocalizeInfo& wanted) const;
    // The exactly matching variant; when none and `create` (and the record is not resolved), a new empty one.
    LanguageResLocal* FindLocalized(const LocalizeInfo& wanted, bool create);

    // mhAnimation, or "<alias or id>.anm"; empty with "No Anim".
    Handle<Animation> RetrieveAnimation(bool unused) const;
    // mhVoiceData, or "<alias or id>.wav"; with `mustExist`, that handle only when its object loads.
    Handle<SoundData> RetrieveVoiceData(bool mustExist) const;

    float GetLength(const LocalizeInfo& wanted);
    float GetVoiceLength() const;
    float GetTextLength(const LocalizeInfo& wanted) const;
    // Silent lines only: the "linelength" of the first silent acting command of the text, once.
    void TestForLengthOverride(const LocalizeInfo& wanted);

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    META_DECLARE_OPERATION(AddToChore);
    // Operation 3 (AddToChoreInst): makes a character speak the line in a chore instance. The work lives with
    // the chores (gamelogic/choreplay/LineChoreInst.cpp), which the engine core installs here when it is
    // statically initialised (core/GameEnginePrefs.cpp); without it the operation answers 2 (not handled).
    META_DECLARE_OPERATION(AddToChoreInst);
    using AddToChoreInstFunction = MetaOpResult (*)(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static constinit inline AddToChoreInstFunction spAddToChoreInst = nullptr;
    META_DECLARE_OPERATION(GetLength);
    META_DECLARE_OPERATION(LoadDependentResources);
    META_DECLARE_OPERATION(ScriptLock);
    META_DECLARE_OPERATION(ScriptUnlock);
    META_DECLARE_OPERATION(Load);
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(RemoveFromCache);

private:
    const LanguageResLocal* ChooseVariant(const LocalizeInfo& wanted, bool exact) const;
    uint32_t DerivedNumber() const { return mIDAlias != 0 ? mIDAlias : mID; }

    HandleObjectInfo* mpBinding = nullptr;
};

// The stored name of the records' map (LanguageDB::mLanguageResources): its key is the 32-bit line id, which
// stored data names "unsigned long", so the map's type hash is the one stored databases carry.
template <>
struct MetaTypeName<Map<unsigned int, LanguageRes>> {
    static constexpr MetaName value{"Map<unsigned long,LanguageRes,std::less<unsigned long>>"};
};
