// Reflected values in scripts: PushObject turns a value into the one Lua value that stands for it,
// ToMetaDescribedObject fills a value of a described type from a Lua argument.

#include <lua.hpp>

#include <cstring>

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "containers/ContainerInterface.h"
#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Vector.h"
#include "localization/LanguageResProxy.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// The descriptions the conversions compare against, fetched once. (Float ranges have no reflection
// record in this engine, so they never reach these conversions; PushRangeFloat/PopRangeFloat serve them.)
struct Known {
    const MetaClassDescription* mpInt = MetaClassDescription_Typed<int32_t>::GetMetaClassDescription();
    const MetaClassDescription* mpFloat = MetaClassDescription_Typed<float>::GetMetaClassDescription();
    const MetaClassDescription* mpBool = MetaClassDescription_Typed<bool>::GetMetaClassDescription();
    const MetaClassDescription* mpString = MetaClassDescription_Typed<String>::GetMetaClassDescription();
    const MetaClassDescription* mpLine = MetaClassDescription_Typed<LanguageResProxy>::GetMetaClassDescription();
    const MetaClassDescription* mpVector3 = MetaClassDescription_Typed<Vector3>::GetMetaClassDescription();
    const MetaClassDescription* mpVector2 = MetaClassDescription_Typed<Vector2>::GetMetaClassDescription();
    const MetaClassDescription* mpColor = MetaClassDescription_Typed<Color>::GetMetaClassDescription();
    const MetaClassDescription* mpPolar = MetaClassDescription_Typed<Polar>::GetMetaClassDescription();
    const MetaClassDescription* mpSymbol = MetaClassDescription_Typed<Symbol>::GetMetaClassDescription();
    const MetaClassDescription* mpPropertySet = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    const MetaClassDescription* mpInfo = MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription();
    const MetaClassDescription* mpContainer =
        MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    const MetaClassDescription* mpController =
        MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription();
    const MetaClassDescription* mpAnimOrChore = MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription();
    const MetaClassDescription* mpAnimation = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
    const MetaClassDescription* mpChore = MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
};

const Known& K() {
    static const Known known;
    return known;
}

// The handle's object, loaded on demand (its last-used frame stamped), or null.
void* LoadedObject(HandleObjectInfo* info) {
    if (!info) return nullptr;
    info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load());
    if (info->mpObject.load() == nullptr && info->mObjectName != Symbol()) info->EnsureIsLoaded();
    return info->mpObject.load();
}

// Whether a Handle<T> description names the resource type (by the handle's type name "Handle<T>").
bool HandleOfType(const MetaClassDescription* handleType, const MetaClassDescription* resource) {
    if (!handleType || !resource || !handleType->mpTypeName || !resource->mpTypeName) return false;
    const char* name = handleType->mpTypeName;
    const size_t length = std::strlen(resource->mpTypeName);
    return std::strncmp(name, "Handle<", 7) == 0 && std::strncmp(name + 7, resource->mpTypeName, length) == 0 &&
           std::strcmp(name + 7 + length, ">") == 0;
}

Ptr<ScriptObject> PushRecordOf(lua_State* L, void* object, const MetaClassDescription* type) {
    Ptr<ScriptObject> record = ScriptManager::RetrieveScriptObject(object, type);
    record->PushTable(L, false);
    return record;
}

bool ToText(void* object, const MetaClassDescription* type, String& out) {
    return PerformMetaOperation(object, type, nullptr, eMetaOpToString, nullptr, &out) == eMetaOpResultSuccess;
}

}  // namespace

Ptr<ScriptObject> ScriptManager::PushObject(lua_State* L, void* data, const MetaClassDescription* type) {
    lua_checkstack(L, 2);
    if (!data || !type) {
        lua_pushnil(L);
        return Ptr<ScriptObject>();
    }
    const Known& k = K();
    if (type == k.mpInt) {
        lua_pushinteger(L, *static_cast<const int32_t*>(data));
    } else if (type == k.mpFloat) {
        lua_pushnumber(L, *static_cast<const float*>(data));
    } else if (type == k.mpBool) {
        lua_pushboolean(L, *static_cast<const unsigned char*>(data) != 0);
    } else if (type == k.mpString) {
        const String& text = *static_cast<const String*>(data);
        lua_pushlstring(L, text.c_str(), text.size());
    } else if (type == k.mpLine) {
        // A line reference reaches scripts as the line's text, never as a table of its id.
        String text;
        if (!ToText(data, type, text)) text.clear();
        lua_pushlstring(L, text.c_str(), text.size());
    } else if (type == k.mpVector3) {
        PushVector3(L, *static_cast<const Vector3*>(data));
    } else if (type == k.mpVector2) {
        PushVector2(L, *static_cast<const Vector2*>(data));
    } else if (type == k.mpColor) {
        PushColor(L, *static_cast<const Color*>(data));
    } else if (type == k.mpPolar) {
        PushPolar(L, *static_cast<const Polar*>(data));
    } else if (type == k.mpController) {
        return PushRecordOf(L, data, type);
    } else if (type == k.mpAnimOrChore) {
        // The chore when it loads, else the animation; the animation is loaded either way.
        const auto* reference = static_cast<const AnimOrChore*>(data);
        HandleObjectInfo* animation = reference->mhAnim.GetHandleObjectInfo();
        HandleObjectInfo* chore = reference->mhChore.GetHandleObjectInfo();
        if (animation && !LoadedObject(animation)) animation = nullptr;
        if (chore && !LoadedObject(chore)) chore = nullptr;
        if (HandleObjectInfo* chosen = chore ? chore : animation) return PushRecordOf(L, chosen, k.mpInfo);
        lua_pushnil(L);
    } else if (type == k.mpPropertySet) {
        Handle<PropertySet> own = static_cast<const PropertySet*>(data)->GetHandle();
        if (HandleObjectInfo* info = own.GetHandleObjectInfo()) return PushRecordOf(L, info, k.mpInfo);
        lua_pushnil(L);
    } else if (type == k.mpSymbol) {
        PushSymbol(L, *static_cast<const Symbol*>(data));
    } else if (type->mClassFlags & eClassFlagContainer) {
        void* base = type->CastToBase(data, k.mpContainer);
        if (!base) {
            lua_pushnil(L);
            return Ptr<ScriptObject>();
        }
        Ptr<ScriptObject> record = PushRecordOf(L, base, k.mpContainer);
        record->SetTableToGarbageCollect(L, true);
        return record;
    } else if (type->mClassFlags & eClassFlagScriptEnum) {
        const String& text = *static_cast<const String*>(data);
        lua_pushlstring(L, text.c_str(), text.size());
    } else if (type->mClassFlags & eClassFlagEnumWrapper) {
        int32_t value;
        std::memcpy(&value, data, sizeof value);
        lua_pushinteger(L, value);
    } else if (type->mClassFlags & eClassFlagHandle) {
        HandleObjectInfo* info = static_cast<const HandleBase*>(data)->GetHandleObjectInfo();
        if (info && LoadedObject(info)) return PushRecordOf(L, info, k.mpInfo);
        lua_pushnil(L);
    } else {
        return PushRecordOf(L, data, type);
    }
    return Ptr<ScriptObject>();
}

bool ScriptManager::ToMetaDescribedObject(lua_State* L, int index, void* out, const MetaClassDescription* type) {
    if (!out || !type) return false;
    index = lua_absindex(L, index);
    const Known& k = K();
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        if (type != k.mpBool) return false;
        *static_cast<bool*>(out) = lua_toboolean(L, index) != 0;
        return true;
    case LUA_TNUMBER: {
        const double number = lua_tonumberx(L, index, nullptr);
        if (type == k.mpFloat) {
            *static_cast<float*>(out) = static_cast<float>(number);
        } else if (type == k.mpInt) {
            *static_cast<int32_t*>(out) = NumberToInt32(number);
        } else if (type == k.mpString) {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            *static_cast<String*>(out) = String(text, static_cast<String::size_type>(length));
        } else if (type->mClassFlags & eClassFlagEnumWrapper) {
            const int32_t value = NumberToInt32(number);
            const MetaMemberDescription* first = type->mpFirstMember;
            bool listed = false;
            for (const MetaEnumDescription* e = first ? first->mpValues : nullptr; e && !listed; e = e->mpNext)
                listed = e->mValue == value;
            if (!listed) return false;
            std::memcpy(out, &value, sizeof value);
        } else {
            return false;
        }
        return true;
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        String parsed(text, static_cast<String::size_type>(length));
        if (type == k.mpString) {
            // A text into a text is the text itself (String declares no from-string operation).
            *static_cast<String*>(out) = parsed;
            return true;
        }
        return PerformMetaOperation(out, type, nullptr, eMetaOpFromString, nullptr, &parsed) == eMetaOpResultSuccess;
    }
    case LUA_TTABLE: {
        if (!IsScriptObject(L, index)) {
            if (type == k.mpVector3) {
                const Vector3* v = GetVector3(L, index);
                if (!v) return false;
                *static_cast<Vector3*>(out) = *v;
                return true;
            }
            if (type == k.mpVector2) return PopVector2(L, index, *static_cast<Vector2*>(out));
            if (type == k.mpColor) return PopColor(L, index, *static_cast<Color*>(out));
            if (type == k.mpPolar) return PopPolar(L, index, *static_cast<Polar*>(out));
            return false;
        }
        Ptr<ScriptObject> record = GetScriptObject(L, index, true);
        ScriptObject* bound = record.get();
        if (!bound || !bound->mpObject || !bound->mpType) return false;
        if (bound->mpType == type) {
            if (bound->mpObject == out) return true;
            // The old value goes first, as for any copy into a constructed value.
            type->Destroy(out);
            type->CopyConstruct(out, bound->mpObject);
            return true;
        }
        auto* info = bound->mpType == k.mpInfo ? static_cast<HandleObjectInfo*>(bound->mpObject) : nullptr;
        if ((type->mClassFlags & eClassFlagHandle) && info) {
            // A handle of another resource type would let its object be used as the wrong type.
            if (!HandleOfType(type, info->mpClassDescription)) return false;
            static_cast<HandleBase*>(out)->SetObject(info);
            return true;
        }
        if (type == k.mpAnimOrChore && info) {
            auto* reference = static_cast<AnimOrChore*>(out);
            if (info->mpClassDescription == k.mpAnimation) {
                reference->SetAnimation(Handle<Animation>(info));
                return true;
            }
            if (info->mpClassDescription == k.mpChore) {
                reference->SetChore(Handle<Chore>(info));
                return true;
            }
            return false;
        }
        if (type == k.mpString) {
            String text;
            if (!ToText(bound->mpObject, bound->mpType, text)) return false;
            *static_cast<String*>(out) = text;
            return true;
        }
        if (info && info->mpClassDescription == type) {
            void* loaded = LoadedObject(info);
            if (!loaded) return false;
            type->Destroy(out);
            type->CopyConstruct(out, loaded);
            return true;
        }
        return false;
    }
    case LUA_TUSERDATA:
        if (IsVector3(L, index)) {
            if (type != k.mpVector3) return false;
            *static_cast<Vector3*>(out) = *GetVector3(L, index);
            return true;
        }
        if (IsSymbol(L, index)) {
            if (type != k.mpSymbol) return false;
            *static_cast<Symbol*>(out) = PopSymbol(L, index);
            return true;
        }
        return false;
    default:
        return false;
    }
}
