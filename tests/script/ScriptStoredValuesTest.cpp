// What scripts store in engine objects counts against the script memory budget and is bounded where it
// enters: each way of storing, past a small budget or a set's bound, ends in "not enough memory" in the
// script, nothing of the refused store is kept, the engine holds no more than the bounds, and the frames
// and threads go on. Replacing a value gives its bytes back, so a game that rewrites a key never runs out.
#include "containers/DCArray.h"
#include "resource/HandleBase.h"
#include "core/GameEngine.h"
#include "foundation/Metrics.h"
#include "script/ScriptLimits.h"
#include "script/ScriptStoredValues.h"
#include "SystemBindingsTest.h"

namespace {

constexpr int64_t kStoredMB = 1024 * 1024;

class ScriptStoredValuesTest : public SystemBindingsTest {
protected:
    void SetUp() override {
        SystemBindingsTest::SetUp();
        mpPrefsInfo = HandleObjectInfo::Alloc(ResourceAddress(Symbol("prefs.prop"), ResourceAddress::kCache),
                                              MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &mPrefs);
        GameEngine::GetPreferencesHandle() = Handle<PropertySet>(mpPrefsInfo);
        ASSERT_EQ(Result("return Create('game.prop')"), "true");
        Handle<PropertySet> game;
        game = Symbol("game.prop");
        mpGame = game.GetObject();
        ASSERT_NE(mpGame, nullptr);
        mpGame->SetKeyValue(Symbol("list"), DCArray<String>());
        ASSERT_EQ(Result("game = 'game.prop' return 'ok'"), "ok");
    }
    void TearDown() override {
        mPrefs.ClearKeys(true);
        mpPrefsInfo->mpObject.store(nullptr);
        GameEngine::GetPreferencesHandle().Clear();
        ScriptLimits::SetMemoryBudget(ScriptLimits::kDefaultMemoryBudgetMB * kStoredMB);
        SystemBindingsTest::TearDown();
    }

    // The budget: what the state and the engine hold now and `room` more.
    void Room(int64_t room) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        ScriptLimits::SetMemoryBudget(ScriptLimits::GetLuaBytes() + ScriptStoredValues::GetStoredBytes() + room);
    }
    void Frame() {
        ++Metrics::mFrameNum;
        ScriptManager::Update(1.0f / 30.0f);
    }
    // Runs the code in a script thread, as the engine runs scripts; the global result tells how it ended. A
    // thread that runs for a second without waiting is paused and goes on in the frames after (a loaded
    // machine's million creates took that long before the budget stopped them): the frames are stepped until
    // it has ended, as the game's would be.
    std::string InThread(const std::string& code) {
        Result("result = nil");
        ScriptManager::Execute(String(("local ok, err = pcall(function() " + code +
                                       " end) result = tostring(ok) .. ': ' .. tostring(err)")
                                          .c_str()));
        for (int frame = 0; frame < 600 && Result("return result") == "nil"; ++frame) Frame();
        return Result("return result");
    }

    PropertySet mPrefs;
    HandleObjectInfo* mpPrefsInfo = nullptr;
    PropertySet* mpGame = nullptr;
};

TEST_F(ScriptStoredValuesTest, StoresPastTheBoundsAreRefusedAndTheGameGoesOn) {
    const struct {
        const char* mName;
        const char* mCode;
        int64_t mRoom;
    } cases[] = {
        {"preferences, many texts",
         "local p = GetPreferences() for i = 1, 3000 do PropertyCreate(p, 'flood' .. i, 'String', string.rep('x', 100 * 1024) .. i) end",
         512 * kStoredMB},
        {"preferences, one large text", "PropertyCreate(GetPreferences(), 'big', 'String', string.rep('x', 2 * 1024 * 1024))",
         512 * kStoredMB},
        {"preferences, many keys", "local p = GetPreferences() for i = 1, 5000 do PropertyCreate(p, 'key' .. i, 'int32', i) end",
         512 * kStoredMB},
        {"preferences, rewritten keys",
         "local p = GetPreferences() for i = 1, 3000 do PropertyCreate(p, 'k' .. i, 'String') PropertySet(p, 'k' .. i, string.rep('y', 100 * 1024) .. i) end",
         512 * kStoredMB},
        {"a set's table, past the budget",
         "PropertyCreate(game, 'k1', 'String') local t = PropertyGetValuePropertySet(game, 'k1') "
         "for i = 1, 100 do PropertyCreate(game, 'k' .. i, 'String') t['k' .. i] = string.rep('z', 1024 * 1024) .. i end",
         6 * kStoredMB},
        {"a set, past its own bound",
         "for i = 1, 100 do PropertyCreate(game, 'k' .. i, 'String', string.rep('w', 2 * 1024 * 1024) .. i) end", 512 * kStoredMB},
        {"a container in a set's key",
         "local list = PropertyGet(game, 'list') for i = 1, 100 do ContainerInsertElement(list, string.rep('c', 1024 * 1024) .. i) end",
         6 * kStoredMB},
        {"copies of a set",
         "PropertyCreate(game, 'payload', 'String', string.rep('p', 1024 * 1024)) "
         "for i = 1, 100 do Create('copy' .. i .. '.prop') PropertyImportKeyValues('copy' .. i .. '.prop', game) end",
         6 * kStoredMB},
        {"inherited values made local",
         "PropertyCreate(game, 'payload', 'String', string.rep('p', 1024 * 1024)) "
         "for i = 1, 100 do local made = 'made' .. i .. '.prop' Create(made) PropertyAddGlobal(made, game) "
         "assert(PropertyMakeLocal(made, 'payload')) end",
         6 * kStoredMB},
        {"resources made in memory", "for i = 1, 1000000 do Create('thing' .. i .. '.prop') end", 2 * kStoredMB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Room(c.mRoom);
        const int64_t refusals = ScriptLimits::GetMemoryRefusals();
        EXPECT_EQ(InThread(c.mCode), "false: not enough memory");
        EXPECT_GT(ScriptLimits::GetMemoryRefusals(), refusals);
        // Nothing of a refused store is kept: no key made for it, no element.
        EXPECT_EQ(Result("return PropertyExists(GetPreferences(), 'big') or PropertyExists(game, 'k100') or "
                         "ContainerGetNumElements(PropertyGet(game, 'list')) >= 100"),
                  "false");
        // What the engine holds for scripts stays within the budget and the sets within their bounds.
        EXPECT_LE(ScriptStoredValues::GetStoredBytes() + ScriptLimits::GetLuaBytes(),
                  ScriptLimits::GetMemoryBudget() + ScriptLimits::GetMemoryBudget() / 8);
        EXPECT_LE(ScriptStoredValues::GetSetBytes(mPrefs), ScriptStoredValues::kMaxPreferencesBytes);
        EXPECT_LE(mPrefs.GetNumOwnKeys(), ScriptStoredValues::kMaxPreferencesKeys);
        EXPECT_LE(ScriptStoredValues::GetSetBytes(*mpGame), ScriptStoredValues::kMaxSetBytes);
        // The frames go on, and so do the threads.
        Result("stepped = false ThreadStart(function() WaitForNextFrame() stepped = true end)");
        Frame();
        Frame();
        EXPECT_EQ(Result("return stepped"), "true");
        // What the case stored goes with its keys.
        mPrefs.ClearKeys(true);
        for (const char* key : {"payload"}) mpGame->RemoveKey(Symbol(key));
        for (int i = 1; i <= 100; ++i) mpGame->RemoveKey(Symbol(("k" + std::to_string(i)).c_str()));
        // A cleared container keeps no more than it holds (its empty class).
        Result("ContainerClear(PropertyGet(game, 'list'))");
        EXPECT_LT(ScriptStoredValues::GetSetBytes(*mpGame), 100);
        mpGame->RemoveKey(Symbol("list"));
        mpGame->SetKeyValue(Symbol("list"), DCArray<String>());
        EXPECT_EQ(ScriptStoredValues::GetSetBytes(*mpGame), 0);
    }
}

// A value rewritten again and again, a container element replaced, a key removed: each gives back what it
// held, so a game that keeps its state in a few keys never meets the budget.
TEST_F(ScriptStoredValuesTest, ReplacedValuesGiveTheirBytesBack) {
    Room(8 * kStoredMB);
    const int64_t before = ScriptStoredValues::GetStoredBytes();
    EXPECT_EQ(InThread("local p = GetPreferences() PropertyCreate(p, 'Save Slot', 'String') "
                       "PropertyCreate(game, 'state', 'String') local list = PropertyGet(game, 'list') "
                       "ContainerInsertElement(list, 'first') "
                       "for i = 1, 20 do PropertySet(p, 'Save Slot', string.rep('s', 512 * 1024) .. i) "
                       "PropertySet(game, 'state', string.rep('g', 1024 * 1024) .. i) "
                       "ContainerSetElement(list, 0, string.rep('e', 1024 * 1024) .. i) end"),
              "true: nil");
    // The heap holds the last values (a text of the string heap's own region is not counted there).
    const int64_t held = ScriptStoredValues::GetStoredBytes() - before;
    EXPECT_GT(held, 2 * kStoredMB);
    EXPECT_LT(held, 3 * kStoredMB);
    mPrefs.RemoveKey(Symbol("Save Slot"));
    mpGame->RemoveKey(Symbol("state"));
    mpGame->RemoveKey(Symbol("list"));
    // What stays is the keys' records the engine keeps for its names.
    EXPECT_LT(ScriptStoredValues::GetStoredBytes() - before, 4096);
}

// Measuring: texts by their storage, containers by their elements, a set by its values, and the walk
// stops once past its limit.
TEST_F(ScriptStoredValuesTest, MeasureCountsWhatAValueHolds) {
    const auto* text = MetaClassDescription_Typed<String>::GetMetaClassDescription();
    const auto* array = MetaClassDescription_Typed<DCArray<String>>::GetMetaClassDescription();
    const String big(100000, 'x');
    EXPECT_GE(ScriptStoredValues::Measure(&big, text, kStoredMB), 100000);
    EXPECT_LT(ScriptStoredValues::Measure(&big, text, kStoredMB), 100000 + 1024);
    DCArray<String> list;
    for (int i = 0; i < 10; ++i) list.Push_Back(big);
    EXPECT_GE(ScriptStoredValues::Measure(&list, array, 10 * kStoredMB), 1000000);
    EXPECT_EQ(ScriptStoredValues::Measure(&list, array, 250000), 250001);
    PropertySet set;
    set.SetKeyValue(Symbol("list"), list);
    set.SetKeyValue(Symbol("text"), big);
    EXPECT_GE(ScriptStoredValues::Measure(&set, MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), 10 * kStoredMB),
              1100000);
}

}  // namespace
