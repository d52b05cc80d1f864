// Light selection and probe sampling.
//
// One object's light choice from a group of 8, 32 and 128 point lights scattered around it (LightGroup's
// ranking alone, and LightGroupInstance::FindLights with its slots, fade and SH list), beside the loop a
// user would write over a contiguous array of the same lights: the same brightness and range test and the
// same priority, the best four kept by std::partial_sort in a scratch array reused between calls.
//
// LightProbeData::Sample for 10,000 coherent moves through a grid of 2,058 tetrahedra (7 x 7 x 7 cubes of
// six), walking from the last tetrahedron, beside a linear scan of the same packed tetrahedra for the one
// that holds each point, blending the same coefficients.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "foundation/math/Matrix4.h"
#include "foundation/math/Transform.h"
#include "mesh/Light.h"
#include "mesh/LightGroup.h"
#include "mesh/LightGroupInstance.h"
#include "mesh/LightProbeData.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

// ---- Light selection

// What the plain loop keeps per light.
struct PlainPointLight {
    Vector3 mPosition;
    float mMin, mMax;
    float mBrightness;
    float mWrap, mSpecular;
    bool mbKey, mbOn;
};

struct PlainCandidate {
    int mIndex;
    float mPriority;
    bool mbKey;
};

// N lights within 12 units of the origin, ranges 2..10, colours and intensities varied; one in eight a key
// light. The object's sphere (radius 1) sits at the origin.
struct LightScene {
    LightGroup* mpGroup = nullptr;
    std::vector<LightInstance*> mLights;
    std::vector<PlainPointLight> mPlain;

    explicit LightScene(int count) {
        vhbench::StartHeapsAndStoredForms();
        RenderDevice::mRenderPrefs.mbLegacyLightLimits = false;
        mpGroup = new LightGroup(nullptr);
        std::mt19937 random(118);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < count; ++i) {
            auto* light = new LightInstance(Ptr<Agent>());
            light->mLightType.mLightType = 1;
            light->mbOn = true;
            light->mColor = Color(0.6f + 0.4f * unit(random), 0.6f + 0.4f * unit(random), 0.6f + 0.4f * unit(random), 1);
            light->mDimmer = 1.0f;
            light->mIntensity = 1.5f + unit(random);
            light->mMinDistance = 2.0f + unit(random);
            light->mMaxDistance = 8.0f + 2.0f * unit(random);
            light->mWrapAround = 0.25f * unit(random);
            light->mSpecularIntensity = 0.5f + 0.5f * unit(random);
            light->mbKeyLight = i % 8 == 0;
            light->_UpdateFinalColor();
            light->mCachedWorldTransform.mTrans = Vector3(12 * unit(random), 12 * unit(random), 12 * unit(random));
            light->mbTransformDirty = false;
            mpGroup->AddLight(light);
            mLights.push_back(light);
            const Color& c = light->mColor;
            mPlain.push_back({light->mCachedWorldTransform.mTrans, light->mMinDistance, light->mMaxDistance,
                              (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light->mIntensity * light->mDimmer,
                              light->mWrapAround, light->mSpecularIntensity, light->mbKeyLight, light->mbOn});
        }
    }
    ~LightScene() {
        delete mpGroup;
        for (LightInstance* light : mLights) delete light;
    }
};

void BM_LightGroupFindLights(benchmark::State& state) {
    LightScene scene(int(state.range(0)));
    for (auto _ : state) {
        LightGroup::SortedLightSet points, directionals, others;
        LightInstance *ambient = nullptr, *shadow = nullptr, *specular = nullptr;
        scene.mpGroup->FindLights(Vector3(0, 0, 0), 1.0f, nullptr, points, directionals, others, ambient, shadow,
                                  specular);
        benchmark::DoNotOptimize(points.size());
    }
}
BENCHMARK(BM_LightGroupFindLights)->ArgName("lights")->Arg(8)->Arg(32)->Arg(128);

void BM_LightGroupInstanceFindLights(benchmark::State& state) {
    LightScene scene(int(state.range(0)));
    LightGroupInstance instance;
    instance.mBoundingSphere = Sphere{Vector3(0, 0, 0), 1.0f};
    instance.SetLightGroup(scene.mpGroup);
    const Transform placement;
    for (auto _ : state) {
        instance.FindLights(scene.mpGroup, placement, 1.0f);
        benchmark::DoNotOptimize(instance.mPointLights[0].mpLight);
    }
    instance.SetLightGroup(nullptr);
}
BENCHMARK(BM_LightGroupInstanceFindLights)->ArgName("lights")->Arg(8)->Arg(32)->Arg(128);

void BM_Baseline_PartialSortBestFour(benchmark::State& state) {
    LightScene scene(int(state.range(0)));
    const std::vector<PlainPointLight>& lights = scene.mPlain;
    std::vector<PlainCandidate> candidates;
    candidates.reserve(lights.size());
    const Vector3 center(0, 0, 0);
    const float radius = 1.0f, h = radius * 0.5f;
    for (auto _ : state) {
        candidates.clear();
        for (size_t i = 0; i < lights.size(); ++i) {
            const PlainPointLight& l = lights[i];
            if (!l.mbOn || l.mBrightness == 0.0f) continue;
            const float d = (l.mPosition - center).Length();
            if (d - radius > l.mMax) continue;
            const float k = l.mMax - l.mMin <= 0.01f ? 100.0f : 1.0f / (l.mMax - l.mMin);
            const float nearW = std::max(0.0f, 1.0f - std::max(0.0f, d - h - l.mMin) * k);
            const float farW = std::max(0.0f, 1.0f - std::max(0.0f, d + h - l.mMin) * k);
            const float w = l.mWrap >= 0.0f ? l.mBrightness + l.mWrap : l.mBrightness * 0.01f;
            candidates.push_back({int(i), (nearW * nearW + farW * farW) * 0.5f * (w + 0.5f + 0.5f * l.mSpecular), l.mbKey});
        }
        const auto best = candidates.begin() + std::min<ptrdiff_t>(4, ptrdiff_t(candidates.size()));
        std::partial_sort(candidates.begin(), best, candidates.end(), [](const PlainCandidate& a, const PlainCandidate& b) {
            if (a.mbKey != b.mbKey) return a.mbKey;
            return a.mPriority > b.mPriority;
        });
        benchmark::DoNotOptimize(candidates.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Baseline_PartialSortBestFour)->ArgName("lights")->Arg(8)->Arg(32)->Arg(128);

VH_BENCH_RATIO("BM_LightGroupInstanceFindLights/lights:8", "BM_Baseline_PartialSortBestFour/lights:8", 0.0);
VH_BENCH_RATIO("BM_LightGroupInstanceFindLights/lights:32", "BM_Baseline_PartialSortBestFour/lights:32", 0.25);
VH_BENCH_RATIO("BM_LightGroupInstanceFindLights/lights:128", "BM_Baseline_PartialSortBestFour/lights:128", 0.0);
VH_BENCH_RATIO("BM_LightGroupFindLights/lights:8", "BM_Baseline_PartialSortBestFour/lights:8", 0.0);
VH_BENCH_RATIO("BM_LightGroupFindLights/lights:32", "BM_Baseline_PartialSortBestFour/lights:32", 0.25);
VH_BENCH_RATIO("BM_LightGroupFindLights/lights:128", "BM_Baseline_PartialSortBestFour/lights:128", 0.0);

// ---- Probe sampling

constexpr int kCells = 7;  // cubes per axis
constexpr int kGridPoints = kCells + 1;
constexpr int kMoves = 10000;

int GridIndex(int x, int y, int z) { return (z * kGridPoints + y) * kGridPoints + x; }

// The grid's probes and its six tetrahedra per cube (each a path from the cube's low corner to its high
// corner along the three axes in one order, so that neighbouring cubes share faces), with neighbours found
// through the shared faces; the coefficients vary over the grid.
struct ProbeGrid {
    LightProbeData mData;
    std::vector<Vector3> mPath;

    ProbeGrid() {
        vhbench::StartHeapsAndStoredForms();
        std::vector<std::array<int, 4>> cells;
        const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (int z = 0; z < kCells; ++z)
            for (int y = 0; y < kCells; ++y)
                for (int x = 0; x < kCells; ++x)
                    for (const auto& order : orders) {
                        int at[3] = {x, y, z};
                        std::array<int, 4> cell;
                        cell[0] = GridIndex(at[0], at[1], at[2]);
                        for (int step = 0; step < 3; ++step) {
                            ++at[order[step]];
                            cell[step + 1] = GridIndex(at[0], at[1], at[2]);
                        }
                        cells.push_back(cell);
                    }
        const int points = kGridPoints * kGridPoints * kGridPoints;
        mData._Allocate(int(cells.size()), points);
        std::memset(mData.mpData, 0, size_t(mData.mDataSize));
        for (int z = 0; z < kGridPoints; ++z)
            for (int y = 0; y < kGridPoints; ++y)
                for (int x = 0; x < kGridPoints; ++x) {
                    const int i = GridIndex(x, y, z);
                    mData.mpProbePositions[i] = Vector3(float(x), float(y), float(z));
                    LightProbeData::ProbeSH sh{};
                    for (int k = 0; k < 9; ++k) {
                        sh.mRed[k] = 0.1f * float(x + k);
                        sh.mGreen[k] = 0.1f * float(y - k);
                        sh.mBlue[k] = 0.1f * float(z + x - k);
                    }
                    LightProbeData::_EncodeProbe(mData.mpProbeSH[i], sh);
                }
        std::map<std::array<int, 3>, std::pair<int, int>> faces;  // sorted face -> (cell, corner opposite)
        for (int t = 0; t < int(cells.size()); ++t) {
            LightProbeData::Tetrahedron& tet = mData.mpTetrahedra[t];
            const std::array<int, 4>& c = cells[size_t(t)];
            const Vector3* p = mData.mpProbePositions;
            Matrix4 m;
            for (int col = 0; col < 3; ++col) {
                const Vector3 e = p[c[size_t(col)]] - p[c[3]];
                m.m[0][col] = e.x;
                m.m[1][col] = e.y;
                m.m[2][col] = e.z;
            }
            const Matrix4 inverse = m.GetInverse();
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) tet.mMatrix[r][k] = inverse.m[r][k];
            for (int i = 0; i < 4; ++i) {
                tet.mPointIndex[i] = uint16_t(c[size_t(i)]);
                tet.mNeighbourIndex[i] = -1;
            }
            for (int opposite = 0; opposite < 4; ++opposite) {
                std::array<int, 3> face;
                for (int i = 0, n = 0; i < 4; ++i)
                    if (i != opposite) face[size_t(n++)] = c[size_t(i)];
                std::sort(face.begin(), face.end());
                auto found = faces.find(face);
                if (found == faces.end()) {
                    faces[face] = {t, opposite};
                } else {
                    tet.mNeighbourIndex[opposite] = found->second.first;
                    mData.mpTetrahedra[found->second.first].mNeighbourIndex[found->second.second] = t;
                }
            }
        }
        // A smooth closed path inside the grid, about 0.02 units per move.
        for (int i = 0; i < kMoves; ++i) {
            const float a = 6.2831853f * float(i) / float(kMoves);
            mPath.push_back(Vector3(3.5f + 3.2f * std::sin(3 * a), 3.5f + 3.2f * std::sin(2 * a + 0.5f),
                                    3.5f + 3.2f * std::cos(5 * a)));
        }
    }
};

void BM_LightProbeSampleCoherent(benchmark::State& state) {
    ProbeGrid grid;
    LightProbeState probe;
    for (auto _ : state) {
        for (const Vector3& at : grid.mPath) {
            grid.mData.Sample(at, probe);
            benchmark::DoNotOptimize(probe.mSHCoefficients[0].r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_LightProbeSampleCoherent)->Unit(benchmark::kMicrosecond);

void BM_Baseline_LinearScanTetrahedra(benchmark::State& state) {
    ProbeGrid grid;
    const LightProbeData& data = grid.mData;
    Color coefficients[9];
    for (auto _ : state) {
        for (const Vector3& at : grid.mPath) {
            for (Color& c : coefficients) c = Color(0, 0, 0, 0);
            for (int t = 0; t < data.mTetrahedraCount; ++t) {
                const LightProbeData::Tetrahedron& tet = data.mpTetrahedra[t];
                const Vector3 d = at - data.mpProbePositions[tet.mPointIndex[3]];
                float w[4];
                for (int r = 0; r < 3; ++r) w[r] = tet.mMatrix[r][0] * d.x + tet.mMatrix[r][1] * d.y + tet.mMatrix[r][2] * d.z;
                w[3] = 1.0f - w[0] - w[1] - w[2];
                if (w[0] < 0.0f || w[1] < 0.0f || w[2] < 0.0f || w[3] < 0.0f) continue;
                const float scale = LightProbeData::DecodeScale();
                for (int i = 0; i < 4; ++i) {
                    const LightProbeData::ProbeSH2& sh = data.mpProbeSH[tet.mPointIndex[i]];
                    const float f = w[i] * scale;
                    for (int k = 0; k < 9; ++k) {
                        coefficients[k].r += f * sh.mValues[k];
                        coefficients[k].g += f * sh.mValues[9 + k];
                        coefficients[k].b += f * sh.mValues[18 + k];
                    }
                }
                break;
            }
            benchmark::DoNotOptimize(coefficients[0].r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_Baseline_LinearScanTetrahedra)->Unit(benchmark::kMicrosecond);

VH_BENCH_RATIO("BM_LightProbeSampleCoherent", "BM_Baseline_LinearScanTetrahedra", 10.0);

}  // namespace VH_BENCH_UNIT
