#include "dialog/runtime/DlgEvent.h"

#include <lua.hpp>

#include "dialog/Dlg.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "script/ScriptManager.h"

DlgEventQueue& DlgEventQueue::operator=(const DlgEventQueue& other) {
    if (&other == this) return *this;
    Clear();
    for (const DlgEvent* event = other.mpHead; event != nullptr; event = event->mpNext) {
        DlgEvent* copy = PostEvent(event->mType, event->mPriority);
        copy->mProps = event->mProps;
    }
    return *this;
}

DlgEvent* DlgEventQueue::PostEvent(DlgEvent::EventT type, int32_t priority) {
    auto* event = new DlgEvent(type, priority);
    DlgEvent* before = mpHead;
    while (before != nullptr && before->mPriority >= priority) before = before->mpNext;
    if (before == nullptr) {
        event->mpPrev = mpTail;
        if (mpTail != nullptr) mpTail->mpNext = event;
        mpTail = event;
        if (mpHead == nullptr) mpHead = event;
    } else {
        event->mpNext = before;
        event->mpPrev = before->mpPrev;
        if (before->mpPrev != nullptr) before->mpPrev->mpNext = event;
        else mpHead = event;
        before->mpPrev = event;
    }
    ++miCount;
    return event;
}

bool DlgEventQueue::PopFrontEvent() {
    DlgEvent* front = mpHead;
    if (front == nullptr) return false;
    mpHead = front->mpNext;
    if (mpHead != nullptr) mpHead->mpPrev = nullptr;
    else mpTail = nullptr;
    --miCount;
    delete front;
    return true;
}

void DlgEventQueue::Clear() {
    while (PopFrontEvent()) {
    }
}

VH_STATIC_GROUP(24) CallbacksBase DlgCallbacks::cbDlgBegin;
VH_STATIC_GROUP(24) CallbacksBase DlgCallbacks::cbDlgEnd;
VH_STATIC_GROUP(24) CallbacksBase DlgCallbacks::cbChoicesAvailable;
VH_STATIC_GROUP(24) CallbacksBase DlgCallbacks::cbChoicesChanged;
VH_STATIC_GROUP(24) Map<int, String> DlgCallbacks::luaCBDlgNodeBegin;
VH_STATIC_GROUP(24) Map<int, String> DlgCallbacks::luaCBDlgNodeEnd;

void DlgCallbacks::CallWithID(CallbacksBase& list, int32_t instanceID) {
    list.Call(&instanceID, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
}

void DlgCallbacks::SetNodeBeginLuaCallback(int kind, const String& name) { luaCBDlgNodeBegin[kind] = name; }
void DlgCallbacks::SetNodeEndLuaCallback(int kind, const String& name) { luaCBDlgNodeEnd[kind] = name; }

namespace {

// Calls the global function `name` with the dialog's name, the prefixed id, the instance id and the count,
// passed as values (never spliced into script text), in a script thread that runs at once. A name that is
// no global function calls nothing.
void DlgCallNodeFunction(const String& name, const Handle<Dlg>& dlg, const DlgObjID& id, int instanceID,
                         int count) {
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr || name.empty()) return;
    const int top = lua_gettop(L);
    int index = 0;
    if (!ScriptManager::PushFunction(L, name, index)) {
        lua_settop(L, top);
        return;
    }
    Dlg* object = dlg.GetObject();
    const String dlgName = object != nullptr ? object->mName : String();
    lua_pushlstring(L, dlgName.c_str(), dlgName.size());
    const String idText = String(ScriptManager::msDlgObjIDPrefix) + String(std::to_string(id.mID.GetCRC()).c_str());
    lua_pushlstring(L, idText.c_str(), idText.size());
    lua_pushinteger(L, instanceID);
    lua_pushinteger(L, count);
    ScriptManager::Execute(L, index);
    lua_settop(L, top);
}

void DlgCallNodeFunctions(const Map<int, String>& names, int kind, const Handle<Dlg>& dlg, const DlgObjID& id,
                          int instanceID, int count) {
    auto own = names.find(kind);
    if (own != names.end()) DlgCallNodeFunction(own->second, dlg, id, instanceID, count);
    if (kind == DlgCallbacks::kKindChoice || kind == DlgCallbacks::kKindCase) return;
    auto all = names.find(DlgCallbacks::kKindAll);
    if (all != names.end()) DlgCallNodeFunction(all->second, dlg, id, instanceID, count);
}

}  // namespace

void DlgCallbacks::CallNodeBeginLuaCallback(int kind, const Handle<Dlg>& dlg, const DlgObjID& id, int instanceID,
                                            int count) {
    DlgCallNodeFunctions(luaCBDlgNodeBegin, kind, dlg, id, instanceID, count);
}

void DlgCallbacks::CallNodeEndLuaCallback(int kind, const Handle<Dlg>& dlg, const DlgObjID& id, int instanceID,
                                          int count) {
    DlgCallNodeFunctions(luaCBDlgNodeEnd, kind, dlg, id, instanceID, count);
}

void DlgCallbacks::Shutdown() {
    cbDlgBegin.Clear();
    cbDlgEnd.Clear();
    cbChoicesAvailable.Clear();
    cbChoicesChanged.Clear();
    luaCBDlgNodeBegin.clear();
    luaCBDlgNodeEnd.clear();
}
