// 1,000 mesh objects each taking 10 key changes through its agent's property set (the values stored, the
// changes delivered to the objects' setters) beside calling the same setters directly with the same values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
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

// Two floors for the row above: each does only the memory work that any delivery of these changes must do
// (find the key, compare and store its value, note it once; then call its setter with the value), with no
// checks, no ordering and no passes, on 65 keys per agent like the module's. They show what the storage
// layout alone allows on the machine at hand.
//  - BM_FloorKeyRecordsAndNodes: the layout the property set keeps: a 16-byte index slot (hash, record) per
//    key, a 64-byte key record (value, flags, its callback node) and a 128-byte callback node holding the
//    direct call, records and nodes in per-agent runs as their pools hand them out.
//  - BM_FloorKeyInIndexSlot: a layout in which a key's index slot is its whole record (hash, value, flags,
//    direct call): one line per key.
// The per-agent tables are one line longer than a power of two, so that the same key of every agent does not
// fall into the same cache sets.
template <void (RenderObject_Mesh::*Setter)(float)>
void CallFloatSetter(RenderObject_Mesh* mesh, const void* value) {
    (mesh->*Setter)(*static_cast<const float*>(value));
}
template <void (RenderObject_Mesh::*Setter)(const Vector3&)>
void CallVectorSetter(RenderObject_Mesh* mesh, const void* value) {
    (mesh->*Setter)(*static_cast<const Vector3*>(value));
}
using FloorCall = void (*)(RenderObject_Mesh*, const void*);

constexpr int kFloorKeys = 65;
constexpr uint32_t kFloorSlots = 128;

struct FloorNode {
    alignas(128) RenderObject_Mesh* mpObject = nullptr;
    FloorCall mCall = nullptr;
};
struct FloorRecord {
    alignas(64) uint32_t mFlags = 0;
    alignas(4) unsigned char mValue[12] = {};
    FloorNode* mpNode = nullptr;
};
struct FloorSlot {
    uint64_t mHash = 0;
    FloorRecord* mpRecord = nullptr;
};
struct FloorWholeSlot {
    alignas(64) uint64_t mHash = 0;
    uint32_t mFlags = 0;
    alignas(4) unsigned char mValue[12] = {};
    RenderObject_Mesh* mpObject = nullptr;
    FloorCall mCall = nullptr;
};

template <class Slot>
Slot& FloorFind(Slot* slots, uint64_t hash) {
    uint32_t i = uint32_t(hash) & (kFloorSlots - 1);
    while (slots[i].mHash != hash) i = (i + 1) & (kFloorSlots - 1);
    return slots[i];
}
template <class Slot>
Slot& FloorFree(Slot* slots, uint64_t hash) {
    uint32_t i = uint32_t(hash) & (kFloorSlots - 1);
    while (slots[i].mHash != 0) i = (i + 1) & (kFloorSlots - 1);
    return slots[i];
}
// Stores the value when it changed and stages the holder of the value once.
template <class Holder, class T>
void FloorStore(Holder& holder, const T& value, std::vector<Holder*>& stage) {
    if (std::memcmp(holder.mValue, &value, sizeof(T)) == 0) return;
    std::memcpy(holder.mValue, &value, sizeof(T));
    if (holder.mFlags & 1) return;
    holder.mFlags |= 1;
    stage.push_back(&holder);
}

struct FloorKeys {
    using M = RenderObject_Mesh;
    using R = Renderable;
    Symbol mKeys[10] = {R::kPropKeyGlobalScale,     R::kPropKeyAxisScale,
                        R::kPropKeyConstantAlpha,   R::kPropKeyFogNearPlane,
                        R::kPropKeyFogFarPlane,     R::kPropKeyBrushScale,
                        R::kPropKeyRimBumpScale,    R::kPropKeyRecieveShadowsIntensity,
                        R::kPropKeyColorCorrection, R::kPropKeyLightEnvIntensity};
    FloorCall mCalls[10] = {&CallFloatSetter<&M::SetGlobalScale>,
                            &CallVectorSetter<&M::SetAxisScale>,
                            &CallFloatSetter<&M::SetAlphaStream>,
                            &CallFloatSetter<&M::SetFogMinDistance>,
                            &CallFloatSetter<&M::SetFogMaxDistance>,
                            &CallFloatSetter<&M::SetBrushScale>,
                            &CallFloatSetter<&M::SetRimBumpScale>,
                            &CallFloatSetter<&M::SetReceiveShadowIntensity>,
                            &CallFloatSetter<&M::SetConstantColorCorrection>,
                            &CallFloatSetter<&M::SetLightEnvIntensity>};
    // Key k of an agent: every sixth one is a changed key, the others stand for the module's other keys.
    uint64_t Hash(int agent, int k) const {
        return IsChanged(k) ? mKeys[k / 6].GetCRC() : 0x9E3779B97F4A7C15ull * uint64_t(k + 1 + agent * 100);
    }
    static bool IsChanged(int k) { return k % 6 == 0 && k / 6 < 10; }
};

// Writes the ten keys of one pass into one agent through `store(key, value)`.
template <class Store>
void FloorWriteAgent(const Values& v, Store&& store) {
    using R = Renderable;
    store(R::kPropKeyGlobalScale, v.mScale);
    store(R::kPropKeyAxisScale, v.mAxis);
    store(R::kPropKeyConstantAlpha, v.mAlpha);
    store(R::kPropKeyFogNearPlane, v.mNear);
    store(R::kPropKeyFogFarPlane, v.mFar);
    store(R::kPropKeyBrushScale, v.mBrush);
    store(R::kPropKeyRimBumpScale, v.mRim);
    store(R::kPropKeyRecieveShadowsIntensity, v.mShadow);
    store(R::kPropKeyColorCorrection, v.mCorrection);
    store(R::kPropKeyLightEnvIntensity, v.mEnv);
}

// The layout the property set keeps.
struct FloorRecordsAndNodes {
    static constexpr uint32_t kStride = kFloorSlots + 4;  // one line more
    std::vector<FloorSlot> mSlots = std::vector<FloorSlot>(size_t(kObjects) * kStride);
    std::vector<FloorRecord> mRecords = std::vector<FloorRecord>(size_t(kObjects) * kFloorKeys);
    std::vector<FloorNode> mNodes = std::vector<FloorNode>(size_t(kObjects) * kFloorKeys);
    std::vector<FloorRecord*> mStage;

    explicit FloorRecordsAndNodes(const MeshRoom& room) {
        const FloorKeys keys;
        for (int i = 0; i < kObjects; ++i)
            for (int k = 0; k < kFloorKeys; ++k) {
                const uint64_t hash = keys.Hash(i, k);
                FloorRecord& record = mRecords[size_t(i) * kFloorKeys + k];
                record.mpNode = &mNodes[size_t(i) * kFloorKeys + k];
                if (FloorKeys::IsChanged(k)) *record.mpNode = {room.mMeshes[i], keys.mCalls[k / 6]};
                FloorFree(&mSlots[size_t(i) * kStride], hash) = {hash, &record};
            }
    }
    template <class T>
    void Store(int agent, const Symbol& key, const T& value) {
        FloorStore(*FloorFind(&mSlots[size_t(agent) * kStride], key.GetCRC()).mpRecord, value, mStage);
    }
    void Deliver() {
        for (FloorRecord* record : mStage) {
            record->mFlags &= ~1u;
            record->mpNode->mCall(record->mpNode->mpObject, record->mValue);
        }
        mStage.clear();
    }
};

// Each key's index slot holding its whole record.
struct FloorKeyInSlot {
    static constexpr uint32_t kStride = kFloorSlots + 1;  // one line more
    std::vector<FloorWholeSlot> mSlots = std::vector<FloorWholeSlot>(size_t(kObjects) * kStride);
    std::vector<FloorWholeSlot*> mStage;

    explicit FloorKeyInSlot(const MeshRoom& room) {
        const FloorKeys keys;
        for (int i = 0; i < kObjects; ++i)
            for (int k = 0; k < kFloorKeys; ++k) {
                const uint64_t hash = keys.Hash(i, k);
                FloorWholeSlot& slot = FloorFree(&mSlots[size_t(i) * kStride], hash);
                slot.mHash = hash;
                if (FloorKeys::IsChanged(k)) {
                    slot.mpObject = room.mMeshes[i];
                    slot.mCall = keys.mCalls[k / 6];
                }
            }
    }
    template <class T>
    void Store(int agent, const Symbol& key, const T& value) {
        FloorStore(FloorFind(&mSlots[size_t(agent) * kStride], key.GetCRC()), value, mStage);
    }
    void Deliver() {
        for (FloorWholeSlot* slot : mStage) {
            slot->mFlags &= ~1u;
            slot->mCall(slot->mpObject, slot->mValue);
        }
        mStage.clear();
    }
};

template <class Layout>
void RunFloor(benchmark::State& state) {
    MeshRoom room;
    Layout layout(room);
    int pass = 0;
    for (auto _ : state) {
        const Values v = ValuesOf(++pass);
        for (int i = 0; i < kObjects; ++i)
            FloorWriteAgent(v, [&](const Symbol& key, const auto& value) { layout.Store(i, key, value); });
        layout.Deliver();
        benchmark::DoNotOptimize(room.mMeshes.back()->mObjectScale);
    }
    if (room.mMeshes.back()->mObjectScale != ValuesOf(pass).mScale) state.SkipWithError("the keys did not arrive");
    state.SetItemsProcessed(state.iterations() * kObjects * 10);
}

void BM_FloorKeyRecordsAndNodes(benchmark::State& state) { RunFloor<FloorRecordsAndNodes>(state); }
BENCHMARK(BM_FloorKeyRecordsAndNodes);

void BM_FloorKeyInIndexSlot(benchmark::State& state) { RunFloor<FloorKeyInSlot>(state); }
BENCHMARK(BM_FloorKeyInIndexSlot);

// The goal stands against the property-set layout's own floor: no build of the keys through property sets
// can pass what one key stored in its index slot costs.
VH_BENCH_RATIO("BM_MeshKeysThroughPropertySet", "BM_FloorKeyInIndexSlot", 0.33);
// Reported only: against the direct setters, and what the two layouts allow.
VH_BENCH_RATIO("BM_MeshKeysThroughPropertySet", "BM_BaselineMeshSettersDirect", 0.0);
VH_BENCH_RATIO("BM_FloorKeyRecordsAndNodes", "BM_BaselineMeshSettersDirect", 0.0);
VH_BENCH_RATIO("BM_FloorKeyInIndexSlot", "BM_BaselineMeshSettersDirect", 0.0);

}  // namespace VH_BENCH_UNIT
