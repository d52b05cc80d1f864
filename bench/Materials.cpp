// Materials and meshes.
//  - A 20-instruction pre-shader run for 1,000 material instances (each with its own scalars), against the
//    same expression written in C++. Goal: at least 0.1x.
//  - Reading a 100,000-vertex mesh from a stream in memory, against copying its stored bytes. Goal: at
//    least 0.2x.
//  - The per-frame update of 1,000 material instances with nothing dirty, against copying their constants
//    (what an owner would do without dirty flags). Reported.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "effects/ZqMaterialInstance.h"
#include "effects/ZqMaterialTypes.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/D3DMesh.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqGFXResource.h"
#include "render/ZqMeshBuffer.h"
#include "resource/HandleObjectInfoCache.h"
#include "support/Ratio.h"
#include "support/StoredBytes.h"

namespace VH_BENCH_UNIT {

constexpr int kInstances = 1000;
constexpr int kScalars = 12;

void Float(std::vector<uint8_t>& p, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    for (uint8_t byte : b) p.push_back(byte);
}

void Codes(std::vector<uint8_t>& p, std::initializer_list<uint8_t> codes) {
    for (uint8_t code : codes) p.push_back(code);
}

// c = saturate((s[0..3] * s[4..7] + 0.25) * time); out = 1 - |-(sqrt|1 - 2 s[8]| * luminance(c))|.
std::vector<uint8_t> Program() {
    std::vector<uint8_t> p;
    Codes(p, {9, 0, 9, 4, 22});  // 1-3: push, push, multiply
    p.push_back(2);                       // 4: push 0.25
    Float(p, 0.25f);
    p.push_back(20);                         // 5: add
    Codes(p, {35, 22, 14});         // 6-8: time, multiply, saturate
    p.push_back(15);                         // 9: luminance
    Codes(p, {9, 8});               // 10: push s[8..11]
    Codes(p, {30, 12, 11});         // 11-13: splat x, double, one minus
    Codes(p, {39, 13, 22, 10, 39}); // 14-18: abs, sqrt, multiply, negate, abs
    Codes(p, {11, 1});              // 19-20: one minus, end
    return p;
}

std::vector<float> Scalars() {
    std::vector<float> s(kInstances * kScalars);
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(i % 97) / 97.0f;
    return s;
}

void BM_PreShader20(benchmark::State& state) {
    const std::vector<uint8_t> program = Program();
    const std::vector<float> scalars = Scalars();
    std::vector<Vector4> out(kInstances);
    ZqMaterialPreShaderParams params;
    params.mTime = 1.5f;
    ZqMaterialPreShaderContext context;
    context.mScalarCount = kScalars;
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            context.mpScalars = scalars.data() + i * kScalars;
            context.mDepth = 0;
            ZqMaterialUtil::EvaluatePreShader(out[i], context, params, program.data(), uint32_t(program.size()));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_PreShader20);

void BM_Baseline_PreShaderInCpp(benchmark::State& state) {
    const std::vector<float> scalars = Scalars();
    std::vector<Vector4> out(kInstances);
    const float time = 1.5f;
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            const float* s = scalars.data() + i * kScalars;
            Vector4 v;
            for (int c = 0; c < 4; ++c) {
                float x = (s[4 + c] * s[c] + 0.25f) * time;
                x = x > 0.0f ? x : 0.0f;
                v[c] = x >= 1.0f ? 1.0f : x;
            }
            const float lum = (v.x * 0.3f + v.y * 0.59f) + v.z * 0.11f;
            const float k = 1.0f - (s[8] + s[8]);
            const float r = 1.0f - std::fabs(-(std::sqrt(std::fabs(k)) * lum));
            out[i] = Vector4(r, r, r, r);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_Baseline_PreShaderInCpp);

VH_BENCH_RATIO("BM_PreShader20", "BM_Baseline_PreShaderInCpp", 0.1);

constexpr uint32_t kVertices = 100000;

// The stored bytes of a mesh of one level, one batch and one state of kVertices positions and texcoords.
std::vector<uint8_t>& MeshBytes() {
    static std::vector<uint8_t> bytes = [] {
        vhbench::SetUpMetaStreams();
        ZqMeshUtil::Initialize();
        D3DMesh mesh;
        mesh.mName = "bench";
        ZqMeshData& d = mesh.mMeshData;
        d.mVertexCount = kVertices;
        ZqMeshBatch* batch = d.mLODs.Push_Back()->mBatches.Push_Back();
        batch->mNumPrimitives = kVertices / 3;
        batch->mMaxVertIndex = kVertices - 1;
        Ptr<ZqMeshVertexState> vertexState = new ZqMeshVertexState();
        const ZqMeshBufferFormatEntry layout[] = {{GFXPlatformVertexFormat(2), eGFXPlatformAttribute_Position, 0},
                                                  {GFXPlatformVertexFormat(1), GFXPlatformVertexAttribute(6), 0}};
        ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*vertexState, kVertices, layout, 2,
                                                                eGFXPlatformUsage_Static,
                                                                eGFXPlatformVertexFrequency_Vertex, nullptr);
        std::memset(ZqMeshUtil::AllocateBuffer(*vertices), 1, size_t(kVertices) * vertices->mStride);
        vertexState->mpIndexBuffer =
            ZqMeshUtil::CreateIndexBuffer(kVertices, eGFXPlatformIndexFormat_U32, eGFXPlatformUsage_Static);
        auto* indices = static_cast<uint32_t*>(ZqMeshUtil::AllocateBuffer(*vertexState->mpIndexBuffer));
        for (uint32_t i = 0; i < kVertices; ++i) indices[i] = i;
        d.mVertexStates.Push_Back(vertexState);
        return vhbench::StoredBytes(mesh);
    }();
    return bytes;
}

void BM_MeshRead100k(benchmark::State& state) {
    std::vector<uint8_t>& bytes = MeshBytes();
    for (auto _ : state) {
        {
            MetaStream stream;
            vhbench::OpenStoredBytes(stream, bytes);
            D3DMesh mesh;
            const MetaOpResult result = PerformMetaOperation(&mesh, eMetaOpSerializeAsync, nullptr, &stream);
            if (result != eMetaOpResultSuccess) state.SkipWithError("the mesh did not read");
            benchmark::DoNotOptimize(mesh.mMeshData.mVertexStates.GetData());
        }
        state.PauseTiming();
        ZqGFXResourceUtil::DestroyPendingResources(~0u, ~0u);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_MeshRead100k);

void BM_Baseline_CopyMeshBytes(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = MeshBytes();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_Baseline_CopyMeshBytes);

VH_BENCH_RATIO("BM_MeshRead100k", "BM_Baseline_CopyMeshBytes", 0.2);

// 1,000 instances of one material (16 vertex and 32 pixel scalars each), bound once and left clean.
constexpr int kMaterialInstances = 1000;
constexpr int kVertexScalars = 16;
constexpr int kPixelScalars = 32;

struct InstanceSet {
    Handle<PropertySet> mMaterial;
    Handle<PropertySet> mOwner;
    std::vector<float> mConstants;
    std::vector<ZqMaterialInstance> mInstances;

    InstanceSet() : mConstants(size_t(kMaterialInstances) * (kVertexScalars + kPixelScalars), 0.5f),
                    mInstances(kMaterialInstances) {
        vhbench::SetUpMetaStreams();
        if (HandleObjectInfoCache::smSingleton == nullptr) HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        auto cached = [type](const char* name) {
            return Handle<PropertySet>(HandleObjectInfoCache::smSingleton->AddCachedObject(
                ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type));
        };
        mMaterial = cached("bench material.prop");
        mOwner = cached("bench owner.prop");
        ZqMaterialData value;
        ZqMaterialCompiledData& c = value.mCompiledData[0];
        c.mParameterBufferScalarSize[0] = kVertexScalars;
        c.mParameterBufferScalarSize[1] = kPixelScalars;
        for (int i = 0; i < 8; ++i) {
            ZqMaterialParameter& p = *c.mParameters.Push_Back();
            p.mName = Symbol(("bench parameter " + std::to_string(i)).c_str());
            p.mValueType = eMaterialValue_Float4;
            p.mScalarOffset[1] = i * 4;
            mMaterial->SetKeyValue(p.mName, Vector4(1.0f, 2.0f, 3.0f, float(i)));
        }
        mMaterial->SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, value);
        ZqMaterialData& data = *ZqMaterialUtil::GetLocalData(*mMaterial);
        data.mpPropertySet = mMaterial.GetObject();
        ZqMaterialInternal::UpdateMaterialDataPropertyIndices(data);
        for (int i = 0; i < kMaterialInstances; ++i) {
            ZqMaterialInstance& instance = mInstances[size_t(i)];
            instance.mhOwnerProperties = mOwner;
            instance.mhBaseMaterial = mMaterial;
            instance.mhMaterial = mMaterial;
            ZqMaterialUtil::InitializeInstance(instance, ZqMaterialInstanceInitializeParams());
            float* block = mConstants.data() + size_t(i) * (kVertexScalars + kPixelScalars);
            instance.mConstants[ZqMaterialInstance::eStage_Vertex].mpData = block;
            instance.mConstants[ZqMaterialInstance::eStage_Pixel].mpData = block + kVertexScalars;
            ZqMaterialUtil::CallAllCallbacks(instance);
            instance.mFlags = ZqMaterialInstance::eFlag_Visible;
        }
    }
};

InstanceSet& Instances() {
    static InstanceSet* set = new InstanceSet();
    return *set;
}

void BM_MaterialInstanceUpdateClean1000(benchmark::State& state) {
    InstanceSet& set = Instances();
    LinearHeap heap(0x10000);
    heap.PushContext();
    RenderFrameUpdateList list(heap, 1);
    const ZqMaterialInstanceUpdateParams update;
    const ZqMaterialPreShaderParams preShader;
    for (auto _ : state) {
        for (ZqMaterialInstance& instance : set.mInstances)
            ZqMaterialUtil::UpdateInstance(instance, list, nullptr, update, preShader);
        benchmark::ClobberMemory();
    }
    heap.PopContext();
    state.SetItemsProcessed(state.iterations() * kMaterialInstances);
}
BENCHMARK(BM_MaterialInstanceUpdateClean1000);

void BM_Baseline_CopyInstanceConstants1000(benchmark::State& state) {
    InstanceSet& set = Instances();
    std::vector<float> staging(set.mConstants.size());
    for (auto _ : state) {
        for (int i = 0; i < kMaterialInstances; ++i) {
            const size_t at = size_t(i) * (kVertexScalars + kPixelScalars);
            std::memcpy(staging.data() + at, set.mConstants.data() + at,
                        sizeof(float) * (kVertexScalars + kPixelScalars));
        }
        benchmark::DoNotOptimize(staging.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMaterialInstances);
}
BENCHMARK(BM_Baseline_CopyInstanceConstants1000);

VH_BENCH_RATIO("BM_MaterialInstanceUpdateClean1000", "BM_Baseline_CopyInstanceConstants1000", 0.0);

}  // namespace VH_BENCH_UNIT
