#pragma once

#include <cstddef>
#include <vector>

#include "foundation/text/String.h"
#include "reflection/MetaClassDescription_Typed.h"

struct lua_State;
class MetaClassDescription;

// A deferred call of a global script function by name, with copies of engine values as its arguments.
// Any thread builds one (the copies are made there) and hands it to QueueCallAndDelete; the main thread
// runs and deletes every queued call once per frame (CallQueued, from ScriptManager::Update).
class LuaCallback {
public:
    static constexpr char kMetaTypeName[] = "LuaCallback";
    struct Argument {
        void* mpData = nullptr;
        const MetaClassDescription* mpDescription = nullptr;
    };

    LuaCallback() = default;
    explicit LuaCallback(const String& function) : mFunction(function) {}
    // The name followed by the argument values, copied in order with their types' copy operations.
    template <class First, class... Rest>
    LuaCallback(const String& function, const First& first, const Rest&... rest) : mFunction(function) {
        AddTyped(first);
        (AddTyped(rest), ...);
    }
    ~LuaCallback();
    LuaCallback(const LuaCallback&) = delete;
    LuaCallback& operator=(const LuaCallback&) = delete;

    void SetFunction(const String& function) { mFunction = function; }
    const String& GetFunction() const { return mFunction; }
    // Copies the value into a buffer of the type's size and appends it.
    void AddArgument(const void* value, const MetaClassDescription* description);
    int GetArgumentCount() const { return mArgumentCount; }

    // Pushes every argument in order as a script value.
    void PushArguments(lua_State* L);
    // Calls the global function (raw lookup) with the arguments in a new script thread; nothing for an
    // empty name or a global that is not a function (0). L's stack is left as it was.
    int Execute(lua_State* L);

    // Takes ownership and appends the call to the queue. Any thread; never waits for script code.
    static void QueueCallAndDelete(LuaCallback* callback);
    // Runs and deletes the queued calls, in queueing order. Calls queued while they run (by a callback
    // or another thread) run in the same pass as further batches, up to kMaxBatchesPerPass batches; what
    // is queued after that waits for the next pass. Main thread.
    static void CallQueued(lua_State* L);
    // Deletes every queued call unrun.
    static void Shutdown();
    // Calls waiting in the queue (tests, diagnostics).
    static int GetQueuedCount();

    static constexpr int kMaxBatchesPerPass = 16;

private:
    template <class T>
    void AddTyped(const T& value) {
        AddArgument(&value, MetaClassDescription_Typed<T>::GetMetaClassDescription());
    }

    Argument& ArgumentAt(int i) {
        return i < kInlineArguments ? mInlineArguments[i] : mMoreArguments[static_cast<size_t>(i - kInlineArguments)];
    }
    bool IsInlineValue(const void* data) const {
        const auto* byte = static_cast<const unsigned char*>(data);
        return byte >= mInlineValues && byte < mInlineValues + kInlineValueBytes;
    }

    // Queued calls carry few and small arguments: the first one, and the values that fit in 32 bytes, live
    // in the callback itself, so that queueing a one-argument call makes one allocation instead of three.
    // The callback stays within the general heap's small blocks (112 bytes): thousands queued in a frame
    // are freed together, and larger blocks are merged and split again on every pass.
    static constexpr int kInlineArguments = 1;
    static constexpr size_t kInlineValueBytes = 32;
    static constexpr size_t kValueAlignment = alignof(std::max_align_t);

    String mFunction;
    int mArgumentCount = 0;
    // The arguments reached a script (tables may have been made for them).
    bool mbPushed = false;
    Argument mInlineArguments[kInlineArguments];
    std::vector<Argument> mMoreArguments;
    size_t mInlineValuesUsed = 0;
    alignas(kValueAlignment) unsigned char mInlineValues[kInlineValueBytes];
};
