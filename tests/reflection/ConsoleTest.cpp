#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/Symbol.h"
#include "reflection/Console.h"

namespace {

struct Seen {
    std::string text;
    int level;
    const char* category;
};

struct LineSink {
    std::vector<Seen> lines;
    void OnLine(const TextBuffer::Line& line) {
        lines.push_back({line.GetText(), line.mLevel, line.mpCategory});
    }
};

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        console.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<LineSink, void(const TextBuffer::Line&)>(&sink, &LineSink::OnLine));
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Seen& s : sink.lines) texts.push_back(s.text);
        return texts;
    }

    LineSink sink;
    ConsoleBase console;
};

TEST_F(ConsoleTest, Defaults) {
    EXPECT_STREQ(console.mName.c_str(), "Unnamed console");
    EXPECT_EQ(console.mVerbosity, 0);
    EXPECT_EQ(console.mLevel, 0);
    EXPECT_EQ(console.mpCategory, nullptr);
    EXPECT_TRUE(console.mbOutputEnabled);
    EXPECT_TRUE(console.flags() & std::ios_base::unitbuf);
}

TEST_F(ConsoleTest, LineGoesToCallbacksWhenItsLineFeedArrives) {
    console.Printf("hello %d", 5);
    EXPECT_TRUE(sink.lines.empty());
    console.Printf(" world\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"hello 5 world"}));
    console.Printf("a\n\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"hello 5 world", "a", ""}));
}

TEST_F(ConsoleTest, StreamAddCharAddLineAndCompletedLine) {
    console << "x=" << 12 << " y=" << 1.5 << '\n';
    console.AddLine("part");
    console.AddChar('!');
    EXPECT_EQ(Texts(), (std::vector<std::string>{"x=12 y=1.5"}));
    console.CompletedLine();  // delivers the open line without ending it
    console.AddLine("\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"x=12 y=1.5", "part!", "part!"}));
}

TEST_F(ConsoleTest, PrintIsCutAt8191Characters) {
    const std::string fits(8190, 'x');
    console.Printf("%s\n", fits.c_str());  // 8191 characters: the line feed arrives
    EXPECT_EQ(sink.lines.size(), 1u);
    console.Clear();
    const std::string cut(8191, 'y');
    console.Printf("%s\n", cut.c_str());  // 8192 characters: the line feed is cut off
    EXPECT_EQ(sink.lines.size(), 1u);
    console.Printf("%s", std::string(9000, 'z').c_str());
    EXPECT_EQ(sink.lines.size(), 1u);
}

TEST_F(ConsoleTest, LinesCarryTheTagsCurrentAtTheirLineFeed) {
    console.mLevel = 2;
    console.mpCategory = "ResourceLocation";
    console.Printf("tagged\n");
    console.mLevel = 1;
    console.mpCategory = "ScriptError";
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].level, 2);
    EXPECT_STREQ(sink.lines[0].category, "ResourceLocation");

    ConsoleBase::pgCon = &console;
    Console_Printf("plain %s\n", "text");
    ConsoleBase::pgCon = nullptr;
    Console_Printf("nowhere\n");  // no console: nothing happens
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[1].text, "plain text");
    EXPECT_EQ(sink.lines[1].level, 0);
    EXPECT_EQ(sink.lines[1].category, nullptr);
}

TEST_F(ConsoleTest, SymbolWritesNothing) {
    console.Printf("before");
    const std::string line = console.mLineBuffer.GetCurLine()->GetText();
    console << Symbol("SomeName");
    EXPECT_EQ(std::string(console.mLineBuffer.GetCurLine()->GetText()), line);
}

}  // namespace
