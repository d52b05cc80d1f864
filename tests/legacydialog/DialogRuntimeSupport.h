#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "../script/ScriptTestSupport.h"
#include "LegacyDialogSupport.h"
#include "dialog/DlgUtils.h"
#include "legacydialog/DialogBranchInstance.h"
#include "legacydialog/DialogDialogInstance.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItemInstance.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogUI.h"
#include "reflection/Console.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"

// The console's lines, with the level and category each was tagged with.
struct RuntimeConsoleLines {
    struct Line {
        std::string mText;
        int mLevel;
        std::string mCategory;
    };
    std::vector<Line> mLines;
    int mLevel = -1;
    std::string mCategory;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back({line.GetText(), mLevel, mCategory}); }
    static inline RuntimeConsoleLines* spCurrent = nullptr;
    static void OnTags(int32_t level, const char* category) {
        if (spCurrent == nullptr) return;
        spCurrent->mLevel = level;
        spCurrent->mCategory = category != nullptr ? category : "";
    }
};

// The legacy dialog fixture with a script state, a console, every item visible, the element defaults and a
// cached resource "talk.dlg" holding the dialog "Intro" (branches START and "Hall", each offering one item
// without exchanges, so a running branch waits), the solo items "Hint" (spoken) and "Quiet" (silent), and
// "Both", a dialog and a solo item at once. `Ship()` puts the resource in a shipped location, so its scripts
// may run. Completion callbacks of the instances a test watches are
// recorded by id. The manager and the user interface are emptied after each test.
class LegacyRuntimeTest : public LegacyDialogTest {
protected:
    void SetUp() override {
        LegacyDialogTest::SetUp();
        Blowfish::Initialize();
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<RuntimeConsoleLines, void(const TextBuffer::Line&)>(
                &mLines, &RuntimeConsoleLines::OnLine));
        mpPreviousConsole = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
        RuntimeConsoleLines::spCurrent = &mLines;
        ConsoleBase::spOnTags = &RuntimeConsoleLines::OnTags;
        DialogResource::Initialize();
        mPreviousVisible = DialogItem::spInstanceVisible;
        DialogItem::spInstanceVisible = +[](DialogItem&) { return true; };
        sCompleted.clear();

        mpResource = new DialogResource();
        mpResource->mObjectName = "talk.dlg";
        mhResource = Handle<DialogResource>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("talk.dlg")), mpResource,
            MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription()));
        Ptr<DialogDialog> intro = mpResource->AddDialog();
        intro->mName = "Intro";
        intro->mUID = 100;
        intro->GetStartBranch()->mUID = 101;
        Ptr<DialogBranch> hall = intro->AddBranch();
        hall->mName = "Hall";
        hall->mUID = 102;
        // One choice each, so that a running branch waits.
        intro->GetStartBranch()->AddNewItem()->mUID = 103;
        hall->AddNewItem()->mUID = 104;
        Ptr<DialogItem> hint = mpResource->AddSoloItem();
        hint->mName = "Hint";
        hint->mUID = 200;
        Ptr<DialogItem> quiet = mpResource->AddSoloItem();
        quiet->mName = "Quiet";
        quiet->mbSpoken = false;
        quiet->mUID = 201;
        mpResource->AddDialog()->mName = "Both";
        mpResource->AddSoloItem()->mName = "Both";
    }
    void TearDown() override {
        DialogManager::msDialogManager.Shutdown();
        DialogManager::msDialogManager.mExchangeRepeatedCallback = String();
        DialogUI::msDialogUI.DeleteAll();
        ScriptManager::Shutdown();
        DlgUtils::ResetDialog20Enabled();
        if (mhResource.GetHandleObjectInfo() != nullptr)
            mhResource.GetHandleObjectInfo()->SetLocation(nullptr);
        mhResource = Handle<DialogResource>();
        ResourceShippedLocations::Clear();
        delete mpShipped;
        mpShipped = nullptr;
        DialogItem::spInstanceVisible = mPreviousVisible;
        ConsoleBase::spOnTags = nullptr;
        RuntimeConsoleLines::spCurrent = nullptr;
        ConsoleBase::pgCon = mpPreviousConsole;
        LegacyDialogTest::TearDown();
    }

    void Ship() {
        mpShipped = new ScriptFileLocation("shipped_dialogs");
        ResourceShippedLocations::Add(Symbol("shipped_dialogs"), 0);
        mhResource.GetHandleObjectInfo()->SetLocation(Ptr<ResourceConcreteLocation>(mpShipped));
    }

    static DialogManager& Manager() { return DialogManager::msDialogManager; }

    // Records the instance's completion callbacks (by id, in sCompleted).
    static void Watch(DialogInstance* instance) {
        ASSERT_NE(instance, nullptr);
        instance->mCompletionCallbacks.AddCallbackBase(new FunctionImpl<void(int)>(&Completed));
    }
    static void Completed(int id) { sCompleted.push_back(id); }
    static inline std::vector<int> sCompleted;

    // Lines tagged level 0 "Dialog System" since `from`.
    std::vector<std::string> DialogLines(size_t from = 0) const {
        std::vector<std::string> lines;
        for (size_t i = from; i < mLines.mLines.size(); ++i)
            if (mLines.mLines[i].mLevel == 0 && mLines.mLines[i].mCategory == "Dialog System")
                lines.push_back(mLines.mLines[i].mText);
        return lines;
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

    lua_State* L = nullptr;
    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    RuntimeConsoleLines mLines;
    DialogResource* mpResource = nullptr;
    Handle<DialogResource> mhResource;
    ScriptFileLocation* mpShipped = nullptr;
    bool (*mPreviousVisible)(DialogItem&) = nullptr;
};
