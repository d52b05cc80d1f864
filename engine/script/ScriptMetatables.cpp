// The metamethods of engine values in scripts: vectors, symbols, script-object tables and containers.

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "containers/ContainerInterface.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptStoredValues.h"
#include "script/ScriptUserdata.h"

namespace {

// The three floats of a Vector3 userdata, or null for any other value.
float* VectorData(lua_State* L, int index) {
    return static_cast<float*>(ToScriptUserdata(L, index, ScriptUserdataKind::eVector3, 3 * sizeof(float)));
}

// A vector operand, or a Lua argument error naming its position (raised with nothing owned).
Vector3 CheckVector(lua_State* L, int arg) {
    const Vector3* v = ScriptManager::GetVector3(L, arg);
    if (!v) {
        lua_pushfstring(L, "%s expected, got %s", "Vector3", luaL_typename(L, arg));
        luaL_argerror(L, arg, lua_tostring(L, -1));  // does not return
    }
    return v ? *v : Vector3(0, 0, 0);
}

// The component named by a one-character key "x", "y" or "z", else -1.
int Component(lua_State* L, int key) {
    size_t length = 0;
    const char* text = lua_type(L, key) == LUA_TSTRING ? lua_tolstring(L, key, &length) : nullptr;
    if (!text || length != 1 || text[0] < 'x' || text[0] > 'z') return -1;
    return text[0] - 'x';
}

int VectorIndex(lua_State* L) {
    const int c = Component(L, 2);
    const float* data = VectorData(L, 1);
    if (!data || c < 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, data[c]);
    return 1;
}

int VectorNewIndex(lua_State* L) {
    const int c = Component(L, 2);
    float* data = VectorData(L, 1);
    if (data && c >= 0) data[c] = static_cast<float>(lua_tonumberx(L, 3, nullptr));
    return 0;
}

int VectorAdd(lua_State* L) {
    const Vector3 a = CheckVector(L, 1);
    const Vector3 b = CheckVector(L, 2);
    ScriptManager::PushVector3(L, Vector3(a.x + b.x, a.y + b.y, a.z + b.z));
    return 1;
}

int VectorSub(lua_State* L) {
    const Vector3 a = CheckVector(L, 1);
    const Vector3 b = CheckVector(L, 2);
    ScriptManager::PushVector3(L, Vector3(a.x - b.x, a.y - b.y, a.z - b.z));
    return 1;
}

int VectorMul(lua_State* L) {
    if (lua_isnumber(L, 1)) {
        const float s = static_cast<float>(lua_tonumberx(L, 1, nullptr));
        const Vector3 b = CheckVector(L, 2);
        ScriptManager::PushVector3(L, Vector3(b.x * s, b.y * s, b.z * s));
    } else if (lua_isnumber(L, 2)) {
        const float s = static_cast<float>(lua_tonumberx(L, 2, nullptr));
        const Vector3 a = CheckVector(L, 1);
        ScriptManager::PushVector3(L, Vector3(a.x * s, a.y * s, a.z * s));
    } else {
        const Vector3 a = CheckVector(L, 1);
        const Vector3 b = CheckVector(L, 2);
        const float dot = a.z * b.z + (a.y * b.y + a.x * b.x);
        lua_pushnumber(L, dot);
    }
    return 1;
}

int VectorUnm(lua_State* L) {
    const Vector3 v = CheckVector(L, 1);
    ScriptManager::PushVector3(L, Vector3(-v.x, -v.y, -v.z));
    return 1;
}

int VectorEq(lua_State* L) {
    bool equal = false;
    const float* a = VectorData(L, 1);
    const float* b = VectorData(L, 2);
    if (a && b) {
        const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        equal = dz * dz + (dy * dy + dx * dx) < 1e-8f;
    }
    lua_pushboolean(L, equal);
    return 1;
}

int VectorToString(lua_State* L) {
    const float* data = VectorData(L, 1);
    if (!data) return 0;
    const String text = Vector3(data[0], data[1], data[2]).ToString();
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int SymbolEqual(lua_State* L) {
    lua_pushboolean(L, ScriptManager::PopSymbol(L, 1) == ScriptManager::PopSymbol(L, 2));
    return 1;
}

int SymbolConcat(lua_State* L) {
    luaL_checktype(L, 2, LUA_TSTRING);
    const Symbol joined = ScriptManager::PopSymbol(L, 1).AsConcat(lua_tostring(L, 2));
    ScriptManager::PushSymbol(L, joined);
    return 1;
}

int SymbolToString(lua_State* L) {
    ScriptManager::PopSymbol(L, 1);
    // The engine keeps no table of symbol texts (Symbol::LoadSymbolMap does nothing), so the name text
    // between the quotation marks is empty.
    const String text("symbol: \"\"");
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int ScriptObjectToString(lua_State* L) {
    if (!ScriptManager::IsScriptObject(L, 1)) return 0;
    String text("unknown script object");
    {
        Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, true);
        if (record && record->mpObject && record->mpType) {
            String name;
            PerformMetaOperation(record->mpObject, record->mpType, nullptr, eMetaOpGetObjectName, nullptr, &name);
            text = name;
        }
    }
    const String quoted = String("\"") + text + "\"";
    lua_pushlstring(L, quoted.c_str(), quoted.size());
    return 1;
}

// The container behind a script-object table, or null (with no record or no bound container). A record
// whose container has gone (unbound) is reported. `record` receives the record when asked.
ContainerInterface* ContainerOf(lua_State* L, int index, bool& isContainerRecord, Ptr<ScriptObject>* record = nullptr) {
    isContainerRecord = false;
    Ptr<ScriptObject> found = ScriptManager::GetScriptObject(L, index, false);
    if (!found) return nullptr;
    const MetaClassDescription* containerType =
        MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    if (found->mpType != containerType && found->mpType != nullptr) return nullptr;
    isContainerRecord = found->mpType == containerType || found->mpObject == nullptr;
    if (!found->mpObject) ScriptManager::ReportScriptError();
    auto* container = static_cast<ContainerInterface*>(found->mpObject);
    if (record) *record = found;
    return container;
}

int ContainerIndex(lua_State* L) {
    bool isContainer = false;
    Ptr<ScriptObject> record;
    ContainerInterface* container = ContainerOf(L, 1, isContainer, &record);
    if (!isContainer) return 0;
    if (!container) {
        lua_pushnil(L);
        return 1;
    }
    int index = -1;
    if (lua_type(L, 2) == LUA_TSTRING) {
        const char* key = lua_tostring(L, 2);
        if (std::strcmp(key, "size") == 0) {
            lua_pushcfunction(L, &ScriptLimits::Entered<&ScriptManager::ContainerSize>);
            return 1;
        }
        if (std::strcmp(key, "insert") == 0) {
            lua_pushcfunction(L, &ScriptLimits::Entered<&ScriptManager::ContainerInsert>);
            return 1;
        }
        if (std::strcmp(key, "iterator") == 0) {
            lua_pushcfunction(L, &ScriptLimits::Entered<&ScriptManager::ContainerIteratorFactory>);
            return 1;
        }
        if (container->KeyedContainer()) {
            const MetaClassDescription* keyType = container->GetContainerKeyClassDescription();
            if (keyType == MetaClassDescription_Typed<String>::GetMetaClassDescription()) {
                const int count = container->GetNumberOfElements();
                for (int i = 0; i < count && index < 0; ++i) {
                    const auto* k = static_cast<const String*>(container->GetKey(i));
                    if (k && *k == String(key)) index = i;
                }
            }
        } else {
            index = ScriptManager::NumberToInt32(static_cast<float>(lua_tonumberx(L, 2, nullptr)));
        }
    } else {
        const float number = static_cast<float>(lua_tonumberx(L, 2, nullptr));
        index = ScriptManager::NumberToInt32(number);
    }
    if (index < 0 || index >= container->GetNumberOfElements()) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushContainedObject(L, record.get(), container->GetElement(index),
                                       container->GetContainerDataClassDescription());
    return 1;
}

// The property-set handle behind a script-object table, or null.
HandleObjectInfo* SetInfoOf(lua_State* L) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, false);
    if (record && !record->mpObject) ScriptManager::ReportScriptError();  // the set has gone
    if (!record || record->mpType != MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription())
        return nullptr;
    auto* info = static_cast<HandleObjectInfo*>(record->mpObject);
    return info && info->mpClassDescription == MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()
               ? info
               : nullptr;
}

int PropertySetIndex(lua_State* L) {
    HandleObjectInfo* info = SetInfoOf(L);
    if (!info) return 0;
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    if (key == Symbol()) return 0;
    {
        Handle<PropertySet> handle;
        handle.SetObject(info);
        ScriptManager::PushPropertyValue(L, handle, key, true);
    }
    return 1;
}

int PropertySetNewIndex(lua_State* L) {
    HandleObjectInfo* info = SetInfoOf(L);
    if (!info) return 0;
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    if (key == Symbol()) return 0;
    {
        Handle<PropertySet> handle;
        handle.SetObject(info);
        ScriptManager::SetPropertyValue(L, handle, key, 3);
    }
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

// The agent behind an agent's table, or null.
Ptr<Agent> AgentOfTable(lua_State* L) {
    if (!lua_istable(L, 1)) return Ptr<Agent>();
    return ScriptManager::GetAgentObject(L, 1);
}

int AgentIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    Ptr<Agent> agent = AgentOfTable(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Handle<PropertySet> props = agent->mhAgentProps;
    size_t length = 0;
    const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    if (text != nullptr && length == 6 && std::memcmp(text, "mProps", 6) == 0) {
        // Stored in the table, so that later reads find it without the metamethod.
        ScriptManager::PushHandle(L, props);
        if (lua_gettop(L) == 2) lua_pushnil(L);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
        return 1;
    }
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    PropertySet* set = props.GetObject();
    if (set == nullptr || !set->ExistKey(key, true)) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushPropertyValue(L, props, key, true);
    return 1;
}

int AgentNewIndex(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present) {
        lua_rawset(L, 1);
        return 0;
    }
    bool stored = false;
    {
        Ptr<Agent> agent = AgentOfTable(L);
        if (!agent) return 0;
        Handle<PropertySet> props = agent->mhAgentProps;
        PropertySet* set = props.GetObject();
        const Symbol key = lua_type(L, 2) == LUA_TSTRING || ScriptManager::IsSymbol(L, 2)
                               ? ScriptManager::PopSymbol(L, 2)
                               : Symbol();
        if (set != nullptr && key != Symbol() && set->ExistKey(key, true)) {
            ScriptManager::SetPropertyValue(L, props, key, 3);
            stored = true;
        }
    }
    // A refused store raises once the agent and its set's handle are let go.
    if (stored) return ScriptStoredValues::RaiseIfRefused(L, 0);
    lua_rawset(L, 1);
    return 0;
}

int ContainerNewIndex(lua_State*) {
    return 0;
}

// The iteration state behind an iterator userdata (the userdata holds a pointer to it; null once freed),
// or null for any other value.
ContainerInterface::Iterator** IterationSlot(lua_State* L, int index) {
    return static_cast<ContainerInterface::Iterator**>(ToScriptUserdata(
        L, index, ScriptUserdataKind::eContainerIteration, sizeof(ContainerInterface::Iterator*)));
}

// An iteration a script runs, and the container it walks.
struct ScriptIteration : ContainerInterface::Iterator {
    const ContainerInterface* mpContainer = nullptr;
};

// The slots of the iterator userdata alive now, by the container they walk: an edit of the container ends
// them (its nodes may go), so a loop that edits what it walks stops instead of reading freed nodes.
std::unordered_multimap<const ContainerInterface*, ContainerInterface::Iterator**>& LiveIterations() {
    static std::unordered_multimap<const ContainerInterface*, ContainerInterface::Iterator**> live;
    return live;
}

void FreeIteration(ContainerInterface::Iterator** slot) {
    if (!slot || !*slot) return;
    auto* it = static_cast<ScriptIteration*>(*slot);
    *slot = nullptr;
    auto& live = LiveIterations();
    for (auto [at, end] = live.equal_range(it->mpContainer); at != end; ++at) {
        if (at->second == slot) {
            live.erase(at);
            break;
        }
    }
    if (it->mpDestroyFn) it->mpDestroyFn(it->mpState);
    delete it;
}

int ContainerIteratorGC(lua_State* L) {
    FreeIteration(IterationSlot(L, 1));
    return 0;
}

// The generic-for step: key (keyed containers) and element, or nothing when the iteration has ended.
int ContainerIterator(lua_State* L) {
    bool isContainer = false;
    Ptr<ScriptObject> record;
    ContainerInterface* container = ContainerOf(L, lua_upvalueindex(1), isContainer, &record);
    ContainerInterface::Iterator** slot = IterationSlot(L, lua_upvalueindex(2));
    if (!container || !slot || !*slot || container->IsIterationFinished(*slot)) return 0;
    int pushed = 0;
    if (container->KeyedContainer()) {
        ScriptManager::PushContainedObject(L, record.get(), container->GetIteratedKey(*slot),
                                           container->GetContainerKeyClassDescription());
        ++pushed;
    }
    // An element that yields nothing reads as nil, so the loop variables keep their places.
    ScriptManager::PushContainedObject(L, record.get(), container->GetIteratedElement(*slot),
                                       container->GetContainerDataClassDescription());
    ++pushed;
    container->AdvanceIteration(*slot);
    return pushed;
}

void NewMetatable(lua_State* L, const char* name, std::initializer_list<luaL_Reg> entries) {
    luaL_newmetatable(L, name);
    for (const luaL_Reg& entry : entries) {
        lua_pushcfunction(L, entry.func);
        lua_setfield(L, -2, entry.name);
    }
    lua_pop(L, 1);
}

}  // namespace

int ScriptManager::ContainerSize(lua_State* L) {
    bool isContainer = false;
    ContainerInterface* container = ContainerOf(L, 1, isContainer);
    if (!isContainer) return 0;
    if (!container) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, container->GetNumberOfElements());
    return 1;
}

namespace {

// A default-constructed value of the type in its own block, destroyed and freed with the object.
class Temporary {
public:
    explicit Temporary(const MetaClassDescription* type) : mpType(type) {
        if (type) {
            mpData = ::operator new(type->mClassSize);
            type->Construct(mpData);
        }
    }
    ~Temporary() {
        if (mpData) {
            mpType->Destroy(mpData);
            ::operator delete(mpData);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    void* Get() const { return mpData; }

private:
    const MetaClassDescription* mpType;
    void* mpData = nullptr;
};

}  // namespace

void ScriptManager::LuaHelperContainerModify(lua_State* L, int containerIndex, int index, int value, int key) {
    bool isContainer = false;
    ContainerInterface* container = ContainerOf(L, containerIndex, isContainer);
    if (!container) return;
    const MetaClassDescription* elementType = container->GetContainerDataClassDescription();
    const MetaClassDescription* keyType = container->GetContainerKeyClassDescription();
    Temporary keyValue(key != -1 && keyType ? keyType : nullptr);
    const void* keyData = nullptr;
    if (key != -1) {
        if (keyType) {
            if (ToMetaDescribedObject(L, key, keyValue.Get(), keyType))
                keyData = keyValue.Get();
            else
                ReportScriptError();
        } else if (index == -1 && lua_type(L, key) == LUA_TNUMBER) {
            index = key;
        } else {
            ReportScriptError();
        }
    }
    const bool hasValue = value != -1 && !lua_isnoneornil(L, value);
    Temporary element(hasValue ? elementType : nullptr);
    if (hasValue && !ToMetaDescribedObject(L, value, element.Get(), elementType)) {
        ReportScriptError();
        return;
    }
    // What the element holds is charged to the script memory budget: to the set's key that holds the
    // container (bounded per value and per set), or loose. A replaced element gives its bytes back.
    const int count = container->GetNumberOfElements();
    const int at = index == -1 ? count : NumberToInt32(lua_tonumberx(L, index, nullptr));
    const bool replaces = index != -1 && at >= 0 && at < count;
    const bool adds = index == -1 || (at == count && !keyData);
    int64_t bytes = ScriptStoredValues::Measure(element.Get(), elementType, ScriptStoredValues::kMaxValueBytes) +
                    ScriptStoredValues::Measure(keyData, keyType, ScriptStoredValues::kMaxValueBytes);
    if (replaces) bytes -= ScriptStoredValues::Measure(container->GetElement(at), elementType, ScriptStoredValues::kMaxValueBytes);
    PropertySet* holder = nullptr;
    PropertySet::KeyInfo* holding = ScriptStoredValues::KeyOfContainer(L, containerIndex, container, holder);
    if ((adds || replaces) && bytes > 0 && !ScriptStoredValues::Charge(holder, holding, bytes)) return;
    if (replaces && bytes < 0 && holding != nullptr)
        holding->SetScriptBytes(static_cast<uint32_t>(std::max<int64_t>(0, holding->GetScriptBytes() + bytes)));
    // Every edit may move or destroy elements (an array grows into new storage, a replaced element is
    // destroyed): the tables bound to elements let go before the container changes.
    if (index == -1) {
        UnbindContainerElements(container);
        container->AddElement(count, keyData, element.Get(), elementType);
        return;
    }
    if (replaces) {
        UnbindContainerElements(container);
        container->SetElement(at, keyData, element.Get(), elementType);
    } else if (adds) {
        UnbindContainerElements(container);
        container->AddElement(at, nullptr, element.Get(), elementType);
    } else {
        ReportScriptError();
    }
}

void ScriptManager::UnbindContainerElements(ContainerInterface* container) {
    auto& live = LiveIterations();
    for (auto at = live.find(container); at != live.end(); at = live.find(container)) FreeIteration(at->second);
    ScriptObject::UnbindContents(container, MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription());
}

void ScriptManager::UnbindScriptObjectsOf(void* value, const MetaClassDescription* type) {
    ScriptObject::UnbindValue(value, type);
}

Ptr<ScriptObject> ScriptManager::PushContainedObject(lua_State* L, const ScriptObject* owner, void* data,
                                                     const MetaClassDescription* type) {
    Ptr<ScriptObject> record = PushObject(L, data, type);
    // Handles and property sets push the record of their handle, which is no part of the owner.
    if (record && owner && record->mpType != MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription())
        record->AnchorTo(*owner);
    return record;
}

int ScriptManager::ContainerInsert(lua_State* L) {
    {
        bool isContainer = false;
        Ptr<ScriptObject> record;
        ContainerInterface* container = ContainerOf(L, 1, isContainer, &record);
        if (!container) return 0;
        const int before = container->GetNumberOfElements();
        if (container->KeyedContainer())
            LuaHelperContainerModify(L, 1, -1, 3, 2);
        else
            LuaHelperContainerModify(L, 1, -1, 2, -1);
        if (container->GetNumberOfElements() != before)
            PushContainedObject(L, record.get(), container->GetElement(before), container->GetContainerDataClassDescription());
        else
            lua_pushnil(L);
    }
    // A refused element raises once the record is let go.
    return ScriptStoredValues::RaiseIfRefused(L, 1);
}

int ScriptManager::ContainerIteratorFactory(lua_State* L) {
    bool isContainer = false;
    ContainerInterface* container = ContainerOf(L, 1, isContainer);
    if (!container) return 0;
    lua_checkstack(L, 4);
    lua_pushvalue(L, 1);
    auto** slot = static_cast<ContainerInterface::Iterator**>(
        NewScriptUserdata(L, ScriptUserdataKind::eContainerIteration, sizeof(ContainerInterface::Iterator*)));
    luaL_setmetatable(L, "ContainerIteratorMetaTable");
    auto* iteration = new ScriptIteration();
    iteration->mpContainer = container;
    *slot = iteration;
    LiveIterations().emplace(container, slot);
    container->ResetIteration(*slot);
    lua_pushcclosure(L, &ScriptLimits::Entered<&ContainerIterator>, 2);
    return 1;
}

void ScriptManager::FillValueMetatables(lua_State* L) {
    NewMetatable(L, "Vector3",
                 {{"__index", &ScriptLimits::Entered<&VectorIndex>},
                  {"__newindex", &ScriptLimits::Entered<&VectorNewIndex>},
                  {"__add", &ScriptLimits::Entered<&VectorAdd>},
                  {"__sub", &ScriptLimits::Entered<&VectorSub>},
                  {"__mul", &ScriptLimits::Entered<&VectorMul>},
                  {"__unm", &ScriptLimits::Entered<&VectorUnm>},
                  {"__eq", &ScriptLimits::Entered<&VectorEq>},
                  {"__tostring", &ScriptLimits::Entered<&VectorToString>}});
    NewMetatable(L, "ScriptObjectMetaTable", {{"__tostring", &ScriptLimits::Entered<&ScriptObjectToString>}});
    NewMetatable(L, "PropertySetMetaTable",
                 {{"__index", &ScriptLimits::Entered<&PropertySetIndex>},
                  {"__newindex", &ScriptLimits::Entered<&PropertySetNewIndex>},
                  {"__tostring", &ScriptLimits::Entered<&ScriptObjectToString>}});
    NewMetatable(L, "AgentMetaTable",
                 {{"__index", &ScriptLimits::Entered<&AgentIndex>},
                  {"__newindex", &ScriptLimits::Entered<&AgentNewIndex>},
                  {"__tostring", &ScriptLimits::Entered<&ScriptObjectToString>}});
    NewMetatable(L, "ContainerMetaTable",
                 {{"__index", &ScriptLimits::Entered<&ContainerIndex>},
                  {"__newindex", &ScriptLimits::Entered<&ContainerNewIndex>},
                  {"__tostring", &ScriptLimits::Entered<&ScriptObjectToString>}});
    NewMetatable(L, "ContainerIteratorMetaTable", {{"__gc", &ContainerIteratorGC}});
    NewMetatable(L, "SymbolMetaTable",
                 {{"__eq", &ScriptLimits::Entered<&SymbolEqual>}, {"__concat", &ScriptLimits::Entered<&SymbolConcat>}, {"__tostring", &ScriptLimits::Entered<&SymbolToString>}});
}
