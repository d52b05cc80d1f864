#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/services/StringFilter.h"
#include "foundation/text/StringUtils.h"

namespace {

std::vector<std::string> Tokens(const char* text, const char* delimiters = nullptr,
                                std::vector<String> out = {}) {
    String delims(delimiters ? delimiters : "");
    StringUtils::Tokenize(String(text), out, delimiters ? &delims : nullptr);
    std::vector<std::string> result;
    for (const String& s : out) result.emplace_back(s.c_str());
    return result;
}

using V = std::vector<std::string>;

TEST(StringUtilsTest, Tokenize) {
    struct Case {
        const char* text;
        const char* delimiters;
        V expected;
    };
    const Case cases[] = {
        {"set \"a b\" 'c' name", nullptr, {"set", "a b", "c", "name"}},
        {"a,,b", ",", {"a", "b"}},
        {"say \"\"", nullptr, {"say", ""}},
        {"say ''", nullptr, {"say"}},
        {"a 'b c", nullptr, {"a", "'b c"}},
        {"  lead\t\r\ntrail  ", nullptr, {"lead", "trail"}},
        {"x \"  padded  \" y", nullptr, {"x", "padded", "y"}},
        {"\"quoted\"next", nullptr, {"quoted", "next"}},
        {"a'b c", " ", {"a'b", "c"}},          // a quote inside a plain token is a plain byte
        {"a'b'c", "'", {"a", "b", "c"}},       // a quote in the delimiter set is a delimiter
        {" whole text ", "", {"whole text"}},  // no delimiters: one token
        {"", nullptr, {}},
        {" \t ", nullptr, {}},
        {"a, b ,c", ",", {"a", "b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, c.delimiters), c.expected) << c.text;
}

TEST(StringUtilsTest, TokenizeAppends) {
    EXPECT_EQ(Tokens("c d", nullptr, {String("a"), String("b")}), (V{"a", "b", "c", "d"}));
}

TEST(StringUtilsTest, TokenizeAppendsToTheReflectedArray) {
    DCArray<String> out;
    out.Push_Back(String("first"));
    StringUtils::Tokenize(String("set \"a b\" 'c'"), out, nullptr);
    ASSERT_EQ(out.GetSize(), 4);
    EXPECT_EQ(out[0], String("first"));
    EXPECT_EQ(out[2], String("a b"));
    EXPECT_EQ(out[3], String("c"));
}

TEST(StringUtilsTest, TokenizeStopsAtEmbeddedNul) {
    String text("ab c", 4);
    text[1] = '\0';
    std::vector<String> out;
    StringUtils::Tokenize(text, out, nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_STREQ(out[0].c_str(), "a");
}

TEST(StringUtilsTest, MatchSearchMask) {
    struct Case {
        const char* text;
        const char* masks;
        int mode;
        bool match;
        bool excluded;
    };
    const Case cases[] = {
        {"module.prop", "*.prop;-tool*", 0, true, false},
        {"tool.prop", "*.prop;-tool*", 0, false, true},
        {"scene.anm", "*.prop;-tool*", 0, false, false},
        {"anything", "-*.bak", 0, false, false},  // no inclusion
        {"x.bak", "-*.bak", 0, false, true},
        {"anything", "", 0, true, false},  // an empty list matches everything
        {"anything", "-", 0, false, false},
        {"a.prop", "*.anm;*.prop", 0, true, false},
        {"a.prop", "*.anm;*.prop;", 0, true, false},  // a list may end in ';'
        {"", "x;;y", 0, true, false},                 // an empty mask matches only the empty text
        {"z", "x;;y", 0, false, false},
        {"z", "x;;y", 1, true, false},  // ... and every text anywhere
        {"maincamera01", "camera", 1, true, false},
        {"maincamera01", "camera", 0, false, false},
        {"maincamera01", "camera;-main*", 1, false, true},  // exclusions are tested after a match
    };
    for (const Case& c : cases) {
        bool excluded = false;
        EXPECT_EQ(StringUtils::MatchSearchMask(c.text, c.masks, static_cast<StringMask::MaskMode>(c.mode),
                                               &excluded),
                  c.match)
            << c.text << " " << c.masks;
        EXPECT_EQ(excluded, c.excluded) << c.text << " " << c.masks;
    }
    bool excluded = true;  // only ever set, never cleared
    EXPECT_TRUE(StringUtils::MatchSearchMask(String("a.prop"), String("*.prop"), StringMask::eMaskMode_Whole,
                                             &excluded));
    EXPECT_TRUE(excluded);
    EXPECT_FALSE(StringUtils::MatchSearchMask("tool.prop", "-tool*", StringMask::eMaskMode_Whole, nullptr));
}

TEST(StringUtilsTest, NumbersAndHex) {
    EXPECT_STREQ(StringUtils::uint64_ToString(UINT64_MAX, 36).c_str(), "3w5e11264sgsf");
    EXPECT_STREQ(StringUtils::uint64_ToString(255, 16).c_str(), "ff");
    EXPECT_STREQ(StringUtils::uint64_ToString(0, 7).c_str(), "0");
    EXPECT_STREQ(StringUtils::uint64_ToString(5, 2).c_str(), "101");
    EXPECT_TRUE(StringUtils::uint64_ToString(5, 1).empty());
    EXPECT_TRUE(StringUtils::uint64_ToString(5, 37).empty());
    EXPECT_EQ(StringUtils::Parse_uint64("3w5e11264sgsf", 36), UINT64_MAX);
    EXPECT_EQ(StringUtils::Parse_int64("-ff", 16), -255);

    unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(StringUtils::HexStringToBinary(bytes, "0aFF", 2));
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_FALSE(StringUtils::HexStringToBinary(bytes, "0g", 1));
    EXPECT_FALSE(StringUtils::HexStringToBinary(bytes, "12345", 3));  // runs out: the first two stay written
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_FALSE(StringUtils::HexStringToBinary(bytes, "", 1));
    EXPECT_TRUE(StringUtils::HexStringToBinary(bytes, "zz", 0));
}

TEST(StringUtilsTest, CopyAndFormat) {
    char buf[8];
    std::memset(buf, 'q', sizeof(buf));
    EXPECT_EQ(StringUtils::Copy(buf, "hello", 4), 3);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(StringUtils::Copy(buf, "hello", 1), 0);
    EXPECT_STREQ(buf, "");
    buf[0] = 'q';
    EXPECT_EQ(StringUtils::Copy(buf, "hello", 0), 0);  // a size of 0 writes nothing
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(StringUtils::Copy(buf, "hi", 8), 2);
    EXPECT_STREQ(buf, "hi");

    EXPECT_EQ(StringUtils::Formatf(buf, 8, "%d-%s", 42, "abcdef"), 7);
    EXPECT_STREQ(buf, "42-abcd");
    EXPECT_EQ(StringUtils::Formatf(buf, 8, "%d", 7), 1);
    EXPECT_STREQ(buf, "7");
    buf[0] = 'q';
    EXPECT_EQ(StringUtils::Formatf(buf, 0, "%d", 7), 0);
    EXPECT_EQ(buf[0], 'q');
}

TEST(StringUtilsTest, IsGUID) {
    EXPECT_TRUE(StringUtils::IsGUID(String("{01234567-89ab-cdef-0123-456789abcdef}")));
    EXPECT_TRUE(StringUtils::IsGUID(String("{zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz}")));
    EXPECT_FALSE(StringUtils::IsGUID(String("{01234567-89ab-cdef-0123-456789abcdef")));
    EXPECT_FALSE(StringUtils::IsGUID(String("(01234567-89ab-cdef-0123-456789abcdef)")));
    EXPECT_FALSE(StringUtils::IsGUID(String("{01234567089ab-cdef-0123-456789abcdef}")));
    EXPECT_FALSE(StringUtils::IsGUID(String()));
}

TEST(StringFilterTest, EmptyPassesAllAnyEntryMatchesAnywhere) {
    StringFilter filter;
    EXPECT_TRUE(filter.Test("whatever"));
    filter.Add(String("camera"));
    filter.Add(String("camera"));
    filter.Add(String(""));
    EXPECT_EQ(filter.mFilterStrings.size(), 1u);
    EXPECT_TRUE(filter.Test("maincamera01"));
    EXPECT_FALSE(filter.Test("light01"));
    filter.Add(String("light*;-*old"));
    EXPECT_TRUE(filter.Test(String("light01")));
    EXPECT_FALSE(filter.Test("lightold"));
    filter.Remove(String("camera"));
    EXPECT_FALSE(filter.Test("maincamera01"));
    filter.Remove(String("light*;-*old"));
    EXPECT_TRUE(filter.Test("maincamera01"));
}

}  // namespace
