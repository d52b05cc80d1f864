#include "localization/LocalizeInfo.h"

#include <bit>

#include "localization/LanguageDB.h"
#include "localization/LocalizationRegistry.h"
#include "reflection/Console.h"
#include "resource/ResourcePatchSet.h"

namespace {

constexpr uint32_t kFlagBits = 0xFFFFFF00u;
constexpr int kFirstFlagBit = 8;

// Value to name, 0-15; filled on first use.
const String* LanguageNames() {
    static const String names[] = {
        String(),           String("english"), String("german"),     String("french"),     String("italian"),
        String("japanese"), String("korean"),  String("polish"),     String("russian"),    String("czech"),
        String("spanish"),  String("portuguese"), String("dutch"),   String("hungarian"),  String("chinese"),
        String("traditional_chinese"),
    };
    return names;
}
constexpr int kLanguageCount = 15;

bool ValidIndex(int index) {
    return index >= LocalizeInfo::msLocalizationIndexRange.min && index <= LocalizeInfo::msLocalizationIndexRange.max;
}

}  // namespace

bool LocalizeInfo::GetLocalization(int index) const {
    return ValidIndex(index) && (Word() >> (index + kFirstFlagBit) & 1u) != 0;
}

void LocalizeInfo::SetLocalization(int index, bool on) {
    if (!ValidIndex(index)) return;
    const uint32_t bit = 1u << (index + kFirstFlagBit);
    SetWord(on ? Word() | bit : Word() & ~bit);
}

int LocalizeInfo::MatchScore(const LocalizeInfo& wanted) const {
    int score = (Word() & 0xFFu) == (wanted.Word() & 0xFFu) ? 100 : 0;
    if ((Word() & wanted.Word() & kFlagBits) != 0) score += std::popcount(Word() & kFlagBits);
    return score;
}

void LocalizeInfo::ReflectActive(const LocalizationRegistry& registry) {
    Clear();
    SetLanguage(EnumerateLanguage(Symbol(LanguageDB::GetGameLanguage())));
    AddAdditionalLocalizations(registry);
}

void LocalizeInfo::AddAdditionalLocalizations(const LocalizationRegistry& registry) {
    Set<Symbol> names;
    ResourcePatchSet::_GetSetsImpl(names, nullptr);
    for (const Symbol& name : names) {
        if (LanguageDB::IsLanguageName(name)) continue;
        const Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (!set || !set->IsApplied()) continue;
        const int index = registry.LocalizationToFlagIndex(name);
        if (index >= 0) SetLocalization(index, true);
    }
}

bool LocalizeInfo::SetLocalizationFromName(LocalizationRegistry& registry, const String& name, bool allowRegister) {
    const Symbol symbol(name);
    const LanguageT language = EnumerateLanguage(symbol);
    if (language != eLanguage_None) {
        SetLanguage(language);
        return true;
    }
    int index = registry.LocalizationToFlagIndex(symbol);
    if (index < 0) {
        if (!allowRegister) return false;
        index = registry.Register(symbol);
        if (index < 0) return false;
    }
    SetLocalization(index, true);
    return true;
}

bool LocalizeInfo::LocalizeInfoFromNames(LocalizationRegistry& registry, const DCArray<String>& names,
                                         LocalizeInfo& info, bool allowRegister) {
    bool all = true;
    for (int i = 0; i < names.GetSize(); ++i) {
        if (!info.SetLocalizationFromName(registry, names[i], allowRegister)) all = false;
    }
    return all;
}

bool LocalizeInfo::LocalizeInfoForNamesExists(const LocalizationRegistry& registry, const DCArray<String>& names) {
    for (int i = 0; i < names.GetSize(); ++i) {
        const Symbol symbol(names[i]);
        if (EnumerateLanguage(symbol) == eLanguage_None && !registry.IsRegistered(symbol)) return false;
    }
    return true;
}

bool LocalizeInfo::FromText(const LocalizationRegistry& registry, const String& text, char separator) {
    const uint32_t remembered = Word();
    bool failed = false;
    String::size_type start = 0;
    for (String::size_type at = text.find(separator); at != String::npos; at = text.find(separator, start)) {
        String token = text.substr(start, at - start);
        start = at + 1;
        if (token.size() < 2) continue;
        token.RemoveSurroundingWhitespace();
        token.ToLower();
        const Symbol symbol(token);
        const LanguageT language = EnumerateLanguage(symbol);
        if (language != eLanguage_None) {
            SetLanguage(language);
            continue;
        }
        const int index = registry.LocalizationToFlagIndex(symbol);
        if (index >= 0)
            SetLocalization(index, true);
        else
            failed = true;
    }
    if (failed) {
        SetWord(remembered);
        return false;
    }
    return true;
}

bool LocalizeInfo::Translate(const LocalizationRegistry& source, LocalizationRegistry& target, bool allowRegister) {
    LocalizeInfo translated;
    translated.SetLanguage(GetLanguage());
    bool all = true;
    for (int index = msLocalizationIndexRange.min; index <= msLocalizationIndexRange.max; ++index) {
        if (!GetLocalization(index)) continue;
        const Symbol name = source.FlagIndexToLocalization(index);
        int targetIndex = target.LocalizationToFlagIndex(name);
        if (targetIndex < 0 && allowRegister) targetIndex = target.Register(name);
        if (targetIndex >= 0)
            translated.SetLocalization(targetIndex, true);
        else
            all = false;
    }
    *this = translated;
    return all;
}

const String& LocalizeInfo::LanguageToString(LanguageT language) {
    if (language <= eLanguage_None || language > kLanguageCount) return String::EmptyString;
    return LanguageNames()[language];
}

LocalizeInfo::LanguageT LocalizeInfo::EnumerateLanguage(const Symbol& name) {
    static const Map<Symbol, int> values = [] {
        Map<Symbol, int> table;
        for (int value = 1; value <= kLanguageCount; ++value) table[Symbol(LanguageNames()[value])] = value;
        return table;
    }();
    const auto found = values.find(name);
    return found != values.end() ? static_cast<LanguageT>(found->second) : eLanguage_None;
}

void LocalizeInfo::LocalizeInfoGetLanguages(Set<Symbol>& languages) {
    for (int value = 1; value <= kLanguageCount; ++value) languages.insert(Symbol(LanguageNames()[value]));
}

void LocalizeInfo::GetAvailableLanguages(Set<Symbol>& languages) {
    Set<Symbol> names;
    ResourcePatchSet::_GetSetsImpl(names, nullptr);
    for (const Symbol& name : names) {
        if (LanguageDB::IsLanguageName(name)) languages.insert(name);
    }
}

void LocalizeInfo::OutputDebug() const {
    String text("LocalizeInfo: language '");
    text += LanguageToString(GetLanguage());
    text += "' flags [";
    bool first = true;
    for (int index = msLocalizationIndexRange.min; index <= msLocalizationIndexRange.max; ++index) {
        if (!GetLocalization(index)) continue;
        if (!first) text += ", ";
        text += String(index);
        first = false;
    }
    text += "]";
    Console_Printf("%s\n", text.c_str());
}
