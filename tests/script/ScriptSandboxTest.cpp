// What the standard libraries leave a game script: no files, programs, native code or debug access, and
// script loading only from the shipped game data.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ScriptTestSupport.h"

namespace {

class ScriptSandboxTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        // A script file that exists and is readable, outside the game data: no script may run it.
        char path[] = "/tmp/vh-sandbox-XXXXXX.lua";
        const int fd = mkstemps(path, 4);
        ASSERT_GE(fd, 0);
        const char text[] = "escaped = true return true";
        ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
        close(fd);
        mPath = path;
        lua_pushstring(L, mPath.c_str());
        lua_setglobal(L, "outsidePath");
        lua_pushstring(L, mPath.substr(0, mPath.size() - 4).c_str());
        lua_setglobal(L, "outsideModule");
    }
    void TearDown() override {
        std::remove(mPath.c_str());
        ScriptStateTest::TearDown();
    }
    std::string mPath;
};

TEST_F(ScriptSandboxTest, ScriptsReachOnlyWhatTheEngineOffers) {
    const char* const checks[] = {
        // io is never opened
        "io == nil",
        "package.loaded.io == nil",
        // os: no programs, files, environment, locale or exit
        "os.execute == nil",
        "os.remove == nil",
        "os.rename == nil",
        "os.tmpname == nil",
        "os.getenv == nil",
        "os.setlocale == nil",
        "os.exit == nil",
        // no native code, and no searcher but Lua's preload searcher and the engine's
        "package.loadlib == nil",
        "package.searchpath == nil",
        "package.cpath == nil",
        "#package.searchers == 2",
        "not pcall(require, 'socket.core')",
        "not pcall(require, outsideModule)",
        // debug: nothing that reads or rewrites other functions, values, the registry or hooks
        "debug.getinfo == nil",
        "debug.getlocal == nil",
        "debug.setlocal == nil",
        "debug.getupvalue == nil",
        "debug.setupvalue == nil",
        "debug.upvalueid == nil",
        "debug.upvaluejoin == nil",
        "debug.getmetatable == nil",
        "debug.setmetatable == nil",
        "debug.getregistry == nil",
        "debug.gethook == nil",
        "debug.sethook == nil",
        "debug.getuservalue == nil",
        "debug.setuservalue == nil",
        "debug.debug == nil",
        // files outside the game data do not load, even when they exist
        "not pcall(dofile, outsidePath)",
        "loadfile(outsidePath) == nil",
        "select(2, loadfile(outsidePath)) == 'Couldn\\'t read file: ' .. outsidePath",
        // what stays
        "os.difftime(10, 4) == 6",
        "type(os.time()) == 'number' and os.time({year = 2020, month = 1, day = 1, hour = 12}) ~= nil",
        "type(os.clock()) == 'number'",
        "os.date('%Y', 0) == '1970' or os.date('%Y', 0) == '1969'",
        "debug.traceback('x') == ''",
        "load('return 1 + 1')() == 2",
        "type(require) == 'function' and type(dofile) == 'function' and type(loadfile) == 'function'",
    };
    for (const char* check : checks) {
        SCOPED_TRACE(check);
        EXPECT_EQ(FirstResult(std::string("return ") + check), "true");
    }
    EXPECT_EQ(Global("escaped"), "nil");
    // Only the kept functions are left in the trimmed libraries.
    EXPECT_EQ(FirstResult("local n = 0 for _ in pairs(os) do n = n + 1 end return n"), "4");
    EXPECT_EQ(FirstResult("local n = 0 for _ in pairs(debug) do n = n + 1 end return n"), "1");
}

}  // namespace
