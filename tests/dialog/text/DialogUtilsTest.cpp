#include "dialog/text/DialogUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dialog/DlgConstants.h"

namespace {

std::vector<std::pair<int, int>> Pairs(const char* text, const char* begin, const char* end) {
    DCArray<Range> pairs;
    DialogUtils::FindMarkerPairs(text, pairs, begin, end);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < pairs.GetSize(); ++i) out.emplace_back(pairs[i].min, pairs[i].max);
    return out;
}

TEST(DialogUtils, FindMarkerPairs) {
    using P = std::vector<std::pair<int, int>>;
    struct Case {
        const char* mText;
        const char* mBegin;
        const char* mEnd;
        P mPairs;
    };
    const Case cases[] = {
        {"[[x]]", "[", "]", P{{0, 3}}},
        {"a[b]c[", "[", "]", P{{1, 3}}},
        {"<<id:1>> and <<x:2>>", "<<", ">>", P{{0, 7}, {13, 19}}},
        {"aBcxabc", "b", "C", P{{1, 2}, {5, 6}}},
        {"", "[", "]", P{}},
        {"]x[", "[", "]", P{}},
        {"<<>", "<<", ">>", P{}},
        {"[x]", "", "]", P{}},
        {"[x]", nullptr, "]", P{}},
    };
    for (const Case& c : cases) EXPECT_EQ(Pairs(c.mText, c.mBegin, c.mEnd), c.mPairs) << c.mText;
    EXPECT_EQ(Pairs(nullptr, "[", "]"), P{});
}

TEST(DialogUtils, RetrieveMarkedText) {
    DCArray<String> texts;
    DCArray<Range> pairs;
    DialogUtils::RetrieveMarkedText("Hi <<id:42>> there <<guid:x>>", texts, "<<", ">>", &pairs);
    ASSERT_EQ(texts.GetSize(), 2);
    EXPECT_EQ(std::string(texts[0].c_str()), "id:42");
    EXPECT_EQ(std::string(texts[1].c_str()), "guid:x");
    EXPECT_EQ(pairs.GetSize(), 2);
    // An end marker overlapping its begin marker encloses nothing.
    DialogUtils::RetrieveMarkedText("aba", texts, "ab", "ba", nullptr);
    ASSERT_EQ(texts.GetSize(), 1);
    EXPECT_TRUE(texts[0].empty());
}

TEST(DialogUtils, RemovingSpans) {
    EXPECT_EQ(std::string(DialogUtils::RemoveMarkedText("a[b]c[d]e", "[", "]").c_str()), "ace");
    EXPECT_EQ(std::string(DialogUtils::RemoveMarkedText("a[b]c", "[", nullptr).c_str()), "a[b]c");
    struct Case {
        std::vector<Range> mRanges;
        const char* mResult;
    };
    const Case cases[] = {
        {{{1, 2}, {4, 5}}, "adg"},
        {{{4, 5}, {1, 2}}, "abcdg"},  // out of order: the second is skipped
        {{{1, 3}, {3, 4}}, "aefg"},   // overlapping: the second is skipped
        {{{5, 9}}, "abcdefg"},        // outside the text
        {{{-1, 2}}, "abcdefg"},
        {{{3, 2}}, "abcdefg"},
    };
    for (const Case& c : cases) {
        DCArray<Range> ranges;
        for (const Range& r : c.mRanges) ranges.Push_Back(r);
        EXPECT_EQ(std::string(DialogUtils::RemoveTextRanges("abcdefg", ranges).c_str()), c.mResult);
    }
}

TEST(DialogUtils, DataTags) {
    struct Case {
        const char* mTag;
        const char* mName;
        const char* mValue;
        bool mResult;
    };
    const Case cases[] = {
        {" id : 42 ", "id", "42", true},
        {"id:", "id", "", false},
        {":42", "", "42", false},
        {"no colon", "", "", false},
        {"a:b:c", "a", "b:c", true},
    };
    for (const Case& c : cases) {
        String name("stale"), value("stale");
        EXPECT_EQ(DialogUtils::ParseDataTag(c.mTag, name, value), c.mResult) << c.mTag;
        EXPECT_EQ(std::string(name.c_str()), c.mName) << c.mTag;
        EXPECT_EQ(std::string(value.c_str()), c.mValue) << c.mTag;
    }
    String name, value;
    EXPECT_TRUE(DialogUtils::ParseDataTag(DialogUtils::CreateDataTag("guid", "abc"), name, value));
    EXPECT_EQ(std::string(name.c_str()), "guid");
    EXPECT_EQ(std::string(value.c_str()), "abc");
}

TEST(DialogUtils, FindLineID) {
    struct Case {
        const char* mText;
        int mId;
    };
    const Case cases[] = {
        {"<<ID:0>>", 0},
        {"<<id:abc>>", -1},
        {"<<id:1>> <<id:2>>", -1},
        {"Line <<guid:x>> <<iD: 77 >>", 77},
        {"<<id:-5>>", -5},
        {"<<id:12abc>>", 12},
        {"<<id:99999999999>>", -1},
        {"<<id:2147483647>>", 2147483647},
        {"no tags", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogUtils::FindLineID(c.mText, DlgConstants::strAttrID, "<<", ">>"), c.mId) << c.mText;
    EXPECT_EQ(DialogUtils::FindLineID("<<id:1>>", "", "<<", ">>"), -1);
    EXPECT_EQ(DialogUtils::FindLineID("<<id:1>>", "id", nullptr, ">>"), -1);
}

TEST(DialogUtils, CommentRemoval) {
    String line("  Go [softly] now {look left} please.  ");
    DialogUtils::RemoveAllComments(line);
    EXPECT_EQ(std::string(line.c_str()), "Go now please.");
    String sentence("End. [x] Next");
    DialogUtils::RemoveDirectorsComments(sentence);
    EXPECT_EQ(std::string(sentence.c_str()), "End.  Next");
    String acting("{smile}Hello");
    DialogUtils::RemoveActingCommands(acting);
    EXPECT_EQ(std::string(acting.c_str()), "Hello");
}

TEST(DialogUtils, TheMarkersAreOneSetOfTexts) {
    EXPECT_EQ(std::string(DlgConstants::strDirCommentBeg.c_str()), DialogUtils::kDirectorCommentBegin);
    EXPECT_EQ(std::string(DlgConstants::strTagEnd.c_str()), ">>");
    DialogUtils::TabbedOptions options;
    EXPECT_FALSE(options.mDirectorComments.mbExportColumn);
    EXPECT_TRUE(options.mbVoiceFileColumn);
    EXPECT_TRUE(options.mbKnownActorsOnly);
}

}  // namespace
