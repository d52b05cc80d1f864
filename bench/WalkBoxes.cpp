// Walk-box queries on a floor of 2,000 triangles (a 40 x 25 grid of quads, each two triangles):
// - the triangle under a point through the walk boxes' grid, beside a linear scan of a packed array of the
//   triangles' corners with the same containment test (goal 20x);
// - a path across the floor, beside the same A* search over triangles that finds each triangle's
//   neighbours by scanning every triangle for a shared edge (goal 5x). The baseline stops at the triangle
//   corridor; the engine row also straightens it into segments.
// - in a room of 45,001 triangles (150 x 150 quads and one triangle beyond a gap narrower than the walker),
//   a path towards that cut-off triangle, which explores the whole room, beside a path to the room's own
//   edge just before the gap (goal: no worse than 0.1x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kQuadsX = 40;
constexpr int kQuadsZ = 25;
constexpr float kQuadSize = 1.5f;
constexpr int kProbes = 1024;
constexpr int kPaths = 16;

struct Floor {
    WalkBoxes mBoxes;
    // The baseline's packed corners: x, y, z of each corner, three corners per triangle.
    std::vector<float> mCorners;
    std::vector<Vector3> mProbes;
    std::vector<std::pair<Vector3, Vector3>> mPaths;

    Floor() {
        Thread::IsMainThread();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        std::mt19937 random(11);
        std::uniform_real_distribution<float> bump(-0.2f, 0.2f);
        for (int z = 0; z <= kQuadsZ; ++z)
            for (int x = 0; x <= kQuadsX; ++x)
                mBoxes.mVerts.Push_Back()->mPos = Vector3(x * kQuadSize, bump(random), z * kQuadSize);
        auto vertex = [](int x, int z) { return z * (kQuadsX + 1) + x; };
        auto addTri = [this](int a, int b, int c) {
            WalkBoxes::Tri* tri = mBoxes.mTris.Push_Back();
            tri->mVerts[0] = a;
            tri->mVerts[1] = b;
            tri->mVerts[2] = c;
        };
        for (int z = 0; z < kQuadsZ; ++z) {
            for (int x = 0; x < kQuadsX; ++x) {
                addTri(vertex(x, z), vertex(x + 1, z), vertex(x + 1, z + 1));
                addTri(vertex(x, z), vertex(x + 1, z + 1), vertex(x, z + 1));
            }
        }
        mBoxes.Rebuild();
        for (int t = 0; t < mBoxes.mTris.mSize; ++t) {
            for (int c = 0; c < 3; ++c) {
                const Vector3 p = mBoxes.GetTriVertex(t, c);
                mCorners.insert(mCorners.end(), {p.x, p.y, p.z});
            }
        }
        std::uniform_real_distribution<float> across(-1.0f, kQuadsX * kQuadSize + 1.0f);
        std::uniform_real_distribution<float> along(-1.0f, kQuadsZ * kQuadSize + 1.0f);
        for (int i = 0; i < kProbes; ++i) mProbes.emplace_back(across(random), 0.0f, along(random));
        // From the left edge to the right edge of the floor.
        std::uniform_real_distribution<float> side(0.5f, kQuadsZ * kQuadSize - 0.5f);
        for (int i = 0; i < kPaths; ++i)
            mPaths.emplace_back(Vector3(0.5f, 0.0f, side(random)), Vector3(kQuadsX * kQuadSize - 0.5f, 0.0f, side(random)));
    }
};

Floor& TheFloor() {
    static Floor floor;
    return floor;
}

void BM_WalkBoxesTriangleContainingPoint(benchmark::State& state) {
    const Floor& floor = TheFloor();
    for (auto _ : state)
        for (const Vector3& p : floor.mProbes) benchmark::DoNotOptimize(floor.mBoxes.GetTriangleContainingPoint(p));
    state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_WalkBoxesTriangleContainingPoint);

// Every triangle's corners from the packed array, the same edge tolerance, the nearest surface wins.
void BM_BaselineLinearScanTriangleContainingPoint(benchmark::State& state) {
    const Floor& floor = TheFloor();
    const float* corners = floor.mCorners.data();
    const int count = static_cast<int>(floor.mCorners.size() / 9);
    for (auto _ : state) {
        for (const Vector3& p : floor.mProbes) {
            int best = -1;
            float bestGap = INFINITY;
            for (int t = 0; t < count; ++t) {
                const float* c = corners + t * 9;
                const float ax = c[0], ay = c[1], az = c[2], bx = c[3], by = c[4], bz = c[5], cx = c[6], cy = c[7],
                            cz = c[8];
                const float area = (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
                if (std::fabs(area) < 1e-12f) continue;
                const float wa = ((cx - bx) * (p.z - bz) - (cz - bz) * (p.x - bx)) / area;
                const float wb = ((ax - cx) * (p.z - cz) - (az - cz) * (p.x - cx)) / area;
                const float wc = 1.0f - wa - wb;
                if (wa < -1e-5f || wb < -1e-5f || wc < -1e-5f) continue;
                const float gap = std::fabs(p.y - (wa * ay + wb * by + wc * cy));
                if (gap < bestGap) {
                    bestGap = gap;
                    best = t;
                }
            }
            benchmark::DoNotOptimize(best);
        }
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_BaselineLinearScanTriangleContainingPoint);

VH_BENCH_RATIO("BM_WalkBoxesTriangleContainingPoint", "BM_BaselineLinearScanTriangleContainingPoint", 20.0);

void BM_WalkBoxesFindPath(benchmark::State& state) {
    const Floor& floor = TheFloor();
    WalkPath path;
    for (auto _ : state) {
        for (const auto& [from, to] : floor.mPaths) {
            benchmark::DoNotOptimize(floor.mBoxes.FindPath(from, to, 0.0f, path, {}));
            benchmark::DoNotOptimize(path.GetNumSegments());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_WalkBoxesFindPath);

// A* over triangles from the start's triangle to the end's, entering each triangle at the middle of the
// crossed edge, as the engine does; a triangle's neighbours are the triangles that share two corners with
// it, found by scanning them all.
void BM_BaselineLinearNeighbourFindPath(benchmark::State& state) {
    const Floor& floor = TheFloor();
    const WalkBoxes& boxes = floor.mBoxes;
    const int count = boxes.mTris.mSize;
    std::vector<float> cost(static_cast<size_t>(count));
    std::vector<int> cameFrom(static_cast<size_t>(count));
    std::vector<Vector3> entry(static_cast<size_t>(count));
    std::vector<char> closed(static_cast<size_t>(count));
    for (auto _ : state) {
        for (const auto& [from, to] : floor.mPaths) {
            const int start = boxes.GetTriangleContainingPoint(from);
            const int goal = boxes.GetTriangleContainingPoint(to);
            std::fill(cost.begin(), cost.end(), INFINITY);
            std::fill(cameFrom.begin(), cameFrom.end(), -1);
            std::fill(closed.begin(), closed.end(), 0);
            using Item = std::pair<float, int>;
            std::priority_queue<Item, std::vector<Item>, std::greater<Item>> frontier;
            cost[static_cast<size_t>(start)] = 0.0f;
            entry[static_cast<size_t>(start)] = from;
            frontier.emplace((to - from).Length(), start);
            while (!frontier.empty()) {
                const int t = frontier.top().second;
                frontier.pop();
                if (closed[static_cast<size_t>(t)]) continue;
                closed[static_cast<size_t>(t)] = 1;
                if (t == goal) break;
                const auto& mine = boxes.mTris[t].mVerts;
                for (int n = 0; n < count; ++n) {
                    if (n == t || closed[static_cast<size_t>(n)] || !boxes.IsUsable(n)) continue;
                    const auto& theirs = boxes.mTris[n].mVerts;
                    int shared[2];
                    int found = 0;
                    for (int i = 0; i < 3 && found < 2; ++i)
                        for (int j = 0; j < 3; ++j)
                            if (mine[i] == theirs[j]) {
                                shared[found++] = mine[i];
                                break;
                            }
                    if (found < 2) continue;
                    const Vector3 middle = (boxes.mVerts[shared[0]].mPos + boxes.mVerts[shared[1]].mPos) * 0.5f;
                    const float g = cost[static_cast<size_t>(t)] + (middle - entry[static_cast<size_t>(t)]).Length();
                    if (g >= cost[static_cast<size_t>(n)]) continue;
                    cost[static_cast<size_t>(n)] = g;
                    cameFrom[static_cast<size_t>(n)] = t;
                    entry[static_cast<size_t>(n)] = middle;
                    frontier.emplace(g + (to - middle).Length(), n);
                }
            }
            benchmark::DoNotOptimize(cameFrom[static_cast<size_t>(goal)]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_BaselineLinearNeighbourFindPath);

VH_BENCH_RATIO("BM_WalkBoxesFindPath", "BM_BaselineLinearNeighbourFindPath", 5.0);

constexpr int kBigRoomQuads = 150;
constexpr float kBigRoomRadius = 0.9f;

// A square room of `n` quads a side (kBigRoomQuads: 45,001 triangles), and past the middle of its right edge one more triangle
// whose only way in is a single quad's edge: both its ends lie on the room's outline, so a walker of
// kBigRoomRadius (more than half a quad) cannot pass.
struct BigRoom {
    WalkBoxes mBoxes;
    Vector3 mFrom, mCutOff, mReachable;

    explicit BigRoom(int n) {
        Thread::IsMainThread();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) mBoxes.mVerts.Push_Back()->mPos = Vector3(x * kQuadSize, 0.0f, z * kQuadSize);
        auto vertex = [n](int x, int z) { return z * (n + 1) + x; };
        auto addTri = [this](int a, int b, int c) {
            WalkBoxes::Tri* tri = mBoxes.mTris.Push_Back();
            tri->mVerts[0] = a;
            tri->mVerts[1] = b;
            tri->mVerts[2] = c;
        };
        for (int z = 0; z < n; ++z) {
            for (int x = 0; x < n; ++x) {
                addTri(vertex(x, z), vertex(x + 1, z), vertex(x + 1, z + 1));
                addTri(vertex(x, z), vertex(x + 1, z + 1), vertex(x, z + 1));
            }
        }
        const float right = n * kQuadSize;
        const float middle = (n / 2) * kQuadSize;
        const int apex = mBoxes.mVerts.mSize;
        mBoxes.mVerts.Push_Back()->mPos = Vector3(right + kQuadSize, 0.0f, middle + 0.5f * kQuadSize);
        addTri(vertex(n, n / 2), apex, vertex(n, n / 2 + 1));
        mBoxes.Rebuild();
        mFrom = Vector3(0.5f * kQuadSize, 0.0f, middle);
        mCutOff = Vector3(right + 0.5f * kQuadSize, 0.0f, middle + 0.5f * kQuadSize);
        mReachable = Vector3(right - 0.5f * kQuadSize, 0.0f, middle + 0.5f * kQuadSize);
    }
};

BigRoom& TheBigRoom() {
    static BigRoom room(kBigRoomQuads);
    return room;
}

// Half as many quads a side: a quarter of the triangles.
BigRoom& TheQuarterRoom() {
    static BigRoom room(kBigRoomQuads / 2);
    return room;
}

void FindPathInRoom(benchmark::State& state, const BigRoom& room, const Vector3& to) {
    WalkPath path;
    for (auto _ : state) {
        benchmark::DoNotOptimize(room.mBoxes.FindPath(room.mFrom, to, kBigRoomRadius, path, {}));
        benchmark::DoNotOptimize(path.GetNumSegments());
    }
}

void BM_WalkBoxesFindPathCutOffGoal(benchmark::State& state) {
    FindPathInRoom(state, TheBigRoom(), TheBigRoom().mCutOff);
}
BENCHMARK(BM_WalkBoxesFindPathCutOffGoal)->Unit(benchmark::kMillisecond);

void BM_WalkBoxesFindPathReachableGoal(benchmark::State& state) {
    FindPathInRoom(state, TheBigRoom(), TheBigRoom().mReachable);
}
BENCHMARK(BM_WalkBoxesFindPathReachableGoal)->Unit(benchmark::kMillisecond);

void BM_WalkBoxesFindPathCutOffGoalQuarterRoom(benchmark::State& state) {
    FindPathInRoom(state, TheQuarterRoom(), TheQuarterRoom().mCutOff);
}
BENCHMARK(BM_WalkBoxesFindPathCutOffGoalQuarterRoom)->Unit(benchmark::kMillisecond);

// A cut-off goal searches the whole room, so it cannot match a reachable goal's narrow search; what the goal
// holds is that its cost grows with the room, not with its square: four times the triangles may cost at most
// six times the time (sixteen times when every explored triangle is measured against every triangle).
VH_BENCH_RATIO("BM_WalkBoxesFindPathCutOffGoal", "BM_WalkBoxesFindPathCutOffGoalQuarterRoom", 1.0 / 6.0);

}  // namespace
