// The names start-up reads only from the game's own sets, judged by their text and by their symbol.
#include <gtest/gtest.h>

#include <string>

#include "../support/SymbolTwin.h"
#include "resource/StartupFiles.h"

namespace {

using testsupport::SymbolTwin;

TEST(StartupFiles, NamesAreJudgedByTextAndBySymbol) {
    const struct {
        std::string name;
        bool startup;
    } cases[] = {
        {"_boot.lua", true},
        {"Scene.LUA", true},
        {"_resdesc_Game.lua", true},
        {"_RESDESC_x", true},  // a description's prefix, whatever follows
        {"project.prop", true},
        {"Project.Prop", true},
        {"project_general.prop", true},
        {"project_x.PROP", true},
        {"tool.prop", true},
        {"GAME_PREFS.PROP", true},
        {SymbolTwin("a", ".sav", "project.prop"), true},  // twins of the files looked for by name
        {SymbolTwin("a", ".sav", "_boot.lua"), true},
        {SymbolTwin("a", ".txt", "project_general.prop"), true},
        {SymbolTwin("a", ".sav", "game_prefs.prop"), true},
        {"game.sav", false},
        {"prefs.prop", false},  // the engine's own file of the user's folder, judged by that rule
        {"vhcd.prop", false},
        {"keep.prop", false},
        {"project.prop.bak", false},
        {"luafile.txt", false},
        {"lua", false},
        {".lu", false},
        {"resdesc_x.lua.sav", false},
        {"myproject_x.prop", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.name.empty() && c.startup);
        EXPECT_EQ(StartupFiles::IsStartupFileName(String(c.name.c_str())), c.startup);
        EXPECT_EQ(StartupFiles::IsStartupFileName(c.name.data(), c.name.size()), c.startup);
    }
}

TEST(StartupFiles, SymbolsOfTheNamedFiles) {
    for (const char* name : {"project.prop", "TOOL.PROP", "game_prefs.prop", "project_general.prop",
                             "project_gamewindow.prop", "project_language.prop", "_project.lua", "_boot.lua"})
        EXPECT_TRUE(StartupFiles::IsStartupFileSymbol(Symbol(name))) << name;
    for (const char* name : {"prefs.prop", "game.sav", "Scene.lua", ""})
        EXPECT_FALSE(StartupFiles::IsStartupFileSymbol(Symbol(name))) << name;
}

}  // namespace
