// Scripts enciphered by the content tool (vhpack script) at build time load through the engine's reader.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "script/ScriptManager.h"
#include "ScriptTestSupport.h"

namespace {

class ScriptToolRoundTripTest : public ScriptStateTest {
protected:
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(ScriptToolRoundTripTest, ToolWrittenScriptRuns) {
    const std::string source = ReadFile(std::string(VH_TEST_DATA_DIR) + "/tool/ToolWritten.lua");
    const std::string written = ReadFile(std::string(VH_TOOL_SCRIPTS_DIR) + "/ToolWritten.lua");
    ASSERT_FALSE(source.empty());
    // Not a copy of the text: the loader refuses plain text, so the script must arrive enciphered.
    ASSERT_EQ(written.size(), source.size() + 4);
    ASSERT_NE(written.substr(4, 16), source.substr(0, 16));
    ASSERT_NE(source.size() % 8, 0u) << "the fixture should end in a partial block";

    mpShipped->Put("ToolWritten.lua", written);
    ASSERT_TRUE(ScriptManager::DoLoad("ToolWritten.lua"));
    EXPECT_EQ(Global("gToolJoined"), "part1,part2,part3");
    EXPECT_EQ(Global("gToolNumber"), "42");
    EXPECT_EQ(Global("gToolTail"), "ok");
}

}  // namespace
