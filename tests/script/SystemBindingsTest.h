#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "stream/DataStreamFactory.h"
#include "SystemBindingsWorld.h"
#include "resource/StartupFiles.h"

// A test of the system script bindings: the world of SystemBindingsWorld and a console of the test's own
// that keeps every line printed.
class SystemBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        L = mWorld.L;
        mPrevious = ConsoleBase::pgCon;
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<SystemBindingsTest, void(const TextBuffer::Line&)>(this, &SystemBindingsTest::OnLine));
        ConsoleBase::pgCon = &mConsole;
    }
    void TearDown() override {
        mWorld.Stop();
        ConsoleBase::pgCon = mPrevious;
    }

    void OnLine(const TextBuffer::Line& line) { mLines.emplace_back(line.GetText()); }

    // Runs the chunk and gives each of its results as text: "nil", "true", a string's own text, a number as
    // Lua writes it, "table", "userdata"; {"error: ..."} when it raises.
    std::vector<std::string> Results(const std::string& code) {
        const int top = lua_gettop(L);
        std::vector<std::string> results;
        if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            results.push_back(std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : ""));
            lua_settop(L, top);
            return results;
        }
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            switch (lua_type(L, i)) {
                case LUA_TNIL: results.emplace_back("nil"); break;
                case LUA_TBOOLEAN: results.emplace_back(lua_toboolean(L, i) ? "true" : "false"); break;
                case LUA_TSTRING:
                case LUA_TNUMBER: {
                    lua_pushvalue(L, i);
                    size_t length = 0;
                    const char* text = lua_tolstring(L, -1, &length);
                    results.emplace_back(text, length);
                    lua_pop(L, 1);
                    break;
                }
                default: results.emplace_back(lua_typename(L, lua_type(L, i)));
            }
        }
        lua_settop(L, top);
        return results;
    }
    // The one result of the chunk (or its error, or "(n results)").
    std::string Result(const std::string& code) {
        const std::vector<std::string> results = Results(code);
        if (results.size() == 1) return results[0];
        char text[32];
        std::snprintf(text, sizeof text, "(%zu results)", results.size());
        return text;
    }

    std::string Path(const std::string& name) const { return mWorld.mRoot + "/" + name; }
    // Writes the file through the user's location, which lists it from then on.
    void WriteFile(const std::string& name, std::string bytes) {
        const EngineFileWriter writer(EngineFileWriter::kAll);  // the engine's own files among them
        // A file start-up reads is made by no one in the user's folder: it is planted there as left behind,
        // the folder taken for a moment as none of the user's.
        const bool startUp = StartupFiles::IsStartupFileName(String(name.c_str()));
        if (startUp) ResourceFolderRoots::Clear();
        Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol(name.c_str()), bytes.data(), bytes.size());
        const bool written =
            source && ResourceLocationUtil::WriteResource(mWorld.mUser, String(name.c_str()), *source, bytes.size());
        if (startUp) ResourceFolderRoots::Add(String(mWorld.FolderText().c_str()), ResourceFolderRoots::Use::kWrite);
        ASSERT_TRUE(written) << name;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool FileExists(const std::string& name) { return std::ifstream(Path(name)).good(); }

    SystemBindingsWorld mWorld;
    lua_State* L = nullptr;
    ConsoleBase mConsole;
    ConsoleBase* mPrevious = nullptr;
    std::vector<std::string> mLines;
};
