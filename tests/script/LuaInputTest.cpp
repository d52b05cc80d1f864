// The input script functions over mappers held in the object cache, with events delivered by the input
// step to the script manager's state.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "input/InputMapper.h"
#include "input/InputServices.h"
#include "input/PlatformInputMapper.h"
#include "platform/VHPlatform.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptManagerRuntime.h"
#include "ScriptTestSupport.h"

namespace {

// Answers key state for two codes only and records what it was asked.
class KeyPlatform : public VHPlatform {
public:
    bool IsKeyPressed(int code) override {
        asked.push_back(code);
        return code == 4224 || code == 65;
    }
    bool HasJoystick() override { return joystick; }
    std::vector<int> asked;
    bool joystick = false;
};

class LuaInputTest : public ScriptConsoleTest {
protected:
    void SetUp() override {
        ScriptConsoleTest::SetUp();
        HandleObjectInfoCache::Create();
        mpCache = new ObjCacheMgr();
        ObjCacheMgr::spGlobalObjCache = mpCache;
        InputScriptInterface::Install(&mScripts);
        InputMapper::EnableInputMapping(true);
        ASSERT_EQ(Run("seen = {} function OnKey(e) seen[#seen + 1] = e.code .. '/' .. e.type .. ' c' .. e.controller end"),
                  "");
    }
    void TearDown() override {
        InputMapper::Shutdown();
        InputMapper::smPendingEvents.Clear(0);
        InputMapper::EnableInputMapping(false);
        InputScriptInterface::Install(nullptr);
        ObjCacheMgr::spGlobalObjCache = nullptr;
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&DropRecord, nullptr);
        delete mpCache;
        HandleObjectInfoCache::Destroy();
        ScriptConsoleTest::TearDown();
    }

    // A mapper in the object cache under "<name>.imap", as a loaded input map would be.
    InputMapper* Mapper(const char* name) {
        auto* mapper = new InputMapper();
        mapper->mName = String(name) + ".imap";
        mpCache->AddCachedObject(ResourceAddress(Symbol(mapper->mName)), mapper,
                                 MetaClassDescription_Typed<InputMapper>::GetMetaClassDescription());
        return mapper;
    }
    // The mapper's mappings as "code/type/function/override", joined by ",".
    static std::string Mappings(const InputMapper& mapper) {
        std::string text;
        for (int i = 0; i < mapper.mMappedEvents.GetSize(); ++i) {
            const InputMapper::EventMapping& m = mapper.mMappedEvents[i];
            if (!text.empty()) text += ",";
            text += std::to_string(m.mInputCode) + "/" + std::to_string(m.mEvent) + "/" + m.mScriptFunction.c_str() + "/" +
                    std::to_string(m.mControllerIndexOverride);
        }
        return text;
    }
    // The values of a chunk's results joined by "|" (tables as their array part in braces).
    std::string Results(const std::string& code) {
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return message;
        }
        std::string joined;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) joined += "|";
            if (lua_istable(L, i)) {
                joined += "{";
                for (int k = 1; k <= static_cast<int>(lua_rawlen(L, i)); ++k) {
                    lua_rawgeti(L, i, k);
                    if (k > 1) joined += ",";
                    joined += luaL_tolstring(L, -1, nullptr);
                    lua_pop(L, 2);
                }
                joined += "}";
            } else {
                joined += luaL_tolstring(L, i, nullptr);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return joined;
    }
    // What the event handlers saw since the last call, joined by ",".
    std::string Seen() {
        std::string text = Results("return table.concat(seen, ',')");
        Run("seen = {}");
        return text;
    }
    bool RegistryHoldsTable(int reference) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        const bool table = lua_istable(L, -1);
        lua_pop(L, 1);
        return table;
    }

    ObjCacheMgr* mpCache = nullptr;
    ScriptManagerRuntime mScripts;
};

TEST_F(LuaInputTest, ActivationIsPendingUntilTheInputStepAndDeactivateAllSparesPendingMappers) {
    InputMapper* menu = Mapper("menu");
    InputMapper* game = Mapper("game");
    EXPECT_EQ(Results("InputMapperActivate('menu') return InputMapperIsActive('menu.imap'), InputMapperGetActiveMapperNames()"),
              "true|{}");
    InputMapper::ProcessEvents();
    EXPECT_EQ(Results("return InputMapperGetActiveMapperNames()"), "{menu.imap}");

    // An explicit false or nil deactivates.
    for (const char* second : {"false", "nil"}) {
        EXPECT_EQ(Results(std::string("InputMapperActivate('menu', ") + second + ") return InputMapperIsActive('menu')"),
                  "false")
            << second;
        menu->SetActive(true);
        InputMapper::ProcessEvents();
    }

    // A mapper activated in the same frame is still pending and stays active; arguments come back.
    EXPECT_EQ(Results("InputMapperActivate('game') return InputMapperDeactivateAll(1, 'x')"), "1|x");
    EXPECT_FALSE(menu->IsActive());
    EXPECT_TRUE(game->IsActive());
    InputMapper::ProcessEvents();
    EXPECT_EQ(Results("return InputMapperGetActiveMapperNames()"), "{game.imap}");
    EXPECT_EQ(Results("InputMapperDeactivate('game') return InputMapperIsActive('game'), InputMapperIsActive('none')"),
              "false|false");
}

TEST_F(LuaInputTest, MappingEditsFollowTheArgumentFormsAndIgnoreIndexesOutsideTheMapper) {
    InputMapper* keys = Mapper("keys");
    struct Case {
        const char* mpCall;
        const char* mpMapping;
    };
    const Case cases[] = {
        {"InputMapperAddEvent('keys')", "0/0//-1"},
        {"InputMapperAddEvent('keys', 13)", "13/0//-1"},
        {"InputMapperAddEvent('keys', 13.9, 1)", "13/1//-1"},
        {"InputMapperAddEvent('keys', -13.9, 1, 'OnKey(x)')", "-13/1/OnKey(x)/-1"},
        {"InputMapperAddEvent('keys', 13, 1, 'OnKey', -5)", "13/1/OnKey/-5"},
        {"InputMapperAddEvent('keys', 13, 1, 'OnKey', 2, 'extra')", "0/0//-1"},
    };
    for (const Case& c : cases) {
        keys->mMappedEvents.Clear(0);
        EXPECT_EQ(Results(c.mpCall), "") << c.mpCall;
        EXPECT_EQ(Mappings(*keys), c.mpMapping) << c.mpCall;
    }

    keys->mMappedEvents.Clear(0);
    ASSERT_EQ(Run("for i = 1, 3 do InputMapperAddEvent('keys', i) end"), "");
    ASSERT_EQ(Run("InputMapperSetInput('keys', 0, 40) InputMapperSetEvent('keys', 1, 1) "
                  "InputMapperSetCallback('keys', 2, 'OnKey(a, b)') InputMapperSetControllerOverride('keys', 0, -5) "
                  "InputMapperSetControllerOverride('keys', 1, 3)"),
              "");
    EXPECT_EQ(Mappings(*keys), "40/0//-1,2/1//3,3/0/OnKey/-1");
    // Indexes outside the mappings change nothing.
    ASSERT_EQ(Run("for _, i in ipairs({-1, 3, 99}) do InputMapperSetInput('keys', i, 7) InputMapperSetEvent('keys', i, 1) "
                  "InputMapperSetCallback('keys', i, 'X') InputMapperSetControllerOverride('keys', i, 9) "
                  "InputMapperDeleteEvent('keys', i) end"),
              "");
    EXPECT_EQ(Mappings(*keys), "40/0//-1,2/1//3,3/0/OnKey/-1");
    ASSERT_EQ(Run("InputMapperDeleteEvent('keys', 0)"), "");
    EXPECT_EQ(Mappings(*keys), "2/1//3,3/0/OnKey/-1");
    ASSERT_EQ(Run("InputMapperClear('keys') InputMapperDeleteEvent('keys', 0)"), "");
    EXPECT_EQ(Mappings(*keys), "");
}

TEST_F(LuaInputTest, QueuedEventsReachTheMappedFunctionAtTheNextInputStep) {
    Mapper("keys");
    ASSERT_EQ(Run("InputMapperAddEvent('keys', 1026, 0, 'OnKey') InputMapperAddEvent('keys', 32, 1, 'OnKey(a)') "
                  "InputMapperAddEvent('keys', 1, 0, 'OnKey', 7) InputMapperActivate('keys')"),
              "");
    InputMapper::ProcessEvents();
    ASSERT_EQ(Run("for _, c in ipairs({0, 1027, 1026, 32, 1}) do InputMapperQueueEvent(c, 0) end "
                  "InputMapperQueueEvent(1026, 0, nil, 2) InputMapperQueueEvent(32, 1)"),
              "");
    EXPECT_EQ(Seen(), "");  // nothing runs inside the call
    InputMapper::ProcessEvents();
    // Codes outside 1..1026 were dropped; the controller is 4 unless given or overridden; a name with an
    // argument list never resolves.
    EXPECT_EQ(Seen(), "1026/0 c4,1/0 c7,1026/0 c2");
    ASSERT_EQ(Run("InputMapperSetCallback('keys', 1, 'OnKey(a)') InputMapperQueueEvent(32, 1)"), "");
    InputMapper::ProcessEvents();
    EXPECT_EQ(Seen(), "32/1 c4");
}

TEST_F(LuaInputTest, HandlerTablesAreTheOnlyHandlersAndTheirReferencesGoWithThem) {
    InputMapper* keys = Mapper("keys");
    ASSERT_EQ(Run("InputMapperAddEvent('keys', 70, 0, 'OnKey') "
                  "h = {OnKey = function(self, e) seen[#seen + 1] = self.name .. e.code end, name = 'h'} "
                  "broken = {OnKey = function() error('broken handler') end} "
                  "plain = {name = 'plain'}"),
              "");
    // Anything but a table is refused with a report and leaves no reference; the mapper stays off.
    for (const char* value : {"'h'", "OnKey", "nil", "7"}) {
        EXPECT_EQ(Results(std::string("InputMapperAddHandler('keys', ") + value + ")"), "") << value;
        EXPECT_TRUE(Reported()) << value;
        EXPECT_TRUE(keys->mHandlerTableRefs.empty()) << value;
        EXPECT_FALSE(keys->IsActive()) << value;
    }
    // A table joins twice (two attachments), beside a failing handler and one without the function.
    ASSERT_EQ(Run("InputMapperAddHandler('keys', h) InputMapperAddHandler('keys', broken) "
                  "InputMapperAddHandler('keys', plain) InputMapperAddHandler('keys', h)"),
              "");
    EXPECT_TRUE(keys->IsActive());
    const std::vector<int32_t> references(keys->mHandlerTableRefs.begin(), keys->mHandlerTableRefs.end());
    ASSERT_EQ(references.size(), 4u);
    InputMapper::ProcessEvents();
    ASSERT_EQ(Run("InputMapperQueueEvent(70, 0)"), "");
    InputMapper::ProcessEvents();
    EXPECT_EQ(Seen(), "h70,h70");

    // Each removal detaches one attachment and releases its reference.
    ASSERT_EQ(Run("InputMapperRemoveHandler('keys', h)"), "");
    EXPECT_TRUE(keys->IsActive());
    EXPECT_FALSE(RegistryHoldsTable(references[0]));
    EXPECT_TRUE(RegistryHoldsTable(references[3]));
    ASSERT_EQ(Run("InputMapperRemoveHandler('keys', h) InputMapperRemoveHandler('keys', {})"), "");
    EXPECT_FALSE(RegistryHoldsTable(references[3]));
    EXPECT_EQ(keys->mHandlerTableRefs.size(), 2u);
    // Deactivating by any means releases the rest.
    ASSERT_EQ(Run("InputMapperDeactivate('keys')"), "");
    EXPECT_TRUE(keys->mHandlerTableRefs.empty());
    for (int32_t reference : references) EXPECT_FALSE(RegistryHoldsTable(reference)) << reference;
}

TEST_F(LuaInputTest, AMapperArgumentOfAnotherResourceTypeNamesNoMapper) {
    InputMapper* keys = Mapper("keys");
    // "keys.prop" names a property set: its table must never reach the mapper functions as a mapper.
    const MetaClassDescription* setType = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    HandleBase other = mpCache->AddCachedObject(ResourceAddress(Symbol("keys.prop")), setType->New(), setType);
    ASSERT_GT(ScriptManager::PushHandle(L, other), 0);
    lua_setglobal(L, "props");
    EXPECT_EQ(Results("InputMapperActivate(props) InputMapperAddEvent(props, 5) InputMapperAddHandler(props, {}) "
                      "return InputMapperIsActive(props)"),
              "false");
    EXPECT_EQ(Mappings(*keys), "");
    EXPECT_FALSE(keys->IsActive());
    other.Clear();
    EXPECT_TRUE(mpCache->DeleteCachedObject(ResourceAddress(Symbol("keys.prop"))));
}

TEST_F(LuaInputTest, CodeNamesDevicesAndKeys) {
    EXPECT_EQ(Results("return InputGetInputCodeName(47), InputGetInputCodeName(99), InputGetInputCodeName(3), "
                      "InputGetInputCodeName(32.7), InputGetInputCodeName()"),
              "Delp|NumberPad 3| - UNKNOWN - |Space Bar|None");

    KeyPlatform platform;
    VHPlatform::SetInstance(&platform);
    // Windows key numbers become engine codes: 1 is the left mouse button's platform code.
    EXPECT_EQ(Results("return InputPCIsVKeyPressed(1), InputPCIsVKeyPressed(65), InputPCIsVKeyPressed(66), "
                      "InputPCIsVKeyPressed(0), InputPCIsVKeyPressed(3), InputPCIsVKeyPressed(224)"),
              "true|true|false|false|false|false");
    EXPECT_EQ(platform.asked, (std::vector<int>{4224, 65, 66, 0, 0, 0}));

    // Without a platform input mapper nothing is supported; with one, pointer movement always is and the
    // sticks follow the joystick.
    EXPECT_EQ(Results("return InputPlatformSupportsEvent(784), InputPlatformSupportsEvent(1024)"), "false|false");
    PlatformInputMapper::Initialize();
    EXPECT_EQ(Results("return InputPlatformSupportsEvent(784), InputPlatformSupportsEvent(1024), "
                      "InputPlatformSupportsEvent(512), InputPlatformSupportsEvent(816), "
                      "InputPlatformSupportsEvent(1300), InputPlatformSupportsEvent(5000), InputHasJoystick()"),
              "true|false|false|true|false|false|false");
    platform.joystick = true;
    EXPECT_EQ(Results("return InputPlatformSupportsEvent(1024), InputPlatformSupportsEvent(512), InputHasJoystick()"),
              "true|true|true");
    PlatformInputMapper::Shutdown();
    VHPlatform::SetInstance(nullptr);
    EXPECT_EQ(Results("return InputPCIsVKeyPressed(65), InputHasJoystick()"), "false|false");

    EXPECT_EQ(Results("return InputSupportsJoystick(), InputHasKeyboard(), InputSupportsKeyboard(), InputHasMouse(), "
                      "InputSupportsMouse(), InputHasTouch(1), InputSupportsTouch(), IsJoystickXbox(), "
                      "InputPCMouseButtonsAreSwapped(), AppleControllerIsConnected()"),
              "true|true|true|true|true|false|false|false|false|false");
    EXPECT_EQ(Results("return select('#', InputEnableNunchuk(true)) + select('#', InputSetVibration(1, true, 2)) + "
                      "select('#', AppleGameControllerSetConnectedCallback('f')) + "
                      "select('#', AppleGameControllerSetDisconnectedCallback())"),
              "0");
}

// Missing, wrongly typed or unknown arguments: the neutral result and no script error.
TEST_F(LuaInputTest, WrongArgumentsGiveNeutralResultsWithoutErrors) {
    Mapper("keys");
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"InputMapperActivate()", ""},
        {"InputMapperActivate({})", ""},
        {"InputMapperActivate('missing')", ""},
        {"InputMapperIsActive(true)", "false"},
        {"InputMapperIsActive('missing')", "false"},
        {"InputMapperAddEvent(nil, 1)", ""},
        {"InputMapperAddEvent('keys', {}, 'x', {}, {})", ""},
        {"InputMapperSetCallback('keys', 'x', {})", ""},
        {"InputMapperRemoveHandler()", ""},
        {"InputMapperRemoveHandler('missing', {})", ""},
        {"InputMapperQueueEvent()", ""},
        {"InputMapperQueueEvent('a', {}, 5, 'b')", ""},
        {"InputMapperDeleteEvent(1, 2, 3)", ""},
        {"InputGetInputCodeName({})", "None"},
        {"InputPlatformSupportsEvent('x')", "false"},
        {"InputPCIsVKeyPressed(function() end)", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(Results(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
    EXPECT_EQ(Results("return InputMapperGetActiveMapperNames()"), "{}");
}

}  // namespace
