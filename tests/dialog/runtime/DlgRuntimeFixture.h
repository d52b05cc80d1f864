#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "../../gamelogic/GameLogicFixture.h"
#include "../../script/ScriptTestSupport.h"
#include "dialog/Dlg.h"
#include "dialog/DlgDownstreamVisibilityConditions.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgNodeInstanceSimple.h"

// A handle cache with the game-logic set, a fresh script state, a dialog state set and a cached dialog
// ("runtime.dlog", named "intro") whose nodes the tests add. `Ship()` makes the dialog come from a shipped
// location, so its script text may run. Main thread.
class DlgRuntimeFixture : public GameLogicFixture {
protected:
    static void SetUpTestSuite() {
        GameLogicFixture::SetUpTestSuite();
        MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        DlgDownstreamVisibilityConditions::Initialize();
    }
    void SetUp() override {
        GameLogicFixture::SetUp();
        Blowfish::Initialize();
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        mDlg = Handle<Dlg>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("runtime.dlog"), ResourceAddress::kCache), type->New(), type));
        mDlg->mName = "intro";
        mGenerator.miNextUniqueID = 1;
    }
    void TearDown() override {
        DlgCallbacks::Shutdown();
        if (mDlg.GetHandleObjectInfo() != nullptr) mDlg.GetHandleObjectInfo()->SetLocation(nullptr);
        mDlg = Handle<Dlg>();
        ScriptManager::Shutdown();
        ResourceShippedLocations::Clear();
        GameLogicFixture::TearDown();
        delete mpShipped;
        mpShipped = nullptr;
    }

    void Ship() {
        mpShipped = new ScriptFileLocation("shipped_dialogs");
        ResourceShippedLocations::Add(Symbol("shipped_dialogs"), 0);
        mDlg.GetHandleObjectInfo()->SetLocation(Ptr<ResourceConcreteLocation>(mpShipped));
    }

    // A node of the kind with the id, entered in the dialog.
    template <class Kind>
    Kind* AddNode(const char* id) {
        auto* node = new Kind();
        node->mDlgObjID = DlgObjID(id);
        EXPECT_TRUE(mDlg->AddNode(node));
        return node;
    }

    Ptr<DlgContext> Root(DlgContext::Mode mode = DlgContext::eModeRun) {
        return Ptr<DlgContext>(new DlgContext(mDlg, mode, &mGenerator, &mState));
    }

    // Runs a chunk and gives its first result as text ("nil" for nil).
    std::string Lua(const std::string& code) {
        if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
            lua_settop(L, 0);
            return message;
        }
        std::string text = lua_isnil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr);
        lua_settop(L, 0);
        return text;
    }

    // The compiled chunk that string.dump makes of the Lua function `function` (source text).
    String DumpedChunk(const std::string& function) {
        EXPECT_EQ(luaL_loadstring(L, ("return string.dump(" + function + ")").c_str()), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        size_t size = 0;
        const char* bytes = lua_tolstring(L, -1, &size);
        const String chunk(bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0);
        lua_settop(L, 0);
        return chunk;
    }

    lua_State* L = nullptr;
    Handle<Dlg> mDlg;
    UID::Generator mGenerator;
    PropertySet mState;
    ScriptFileLocation* mpShipped = nullptr;
};
