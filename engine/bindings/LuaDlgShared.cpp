#include "bindings/LuaDlgShared.h"

#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceChoices.h"
#include "reflection/Console.h"
#include "script/ScriptManager.h"

namespace LuaDlgShared {

namespace {

// The registry key that marks a script state as told that there is no dialog manager.
constexpr const char* kNoManagerNoted = "vh.LuaDlg.noManagerNoted";

}  // namespace

DlgObjID DlgObject::ObjectID() const {
    if (mpNode) return mpNode->GetID();
    if (mpChild) return mpChild->GetID();
    return DlgObjID::msNULL;
}

Dlg* DlgObject::Graph() const { return mDlg.IsEmpty() || mDlg.IsNotFound() ? nullptr : mDlg.GetObject(); }

Handle<Dlg> ReadDlg(lua_State* L, int index) { return ScriptManager::GetResourceHandle<Dlg>(L, index); }

DlgObject ReadDlgObject(lua_State* L, int first) {
    DlgObject object;
    object.mDlg = ReadDlg(L, first);
    Symbol id = DlgObjID::msNULL.mID;
    ScriptManager::PopDlgObjIdentifier(L, first + 1, id, object.mName);
    object.mID = DlgObjID(id);
    Resolve(object);
    return object;
}

void Resolve(DlgObject& object) {
    object.mpNode = nullptr;
    object.mpChild = nullptr;
    const Dlg* dlg = object.Graph();
    if (dlg == nullptr) return;
    if (object.mName != Symbol()) {
        object.mpNode = dlg->FindNode(object.mName);
        if (!object.mpNode) object.mpChild = dlg->FindChild(object.mName);
    } else if (!object.mID.IsNull()) {
        object.mpNode = dlg->FindNode(object.mID);
        if (!object.mpNode) object.mpChild = dlg->FindChild(object.mID);
    }
}

void PushObjectID(lua_State* L, const DlgObjID& id) { ScriptManager::PushDlgObjID(L, id.mID); }

void PushDlg(lua_State* L, const Handle<Dlg>& dlg) {
    Handle<Dlg> held = dlg;
    ScriptManager::PushHandle(L, held);
}

int PushNodeTable(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg) {
    if (id.IsNull() || dlg.IsEmpty() || dlg.IsNotFound()) return 0;
    const Dlg* graph = dlg.GetObject();
    if (graph == nullptr) return 0;
    Symbol kind;
    if (Ptr<DlgNode> node = graph->FindNode(id)) {
        if (Ptr<DlgNodeClassInfo> info = node->GetClassInfo()) kind = info->mName;
    } else if (Ptr<DlgChild> child = graph->FindChild(id)) {
        if (Ptr<DlgChildClassInfo> info = child->GetClassInfo()) kind = info->mName;
    } else {
        return 0;
    }
    lua_createtable(L, 0, 4);
    PushObjectID(L, id);
    lua_setfield(L, -2, "Node ID");
    PushObjectID(L, id);
    lua_setfield(L, -2, "NodeID");
    PushDlg(L, dlg);
    lua_setfield(L, -2, "Dlog");
    ScriptManager::PushSymbol(L, kind);
    lua_setfield(L, -2, "Type");
    return 1;
}

int32_t KindByName(lua_State* L, int index) {
    return DlgUtils::NodeClassIDByName(BindingArguments::Text(L, index));
}

DlgNodeCriteria KindCriteria(std::initializer_list<int32_t> classIDs) {
    DlgNodeCriteria criteria;
    criteria.mTestType.mVal = DlgNodeCriteria::eRequired;
    criteria.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
    for (int32_t id : classIDs) criteria.AddClassID(id);
    return criteria;
}

Ptr<DlgContext> NewContext(const Handle<Dlg>& dlg, DlgContext::Mode mode) {
    return Ptr<DlgContext>(new DlgContext(dlg, mode, nullptr, nullptr));
}

bool NodeIsVisible(const Handle<Dlg>& dlg, DlgNode& node) {
    Ptr<DlgContext> context = NewContext(dlg, DlgContext::eModeRun);
    Ptr<DlgNodeInstance> instance = node.CreateInstance(context, Handle<Dlg>());
    if (!instance) return false;
    return instance->IsVisible(node, context);
}

bool ChildIsVisible(const Handle<Dlg>& dlg, DlgNode& parent, DlgChild& child) {
    Ptr<DlgContext> context = NewContext(dlg, DlgContext::eModeRun);
    Ptr<DlgChildInstance> instance = child.CreateInstance(context, Handle<Dlg>(), WeakPtr<DlgNode>(&parent),
                                                          child.GetID());
    if (!instance) return false;
    instance->Init();
    return instance->IsVisible(child, context);
}

DlgManager* Manager(lua_State* L) {
    DlgManager* manager = DlgManager::GetManager();
    if (manager != nullptr || L == nullptr) return manager;
    lua_getfield(L, LUA_REGISTRYINDEX, kNoManagerNoted);
    const bool noted = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!noted) {
        lua_pushboolean(L, 1);
        lua_setfield(L, LUA_REGISTRYINDEX, kNoManagerNoted);
        Console_Printf("The node-graph dialog system was not enabled when the project script ended: its script "
                       "functions answer nothing.\n");
    }
    return nullptr;
}

Ptr<DlgInstance> FindRun(lua_State* L, int32_t id) {
    DlgManager* manager = Manager(L);
    return manager != nullptr ? manager->FindDlg(id) : nullptr;
}

Ptr<DlgChoiceInstance> FindChoiceByInput(const Ptr<DlgInstance>& run, int32_t inputID) {
    if (!run) return nullptr;
    DlgNodeInstanceChoices::ChoiceArray choices;
    DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(run.get()), choices);
    for (int i = 0; i < choices.GetSize(); ++i) {
        int32_t id = -1;
        if (choices[i] && choices[i]->HasConditionInstanceInput(id) && id == inputID) return choices[i];
    }
    return nullptr;
}

void Report() { BindingArguments::ReportScriptError(BindingArguments::ReportChannel::eNone); }

}  // namespace LuaDlgShared
