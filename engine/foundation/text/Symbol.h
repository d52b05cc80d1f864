#pragma once

#include <compare>
#include <cstdint>
#include <type_traits>

#include "foundation/text/CRC64.h"

// Reflection names, declared only: the registration is in SymbolDescription.cpp.
class MetaClassDescription;

class String;

// A 64-bit name key: the CRC-64 of a name with ASCII capitals folded to lower case. The text is not kept;
// equality and order are those of the unsigned value, and 0 is the empty symbol.
class Symbol {
public:
    static constexpr char kMetaTypeName[] = "Symbol";

    uint64_t mCrc64 = 0;

    static const Symbol EmptySymbol;

    constexpr Symbol() = default;
    // Constant-evaluated where it can be, so a key can be a `constexpr Symbol`.
    constexpr Symbol(const char* text)
        : mCrc64(std::is_constant_evaluated() ? CRC64_CaseInsensitiveConstexpr(0, text)
                                              : CRC64_CaseInsensitive(0, text)) {}
    Symbol(const String& s);  // stops at a NUL inside the string
    constexpr explicit Symbol(unsigned long long crc) : mCrc64(crc) {}

    void SetCRC(uint64_t crc) { mCrc64 = crc; }
    uint64_t GetCRC() const { return mCrc64; }

    // The symbol of the old name followed by text.
    Symbol& Concat(const char* text) {
        mCrc64 = CRC64_CaseInsensitive(mCrc64, text);
        return *this;
    }
    // The value Concat would give, without changing this symbol.
    Symbol AsConcat(const char* text) const { return Symbol(CRC64_CaseInsensitive(mCrc64, text)); }

    // Takes the symbol of a tool or debug text (a DebugString is a String).
    void SetToolString(const String& s);

    // The value as unsigned decimal text in the calling thread's scratch-text ring: valid until the same
    // thread has formatted three more symbols.
    const char* _c_str_Impl() const;
    const char* CRCAsCstr() const { return _c_str_Impl(); }

    // No table of symbol texts exists: these do nothing.
    static void LoadSymbolMap(const String& file);
    static void SaveSymbolMap(const String& file);
    static void SaveSymbolMapHumanReadable(const String& file);

    // Repairs one damaged character of a guess at a name: every character outside the alphabet a-z, 0-9,
    // ".:-_/\?()" is tried in turn with each alphabet character until the symbol of the lower-cased
    // text equals crc. Then text becomes that lower-cased text and the result is true; otherwise text is
    // unchanged. Only one damaged character can be repaired.
    static bool RecoverSymbolString(uint64_t crc, String& text);

    // Reflection: ConvertFrom (from String: the symbol of the text; otherwise the default), Equivalence,
    // FromString, ToString (SymbolFromString / SymbolToString) and SerializeAsync (the stream's symbol).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    friend constexpr bool operator==(const Symbol& a, const Symbol& b) { return a.mCrc64 == b.mCrc64; }
    friend constexpr std::strong_ordering operator<=>(const Symbol& a, const Symbol& b) {
        return a.mCrc64 <=> b.mCrc64;
    }
};

// Plain functions behind the reflection operations of Symbol.
// ToString: symbols keep no text, so the text is always empty; out may be null.
void SymbolToString(const Symbol& symbol, String* out);
// FromString: the symbol of the text (not its number); no text gives the empty symbol.
void SymbolFromString(Symbol& symbol, const String* text);
// Equivalence: the two values are equal.
inline bool SymbolEquivalent(const Symbol& a, const Symbol& b) {
    return a == b;
}
