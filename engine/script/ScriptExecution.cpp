// Running script code: threaded and plain calls, references to global functions, value texts, stack
// traces. Errors raised by scripts are caught and dropped.
#include <lua.hpp>

#include <cstdio>
#include <string>

#include "core/GameEngine.h"
#include "reflection/Console.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"
#include "script/ScriptStoredValues.h"
#include "script/ScriptThread.h"

namespace {

void SetConsoleCategory(const char* category) {
    if (ConsoleBase::pgCon) ConsoleBase::pgCon->mpCategory = category;
}

int ToStringInLua(lua_State* L) {
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

void PushString(lua_State* L, const String& text) {
    lua_pushlstring(L, text.c_str(), text.size());
}

// A reference asked of ReferenceInLua: the global's name (null: the value that is argument 2), and what
// it made.
struct ReferenceRequest {
    const String* mpName = nullptr;
    int mRef = LUA_REFNIL;
    bool mbFunction = false;
};

// Inside a protected call: argument 1 the request (a light userdata), argument 2 the value, if any.
int ReferenceInLua(lua_State* L) {
    auto* request = static_cast<ReferenceRequest*>(lua_touserdata(L, 1));
    if (request->mpName != nullptr) {
        lua_pushglobaltable(L);
        PushString(L, *request->mpName);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    } else {
        lua_pushvalue(L, 2);
    }
    request->mbFunction = lua_isfunction(L, -1);
    request->mRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// Runs ReferenceInLua on L with the value at `index` (0: none). Pushing a C function and a light userdata
// allocates nothing, and lua_checkstack grows the stack in a protected call of its own.
bool ReferenceInProtectedCall(lua_State* L, ReferenceRequest& request, int index) {
    const int value = index != 0 ? lua_absindex(L, index) : 0;
    if (lua_checkstack(L, 3)) {
        lua_pushcfunction(L, ReferenceInLua);
        lua_pushlightuserdata(L, &request);
        if (value != 0) lua_pushvalue(L, value);
        if (lua_pcall(L, value != 0 ? 2 : 1, 0, 0) == LUA_OK) return true;
        lua_pop(L, 1);
    }
    request.mRef = LUA_NOREF;
    ScriptStoredValues::NoteRefusal();
    return false;
}

}  // namespace

bool ScriptManager::ReferenceProtected(lua_State* L, int index, int& ref) {
    ReferenceRequest request;
    const bool made = ReferenceInProtectedCall(L, request, index);
    ref = request.mRef;
    return made;
}

bool ScriptManager::ReferenceGlobalProtected(const String& name, int& ref, bool& isFunction) {
    ref = LUA_REFNIL;
    isFunction = false;
    lua_State* L = GetState();
    if (L == nullptr) return true;
    ReferenceRequest request;
    request.mpName = &name;
    const bool made = ReferenceInProtectedCall(L, request, 0);
    ref = request.mRef;
    isFunction = request.mbFunction;
    return made;
}

bool ScriptManager::VHPCall(lua_State* L, int args, int results) {
    const ScriptLimits::Run run(L, false);
    if (lua_pcall(L, args, results, 0) == LUA_OK) return true;
    lua_pop(L, 1);
    return false;
}

void ScriptManager::VHResume(lua_State* L, ScriptThread* thread, int args, int results, bool withFunction) {
    lua_State* coroutine = thread->GetCoroutine();
    const int moved = args + (withFunction ? 1 : 0);
    if (thread->IsDead() || !coroutine || !lua_checkstack(coroutine, moved + LUA_MINSTACK)) {
        lua_pop(L, moved);
        if (!thread->IsDead()) {
            SetConsoleCategory("ScriptError");
            thread->Kill(L);
        }
        return;
    }
    // In a held frame a run the engine asks for outside the pass waits for a later frame's pass: the values
    // wait on the coroutine (a thread already waiting for the pass takes no more).
    if (ScriptLimits::DefersThreadRuns()) {
        if (thread->mbPausedForFrame || thread->mDeferredArgs >= 0) {
            lua_pop(L, moved);
        } else {
            lua_xmove(L, coroutine, moved);
            thread->mDeferredArgs = args;
        }
        if (results > 0 && lua_checkstack(L, results)) {
            for (int i = 0; i < results; ++i) lua_pushnil(L);
        }
        return;
    }
    // A thread paused for the frame goes on from where it was: it takes no values, and its run goes on
    // with the time it had used. A deferred run takes the values that waited.
    const bool wasPaused = thread->mbPausedForFrame;
    if (wasPaused) {
        lua_pop(L, moved);
        args = 0;
    } else if (thread->mDeferredArgs >= 0) {
        lua_pop(L, moved);
        args = thread->mDeferredArgs;
    } else {
        lua_xmove(L, coroutine, moved);
    }
    thread->mbPausedForFrame = false;
    thread->mDeferredArgs = -1;
    lua_State* previous = smpExecutingState;
    smpExecutingState = coroutine;
    int status = LUA_OK;
    bool paused = false;
    {
        const ScriptThread::RunningScope running(thread);
        const ScriptLimits::Run run(coroutine, true, wasPaused ? &thread->mPausedCycles : nullptr);
        status = lua_resume(coroutine, L, args);
        paused = status == LUA_YIELD && run.TakePause(thread->mPausedCycles);
    }
    if (paused) {
        smpExecutingState = previous;
        thread->mbPausedForFrame = true;
        if (results > 0 && lua_checkstack(L, results)) {
            for (int i = 0; i < results; ++i) lua_pushnil(L);
        }
        thread->Yielded(false);
        return;
    }
    if (status > LUA_YIELD) {
        smpExecutingState = previous;
        thread->Kill(L);
        return;
    }
    // A wait a script function asked for takes effect once the coroutine has really yielded.
    const bool forWait = status == LUA_YIELD && ScriptThread::TakeWaitMarker(coroutine);
    const int count = results == -1 ? lua_gettop(coroutine) : results;
    if (count == 0) {
        lua_settop(coroutine, 0);
    } else if (lua_checkstack(L, count + 1)) {
        lua_settop(coroutine, count);
        lua_xmove(coroutine, L, count);
    } else {
        SetConsoleCategory("ScriptError");
    }
    smpExecutingState = previous;
    if (status == LUA_OK) {
        thread->Kill(L);
    } else {
        thread->Yielded(forWait);
    }
}

ScriptThread* ScriptManager::CreateThread(lua_State* L, int index, int results) {
    const int function = lua_absindex(L, index);
    const int args = lua_gettop(L) - function;
    ScriptThread* thread = ScriptThread::Create(L);
    if (!thread) return nullptr;
    VHResume(L, thread, args, results, true);
    return thread;
}

void ScriptManager::Execute(lua_State* L, int index) {
    ScriptThread* thread = CreateThread(L, index, 0);
    // A thread that ended in its first run and never made a handle is known to no one: its record goes at
    // once, and a coroutine that finished normally goes back to the free list for the next call.
    if (thread && thread->IsDead() && !thread->mbHasHandle) ScriptThread::Destroy(L, thread);
}

bool ScriptManager::ExecuteNoThread(lua_State* L, int index) {
    const int function = lua_absindex(L, index);
    return VHPCall(L, lua_gettop(L) - function, LUA_MULTRET);
}

std::vector<String> ScriptManager::Execute(const String& text) {
    std::vector<String> texts;
    lua_State* L = smpExecutingState ? smpExecutingState : GetState();
    if (!L) return texts;
    const int top = lua_gettop(L);
    // Source text only: compiled chunks come from the shipped game data alone.
    if (luaL_loadbufferx(L, text.c_str(), text.size(), text.c_str(), "t") != LUA_OK) {
        lua_settop(L, top);
        SetConsoleCategory("ScriptOutput");
        texts.push_back(String("FAILED"));
        return texts;
    }
    ScriptThread* thread = CreateThread(L, -1, -1);
    if (!thread) {
        lua_settop(L, top);
        return texts;
    }
    const int count = lua_gettop(L) - top;
    if (count >= 2 && GameEngine::mbRunningFromMaya && !lua_istable(L, top + 1)) texts.push_back(String("__TABLE__"));
    for (int i = 1; i <= count; ++i) texts.push_back(ConvertToString(L, top + i));
    if (count > 0) thread->Kill(L);
    lua_settop(L, top);
    return texts;
}

bool ScriptManager::PushFunction(lua_State* L, const String& name, int& index) {
    lua_pushglobaltable(L);
    PushString(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    index = lua_gettop(L);
    if (lua_isfunction(L, -1)) return true;
    ConsoleBase::SetTags(0, "ScriptError");
    return false;
}

bool ScriptManager::ExistFunction(const String& name) {
    lua_State* L = GetState();
    if (!L || name.empty()) return false;
    lua_pushglobaltable(L);
    PushString(L, name);
    lua_rawget(L, -2);
    const bool function = lua_isfunction(L, -1);
    lua_pop(L, 2);
    return function;
}

void ScriptManager::CallFunction(int ref) {
    lua_State* L = GetState();
    if (!L) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    Execute(L, lua_gettop(L));
}

void ScriptManager::CallFunction(int ref, const String& a) {
    lua_State* L = GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    PushString(L, a);
    Execute(L, top + 1);
    lua_settop(L, top);
}

void ScriptManager::CallFunction(int ref, const String& a, const String& b) {
    lua_State* L = GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    PushString(L, a);
    PushString(L, b);
    Execute(L, top + 1);
    lua_settop(L, top);
}

void ScriptManager::CallFunction(const String& name) {
    lua_State* L = GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    int index = 0;
    if (PushFunction(L, name, index)) Execute(L, index);
    lua_settop(L, top);
}

void ScriptManager::CallFunctionNoThread(const String& name) {
    lua_State* L = GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    int index = 0;
    if (PushFunction(L, name, index)) VHPCall(L, 0, 0);
    lua_settop(L, top);
}

void ScriptManager::CallFunctionNoThread(int ref, const String& a) {
    lua_State* L = GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    PushString(L, a);
    VHPCall(L, 1, 0);
    lua_settop(L, top);
}

int ScriptManager::ReferenceFunction(const String& name) {
    if (!GetState() || name.empty()) return 0;
    int ref = LUA_REFNIL;
    bool isFunction = false;
    if (!ReferenceGlobalProtected(name, ref, isFunction) || ref == LUA_REFNIL) return 0;
    if (!isFunction) SetConsoleCategory("ScriptOutput");
    return ref;
}

int ScriptManager::ReferenceFunction(lua_State* L, int index) {
    if (!L) return 0;
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        size_t length = 0;
        lua_pushvalue(L, index);
        const char* text = lua_tolstring(L, -1, &length);
        const String name(text, length);
        lua_pop(L, 1);
        return ReferenceFunction(name);
    }
    if (lua_isnoneornil(L, index)) return 0;
    if (!lua_isfunction(L, index)) SetConsoleCategory("ScriptOutput");
    int ref = 0;
    return ReferenceProtected(L, index, ref) ? ref : 0;
}

void ScriptManager::UnReferenceFunction(int ref) {
    if (lua_State* L = GetState()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

String ScriptManager::ConvertToString(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        lua_pushvalue(L, index);
        const char* text = lua_tolstring(L, -1, &length);
        String result(text, length);
        lua_pop(L, 1);
        return result;
    }
    if (!lua_checkstack(L, 2)) return String();
    const int value = lua_absindex(L, index);
    lua_pushcfunction(L, ToStringInLua);
    lua_pushvalue(L, value);
    if (!VHPCall(L, 1, 1)) return String();
    size_t length = 0;
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
    String result = text ? String(text, length) : String();
    lua_pop(L, 1);
    return result;
}

String ScriptManager::GetCurrentStack(lua_State* L) {
    std::string trace = "stack trace:\n";
    lua_Debug ar;
    char line[512];
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Snlt", &ar);
        std::snprintf(line, sizeof(line), " %3d %s:", level, ar.short_src);
        trace += line;
        if (ar.currentline > 0) trace += std::to_string(ar.currentline) + ":";
        trace += " in ";
        if (ar.namewhat && *ar.namewhat) {
            trace += std::string("function \"") + (ar.name ? ar.name : "?") + "\"";
        } else if (ar.what && *ar.what == 'C') {
            trace += "c function";
        } else if (ar.what && *ar.what == 'm') {
            trace += "main chunk";
        } else {
            std::snprintf(line, sizeof(line), "function <%s:%d>", ar.short_src, ar.linedefined);
            trace += line;
        }
        trace += "\n";
    }
    return String(trace.c_str());
}
