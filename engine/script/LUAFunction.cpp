#include "script/LUAFunction.h"

#include <lua.hpp>

#include "containers/ContainerInterface.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {
LUAFunction* sHead = nullptr;
LUAFunction* sTail = nullptr;
int sCount = 0;
LUAPropertyKeyCallback* sKeyHead = nullptr;
LUAPropertyKeyCallback* sKeyTail = nullptr;

// Whether a record is bound now to the object a push of (value, type) reaches (a container's record is
// bound to its container interface).
bool IsBound(void* value, const MetaClassDescription* type) {
    if (type->mClassFlags & eClassFlagContainer)
        value = type->CastToBase(value, MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription());
    Ptr<ScriptObject> found = ScriptObject::FindScriptObject(value);
    return found && found->mpObject == value;
}

// Pushes the referenced value on L; false (nothing pushed) without a state or a reference.
bool PushReferenced(lua_State* L, int ref) {
    if (L == nullptr || ref == -1) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    return true;
}

void DetachSetHook(PropertySet* props) { LUAPropertyKeyCallback::ClearPropertyReference(props); }
// A callback whose reference the memory budget refused is not made (the script function raises).
FunctionBase* MakeByName(const String& name) {
    auto* function = new LUAFunction(name);
    if (function->IsRefused()) {
        delete function;
        return nullptr;
    }
    return function;
}
FunctionBase* MakeByStack(lua_State* L, int index) { return new LUAFunction(L, index); }
FunctionBase* MakeByIndex(int index) { return new LUAFunction(index); }
}  // namespace

void LUAFunction::InstallHooks() {
    PropertySet::spReleaseScriptReferences = &DetachSetHook;
    CallbacksBase::smLuaFunctionMakers = {&MakeByName, &MakeByStack, &MakeByIndex};
}

LUAFunction::LUAFunction() {
    mpPrevFunction = sTail;
    if (sTail) sTail->mpNextFunction = this;
    else sHead = this;
    sTail = this;
    ++sCount;
    InstallHooks();
}

LUAFunction::LUAFunction(const String& name) : LUAFunction() { SetLuaFunction(name); }

LUAFunction::LUAFunction(int index) : LUAFunction() {
    if (lua_State* L = ScriptManager::GetState()) SetLuaFunction(L, index);
}

LUAFunction::LUAFunction(lua_State* L, int index) : LUAFunction() { SetLuaFunction(L, index); }

LUAFunction::~LUAFunction() {
    ReleaseReference();
    if (mpPrevFunction) mpPrevFunction->mpNextFunction = mpNextFunction;
    else sHead = mpNextFunction;
    if (mpNextFunction) mpNextFunction->mpPrevFunction = mpPrevFunction;
    else sTail = mpPrevFunction;
    --sCount;
}

void LUAFunction::ReleaseReference() {
    if (mFunctionRef != -1) {
        if (lua_State* L = ScriptManager::GetState()) luaL_unref(L, LUA_REGISTRYINDEX, mFunctionRef);
    }
    mFunctionRef = -1;
}

// References are made in a protected call (ScriptManager::ReferenceProtected): a by-name callback is
// referenced on the engine's state while the script that asks for it runs on its own coroutine.
void LUAFunction::SetLuaFunction(const String& name) {
    ReleaseReference();
    mbRefused = false;
    if (name.empty() || ScriptManager::GetState() == nullptr) return;
    bool isFunction = false;
    mbRefused = !ScriptManager::ReferenceGlobalProtected(name, mFunctionRef, isFunction);
    if (mbRefused) mFunctionRef = -1;
}

void LUAFunction::SetLuaFunction(lua_State* L, int index) {
    ReleaseReference();
    mbRefused = false;
    if (L == nullptr) return;
    mbRefused = !ScriptManager::ReferenceProtected(L, index, mFunctionRef);
    if (mbRefused) mFunctionRef = -1;
}

void LUAFunction::Clear() { ReleaseReference(); }

bool LUAFunction::Equals(const FunctionBase& other) const {
    const LUAFunction* lua = dynamic_cast<const LUAFunction*>(&other);
    if (lua == nullptr) return false;
    if (lua->mFunctionRef == mFunctionRef) return true;
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr || mFunctionRef == -1 || lua->mFunctionRef == -1) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mFunctionRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, lua->mFunctionRef);
    const bool equal = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return equal;
}

// Script function objects have no reflection record.
const MetaClassDescription* LUAFunction::GetArg1MetaClassDescription() const { return nullptr; }

// A callback's arguments go on the engine's state outside a protected call (a script may be running on a
// coroutine when its call delivers one): they are never refused (ScriptLimits::Unrefused), and the run
// that follows, or the next script function's door, sees what they hold.
void LUAFunction::Call(void* value, const MetaClassDescription* type) {
    lua_State* L = ScriptManager::GetState();
    const int top = L ? lua_gettop(L) : 0;
    int index = 0;
    bool madeHere = false;
    {
        const ScriptLimits::Unrefused pushes;
        if (!PushReferenced(L, mFunctionRef)) return;
        index = lua_gettop(L);
        // The value is the caller's and is known to live only for the call (often a temporary): a table
        // made for it here lets go of it when the call returns, so a script that keeps it finds no object
        // instead of the freed value. A table bound before the call is managed by whoever bound it.
        if (value != nullptr && type != nullptr) {
            const bool boundBefore = IsBound(value, type);
            Ptr<ScriptObject> record = ScriptManager::PushObject(L, value, type);
            madeHere = record && !boundBefore;
        } else {
            lua_pushnil(L);
        }
    }
    ScriptManager::Execute(L, index);
    lua_settop(L, top);
    if (madeHere) ScriptManager::UnbindScriptObjectsOf(value, type);
}

void LUAFunction::ClearLuaFunctions() {
    for (LUAFunction* function = sHead; function != nullptr;) {
        LUAFunction* next = function->mpNextFunction;
        function->Clear();
        function = next;
    }
}

int LUAFunction::GetLiveCount() { return sCount; }

LUAPropertyKeyCallback::~LUAPropertyKeyCallback() { Unlink(); }

void LUAPropertyKeyCallback::Unlink() {
    if (!mbListed) return;
    if (mpPrevKey) mpPrevKey->mpNextKey = mpNextKey;
    else sKeyHead = mpNextKey;
    if (mpNextKey) mpNextKey->mpPrevKey = mpPrevKey;
    else sKeyTail = mpPrevKey;
    mpPrevKey = mpNextKey = nullptr;
    mbListed = false;
}

void LUAPropertyKeyCallback::SetProps(PropertySet* props) {
    if (props == nullptr) return;
    Unlink();
    mpProps = props;
    props->mPropertyFlags.mFlags |= static_cast<int32_t>(PropertySet::eScriptReferenced);
    mpPrevKey = sKeyTail;
    if (sKeyTail) sKeyTail->mpNextKey = this;
    else sKeyHead = this;
    sKeyTail = this;
    mbListed = true;
}

void LUAPropertyKeyCallback::Clear() {
    ReleaseReference();
    // Removing deletes the set's equal callback, normally this one: nothing may touch it afterwards.
    if (PropertySet* props = mpProps) props->RemoveCallbackBase(mKey, this);
}

bool LUAPropertyKeyCallback::Equals(const FunctionBase& other) const {
    const LUAPropertyKeyCallback* key = dynamic_cast<const LUAPropertyKeyCallback*>(&other);
    if (key == nullptr || key->mKey != mKey || key->mpProps != mpProps) return false;
    return LUAFunction::Equals(other);
}

void LUAPropertyKeyCallback::Call(void*, const MetaClassDescription*) {
    lua_State* L = ScriptManager::GetState();
    const int top = L ? lua_gettop(L) : 0;
    int index = 0;
    Symbol key = mKey;
    {
        const ScriptLimits::Unrefused pushes;
        if (!PushReferenced(L, mFunctionRef)) return;
        index = lua_gettop(L);
        {
            Ptr<ScriptObject> record = ScriptManager::PushObject(L, &key);
        }
        if (mpProps) ScriptManager::PushPropertyValue(L, mpProps->GetHandle(), mKey, true);
        else lua_pushnil(L);
    }
    ScriptManager::Execute(L, index);
    lua_settop(L, top);
}

void LUAPropertyKeyCallback::ClearPropertyReference(PropertySet* props) {
    if (props == nullptr) return;
    props->mPropertyFlags.mFlags &= ~static_cast<int32_t>(PropertySet::eScriptReferenced);
    for (LUAPropertyKeyCallback* callback = sKeyHead; callback != nullptr;) {
        LUAPropertyKeyCallback* next = callback->mpNextKey;
        if (callback->mpProps == props) {
            callback->mpProps = nullptr;
            callback->Unlink();
        }
        callback = next;
    }
}
