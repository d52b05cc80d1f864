// The names scripts call: the golden table of every registered name per collection, and the start-up
// check that no name is entered twice.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bindings/ScriptBindings.h"
#include "core/EngineSteps.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"

extern LuaFunctionCollection gLuaCollectionLuaNetworkAPI;

namespace {

// "Collection: name" for every record of the built collections (a named table's functions as
// "table.name"), sorted: rows of one collection stay together.
std::vector<std::string> RegisteredRows() {
    std::vector<std::string> rows;
    for (const ScriptManager::RegisteredCollection& collection : ScriptManager::GetRegisteredCollections()) {
        if (std::string(collection.mpName) == "(extra)") continue;
        const char* table = collection.mpCollection->mpTableName;
        for (const LuaFunctionRegObject* record = collection.mpCollection->mpFirst; record; record = record->mpNext)
            rows.push_back(std::string(collection.mpName) + ": " + (table ? std::string(table) + "." : "") +
                           record->mpName);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> GoldenRows() {
    std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/ScriptFunctionNames.txt");
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    return rows;
}

// With VH_WRITE_SCRIPT_FUNCTION_NAMES set to a file, the test writes the rows it found there, for review.
// The binding floor's collections are in the table too: the program's shell installs them.
TEST(ScriptFunctionNamesTest, TheRegisteredNamesAreTheGoldenTableAndNoneIsTwice) {
    ScriptBindings::Install();
    const std::vector<std::string> rows = RegisteredRows();
    if (const char* file = std::getenv("VH_WRITE_SCRIPT_FUNCTION_NAMES")) {
        std::ofstream out(file);
        out << "# Every script function a new state registers, as \"Collection: name\", sorted.\n";
        for (const std::string& row : rows) out << row << "\n";
    }
    EXPECT_EQ(rows, GoldenRows());
    EXPECT_EQ(ScriptManager::FindDuplicateFunctionNames(), std::vector<String>());
}

// The slot the two tests below use as an empty one: its binding part is taken out for the test and put
// back at its end (every slot of the table now has a part).
struct EmptiedNetworkSlot {
    EmptiedNetworkSlot() { ScriptManager::UninstallCollection(&gLuaCollectionLuaNetworkAPI); }
    ~EmptiedNetworkSlot() { ScriptBindings::Install(); }
};

LuaFunctionCollection gDuplicateNamesCollection;
int ReturnsImpostor(lua_State* L) {
    lua_pushstring(L, "impostor");
    return 1;
}
LuaFunctionRegObject gDuplicateSaveGame(gDuplicateNamesCollection, ReturnsImpostor, "SaveGame");
LuaFunctionRegObject gDuplicateUnique(gDuplicateNamesCollection, ReturnsImpostor, "ScriptNamesTestUnique");

struct ConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.emplace_back(line.GetText()); }
};

// A name entered twice is reported when a state is made, and the first record keeps the name.
TEST(ScriptFunctionNamesTest, ANameRegisteredTwiceIsReportedAndTheFirstKeepsIt) {
    const EmptiedNetworkSlot emptied;
    ASSERT_TRUE(ScriptManager::AddExtraCollection(&gDuplicateNamesCollection));
    EXPECT_EQ(ScriptManager::FindDuplicateFunctionNames(),
              std::vector<String>{String("SaveGame (LuaSaveLoad and (extra))")});

    ConsoleLines lines;
    ConsoleBase console;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<ConsoleLines, void(const TextBuffer::Line&)>(&lines, &ConsoleLines::OnLine));
    ConsoleBase* previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;
    Blowfish::Initialize();
    ScriptManager::Initialize(false, false);
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    // Built collections are entered, not named as skipped.
    for (const char* built : {"LuaSaveLoad", "LuaFile", "LuaSQL", "LuaBundle"})
        EXPECT_FALSE(EngineSteps::HookReported(built)) << built;
    EXPECT_TRUE(EngineSteps::HookReported("LuaNetworkAPI"));
    ASSERT_EQ(luaL_dostring(L, "return SaveGame() == 'impostor', ScriptNamesTestUnique()"), LUA_OK);
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_STREQ(lua_tostring(L, -1), "impostor");
    ScriptManager::Shutdown();
    ScriptManager::RemoveExtraCollection(&gDuplicateNamesCollection);
    ConsoleBase::pgCon = previous;
    EXPECT_NE(std::find(lines.mLines.begin(), lines.mLines.end(),
                        "script function registered twice: SaveGame (LuaSaveLoad and (extra))"),
              lines.mLines.end());
}

LuaFunctionCollection gSlotPartOne;
LuaFunctionCollection gSlotPartTwo;
int ReturnsOne(lua_State* L) {
    lua_pushinteger(L, 1);
    return 1;
}
int ReturnsTwo(lua_State* L) {
    lua_pushinteger(L, 2);
    return 1;
}
LuaFunctionRegObject gSlotPartOneFunction(gSlotPartOne, ReturnsOne, "ScriptNamesTestPartOne");
LuaFunctionRegObject gSlotPartTwoFunction(gSlotPartTwo, ReturnsTwo, "ScriptNamesTestPartTwo");

// Parts fill a slot of the fixed table in installation order, once each; an unknown slot is refused.
TEST(ScriptFunctionNamesTest, PartsInstalledIntoASlotJoinNewStatesInOrder) {
    const EmptiedNetworkSlot emptied;
    ConsoleLines lines;
    ConsoleBase console;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<ConsoleLines, void(const TextBuffer::Line&)>(&lines, &ConsoleLines::OnLine));
    ConsoleBase* previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;
    EXPECT_FALSE(ScriptManager::InstallCollection("LuaNowhere", &gSlotPartOne));
    EXPECT_EQ(lines.mLines, std::vector<std::string>{"no script collection slot is named \"LuaNowhere\""});
    EXPECT_FALSE(ScriptManager::InstallCollection("LuaNetworkAPI", nullptr));
    EXPECT_TRUE(ScriptManager::InstallCollection("LuaNetworkAPI", &gSlotPartTwo));
    EXPECT_TRUE(ScriptManager::InstallCollection("LuaNetworkAPI", &gSlotPartOne));
    EXPECT_TRUE(ScriptManager::InstallCollection("LuaNetworkAPI", &gSlotPartTwo));  // already there: no change

    std::vector<const LuaFunctionCollection*> slotParts;
    std::vector<std::string> slotsAround;
    for (const ScriptManager::RegisteredCollection& collection : ScriptManager::GetRegisteredCollections()) {
        if (std::string(collection.mpName) == "LuaNetworkAPI") slotParts.push_back(collection.mpCollection);
        slotsAround.emplace_back(collection.mpName);
    }
    EXPECT_EQ(slotParts, (std::vector<const LuaFunctionCollection*>{&gSlotPartTwo, &gSlotPartOne}));
    // The slot keeps its place in the table: after "LuaFile" (or "LuaParticle" once that slot is filled),
    // before "LuaMetaDescribedObject".
    const auto slot = std::find(slotsAround.begin(), slotsAround.end(), "LuaNetworkAPI");
    ASSERT_NE(slot, slotsAround.end());
    EXPECT_TRUE(*(slot - 1) == "LuaFile" || *(slot - 1) == "LuaParticle") << *(slot - 1);
    EXPECT_EQ(*(slot + 2), "LuaMetaDescribedObject");

    Blowfish::Initialize();
    ScriptManager::Initialize(false, false);
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(luaL_dostring(L, "return ScriptNamesTestPartOne(), ScriptNamesTestPartTwo()"), LUA_OK);
    EXPECT_EQ(lua_tointeger(L, -2), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    ScriptManager::Shutdown();
    ScriptManager::UninstallCollection(&gSlotPartOne);
    ScriptManager::UninstallCollection(&gSlotPartTwo);
    for (const ScriptManager::RegisteredCollection& collection : ScriptManager::GetRegisteredCollections())
        EXPECT_STRNE(collection.mpName, "LuaNetworkAPI");
    ConsoleBase::pgCon = previous;
}

}  // namespace
