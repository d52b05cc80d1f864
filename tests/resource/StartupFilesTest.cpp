// The names start-up reads only from the game's own sets, judged by their text and by their symbol.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "../support/SymbolTwin.h"
#include "TestLocations.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceFolderRoots.h"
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
        {"_res_extra.prop", true},  // any "_res" name: the framer mounts a set for each
        {"_RESfolder", true},
        {"my_res.prop", false},
        {std::string("evil.lua\0z", 10), true},  // judged on the text before a NUL, as its symbol is
        {std::string("project_custom.prop\0z", 21), true},
        {std::string("keep.prop\0.lua", 14), false},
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

// The finder searches the user's folder first; for a start-up file it passes over every folder scripts or
// servers write, whatever name or symbol the file has there, and takes the game's own.
class StartupFinder : public FolderLocationTest {
protected:
    ResourceConcreteLocation* Folder(const char* name, const char* symbol, const std::vector<std::string>& files,
                                     int priority, bool writable) {
        const std::string folder = Path(name);
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        for (const std::string& file : files) {
            FILE* out = std::fopen((folder + "/" + file).c_str(), "wb");
            EXPECT_NE(out, nullptr);
            std::fputs(name, out);
            std::fclose(out);
        }
        if (writable) {
            EXPECT_TRUE(ResourceFolderRoots::Add(String(folder.c_str()), ResourceFolderRoots::Use::kWrite));
        }
        auto* location =
            Make<ResourceConcreteLocation_Directory>(Symbol(symbol), ResourceDirectory::Create(String(folder.c_str()), false));
        ResourceFinder::GetMasterLocator()->AddSet(Symbol(symbol), priority, Ptr<ResourceLogicalLocation>(location));
        return location;
    }
};

TEST_F(StartupFinder, StartUpFilesComeFromTheGamesOwnSets) {
    const std::string twinOfExtra = SymbolTwin("a", ".sav", "project_extra.prop");
    const std::string twinOfProject = SymbolTwin("b", ".sav", "project.prop");
    ResourceConcreteLocation* user =
        Folder("user", "<TestUser>/", {"project.prop", "_boot.lua", "project_extra.prop", "project_only.prop", "game.sav",
                                       "_resdesc_Evil.lua", twinOfExtra}, 10000, true);
    ResourceConcreteLocation* cloud = Folder("cloud", "<TestCloud>/", {twinOfProject, "other.sav"}, 9000, true);
    ResourceConcreteLocation* game =
        Folder("game", "<TestGame>/", {"project.prop", "_boot.lua", "project_extra.prop", "readme.txt", "other.sav"}, 100, false);
    const struct {
        std::string name;
        ResourceConcreteLocation* holder;
    } cases[] = {
        {"project.prop", game},
        {"PROJECT.PROP", game},
        {"_boot.lua", game},
        {"project_extra.prop", game},  // a start-up file by its text in the user's folder
        {twinOfExtra, game},           // the user's twin of a game's start-up file
        {twinOfProject, game},
        {"project_only.prop", nullptr},  // only the user's folder has it: not found at all
        {"_resdesc_Evil.lua", nullptr},
        {"game.sav", user},  // the user's files keep their place, first
        {"other.sav", cloud},
        {"readme.txt", game},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Symbol symbol(c.name.c_str());
        EXPECT_EQ(ResourceFinder::LocateResource(symbol).get(), c.holder);
        const ResourceAddress address = ResourceFinder::LocateResourceAddress(symbol);
        if (c.holder != nullptr) {
            EXPECT_EQ(address, c.holder->GetResourceAddress().CreateChildAddress(symbol));
        } else {
            EXPECT_TRUE(address.IsEmpty());
        }
    }
}

}  // namespace
