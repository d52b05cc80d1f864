#include "render/shadow/ShadowCasterVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/math/Quaternion.h"
#include "foundation/memory/TempBuffer.h"

namespace {

// Four floats or four lane masks, for the tests that run over the 8 corners of a cell or a box (two
// vectors a coordinate). Each lane does exactly the scalar operations, in the same order, so the results
// are those of the scalar code.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));

// The work area as it lies in the temporary block: two vertex lists (coordinate by coordinate), then two
// edge lists.
struct ClipWorkArea {
    float mX[2][ShadowCasterVolume::kMaxVertices];
    float mY[2][ShadowCasterVolume::kMaxVertices];
    float mZ[2][ShadowCasterVolume::kMaxVertices];
    int32_t mEdges[2][ShadowCasterVolume::kMaxEdges][2];
};
static_assert(sizeof(ClipWorkArea) == ShadowCasterVolume::kWorkAreaBytes,
              "the work area is two vertex lists and two edge lists");

// 8 points coordinate by coordinate: [0] holds points 0..3, [1] points 4..7.
struct EightPoints {
    Lanes mX[2], mY[2], mZ[2];

    explicit EightPoints(const Vector3* p) {
        for (int half = 0; half < 2; ++half) {
            const Vector3* q = p + 4 * half;
            mX[half] = Lanes{q[0].x, q[1].x, q[2].x, q[3].x};
            mY[half] = Lanes{q[0].y, q[1].y, q[2].y, q[3].y};
            mZ[half] = Lanes{q[0].z, q[1].z, q[2].z, q[3].z};
        }
    }
    EightPoints(const float* x, const float* y, const float* z) {
        for (int half = 0; half < 2; ++half) {
            std::memcpy(&mX[half], x + 4 * half, sizeof(Lanes));
            std::memcpy(&mY[half], y + 4 * half, sizeof(Lanes));
            std::memcpy(&mZ[half], z + 4 * half, sizeof(Lanes));
        }
    }
    // a.p for each point, as Vector3::Dot computes it.
    void Project(const Vector3& a, Lanes* out) const {
        for (int half = 0; half < 2; ++half) out[half] = a.x * mX[half] + a.y * mY[half] + a.z * mZ[half];
    }
};

// The smallest and largest of 8 values as a loop of std::min or std::max from the largest float (or its
// negative) finds them: a NaN is passed over.
float LaneMin(Lanes a, Lanes b) {
    constexpr float kLargest = 3.4e38f;
    Lanes m = Lanes{kLargest, kLargest, kLargest, kLargest};
    m = a < m ? a : m;
    m = b < m ? b : m;
    float r = kLargest;
    for (int i = 0; i < 4; ++i) r = m[i] < r ? m[i] : r;
    return r;
}

float LaneMax(Lanes a, Lanes b) {
    constexpr float kLowest = -3.4e38f;
    Lanes m = Lanes{kLowest, kLowest, kLowest, kLowest};
    m = a > m ? a : m;
    m = b > m ? b : m;
    float r = kLowest;
    for (int i = 0; i < 4; ++i) r = m[i] > r ? m[i] : r;
    return r;
}

float VolumeAxis(const Vector3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Bounds grown point by point: a coordinate below the minimum (above the maximum) replaces it, so NaN
// never does. Kept in registers while a list is walked, as selects rather than branches.
struct Bounds {
    float mMinX, mMinY, mMinZ, mMaxX, mMaxY, mMaxZ;

    explicit Bounds(const BoundingBox& box)
        : mMinX(box.mMin.x), mMinY(box.mMin.y), mMinZ(box.mMin.z), mMaxX(box.mMax.x), mMaxY(box.mMax.y),
          mMaxZ(box.mMax.z) {}
    void Grow(float x, float y, float z) {
        mMinX = x < mMinX ? x : mMinX;
        mMinY = y < mMinY ? y : mMinY;
        mMinZ = z < mMinZ ? z : mMinZ;
        mMaxX = x > mMaxX ? x : mMaxX;
        mMaxY = y > mMaxY ? y : mMaxY;
        mMaxZ = z > mMaxZ ? z : mMaxZ;
    }
    void Store(BoundingBox& box) const {
        box.mMin = Vector3(mMinX, mMinY, mMinZ);
        box.mMax = Vector3(mMaxX, mMaxY, mMaxZ);
    }
};

void GrowByCellCorners(BoundingBox& out, const Vector3* corners) {
    Bounds bounds(out);
    for (int i = 0; i < 8; ++i) bounds.Grow(corners[i].x, corners[i].y, corners[i].z);
    bounds.Store(out);
}

// Chooses the axes a cap polygon is walked on: the axis of largest extent (ties go to z, then y) and the
// one of middle extent.
void CapPolygonAxes(const Bounds& bounds, int& mainAxis, int& secondAxis) {
    const Vector3 extent(bounds.mMaxX - bounds.mMinX, bounds.mMaxY - bounds.mMinY, bounds.mMaxZ - bounds.mMinZ);
    if (extent.z >= extent.y && extent.z >= extent.x)
        mainAxis = 2;
    else if (extent.y >= extent.x)
        mainAxis = 1;
    else
        mainAxis = 0;
    const int a = (mainAxis + 1) % 3, b = (mainAxis + 2) % 3;
    const int high = a > b ? a : b, low = a > b ? b : a;
    secondAxis = VolumeAxis(extent, high) >= VolumeAxis(extent, low) ? high : low;
}

// Sorts the `count` cap vertices on (main, second) into `order`, equal ones kept in their order: as an
// insertion sort on "main smaller, or main equal and second smaller" does.
void SortCapVertices(const float* main, const float* second, int count, int* order) {
    bool ordered = true;  // every key comparable (no NaN), so the order is one of ranks
    for (int i = 0; i < count; ++i) ordered = ordered && main[i] == main[i] && second[i] == second[i];
    if (ordered && count <= 8) {
        // The rank of a vertex: the vertices before it in the sorted order.
        for (int i = 0; i < count; ++i) {
            int rank = 0;
            for (int j = 0; j < count; ++j) {
                const int sameMain = main[j] == main[i];
                const int less = (main[j] < main[i]) | (sameMain & (second[j] < second[i]));
                const int tieBefore = (j < i) & sameMain & (second[j] == second[i]);
                rank += less | tieBefore;
            }
            order[rank] = i;
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        int j = i - 1;
        while (j >= 0 && (main[i] < main[order[j]] || (main[i] == main[order[j]] && second[i] < second[order[j]]))) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = i;
    }
}

// What a cell's 8 corners make of the volume's planes: false when a plane keeps none of them (nothing is
// left); otherwise the planes that cut them, in order. A plane that keeps all 8 keeps everything clipped
// from them too (clipping only shrinks the hexahedron), so it is left out.
bool CuttingPlanes(const ShadowCasterVolume::PlaneLanes& planes, const EightPoints& cell, int* cutting,
                   int& cuttingCount) {
    cuttingCount = 0;
    for (int p = 0; p < planes.mCount; ++p) {
        const float nx = planes.mX[p], ny = planes.mY[p], nz = planes.mZ[p], d = planes.mD[p];
        const Lanes s0 = nx * cell.mX[0] + ny * cell.mY[0] + nz * cell.mZ[0] + d;
        const Lanes s1 = nx * cell.mX[1] + ny * cell.mY[1] + nz * cell.mZ[1] + d;
        const LaneMask in0 = s0 >= 0.0f, in1 = s1 >= 0.0f;
        const LaneMask any = in0 | in1, all = in0 & in1;
        if ((any[0] | any[1] | any[2] | any[3]) == 0) return false;
        if ((all[0] & all[1] & all[2] & all[3]) == 0) cutting[cuttingCount++] = p;
    }
    return true;
}

// Clips the hexahedron of the 8 corners (the 12 edges of BoundingBox::edges) by the planes `cutting`
// lists, in order, and grows `out` by the bounds of what is left. False when nothing is left; when the
// work area would overflow, `out` takes the bounds of the 8 corners and the result is true.
bool ClipHexahedron(BoundingBox& out, const Vector3* corners, const ShadowCasterVolume::PlaneLanes& planes,
                    const int* cutting, int cuttingCount, ClipWorkArea& work) {
    constexpr int kMaxVertices = ShadowCasterVolume::kMaxVertices;
    constexpr int kMaxEdges = ShadowCasterVolume::kMaxEdges;
    int current = 0;
    int vertexCount = 8, edgeCount = 12;
    for (int i = 0; i < 8; ++i) {
        work.mX[0][i] = corners[i].x;
        work.mY[0][i] = corners[i].y;
        work.mZ[0][i] = corners[i].z;
    }
    for (int i = 0; i < 12; ++i) {
        work.mEdges[0][i][0] = BoundingBox::edges[i].mCorner0;
        work.mEdges[0][i][1] = BoundingBox::edges[i].mCorner1;
    }

    int newIndex[kMaxVertices];
    float distance[kMaxVertices];
    for (int c = 0; c < cuttingCount; ++c) {
        const int p = cutting[c];
        const float nx = planes.mX[p], ny = planes.mY[p], nz = planes.mZ[p], d = planes.mD[p];
        const float* inX = work.mX[current];
        const float* inY = work.mY[current];
        const float* inZ = work.mZ[current];
        const int32_t(*inEdges)[2] = work.mEdges[current];
        float* outX = work.mX[current ^ 1];
        float* outY = work.mY[current ^ 1];
        float* outZ = work.mZ[current ^ 1];
        int32_t(*outEdges)[2] = work.mEdges[current ^ 1];

        for (int i = 0; i < vertexCount; ++i) distance[i] = nx * inX[i] + ny * inY[i] + nz * inZ[i] + d;
        // Without branches: every vertex is copied to the next free place, which only a kept one takes.
        int kept = 0;
        for (int i = 0; i < vertexCount; ++i) {
            const int keep = distance[i] >= 0.0f;
            outX[kept] = inX[i];
            outY[kept] = inY[i];
            outZ[kept] = inZ[i];
            newIndex[i] = keep ? kept : -1;
            kept += keep;
        }
        if (kept == 0) return false;
        if (kept == vertexCount) continue;

        // The cut edges end on the plane; their new ends are the vertices of the cap polygon, numbered from
        // `kept` in edge order. First the surviving edges, each cut edge taking its new end's number, and the
        // list of cut edges (without branches: every edge is written, only a surviving one advances).
        int outEdgeCount = 0;
        int capCount = 0;
        bool overflow = false;
        int cutEdges[kMaxEdges];
        if (vertexCount + edgeCount < kMaxVertices) {
            // No place written here can lie beyond the lists: edgeCount <= kMaxEdges, and at most one new
            // vertex per edge.
            for (int e = 0; e < edgeCount; ++e) {
                const int newA = newIndex[inEdges[e][0]], newB = newIndex[inEdges[e][1]];
                const int newVertex = kept + capCount;
                outEdges[outEdgeCount][0] = newA >= 0 ? newA : newVertex;
                outEdges[outEdgeCount][1] = newB >= 0 ? newB : newVertex;
                cutEdges[capCount] = e;
                outEdgeCount += (newA & newB) >= 0 || (newA ^ newB) < 0;
                capCount += (newA ^ newB) < 0;
            }
        } else {
            for (int e = 0; e < edgeCount; ++e) {
                const int newA = newIndex[inEdges[e][0]], newB = newIndex[inEdges[e][1]];
                if ((newA & newB) < 0) continue;  // both dropped
                if (outEdgeCount >= kMaxEdges || ((newA ^ newB) < 0 && kept + capCount >= kMaxVertices)) {
                    overflow = true;
                    break;
                }
                const int newVertex = kept + capCount;
                outEdges[outEdgeCount][0] = newA >= 0 ? newA : newVertex;
                outEdges[outEdgeCount][1] = newB >= 0 ? newB : newVertex;
                ++outEdgeCount;
                if ((newA ^ newB) < 0) cutEdges[capCount++] = e;
            }
        }
        if (overflow) {
            // The work area cannot hold this clip: the whole cell is the safe answer.
            GrowByCellCorners(out, corners);
            return true;
        }
        // Then the new ends, from the end that was kept towards the other as the edge runs.
        BoundingBox emptyBounds;
        emptyBounds.Start();
        Bounds capBounds(emptyBounds);
        for (int i = 0; i < capCount; ++i) {
            const int a = inEdges[cutEdges[i]][0], b = inEdges[cutEdges[i]][1];
            const float t = distance[a] / (distance[a] - distance[b]);
            const float x = inX[a] + (inX[b] - inX[a]) * t;
            const float y = inY[a] + (inY[b] - inY[a]) * t;
            const float z = inZ[a] + (inZ[b] - inZ[a]) * t;
            outX[kept + i] = x;
            outY[kept + i] = y;
            outZ[kept + i] = z;
            capBounds.Grow(x, y, z);
        }

        if (capCount >= 2) {
            int mainAxis = 2, secondAxis = 1;
            CapPolygonAxes(capBounds, mainAxis, secondAxis);
            const float* mainList = (mainAxis == 0 ? outX : (mainAxis == 1 ? outY : outZ)) + kept;
            const float* secondList = (secondAxis == 0 ? outX : (secondAxis == 1 ? outY : outZ)) + kept;
            // The cap vertices in order of their main coordinate, ties on the second, equal ones in edge order
            // (`order` holds places among the cap vertices).
            int order[kMaxEdges];
            SortCapVertices(mainList, secondList, capCount, order);
            // The cap is convex, so the line from its first to its last vertex (on the two axes of largest
            // extent) parts it into two chains: walk out along the one below the line and back along the
            // other, then round to the first. A split at the first vertex's second coordinate alone would
            // cross the polygon (a bow tie) whenever the ends differ on that axis or several vertices share
            // the main coordinate, and the next plane would then cut false edges and lose part of the cell.
            const int first = order[0], last = order[capCount - 1];
            const float m0 = mainList[first], s0 = secondList[first];
            const float dm = mainList[last] - m0;
            const float ds = secondList[last] - s0;
            int below[kMaxEdges], above[kMaxEdges];
            int belowCount = 0, aboveCount = 0;
            for (int i = 1; i < capCount - 1; ++i) {
                const int place = order[i];
                const int isBelow = dm * (secondList[place] - s0) - ds * (mainList[place] - m0) < 0.0f;
                below[belowCount] = place;
                above[aboveCount] = place;
                belowCount += isBelow;
                aboveCount += 1 - isBelow;
            }
            // Out along the chain below, to the last, back along the chain above, then to the first.
            const int linkCount = belowCount + 1 + aboveCount + (capCount > 2 ? 1 : 0);
            if (outEdgeCount + linkCount > kMaxEdges) {
                GrowByCellCorners(out, corners);
                return true;
            }
            int previous = kept + first;
            auto link = [&](int place) {
                outEdges[outEdgeCount][0] = previous;
                outEdges[outEdgeCount][1] = kept + place;
                ++outEdgeCount;
                previous = kept + place;
            };
            for (int i = 0; i < belowCount; ++i) link(below[i]);
            link(last);
            for (int i = aboveCount - 1; i >= 0; --i) link(above[i]);
            if (capCount > 2) link(first);
        }
        kept += capCount;
        current ^= 1;
        vertexCount = kept;
        edgeCount = outEdgeCount;
    }
    const float* x = work.mX[current];
    const float* y = work.mY[current];
    const float* z = work.mZ[current];
    Bounds bounds(out);
    for (int i = 0; i < vertexCount; ++i) bounds.Grow(x[i], y[i], z[i]);
    bounds.Store(out);
    return true;
}

// Clips the cell by the planes that cut it, in the caster's work area; when none can be had, the cell's
// own bounds stand unclipped.
bool ClipInArea(BoundingBox& out, const Vector3* corners, const ShadowCasterVolume::PlaneLanes& planes,
                const int* cutting, int cuttingCount, ShadowCasterVolume::ClipArea& area) {
    void* memory = area.Get();
    if (!memory) {
        GrowByCellCorners(out, corners);
        return true;
    }
    return ClipHexahedron(out, corners, planes, cutting, cuttingCount, *static_cast<ClipWorkArea*>(memory));
}

}  // namespace

ShadowCasterVolume::ShadowCasterVolume() : mPlaneCount(0), mDirection(0.0f, 0.0f, 0.0f), mbSweptBox(false) {
    for (ShadowPlane& plane : mPlanes) plane = ShadowPlane{Vector3(0.0f, 0.0f, 0.0f), 0.0f};
    for (Vector3& corner : mBoxCorners) corner = Vector3(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; ++i) mBoxX[i] = mBoxY[i] = mBoxZ[i] = 0.0f;
    mLanes.Set(mPlanes, 0);
}

void ShadowCasterVolume::PlaneLanes::Set(const ShadowPlane* planes, int count) {
    mCount = count < 0 ? 0 : (count > kMaxPlanes ? kMaxPlanes : count);
    for (int p = 0; p < kMaxPlanes; ++p) {
        const bool used = p < mCount;
        mX[p] = used ? planes[p].mNormal.x : 0.0f;
        mY[p] = used ? planes[p].mNormal.y : 0.0f;
        mZ[p] = used ? planes[p].mNormal.z : 0.0f;
        mD[p] = used ? planes[p].mD : 0.0f;
    }
}

void ShadowCasterVolume::MakeExtrudedBox(const Vector3& center, const Vector3* corners,
                                         const Vector3& direction, float length) {
    (void)center;
    mPlaneCount = 0;
    for (int i = 0; i < 8; ++i) {
        mBoxCorners[i] = corners[i];
        mBoxX[i] = corners[i].x;
        mBoxY[i] = corners[i].y;
        mBoxZ[i] = corners[i].z;
    }
    mDirection = direction;
    mbSweptBox = true;
    // Bit i: face i of the box is turned away from the light.
    int awayFaces = 0;
    for (int i = 0; i < 6; ++i) {
        const int32_t* k = BoundingBox::faces[i].mCorners;
        const Vector3 normal =
            ShadowMath::SafeNormalize((corners[k[1]] - corners[k[0]]).Cross(corners[k[3]] - corners[k[0]]));
        if (normal.Dot(direction) > -1e-6f) awayFaces |= 1 << i;
    }
    const Vector3 sweep = direction * length;
    for (const BoundingBox::EdgeRecord& edge : BoundingBox::edges) {
        const int shared = awayFaces & edge.mFaces;
        // An edge between two faces turned the same way is not on the silhouette.
        if (shared == 0 || shared == edge.mFaces) continue;
        const bool forward = shared == edge.mLoop;
        const Vector3& q = forward ? corners[edge.mCorner1] : corners[edge.mCorner0];
        const Vector3& p = forward ? corners[edge.mCorner0] : corners[edge.mCorner1];
        const Vector3 normal = ShadowMath::SafeNormalize((p - q).Cross(sweep));
        if (mPlaneCount < kMaxPlanes) mPlanes[mPlaneCount++] = ShadowPlane{normal, -normal.Dot(q)};
    }
    mLanes.Set(mPlanes, mPlaneCount);
}

void ShadowCasterVolume::MakeCone(const Matrix4& frame, float coneAngle) {
    const float half = coneAngle * 0.5f;
    const Vector3 normals[4] = {
        Vector3::Right * Quaternion(Vector3::Up, half),
        Vector3::Left * Quaternion(Vector3::Up, -half),
        Vector3::Down * Quaternion(Vector3::Right, half),
        Vector3::Up * Quaternion(Vector3::Right, -half),
    };
    for (int i = 0; i < 4; ++i) mPlanes[i] = ShadowMath::TransformPlane(ShadowPlane{normals[i], 0.0f}, frame);
    mPlaneCount = 4;
    mbSweptBox = false;
    mLanes.Set(mPlanes, mPlaneCount);
}

bool ShadowCasterVolume::Intersect(BoundingBox& out, const Vector3* corners) const {
    out.Start();
    return _IntersectBoxWithCaster(out, corners);
}

bool ShadowCasterVolume::_IntersectUnlessWithin(BoundingBox& out, const Vector3* corners, float keptMinZ,
                                                float keptMaxZ) const {
    out.Start();
    // The planes as they stand (a caller may have written them), not as the last Make call left them.
    ShadowCasterVolume copy(*this);
    copy.mLanes.Set(mPlanes, mPlaneCount);
    const float kept[2] = {keptMinZ, keptMaxZ};
    ClipArea area;
    return copy._IntersectCell(out, corners, kept, area);
}

bool ShadowCasterVolume::_IntersectBoxWithCaster(BoundingBox& out, const Vector3* corners) const {
    PlaneLanes planes;
    planes.Set(mPlanes, mPlaneCount);
    const EightPoints cell(corners);
    int cutting[kMaxPlanes];
    int cuttingCount = 0;
    if (!CuttingPlanes(planes, cell, cutting, cuttingCount)) return false;
    if (cuttingCount == 0) {
        GrowByCellCorners(out, corners);
        return true;
    }
    ClipArea area;
    return ClipInArea(out, corners, planes, cutting, cuttingCount, area);
}

void* ShadowCasterVolume::ClipArea::Get() {
    if (!mbTaken) {
        mpMemory = mBlock.Allocate(kWorkAreaBytes, 16);
        mbTaken = true;
    }
    return mpMemory;
}

bool ShadowCasterVolume::_IntersectCell(BoundingBox& out, const Vector3* corners, const float* kept,
                                        ClipArea& area) const {
    const EightPoints cell(corners);
    int cutting[kMaxPlanes];
    int cuttingCount = 0;
    if (!CuttingPlanes(mLanes, cell, cutting, cuttingCount)) return false;
    if (cuttingCount == 0) {
        GrowByCellCorners(out, corners);
        return true;
    }
    // Most cells a caster's swept bounds cover lie beside its shadow without being wholly outside one of
    // its planes; the clipping would end with nothing left after several cuts.
    if (kept && _DepthsWithin(corners, kept[0], kept[1])) return false;
    if (_SeparatedFromCell(corners)) return false;
    return ClipInArea(out, corners, mLanes, cutting, cuttingCount, area);
}

void ShadowCasterVolume::DebugRender(ZqRenderInstManager& manager,
                                     const RenderPrimitiveParams& params) const {
    (void)manager;
    (void)params;
}

bool ShadowCasterVolume::_SeparatedFromCell(const Vector3* corners) const {
    if (!mbSweptBox) return false;
    // The swept box is the box moved along the whole sweep line, so on any axis across the sweep it covers
    // exactly the box's own interval; a convex cell and it are apart when, on the axis across the sweep and
    // one of the cell's edges, their intervals are apart (the planes' own axes were tested by the caller).
    // The cell's edges run along x and y (its near and far faces) and along its four corner rays.
    const Vector3 edges[6] = {corners[1] - corners[0], corners[3] - corners[0], corners[4] - corners[0],
                              corners[5] - corners[1], corners[6] - corners[2], corners[7] - corners[3]};
    // The margin: far above the rounding of the clipping, at the scale of the coordinates involved.
    float scale = 0.0f;
    for (const Vector3* v : {&corners[0], &corners[6], &mBoxCorners[0], &mBoxCorners[7]})
        scale = std::max(scale, std::max(std::fabs(v->x), std::max(std::fabs(v->y), std::fabs(v->z))));
    const float margin = 1e-4f * scale;
    // The six axes side by side (lanes 6 and 7 repeat the last one), each point projected on all at once.
    float axisX[8], axisY[8], axisZ[8], axisLength[8], edgeLength[8];
    for (int i = 0; i < 8; ++i) {
        const Vector3& edge = edges[i < 6 ? i : 5];
        const Vector3 axis = mDirection.Cross(edge);
        axisX[i] = axis.x;
        axisY[i] = axis.y;
        axisZ[i] = axis.z;
        axisLength[i] = axis.LengthSquared();
        edgeLength[i] = edge.LengthSquared();
    }
    for (int half = 0; half < 2; ++half) {
        Lanes ax, ay, az, length, edge;
        std::memcpy(&ax, axisX + 4 * half, sizeof ax);
        std::memcpy(&ay, axisY + 4 * half, sizeof ay);
        std::memcpy(&az, axisZ + 4 * half, sizeof az);
        std::memcpy(&length, axisLength + 4 * half, sizeof length);
        std::memcpy(&edge, edgeLength + 4 * half, sizeof edge);
        constexpr float kLargest = 3.4e38f;
        Lanes cellMin = Lanes{} + kLargest, cellMax = Lanes{} - kLargest;
        Lanes boxMin = cellMin, boxMax = cellMax;
        for (int i = 0; i < 8; ++i) {
            const Lanes c = corners[i].x * ax + corners[i].y * ay + corners[i].z * az;
            const Lanes b = mBoxX[i] * ax + mBoxY[i] * ay + mBoxZ[i] * az;
            cellMin = c < cellMin ? c : cellMin;
            cellMax = c > cellMax ? c : cellMax;
            boxMin = b < boxMin ? b : boxMin;
            boxMax = b > boxMax ? b : boxMax;
        }
        // An axis of an edge that runs along the sweep separates nothing.
        const LaneMask across = length > 1e-12f * edge;
        const Lanes low = boxMin - cellMax, high = cellMin - boxMax;
        const Lanes gap = low < high ? high : low;  // std::max(low, high)
        const LaneMask apart = across & (gap > 0.0f) & (gap * gap > margin * margin * length);
        if ((apart[0] | apart[1] | apart[2] | apart[3]) != 0) return true;
    }
    return false;
}

bool ShadowCasterVolume::_DepthsWithin(const Vector3* corners, float minZ, float maxZ) const {
    if (!mbSweptBox) return false;
    const Vector3& d = mDirection;
    float scale = 0.0f;
    for (const Vector3* v : {&corners[0], &corners[6], &mBoxCorners[0], &mBoxCorners[6]})
        scale = std::max(scale, std::max(std::fabs(v->x), std::max(std::fabs(v->y), std::fabs(v->z))));
    // The clipping's rounding, the side faces' own (their corners are made at two depths) and the silhouette's
    // tolerance are all far below this.
    const float margin = 2e-3f * scale;
    // What the clipping keeps lies in the cell's depth range and in the sweep of the box.
    float low = corners[0].z, high = corners[4].z;
    // A side face (points a, b, c on it, `inside` within the cell; normal n, not of unit length) bounds the
    // sweep line through a box point q on one side: n.(q + t d) + e >= 0 gives t >= or <= -(n.q + e) / (n.d),
    // so the depth q.z + t d.z is above or below z(q) = q.z - d.z (n.q + e) / (n.d), which is linear in q:
    // its extremes over the box are at its corners.
    static constexpr int kFaces[4][4] = {{0, 3, 4, 1}, {1, 2, 5, 0}, {0, 1, 4, 3}, {3, 2, 7, 0}};
    const EightPoints box(mBoxX, mBoxY, mBoxZ);
    for (const auto& face : kFaces) {
        const Vector3& a = corners[face[0]];
        Vector3 n = (corners[face[1]] - a).Cross(corners[face[2]] - a);
        if (n.Dot(corners[face[3]] - a) < 0.0f) n = n * -1.0f;
        const float along = n.Dot(d);
        // A face the sweep runs nearly along bounds nothing worth its rounding.
        if (!(along * along > 0.0025f * n.LengthSquared())) continue;
        const float k = d.z / along;
        // z(q) = g.q + h
        const Vector3 g(-k * n.x, -k * n.y, 1.0f - k * n.z);
        const float h = k * n.Dot(a);
        Lanes z[2];
        box.Project(g, z);
        z[0] += h;
        z[1] += h;
        // along < 0 bounds t from above, along > 0 from below; d.z turns that into depth.
        if ((along < 0.0f) == (d.z > 0.0f))
            high = std::min(high, LaneMax(z[0], z[1]));
        else
            low = std::max(low, LaneMin(z[0], z[1]));
    }
    return std::isfinite(low) && std::isfinite(high) && std::isfinite(margin) && low - margin >= minZ &&
           high + margin <= maxZ;
}

bool ShadowCasterVolume::_SideDepths(const Vector3& normal, float& zMin, float& zMax, bool& fromAbove) const {
    if (!mbSweptBox) return false;
    const Vector3& d = mDirection;
    const float along = normal.Dot(d);
    if (!(along * along > 0.0025f * normal.LengthSquared())) return false;
    const float k = d.z / along;
    Lanes z[2];
    EightPoints(mBoxX, mBoxY, mBoxZ).Project(Vector3(-k * normal.x, -k * normal.y, 1.0f - k * normal.z), z);
    zMin = LaneMin(z[0], z[1]);
    zMax = LaneMax(z[0], z[1]);
    fromAbove = (along < 0.0f) == (d.z > 0.0f);
    return true;
}

float ShadowCasterVolume::_BoxScale() const {
    float scale = 0.0f;
    for (const Vector3* v : {&mBoxCorners[0], &mBoxCorners[6]})
        scale = std::max(scale, std::max(std::fabs(v->x), std::max(std::fabs(v->y), std::fabs(v->z))));
    return scale;
}
