#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "../support/SymbolTwin.h"
#include "script/ScriptManager.h"
#include "ScriptTestSupport.h"

namespace {

struct ConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.emplace_back(line.GetText()); }
};

class ScriptLoadingTest : public ScriptStateTest {
protected:
    // LoadResource's status and the text form of what it pushed ("function" for a chunk).
    std::pair<int, std::string> Load(const char* name) {
        const int top = lua_gettop(L);
        const int status = ScriptManager::LoadResource(L, name);
        EXPECT_EQ(lua_gettop(L), top + 1);
        std::string text = lua_isfunction(L, -1) ? "function" : luaL_tolstring(L, -1, nullptr);
        lua_settop(L, top);
        return {status, text};
    }

    // Bytes of a compiled chunk of `source` as this build of Lua writes it.
    std::string Dump(const char* source) {
        EXPECT_EQ(luaL_loadstring(L, source), LUA_OK);
        std::string bytes;
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t size, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
                return 0;
            },
            &bytes);
        lua_pop(L, 1);
        return bytes;
    }
};

TEST_F(ScriptLoadingTest, OnlyEncipheredChunksLoad) {
    std::string compiledPlain = Dump("return 1");
    mpShipped->Put("plaincompiled.lua", compiledPlain);
    mpShipped->Put("plain.lua", "x = 1");
    mpShipped->Put("short.lua", "\x1bLE");
    mpShipped->Put("empty.lua", std::string("\x1bLEo", 4));
    mpShipped->Put("bare.lua", std::string("\x1bLEn", 4));

    struct Case {
        const char* name;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"plaincompiled.lua", LUA_ERRFILE, "Unencrypted: plaincompiled.lua"},
        {"plain.lua", LUA_ERRFILE, "Unencrypted: plain.lua"},
        {"short.lua", LUA_ERRFILE, "Unencrypted: short.lua"},
        {"missing.lua", LUA_ERRFILE, "Couldn't read file: missing.lua"},
        {"../plain.lua", LUA_ERRFILE, "Couldn't read file: ../plain.lua"},
        {"empty.lua", LUA_OK, "function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.name), std::make_pair(c.status, c.text));
    }
    // The bare signature is a compiled chunk: refused, or where they are allowed, not loaded by Lua.
    EXPECT_EQ(Load("bare.lua"), std::make_pair(LUA_ERRFILE, std::string("Compiled chunk refused: bare.lua")));
    ScriptManager::AllowCompiledChunks(true);
    const auto [bareStatus, bareText] = Load("bare.lua");
    ScriptManager::AllowCompiledChunks(false);
    EXPECT_NE(bareStatus, LUA_OK);
    EXPECT_NE(bareStatus, LUA_ERRFILE);
}

TEST_F(ScriptLoadingTest, APayloadTailShorterThanABlockStaysPlain) {
    std::string source = "y = 1";
    source.resize(8 * 1024, ' ');
    source += "x=7 \n";  // 8k + 5 bytes of payload
    Ship("tail.lua", source);
    const std::string& stored = mpShipped->Bytes("tail.lua");
    EXPECT_EQ(stored.substr(stored.size() - 5), "x=7 \n");
    EXPECT_NE(stored.substr(4, 5), "y = 1");
    EXPECT_TRUE(ScriptManager::DoLoad("tail.lua"));
    EXPECT_EQ(Global("x"), "7");
    EXPECT_EQ(Global("y"), "1");
}

TEST_F(ScriptLoadingTest, SyntaxErrorsBecomeRichErrors) {
    const std::string longName = std::string(70 - 4, 'n') + ".lua";
    const std::string broken = std::string(11, '\n') + "x = = 1\n";
    Ship("Foo.lua", broken);
    Ship(longName.c_str(), broken);
    for (const std::string& name : {std::string("Foo.lua"), longName}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ScriptManager::LoadResource(L, name.c_str()), LUA_ERRSYNTAX);
        String message, file;
        int line = 0;
        ASSERT_TRUE(ScriptManager::GetRichErrorInfo(L, -1, message, file, line));
        EXPECT_EQ(file, String(("@" + name).c_str()));
        EXPECT_EQ(line, 12);
        EXPECT_EQ(std::string(message.c_str()), "unexpected symbol near '='");
        EXPECT_EQ(std::string(luaL_tolstring(L, -1, nullptr)), "@" + name + ":12: unexpected symbol near '='");
        lua_settop(L, 0);
    }
    // An ordinary message stays a message.
    lua_pushstring(L, "plain");
    String message, file;
    int line = 0;
    EXPECT_FALSE(ScriptManager::GetRichErrorInfo(L, -1, message, file, line));
    lua_settop(L, 0);
}

TEST_F(ScriptLoadingTest, DoLoadRecordsAgentSetUpAndTheLastFile) {
    Ship("plain.lua", "a = 1");
    Ship("agent.lua", "function OnSetupAgent() end");
    Ship("fails.lua", "undefined_function()");
    ScriptManager::sOnAgentCreateFuncId.clear();

    EXPECT_TRUE(ScriptManager::DoLoad("plain.lua"));
    ASSERT_EQ(ScriptManager::sOnAgentCreateFuncId.size(), 1u);
    EXPECT_EQ(ScriptManager::sOnAgentCreateFuncId[0], LUA_REFNIL);
    EXPECT_TRUE(ScriptManager::DoLoad("agent.lua"));
    ASSERT_EQ(ScriptManager::sOnAgentCreateFuncId.size(), 2u);
    EXPECT_GT(ScriptManager::sOnAgentCreateFuncId[1], 0);
    EXPECT_FALSE(ScriptManager::DoLoad("fails.lua"));
    EXPECT_FALSE(ScriptManager::DoLoad("missing.lua"));
    EXPECT_EQ(ScriptManager::sOnAgentCreateFuncId.size(), 2u);
    EXPECT_EQ(ScriptManager::sMostRecentFile, String("agent.lua"));
    EXPECT_EQ(Global("_vhbCollectGlobals"), "false");
    EXPECT_EQ(lua_gettop(L), 0);
}

// Lua does not verify a compiled chunk (a crafted one writes through pointers it reads out of bounds), so
// none loads, by any way in, unless compiled chunks are allowed: each way refuses it, one line per file and
// state, and the check before start names it. Allowed, they run from the shipped sets.
TEST_F(ScriptLoadingTest, CompiledChunksLoadOnlyWhenAllowed) {
    std::string compiled = Dump("compiledRan = (compiledRan or 0) + 1; return 'done', 2");
    const std::string raw = compiled;
    ScriptManager::EncryptInternal(compiled.data(), static_cast<unsigned>(compiled.size()), *Blowfish::Get());
    ASSERT_EQ(compiled.substr(0, 4), std::string("\x1bLEn", 4));
    mpShipped->Put("compiled.lua", compiled);
    // A compiled chunk behind the marker of any chunk, its instructions garbled: never parsed when refused.
    std::string crafted = raw;
    for (size_t i = 40; i < crafted.size(); i += 3) crafted[i] = static_cast<char>(0xA5);
    mpShipped->Put("crafted.lua", EncipheredSource(crafted));
    ConsoleBase console;
    ConsoleBase* previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;
    ConsoleLines collected;
    console.mLineCallbacks.AddCallbackBase(new MethodOptimizedImpl<ConsoleLines, void(const TextBuffer::Line&)>(
        &collected, &ConsoleLines::OnLine));
    const std::vector<std::string>& lines = collected.mLines;

    EXPECT_EQ(Run("local ok, e = pcall(dofile, 'compiled.lua') r1 = e\n"
                  "ok, e = pcall(require, 'compiled.lua') r2 = e\n"
                  "local f, m = loadfile('compiled.lua') r3 = m\n"
                  "ok, e = pcall(dofile, 'crafted.lua') r4 = e\n"
                  "ok, e = pcall(dofile, 'compiled.lua') r5 = e"),
              "");
    for (const char* result : {"r1", "r2", "r3", "r5"}) EXPECT_EQ(Global(result), "Compiled chunk refused: compiled.lua");
    EXPECT_EQ(Global("r4"), "Compiled chunk refused: crafted.lua");
    EXPECT_FALSE(ScriptManager::DoLoad("compiled.lua"));
    EXPECT_FALSE(ScriptManager::LoadFunction(L, raw.data(), raw.size(), "dialog test"));
    EXPECT_FALSE(ScriptManager::LoadFunction(L, raw.data(), raw.size(), "dialog test"));
    EXPECT_EQ(Global("compiledRan"), "nil");
    EXPECT_EQ(ScriptManager::CheckEncipheredScript(compiled.data(), compiled.size()), String("compiled chunk"));
    ConsoleBase::pgCon = previous;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string("script compiled.lua: a compiled chunk, not loaded (") +
                            ScriptManager::kCompiledChunksRefusal + ")");
    EXPECT_EQ(lines[1].substr(0, 32), "script crafted.lua: a compiled c");
    EXPECT_EQ(lines[2].substr(0, 31), "dialog test: a compiled chunk, ");

    ScriptManager::AllowCompiledChunks(true);
    EXPECT_EQ(Run("a, b = dofile('compiled.lua')\n"
                  "require('compiled.lua')\n"
                  "local f = loadfile('compiled.lua'); f()\n"
                  "assert(load(string.dump(function() end)) == nil)"),
              "");
    const bool loaded = ScriptManager::LoadFunction(L, raw.data(), raw.size());
    const String check = ScriptManager::CheckEncipheredScript(compiled.data(), compiled.size());
    ScriptManager::AllowCompiledChunks(false);
    EXPECT_EQ(Global("a"), "done");
    EXPECT_EQ(Global("b"), "2");
    EXPECT_EQ(Global("compiledRan"), "3");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(check, String());
    lua_settop(L, 0);
    const char text[] = "return 5";
    ASSERT_TRUE(ScriptManager::LoadFunction(L, text, sizeof(text) - 1));
    lua_settop(L, 0);
}

TEST_F(ScriptLoadingTest, LuaEntriesReportLoadFailures) {
    Ship("env.lua", "return x");
    Ship("broken.lua", "x = = 1");
    EXPECT_EQ(Run("x = 'global'\n"
                  "local okb, eb = pcall(dofile, 'broken.lua'); r6 = tostring(eb)\n"
                  "r1 = loadfile('env.lua')()\n"
                  "local ok, v = pcall(loadfile('env.lua', nil)); r2 = ok and 'ran' or 'no environment'\n"
                  "local f, message = loadfile('missing.lua'); r3 = message\n"
                  "local ok2, e = pcall(require, 'missing.lua'); r4 = e\n"
                  "local ok3, e3 = pcall(dofile, 'missing.lua'); r5 = e3"),
              "");
    EXPECT_EQ(Global("r1"), "global");
    EXPECT_EQ(Global("r2"), "no environment");
    EXPECT_EQ(Global("r3"), "Couldn't read file: missing.lua");
    EXPECT_EQ(Global("r4"), "Couldn't read file: missing.lua");
    EXPECT_EQ(Global("r5"), "Couldn't read file: missing.lua");
    EXPECT_EQ(Global("r6"), "@broken.lua:1: unexpected symbol near '='");
}

// require asks package.preload first, then the shipped scripts; a compiled chunk never gets into preload
// (load refuses it), so that road too ends at the resource searcher's refusal.
TEST_F(ScriptLoadingTest, RequireFindsAPreloadedNameBeforeTheShippedScripts) {
    Ship("shipped.lua", "shippedRuns = (shippedRuns or 0) + 1 return 'shipped'");
    Ship("both.lua", "return 'shipped both'");
    EXPECT_EQ(Run("calls = 0\n"
                  "package.preload['pre'] = function(name) calls = calls + 1 return 'pre:' .. name end\n"
                  "package.preload['both.lua'] = function() return 'preloaded both' end\n"
                  "r1 = require('pre') r2 = require('pre')\n"
                  "r3 = require('both.lua')\n"
                  "r4 = require('shipped.lua') require('shipped.lua')\n"
                  "package.preload['dumped'] = load(string.dump(function() return 1 end))\n"
                  "local ok, e = pcall(require, 'dumped') r5 = tostring(ok) .. ' ' .. e"),
              "");
    EXPECT_EQ(Global("r1"), "pre:pre");
    EXPECT_EQ(Global("r2"), "pre:pre");
    EXPECT_EQ(Global("calls"), "1");
    EXPECT_EQ(Global("r3"), "preloaded both");
    EXPECT_EQ(Global("r4"), "shipped");
    EXPECT_EQ(Global("shippedRuns"), "1");
    EXPECT_EQ(Global("r5"), "false Couldn't read file: dumped");
}

TEST_F(ScriptLoadingTest, AUserFolderNeverShadowsAShippedScript) {
    Ship("_boot.lua", "who = 'shipped'");
    auto* user = new ScriptFileLocation("<UserFiles>");
    mOthers.push_back(user);
    user->Put("_boot.lua", EncipheredSource("who = 'user'"));
    user->Put("onlyuser.lua", EncipheredSource("who = 'user only'"));
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("<User>"), 10000, Ptr<ResourceLogicalLocation>(user));

    EXPECT_TRUE(ScriptManager::DoLoad("_boot.lua"));
    EXPECT_EQ(Global("who"), "shipped");
    EXPECT_FALSE(ScriptManager::DoLoad("onlyuser.lua"));
    EXPECT_EQ(Global("who"), "shipped");
}

// A shipped set holding a file whose name was made to share a script's symbol: the script's name reads
// nothing (not the other file's bytes), through every road of the loader; the other text is no script of
// its own either.
TEST_F(ScriptLoadingTest, ANameSharingAScriptsSymbolReadsNothing) {
    const std::string twin = testsupport::SymbolTwin("x", ".prop", "other.lua");
    ASSERT_FALSE(twin.empty());
    mpShipped->Put(twin.c_str(), EncipheredSource("ran = 'twin'"));
    EXPECT_FALSE(ScriptManager::DoLoad("other.lua"));
    EXPECT_EQ(Load("other.lua").first, LUA_ERRFILE);
    EXPECT_EQ(Run("pcall(dofile, 'other.lua') pcall(require, 'other.lua') pcall(require, 'OTHER.lua')"), "");
    EXPECT_EQ(Global("ran"), "nil");
    // The file's own name, letter case aside, reads it.
    Ship("Menu.lua", "ran = 'menu'");
    EXPECT_TRUE(ScriptManager::DoLoad("menu.lua"));
    EXPECT_EQ(Global("ran"), "menu");
}

TEST_F(ScriptLoadingTest, WriterSideRoundTrips) {
    std::string bytes = std::string(4, '\0') + "return 'round trip'   ";
    const std::string original = bytes;
    ScriptManager::EncryptInternal(bytes.data(), static_cast<unsigned>(bytes.size()), *Blowfish::Get());
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1bLEo", 4));
    ScriptManager::EncryptInternal(bytes.data(), 0, *Blowfish::Get());  // too short: nothing
    ScriptManager::DecryptPreserveHeader(bytes.data(), static_cast<unsigned>(bytes.size()), *Blowfish::Get());
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1bLEo", 4));
    EXPECT_EQ(bytes.substr(4), original.substr(4));
}

}  // namespace

namespace {

TEST_F(ScriptLoadingTest, FixupRewritesLegacyScripts) {
    struct Case {
        const char* text;
        const char* rewritten;  // null: nothing to rewrite
    };
    const Case cases[] = {
        {"for k, v in t do print(k) end", "for k, v in pairs( t ) do print(k) end"},
        {"function f(a, ...) return arg.n end",
         "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n"
         "function f(a, ...) local arg={n=select(\"#\",...),...} return arg.n end"},
        {"--FIXUP 5.1\nfunction f(...) return arg end", nullptr},
        {"function f(...) return select('#', ...) end", nullptr},
        {"for k, v in pairs(t) do end", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool changed = ScriptManager::Fixup(L, c.text, static_cast<unsigned>(std::strlen(c.text)));
        EXPECT_EQ(changed, c.rewritten != nullptr);
        if (changed) {
            EXPECT_STREQ(lua_tostring(L, -1), c.rewritten);
            lua_pop(L, 1);
        }
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

}  // namespace
