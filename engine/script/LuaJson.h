#pragma once

#include <vector>

#include "foundation/text/String.h"

struct lua_State;

// Script values as compact JSON text and back, for the HTTP script functions. Both work on the main
// thread against one Lua state.
//
// Writing: booleans, numbers ("%g"; NaN and infinities as null), strings, symbols ("#symbol:" and 16
// upper-case hex digits), script objects ("#scriptObject:1", or null when the object is gone) and tables.
// A table whose keys are 1..n in iteration order becomes an array, any other table an object whose member
// order is the table's iteration order: string keys as they are, number keys as their text (integers in
// plain decimal), other keys left out. A table reached a second time (shared or cyclic) is written as null.
// Everything else is null.
class LuaJsonGenerator {
public:
    LuaJsonGenerator();
    ~LuaJsonGenerator();
    LuaJsonGenerator(const LuaJsonGenerator&) = delete;
    LuaJsonGenerator& operator=(const LuaJsonGenerator&) = delete;

    // The JSON text of the value at the absolute stack index; the stack is left as it was. When the value
    // cannot be written whole (tables nested deeper than the writer allows), the text is empty and
    // Failed() answers true.
    const String& Generate(lua_State* L, int index);
    bool Failed() const { return mbFailed; }

private:
    struct Impl;
    Impl* mpImpl;
    String mText;
    bool mbFailed = false;
};

// JSON text into one script value. Numbers become script numbers; strings that are "#symbol:" followed by
// hex digits become symbols; null members and elements are dropped (a later element takes the index of a
// dropped one); object keys made only of decimal digits become number keys when their value is at most
// 2^53, else stay strings. Comments are allowed and strings must be valid UTF-8.
class LuaJsonParser {
public:
    // Containers nested deeper than this fail the read.
    static constexpr int kMaxDepth = 512;

    explicit LuaJsonParser(lua_State* L) : mpState(L) {}

    // True with exactly one new value on top of the stack; false with the stack as it was and the reason
    // in GetError().
    bool Read(const String& text);
    bool Read(const char* text, size_t length);
    const String& GetError() const { return mError; }

    enum State { eState_Root, eState_ValueExpected, eState_Array, eState_Object };

private:
    friend class LuaJsonParserHandler;
    lua_State* mpState;
    std::vector<State> mStates;
    String mError;
};
