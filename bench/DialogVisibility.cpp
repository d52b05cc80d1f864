// The visibility test of a node whose conditions hold only a script condition ("x == 1", run as
// "return x == 1\n") on a dialog from the shipped data, beside a protected call of the same chunk compiled
// once, in the same script state (the goal: at least half as fast; conditions are compiled once and kept).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "dialog/Dlg.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/runtime/DlgNodeInstanceSimple.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

// A shipped location that holds nothing: the dialog's records point at it.
class BenchShippedLocation : public ResourceConcreteLocation {
public:
    BenchShippedLocation() : ResourceConcreteLocation(Symbol("bench dialogs"), eResourceLocationList_Main) {}
    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>&, const StringMask*) override { return true; }
    ResourceAddress GetResourceAddress() const override { return ResourceAddress(String("/mem/dialogs/")); }
    bool HasResource(const Symbol&) override { return false; }
    ResourceAccessType GetAccess(const Symbol&) override { return eResourceAccess_None; }
    bool SetAccess(const Symbol&, ResourceAccessType) override { return false; }
    bool Lock(const Symbol&) override { return false; }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol&, ResourceInfo&) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> Open(const Symbol&, ResourceAccessType, ResourceOpenType) override { return nullptr; }
    bool Delete(const Symbol&) override { return false; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }
};

struct BenchVisibility {
    Handle<Dlg> mDlg;
    DlgNodeMarker* mpNode = nullptr;
    PropertySet mState;
    UID::Generator mGenerator;
};

BenchVisibility& Setup() {
    static BenchVisibility* world = [] {
        Thread::Initialize();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        Blowfish::Initialize();
        ScriptManager::Initialize(false, false);
        static BenchShippedLocation* location = new BenchShippedLocation();
        ResourceShippedLocations::Add(Symbol("bench dialogs"), 0);
        auto* made = new BenchVisibility();
        const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        made->mDlg = Handle<Dlg>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("bench.dlog"), ResourceAddress::kCache), type->New(), type));
        made->mDlg.GetHandleObjectInfo()->SetLocation(Ptr<ResourceConcreteLocation>(location));
        made->mpNode = new DlgNodeMarker();
        made->mpNode->mDlgObjID = DlgObjID("visible");
        made->mpNode->mVisCond.mScriptVisCond = "x == 1";
        made->mDlg->AddNode(made->mpNode);
        luaL_dostring(ScriptManager::GetState(), "x = 1");
        return made;
    }();
    return *world;
}

void BM_IsVisibleScriptCondition(benchmark::State& state) {
    BenchVisibility& world = Setup();
    Ptr<DlgContext> root(new DlgContext(world.mDlg, DlgContext::eModeRun, &world.mGenerator, &world.mState));
    Ptr<DlgNodeInstance> instance = world.mpNode->CreateInstance(root, Handle<Dlg>());
    const Ptr<DlgContext> context(instance.get());
    for (auto _ : state) {
        if (!instance->IsVisible(*world.mpNode, context)) state.SkipWithError("hidden");
    }
}
BENCHMARK(BM_IsVisibleScriptCondition);

void BM_BaselinePcallCompiledChunk(benchmark::State& state) {
    Setup();
    lua_State* L = ScriptManager::GetState();
    const char text[] = "return x == 1\n";
    if (luaL_loadbufferx(L, text, sizeof(text) - 1, text, "t") != LUA_OK) state.SkipWithError("compile");
    const int chunk = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, chunk);
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK || !lua_toboolean(L, -1)) state.SkipWithError("false");
        lua_settop(L, chunk);
    }
    lua_settop(L, chunk - 1);
}
BENCHMARK(BM_BaselinePcallCompiledChunk);
VH_BENCH_RATIO("BM_IsVisibleScriptCondition", "BM_BaselinePcallCompiledChunk", 0.5);

}  // namespace
