// The engine's userdata are read back by the kind written into them, never by their metatable: a
// userdata given another kind's metatable (C code can do it; scripts have no debug library to) is
// refused, whatever the engine reaches it through.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "foundation/math/Polar.h"
#include "foundation/math/Vector.h"
#include "reflection/Console.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"

namespace {

const MetaClassDescription* PolarType() { return MetaClassDescription_Typed<Polar>::GetMetaClassDescription(); }

class ScriptUserdataTest : public ScriptStateTest {
protected:
    enum class Source { eVector, eSymbol, eScriptObjectSlot };

    void SetUp() override {
        ScriptStateTest::SetUp();
        mPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
        ScriptManager::RetrieveScriptObject(&mPolar, PolarType())->PushTable(L, false);
        lua_setglobal(L, "object");
    }
    void TearDown() override {
        ConsoleBase::pgCon = mPrevious;
        ScriptStateTest::TearDown();
    }

    // Sets the global "forged" to a new engine userdata of the source's kind wearing the named metatable.
    void Forge(Source source, const char* metatable) {
        switch (source) {
            case Source::eVector:
                ScriptManager::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
                break;
            case Source::eSymbol:
                ScriptManager::PushSymbol(L, Symbol("forged"));
                break;
            case Source::eScriptObjectSlot:
                ScriptManager::RetrieveScriptObject(&mOther, PolarType())->PushTable(L, false);
                ScriptManager::PushScriptObjectKey(L);
                lua_rawget(L, -2);
                lua_remove(L, -2);
                break;
        }
        ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
        luaL_getmetatable(L, metatable);
        ASSERT_TRUE(lua_istable(L, -1)) << metatable;
        lua_setmetatable(L, -2);
        lua_setglobal(L, "forged");
    }

    ConsoleBase mConsole;
    ConsoleBase* mPrevious = nullptr;
    Polar mPolar{1, 2, 3};
    Polar mOther{4, 5, 6};  // its record's userdata is the one dressed up
};

TEST_F(ScriptUserdataTest, AUserdataWearingAnotherKindsMetatableIsRefused) {
    struct Case {
        Source mSource;
        const char* mpMetatable;
        const char* mpCheck;  // a Lua expression that must be true
    };
    const Case cases[] = {
        // A symbol's 8 bytes read as a vector would be read past their end.
        {Source::eSymbol, "Vector3", "forged.x == nil and forged.z == nil"},
        {Source::eSymbol, "Vector3", "not pcall(function() return forged + Vector(0, 0, 0) end)"},
        {Source::eScriptObjectSlot, "Vector3", "forged.z == nil"},
        {Source::eVector, "SymbolMetaTable", "true"},
        // A vector read as a script object would hand the engine its floats as a record's address.
        {Source::eVector, "LiveScriptObjectMetaTable",
         "MetaDescribedObjectGetMember({__ScriptObject = forged}, 'mR') == nil"},
        {Source::eVector, "GarbageCollectedScriptObjectMetaTable",
         "MetaDescribedObjectGetMember({__ScriptObject = forged}, 'mR') == nil"},
        // Finalizers of the engine's kinds run on whatever wears their metatable (collected below).
        {Source::eSymbol, "ContainerIteratorMetaTable", "true"},
        {Source::eVector, "ContainerIteratorMetaTable", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpMetatable);
        Forge(c.mSource, c.mpMetatable);
        EXPECT_EQ(FirstResult(std::string("return ") + c.mpCheck), "true");

        // What the value is comes from the value alone.
        lua_getglobal(L, "forged");
        EXPECT_EQ(ScriptManager::IsVector3(L, -1), c.mSource == Source::eVector);
        EXPECT_EQ(ScriptManager::IsSymbol(L, -1), c.mSource == Source::eSymbol);
        Vector3 v;
        EXPECT_EQ(ScriptManager::PopVector3(L, -1, v), c.mSource == Source::eVector);
        lua_createtable(L, 0, 1);
        ScriptManager::PushScriptObjectKey(L);
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        EXPECT_EQ(ScriptManager::GetScriptObject(L, -1, false).get(), nullptr);
        lua_settop(L, 0);

        EXPECT_EQ(Run("forged = nil collectgarbage() collectgarbage()"), "");
    }
    // The real record is untouched by the forgeries of its neighbours.
    lua_getglobal(L, "object");
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, -1, false);
    lua_settop(L, 0);
    ASSERT_NE(record.get(), nullptr);
    EXPECT_EQ(record->mpObject, &mPolar);
}

}  // namespace
