#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../StringPrinting.h"
#include "foundation/text/CRC64.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"

namespace {

// The definition, one byte at a time, to check the table-driven paths against.
uint64_t ReferenceCrc64(uint64_t crc, const uint8_t* p, size_t n, bool fold) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        if (fold && b >= 'A' && b <= 'Z') b += 32;
        crc ^= uint64_t(b) << 56;
        for (int k = 0; k < 8; ++k)
            crc = (crc & (1ull << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

}  // namespace

TEST(SymbolCrc64, EcmaCheckValue) {
    EXPECT_EQ(CRC64(0, "123456789"), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(CRC64(0, "123456789", 9), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(Symbol("123456789").mCrc64, 0x6C40DF5F0B497347ull);
    EXPECT_EQ(CRC64_Table[1], 0x42F0E1EBA9EA3693ull);
    // A key computed while compiling.
    static constexpr Symbol kKey("Save Game File");
    static_assert(kKey.mCrc64 == 0xD143E202EA61182Eull);
    EXPECT_EQ(kKey, Symbol(std::string("save game file").c_str()));
}

// Every length around the eight-byte steps, with capitals and bytes above 0x7F, against the definition.
TEST(SymbolCrc64, MatchesByteAtATimeDefinition) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += static_cast<char>("AbZ@[`az{\xC4\xE4\x7F 09_"[i % 16]);
    for (size_t len = 0; len <= text.size(); ++len) {
        const std::string s = text.substr(0, len);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
        EXPECT_EQ(CRC64(7, s.c_str()), ReferenceCrc64(7, p, len, false)) << len;
        EXPECT_EQ(CRC64_CaseInsensitive(7, s.c_str()), ReferenceCrc64(7, p, len, true)) << len;
        EXPECT_EQ(CRC64_CaseInsensitiveConstexpr(7, s.c_str()), ReferenceCrc64(7, p, len, true)) << len;
    }
}

TEST(SymbolCrc64, ContinuationEqualsJoinedText) {
    EXPECT_EQ(CRC64(CRC64(0, "resource/"), "name.prop"), CRC64(0, "resource/name.prop"));
    EXPECT_EQ(CRC64(0, "lower_case.txt"), CRC64_CaseInsensitive(0, "lower_case.txt"));
}

TEST(Symbol, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(Symbol("Agent"), Symbol("AGENT"));
    EXPECT_EQ(Symbol("Agent"), Symbol(String("agent")));
    EXPECT_NE(Symbol("\xC3\x84gent"), Symbol("\xC3\xA4gent"));  // Ä and ä in UTF-8
    EXPECT_EQ(CRCToLower[0xC4], 0xC4);
}

TEST(Symbol, EmptyAndNumericValues) {
    EXPECT_EQ(Symbol(""), Symbol::EmptySymbol);
    EXPECT_EQ(Symbol().mCrc64, 0u);
    EXPECT_EQ(Symbol(12345ull).mCrc64, 12345u);
    // A String with a NUL inside hashes up to the NUL.
    EXPECT_EQ(Symbol(String("ab\0cd", 5)), Symbol("ab"));
}

TEST(Symbol, ConcatAndAsConcat) {
    Symbol s("scene/");
    const Symbol joined("scene/Forest.scene");
    EXPECT_EQ(s.AsConcat("Forest.scene"), joined);
    EXPECT_EQ(s, Symbol("scene/"));  // unchanged
    EXPECT_EQ(&s.Concat("FOREST.scene"), &s);
    EXPECT_EQ(s, joined);
}

TEST(Symbol, OrderIsUnsigned) {
    const Symbol high(0x8000000000000000ull), low(0x7FFFFFFFFFFFFFFFull);
    EXPECT_LT(low, high);
    std::set<Symbol> ordered = {high, low, Symbol(1ull)};
    EXPECT_EQ(ordered.begin()->mCrc64, 1u);
    EXPECT_EQ(ordered.rbegin()->mCrc64, 0x8000000000000000ull);
}

TEST(Symbol, DecimalTextRingHoldsThreeTexts) {
    Thread::GetLocalStorage()->mScratchTextPosition = 0;  // start at the first slot
    const Symbol a(18446744073709551615ull), b(2ull), c(3ull), d(4ull);
    const char* ta = a.CRCAsCstr();
    EXPECT_STREQ(ta, "18446744073709551615");
    const char* tb = b.CRCAsCstr();
    const char* tc = c._c_str_Impl();
    EXPECT_STREQ(ta, "18446744073709551615");
    EXPECT_STREQ(tb, "2");
    EXPECT_STREQ(tc, "3");
    const char* td = d.CRCAsCstr();
    EXPECT_EQ(td, ta);  // the fourth text takes the first slot
    EXPECT_STREQ(ta, "4");
}

TEST(Symbol, RecoverSymbolStringRepairsOneCharacter) {
    const uint64_t crc = Symbol("ui/Menu_Main.prop").mCrc64;
    String damaged("ui#Menu_Main.prop");  // '#' stands where '/' belongs
    EXPECT_TRUE(Symbol::RecoverSymbolString(crc, damaged));
    EXPECT_EQ(damaged, "ui/menu_main.prop");

    String twice("ui#Menu#Main.prop");
    EXPECT_FALSE(Symbol::RecoverSymbolString(Symbol("ui/Menu_Main.prop").mCrc64, twice));
    EXPECT_EQ(twice, "ui#Menu#Main.prop");  // unchanged on failure

    String valid("ui/menu");  // nothing to repair
    EXPECT_FALSE(Symbol::RecoverSymbolString(Symbol("ui/menx").mCrc64, valid));
}

TEST(Symbol, ReflectionHelpers) {
    String out("stale");
    SymbolToString(Symbol("anything"), &out);
    EXPECT_TRUE(out.empty());
    SymbolToString(Symbol("anything"), nullptr);

    Symbol s(99ull);
    const String digits("12345");
    SymbolFromString(s, &digits);
    EXPECT_EQ(s, Symbol("12345"));
    EXPECT_NE(s.mCrc64, 12345u);
    SymbolFromString(s, nullptr);
    EXPECT_EQ(s, Symbol::EmptySymbol);
}
