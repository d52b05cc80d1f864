#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"

class LocalizationRegistry;
class MetaClassDescription;

// The language and localization flags of a line variant or a database, in one 32-bit word: bits 0-7 the
// language (LanguageT, 0 none), bits 8-31 the flags, flag index i at bit i + 8. Flag bits mean something
// only together with the LocalizationRegistry that gave the indices.
class LocalizeInfo {
public:
    static constexpr char kMetaTypeName[] = "LocalizeInfo";

    enum LanguageT : int32_t {
        eLanguage_None = 0,
        eLanguage_English = 1,
        eLanguage_German = 2,
        eLanguage_French = 3,
        eLanguage_Italian = 4,
        eLanguage_Japanese = 5,
        eLanguage_Korean = 6,
        eLanguage_Polish = 7,
        eLanguage_Russian = 8,
        eLanguage_Czech = 9,
        eLanguage_Spanish = 10,
        eLanguage_Portuguese = 11,
        eLanguage_Dutch = 12,
        eLanguage_Hungarian = 13,
        eLanguage_SimplifiedChinese = 14,
        eLanguage_TraditionalChinese = 15,
    };
    struct IndexRange {
        int min;
        int max;
    };
    static constexpr IndexRange msLocalizationIndexRange{0, 23};

    Flags mFlags;

    LocalizeInfo() = default;
    explicit LocalizeInfo(Flags flags) : mFlags(flags) {}

    uint32_t Word() const { return static_cast<uint32_t>(mFlags.mFlags); }
    void Clear() { mFlags.mFlags = 0; }
    void ClearLocalizations() { SetWord(Word() & 0xFFu); }
    LanguageT GetLanguage() const { return static_cast<LanguageT>(Word() & 0xFFu); }
    void SetLanguage(LanguageT language) { SetWord((Word() & ~0xFFu) | (static_cast<uint32_t>(language) & 0xFFu)); }
    // Flag index 0-23; any other index reads false and is not written.
    bool GetLocalization(int index) const;
    void SetLocalization(int index, bool on);

    // The score of this word (a candidate) against `wanted`: 100 for the same language, plus the number of
    // this word's flags when the two share at least one flag.
    int MatchScore(const LocalizeInfo& wanted) const;
    // The game's language and the flags of the applied patch sets that `registry` knows.
    void ReflectActive(const LocalizationRegistry& registry);
    // Adds the flags of the applied patch sets that `registry` knows; registers nothing.
    void AddAdditionalLocalizations(const LocalizationRegistry& registry);
    // A language name sets the language; a known flag name sets its bit; an unknown one is registered when
    // `allowRegister` (false when the registry is full). False, with nothing changed, when it fails.
    bool SetLocalizationFromName(LocalizationRegistry& registry, const String& name, bool allowRegister);
    // SetLocalizationFromName for every name (each tried); true when all succeeded.
    static bool LocalizeInfoFromNames(LocalizationRegistry& registry, const DCArray<String>& names,
                                      LocalizeInfo& info, bool allowRegister);
    // Whether every name is a language or a registered flag.
    static bool LocalizeInfoForNamesExists(const LocalizationRegistry& registry, const DCArray<String>& names);
    // Reads names each followed by `separator` (text after the last separator is not read; tokens shorter
    // than 2 characters are skipped). Any unknown token restores the word and gives false. Never registers.
    bool FromText(const LocalizationRegistry& registry, const String& text, char separator);
    // Re-expresses the flags of a word made with `source` in `target`'s indices (registering missing names
    // when allowed). Flags without a target index are dropped and make the result false.
    bool Translate(const LocalizationRegistry& source, LocalizationRegistry& target, bool allowRegister);

    // The language's lower-case name; "" for 0 and values above 15.
    static const String& LanguageToString(LanguageT language);
    // The language whose name has that symbol (letter case does not matter), else 0.
    static LanguageT EnumerateLanguage(const Symbol& name);
    // Adds the names of all fifteen languages.
    static void LocalizeInfoGetLanguages(Set<Symbol>& languages);
    // Adds the languages for which a resource patch set exists.
    static void GetAvailableLanguages(Set<Symbol>& languages);
    // Writes the language and the set flag indices to the console.
    void OutputDebug() const;

    // Member mFlags; ConvertFrom.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    // From a Symbol: its language, or english when it names none; other sources: the default conversion
    // onto the cleared word.
    static MetaOpResult MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);

private:
    void SetWord(uint32_t word) { mFlags.mFlags = static_cast<int32_t>(word); }
};
