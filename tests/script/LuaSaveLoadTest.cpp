// Saving, loading and new games from scripts, over a scratch user folder.
#include "render/RenderDevice.h"
#include "SystemBindingsTest.h"

namespace {

class LuaSaveLoadTest : public SystemBindingsTest {
protected:
    // Carries out a pending request as the next frame would.
    bool NextFrame() { return SaveLoadManager::Update(); }
};

TEST_F(LuaSaveLoadTest, SaveGameWritesABundleOfThePlainFileNameIntoTheUserFolder) {
    struct Case {
        const char* mpArgument;
        const char* mpResult;
    };
    const Case cases[] = {
        {"'chapter1'", "chapter1.bundle"},
        {"'folder/slot.sav'", "slot.bundle"},
        {"'a\\\\b!c.bundle'", "c.bundle"},
        {"7", "7.bundle"},
        {"", "nil"},            // nothing to name the save
        {"'saves/'", "nil"},    // ends in a separator
        {"'a:b'", "nil"},       // not a plain file name
        {"'a*b'", "nil"},
        {"{}", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpArgument);
        EXPECT_EQ(Result(std::string("return SaveGame(") + c.mpArgument + ")"), c.mpResult);
        if (std::string(c.mpResult) != "nil") {
            EXPECT_FALSE(ReadFile(c.mpResult).empty());
        }
    }
    EXPECT_EQ(Result("return IsSaving()"), "false");
    EXPECT_FALSE(FileExists("a:b.bundle"));
    EXPECT_EQ(SaveLoadManager::sSaveBookEndCount, 0);
}

// The callback is a global function's name, called once the outermost book-end closes: inside the
// closing save, before SaveGame returns. Script text is refused, with a report, and leaves no callback.
TEST_F(LuaSaveLoadTest, TheSaveFinishedCallbackIsCalledByNameAndScriptTextIsRefused) {
    ASSERT_EQ(Result("calls = 0 function OnSaved() calls = calls + 1 end return 1"), "1");
    EXPECT_EQ(Results("SetSaveFinishedCallback('OnSaved') SaveGame('one') return calls"), std::vector<std::string>{"1"});

    // Nested book-ends: only the outermost close calls it, and a save inside them does not.
    EXPECT_EQ(Result("SaveLoadPreSave() SaveLoadPreSave() SaveGame('two') SaveLoadPostSave() return calls"), "1");
    EXPECT_EQ(Result("SaveLoadPostSave() return calls"), "2");

    const char* refused[] = {"'calls = 100'", "'OnSaved()'", "'os.exit'", "'end'"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        mLines.clear();
        EXPECT_EQ(Results(std::string("SetSaveFinishedCallback(") + text + ") SaveGame('three') return calls"),
                  std::vector<std::string>{"2"});
        EXPECT_EQ(mLines.size(), 1u);
    }
    // nil turns it off without a report.
    mLines.clear();
    EXPECT_EQ(Result("SetSaveFinishedCallback('OnSaved') SetSaveFinishedCallback(nil) SaveGame('four') return calls"),
              "2");
    EXPECT_TRUE(mLines.empty());
}

TEST_F(LuaSaveLoadTest, ASavedGameLoadsOnTheNextFrameAndABundleThatCannotStartAGameIsRefused) {
    ASSERT_EQ(Result("return SaveGame('slot')"), "slot.bundle");
    // A bundle the script holds can be filled again in memory.
    EXPECT_EQ(Result("return SaveGameToBundle('slot')"), "true");

    RenderDevice::mRenderDelayFrames = 0;
    EXPECT_EQ(Results("LoadGame('slot')"), std::vector<std::string>{});
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 3);
    EXPECT_TRUE(NextFrame());
    EXPECT_EQ(SystemBindingsWorld::sStartedScripts,
              (std::vector<std::pair<std::string, bool>>{{"game.lua", true}}));

    // No such bundle, or a bundle without a saved game: the request is dropped and the game goes on.
    const char* refused[] = {"LoadGame('nosuch')", "LoadGame('nosuch.bundle')", "NewGame('start.txt')",
                             "NewGame('start')", "ResetGame('')"};
    for (const char* call : refused) {
        SCOPED_TRACE(call);
        Result(call);
        EXPECT_FALSE(NextFrame());
        EXPECT_FALSE(SaveLoadManager::HasPendingRequest());
        EXPECT_EQ(SystemBindingsWorld::sStartedScripts.size(), 1u);
    }
    RenderDevice::mRenderDelayFrames = 0;
}

TEST_F(LuaSaveLoadTest, NewGameKeepsTheAppliedBootableSetsAndResetGameKeepsOnlyTheListedOnes) {
    auto* boot = new ResourcePatchSet(Symbol("boot"), 0);
    boot->GetFlags() = ResourcePatchSet::ePatchSetBootable | ResourcePatchSet::ePatchSetApplied;
    auto* spare = new ResourcePatchSet(Symbol("spare"), 0);
    spare->GetFlags() = ResourcePatchSet::ePatchSetBootable;
    auto* plain = new ResourcePatchSet(Symbol("plain"), 0);
    plain->GetFlags() = ResourcePatchSet::ePatchSetApplied;

    Result("NewGame('start.lua')");
    EXPECT_TRUE(NextFrame());
    EXPECT_TRUE(boot->IsApplied());
    EXPECT_FALSE(spare->IsApplied());

    // Values of the table, as texts or Symbols; the walk reads every one.
    Result("ResetGame('start.lua', {'spare', x = 'nosuch'})");
    EXPECT_TRUE(NextFrame());
    EXPECT_FALSE(boot->IsApplied());
    EXPECT_TRUE(spare->IsApplied());

    Result("ResetGame('start.lua')");
    EXPECT_TRUE(NextFrame());
    EXPECT_FALSE(spare->IsApplied());
    EXPECT_TRUE(plain->IsApplied());  // not bootable: never switched
    EXPECT_EQ(SystemBindingsWorld::sStartedScripts,
              (std::vector<std::pair<std::string, bool>>{
                  {"start.lua", false}, {"start.lua", false}, {"start.lua", false}}));
}

TEST_F(LuaSaveLoadTest, RuntimePropertySetsAreKeptByNameAndClearedInPlace) {
    EXPECT_EQ(Result("flags = SaveLoadGetRuntimeProperties('flags') return rawequal(flags, "
                     "SaveLoadGetRuntimeProperties('flags'))"),
              "true");
    Handle<PropertySet> set = SaveLoadManager::GetRuntimeProperties(Symbol("flags"));
    ASSERT_NE(set.GetObject(), nullptr);
    set.GetObject()->SetKeyValue<int32_t>(Symbol("door"), 1);
    EXPECT_EQ(Results("SaveLoadClearRuntimeProperties()"), std::vector<std::string>{});
    EXPECT_EQ(set.GetObject()->GetNumKeys(false), 0);
    EXPECT_EQ(Result("return rawequal(flags, SaveLoadGetRuntimeProperties('flags'))"), "true");
}

// Features of other platforms answer fixed values, whatever they are given.
TEST_F(LuaSaveLoadTest, FixedAnswers) {
    struct Case {
        const char* mpName;
        std::vector<std::string> mResults;
    };
    const Case cases[] = {
        {"SetupSaveIndicatorFlipBook", {"false"}},     {"SetupSaveIndicatorSpinner", {"false"}},
        {"SetSaveIndicatorColors", {"false"}},         {"SetupSaveIndicatorDisplay", {"false"}},
        {"SaveLoadCreateBanner", {"false"}},           {"SaveLoadHasAvailableSpace", {"true"}},
        {"GetSaveGameImage", {"nil"}},                 {"SaveLoadGetSystemWriteOpUnderwayMessage", {""}},
        {"DbgListSaveData", {}},                       {"CacheSaveGameImage", {}},
        {"SaveLoadSetSaveDisplayName", {}},            {"SaveLoadRemoveUserFiles", {}},
        {"SaveGameIncremental", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        EXPECT_EQ(Results(std::string("return ") + c.mpName + "()"), c.mResults);
        EXPECT_EQ(Results(std::string("return ") + c.mpName + "('slot', true, {}, 3)"), c.mResults);
    }
    EXPECT_FALSE(FileExists("slot.bundle"));
}

// Missing arguments, wrong types and unknown names give the neutral result, never a script error.
TEST_F(LuaSaveLoadTest, FailurePaths) {
    ASSERT_EQ(Result("otherType = SaveLoadGetRuntimeProperties('other') return type(otherType)"), "table");
    struct Case {
        const char* mpCall;
        std::vector<std::string> mResults;
    };
    const Case cases[] = {
        {"SaveGame()", {"nil"}},
        {"SaveGame(true)", {"nil"}},
        {"SaveGameToBundle()", {"false"}},
        {"SaveGameToBundle(false)", {"false"}},
        {"SaveGameToBundle('nosuch')", {"false"}},
        {"SaveGameToBundle(otherType)", {"false"}},  // a property set's table is no bundle
        {"LoadGame()", {}},
        {"LoadGame(otherType)", {}},
        {"LoadGame({})", {}},
        {"NewGame()", {}},
        {"ResetGame('x.lua', 5)", {}},
        {"ResetGame('x.lua', {{}, true, print})", {}},
        {"SaveLoadGetRuntimeProperties()", {"nil"}},
        {"SaveLoadGetRuntimeProperties(true)", {"nil"}},
        {"SaveLoadGetRuntimeProperties(otherType)", {"nil"}},
        {"SetSaveFinishedCallback({})", {}},
        {"IsSaving(1, 2)", {"false"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Results(std::string("return ") + c.mpCall), c.mResults);
    }
    // Only the ResetGame calls left a request, and theirs is an ordinary new game.
    EXPECT_TRUE(SaveLoadManager::HasPendingRequest());
    EXPECT_FALSE(FileExists("nosuch.bundle"));
}

}  // namespace
