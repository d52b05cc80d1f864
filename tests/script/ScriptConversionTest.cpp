#include <gtest/gtest.h>
#include <lua.hpp>

#include "animation/Animation.h"
#include "containers/DCArray.h"
#include "foundation/math/Quaternion.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResProxy.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"

// An enumeration whose values are 1, 2 and 4.
struct SparseEnum {
    static constexpr char kMetaTypeName[] = "ScriptTestSparseEnum";
    int32_t mValue = 1;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<SparseEnum>(d, {.mClassFlags = eClassFlagEnumWrapper},
                                 META_MEMBER(SparseEnum, mValue, eMemberFlagEnum), MetaValue{"one", 1},
                                 MetaValue{"two", 2}, MetaValue{"four", 4});
    }
};

namespace {

template <class T>
const MetaClassDescription* TypeOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

class ScriptConversionTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        TypeOf<PropertySet>();
        TypeOf<Animation>();
    }
    void TearDown() override {
        ScriptStateTest::TearDown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&DropRecord, nullptr);
        HandleObjectInfoCache::Destroy();
    }
    // Converts the value of a Lua expression.
    template <class T>
    bool Convert(const char* expression, T& out) {
        const std::string code = std::string("return ") + expression;
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        const bool converted = ScriptManager::ToMetaDescribedObject(L, -1, &out, TypeOf<T>());
        lua_settop(L, 0);
        return converted;
    }
};

TEST_F(ScriptConversionTest, PlainNumbersAndStructures) {
    int32_t big = 16777217;
    ScriptManager::PushObject(L, &big, TypeOf<int32_t>());
    EXPECT_EQ(lua_tonumber(L, -1), 16777217.0);
    uint32_t unsignedValue = 5;
    EXPECT_NE(ScriptManager::PushObject(L, &unsignedValue, TypeOf<uint32_t>()).get(), nullptr);
    EXPECT_TRUE(lua_istable(L, -1));

    // A structure keeps one table; each push of a container makes a new one.
    Quaternion q;
    ScriptManager::PushObject(L, &q, TypeOf<Quaternion>());
    ScriptManager::PushObject(L, &q, TypeOf<Quaternion>());
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    DCArray<String> texts;
    ScriptManager::PushObject(L, &texts, TypeOf<DCArray<String>>());
    ScriptManager::PushObject(L, &texts, TypeOf<DCArray<String>>());
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    // The structure's table converts back into a copy of the value.
    Quaternion source(0, 1, 0, 0);
    ScriptManager::PushObject(L, &source, TypeOf<Quaternion>());
    Quaternion copy;
    ASSERT_TRUE(ScriptManager::ToMetaDescribedObject(L, -1, &copy, TypeOf<Quaternion>()));
    EXPECT_EQ(copy.y, 1.0f);
    lua_settop(L, 0);
    ScriptManager::DeleteAllScriptObjects();
}

TEST_F(ScriptConversionTest, ArgumentsIntoTypedValues) {
    int32_t i = 9;
    EXPECT_TRUE(Convert("2.7", i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(Convert("-2.7", i));
    EXPECT_EQ(i, -2);
    EXPECT_FALSE(Convert("true", i));
    EXPECT_EQ(i, -2);
    bool b = false;
    EXPECT_TRUE(Convert("true", b));
    EXPECT_TRUE(b);
    String text;
    EXPECT_TRUE(Convert("12", text));
    EXPECT_EQ(text, String("12"));

    SparseEnum e;
    EXPECT_FALSE(Convert("3", e));
    EXPECT_EQ(e.mValue, 1);
    EXPECT_TRUE(Convert("4", e));
    EXPECT_EQ(e.mValue, 4);
    ScriptManager::PushObject(L, &e, TypeOf<SparseEnum>());
    EXPECT_EQ(lua_tointeger(L, -1), 4);
    lua_settop(L, 0);

    Quaternion q;
    EXPECT_FALSE(Convert("{x = 1, y = 2, z = 3, w = 1}", q));
    Vector3 v;
    EXPECT_TRUE(Convert("{x = 1, y = 2, z = 3}", v));
    EXPECT_EQ(v.z, 3.0f);
    Symbol s;
    SetForeignUserdata("foreignUserdata");
    EXPECT_FALSE(Convert("foreignUserdata", s));
}

TEST_F(ScriptConversionTest, HandlesConvertOnlyIntoTheirOwnType) {
    Handle<PropertySet> set;
    set = Symbol("module.prop");
    ASSERT_NE(set.GetHandleObjectInfo(), nullptr);
    ScriptManager::PushHandle(L, set);
    lua_setglobal(L, "set");

    Handle<PropertySet> same;
    EXPECT_TRUE(Convert("set", same));
    EXPECT_EQ(same.GetHandleObjectInfo(), set.GetHandleObjectInfo());
    Handle<Animation> other;
    EXPECT_FALSE(Convert("set", other));
    EXPECT_EQ(other.GetHandleObjectInfo(), nullptr);
    ScriptManager::DeleteAllScriptObjects();
}

TEST_F(ScriptConversionTest, ResourceArgumentsNameOneHandle) {
    auto* cache = new ObjCacheMgr();
    {
        ScriptManager::PushSymbol(L, Symbol("walk.prop"));
        lua_setglobal(L, "sym");
        ScriptManager::PushSymbol(L, Symbol("never.prop"));
        lua_setglobal(L, "uncached");
        const char* spellings[] = {"'walk.prop'", "'walk'", "sym"};
        HandleObjectInfo* first = nullptr;
        for (const char* spelling : spellings) {
            SCOPED_TRACE(spelling);
            ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + spelling).c_str()), LUA_OK);
            ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
            Handle<PropertySet> handle = ScriptManager::GetResourceHandle<PropertySet>(L, -1);
            lua_settop(L, 0);
            ASSERT_NE(handle.GetHandleObjectInfo(), nullptr);
            if (!first) first = handle.GetHandleObjectInfo();
            EXPECT_EQ(handle.GetHandleObjectInfo(), first);
        }
        // Its script object gives the same handle; as another type it gives none.
        Handle<PropertySet> named;
        named.SetObject(first);
        ScriptManager::PushHandle(L, named);
        EXPECT_EQ(ScriptManager::GetResourceHandle<PropertySet>(L, -1).GetHandleObjectInfo(), first);
        EXPECT_EQ(ScriptManager::GetResourceHandle<Animation>(L, -1).GetHandleObjectInfo(), nullptr);
        lua_settop(L, 0);

        lua_getglobal(L, "uncached");
        EXPECT_EQ(ScriptManager::GetResourceHandle(L, -1).GetHandleObjectInfo(), nullptr);
        lua_getglobal(L, "sym");
        EXPECT_EQ(ScriptManager::GetResourceHandle(L, -1).GetHandleObjectInfo(), first);
        // No extension is added to an untyped name, and no type claims a name without one.
        lua_pushstring(L, "walk");
        EXPECT_EQ(ScriptManager::GetResourceHandle(L, -1).GetHandleObjectInfo(),
                  HandleBase::kNotFound.GetHandleObjectInfo());
        lua_settop(L, 0);
        ScriptManager::DeleteAllScriptObjects();
    }
    delete cache;
}

TEST_F(ScriptConversionTest, PropertySetReadAndWrittenThroughItsHandleTable) {
    const MetaClassDescription* type = TypeOf<PropertySet>();
    auto* set = static_cast<PropertySet*>(type->New());
    set->SetKeyValue(Symbol("Speed"), 2.5f);
    set->SetKeyValue(Symbol("Name"), String("walker"));
    HandleObjectInfo* info = HandleObjectInfo::AddEmbeddedCachedObject(Symbol("values.prop"), set, type);
    ASSERT_NE(info, nullptr);
    {
        Handle<PropertySet> handle;
        handle.SetObject(info);
        ScriptManager::PushHandle(L, handle);
        lua_setglobal(L, "props");
        EXPECT_EQ(Run("assert(props.Speed == 2.5)\n"
                      "assert(props.Name == 'walker')\n"
                      "assert(props.Missing == nil)\n"
                      "props.Speed = 4\n"
                      "props.Name = 7\n"
                      "props.Created = 1"),
                  "");
        float speed = 0;
        EXPECT_TRUE(set->GetKeyValue(Symbol("Speed"), speed));
        EXPECT_EQ(speed, 4.0f);
        String name;
        EXPECT_TRUE(set->GetKeyValue(Symbol("Name"), name));
        EXPECT_EQ(name, String("7"));
        EXPECT_FALSE(set->ExistKey(Symbol("Created"), true));
        ScriptManager::DeleteAllScriptObjects();
    }
    info->ModifyHandleCount(-1);
    HandleObjectInfo::UncacheEmbeddedObject(Symbol("values.prop"));
    type->Delete(set);
}

// A line reference is its line's text in a script: pushed directly, as a property value, as a member.
TEST_F(ScriptConversionTest, LineReferencesReachScriptsAsTheirText) {
    const bool savedMaster = LanguageDB::gsUseMasterLocReg;
    LanguageDB::gsUseMasterLocReg = false;
    {
        LanguageDB db;
        db.miUniqueID = 2;
        db.mProjectID = 1;
        const uint32_t id = LanguageRes::ConstructID(1, 2, 1);
        LanguageRes& record = db.mLanguageResources[id];
        record.mID = id;
        LanguageResLocal local;
        local.mText = "Mind the gap";
        record.mLocalData.Push_Back(local);
        db.AddToGlobalList();

        const MetaClassDescription* type = TypeOf<LanguageResProxy>();
        struct Case {
            uint32_t mId;
            const char* mText;
        };
        for (const Case& c : {Case{id, "Mind the gap"}, Case{LanguageRes::ConstructID(1, 2, 9), ""}, Case{0, ""}}) {
            LanguageResProxy line(c.mId);
            EXPECT_EQ(ScriptManager::PushObject(L, &line, type).get(), nullptr) << c.mId;
            ASSERT_EQ(lua_type(L, -1), LUA_TSTRING) << c.mId;
            EXPECT_STREQ(lua_tostring(L, -1), c.mText) << c.mId;
            lua_settop(L, 0);
        }

        // The same through a property set's value.
        const MetaClassDescription* setType = TypeOf<PropertySet>();
        auto* set = static_cast<PropertySet*>(setType->New());
        set->SetKeyValue(Symbol("Choice Display Text"), LanguageResProxy(id));
        HandleObjectInfo* info = HandleObjectInfo::AddEmbeddedCachedObject(Symbol("choice.prop"), set, setType);
        ASSERT_NE(info, nullptr);
        {
            Handle<PropertySet> handle;
            handle.SetObject(info);
            ScriptManager::PushHandle(L, handle);
            lua_setglobal(L, "props");
            EXPECT_EQ(Run("assert(props['Choice Display Text'] == 'Mind the gap')"), "");
            ScriptManager::DeleteAllScriptObjects();
        }
        info->ModifyHandleCount(-1);
        HandleObjectInfo::UncacheEmbeddedObject(Symbol("choice.prop"));
        setType->Delete(set);
    }
    LanguageDB::gsUseMasterLocReg = savedMaster;
}

}  // namespace
