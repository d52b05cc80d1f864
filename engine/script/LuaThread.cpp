// Script functions that start script threads, wait inside them, and pause, wake, kill and inspect them.
#include <lua.hpp>

#include "reflection/Console.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

LuaFunctionCollection gLuaCollectionLuaThread;

namespace {

void ReportThreadScriptError() {
    ConsoleBase::SetTags(0, "ScriptError");
}

int luaThreadStart(lua_State* L) {
    if (!lua_isfunction(L, 1)) {
        ReportThreadScriptError();
        return 0;
    }
    ScriptThread* thread = ScriptManager::CreateThread(L, 1, 0);
    lua_settop(L, 0);
    if (thread) {
        thread->Push(L);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int luaGetNumExecutingThreads(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, ScriptThread::Count());
    return 1;
}

int luaGetCurrentThread(lua_State* L) {
    if (ScriptThread* thread = ScriptThread::GetThread(L)) {
        thread->Push(L);
    } else {
        lua_pushnil(L);
    }
    return lua_gettop(L);
}

// The waits yield through ScriptThread, which leaves the thread untouched where the script function was
// called from C (a sort comparator, a metamethod called from C) and cannot yield.
int luaYield(lua_State* L) {
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (!thread) return lua_gettop(L);
    thread->CheckAllowSleep(L);
    return thread->YieldNow(L);
}

int luaWaitForCallbacks(lua_State* L) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (!thread) {
        ReportThreadScriptError();
        return 0;
    }
    return thread->WaitForCallbacks(L);
}

int luaWaitForNextFrame(lua_State* L) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (!thread) {
        ReportThreadScriptError();
        return 0;
    }
    return thread->WaitForFrame(L);
}

int luaSleep(lua_State* L) {
    const auto seconds = static_cast<float>(lua_tonumberx(L, 1, nullptr));
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (!thread) return 0;
    return thread->WaitForTime(L, seconds);
}

int luaThreadSleep(lua_State* L) {
    if (ScriptThread* thread = ScriptThread::GetThread(L, 1)) thread->Pause();
    return 0;
}

int luaThreadWake(lua_State* L) {
    if (ScriptThread* thread = ScriptThread::GetThread(L, 1)) thread->Unpause();
    return 0;
}

int luaThreadSleepAll(lua_State* L) {
    return lua_gettop(L);
}

int luaThreadWakeAll(lua_State* L) {
    return lua_gettop(L);
}

int luaThreadKill(lua_State* L) {
    if (lua_gettop(L) >= 2) static_cast<void>(lua_toboolean(L, 2));
    if (ScriptThread* thread = ScriptThread::GetThread(L, 1)) thread->Kill(L);
    return 0;
}

int luaThreadIsRunning(lua_State* L) {
    bool running = false;
    if (!lua_isnil(L, 1)) {
        for (int i = 1; i <= lua_gettop(L) && !running; ++i) {
            ScriptThread* thread = ScriptThread::GetThread(L, i);
            running = thread && !thread->IsDead();
        }
    }
    lua_pushboolean(L, running);
    return 1;
}

int luaThreadIsSleeping(lua_State* L) {
    ScriptThread* thread = ScriptThread::GetThread(L, 1);
    const bool sleeping = thread && ((thread->GetFlags() & ScriptThread::eWaitFlags) != 0 || thread->IsPaused());
    lua_pushboolean(L, sleeping);
    return 1;
}

int luaThreadAllowSleep(lua_State* L) {
    if (ScriptThread* thread = ScriptThread::GetThread(L, 1)) thread->SetDisallowSleep(!lua_toboolean(L, 2));
    return 0;
}

LuaFunctionRegObject luaThreadStartRegObject(gLuaCollectionLuaThread, luaThreadStart, "ThreadStart");
LuaFunctionRegObject luaGetNumExecutingThreadsRegObject(gLuaCollectionLuaThread, luaGetNumExecutingThreads,
                                                        "GetNumExecutingThreads");
LuaFunctionRegObject luaGetCurrentThreadRegObject(gLuaCollectionLuaThread, luaGetCurrentThread, "GetCurrentThread");
LuaFunctionRegObject luaYieldRegObject(gLuaCollectionLuaThread, luaYield, "Yield");
LuaFunctionRegObject luaWaitForCallbacksRegObject(gLuaCollectionLuaThread, luaWaitForCallbacks, "WaitForCallbacks");
LuaFunctionRegObject luaWaitForNextFrameRegObject(gLuaCollectionLuaThread, luaWaitForNextFrame, "WaitForNextFrame");
LuaFunctionRegObject luaSleepRegObject(gLuaCollectionLuaThread, luaSleep, "Sleep");
LuaFunctionRegObject luaThreadSleepRegObject(gLuaCollectionLuaThread, luaThreadSleep, "ThreadSleep");
LuaFunctionRegObject luaThreadWakeRegObject(gLuaCollectionLuaThread, luaThreadWake, "ThreadWake");
LuaFunctionRegObject luaThreadSleepAllRegObject(gLuaCollectionLuaThread, luaThreadSleepAll, "ThreadSleepAll");
LuaFunctionRegObject luaThreadWakeAllRegObject(gLuaCollectionLuaThread, luaThreadWakeAll, "ThreadWakeAll");
LuaFunctionRegObject luaThreadKillRegObject(gLuaCollectionLuaThread, luaThreadKill, "ThreadKill");
LuaFunctionRegObject luaThreadIsRunningRegObject(gLuaCollectionLuaThread, luaThreadIsRunning, "ThreadIsRunning");
LuaFunctionRegObject luaThreadIsSleepingRegObject(gLuaCollectionLuaThread, luaThreadIsSleeping, "ThreadIsSleeping");
LuaFunctionRegObject luaThreadAllowSleepRegObject(gLuaCollectionLuaThread, luaThreadAllowSleep, "ThreadAllowSleep");

}  // namespace
