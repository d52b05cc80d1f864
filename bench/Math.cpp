// Speed of the math hot paths, each beside a plain baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/math/Matrix4.h"
#include "foundation/math/Node.h"
#include "foundation/math/Quaternion.h"

namespace VH_BENCH_UNIT {

constexpr int kKeys = 1024;

std::vector<Quaternion> RandomRotations() {
    Random::RandomNumberGenerator gen(12345, 0, 0, 0);
    TRange<float> r(-1.0f, 1.0f);
    std::vector<Quaternion> out;
    while (out.size() < kKeys) {
        Quaternion q(r.Random(gen), r.Random(gen), r.Random(gen), r.Random(gen));
        if (q.LengthSquared() > 0.01f) out.push_back(q.Normalized());
    }
    return out;
}

// Stored animation keys decoded per second: the 32-bit code.
void BM_QuaternionDecompress32(benchmark::State& state) {
    std::vector<uint32_t> codes;
    for (Quaternion q : RandomRotations()) codes.push_back(q.Compress());
    size_t i = 0;
    Quaternion out;
    for (auto _ : state) {
        out.Decompress(codes[i++ % kKeys]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuaternionDecompress32);

void BM_QuaternionDecompress48(benchmark::State& state) {
    std::vector<uint64_t> codes;
    for (const Quaternion& q : RandomRotations()) codes.push_back(q.Compress48());
    size_t i = 0;
    Quaternion out;
    for (auto _ : state) {
        out.Decompress48(codes[i++ % kKeys]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuaternionDecompress48);

// Baseline: keys stored as four raw floats, read and normalised.
void BM_QuaternionRawKeyNormalize(benchmark::State& state) {
    std::vector<Quaternion> keys = RandomRotations();
    size_t i = 0;
    for (auto _ : state) {
        Quaternion out = keys[i++ % kKeys].Normalized();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuaternionRawKeyNormalize);

void BM_Slerp(benchmark::State& state) {
    std::vector<Quaternion> keys = RandomRotations();
    size_t i = 0;
    Quaternion out;
    for (auto _ : state) {
        Quaternion_Slerp(out, keys[i % kKeys], keys[(i + 1) % kKeys], 0.37f);
        ++i;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Slerp);

// Baseline: normalised linear interpolation of the same keys.
void BM_Nlerp(benchmark::State& state) {
    std::vector<Quaternion> keys = RandomRotations();
    size_t i = 0;
    for (auto _ : state) {
        const Quaternion& a = keys[i % kKeys];
        Quaternion b = keys[(i + 1) % kKeys];
        ++i;
        if (a.Dot(b) < 0) b = -b;
        Quaternion out = (a * 0.63f + b * 0.37f).Normalized();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Nlerp);

void BM_Matrix4Multiply(benchmark::State& state) {
    Matrix4 a, b;
    MatrixTransformation(a, Quaternion(Vector3::Up, 0.3f), Vector3(1, 2, 3));
    MatrixPerspectiveFovLH(b, 1.0f, 1.5f, 0.1f, 100.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Matrix4 c = a * b;
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix4Multiply);

// Baseline: the textbook triple loop over plain arrays.
void BM_PlainArrayMultiply(benchmark::State& state) {
    float a[16], b[16];
    for (int k = 0; k < 16; ++k) {
        a[k] = static_cast<float>(k) * 0.25f;
        b[k] = 1.0f - static_cast<float>(k) * 0.125f;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        float c[16];
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + col];
                c[r * 4 + col] = sum;
            }
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainArrayMultiply);

// A 100-node chain: the root is invalidated, then the leaf's world transform is read, which
// recomputes all 100 world transforms.
void BM_GetWorldTransformChain100(benchmark::State& state) {
    std::vector<Ptr<Node>> chain;
    for (int i = 0; i < 100; ++i) {
        Ptr<Node> n = Node::Allocate();
        n->mLocalXform =
            Transform(Quaternion(Vector3::Up, 0.01f * static_cast<float>(i)), Vector3(0, 0.1f, 0));
        if (!chain.empty()) n->AttachTo(chain.back().get(), false);
        chain.push_back(n);
    }
    for (auto _ : state) {
        chain.front()->Invalidate();
        benchmark::DoNotOptimize(chain.back()->GetWorldTransform());
    }
    state.SetItemsProcessed(state.iterations());
    while (!chain.empty()) chain.pop_back();  // leaf first
}
BENCHMARK(BM_GetWorldTransformChain100);

// Baseline: composing the same 100 local transforms in a plain loop.
void BM_ComposeTransforms100(benchmark::State& state) {
    std::vector<Transform> locals;
    for (int i = 0; i < 100; ++i)
        locals.emplace_back(Quaternion(Vector3::Up, 0.01f * static_cast<float>(i)), Vector3(0, 0.1f, 0));
    for (auto _ : state) {
        Transform world = locals[0];
        for (int i = 1; i < 100; ++i) world = world * locals[i];
        benchmark::DoNotOptimize(world);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeTransforms100);

}  // namespace
