// Script functions over agents: a Lua loop of 100,000 AgentGetWorldPos calls, once naming the agent and
// once passing its table, each beside the same loop calling a bare registered C function that does the
// same lookup and push with the engine's own calls (what a game would write for itself, at its best).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/bindings/BindingWorld.h"
#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "core/GameEngine.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/text/DialogUtils.h"
#include "legacydialog/DialogBranch.h"
#include "legacydialog/DialogDialog.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItem.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "reflection/ObjData.h"
#include "support/LuaLoop.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kCalls = 100000;

// The baseline by name: the name's symbol, the agent index, the world position, a vector value.
int BenchWorldPosByName(lua_State* L) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    Ptr<Agent> agent = text != nullptr ? Agent::FindAgent(Symbol(String(text, length))) : Ptr<Agent>();
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptManager::PushVector3(L, agent->GetWorldPosition());
}

// The baseline by table: the table's script object, its agent, the world position, a vector value.
int BenchWorldPosByTable(lua_State* L) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, true);
    Agent* agent = record ? record->GetObjectPtr<Agent>() : nullptr;
    if (agent == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptManager::PushVector3(L, agent->GetWorldPosition());
}

// ---- Scene agent lists: SceneGetAgents on a cached scene of 200 agents, beside a bare C function that
// finds the scene the same way and builds the same table.

constexpr int kSceneListCalls = 1000;

int BenchSceneAgents(lua_State* L) {
    Ptr<Scene> scene = ScriptManager::GetSceneObject(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    if (!scene) return 1;
    int key = 1;
    for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info != nullptr;
         info = LinkedList<Scene::AgentInfo, 0>::Next(info)) {
        if (!info->mpAgent) continue;
        Ptr<ScriptObject> record = ScriptManager::RetrieveScriptObject(
            info->mpAgent.get(), MetaClassDescription_Typed<Agent>::GetMetaClassDescription());
        if (!record) continue;
        record->PushTable(L, false);
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

// The hall and its agents, the baseline as a global; returns the two loops' chunks.
void FurnishSceneBench(BindingWorld& world) {
    Scene* hall = BindingWorld::MakeCachedScene("Hall", true, 10);
    for (int i = 0; i < 200; ++i)
        world.MakeAgent(hall, ("Extra" + std::to_string(i)).c_str(), Vector3(static_cast<float>(i), 0, 0));
    lua_register(world.L, "BenchSceneAgents", &BenchSceneAgents);
}
const char* const kSceneListLoops[2] = {"SceneGetAgents('Hall')", "BenchSceneAgents('Hall')"};

// One world for every row: the guard in a room, its table in the global "guard", the baselines as globals
// and the four loops compiled once.
struct BenchBindingWorld {
    BindingWorld mWorld;
    int mLoops[4 + 2] = {};

    BenchBindingWorld() {
        mWorld.Start();
        Scene* room = mWorld.MakeScene("Room");
        Ptr<Agent> guard = mWorld.MakeAgent(room, "Guard", Vector3(1, 2, 3));
        mWorld.SetAgentGlobal("guard", guard.get());
        lua_State* L = mWorld.L;
        lua_register(L, "BenchWorldPosByName", &BenchWorldPosByName);
        lua_register(L, "BenchWorldPosByTable", &BenchWorldPosByTable);
        const char* const loops[4] = {"AgentGetWorldPos('Guard')", "BenchWorldPosByName('Guard')",
                                      "AgentGetWorldPos(guard)", "BenchWorldPosByTable(guard)"};
        for (int i = 0; i < 4; ++i) {
            const std::string chunk = "local p for i = 1, " + std::to_string(kCalls) + " do p = " + loops[i] +
                                      " end assert(p ~= nil)";
            luaL_loadstring(L, chunk.c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }

        FurnishSceneBench(mWorld);
        for (int i = 0; i < 2; ++i) {
            const std::string chunk = "local t for i = 1, " + std::to_string(kSceneListCalls) + " do t = " +
                                      kSceneListLoops[i] + " end assert(#t == 201)";
            luaL_loadstring(L, chunk.c_str());
            mLoops[4 + i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
    void RunLoop(int which) {
        lua_State* L = mWorld.L;
        lua_rawgeti(L, LUA_REGISTRYINDEX, mLoops[which]);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
        lua_gc(L, LUA_GCSTEP, 0);
    }
};

BenchBindingWorld& BindingBench() {
    static BenchBindingWorld* world = new BenchBindingWorld();
    return *world;
}

using vhbench::RunLoopOnce;

void RunBindingLoop(benchmark::State& state, int which) {
    BenchBindingWorld& world = BindingBench();
    for (auto _ : state) world.RunLoop(which);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_AgentGetWorldPosByName(benchmark::State& state) {
    RunBindingLoop(state, 0);
}
void BM_BaselineWorldPosByName(benchmark::State& state) {
    RunBindingLoop(state, 1);
}
void BM_AgentGetWorldPosByTable(benchmark::State& state) {
    RunBindingLoop(state, 2);
}
void BM_BaselineWorldPosByTable(benchmark::State& state) {
    RunBindingLoop(state, 3);
}
// ---- AgentGetProperty(guard, "Walk Speed") beside a bare function: the table's agent, the key's symbol and
// the script manager's property push. The speed lives in the guard's scene set, found through the chain.
int BenchGetPropertyBare(lua_State* L) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, true);
    Agent* agent = record ? record->GetObjectPtr<Agent>() : nullptr;
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    const Symbol key = text != nullptr ? Symbol(String(text, length)) : Symbol();
    lua_settop(L, 0);
    if (agent == nullptr || text == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushPropertyValue(L, agent->mhAgentProps, key, true);
    return 1;
}

struct BenchPropertyLoops {
    int mLoops[2] = {};
    BenchPropertyLoops() {
        BindingWorld& world = BindingBench().mWorld;
        if (Ptr<Agent> guard = Agent::FindAgent(Symbol("Guard")))
            if (PropertySet* kind = BindingWorld::SetOf(guard->GetSceneProperties()))
                kind->SetKeyValue<float>(Symbol("Walk Speed"), 1.5f);
        lua_State* L = world.L;
        lua_register(L, "BenchGetPropertyBare", &BenchGetPropertyBare);
        const char* const loops[2] = {"AgentGetProperty(guard, 'Walk Speed')",
                                      "BenchGetPropertyBare(guard, 'Walk Speed')"};
        for (int i = 0; i < 2; ++i) {
            const std::string chunk = "local p for i = 1, " + std::to_string(kCalls) + " do p = " + loops[i] +
                                      " end assert(p == 1.5)";
            luaL_loadstring(L, chunk.c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
};

void RunPropertyLoop(benchmark::State& state, int which) {
    static BenchPropertyLoops* loops = new BenchPropertyLoops();
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, loops->mLoops[which])) break;
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_AgentGetProperty(benchmark::State& state) {
    RunPropertyLoop(state, 0);
}
void BM_BaselineGetProperty(benchmark::State& state) {
    RunPropertyLoop(state, 1);
}
BENCHMARK(BM_AgentGetProperty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineGetProperty)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_AgentGetProperty", "BM_BaselineGetProperty", 0.8);
// ---- end of AgentGetProperty

// ---- ShaderSetMoveU(guard, 'rock01', v) beside a bare function: the table's agent, the material key built
// in a string (a ".d3dtx" ending cut, the suffix continued onto the name's symbol) and the float written into
// the agent's own set.
int BenchShaderMoveUBare(lua_State* L) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, true);
    Agent* agent = record ? record->GetObjectPtr<Agent>() : nullptr;
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    String name = text != nullptr ? String(text, length) : String();
    if (name.size() >= 6 && std::strcmp(name.c_str() + name.size() - 6, ".d3dtx") == 0) name.resize(name.size() - 6);
    const Symbol key = Symbol(name).Concat(" - Move U");
    const float value = static_cast<float>(lua_tonumberx(L, 3, nullptr));
    lua_settop(L, 0);
    if (PropertySet* own = agent != nullptr ? agent->GetAgentProps() : nullptr) own->SetKeyValue<float>(key, value);
    return 0;
}

struct BenchShaderLoops {
    int mLoops[2] = {};
    BenchShaderLoops() {
        lua_State* L = BindingBench().mWorld.L;
        lua_register(L, "BenchShaderMoveUBare", &BenchShaderMoveUBare);
        const char* const loops[2] = {"ShaderSetMoveU(guard, 'rock01', i)", "BenchShaderMoveUBare(guard, 'rock01', i)"};
        for (int i = 0; i < 2; ++i) {
            const std::string chunk = "for i = 1, " + std::to_string(kCalls) + " do " + loops[i] + " end";
            luaL_loadstring(L, chunk.c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
};

void RunShaderLoop(benchmark::State& state, int which) {
    static BenchShaderLoops* loops = new BenchShaderLoops();
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, loops->mLoops[which])) break;
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ShaderSetMoveU(benchmark::State& state) {
    RunShaderLoop(state, 0);
}
void BM_BaselineShaderMoveU(benchmark::State& state) {
    RunShaderLoop(state, 1);
}
BENCHMARK(BM_ShaderSetMoveU)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineShaderMoveU)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_ShaderSetMoveU", "BM_BaselineShaderMoveU", 0.7);
// ---- end of ShaderSetMoveU

BENCHMARK(BM_AgentGetWorldPosByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineWorldPosByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentGetWorldPosByTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineWorldPosByTable)->Unit(benchmark::kMillisecond);

VH_BENCH_RATIO("BM_AgentGetWorldPosByName", "BM_BaselineWorldPosByName", 0.8);
VH_BENCH_RATIO("BM_AgentGetWorldPosByTable", "BM_BaselineWorldPosByTable", 0.8);

void BM_SceneGetAgents(benchmark::State& state) {
    RunBindingLoop(state, 4);
    state.SetItemsProcessed(state.iterations() * kSceneListCalls);
}
void BM_BaselineSceneAgents(benchmark::State& state) {
    RunBindingLoop(state, 5);
    state.SetItemsProcessed(state.iterations() * kSceneListCalls);
}
BENCHMARK(BM_SceneGetAgents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSceneAgents)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_SceneGetAgents", "BM_BaselineSceneAgents", 0.8);


// ---- Chores and playback controllers (kept together so that merges stay easy).


// ControllerGetTime(c) beside a bare function: the table's controller, its effective time.
int BenchControllerTimeBare(lua_State* L) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, true);
    PlaybackController* controller = record ? record->GetObjectPtr<PlaybackController>() : nullptr;
    lua_settop(L, 0);
    lua_pushnumber(L, controller != nullptr ? controller->mCachedTime : 0.0f);
    return 1;
}

// ChorePlay(c) and ControllerKill(c) beside bare functions doing the same two steps: the chore by name, a
// controller with the chore's instance, playing, its table; the table's controller ended and completed.
int BenchChorePlayBare(lua_State* L) {
    Handle<Chore> handle = ScriptManager::GetResourceHandle<Chore>(L, 1);
    lua_settop(L, 0);
    Chore* chore = handle.GetObject();
    if (chore == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    chore->CreateInstance(100, nullptr, controller.get(), nullptr, false, false);
    controller->Play();
    ScriptManager::PushObject<PlaybackController>(L, controller.get());
    return 1;
}
int BenchControllerKillBare(lua_State* L) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, true);
    Ptr<PlaybackController> controller(record ? record->GetObjectPtr<PlaybackController>() : nullptr);
    lua_settop(L, 0);
    if (controller) controller->DoPlaybackEndAndComplete();
    return 0;
}
// ControllerFind's baseline: only the name's symbol.
int BenchControllerNameBare(lua_State* L) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    const Symbol name = text != nullptr ? Symbol(String(text, length)) : Symbol();
    lua_settop(L, 0);
    lua_pushboolean(L, name != Symbol());
    return 1;
}

constexpr int kChorePlayCalls = 1000;
constexpr int kFindCalls = 1000;
constexpr int kLiveControllers = 1000;

struct BenchControllerLoops {
    enum { eTime, eTimeBare, ePlay, ePlayBare, eFind, eFindBare, eCount };
    int mLoops[eCount] = {};
    Ptr<PlaybackController> mTimed;
    std::vector<Ptr<PlaybackController>> mLive;
    BenchControllerLoops() {
        BindingWorld& world = BindingBench().mWorld;
        lua_State* L = world.L;
        Chore* walk = BindingWorld::MakeResource<Chore>("benchwalk.chore").GetObject();
        walk->mName = "benchwalk.chore";
        walk->mLength = 2.0f;
        walk->AddAgent("Guard");
        mTimed = Ptr<PlaybackController>(new PlaybackController());
        mTimed->SetLength(4.0f);
        mTimed->SetTime(1.5f);
        ScriptManager::PushObject<PlaybackController>(L, mTimed.get());
        lua_setglobal(L, "benchController");
        lua_register(L, "BenchControllerTimeBare", &BenchControllerTimeBare);
        lua_register(L, "BenchChorePlayBare", &BenchChorePlayBare);
        lua_register(L, "BenchControllerKillBare", &BenchControllerKillBare);
        lua_register(L, "BenchControllerNameBare", &BenchControllerNameBare);
        const std::string chunks[eCount] = {
            "local t for i = 1, " + std::to_string(kCalls) + " do t = ControllerGetTime(benchController) end assert(t == 1.5)",
            "local t for i = 1, " + std::to_string(kCalls) + " do t = BenchControllerTimeBare(benchController) end assert(t == 1.5)",
            "for i = 1, " + std::to_string(kChorePlayCalls) + " do ControllerKill(ChorePlay('benchwalk')) end",
            "for i = 1, " + std::to_string(kChorePlayCalls) + " do BenchControllerKillBare(BenchChorePlayBare('benchwalk')) end",
            "local c for i = 1, " + std::to_string(kFindCalls) + " do c = ControllerFind('benchtarget') end assert(c)",
            "local c for i = 1, " + std::to_string(kFindCalls) + " do c = BenchControllerNameBare('benchtarget') end assert(c)",
        };
        for (int i = 0; i < eCount; ++i) {
            luaL_loadstring(L, chunks[i].c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
    // The live controllers of the find rows, made before their first run.
    void MakeLiveControllers() {
        if (!mLive.empty()) return;
        for (int i = 0; i < kLiveControllers; ++i) {
            mLive.emplace_back(new PlaybackController());
            mLive.back()->SetName(Symbol(i == kLiveControllers / 2 ? "benchtarget" : ("other" + std::to_string(i)).c_str()));
        }
    }
};

BenchControllerLoops& ControllerLoops() {
    static BenchControllerLoops* loops = new BenchControllerLoops();
    return *loops;
}

void RunControllerLoop(benchmark::State& state, int which, int calls) {
    BenchControllerLoops& loops = ControllerLoops();
    if (which >= BenchControllerLoops::eFind) loops.MakeLiveControllers();
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, loops.mLoops[which])) break;
        // The ended chore controllers go as a frame would take them.
        if (which == BenchControllerLoops::ePlay || which == BenchControllerLoops::ePlayBare)
            PlaybackController::GarbageCollect();
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

void BM_ControllerGetTime(benchmark::State& state) {
    RunControllerLoop(state, BenchControllerLoops::eTime, kCalls);
}
void BM_BaselineControllerTime(benchmark::State& state) {
    RunControllerLoop(state, BenchControllerLoops::eTimeBare, kCalls);
}
void BM_ChorePlayAndKill(benchmark::State& state) {
    RunControllerLoop(state, BenchControllerLoops::ePlay, kChorePlayCalls);
}
void BM_BaselineChorePlayAndKill(benchmark::State& state) {
    RunControllerLoop(state, BenchControllerLoops::ePlayBare, kChorePlayCalls);
}
void BM_ControllerFind(benchmark::State& state) {
    RunControllerLoop(state, BenchControllerLoops::eFind, kFindCalls);
}
void BM_BaselineControllerName(benchmark::State& state) {
    RunControllerLoop(state, BenchControllerLoops::eFindBare, kFindCalls);
}
BENCHMARK(BM_ControllerGetTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineControllerTime)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_ControllerGetTime", "BM_BaselineControllerTime", 0.8);
BENCHMARK(BM_ChorePlayAndKill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineChorePlayAndKill)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_ChorePlayAndKill", "BM_BaselineChorePlayAndKill", 0.7);
// Reported only: a walk of every live controller beside the symbol alone.
BENCHMARK(BM_ControllerFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineControllerName)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_ControllerFind", "BM_BaselineControllerName", 0.0);



// ---- Picking: AgentAtLogicalScreenPos among 10, 100 and 1,000 selectables of a scene with a view camera,
// beside a bare C function that walks the same selectable list with the same skip rules and the same
// segment and box test. And AgentDistanceToScreenPos beside a bare function that projects only the eight
// corners of the selection box (the distance's first step), for the ratio.

constexpr int kPickCalls = 200;

// The bare pick: the view camera of each candidate's scene, the segment from the camera to the position at
// depth 500 in the candidate's frame, the box test, the nearest hit of the highest priority.
int BenchPickBare(lua_State* L) {
    Vector2 position(0.0f, 0.0f);
    ScriptManager::PopVector2(L, 1, position);
    lua_settop(L, 0);
    Selectable* best = nullptr;
    int bestPriority = -10000;
    float bestDistance = 10000000.0f;
    Scene* seen = nullptr;
    Camera* camera = nullptr;
    Agent* cameraAgent = nullptr;
    Vector3 eye, far;
    for (Selectable* s = Selectable::msSelectableList.GetHead(); s != nullptr; s = Selectable::msSelectableList.Next(s)) {
        if (!s->mbGameSelectable) break;
        Agent* agent = s->mpAgent.get();
        if (agent == nullptr || agent->mbHidden) continue;
        Scene* scene = agent->GetScene();
        if (scene == nullptr || scene->mbHidden || !scene->mbInputEnabled) continue;
        if (scene != seen) {
            seen = scene;
            camera = scene->GetViewCamera().get();
            if (camera != nullptr) {
                cameraAgent = camera->mpAgent.get();
                eye = cameraAgent != nullptr ? cameraAgent->GetWorldPosition() : Vector3();
                far = camera->LogicalScreenPosToWorldPos(position.x, position.y, 500.0f);
            }
        }
        if (camera == nullptr || agent == cameraAgent || scene->GetPriority() < bestPriority) continue;
        const Transform world = agent->GetWorldTransform();
        float t = 0.0f;
        if (!Selectable::SegmentHit(s->mBoundingBox, world.InverseTransformPoint(eye), world.InverseTransformPoint(far), t))
            continue;
        if (scene->GetPriority() > bestPriority || t < bestDistance) {
            best = s;
            bestPriority = scene->GetPriority();
            bestDistance = t;
        }
    }
    if (best == nullptr || BindingArguments::PushAgentTable(L, best->mpAgent.get()) == 0) lua_pushnil(L);
    return 1;
}

// The eight corners of the selection box projected by the view camera, their x summed.
int BenchCornersBare(lua_State* L) {
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 1);
    lua_settop(L, 0);
    Selectable* selectable = Selectable::Of(agent.get());
    Camera* camera = agent && agent->GetScene() ? agent->GetScene()->GetViewCamera().get() : nullptr;
    float sum = 0.0f;
    if (selectable != nullptr && camera != nullptr) {
        const Transform world = agent->GetWorldTransform();
        const BoundingBox& b = selectable->mBoundingBox;
        for (int i = 0; i < 8; ++i) {
            const Vector3 corner((i & 4) ? b.mMax.x : b.mMin.x, (i & 2) ? b.mMax.y : b.mMin.y, (i & 1) ? b.mMax.z : b.mMin.z);
            sum += camera->WorldPosToLogicalScreenPos(world.TransformPoint(corner)).x;
        }
    }
    lua_pushnumber(L, sum);
    return 1;
}

// The scene "Gallery" (above the others) with its camera at the origin looking along +z and its
// selectables spread over a wall of 100 x 100 units between 10 and 110 units away; one of them, "Target",
// stands in the middle at depth 30.
struct BenchPickWorld {
    Scene* mpGallery = nullptr;
    std::vector<Ptr<Agent>> mAgents;
    int mLoops[4] = {};

    BenchPickWorld() {
        BindingWorld& world = BindingBench().mWorld;
        mpGallery = world.MakeScene("Gallery", 20);
        world.MakeCamera(mpGallery, "GalleryCam", Vector3(), 60.0f);
        mAgents.push_back(world.MakeAgent(mpGallery, "Target", Vector3(0, 0, 30)));
        lua_State* L = world.L;
        lua_register(L, "BenchPickBare", &BenchPickBare);
        lua_register(L, "BenchCornersBare", &BenchCornersBare);
        const char* const loops[4] = {"AgentAtLogicalScreenPos(p)", "BenchPickBare(p)",
                                      "AgentDistanceToScreenPos('Target', p)", "BenchCornersBare('Target')"};
        for (int i = 0; i < 4; ++i) {
            const std::string chunk = "local p = {x = 0.5, y = 0.5} local r for i = 1, " + std::to_string(kPickCalls) +
                                      " do r = " + loops[i] + " end assert(r ~= nil)";
            luaL_loadstring(L, chunk.c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
    // Exactly `count` selectables in the gallery (the target among them).
    void Ensure(int count) {
        BindingWorld& world = BindingBench().mWorld;
        uint32_t seed = 12345u + static_cast<uint32_t>(mAgents.size());
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;
        };
        while (static_cast<int>(mAgents.size()) < count) {
            const Vector3 at(next() * 100.0f - 50.0f, next() * 100.0f - 50.0f, 10.0f + next() * 100.0f);
            mAgents.push_back(world.MakeAgent(mpGallery, ("Picture" + std::to_string(mAgents.size())).c_str(), at));
        }
        while (static_cast<int>(mAgents.size()) > count) {
            BindingWorld::FreeAgent(mAgents.back());
            mAgents.pop_back();
        }
    }
};

BenchPickWorld& PickBench() {
    static BenchPickWorld* world = new BenchPickWorld();
    return *world;
}

void RunPickLoop(benchmark::State& state, int which, int selectables) {
    BenchPickWorld& pick = PickBench();
    pick.Ensure(selectables);
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, pick.mLoops[which])) break;
    }
    state.SetItemsProcessed(state.iterations() * kPickCalls);
}

void BM_AgentAtLogicalScreenPos(benchmark::State& state) {
    RunPickLoop(state, 0, static_cast<int>(state.range(0)));
}
void BM_BaselinePickLogical(benchmark::State& state) {
    RunPickLoop(state, 1, static_cast<int>(state.range(0)));
}
void BM_AgentDistanceToScreenPos(benchmark::State& state) {
    RunPickLoop(state, 2, 10);
}
void BM_BaselineCornerProjections(benchmark::State& state) {
    RunPickLoop(state, 3, 10);
}


BENCHMARK(BM_AgentAtLogicalScreenPos)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselinePickLogical)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
VH_BENCH_RATIO("BM_AgentAtLogicalScreenPos/10", "BM_BaselinePickLogical/10", 0.0);
VH_BENCH_RATIO("BM_AgentAtLogicalScreenPos/100", "BM_BaselinePickLogical/100", 0.5);
VH_BENCH_RATIO("BM_AgentAtLogicalScreenPos/1000", "BM_BaselinePickLogical/1000", 0.5);
BENCHMARK(BM_AgentDistanceToScreenPos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineCornerProjections)->Unit(benchmark::kMicrosecond);
VH_BENCH_RATIO("BM_AgentDistanceToScreenPos", "BM_BaselineCornerProjections", 0.0);
// ---- end of picking

// ---- Lines and subtitles (kept together so that merges stay easy).


constexpr const char kBenchLineText[] = "[stern] Halt! {points at the door}";

// LangGetTextFromID's baseline: the id, the global lookup in the best localization, the preference and the
// comment stripping, done with the engine's own calls.
int BenchLineTextBare(lua_State* L) {
    static const Symbol stripKey("Strip director's comments");
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    const uint32_t id = text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0u;
    lua_settop(L, 0);
    Ptr<LanguageDB> database;
    const LanguageRes* line = LanguageDB::FindResourceGlobal(id, &database, true);
    String result = line != nullptr && database ? line->GetText(database->GetActiveLocalizations(), false) : String();
    PropertySet* preferences = GameEngine::GetPreferences();
    const bool* strip = preferences != nullptr ? preferences->FindKeyValue<bool>(stripKey) : nullptr;
    if (strip == nullptr || *strip) DialogUtils::RemoveAllComments(result);
    lua_pushlstring(L, result.c_str(), result.size());
    return 1;
}

// SubtitleGetText's companion row: the comment stripping alone on the same text.
int BenchStripCommentsBare(lua_State* L) {
    lua_settop(L, 0);
    String result(kBenchLineText);
    DialogUtils::RemoveAllComments(result);
    lua_pushlstring(L, result.c_str(), result.size());
    return 1;
}

struct BenchLineLoops {
    enum { eLangText, eLangTextBare, eSubtitleText, eStripBare, eCount };
    int mLoops[eCount] = {};
    Ptr<PlaybackController> mSpoken;

    BenchLineLoops() {
        BindingWorld& world = BindingBench().mWorld;
        lua_State* L = world.L;
        world.Preferences();
        BindingWorld::CurrentLine(world.MakeLanguageDB(1), 1234, kBenchLineText, "GUARD");
        // A subtitle following the line on a controller of its own.
        mSpoken = Ptr<PlaybackController>(new PlaybackController());
        mSpoken->SetLength(4.0f);
        auto* subtitle = new Subtitle();
        Handle<LanguageRes> line;
        line = Symbol("1234.lang");
        subtitle->Display(mSpoken, line);
        mSpoken->AddObjData(subtitle, Symbol("benchsubtitle"));
        lua_pushinteger(L, subtitle->mSubID);
        lua_setglobal(L, "benchSubtitle");
        lua_register(L, "BenchLineTextBare", &BenchLineTextBare);
        lua_register(L, "BenchStripCommentsBare", &BenchStripCommentsBare);
        const std::string loop = "local t for i = 1, " + std::to_string(kCalls) + " do t = ";
        const std::string check = " end assert(t == 'Halt!')";
        const std::string chunks[eCount] = {
            loop + "LangGetTextFromID('1234')" + check,
            loop + "BenchLineTextBare('1234')" + check,
            loop + "SubtitleGetText(benchSubtitle)" + check,
            loop + "BenchStripCommentsBare(benchSubtitle)" + check,
        };
        for (int i = 0; i < eCount; ++i) {
            luaL_loadstring(L, chunks[i].c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
};

BenchLineLoops& LineLoops() {
    static BenchLineLoops* loops = new BenchLineLoops();
    return *loops;
}

void RunLineLoop(benchmark::State& state, int which) {
    BenchLineLoops& loops = LineLoops();
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, loops.mLoops[which])) break;
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_LangGetTextFromID(benchmark::State& state) {
    RunLineLoop(state, BenchLineLoops::eLangText);
}
void BM_BaselineLineText(benchmark::State& state) {
    RunLineLoop(state, BenchLineLoops::eLangTextBare);
}
void BM_SubtitleGetText(benchmark::State& state) {
    RunLineLoop(state, BenchLineLoops::eSubtitleText);
}
void BM_BaselineStripComments(benchmark::State& state) {
    RunLineLoop(state, BenchLineLoops::eStripBare);
}
BENCHMARK(BM_LangGetTextFromID)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineLineText)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_LangGetTextFromID", "BM_BaselineLineText", 0.7);
// Reported only: the whole line lookup of a subtitle beside the stripping alone.
BENCHMARK(BM_SubtitleGetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineStripComments)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_SubtitleGetText", "BM_BaselineStripComments", 0.0);

// ---- Node-graph dialogs. DlgFindNode(dlg, "dlg_id: N") beside a bare function doing the same resolution
// (the dialog handle, the identifier, the node) and pushing the same table; DlgChoicesGetDisplayProps on a
// node of ten choices beside one evaluation from that node; DlgObjectLeadsToUnplayedNode at depths 1 to 3
// on a graph of choices with one cycle, where no node of the kind asked for exists (the whole depth is
// searched).

constexpr int kDlgFindCalls = 100000;
constexpr int kDlgEvaluateCalls = 1000;

int BenchFindNodeBare(lua_State* L) {
    Handle<Dlg> handle = ScriptManager::GetResourceHandle<Dlg>(L, 1);
    Symbol id = DlgObjID::msNULL.mID, name;
    ScriptManager::PopDlgObjIdentifier(L, 2, id, name);
    lua_settop(L, 0);
    const Dlg* dlg = handle.IsEmpty() ? nullptr : handle.GetObject();
    Ptr<DlgNode> node = dlg == nullptr ? nullptr : name != Symbol() ? dlg->FindNode(name) : dlg->FindNode(DlgObjID(id));
    if (!node) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 4);
    ScriptManager::PushDlgObjID(L, node->GetID().mID);
    lua_setfield(L, -2, "Node ID");
    ScriptManager::PushDlgObjID(L, node->GetID().mID);
    lua_setfield(L, -2, "NodeID");
    ScriptManager::PushHandle(L, handle);
    lua_setfield(L, -2, "Dlog");
    ScriptManager::PushSymbol(L, node->GetClassInfo()->mName);
    lua_setfield(L, -2, "Type");
    return 1;
}

// One evaluation from the node (its id in argument 1 as "dlg_id: " text) to the first exchange.
int BenchEvaluateBare(lua_State* L) {
    Symbol id = DlgObjID::msNULL.mID, name;
    ScriptManager::PopDlgObjIdentifier(L, 1, id, name);
    lua_settop(L, 0);
    Handle<Dlg> dlg;
    dlg = ResourceAddress(Symbol("bench_talk.dlog"));
    DlgNodeCriteria criteria;
    criteria.AddClassID(DlgConstants::eNodeExchange);
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeEvaluate, nullptr, nullptr));
    const bool found = static_cast<bool>(
        DlgManager::GetManager()->EvaluateDlg(context, Handle<Dlg>(), criteria, DlgObjID(id), false).mpNode);
    lua_pushboolean(L, found);
    return 1;
}

struct BenchDlgLoops {
    enum { eFind, eFindBare, eDisplayProps, eEvaluateBare, eLeads1, eLeads2, eLeads3, eCount };
    int mLoops[eCount] = {};

    BenchDlgLoops() {
        BindingWorld& world = BindingBench().mWorld;
        lua_State* L = world.L;
        world.StartDialogs();
        Dlg* dlg = BindingWorld::MakeDialog("bench_talk");
        // "menu" (1000) offers ten choices, each leading to an exchange.
        auto* menu = BindingWorld::AddDlgNode<DlgNodeChoices>(dlg, 1000, "menu");
        for (int i = 0; i < 10; ++i) {
            auto* line = BindingWorld::AddDlgNode<DlgNodeExchange>(dlg, 1100 + i);
            BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, 1200 + i, line)
                ->AddCondition(new DlgConditionInput());
        }
        // "a" (2000): choices to an exchange and on to "b", to an exchange and back to "a" (the cycle), and
        // to an exchange that ends; "b" (3000): two choices to exchanges that lead back to "a".
        auto* a = BindingWorld::AddDlgNode<DlgNodeChoices>(dlg, 2000, "a");
        auto* b = BindingWorld::AddDlgNode<DlgNodeChoices>(dlg, 3000, "b");
        const DlgNode* targets[] = {b, a, nullptr};
        for (int i = 0; i < 3; ++i) {
            auto* step = BindingWorld::AddDlgNode<DlgNodeExchange>(dlg, 2100 + i);
            if (targets[i] != nullptr) step->mNext = targets[i]->GetID();
            BindingWorld::AddDlgChild<DlgChoice>(a->mChoices, a, 2200 + i, step);
        }
        for (int i = 0; i < 2; ++i) {
            auto* step = BindingWorld::AddDlgNode<DlgNodeExchange>(dlg, 3100 + i);
            step->mNext = a->GetID();
            BindingWorld::AddDlgChild<DlgChoice>(b->mChoices, b, 3200 + i, step);
        }
        dlg->UpdateChildLookupMap();
        lua_register(L, "BenchFindNodeBare", &BenchFindNodeBare);
        lua_register(L, "BenchEvaluateBare", &BenchEvaluateBare);
        auto loop = [](int calls, const std::string& call, const char* check) {
            return "local r for i = 1, " + std::to_string(calls) + " do r = " + call + " end assert(" + check + ")";
        };
        const std::string chunks[eCount] = {
            loop(kDlgFindCalls, "DlgFindNode('bench_talk', 'dlg_id: 1000')", "r.NodeID == 'dlg_id: 1000'"),
            loop(kDlgFindCalls, "BenchFindNodeBare('bench_talk', 'dlg_id: 1000')", "r.NodeID == 'dlg_id: 1000'"),
            loop(kDlgEvaluateCalls, "DlgChoicesGetDisplayProps('bench_talk', 'menu')", "r['dlg_id: 1209'] ~= nil"),
            loop(kDlgEvaluateCalls, "BenchEvaluateBare('dlg_id: 1000')", "r == false"),
            loop(kDlgEvaluateCalls, "DlgObjectLeadsToUnplayedNode('exit', 'bench_talk', 'a', 1)", "r == false"),
            loop(kDlgEvaluateCalls, "DlgObjectLeadsToUnplayedNode('exit', 'bench_talk', 'a', 2)", "r == false"),
            loop(kDlgEvaluateCalls, "DlgObjectLeadsToUnplayedNode('exit', 'bench_talk', 'a', 3)", "r == false"),
        };
        for (int i = 0; i < eCount; ++i) {
            luaL_loadstring(L, chunks[i].c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
};

void RunDlgLoop(benchmark::State& state, int which, int calls) {
    DlgUtils::Dialog20SetEnabled(true);  // off again after a legacy-dialog row
    static BenchDlgLoops* loops = new BenchDlgLoops();
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, loops->mLoops[which])) break;
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

void BM_DlgFindNode(benchmark::State& state) {
    RunDlgLoop(state, BenchDlgLoops::eFind, kDlgFindCalls);
}
void BM_BaselineDlgFindNode(benchmark::State& state) {
    RunDlgLoop(state, BenchDlgLoops::eFindBare, kDlgFindCalls);
}
void BM_DlgChoicesGetDisplayProps(benchmark::State& state) {
    RunDlgLoop(state, BenchDlgLoops::eDisplayProps, kDlgEvaluateCalls);
}
void BM_BaselineDlgEvaluate(benchmark::State& state) {
    RunDlgLoop(state, BenchDlgLoops::eEvaluateBare, kDlgEvaluateCalls);
}
void BM_DlgLeadsToUnplayedDepth1(benchmark::State& state) {
    RunDlgLoop(state, BenchDlgLoops::eLeads1, kDlgEvaluateCalls);
}
void BM_DlgLeadsToUnplayedDepth2(benchmark::State& state) {
    RunDlgLoop(state, BenchDlgLoops::eLeads2, kDlgEvaluateCalls);
}
void BM_DlgLeadsToUnplayedDepth3(benchmark::State& state) {
    RunDlgLoop(state, BenchDlgLoops::eLeads3, kDlgEvaluateCalls);
}
BENCHMARK(BM_DlgFindNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineDlgFindNode)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_DlgFindNode", "BM_BaselineDlgFindNode", 0.7);
// Reported only: the display properties of ten choices beside one evaluation, and the cost of each further
// level of the unplayed-node search.
BENCHMARK(BM_DlgChoicesGetDisplayProps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineDlgEvaluate)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_DlgChoicesGetDisplayProps", "BM_BaselineDlgEvaluate", 0.0);
BENCHMARK(BM_DlgLeadsToUnplayedDepth1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DlgLeadsToUnplayedDepth2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DlgLeadsToUnplayedDepth3)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_DlgLeadsToUnplayedDepth3", "BM_DlgLeadsToUnplayedDepth1", 0.0);

// ---- Text on agents: 100,000 TextGetNumLines of a legacy text agent that wraps its text, beside a bare C
// function that finds the agent and its text object the same way and counts the lines.

int BenchTextNumLinesBare(lua_State* L) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    Ptr<Agent> agent = text != nullptr ? Agent::FindAgent(Symbol(String(text, length))) : Ptr<Agent>();
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    RenderObject_Text* object = node != nullptr ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr;
    lua_pushinteger(L, object != nullptr ? object->GetNumLines() : 0);
    return 1;
}

struct BenchTextLoops {
    int mLoops[2] = {};
    Handle<Font> mFont;
    BenchTextLoops() {
        BindingWorld& world = BindingBench().mWorld;
        Ptr<Agent> guard = Agent::FindAgent(Symbol("Guard"));
        mFont = BindingWorld::MakeFont("bench.font");
        Ptr<Agent> sign = world.MakeTextAgent(guard->GetScene(), "BenchSign", mFont, false,
                                              "The gate is shut\nfor the night; come back at dawn");
        sign->GetAgentProps()->SetKeyValue<float>(Symbol("Text Width"), 1.2f);
        PropertySet::UpdatePropertyChanges();
        lua_State* L = world.L;
        lua_register(L, "BenchTextNumLinesBare", &BenchTextNumLinesBare);
        const char* const loops[2] = {"TextGetNumLines('BenchSign')", "BenchTextNumLinesBare('BenchSign')"};
        for (int i = 0; i < 2; ++i) {
            const std::string chunk = "local n for i = 1, " + std::to_string(kCalls) + " do n = " + loops[i] +
                                      " end assert(n > 2)";
            luaL_loadstring(L, chunk.c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
};

void RunTextLoop(benchmark::State& state, int which) {
    static BenchTextLoops* loops = new BenchTextLoops();
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, loops->mLoops[which])) break;
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_TextGetNumLines(benchmark::State& state) {
    RunTextLoop(state, 0);
}
void BM_BaselineTextNumLines(benchmark::State& state) {
    RunTextLoop(state, 1);
}
BENCHMARK(BM_TextGetNumLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineTextNumLines)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_TextGetNumLines", "BM_BaselineTextNumLines", 0.7);
// ---- End of text on agents.

// ---- Legacy dialogs. DialogGetNumChoices(id) on a running dialog of three choices beside a bare function
// doing the same instance lookup; DialogGetChoiceDispText with stripping, reported beside the stripping alone.

int BenchDialogChoicesBare(lua_State* L) {
    const int id = static_cast<int>(lua_tonumber(L, 1));
    lua_settop(L, 0);
    DialogInstance* instance = DialogManager::msDialogManager.GetDialogInstance(id);
    lua_pushinteger(L, instance != nullptr ? instance->GetNumItemChoices() : -1);
    return 1;
}

struct BenchLegacyDialogLoops {
    enum { eNumChoices, eNumChoicesBare, eDispText, eCount };
    int mLoops[eCount] = {};

    BenchLegacyDialogLoops() {
        BindingWorld& world = BindingBench().mWorld;
        lua_State* L = world.L;
        DialogItem::spInstanceVisible = +[](DialogItem&) { return true; };
        LanguageDatabase* db = world.MakeLegacyDatabase("bench.langdb", true);
        BindingWorld::LegacyLine(*db, 1, "[to the guard] Halt! {point}");
        const Handle<DialogResource> talkHandle = BindingWorld::MakeResource<DialogResource>("bench_talk.dlg");
        DialogResource* talk = talkHandle.GetObject();
        talk->mObjectName = "bench_talk.dlg";
        Ptr<DialogDialog> dialog = talk->AddDialog();
        dialog->mName = "Talk";
        dialog->mUID = 7000;
        dialog->GetStartBranch()->mUID = 7001;
        for (uint32_t i = 0; i < 3; ++i) {
            Ptr<DialogItem> item = dialog->GetStartBranch()->AddNewItem();
            item->mUID = 7002 + i;
            item->mDispTextProxy.mLangID = 1;
        }
        const int id = DialogManager::msDialogManager.RunDialog(talkHandle, String("Talk"), String());
        world.StepFrame(0.1f);
        lua_pushinteger(L, id);
        lua_setglobal(L, "benchDialog");
        lua_register(L, "BenchDialogChoicesBare", &BenchDialogChoicesBare);
        const std::string loop = "local n for i = 1, " + std::to_string(kCalls) + " do n = ";
        const std::string chunks[eCount] = {
            loop + "DialogGetNumChoices(benchDialog) end assert(n == 3)",
            loop + "BenchDialogChoicesBare(benchDialog) end assert(n == 3)",
            loop + "DialogGetChoiceDispText(benchDialog, 2) end assert(n == 'Halt!')",
        };
        for (int i = 0; i < eCount; ++i) {
            luaL_loadstring(L, chunks[i].c_str());
            mLoops[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
};

void RunLegacyDialogLoop(benchmark::State& state, int which) {
    // The legacy manager runs its dialogs only while the node-graph system is off; the node-graph rows turn
    // it on, and it stays on until forgotten.
    DlgUtils::ResetDialog20Enabled();
    static BenchLegacyDialogLoops* loops = new BenchLegacyDialogLoops();
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, loops->mLoops[which])) break;
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_DialogGetNumChoices(benchmark::State& state) {
    RunLegacyDialogLoop(state, BenchLegacyDialogLoops::eNumChoices);
}
void BM_BaselineDialogLookup(benchmark::State& state) {
    RunLegacyDialogLoop(state, BenchLegacyDialogLoops::eNumChoicesBare);
}
void BM_DialogGetChoiceDispText(benchmark::State& state) {
    RunLegacyDialogLoop(state, BenchLegacyDialogLoops::eDispText);
}
BENCHMARK(BM_DialogGetNumChoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineDialogLookup)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_DialogGetNumChoices", "BM_BaselineDialogLookup", 0.8);
// Reported only: a choice's display text (a temporary item instance, the line, the stripping) beside the
// stripping alone.
BENCHMARK(BM_DialogGetChoiceDispText)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_DialogGetChoiceDispText", "BM_BaselineStripComments", 0.0);
// ---- End of legacy dialogs.

// ---- Resource lookups: ResourceExists on 10,000 names that a folder location holds (the resource finder
// searches it), beside the same lookups from C++: each name's symbol asked of the location that holds it
// (ResourceConcreteLocation::HasResource), which is what engine code that knows the location writes.

constexpr int kResourceNames = 10000;

struct BenchResourceNames {
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    std::vector<String> mNames;
    int mLoop = 0;
    BenchResourceNames() {
        lua_State* L = BindingBench().mWorld.L;
        char pattern[] = "/tmp/vh-bench-names-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        mFolder = pattern;
        for (int i = 0; i < kResourceNames; ++i) {
            mNames.push_back(String(("name" + std::to_string(i) + ".prop").c_str()));
            std::ofstream(mFolder + "/" + mNames.back().c_str()) << "x";
        }
        mLocation = ResourceLocationFactory::CreateDirectory(Symbol("<BenchNames>/"), String((mFolder + "/").c_str()), false);
        if (!mLocation) return;
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("bench names"), 5, Ptr<ResourceLogicalLocation>(mLocation.get()));
        lua_createtable(L, kResourceNames, 0);
        for (int i = 0; i < kResourceNames; ++i) {
            lua_pushlstring(L, mNames[i].c_str(), mNames[i].size());
            lua_rawseti(L, -2, i + 1);
        }
        lua_setglobal(L, "benchResourceNames");
        luaL_loadstring(L, "local found = 0 for i = 1, #benchResourceNames do "
                           "if ResourceExists(benchResourceNames[i]) then found = found + 1 end end "
                           "assert(found == #benchResourceNames)");
        mLoop = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~BenchResourceNames() {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
};

BenchResourceNames& ResourceNamesBench() {
    static BenchResourceNames names;
    return names;
}

void BM_ResourceExistsNames(benchmark::State& state) {
    BenchResourceNames& names = ResourceNamesBench();
    lua_State* L = BindingBench().mWorld.L;
    for (auto _ : state) {
        if (!RunLoopOnce(state, L, names.mLoop)) break;
    }
    state.SetItemsProcessed(state.iterations() * kResourceNames);
}
void BM_BaselineResourceHasNames(benchmark::State& state) {
    BenchResourceNames& names = ResourceNamesBench();
    for (auto _ : state) {
        int found = 0;
        for (const String& name : names.mNames) found += names.mLocation->HasResource(Symbol(name)) ? 1 : 0;
        if (found != kResourceNames) state.SkipWithError("a name was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kResourceNames);
}
BENCHMARK(BM_ResourceExistsNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineResourceHasNames)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_ResourceExistsNames", "BM_BaselineResourceHasNames", 0.3);
// ---- End of resource lookups.

}  // namespace
