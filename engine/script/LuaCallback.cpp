#include "script/LuaCallback.h"

#include <lua.hpp>

#include <new>

#include "foundation/threads/CriticalSection.h"
#include "reflection/MetaClassDescription.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {
// The queue and its recursive lock. Built on first use, so any thread may queue from start-up on.
struct CallQueue {
    CallQueue() { InitializeCriticalSection(&mLock); }
    CriticalSection mLock;
    std::vector<LuaCallback*> mCalls;
};

// Made once and never destroyed: a worker may still queue while the process's statics are being torn
// down at exit.
CallQueue& Queue() {
    static CallQueue* queue = new CallQueue();
    return *queue;
}

// Takes every queued call out under the lock; the caller owns them.
std::vector<LuaCallback*> TakeQueued() {
    CallQueue& queue = Queue();
    std::vector<LuaCallback*> taken;
    CriticalSectionGuard guard(&queue.mLock);
    taken.swap(queue.mCalls);
    return taken;
}
}  // namespace

LuaCallback::~LuaCallback() {
    for (Argument& argument : mArguments) {
        // A script may have kept the table pushed for the copy: it lets go before the copy dies.
        if (mbPushed) ScriptManager::UnbindScriptObjectsOf(argument.mpData, argument.mpDescription);
        argument.mpDescription->Destroy(argument.mpData);
        ::operator delete(argument.mpData);
    }
}

void LuaCallback::AddArgument(const void* value, const MetaClassDescription* description) {
    if (description == nullptr) return;
    void* buffer = ::operator new(description->mClassSize);
    description->CopyConstruct(buffer, const_cast<void*>(value));
    mArguments.push_back(Argument{buffer, description});
}

void LuaCallback::PushArguments(lua_State* L) {
    mbPushed = true;
    for (Argument& argument : mArguments) {
        // The record the push may create is not kept.
        Ptr<ScriptObject> record = ScriptManager::PushObject(L, argument.mpData, argument.mpDescription);
    }
}

int LuaCallback::Execute(lua_State* L) {
    if (L == nullptr || mFunction.empty()) return 0;
    const int top = lua_gettop(L);
    int index = 0;
    if (!ScriptManager::PushFunction(L, mFunction, index)) {
        lua_settop(L, top);
        return 0;
    }
    PushArguments(L);
    ScriptManager::Execute(L, index);
    lua_settop(L, top);
    return 1;
}

void LuaCallback::QueueCallAndDelete(LuaCallback* callback) {
    if (callback == nullptr) return;
    CallQueue& queue = Queue();
    CriticalSectionGuard guard(&queue.mLock);
    queue.mCalls.push_back(callback);
}

void LuaCallback::CallQueued(lua_State* L) {
    // Each batch is taken out under the lock and run without it, so a queuing thread never waits for
    // script code. Calls queued meanwhile form the next batch; a bounded number of batches keeps a
    // callback that keeps queueing itself from holding the frame.
    for (int batch = 0; batch < kMaxBatchesPerPass; ++batch) {
        std::vector<LuaCallback*> calls = TakeQueued();
        if (calls.empty()) return;
        for (LuaCallback* call : calls) {
            call->Execute(L);
            delete call;
        }
    }
}

void LuaCallback::Shutdown() {
    for (LuaCallback* call : TakeQueued()) delete call;
}

int LuaCallback::GetQueuedCount() {
    CallQueue& queue = Queue();
    CriticalSectionGuard guard(&queue.mLock);
    return static_cast<int>(queue.mCalls.size());
}
