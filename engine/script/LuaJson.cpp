// Script values to JSON text and back, over the engine's JSON writer and parser.
#include "script/LuaJson.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "stream/JsonText.h"

namespace {

constexpr char kSymbolPrefix[] = "#symbol:";
constexpr size_t kSymbolTextLength = sizeof(kSymbolPrefix) - 1;
constexpr char kScriptObjectText[] = "#scriptObject:1";

// The text of a number used as an object key: integers in plain decimal, others as the writer formats
// them. 0 for a key JSON cannot name (an infinity).
size_t NumberKeyText(double value, char* out) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18) {
        return static_cast<size_t>(std::snprintf(out, 32, "%lld", static_cast<long long>(value)));
    }
    return FormatJsonDouble(value, out);
}

}  // namespace

struct LuaJsonGenerator::Impl {
    JsonTextWriter mWriter;
    std::unordered_set<const void*> mWritten;

    void EmitValue(lua_State* L, int index);
    void EmitTable(lua_State* L, int index);
    bool IsSequence(lua_State* L, int index);
};

void LuaJsonGenerator::Impl::EmitValue(lua_State* L, int index) {
    if (!mWriter.IsGood()) return;
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            mWriter.Bool(lua_toboolean(L, index) != 0);
            return;
        case LUA_TNUMBER: {
            const double value = lua_tonumber(L, index);
            if (!std::isfinite(value)) {
                mWriter.Null();
                return;
            }
            char text[40];
            const int length = std::snprintf(text, sizeof(text), "%g", value);
            mWriter.NumberText(text, static_cast<size_t>(length));
            return;
        }
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            mWriter.String(text, length);
            return;
        }
        case LUA_TUSERDATA:
            if (ScriptManager::IsSymbol(L, index)) {
                char text[32];
                const int length =
                    std::snprintf(text, sizeof(text), "%s%016llX", kSymbolPrefix,
                                  static_cast<unsigned long long>(ScriptManager::PopSymbol(L, index).GetCRC()));
                mWriter.String(text, static_cast<size_t>(length));
            } else {
                mWriter.Null();
            }
            return;
        case LUA_TTABLE:
            EmitTable(L, index);
            return;
        default:
            mWriter.Null();
            return;
    }
}

bool LuaJsonGenerator::Impl::IsSequence(lua_State* L, int index) {
    double count = 0;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        lua_pop(L, 1);
        count += 1;
        const bool inOrder = lua_type(L, -1) == LUA_TNUMBER &&
                             std::fabs(static_cast<float>(lua_tonumber(L, -1)) - static_cast<float>(count)) <=
                                 1.1920929e-7f;
        if (!inOrder) {
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

void LuaJsonGenerator::Impl::EmitTable(lua_State* L, int index) {
    if (ScriptManager::IsScriptObject(L, index)) {
        const bool live = ScriptManager::GetScriptObject(L, index, true) != nullptr;
        if (live) {
            mWriter.String(kScriptObjectText, sizeof(kScriptObjectText) - 1);
        } else {
            mWriter.Null();
        }
        return;
    }
    if (!mWritten.insert(lua_topointer(L, index)).second) {
        mWriter.Null();
        return;
    }
    // Each level holds a key and a value on the stack, plus one slot for the sequence test.
    if (!lua_checkstack(L, 4)) {
        mWriter.Null();
        return;
    }
    if (IsSequence(L, index)) {
        mWriter.BeginArray();
        lua_pushnil(L);
        while (mWriter.IsGood() && lua_next(L, index)) {
            EmitValue(L, lua_gettop(L));
            lua_pop(L, 1);
        }
        // After a refusal the stack may hold a key too many; Generate restores it.
        if (mWriter.IsGood()) mWriter.EndArray();
        return;
    }
    mWriter.BeginMap();
    lua_pushnil(L);
    while (mWriter.IsGood() && lua_next(L, index)) {
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING) {
            size_t length = 0;
            const char* key = lua_tolstring(L, -2, &length);
            mWriter.String(key, length);
            EmitValue(L, lua_gettop(L));
        } else if (keyType == LUA_TNUMBER) {
            // Read the number without converting the key in place, which would confuse lua_next.
            char key[40];
            const size_t length = NumberKeyText(lua_tonumber(L, -2), key);
            if (length > 0) {
                mWriter.String(key, length);
                EmitValue(L, lua_gettop(L));
            }
        }
        lua_pop(L, 1);
    }
    if (mWriter.IsGood()) mWriter.EndMap();
}

LuaJsonGenerator::LuaJsonGenerator() : mpImpl(new Impl) {}

LuaJsonGenerator::~LuaJsonGenerator() { delete mpImpl; }

const String& LuaJsonGenerator::Generate(lua_State* L, int index) {
    mText = String();
    mbFailed = false;
    mpImpl->mWriter.Reset();
    mpImpl->mWritten.clear();
    const int top = lua_gettop(L);
    mpImpl->EmitValue(L, index);
    lua_settop(L, top);
    size_t length = 0;
    const char* text = mpImpl->mWriter.GetText(&length);
    if (!mpImpl->mWriter.IsGood() || !text) {
        mbFailed = true;
    } else {
        mText.assign(text, static_cast<String::size_type>(length));
    }
    mpImpl->mWriter.Reset();
    mpImpl->mWritten.clear();
    return mText;
}

// Builds the value on the parser's Lua state from the parse events.
class LuaJsonParserHandler : public JsonTextHandler {
public:
    explicit LuaJsonParserHandler(LuaJsonParser& parser) : mParser(parser), L(parser.mpState) {}

    const char* mpFailure = nullptr;

    bool OnNull() override {
        if (!BeforeValuePushed()) return false;
        lua_pushnil(L);
        AfterValuePushed();
        return true;
    }
    bool OnBool(bool value) override {
        if (!BeforeValuePushed()) return false;
        lua_pushboolean(L, value);
        AfterValuePushed();
        return true;
    }
    bool OnInteger(long long value) override {
        if (!BeforeValuePushed()) return false;
        lua_pushnumber(L, static_cast<lua_Number>(value));
        AfterValuePushed();
        return true;
    }
    bool OnDouble(double value) override {
        if (!BeforeValuePushed()) return false;
        lua_pushnumber(L, value);
        AfterValuePushed();
        return true;
    }
    bool OnString(const char* text, size_t length) override {
        if (!BeforeValuePushed()) return false;
        uint64_t crc = 0;
        if (IsSymbolText(text, length, crc)) {
            ScriptManager::PushSymbol(L, Symbol(static_cast<unsigned long long>(crc)));
        } else {
            lua_pushlstring(L, text, length);
        }
        AfterValuePushed();
        return true;
    }
    bool OnStartMap() override { return StartContainer(LuaJsonParser::eState_Object); }
    bool OnStartArray() override { return StartContainer(LuaJsonParser::eState_Array); }
    bool OnEndMap() override { return EndContainer(); }
    bool OnEndArray() override { return EndContainer(); }
    bool OnMapKey(const char* text, size_t length) override {
        if (!lua_checkstack(L, 4)) return Fail("out of script stack");
        // Keys made of digits alone are numbers while a double holds them exactly.
        bool digits = true;
        uint64_t value = 0;
        for (size_t i = 0; i < length && digits; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < '0' || c > '9') {
                digits = false;
            } else if (value > (uint64_t{1} << 53)) {
                // Beyond 2^53 already: stays a string (keep scanning for non-digits only).
            } else {
                value = value * 10 + (c - '0');
            }
        }
        if (digits && value <= (uint64_t{1} << 53)) {
            lua_pushnumber(L, static_cast<lua_Number>(value));
        } else {
            lua_pushlstring(L, text, length);
        }
        mParser.mStates.push_back(LuaJsonParser::eState_ValueExpected);
        return true;
    }

private:
    bool Fail(const char* reason) {
        mpFailure = reason;
        return false;
    }

    static bool IsSymbolText(const char* text, size_t length, uint64_t& crc) {
        if (length < kSymbolTextLength || std::memcmp(text, kSymbolPrefix, kSymbolTextLength) != 0) return false;
        crc = 0;
        for (size_t i = kSymbolTextLength; i < length; ++i) {
            const char c = text[i];
            unsigned digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else {
                return false;
            }
            crc = (crc << 4) | digit;
        }
        return true;
    }

    bool BeforeValuePushed() {
        if (!lua_checkstack(L, 4)) return Fail("out of script stack");
        if (mParser.mStates.back() == LuaJsonParser::eState_Array) {
            lua_pushnumber(L, static_cast<lua_Number>(lua_rawlen(L, -1) + 1));
            mParser.mStates.push_back(LuaJsonParser::eState_ValueExpected);
        }
        return true;
    }

    void AfterValuePushed() {
        mParser.mStates.pop_back();
        const LuaJsonParser::State top = mParser.mStates.back();
        if (top == LuaJsonParser::eState_Array || top == LuaJsonParser::eState_Object) lua_rawset(L, -3);
    }

    bool StartContainer(LuaJsonParser::State state) {
        if (mDepth >= LuaJsonParser::kMaxDepth) return Fail("JSON nested too deeply");
        if (!BeforeValuePushed()) return false;
        ++mDepth;
        lua_newtable(L);
        mParser.mStates.push_back(state);
        return true;
    }

    bool EndContainer() {
        --mDepth;
        mParser.mStates.pop_back();
        AfterValuePushed();
        return true;
    }

    LuaJsonParser& mParser;
    lua_State* L;
    int mDepth = 0;
};

bool LuaJsonParser::Read(const String& text) { return Read(text.c_str(), text.size()); }

bool LuaJsonParser::Read(const char* text, size_t length) {
    mStates.clear();
    mStates.push_back(eState_Root);
    mStates.push_back(eState_ValueExpected);
    mError = String();
    lua_State* L = mpState;
    const int top = lua_gettop(L);
    bool ok;
    {
        LuaJsonParserHandler handler(*this);
        String message;
        ok = ParseJsonText(text ? text : "", text ? length : 0, handler, true, &message) &&
             lua_gettop(L) == top + 1;
        if (!ok) mError = handler.mpFailure ? String(handler.mpFailure) : message;
    }
    mStates.clear();
    if (!ok) lua_settop(L, top);
    return ok;
}
