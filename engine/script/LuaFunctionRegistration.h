#pragma once

struct lua_State;
// The same type as the Lua library's own: a script-callable function that returns how many results it
// pushed.
typedef int (*lua_CFunction)(lua_State* L);

class LuaFunctionCollection;

// A script function that leaves its arguments on the stack as its results: the binding of functions that
// only older scripts call and that do nothing here.
int luaKeepArguments(lua_State* L);

// The static record of one script function. Records are static objects linked by pointers, built before
// main and never freed; constructing one puts it at the front of its collection, so a collection lists
// its records in the reverse order of their construction.
class LuaFunctionRegObject {
public:
    LuaFunctionRegObject(LuaFunctionCollection& collection, lua_CFunction function, const char* name);
    LuaFunctionRegObject(const LuaFunctionRegObject&) = delete;
    LuaFunctionRegObject& operator=(const LuaFunctionRegObject&) = delete;

    // Enters this function into the script manager's state: as a field of the named global table (which
    // must exist), or as a global when tableName is null.
    void Register(const char* tableName) const;

    const char* mpName;
    lua_CFunction mpFunction;
    const LuaFunctionRegObject* mpNext = nullptr;
};

// The functions of one binding file, as globals (null table name) or as fields of one global table.
class LuaFunctionCollection {
public:
    explicit LuaFunctionCollection(const char* tableName = nullptr);
    LuaFunctionCollection(const LuaFunctionCollection&) = delete;
    LuaFunctionCollection& operator=(const LuaFunctionCollection&) = delete;

    // Enters every record, first record first. Nothing without a state.
    void Register() const;

    const char* mpTableName;
    const LuaFunctionRegObject* mpFirst = nullptr;
    const LuaFunctionCollection* mpNext = nullptr;

    // Every collection of the program, most recently constructed first. Nothing walks it to register:
    // the script manager enters collections in its own fixed order.
    static inline const LuaFunctionCollection* smpCollections = nullptr;
};
