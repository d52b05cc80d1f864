// The event-log script functions: QueryEventLog over 10,000 stored events on several pages with three
// criteria, beside a C++ walk of the same storage collecting the same matches; and a Lua loop of
// CreateEventLogEvent with a number, beside the same events logged from C++ (BeginEvent, AddEventData,
// EndEvent) and beside its floor (the same loop calling a plain C function that logs the same). All log into a
// registered log, as a game's scripts would.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

#include "../tests/bindings/BindingWorld.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "eventlog/session/EventLogMgr.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "support/LuaLoop.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kStoredEvents = 10000;
constexpr int kLoggedPerIteration = 1000;
// The records of the query: chapter 3 in every tenth event, the hall in every third.
constexpr int kMatches = kStoredEvents / 10 + (kStoredEvents + 2) / 3;

// One world for both rows: the logger, the log manager, a storage "query.estore" in a scratch user folder
// (pages of 64 KiB, written there as they fill) holding 10,000 events of three tags, and an in-memory log
// "facts" the logging rows store into.
struct EventLogBenchWorld {
    BindingWorld mWorld;
    Handle<EventStorage> mStorage;
    int mQueryLoop = 0;
    int mLogLoop = 0;

    EventLogBenchWorld() {
        mWorld.Start();
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        mWorld.StartUserLocation();
        EventLoggerImpl::Install(1700000000);
        EventLogMgr::Initialize();
        Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
        auto* storage = new EventStorage(nullptr);
        storage->SetName(String("query.estore"));
        storage->SetStoragePageSize(65536);
        user->Create(String("query.estore"), eResourceAccess_Write);
        mStorage = Handle<EventStorage>(ObjCacheMgr::spGlobalObjCache->AddCachedObject(
            user->GetResourceAddress().CreateChildAddress(Symbol("query.estore")), storage,
            MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription()));
        Set<Symbol> none;
        EventLogMgr::Get()->AddEventLog(String("query"), mStorage, none, none);
        for (int i = 0; i < kStoredEvents; ++i) {
            EventLogger::BeginEvent(__FILE__, __LINE__);
            EventLogger::AddEventData(Symbol("chapter"), static_cast<double>(i % 10), eEventSeverity_Normal,
                                      eEventDataUpdate_Sum);
            EventLogger::AddEventData(Symbol("room"), Symbol(i % 3 == 0 ? "hall" : "yard"),
                                      eEventSeverity_Normal, eEventDataUpdate_Add);
            EventLogger::AddEventData(Symbol("score"), static_cast<double>(i), eEventSeverity_Normal,
                                      eEventDataUpdate_Sum);
            EventLogger::EndEvent();
        }
        for (int i = 0; i < 50; ++i) {
            JobCallbacks::Get()->CallCallbacks(0);
            usleep(1000);
        }
        EventLogMgr::Get()->RemoveEventLog(String("query"));

        lua_State* L = mWorld.L;
        // Scripts reach the storage through its handle's table (the name alone would make a second record).
        ScriptManager::PushHandle(L, mStorage);
        lua_setglobal(L, "queryStorage");
        luaL_dostring(L, "EventLogCreate('facts', {})");
        const std::string query =
            "local r = QueryEventLog(queryStorage, {{tag = 'chapter', data = 3}, {tag = 'room', data = "
            "'hall'}, "
            "{tag = 'nothing'}}) assert(#r == " +
            std::to_string(kMatches) + ")";
        luaL_loadstring(L, query.c_str());
        mQueryLoop = luaL_ref(L, LUA_REGISTRYINDEX);
        const std::string log =
            "for i = 1, " + std::to_string(kLoggedPerIteration) + " do CreateEventLogEvent('chapter', 3) end";
        luaL_loadstring(L, log.c_str());
        mLogLoop = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    bool Run(benchmark::State& state, int ref) { return vhbench::RunLoopOnce(state, mWorld.L, ref); }
};

EventLogBenchWorld& EventLogBench() {
    static EventLogBenchWorld* world = new EventLogBenchWorld();
    return *world;
}

void BM_QueryEventLog10000(benchmark::State& state) {
    EventLogBenchWorld& world = EventLogBench();
    state.counters["pages"] = world.mStorage.GetObject()->GetPageCount();
    for (auto _ : state)
        if (!world.Run(state, world.mQueryLoop)) break;
    state.SetItemsProcessed(state.iterations() * kStoredEvents);
}
BENCHMARK(BM_QueryEventLog10000)->Unit(benchmark::kMicrosecond);

// The baseline: the same walk and criteria from C++, the matches copied into a vector (as many as the
// script's records).
struct BenchEventLogMatch {
    unsigned int mID;
    Symbol mTag;
    double mNumber;
    Symbol mSymbol;
};

void BM_QueryEventLog10000Cpp(benchmark::State& state) {
    EventLogBenchWorld& world = EventLogBench();
    const Symbol tags[3] = {Symbol("chapter"), Symbol("room"), Symbol("nothing")};
    const EventData values[2] = {EventData(3.0, eEventSeverity_Normal),
                                 EventData(Symbol("hall"), eEventSeverity_Normal)};
    std::vector<BenchEventLogMatch> matches;
    for (auto _ : state) {
        matches.clear();
        EventStorage* storage = world.mStorage.GetObject();
        EventLoggerImpl::LoggerLockScope lock;
        for (EventLoggerEvent& event : *storage) {
            for (int c = 0; c < 3; ++c) {
                const EventLoggerEvent::TypeHeader* header = event.FindTypeHeader(tags[c]);
                if (header == nullptr) continue;
                for (const EventData* data = header->mpFirstData; data; data = data->mpNext) {
                    if (c < 2 && !(*data == values[c])) continue;
                    matches.push_back({event.mEventID, tags[c],
                                       data->mDataType == EventData::eDouble ? data->AsDouble() : 0.0,
                                       data->mDataType == EventData::eSymbol ? data->AsSymbol() : Symbol()});
                }
            }
        }
        benchmark::DoNotOptimize(matches.data());
    }
    if (matches.size() != static_cast<size_t>(kMatches)) state.SkipWithError("not the script's matches");
    state.SetItemsProcessed(state.iterations() * kStoredEvents);
}
BENCHMARK(BM_QueryEventLog10000Cpp)->Unit(benchmark::kMicrosecond);
VH_BENCH_RATIO("BM_QueryEventLog10000", "BM_QueryEventLog10000Cpp", 0.2);

void BM_CreateEventLogEventNumber(benchmark::State& state) {
    EventLogBenchWorld& world = EventLogBench();
    for (auto _ : state)
        if (!world.Run(state, world.mLogLoop)) break;
    state.SetItemsProcessed(state.iterations() * kLoggedPerIteration);
}
BENCHMARK(BM_CreateEventLogEventNumber)->Unit(benchmark::kMicrosecond);

void BM_LogEventNumberCpp(benchmark::State& state) {
    EventLogBench();
    const Symbol key("chapter");
    for (auto _ : state) {
        for (int i = 0; i < kLoggedPerIteration; ++i) {
            EventLogger::BeginEvent(__FILE__, __LINE__);
            EventLogger::AddEventData(key, 3.0, eEventSeverity_Normal, eEventDataUpdate_Sum);
            EventLogger::EndEvent();
        }
    }
    state.SetItemsProcessed(state.iterations() * kLoggedPerIteration);
}
BENCHMARK(BM_LogEventNumberCpp)->Unit(benchmark::kMicrosecond);

// The floor under the script row: the same Lua loop calling a plain C function that logs the same event,
// registered straight as a global (no engine function entry), its key's symbol kept from the last call as the
// engine's is (a key hashed at every call would cost more than the compare), its number read unchecked. What
// any script call of the feature pays: the interpreter's loop, the global's look-up and the call, the two
// arguments and the C++ logging.
int FloorLogNumber(lua_State* L) {
    static std::string lastKey;
    static Symbol lastSymbol;
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    if (text != nullptr && (length != lastKey.size() || std::memcmp(text, lastKey.data(), length) != 0)) {
        lastKey.assign(text, length);
        lastSymbol = Symbol(text);
    }
    const double value = lua_tonumberx(L, 2, nullptr);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(lastSymbol, value, eEventSeverity_Normal, eEventDataUpdate_Sum);
    EventLogger::EndEvent();
    return 0;
}

void BM_FloorLuaCallLogNumber(benchmark::State& state) {
    EventLogBenchWorld& world = EventLogBench();
    static const int loop = [&] {
        lua_State* L = world.mWorld.L;
        lua_pushcfunction(L, &FloorLogNumber);
        lua_setglobal(L, "FloorLogNumber");
        const std::string text =
            "for i = 1, " + std::to_string(kLoggedPerIteration) + " do FloorLogNumber('chapter', 3) end";
        luaL_loadstring(L, text.c_str());
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }();
    for (auto _ : state)
        if (!world.Run(state, loop)) break;
    state.SetItemsProcessed(state.iterations() * kLoggedPerIteration);
}
BENCHMARK(BM_FloorLuaCallLogNumber)->Unit(benchmark::kMicrosecond);

// Goals: the script function at least 0.8 times as fast as its floor; and, from that goal and the floor's own
// ratio to the C++ calls (about 0.6: the interpreter's share of a call is about two fifths), at least 0.45
// times as fast as the C++ calls (0.8 of 0.6 is 0.48; a little under it for the spread between runs).
VH_BENCH_RATIO("BM_CreateEventLogEventNumber", "BM_FloorLuaCallLogNumber", 0.8);
VH_BENCH_RATIO("BM_CreateEventLogEventNumber", "BM_LogEventNumberCpp", 0.45);
VH_BENCH_RATIO("BM_FloorLuaCallLogNumber", "BM_LogEventNumberCpp", 0.0);

}  // namespace VH_BENCH_UNIT
