// JSON text of about 1 MB through script tables: writing a table tree and reading the text back into
// tables, beside the engine's JSON writer alone producing the same document and a parse with empty
// handlers, in the same run. Throughput is in bytes of JSON text.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <string>

#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceFinder.h"
#include "script/LuaJson.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "stream/JsonText.h"
#include "support/EmptyJsonHandler.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kRecords = 13500;

lua_State* State() {
    static lua_State* L = [] {
        Thread::Initialize();
        Memory::Initialize();
        Blowfish::Initialize();
        ResourceFinder::Initialize();
        ScriptManager::Initialize(false, false);
        return ScriptManager::GetState();
    }();
    return L;
}

// The document: an array of records {"id":n,"name":"item-n","value":n/2,"tags":["red","blue"],"ok":true}.
void WriteDocument(JsonTextWriter& writer) {
    char text[32];
    writer.BeginArray();
    for (int i = 0; i < kRecords; ++i) {
        writer.BeginMap();
        writer.String("id", 2);
        writer.Integer(i);
        writer.String("name", 4);
        writer.String(text, static_cast<size_t>(std::snprintf(text, sizeof(text), "item-%d", i)));
        writer.String("value", 5);
        writer.NumberText(text, static_cast<size_t>(std::snprintf(text, sizeof(text), "%g", i * 0.5)));
        writer.String("tags", 4);
        writer.BeginArray();
        writer.String("red", 3);
        writer.String("blue", 4);
        writer.EndArray();
        writer.String("ok", 2);
        writer.Bool(true);
        writer.EndMap();
    }
    writer.EndArray();
}

const std::string& Document() {
    static const std::string text = [] {
        JsonTextWriter writer;
        WriteDocument(writer);
        size_t length = 0;
        const char* bytes = writer.GetText(&length);
        return std::string(bytes, length);
    }();
    return text;
}


void BM_BaselineJsonWriterAlone(benchmark::State& state) {
    JsonTextWriter writer;
    for (auto _ : state) {
        writer.Reset();
        WriteDocument(writer);
        size_t length = 0;
        benchmark::DoNotOptimize(writer.GetText(&length));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}
BENCHMARK(BM_BaselineJsonWriterAlone)->Unit(benchmark::kMillisecond);

void BM_BaselineJsonParseEmptyHandlers(benchmark::State& state) {
    const std::string& text = Document();
    vhbench::EmptyJsonHandler handler;
    for (auto _ : state) {
        if (!ParseJsonText(text.data(), text.size(), handler, true)) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BaselineJsonParseEmptyHandlers)->Unit(benchmark::kMillisecond);

void BM_ScriptJsonWrite(benchmark::State& state) {
    lua_State* L = State();
    const std::string& text = Document();
    LuaJsonParser parser(L);
    if (!parser.Read(text.data(), text.size())) {
        state.SkipWithError("read failed");
        return;
    }
    size_t written = 0;
    for (auto _ : state) {
        LuaJsonGenerator generator;
        written = generator.Generate(L, lua_gettop(L)).size();
        benchmark::DoNotOptimize(written);
    }
    lua_settop(L, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
}
BENCHMARK(BM_ScriptJsonWrite)->Unit(benchmark::kMillisecond);

void BM_ScriptJsonRead(benchmark::State& state) {
    lua_State* L = State();
    const std::string& text = Document();
    for (auto _ : state) {
        LuaJsonParser parser(L);
        if (!parser.Read(text.data(), text.size())) state.SkipWithError("read failed");
        lua_settop(L, 0);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScriptJsonRead)->Unit(benchmark::kMillisecond);

}  // namespace

VH_BENCH_RATIO("BM_ScriptJsonWrite", "BM_BaselineJsonWriterAlone", 0.1);
VH_BENCH_RATIO("BM_ScriptJsonRead", "BM_BaselineJsonParseEmptyHandlers", 0.1);
