#pragma once

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Callbacks.h"

struct lua_State;
class PropertySet;

// A callback-list function object that calls a script function (held by registry reference) on the
// engine's Lua state, with the call's value as its one argument, in a new script thread. Every live
// object is in one list so that script shutdown can release them all. Main thread only.
class LUAFunction : public FunctionBase {
public:
    LUAFunction();
    explicit LUAFunction(const String& name);
    // References the value at index of the engine's state, or of L.
    explicit LUAFunction(int index);
    LUAFunction(lua_State* L, int index);
    // Releases the registry reference (when a state exists) and leaves the list.
    ~LUAFunction() override;

    // Releases any held function; then references the global of that name (nothing for "" or a
    // missing global).
    virtual void SetLuaFunction(const String& name);
    virtual void SetLuaFunction(lua_State* L, int index);
    // Releases the registry reference.
    virtual void Clear();

    bool Equals(const FunctionBase& other) const override;
    const MetaClassDescription* GetArg1MetaClassDescription() const override;
    void Call(void* value, const MetaClassDescription* type) override;

    bool HasFunction() const { return mFunctionRef != -1; }
    // Whether the last SetLuaFunction was refused its reference by the script memory budget (the script
    // function that asked raises "not enough memory" once it returns).
    bool IsRefused() const { return mbRefused; }
    int GetFunctionRef() const { return mFunctionRef; }

    // Calls Clear on every live object, head first, reading each successor before the call (key
    // callbacks delete themselves during Clear).
    static void ClearLuaFunctions();
    static int GetLiveCount();
    // Installs the hooks through which callback lists make script function objects and property sets
    // detach their key callbacks.
    static void InstallHooks();

protected:
    void ReleaseReference();

    int mFunctionRef = -1;
    bool mbRefused = false;

private:
    LUAFunction* mpPrevFunction = nullptr;
    LUAFunction* mpNextFunction = nullptr;
};

// A script function watching one key of one property set: each change of the key calls it with the key
// and the value the set holds at the time of the call.
class LUAPropertyKeyCallback : public LUAFunction {
public:
    LUAPropertyKeyCallback() = default;
    ~LUAPropertyKeyCallback() override;

    // Stores the set, marks it watched by script key callbacks and enters the key-callback list. Once.
    void SetProps(PropertySet* props);
    PropertySet* GetProps() const { return mpProps; }
    bool IsListed() const { return mbListed; }

    // Releases the function, then removes this callback from its set (which deletes it): the last use.
    void Clear() override;
    bool Equals(const FunctionBase& other) const override;
    const MetaClassDescription* GetArg1MetaClassDescription() const override { return mpArg1Description; }
    void Call(void* value, const MetaClassDescription* type) override;

    // Detaches every key callback of the set (they stay alive) and clears the set's watched flag. The
    // set calls it when it is cleared or destroyed.
    static void ClearPropertyReference(PropertySet* props);

    Symbol mKey;
    const MetaClassDescription* mpArg1Description = nullptr;

private:
    void Unlink();

    PropertySet* mpProps = nullptr;  // not owned, not counted
    bool mbListed = false;
    LUAPropertyKeyCallback* mpPrevKey = nullptr;
    LUAPropertyKeyCallback* mpNextKey = nullptr;
};
