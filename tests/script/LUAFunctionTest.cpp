#include "ScriptTestSupport.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "script/LUAFunction.h"

namespace {

class LUAFunctionTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ASSERT_EQ(Run("log = {} function Note(...) local t = {...} for i = 1, select('#', ...) do "
                      "t[i] = tostring(t[i]) end log[#log + 1] = table.concat(t, ',') end "
                      "function Other() end"),
                  "");
    }
    std::string Log() {
        EXPECT_EQ(Run("logText = table.concat(log, '|')"), "");
        return Global("logText");
    }
    static LUAPropertyKeyCallback* KeyCallback(const char* function, const char* key, PropertySet* set) {
        auto* callback = new LUAPropertyKeyCallback();
        callback->SetLuaFunction(String(function));
        callback->mKey = Symbol(key);
        callback->SetProps(set);
        return callback;
    }
};

struct PlainFunction : FunctionBase {
    bool Equals(const FunctionBase&) const override { return true; }
    void Call(void*, const MetaClassDescription*) override {}
};

bool Watched(const PropertySet& set) { return (set.mPropertyFlags.mFlags & PropertySet::eScriptReferenced) != 0; }

TEST_F(LUAFunctionTest, EqualityFollowsTheFunctionKeyAndSet) {
    LUAFunction a(String("Note")), b(String("Note")), other(String("Other"));
    PlainFunction plain;
    EXPECT_NE(a.GetFunctionRef(), b.GetFunctionRef());
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(other));
    EXPECT_FALSE(a.Equals(plain));

    PropertySet first, second;
    LUAPropertyKeyCallback* base = KeyCallback("Note", "Speed", &first);
    LUAPropertyKeyCallback* same = KeyCallback("Note", "Speed", &first);
    LUAPropertyKeyCallback* otherKey = KeyCallback("Note", "Name", &first);
    LUAPropertyKeyCallback* otherSet = KeyCallback("Note", "Speed", &second);
    EXPECT_TRUE(base->Equals(*same));
    EXPECT_FALSE(base->Equals(*otherKey));
    EXPECT_FALSE(base->Equals(*otherSet));
    EXPECT_FALSE(base->Equals(a));
    for (LUAPropertyKeyCallback* callback : {base, same, otherKey, otherSet}) delete callback;
}

TEST_F(LUAFunctionTest, SettingAnEmptyNameReleasesTheFunction) {
    LUAFunction function(String("Note"));
    EXPECT_TRUE(function.HasFunction());
    function.SetLuaFunction(String(""));
    EXPECT_FALSE(function.HasFunction());
    function.Call(nullptr, nullptr);
    EXPECT_EQ(Log(), "");
}

TEST_F(LUAFunctionTest, ClearingASetDetachesItsKeyCallbacksOnly) {
    PropertySet watched, other;
    LUAPropertyKeyCallback* one = KeyCallback("Note", "Speed", &watched);
    LUAPropertyKeyCallback* two = KeyCallback("Note", "Name", &watched);
    LUAPropertyKeyCallback* three = KeyCallback("Note", "Speed", &other);
    ASSERT_TRUE(Watched(watched));
    watched.Clear();
    EXPECT_FALSE(Watched(watched));
    EXPECT_EQ(one->GetProps(), nullptr);
    EXPECT_EQ(two->GetProps(), nullptr);
    EXPECT_FALSE(one->IsListed());
    EXPECT_FALSE(two->IsListed());
    EXPECT_EQ(three->GetProps(), &other);
    EXPECT_TRUE(three->IsListed());
    EXPECT_TRUE(Watched(other));
    for (LUAPropertyKeyCallback* callback : {one, two, three}) delete callback;
}

TEST_F(LUAFunctionTest, ADestroyedSetLeavesNoPointerInItsKeyCallbacks) {
    LUAPropertyKeyCallback* callback = nullptr;
    {
        PropertySet set;
        callback = KeyCallback("Note", "Speed", &set);
    }
    EXPECT_EQ(callback->GetProps(), nullptr);
    EXPECT_FALSE(callback->IsListed());
    delete callback;
}

TEST_F(LUAFunctionTest, ClearLuaFunctionsDeletesRegisteredKeyCallbacksAndWalksOn) {
    PropertySet set;
    set.SetKeyValue(Symbol("Speed"), 1.0f);
    const int before = LUAFunction::GetLiveCount();
    ASSERT_TRUE(set.AddCallbackBase(Symbol("Speed"), KeyCallback("Note", "Speed", &set)));
    LUAFunction after(String("Note"));
    EXPECT_EQ(LUAFunction::GetLiveCount(), before + 2);
    LUAFunction::ClearLuaFunctions();
    EXPECT_EQ(LUAFunction::GetLiveCount(), before + 1);
    EXPECT_FALSE(after.HasFunction());
}

TEST_F(LUAFunctionTest, AKeyCallbackPassesTheKeyAndTheValueHeldAtCallTime) {
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    auto* set = static_cast<PropertySet*>(type->New());
    set->SetKeyValue(Symbol("Speed"), 1.5f);
    HandleObjectInfo* info = HandleObjectInfo::AddEmbeddedCachedObject(Symbol("watched.prop"), set, type);
    ASSERT_NE(info, nullptr);
    {
        ASSERT_EQ(Run("function NoteKey(key, value) seenKey = key Note(key, value) end"), "");
        LUAPropertyKeyCallback* callback = KeyCallback("NoteKey", "Speed", set);
        set->SetKeyValue(Symbol("Speed"), 7.0f);
        float passed = 2.0f;
        callback->Call(&passed, MetaClassDescription_Typed<float>::GetMetaClassDescription());
        delete callback;
    }
    EXPECT_EQ(Log(), "symbol: \"\",7");
    // Symbols print without text: the key itself is compared by value.
    lua_getglobal(L, "seenKey");
    EXPECT_EQ(ScriptManager::PopSymbol(L, -1), Symbol("Speed"));
    lua_settop(L, 0);
    ScriptManager::DeleteAllScriptObjects();
    info->ModifyHandleCount(-1);
    HandleObjectInfo::UncacheEmbeddedObject(Symbol("watched.prop"));
    type->Delete(set);
    HandleBase::Shutdown();
    HandleObjectInfoCache::Destroy();
}

TEST_F(LUAFunctionTest, DestroyedFunctionsLeaveTheRegistrySizeUnchanged) {
    auto registrySize = [this] {
        lua_gc(L, LUA_GCCOLLECT, 0);
        return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    };
    { LUAFunction warmA(String("Note")), warmB(String("Note")); }
    const size_t length = lua_rawlen(L, LUA_REGISTRYINDEX);
    const int memory = registrySize();
    for (int i = 0; i < 1000; ++i) {
        LUAFunction a(String("Note")), b(String("Note"));
        EXPECT_TRUE(a.Equals(b));
    }
    EXPECT_EQ(lua_rawlen(L, LUA_REGISTRYINDEX), length);
    EXPECT_LE(registrySize(), memory + 1024);
}

TEST_F(LUAFunctionTest, CallbackListsCallScriptFunctionsInTheirThreeForms) {
    CallbacksBase list;
    EXPECT_TRUE(list.AddLuaCallback(String("Note")));
    lua_getglobal(L, "Note");
    EXPECT_TRUE(list.AddLuaCallback(L, -1));
    EXPECT_TRUE(list.AddLuaCallback(-1));
    lua_pop(L, 1);
    String value("done");
    EXPECT_EQ(list.Call(&value, MetaClassDescription_Typed<String>::GetMetaClassDescription()), 3);
    EXPECT_EQ(Log(), "done|done|done");
}

TEST_F(LUAFunctionTest, WithoutAStateCallsAndReleasesDoNothing) {
    auto* function = new LUAFunction(String("Note"));
    ScriptManager::Shutdown();
    EXPECT_FALSE(function->HasFunction());
    function->SetLuaFunction(String("Note"));
    function->Call(nullptr, nullptr);
    delete function;
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

}  // namespace
