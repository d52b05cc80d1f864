// 1,000 mesh objects each taking 10 key changes through its agent's property set (the values stored, the
// changes delivered to the objects' setters) beside calling the same setters directly with the same values.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "mesh/Renderable.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kObjects = 1000;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    vhbench::StartHandleCache();
}

// Agents with a property set of the module's keys each, and one mesh object bound to each.
struct MeshRoom {
    std::vector<Ptr<Agent>> mAgents;
    std::vector<RenderObject_Mesh*> mMeshes;
    MeshRoom() {
        StartEngineParts();
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        for (int i = 0; i < kObjects; ++i) {
            const std::string name = "mesh_agent_" + std::to_string(i);
            Ptr<Agent> agent = Agent::AllocateAgent(name.c_str(), nullptr);
            Handle<PropertySet> props(HandleObjectInfoCache::smSingleton->AddCachedObject(
                ResourceAddress(Symbol((name + ".prop").c_str()), ResourceAddress::kCache), type->New(), type));
            Renderable::FillModuleDefaults(*props.GetObject());
            agent->mhAgentProps = props;
            auto* mesh = new RenderObject_Mesh(nullptr);
            mesh->SetAgent(agent);
            mAgents.push_back(agent);
            mMeshes.push_back(mesh);
        }
    }
    ~MeshRoom() {
        for (RenderObject_Mesh* mesh : mMeshes) delete mesh;
        for (Ptr<Agent>& agent : mAgents) {
            agent->mhAgentProps = Handle<PropertySet>();
            Agent::FreeAgent(agent);
        }
    }
};

// Ten values that alternate between two sets, so every pass changes every key.
struct Values {
    float mScale, mAlpha, mNear, mFar, mBrush, mRim, mShadow, mCorrection, mEnv;
    Vector3 mAxis;
};
Values ValuesOf(int pass) {
    const float t = float(pass & 1);
    return {1.0f + t, 0.25f + 0.5f * t, 1.0f + t, 20.0f + t, 1.0f + t, 1.0f + t, 1.0f - 0.5f * t, t, 1.0f + t,
            Vector3(1.0f, 1.0f + t, 1.0f)};
}

void BM_MeshKeysThroughPropertySet(benchmark::State& state) {
    MeshRoom room;
    int pass = 0;
    using R = Renderable;
    for (auto _ : state) {
        const Values v = ValuesOf(++pass);
        for (Ptr<Agent>& agent : room.mAgents) {
            PropertySet* p = agent->GetAgentProps();
            p->SetKeyValue<float>(R::kPropKeyGlobalScale, v.mScale);
            p->SetKeyValue<Vector3>(R::kPropKeyAxisScale, v.mAxis);
            p->SetKeyValue<float>(R::kPropKeyConstantAlpha, v.mAlpha);
            p->SetKeyValue<float>(R::kPropKeyFogNearPlane, v.mNear);
            p->SetKeyValue<float>(R::kPropKeyFogFarPlane, v.mFar);
            p->SetKeyValue<float>(R::kPropKeyBrushScale, v.mBrush);
            p->SetKeyValue<float>(R::kPropKeyRimBumpScale, v.mRim);
            p->SetKeyValue<float>(R::kPropKeyRecieveShadowsIntensity, v.mShadow);
            p->SetKeyValue<float>(R::kPropKeyColorCorrection, v.mCorrection);
            p->SetKeyValue<float>(R::kPropKeyLightEnvIntensity, v.mEnv);
        }
        PropertySet::UpdatePropertyChanges();
        benchmark::DoNotOptimize(room.mMeshes.back()->mObjectScale);
    }
    if (room.mMeshes.back()->mObjectScale != ValuesOf(pass).mScale) state.SkipWithError("the keys did not arrive");
    state.SetItemsProcessed(state.iterations() * kObjects * 10);
}
BENCHMARK(BM_MeshKeysThroughPropertySet);

void BM_BaselineMeshSettersDirect(benchmark::State& state) {
    MeshRoom room;
    int pass = 0;
    for (auto _ : state) {
        const Values v = ValuesOf(++pass);
        for (RenderObject_Mesh* m : room.mMeshes) {
            m->SetGlobalScale(v.mScale);
            m->SetAxisScale(v.mAxis);
            m->SetAlphaStream(v.mAlpha);
            m->SetFogMinDistance(v.mNear);
            m->SetFogMaxDistance(v.mFar);
            m->SetBrushScale(v.mBrush);
            m->SetRimBumpScale(v.mRim);
            m->SetReceiveShadowIntensity(v.mShadow);
            m->SetConstantColorCorrection(v.mCorrection);
            m->SetLightEnvIntensity(v.mEnv);
        }
        benchmark::DoNotOptimize(room.mMeshes.back()->mObjectScale);
    }
    state.SetItemsProcessed(state.iterations() * kObjects * 10);
}
BENCHMARK(BM_BaselineMeshSettersDirect);

VH_BENCH_RATIO("BM_MeshKeysThroughPropertySet", "BM_BaselineMeshSettersDirect", 0.2);

}  // namespace VH_BENCH_UNIT
