#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/TextBuffer.h"

namespace {

using Line = TextBuffer::Line;

ptrdiff_t Offset(const TextBuffer& buf, const Line* line) {
    return reinterpret_cast<const char*>(line) - buf.GetBlock();
}

// Finished lines from the oldest to the newest.
std::vector<std::string> Walk(const TextBuffer& buf) {
    std::vector<std::string> lines;
    for (const Line* l = buf.GetOldestLine(); l && l != buf.GetCurLine(); l = buf.GetNextLine(l)) {
        lines.emplace_back(l->GetText());
        if (lines.size() > 10000) break;
    }
    return lines;
}

// "<prefix><n><n % 13 dots>", built by appending (g++ 12 warns wrongly about prepending to a temporary).
std::string Numbered(const char* prefix, int n, int dots) {
    std::string text = prefix;
    text.append(std::to_string(n));
    text.append(static_cast<size_t>(dots), '.');
    return text;
}

TEST(TextBufferTest, NewBufferHoldsOneEmptyLine) {
    TextBuffer buf(2048);
    const Line* cur = buf.GetCurLine();
    EXPECT_EQ(Offset(buf, cur), 0);
    EXPECT_EQ(cur->mLength, 1);
    EXPECT_STREQ(cur->GetText(), "");
    EXPECT_EQ(cur->mpNext, nullptr);
    EXPECT_EQ(buf.GetOldestLine(), cur);
    EXPECT_EQ(buf.GetNextLine(cur), nullptr);
    EXPECT_EQ(buf.GetNextLine(nullptr), nullptr);
}

TEST(TextBufferTest, EndingALineStartsAFreshOneRightAfterIt) {
    TextBuffer buf(2048);
    buf.AddChar('a');
    buf.AddChar('b');
    buf.AddChar('c');
    Line* first = buf.GetCurLine();
    buf.AddChar('\n');
    EXPECT_EQ(first->mLength, 4);
    EXPECT_STREQ(first->GetText(), "abc");
    Line* cur = buf.GetCurLine();
    EXPECT_EQ(first->mpNext, cur);
    EXPECT_EQ(cur->mpNext, nullptr);
    EXPECT_EQ(cur->mLength, 1);
    // Right after the terminating zero, rounded up to the record alignment.
    const ptrdiff_t end = Offset(buf, first) + static_cast<ptrdiff_t>(sizeof(Line)) + 4;
    EXPECT_GE(Offset(buf, cur), end);
    EXPECT_LT(Offset(buf, cur), end + static_cast<ptrdiff_t>(alignof(Line)));
    EXPECT_EQ(Walk(buf), (std::vector<std::string>{"abc"}));

    buf.AddLine("de");
    buf.EndCurLine();
    buf.AddLine("\n");  // an empty line
    EXPECT_EQ(Walk(buf), (std::vector<std::string>{"abc", "de", ""}));
}

// Writing many lines keeps a consecutive run of the newest ones, also while a partial line grows
// over the oldest.
TEST(TextBufferTest, WrapsAndKeepsTheNewestLines) {
    TextBuffer buf(2048);
    bool wrapped = false;
    for (int i = 0; i < 600; ++i) {
        buf.AddLine(Numbered("line", i, i % 13).c_str());
        buf.AddChar('\n');
        wrapped = wrapped || buf.GetCurLine()->mpNext != nullptr;
        const auto lines = Walk(buf);
        ASSERT_FALSE(lines.empty());
        ASSERT_LE(lines.size(), 2048u / 40);
        for (size_t k = 0; k < lines.size(); ++k) {
            const int n = i - static_cast<int>(lines.size() - 1 - k);
            ASSERT_EQ(lines[k], Numbered("line", n, n % 13)) << "after line " << i;
        }
        if (i > 100) {  // the block holds far more than a few of these lines
            ASSERT_GE(lines.size(), 20u);
        }
    }
    EXPECT_TRUE(wrapped);

    // A partial line that grows drops the oldest lines it reaches, never a newer one.
    const size_t before = Walk(buf).size();
    for (int c = 0; c < 300; ++c) {
        buf.AddChar('z');
        const auto lines = Walk(buf);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), Numbered("line", 599, 599 % 13));
    }
    EXPECT_LT(Walk(buf).size(), before);
    EXPECT_EQ(std::string(buf.GetCurLine()->GetText()), std::string(300, 'z'));
}

TEST(TextBufferTest, LineReachingTheEndMovesToTheStart) {
    TextBuffer buf(256);
    for (int i = 0; i < 5; ++i) buf.AddLine((Numbered("a", i, 0) + "\n").c_str());
    Line* partial = buf.GetCurLine();
    const ptrdiff_t partialOffset = Offset(buf, partial);
    const std::string text(60, 'x');
    buf.AddLine(text.c_str());

    Line* cur = buf.GetCurLine();
    EXPECT_EQ(Offset(buf, cur), 0);
    EXPECT_STREQ(cur->GetText(), text.c_str());
    EXPECT_EQ(cur->mFlags, 0u);
    // The old record stays where it was with the text it had and the moved mark.
    EXPECT_TRUE(partial->mFlags & TextBuffer::kMovedFlag);
    const std::string old(partial->GetText());
    EXPECT_EQ(old, std::string(old.size(), 'x'));
    EXPECT_EQ(static_cast<ptrdiff_t>(sizeof(Line) + old.size() + 1), 256 - partialOffset);
    // The lines the moved text reached are gone; the walk skips the old record.
    const auto lines = Walk(buf);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "a4");
    for (const auto& l : lines) EXPECT_EQ(l[0], 'a');

    buf.AddChar('\n');
    EXPECT_EQ(Walk(buf).back(), text);
}

TEST(TextBufferTest, LineLongerThanTheBlockKeepsWhatFits) {
    TextBuffer buf(256);
    buf.AddLine(std::string(300, 'y').c_str());
    const Line* cur = buf.GetCurLine();
    EXPECT_EQ(Offset(buf, cur), 0);
    EXPECT_EQ(cur->mLength, static_cast<int32_t>(256 - sizeof(Line)));
    EXPECT_EQ(std::string(cur->GetText()), std::string(256 - sizeof(Line) - 1, 'y'));
    buf.AddChar('\n');
    buf.AddLine("next\n");
    EXPECT_EQ(Walk(buf).back(), "next");
}

TEST(TextBufferTest, ResetLeavesOneFreshLine) {
    TextBuffer buf(256);
    for (int i = 0; i < 50; ++i) buf.AddLine("some text\n");
    buf.AddLine("partial");
    buf.Reset();
    const Line* cur = buf.GetCurLine();
    EXPECT_EQ(Offset(buf, cur), 0);
    EXPECT_EQ(cur->mLength, 1);
    EXPECT_EQ(cur->mpNext, nullptr);
    EXPECT_TRUE(Walk(buf).empty());
    buf.VerifyBuffer();
}

// After the line being written comes the oldest line again (the block's start before the first wrap, the
// oldest survivor after it); a null text adds nothing.
TEST(TextBufferTest, AfterTheCurrentLineComesTheOldest) {
    TextBuffer buf(256);
    buf.AddLine("one\ntwo\n");
    buf.AddLine(nullptr);
    EXPECT_STREQ(buf.GetCurLine()->GetText(), "");
    EXPECT_EQ(buf.GetNextLine(buf.GetCurLine()), buf.GetOldestLine());
    EXPECT_STREQ(buf.GetNextLine(buf.GetCurLine())->GetText(), "one");
    for (int i = 0; i < 40; ++i) buf.AddLine((Numbered("n", i, 0) + "\n").c_str());
    ASSERT_NE(buf.GetCurLine()->mpNext, nullptr);
    EXPECT_EQ(buf.GetNextLine(buf.GetCurLine()), buf.GetCurLine()->mpNext);
    EXPECT_EQ(std::string(buf.GetNextLine(buf.GetCurLine())->GetText()), Walk(buf).front());
}

}  // namespace
