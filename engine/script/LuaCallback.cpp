#include "script/LuaCallback.h"

#include <lua.hpp>

#include <algorithm>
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

static_assert(sizeof(LuaCallback) <= 112, "a queued call is a small block of the general heap");

LuaCallback::~LuaCallback() {
    for (int i = 0; i < mArgumentCount; ++i) {
        Argument& argument = ArgumentAt(i);
        // A script may have kept the table pushed for the copy: it lets go before the copy dies.
        if (mbPushed) ScriptManager::UnbindScriptObjectsOf(argument.mpData, argument.mpDescription);
        argument.mpDescription->Destroy(argument.mpData);
        if (!IsInlineValue(argument.mpData)) ::operator delete(argument.mpData);
    }
}

void LuaCallback::AddArgument(const void* value, const MetaClassDescription* description) {
    if (description == nullptr) return;
    const size_t size = description->mClassSize;
    void* buffer;
    if (mInlineValuesUsed < kInlineValueBytes && size <= kInlineValueBytes - mInlineValuesUsed) {
        buffer = mInlineValues + mInlineValuesUsed;
        // The next value starts where any type's value may start; an empty type still takes a slot, so no
        // two values share an address.
        const size_t slot = size == 0 ? kValueAlignment : (size + kValueAlignment - 1) / kValueAlignment * kValueAlignment;
        mInlineValuesUsed = std::min(mInlineValuesUsed + slot, kInlineValueBytes);
    } else {
        buffer = ::operator new(size);
    }
    description->CopyConstruct(buffer, const_cast<void*>(value));
    if (mArgumentCount < kInlineArguments)
        mInlineArguments[mArgumentCount] = Argument{buffer, description};
    else
        mMoreArguments.push_back(Argument{buffer, description});
    ++mArgumentCount;
}

void LuaCallback::PushArguments(lua_State* L) {
    mbPushed = true;
    for (int i = 0; i < mArgumentCount; ++i) {
        Argument& argument = ArgumentAt(i);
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
