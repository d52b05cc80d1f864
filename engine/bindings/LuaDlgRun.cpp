// Script functions that run node-graph dialogs: switching the system on, starting a run at a node or at a
// child, waiting for it, stopping, pausing and resuming it, what it plays now, its user table, the choices
// it offers and selecting one, the dialog and node callbacks, and preloading what a start node needs. The
// navigation, evaluation and editing functions are in LuaDlgNavigate.cpp, node content in
// LuaDlgContent.cpp; the three files fill the slot "LuaDlg".
//
// Without a dialog manager (the system was not enabled when the project script ended) every function that
// needs it gives its neutral result; the console is told so once per script state.
#include <cstdint>
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "bindings/LuaDlgShared.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgConditionInstance.h"
#include "dialog/runtime/DlgEvent.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceChoices.h"
#include "dialog/runtime/DlgNodeInstanceChorePlayer.h"
#include "jobs/MTQueuedAction.h"
#include "jobs/MainThreadActions.h"
#include "localization/LanguageResProxy.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleActions.h"
#include "resource/HandleObjectInfo.h"
#include "resource/preload/PreloadPackage.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaDlg;

namespace {

using namespace LuaDlgShared;

// ---- The system, flags and callbacks.

int luaDlgEnable20System(lua_State* L) {
    lua_settop(L, 0);
    DlgUtils::Dialog20SetEnabled(true);
    return 0;
}

int luaDlgIs20SystemEnabled(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, DlgUtils::Dialog20Enabled());
    return 1;
}

// Hands its arguments back.
int luaDlgSetBehaviorAllowEndlessLangAliasChain(lua_State* L) {
    if (DlgManager* manager = Manager(L)) manager->mBehaviorFlags |= DlgManager::eBehaviorAllowEndlessLangAliasChain;
    return lua_gettop(L);
}

// Hands its arguments back.
int luaDlgClearRuntimeState(lua_State* L) {
    DlgManager::ClearAllDlgState();
    return lua_gettop(L);
}

int luaDlgSetTrace(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int AddListCallback(lua_State* L, CallbacksBase& list) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    list.AddLuaCallback(name);
    return 0;
}
int luaDlgAddCallbackChoicesAvailable(lua_State* L) { return AddListCallback(L, DlgCallbacks::cbChoicesAvailable); }
int luaDlgAddCallbackChoicesChanged(lua_State* L) { return AddListCallback(L, DlgCallbacks::cbChoicesChanged); }
int luaDlgAddCallbackDialogBegin(lua_State* L) { return AddListCallback(L, DlgCallbacks::cbDlgBegin); }
int luaDlgAddCallbackDialogEnd(lua_State* L) { return AddListCallback(L, DlgCallbacks::cbDlgEnd); }

// (function name, node kind name): "all" sets the function for every kind; an unknown kind does nothing.
int SetNodeCallback(lua_State* L, bool begin) {
    const String name = BindingArguments::Text(L, 1);
    const int32_t kind = KindByName(L, 2);
    lua_settop(L, 0);
    if (kind == kKindNone) return 0;
    if (begin)
        DlgCallbacks::SetNodeBeginLuaCallback(kind, name);
    else
        DlgCallbacks::SetNodeEndLuaCallback(kind, name);
    return 0;
}
int luaDlgSetCallbackNodeBegin(lua_State* L) { return SetNodeCallback(L, true); }
int luaDlgSetCallbackNodeEnd(lua_State* L) { return SetNodeCallback(L, false); }

// ---- Runs.

// Starts a run at the node or child the object names: its id, or -1.
int32_t StartRun(DlgManager& manager, const DlgObject& object) {
    if (object.mpNode) {
        return manager.RunDlg(NewContext(object.mDlg, DlgContext::eModeRun), object.mpNode->GetID(), false, true);
    }
    if (object.mpChild) {
        const Dlg* dlg = object.Graph();
        const DlgObjID childID = object.mpChild->GetID();
        const DlgObjID parentID = dlg != nullptr ? dlg->FindIDParentObj(childID) : DlgObjID::msNULL;
        return manager.RunDlg(NewContext(object.mDlg, DlgContext::eModeRun), parentID, childID, false);
    }
    return UID::Generator::UninitUID();
}

int luaDlgRun(lua_State* L) {
    int32_t id = UID::Generator::UninitUID();
    {
        const DlgObject object = ReadDlgObject(L, 1);
        lua_settop(L, 0);
        if (DlgManager* manager = Manager(L)) id = StartRun(*manager, object);
    }
    lua_pushinteger(L, id);
    return 1;
}

int luaDlgRunAndWait(lua_State* L) {
    int32_t id = UID::Generator::UninitUID();
    {
        const DlgObject object = ReadDlgObject(L, 1);
        lua_settop(L, 0);
        DlgManager* manager = Manager(L);
        if (manager == nullptr || !object.Names()) return 0;
        id = StartRun(*manager, object);
    }
    return DlgManager::WaitForDlg(L, id);
}

int luaDlgWait(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    if (!FindRun(L, id)) return 0;
    return DlgManager::WaitForDlg(L, id);
}

int luaDlgIsRunning(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    const bool running = static_cast<bool>(FindRun(L, id));
    lua_pushboolean(L, running);
    return 1;
}

int luaDlgStop(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    const bool notify = BindingArguments::Count(L) == 2 ? BindingArguments::Truth(L, 2) : true;
    lua_settop(L, 0);
    if (DlgManager* manager = Manager(L)) manager->StopDlg(id, true, notify);
    return 0;
}

int luaDlgStopAfterNodeCompletes(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    const bool flag = BindingArguments::Count(L) == 2 ? BindingArguments::Truth(L, 2) : true;
    lua_settop(L, 0);
    if (DlgManager* manager = Manager(L)) manager->StopDlgAfterNodeCompletes(id, flag);
    return 0;
}

int luaDlgPause(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    if (DlgManager* manager = Manager(L)) manager->PauseDlg(id);
    return 0;
}

int luaDlgResume(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    if (DlgManager* manager = Manager(L)) manager->ResumeDlg(id);
    return 0;
}

int luaDlgGetUserTable(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    Ptr<DlgInstance> run = FindRun(L, id);
    if (!run || !run->GetScriptTable().IsValid()) {
        lua_pushnil(L);
        return 1;
    }
    run->GetScriptTable().Push(L);
    return 1;
}

// The node instance the run plays now, through organizers (sequence, conditional, jump): null when none.
Ptr<DlgNodeInstance> CurrentSimpleInstance(lua_State* L, int32_t id) {
    Ptr<DlgInstance> run = FindRun(L, id);
    if (!run || !run->GetCurNodeInstance()) return nullptr;
    return run->GetCurNodeInstance()->GetSimpleInstance();
}

int luaDlgGetCurPlaybackController(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    Ptr<PlaybackController> controller;
    {
        Ptr<DlgNodeInstance> instance = CurrentSimpleInstance(L, id);
        if (auto* player = dynamic_cast<DlgNodeInstanceChorePlayer*>(instance.get())) controller = player->mpController;
    }
    return BindingArguments::PushControllerTable(L, controller.get());
}

int luaDlgGetCurrentDialog(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    Handle<Dlg> dlg;
    if (Ptr<DlgNodeInstance> instance = CurrentSimpleInstance(L, id)) dlg = instance->GetDlg();
    if (dlg.IsEmpty() || dlg.IsNotFound() || dlg.GetObject() == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    PushDlg(L, dlg);
    return 1;
}

int luaDlgGetCurrentNode(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    DlgObjID node = DlgObjID::msNULL;
    if (Ptr<DlgNodeInstance> instance = CurrentSimpleInstance(L, id)) {
        if (DlgNode* current = instance->GetNode()) node = current->GetID();
    }
    if (node.IsNull())
        lua_pushnil(L);
    else
        PushObjectID(L, node);
    return 1;
}

// ---- Choices.

// One value of a choice's presentation set: a localized line as its text, anything else as the runtime
// pushes its type.
void PushPresentationValue(lua_State* L, PropertySet& set, const Symbol& key) {
    void* value = set.GetBlindKeyValue(key, true);
    const MetaClassDescription* type = set.GetKeyMetaClassDescription(key);
    if (value == nullptr || type == nullptr) {
        lua_pushnil(L);
        return;
    }
    if (type == MetaClassDescription_Typed<LanguageResProxy>::GetMetaClassDescription()) {
        const String& text = static_cast<LanguageResProxy*>(value)->GetText(true, false);
        lua_pushlstring(L, text.c_str(), text.size());
        return;
    }
    Ptr<ScriptObject> record = ScriptManager::PushObject(L, value, type);
}

// The entry of one offered choice (the list's table on top of the stack).
void PushChoiceEntry(lua_State* L, DlgChoiceInstance& choice, int32_t choiceID, bool timed, float remaining,
                     float total) {
    lua_createtable(L, 0, 8);
    lua_pushinteger(L, choiceID);
    lua_setfield(L, -2, "Choice ID");
    PushObjectID(L, choice.mChoiceID);
    lua_setfield(L, -2, "Choice Object ID");
    String first = choice.GetFirstLineText();
    DlgUtils::RemoveAllComments(first);
    lua_pushlstring(L, first.c_str(), first.size());
    lua_setfield(L, -2, "First Line");
    PushDlg(L, choice.GetDlg());
    lua_setfield(L, -2, "Dlog");
    if (timed) {
        lua_pushnumber(L, total);
        lua_setfield(L, -2, "Total");
        lua_pushnumber(L, remaining);
        lua_setfield(L, -2, "Remaining");
    }
    // The presentation set's own keys; only the two keys choices present are named for scripts.
    Set<Symbol> keys;
    choice.mPresentationProps.GetKeys(keys, false);
    const Symbol display(DlgConstants::strPropertyKeyDisplay.c_str());
    const Symbol icon(DlgConstants::strPropertyKeyIcon.c_str());
    for (const Symbol& key : keys) {
        const String* name = key == display ? &DlgConstants::strPropertyKeyDisplay
                             : key == icon  ? &DlgConstants::strPropertyKeyIcon
                                            : nullptr;
        if (name == nullptr) continue;
        PushPresentationValue(L, choice.mPresentationProps, key);
        lua_setfield(L, -2, name->c_str());
    }
}

int luaDlgGetChoices(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    const bool timed = BindingArguments::Count(L) == 2 && BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    lua_newtable(L);
    Ptr<DlgInstance> run = FindRun(L, id);
    if (!run) return 1;
    DlgNodeInstanceChoices::ChoiceArray choices;
    DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(run.get()), choices);
    lua_Integer index = 0;
    for (int i = 0; i < choices.GetSize(); ++i) {
        DlgChoiceInstance* choice = choices[i].get();
        if (choice == nullptr) continue;
        int32_t choiceID = -1;
        float remaining = 0.0f, total = 0.0f;
        const bool qualifies = timed ? choice->HasConditionInstanceTimeData(choiceID, remaining, total)
                                     : choice->HasConditionInstanceInput(choiceID);
        if (!qualifies) continue;
        PushChoiceEntry(L, *choice, choiceID, timed, remaining, total);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int luaDlgSelectChoice(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    const int32_t choiceID = BindingArguments::Int32(L, 2);
    lua_settop(L, 0);
    if (FindChoiceByInput(FindRun(L, id), choiceID))
        DlgConditionInstanceInput::SetSatisfied(choiceID, true);
    else
        Report();
    return 0;
}

// ---- Preloading.

// Preloads what a start node of the dialog needs, from the dialog's preload package; a console report
// when the dialog, its package or the node is missing.
void PreloadDialogCommon(Handle<Dlg> dlg, const Symbol& name, const DlgObjID& id, float leadTime, float seconds,
                         int32_t batchOffset, bool flag, bool wait) {
    DlgObject object;
    object.mDlg = dlg;
    object.mName = name;
    object.mID = id;
    Resolve(object);
    Dlg* graph = object.Graph();
    const PreloadPackage::RuntimeDataDialog* package = nullptr;
    if (graph != nullptr && !graph->mPreloadData.IsEmpty() && !graph->mPreloadData.IsNotFound())
        package = static_cast<const PreloadPackage::RuntimeDataDialog*>(graph->mPreloadData.GetHandleObjectPointer());
    if (graph != nullptr && package != nullptr && object.mpNode) {
        package->PreloadDialogStartNode(object.mpNode->GetID(), leadTime, seconds, batchOffset - 1, flag, wait, false);
        return;
    }
    Report();
    Console_Printf("DlgPreload: nothing to preload for %s\n", dlg.GetObjectName().CRCAsCstr());
}

// The background half of a preload: runs once neither the dialog nor its package is loading.
class PreloadDialogAsQueuedAction : public MTQueuedAction {
public:
    PreloadDialogAsQueuedAction(const Handle<Dlg>& dlg, const Symbol& name, const DlgObjID& id, float leadTime,
                                float seconds, int32_t batchOffset, bool flag)
        : mhDlg(dlg), mName(name), mID(id), mLeadTime(leadTime), mSeconds(seconds), mBatchOffset(batchOffset),
          mbFlag(flag) {}

    Handle<Dlg> mhDlg;
    Symbol mName;
    DlgObjID mID;
    float mLeadTime;
    float mSeconds;
    int32_t mBatchOffset;
    bool mbFlag;

protected:
    void DoExecute() override {
        PreloadDialogCommon(mhDlg, mName, mID, mLeadTime, mSeconds, mBatchOffset, mbFlag, false);
    }
};

void InitiateAsyncPreloadOfDialog(const Handle<Dlg>& dlg, const Symbol& name, const DlgObjID& id, float leadTime,
                                  float seconds, int32_t batchOffset, bool flag) {
    if (HandleObjectInfo* info = dlg.GetHandleObjectInfo(); info != nullptr && !dlg.IsNotFound())
        info->LoadAsync(leadTime);
    Handle<PreloadPackage::RuntimeDataDialog> package;
    package = ResourceAddress(Dlg::RDDSymbolFromDialogSymbol(dlg.GetObjectName()));
    if (HandleObjectInfo* info = package.GetHandleObjectInfo(); info != nullptr && !package.IsNotFound())
        info->LoadAsync(leadTime);
    Ptr<MTQueuedAction> action(new PreloadDialogAsQueuedAction(dlg, name, id, leadTime, seconds, batchOffset, flag));
    Ptr<MTQACondition> condition = MainThreadActions::CreateANDCondition(
        CreateAsyncLoadOfHandleCompleteCondition(dlg), CreateAsyncLoadOfHandleCompleteCondition(package));
    MainThreadActions::AddFireAndForgetActionWithCondition(action, condition);
}

// DlgPreload(dialog, identifier, lead time [, content seconds [, batch offset [, flag [, wait]]]]).
int luaDlgPreload(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const float seconds = count >= 4 ? BindingArguments::Float(L, 4) : 0.0f;
    const int32_t batchOffset = count >= 5 ? BindingArguments::Int32(L, 5) : 0;
    const bool flag = count >= 6 && BindingArguments::Truth(L, 6);
    const bool wait = count >= 7 && BindingArguments::Truth(L, 7);
    const float leadTime = BindingArguments::Float(L, 3);
    {
        Symbol id = DlgObjID::msNULL.mID;
        Symbol name;
        ScriptManager::PopDlgObjIdentifier(L, 2, id, name);
        Handle<Dlg> dlg = ReadDlg(L, 1);
        lua_settop(L, 0);
        if (dlg.IsEmpty()) return 0;
        if (wait)
            PreloadDialogCommon(dlg, name, DlgObjID(id), leadTime, seconds, batchOffset, flag, true);
        else
            InitiateAsyncPreloadOfDialog(dlg, name, DlgObjID(id), leadTime, seconds, batchOffset, flag);
    }
    return 0;
}

}  // namespace

#define VH_DLG(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaDlg, lua##name, #name)
VH_DLG(DlgEnable20System);
VH_DLG(DlgIs20SystemEnabled);
VH_DLG(DlgSetBehaviorAllowEndlessLangAliasChain);
VH_DLG(DlgAddCallbackChoicesAvailable);
VH_DLG(DlgAddCallbackChoicesChanged);
VH_DLG(DlgAddCallbackDialogBegin);
VH_DLG(DlgAddCallbackDialogEnd);
VH_DLG(DlgSetCallbackNodeBegin);
VH_DLG(DlgSetCallbackNodeEnd);
VH_DLG(DlgRun);
VH_DLG(DlgRunAndWait);
VH_DLG(DlgWait);
VH_DLG(DlgGetCurPlaybackController);
VH_DLG(DlgIsRunning);
VH_DLG(DlgStop);
VH_DLG(DlgStopAfterNodeCompletes);
VH_DLG(DlgPause);
VH_DLG(DlgResume);
VH_DLG(DlgClearRuntimeState);
VH_DLG(DlgSetTrace);
VH_DLG(DlgGetUserTable);
VH_DLG(DlgGetChoices);
VH_DLG(DlgSelectChoice);
VH_DLG(DlgGetCurrentDialog);
VH_DLG(DlgGetCurrentNode);
VH_DLG(DlgPreload);
