// Script functions over the legacy dialog system: running, continuing, waiting for and stopping instances,
// branches and choices; the content of a dialog resource (names, texts, notes, exchanges, missing chores) and
// of running solo items; the user interface's callbacks and the manager's behaviour switches. Plain globals
// of the dialog slot. Ids are numbers truncated toward zero; an unknown id, element or a resource that does
// not load gives the function's neutral result, never a Lua error.
#include <lua.hpp>
#include <string>
#include <vector>

#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "containers/Set.h"
#include "dialog/Note.h"
#include "dialog/NoteCollection.h"
#include "dialog/text/DialogUtils.h"
#include "legacydialog/DialogBranch.h"
#include "legacydialog/DialogBranchInstance.h"
#include "legacydialog/DialogDialog.h"
#include "legacydialog/DialogDialogInstance.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItem.h"
#include "legacydialog/DialogItemInstance.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "legacydialog/DialogText.h"
#include "legacydialog/DialogUI.h"
#include "legacydialog/TimedText.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

LuaFunctionCollection gLuaCollectionLuaDialog;

namespace {

DialogManager& DialogMgr() {
    return DialogManager::msDialogManager;
}

DialogInstance* DialogFind(int id) {
    return DialogMgr().GetDialogInstance(id);
}

// The object of a handle once it loads; null for an empty handle or a failed load.
template <class T>
T* DialogLoaded(const Handle<T>& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) return nullptr;
    info->EnsureIsLoaded();
    return handle.GetObject();
}

DialogResource* DialogResourceArgument(lua_State* L, int index) {
    return DialogLoaded(ScriptManager::GetResourceHandle<DialogResource>(L, index));
}

String DialogStripped(String text) {
    if (BindingArguments::StripCommentsSetting()) DialogUtils::RemoveAllComments(text);
    return text;
}

// The instance of argument 1: nil means the current dialog; any other value (a missing one too) an id.
DialogInstance* DialogInstanceOrCurrent(lua_State* L) {
    if (lua_type(L, 1) == LUA_TNIL) return DialogMgr().GetCurrentDialog();
    return DialogFind(BindingArguments::Int32(L, 1));
}

// A choice number (from 1) as the branch's item index, or -1 when the instance offers no such choice.
int DialogChoiceIndex(DialogInstance* instance, int32_t number) {
    if (instance == nullptr || number < 1 || number > instance->GetNumItemChoices()) return -1;
    return number - 1;
}

// The item instance a content query looks at: the solo item instance, else the active item instance.
DialogItemInstance* DialogItemInstanceOf(DialogInstance* instance) {
    if (instance == nullptr) return nullptr;
    if (DialogItemInstance* solo = instance->GetSoloInstance()) return solo;
    return instance->GetActiveDlgItemInstance();
}

// The item instance's current exchange; null for an item without exchanges (index -1) or an index or id that
// names none.
Ptr<DialogExchange> DialogCurrentExchange(DialogItemInstance* itemInstance) {
    if (itemInstance == nullptr || !itemInstance->mpElement) return Ptr<DialogExchange>();
    const int index = itemInstance->GetCurrentExchangeIndex();
    if (index < 0 || index >= itemInstance->mpElement->mExchanges.GetSize()) return Ptr<DialogExchange>();
    return itemInstance->mpElement->GetExchangeAt(index);
}

int DialogPushChore(lua_State* L, Handle<Chore> chore) {
    if (DialogLoaded(chore) == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushHandle(L, chore);
    return 1;
}

int DialogPushController(lua_State* L, PlaybackController* controller) {
    return BindingArguments::PushControllerTable(L, controller);
}

int DialogPushStrings(lua_State* L, const std::vector<String>& texts) {
    lua_newtable(L);
    for (size_t i = 0; i < texts.size(); ++i) {
        lua_pushstring(L, texts[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

// ---- Running, waiting and stopping

int DialogRunFromArguments(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const Handle<DialogResource> resource = ScriptManager::GetResourceHandle<DialogResource>(L, 1);
    const String name = BindingArguments::Text(L, 2);
    const String branch = count >= 3 ? BindingArguments::Text(L, 3) : String();
    lua_settop(L, 0);
    return DialogMgr().RunDialog(resource, name, branch);
}

int luaDialogRun(lua_State* L) {
    const int id = DialogRunFromArguments(L);
    lua_pushinteger(L, id);
    return 1;
}

// Waits on the instance of the id; without one the thread still yields and goes on at the next update.
int DialogWaitOn(lua_State* L, int id) {
    ScriptWaitSource* source = DialogFind(id);
    return ScriptThread::WaitOnDialog(L, source);
}

int luaDialogRunAndWait(lua_State* L) {
    const int id = DialogRunFromArguments(L);
    return DialogWaitOn(L, id);
}

bool DialogContinueFromArguments(lua_State* L, int& id) {
    const int count = BindingArguments::Count(L);
    id = BindingArguments::Int32(L, 1);
    const String dialog = BindingArguments::Text(L, 2);
    const String branch = count >= 3 ? BindingArguments::Text(L, 3) : String();
    lua_settop(L, 0);
    return DialogMgr().ContinueDialog(id, dialog, branch);
}

int luaDialogContinue(lua_State* L) {
    int id = 0;
    const bool continued = DialogContinueFromArguments(L, id);
    lua_pushboolean(L, continued ? 1 : 0);
    return 1;
}

int luaDialogContinueAndWait(lua_State* L) {
    int id = 0;
    if (!DialogContinueFromArguments(L, id)) return 0;
    return DialogWaitOn(L, id);
}

int luaDialogWait(lua_State* L) {
    const int id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    if (DialogFind(id) == nullptr) return 0;
    return DialogWaitOn(L, id);
}

int luaDialogStop(lua_State* L) {
    const int id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, DialogMgr().StopDialog(id) ? 1 : 0);
    return 1;
}

int luaDialogStopAll(lua_State* L) {
    lua_settop(L, 0);
    DialogMgr().StopAll();
    return 0;
}

int luaDialogExists(lua_State* L) {
    const int count = BindingArguments::Count(L);
    DialogResource* resource = DialogResourceArgument(L, 1);
    const String name = BindingArguments::Text(L, 2);
    const bool visibleOnly = count >= 3 && BindingArguments::Truth(L, 3);
    lua_settop(L, 0);
    const bool exists =
        resource != nullptr && (resource->GetDialog(name) || resource->GetSoloItem(name, visibleOnly));
    lua_pushboolean(L, exists ? 1 : 0);
    return 1;
}

int luaDialogSetBranch(lua_State* L) {
    DialogInstance* instance = DialogInstanceOrCurrent(L);
    const String dialog = BindingArguments::Text(L, 2);
    const String branch = BindingArguments::Text(L, 3);
    lua_settop(L, 0);
    if (instance != nullptr) instance->SetActiveBranch(dialog, branch);
    return 0;
}

int luaDialogJumpToBranch(lua_State* L) {
    DialogInstance* instance = DialogInstanceOrCurrent(L);
    const String branch = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    DialogDialogInstance* dialog = instance != nullptr ? instance->GetActiveDlgDlgInstance() : nullptr;
    DialogBranchInstance* current = dialog != nullptr ? dialog->CurrentBranchInstance() : nullptr;
    const bool jumps = current != nullptr && !branch.empty();
    if (jumps) current->mPendingJumpToBranch = branch;
    lua_pushboolean(L, jumps ? 1 : 0);
    return 1;
}

int luaDialogIsRunning(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const int id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    const bool running = count >= 1 ? DialogFind(id) != nullptr : DialogMgr().IsInstanceActive();
    lua_pushboolean(L, running ? 1 : 0);
    return 1;
}

int luaDialogGetCurrentID(lua_State* L) {
    lua_settop(L, 0);
    const int id = DialogMgr().miCurrentDialogID;
    if (id == -1) {
        lua_pushnil(L);
    } else {
        lua_pushinteger(L, id);
    }
    return 1;
}

int luaDialogLineIsRunning(lua_State* L) {
    lua_settop(L, 0);
    bool running = false;
    if (DialogInstance* current = DialogMgr().GetCurrentDialog()) {
        running = current->GetActiveDlgItemInstance() != nullptr || DialogMgr().GetNumSoloInstanceIDs() > 0;
    } else {
        running = DialogMgr().IsInstanceActive();
    }
    lua_pushboolean(L, running ? 1 : 0);
    return 1;
}

int luaDialogGetInstanceActiveDlgName(lua_State* L) {
    DialogInstance* instance = DialogFind(BindingArguments::Int32(L, 1));
    lua_settop(L, 0);
    lua_pushstring(L, instance != nullptr ? instance->mActiveDialogName.c_str() : "");
    return 1;
}

int luaDialogGetCurPlaybackController(lua_State* L) {
    int id = DialogMgr().miCurrentDialogID;
    if (BindingArguments::Count(L) == 1) {
        const int given = BindingArguments::Int32(L, 1);
        if (given != -1) id = given;
    }
    lua_settop(L, 0);
    DialogInstance* instance = DialogFind(id);
    if (instance == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    DialogItemInstance* item = instance->GetActiveDlgItemInstance();
    if (item != nullptr && item->mpGameExecController)
        return DialogPushController(L, item->mpGameExecController.get());
    const Ptr<TimedText> text = DialogUI::msDialogUI.FindTimedText(id);
    return DialogPushController(L, text ? text->GetPlaybackController().get() : nullptr);
}

int luaDialogGetPlaybackController(lua_State* L) {
    DialogInstance* instance = DialogFind(BindingArguments::Int32(L, 1));
    lua_settop(L, 0);
    if (instance == nullptr) instance = DialogFind(DialogMgr().miCurrentDialogID);
    DialogItemInstance* item = instance != nullptr ? instance->GetActiveDlgItemInstance() : nullptr;
    return DialogPushController(L, item != nullptr ? item->mpGameExecController.get() : nullptr);
}

int luaDialogAdvanceCurrentLine(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const int id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    if (count == 0 || id == -1) {
        DialogMgr().AdvanceAllInstancesCurrentLine();
    } else {
        DialogMgr().AdvanceInstanceCurrentLine(id);
    }
    return 0;
}

// ---- Choices

struct DialogChoice {
    DialogInstance* mpInstance;
    int mIndex;  // -1 when not valid
};

DialogChoice DialogChoiceArguments(lua_State* L) {
    DialogInstance* instance = DialogFind(BindingArguments::Int32(L, 1));
    const int index = DialogChoiceIndex(instance, BindingArguments::Int32(L, 2));
    lua_settop(L, 0);
    return {instance, index};
}

int luaDialogSelectChoice(lua_State* L) {
    const DialogChoice choice = DialogChoiceArguments(L);
    if (choice.mIndex >= 0) choice.mpInstance->SelectItem(choice.mIndex);
    lua_pushboolean(L, choice.mIndex >= 0 ? 1 : 0);
    return 1;
}

int luaDialogGetNumChoices(lua_State* L) {
    DialogInstance* instance = DialogFind(BindingArguments::Int32(L, 1));
    lua_settop(L, 0);
    lua_pushinteger(L, instance != nullptr ? instance->GetNumItemChoices() : -1);
    return 1;
}

int luaDialogGetChoiceDispText(lua_State* L) {
    const DialogChoice choice = DialogChoiceArguments(L);
    String text;
    if (choice.mIndex >= 0) text = DialogStripped(choice.mpInstance->ItemDisplayTextAtIndex(choice.mIndex));
    lua_pushstring(L, text.c_str());
    return 1;
}

int luaDialogGetChoiceFirstLine(lua_State* L) {
    const DialogChoice choice = DialogChoiceArguments(L);
    String text;
    if (choice.mIndex >= 0) text = DialogStripped(choice.mpInstance->ItemFirstLineTextAtIndex(choice.mIndex));
    lua_pushstring(L, text.c_str());
    return 1;
}

int luaDialogGetChoiceName(lua_State* L) {
    const DialogChoice choice = DialogChoiceArguments(L);
    String name;
    if (choice.mIndex >= 0) name = choice.mpInstance->ItemNameAtIndex(choice.mIndex);
    lua_pushstring(L, name.c_str());
    return 1;
}

int luaDialogGetChoiceUserdata(lua_State* L) {
    const DialogChoice choice = DialogChoiceArguments(L);
    if (choice.mIndex < 0) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushSymbol(L, choice.mpInstance->ItemUserDataAtIndex(choice.mIndex));
    return 1;
}

int luaDialogGetChoiceTexture(lua_State* L) {
    const DialogChoice choice = DialogChoiceArguments(L);
    Handle<ZqTexture> texture;
    if (choice.mIndex >= 0) texture = choice.mpInstance->ItemTextureAtIndex(choice.mIndex);
    if (DialogLoaded(texture) == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushHandle(L, texture);
    return 1;
}

// ---- Content of a resource

int luaDialogGetAllNames(lua_State* L) {
    DialogResource* resource = DialogResourceArgument(L, 1);
    const String kind = BindingArguments::Count(L) == 2 ? BindingArguments::Text(L, 2) : String();
    lua_settop(L, 0);
    if (resource == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    const std::string_view wanted(kind.c_str(), kind.size());
    auto wants = [&](const char* name) { return kind.empty() || String(name).IsEquivalentTo(wanted); };
    std::vector<String> names;
    if (wants("interactive"))
        for (int i = 0; i < resource->mDialogs.GetSize(); ++i)
            if (Ptr<DialogDialog> dialog = resource->GetDialogAt(i)) names.push_back(dialog->mName);
    if (wants("solo"))
        for (int i = 0; i < resource->mSoloItems.GetSize(); ++i)
            if (Ptr<DialogItem> item = resource->GetSoloItemAt(i)) names.push_back(item->mName);
    if (wants("text"))
        for (int i = 0; i < resource->mTexts.GetSize(); ++i)
            if (Ptr<DialogText> text = resource->GetTextAt(i)) names.push_back(text->mName);
    return DialogPushStrings(L, names);
}

int luaDialogGetText(lua_State* L) {
    DialogResource* resource = DialogResourceArgument(L, 1);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    Ptr<DialogText> text = resource != nullptr ? resource->GetText(name) : Ptr<DialogText>();
    const String result = text ? DialogStripped(text->GetLangResProxy().GetText(true)) : String();
    lua_pushstring(L, result.c_str());
    return 1;
}

Ptr<DialogItem> DialogSoloItemArguments(lua_State* L, bool visibleOnly) {
    DialogResource* resource = DialogResourceArgument(L, 1);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    return resource != nullptr ? resource->GetSoloItem(name, visibleOnly) : Ptr<DialogItem>();
}

int luaDialogGetSoloItemNotes(lua_State* L) {
    Ptr<DialogItem> item = DialogSoloItemArguments(L, false);
    if (!item) return 0;
    // The item's note collections are its exchanges' notes, in the item's exchange order.
    lua_newtable(L);
    int k = 0;
    for (int e = 0; e < item->mExchanges.GetSize(); ++e) {
        Ptr<DialogExchange> exchange = item->GetExchangeAt(e);
        if (!exchange) continue;
        Set<int> ids;
        exchange->mNotes.GetNoteIDs(ids, true);
        for (int id : ids) {
            Ptr<Note> note = exchange->mNotes.GetNote(id);
            if (!note) continue;
            for (int n = 0; n < note->mEntries.GetSize(); ++n) {
                const Ptr<Note::Entry>& entry = note->mEntries[n];
                if (!entry) continue;
                lua_newtable(L);
                lua_pushstring(L, entry->mCategory.c_str());
                lua_setfield(L, -2, "category");
                lua_pushstring(L, entry->mText.c_str());
                lua_setfield(L, -2, "text");
                lua_rawseti(L, -2, ++k);
            }
        }
    }
    return 1;
}

int luaDialogGetSoloItemUserdata(lua_State* L) {
    Ptr<DialogItem> item = DialogSoloItemArguments(L, true);
    if (!item) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushSymbol(L, item->mUserData);
    return 1;
}

int luaDialogGetSoloItemNumExchanges(lua_State* L) {
    Ptr<DialogItem> item = DialogSoloItemArguments(L, false);
    if (!item) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, item->mExchanges.GetSize());
    return 1;
}

// The exchange of a resource by its unique id (argument 2: truncated, its low 32 bits).
DialogExchange* DialogExchangeArguments(lua_State* L, Ptr<DialogBase>& hold) {
    DialogResource* resource = DialogResourceArgument(L, 1);
    const double number = static_cast<float>(lua_tonumberx(L, 2, nullptr));
    const int64_t whole = number >= -9.2e18 && number <= 9.2e18 ? static_cast<int64_t>(number) : 0;
    const uint32_t uid = static_cast<uint32_t>(static_cast<uint64_t>(whole));
    lua_settop(L, 0);
    if (resource == nullptr) return nullptr;
    hold = resource->GetDialogBaseByUniqueID(uid);
    return dynamic_cast<DialogExchange*>(hold.get());
}

int luaDialogExchangeGetNumLines(lua_State* L) {
    Ptr<DialogBase> hold;
    DialogExchange* exchange = DialogExchangeArguments(L, hold);
    if (exchange == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, exchange->GetNumLines());
    return 1;
}

int luaDialogExchangeGetChore(lua_State* L) {
    Ptr<DialogBase> hold;
    DialogExchange* exchange = DialogExchangeArguments(L, hold);
    return DialogPushChore(L, exchange != nullptr ? exchange->mhChore : Handle<Chore>());
}

// One line per exchange of the item whose chore is empty or does not load.
void DialogMissingChoresOf(const Ptr<DialogItem>& item, const String& prefix, std::vector<String>& lines) {
    if (!item) return;
    for (int n = 0; n < item->mExchanges.GetSize(); ++n) {
        Ptr<DialogExchange> exchange = item->GetExchangeAt(n);
        if (!exchange || DialogLoaded(exchange->mhChore) != nullptr) continue;
        String line = prefix;
        line += item->mName;
        line += "\t EXCHANGE NUMBER: ";
        line += std::to_string(n + 1).c_str();
        lines.push_back(line);
    }
}

int luaDialogGetMissingChores(lua_State* L) {
    DialogResource* resource = DialogResourceArgument(L, 1);
    lua_settop(L, 0);
    if (resource == nullptr) return 0;
    const String file = String("FILE: ") + resource->mObjectName;
    std::vector<String> lines;
    for (int d = 0; d < resource->mDialogs.GetSize(); ++d) {
        Ptr<DialogDialog> dialog = resource->GetDialogAt(d);
        if (!dialog) continue;
        for (int b = 0; b < dialog->mBranches.GetSize(); ++b) {
            Ptr<DialogBranch> branch = dialog->GetBranchAt(b);
            if (!branch) continue;
            const String where = file + "\t DIALOG: " + dialog->mName + "\t BRANCH: " + branch->mName;
            for (int i = 0; i < branch->mEnterItems.GetSize(); ++i)
                DialogMissingChoresOf(branch->GetEnterItemAt(i), where + "\t ENTER ITEM: ", lines);
            for (int i = 0; i < branch->mItems.GetSize(); ++i)
                DialogMissingChoresOf(branch->GetItemAt(i), where + "\t ITEM: ", lines);
            for (int i = 0; i < branch->mExitItems.GetSize(); ++i)
                DialogMissingChoresOf(branch->GetExitItemAt(i), where + "\t EXIT ITEM: ", lines);
        }
    }
    for (int s = 0; s < resource->mSoloItems.GetSize(); ++s)
        DialogMissingChoresOf(resource->GetSoloItemAt(s), file + "\t SOLO ITEM: ", lines);
    return DialogPushStrings(L, lines);
}

// ---- Running solo items and items

int luaDialogIsSoloItemRunning(lua_State* L) {
    const int id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    DialogInstance* instance = DialogFind(id);
    const bool solo = instance != nullptr &&
                      (instance->GetSoloInstance() != nullptr || DialogMgr().IsPendingSoloItemInstance(id));
    lua_pushboolean(L, solo ? 1 : 0);
    return 1;
}

int luaDialogIsSoloItemCutscene(lua_State* L) {
    const int id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    bool cutscene = false;
    if (DialogMgr().IsPendingSoloItemInstance(id)) {
        Ptr<DialogItem> item = DialogMgr().GetPendingSoloItem(id);
        cutscene = item && item->mbCutscene;
    } else if (DialogInstance* instance = DialogFind(id)) {
        DialogItemInstance* solo = instance->GetSoloInstance();
        cutscene = solo != nullptr && solo->mpElement && solo->mpElement->mbCutscene;
    }
    lua_pushboolean(L, cutscene ? 1 : 0);
    return 1;
}

int luaDialogGetSoloItemChore(lua_State* L) {
    DialogInstance* instance = DialogFind(BindingArguments::Int32(L, 1));
    lua_settop(L, 0);
    Ptr<DialogExchange> exchange =
        DialogCurrentExchange(instance != nullptr ? instance->GetSoloInstance() : nullptr);
    return DialogPushChore(L, exchange ? exchange->mhChore : Handle<Chore>());
}

int luaDialogItemExitsDialog(lua_State* L) {
    DialogItemInstance* item = DialogItemInstanceOf(DialogFind(BindingArguments::Int32(L, 1)));
    lua_settop(L, 0);
    if (item == nullptr || !item->mpElement) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, item->mpElement->mExitTrigger == 2 ? 1 : 0);
    return 1;
}

int luaDialogExchangeExitsDialog(lua_State* L) {
    Ptr<DialogExchange> exchange =
        DialogCurrentExchange(DialogItemInstanceOf(DialogFind(BindingArguments::Int32(L, 1))));
    lua_settop(L, 0);
    if (!exchange) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, exchange->mExitTrigger == 2 ? 1 : 0);
    return 1;
}

// ---- The user interface's callbacks and the behaviour switches

template <DialogUI::CallbackList kList>
int luaDialogUISetCallback(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    DialogUI::msDialogUI.SetCallback(kList, name);
    return 0;
}

int luaDialogUISetDlgTestCallback(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    DialogUI::msDialogUI.SetDialogTestCallback(name);
    return 0;
}

// Only a bare global name is kept (anything else is reported by the manager and ignored); a repeat calls that
// global with the exchange id, nothing is compiled from the name.
int luaDialogSetExchangeRepeatedCallback(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    DialogMgr().SetExchangeRepeatedCallback(name);
    return 0;
}

// These keep the stack: their arguments come back as their results.
int luaTimedTextUseCreateChores(lua_State* L) {
    *TimedText::GetFlags() |= 1u;
    return lua_gettop(L);
}

template <int32_t kBit>
int luaDialogSetBehavior(lua_State* L) {
    DialogMgr().mBehaviorFlags |= kBit;
    return lua_gettop(L);
}

int luaDialogClearRuntimeState(lua_State* L) {
    DialogMgr().ClearAllDlgState();
    return lua_gettop(L);
}

int luaDialogSetChoreAgentRemap(lua_State* L) {
    Map<String, String> remap;
    for (const auto& [from, to] : BindingArguments::RemapPairsOfEvenCount(L)) remap[from] = to;
    lua_settop(L, 0);
    DialogMgr().SetChoreAgentRemap(remap);
    return 0;
}

int luaDialogSetBranchBackgroundChore(lua_State* L) {
    DialogResource* resource = DialogResourceArgument(L, 1);
    const String dialogName = BindingArguments::Text(L, 2);
    const String branchName = BindingArguments::Text(L, 3);
    const Handle<Chore> chore = ScriptManager::GetResourceHandle<Chore>(L, 4);
    lua_settop(L, 0);
    if (resource == nullptr || DialogLoaded(chore) == nullptr) return 0;
    Ptr<DialogDialog> dialog = resource->GetDialog(dialogName);
    Ptr<DialogBranch> branch = dialog ? dialog->GetBranch(branchName) : Ptr<DialogBranch>();
    if (branch) branch->mhBackgroundChore = chore;
    return 0;
}

int luaDialogSetDialogBackgroundChore(lua_State* L) {
    DialogResource* resource = DialogResourceArgument(L, 1);
    const String dialogName = BindingArguments::Text(L, 2);
    const Handle<Chore> chore = ScriptManager::GetResourceHandle<Chore>(L, 3);
    lua_settop(L, 0);
    if (resource == nullptr || DialogLoaded(chore) == nullptr) return 0;
    if (Ptr<DialogDialog> dialog = resource->GetDialog(dialogName)) dialog->mhBackgroundChore = chore;
    return 0;
}

int luaDialogSanityCheck(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

constexpr auto luaDialogUISetNewChoiceCallback = &luaDialogUISetCallback<DialogUI::eNewChoice>;
constexpr auto luaDialogUISetDlgBeginCallback = &luaDialogUISetCallback<DialogUI::eDlgBegin>;
constexpr auto luaDialogUISetDlgEndCallback = &luaDialogUISetCallback<DialogUI::eDlgEnd>;
constexpr auto luaDialogUISetBranchBeginCallback = &luaDialogUISetCallback<DialogUI::eBranchBegin>;
constexpr auto luaDialogUISetBranchEndCallback = &luaDialogUISetCallback<DialogUI::eBranchEnd>;
constexpr auto luaDialogUISetItemBeginCallback = &luaDialogUISetCallback<DialogUI::eItemBegin>;
constexpr auto luaDialogUISetItemEndCallback = &luaDialogUISetCallback<DialogUI::eItemEnd>;
constexpr auto luaDialogUISetExchangeBeginCallback = &luaDialogUISetCallback<DialogUI::eExchangeBegin>;
constexpr auto luaDialogUISetExchangeEndCallback = &luaDialogUISetCallback<DialogUI::eExchangeEnd>;
constexpr auto luaDialogSetBCEnterItemBehavior = &luaDialogSetBehavior<DialogManager::eBCEnterItemBehavior>;
constexpr auto luaDialogSetBCItemExecuteBehavior =
    &luaDialogSetBehavior<DialogManager::eBCItemExecuteBehavior>;
constexpr auto luaDialogSetBGChoreBehaviorVersion2 =
    &luaDialogSetBehavior<DialogManager::eBGChoreBehaviorVersion2>;
constexpr auto luaDialogSetAllowDispTextForEmptyExchangesBehavior =
    &luaDialogSetBehavior<DialogManager::eAllowDispTextForEmptyExchangesBehavior>;

}  // namespace

#define VH_DIALOG(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaDialog, lua##name, #name)
VH_DIALOG(DialogRun);
VH_DIALOG(DialogRunAndWait);
VH_DIALOG(DialogContinue);
VH_DIALOG(DialogContinueAndWait);
VH_DIALOG(DialogWait);
VH_DIALOG(DialogStop);
VH_DIALOG(DialogStopAll);
VH_DIALOG(DialogExists);
VH_DIALOG(DialogSetBranch);
VH_DIALOG(DialogJumpToBranch);
VH_DIALOG(DialogIsRunning);
VH_DIALOG(DialogGetCurrentID);
VH_DIALOG(DialogLineIsRunning);
VH_DIALOG(DialogGetInstanceActiveDlgName);
VH_DIALOG(DialogGetCurPlaybackController);
VH_DIALOG(DialogGetPlaybackController);
VH_DIALOG(DialogAdvanceCurrentLine);
VH_DIALOG(DialogSelectChoice);
VH_DIALOG(DialogGetNumChoices);
VH_DIALOG(DialogGetChoiceDispText);
VH_DIALOG(DialogGetChoiceFirstLine);
VH_DIALOG(DialogGetChoiceName);
VH_DIALOG(DialogGetChoiceUserdata);
VH_DIALOG(DialogGetChoiceTexture);

VH_DIALOG(DialogGetAllNames);
VH_DIALOG(DialogGetText);
VH_DIALOG(DialogGetSoloItemNotes);
VH_DIALOG(DialogGetSoloItemUserdata);
VH_DIALOG(DialogGetSoloItemNumExchanges);
VH_DIALOG(DialogExchangeGetNumLines);
VH_DIALOG(DialogExchangeGetChore);
VH_DIALOG(DialogGetMissingChores);
VH_DIALOG(DialogIsSoloItemRunning);
VH_DIALOG(DialogIsSoloItemCutscene);
VH_DIALOG(DialogGetSoloItemChore);
VH_DIALOG(DialogItemExitsDialog);
VH_DIALOG(DialogExchangeExitsDialog);

VH_DIALOG(DialogUISetNewChoiceCallback);
VH_DIALOG(DialogUISetDlgBeginCallback);
VH_DIALOG(DialogUISetDlgEndCallback);
VH_DIALOG(DialogUISetBranchBeginCallback);
VH_DIALOG(DialogUISetBranchEndCallback);
VH_DIALOG(DialogUISetItemBeginCallback);
VH_DIALOG(DialogUISetItemEndCallback);
VH_DIALOG(DialogUISetExchangeBeginCallback);
VH_DIALOG(DialogUISetExchangeEndCallback);
VH_DIALOG(DialogUISetDlgTestCallback);
VH_DIALOG(DialogSetExchangeRepeatedCallback);
VH_DIALOG(TimedTextUseCreateChores);
VH_DIALOG(DialogSetBCEnterItemBehavior);
VH_DIALOG(DialogSetBCItemExecuteBehavior);
VH_DIALOG(DialogSetBGChoreBehaviorVersion2);
VH_DIALOG(DialogSetAllowDispTextForEmptyExchangesBehavior);
VH_DIALOG(DialogSetChoreAgentRemap);
VH_DIALOG(DialogSetBranchBackgroundChore);
VH_DIALOG(DialogSetDialogBackgroundChore);
VH_DIALOG(DialogClearRuntimeState);
VH_DIALOG(DialogSanityCheck);
