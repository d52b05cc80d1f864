#include "render/shadow/ShadowCasterVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/math/Quaternion.h"
#include "foundation/memory/TempBuffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Four floats or four lane masks, for the tests that run over the 8 corners of a cell or a box (two
// vectors a coordinate). Each lane does exactly the scalar operations, in the same order, so the results
// are those of the scalar code.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));

// Bit i set when lane i of the mask is.
inline int LaneBits(LaneMask m) {
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(m)));
#else
    return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8);
#endif
}

// a where the mask's lane is set, b where it is clear, for a mask whose lanes are all ones or all zeros (as a
// comparison's are): taken bit by bit, without testing the mask against zero as a select on any mask must.
inline Lanes Pick(LaneMask mask, Lanes a, Lanes b) {
    const LaneMask bitsA = __builtin_bit_cast(LaneMask, a), bitsB = __builtin_bit_cast(LaneMask, b);
    return __builtin_bit_cast(Lanes, (bitsA & mask) | (bitsB & ~mask));
}

// take & (v < m) ? v : m and take & (v > m) ? v : m, lane by lane: the lanes not taken compare m with itself,
// which keeps it, and the comparison and select are one minimum (maximum) instruction.
inline Lanes TakeLess(LaneMask take, Lanes v, Lanes m) {
    const Lanes t = Pick(take, v, m);
    return t < m ? t : m;
}
inline Lanes TakeGreater(LaneMask take, Lanes v, Lanes m) {
    const Lanes t = Pick(take, v, m);
    return t > m ? t : m;
}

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

// Chooses the axes a cap polygon is walked on: the two other than the axis along which the cutting plane's
// normal is largest (ties go to z, then y), so that the cap, which lies in the plane, keeps its shape seen
// along the dropped axis; of the two, the one of larger extent is the main axis (ties go to the higher axis).
// Axes chosen by extent alone can look at the cap along a line in its plane, where it is flat: its order is
// then lost and the next plane cuts false edges, losing part of the cell.
void CapPolygonAxes(const Bounds& bounds, float nx, float ny, float nz, int& mainAxis, int& secondAxis) {
    const float ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    const int dropped = az >= ay && az >= ax ? 2 : (ay >= ax ? 1 : 0);
    const int low = dropped == 0 ? 1 : 0, high = dropped == 2 ? 1 : 2;
    const float extent[3] = {bounds.mMaxX - bounds.mMinX, bounds.mMaxY - bounds.mMinY,
                             bounds.mMaxZ - bounds.mMinZ};
    mainAxis = extent[high] >= extent[low] ? high : low;
    secondAxis = mainAxis == high ? low : high;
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

// The largest magnitude of the coordinates of box corners 0 and 6 (opposite corners).
float CornerScale(const Vector3* corners) {
    float scale = 0.0f;
    for (const Vector3* v : {&corners[0], &corners[6]})
        scale = std::max(scale, std::max(std::fabs(v->x), std::max(std::fabs(v->y), std::fabs(v->z))));
    return scale;
}

// One plane's signed distances at a cell's 8 corners (its two layers of four) and which corners it keeps:
// any of a column's two, and both.
struct PlaneAtCorners {
    Lanes mNear, mFar;
    LaneMask mAny, mAll;
    PlaneAtCorners(const ShadowCasterVolume::PlaneLanes& planes, int p, const EightPoints& cell) {
        const float nx = planes.mX[p], ny = planes.mY[p], nz = planes.mZ[p], d = planes.mD[p];
        mNear = nx * cell.mX[0] + ny * cell.mY[0] + nz * cell.mZ[0] + d;
        mFar = nx * cell.mX[1] + ny * cell.mY[1] + nz * cell.mZ[1] + d;
        const LaneMask in0 = mNear >= 0.0f, in1 = mFar >= 0.0f;
        mAny = in0 | in1;
        mAll = in0 & in1;
    }
};

// What a cell's 8 corners make of the volume's planes: false when a plane keeps none of them (nothing is
// left); otherwise the planes that cut them, in order. A plane that keeps all 8 keeps everything clipped
// from them too (clipping only shrinks the hexahedron), so it is left out.
bool CuttingPlanes(const ShadowCasterVolume::PlaneLanes& planes, const EightPoints& cell, int* cutting,
                   int& cuttingCount) {
    cuttingCount = 0;
    for (int p = 0; p < planes.mCount; ++p) {
        const PlaneAtCorners at(planes, p, cell);
        if (LaneBits(at.mAny) == 0) return false;
        if (LaneBits(at.mAll) != 15) cutting[cuttingCount++] = p;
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
            CapPolygonAxes(capBounds, nx, ny, nz, mainAxis, secondAxis);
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

ShadowCasterVolume::ShadowCasterVolume()
    : mPlaneCount(0),
      mDirection(0.0f, 0.0f, 0.0f),
      mbSweptBox(false),
      mLineCount(0),
      mbPrismEdges(false),
      mbHoldsOrigin(true) {
    for (ShadowPlane& plane : mPlanes) plane = ShadowPlane{Vector3(0.0f, 0.0f, 0.0f), 0.0f};
    for (Vector3& corner : mBoxCorners) corner = Vector3(0.0f, 0.0f, 0.0f);
    mBoxScale = 0.0f;
    for (int i = 0; i < 8; ++i) mBoxX[i] = mBoxY[i] = mBoxZ[i] = mLineX[i] = mLineY[i] = mLineZ[i] = 0.0f;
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
    mBoxScale = CornerScale(mBoxCorners);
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
    // How many silhouette edges end at each corner, and whether every plane is well formed.
    int degree[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool wellFormed = true;
    for (const BoundingBox::EdgeRecord& edge : BoundingBox::edges) {
        const int shared = awayFaces & edge.mFaces;
        // An edge between two faces turned the same way is not on the silhouette.
        if (shared == 0 || shared == edge.mFaces) continue;
        const bool forward = shared == edge.mLoop;
        const Vector3& q = forward ? corners[edge.mCorner1] : corners[edge.mCorner0];
        const Vector3& p = forward ? corners[edge.mCorner0] : corners[edge.mCorner1];
        const Vector3 normal = ShadowMath::SafeNormalize((p - q).Cross(sweep));
        if (mPlaneCount < kMaxPlanes) mPlanes[mPlaneCount++] = ShadowPlane{normal, -normal.Dot(q)};
        ++degree[edge.mCorner0];
        ++degree[edge.mCorner1];
        const float unit = normal.LengthSquared();
        wellFormed = wellFormed && unit > 0.99f && unit < 1.01f && std::isfinite(mPlanes[mPlaneCount - 1].mD);
    }
    mLanes.Set(mPlanes, mPlaneCount);

    // The prism's edges run through the silhouette's corners; one closed loop has as many corners as edges,
    // each the end of two.
    mLineCount = 0;
    bool loop = true;
    for (int i = 0; i < 8; ++i) {
        if (degree[i] == 0) continue;
        loop = loop && degree[i] == 2;
        mLineX[mLineCount] = corners[i].x;
        mLineY[mLineCount] = corners[i].y;
        mLineZ[mLineCount] = corners[i].z;
        ++mLineCount;
    }
    for (int i = mLineCount; i < 8; ++i) {
        mLineX[i] = mLineX[0];
        mLineY[i] = mLineY[0];
        mLineZ[i] = mLineZ[0];
    }
    bool finite = true;
    for (int i = 0; i < 8; ++i)
        finite = finite && std::isfinite(corners[i].x) && std::isfinite(corners[i].y) &&
                 std::isfinite(corners[i].z);
    const float unit = direction.LengthSquared();
    mbHoldsOrigin = true;
    for (int p = 0; p < mPlaneCount; ++p) mbHoldsOrigin = mbHoldsOrigin && mPlanes[p].mD >= 0.0f;
    mbPrismEdges = wellFormed && loop && finite && mLineCount >= 3 && mLineCount == mPlaneCount &&
                   unit > 0.99f && unit < 1.01f;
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
    mbPrismEdges = false;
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
    bool usable = false;
    const bool hit = _IntersectPrism(out, corners, usable);
    if (usable) return hit;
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
    // The clipping's rounding, the side faces' own (their corners are made at two depths) and the silhouette's
    // tolerance are all far below this.
    const float margin = 2e-3f * std::max(CornerScale(corners), _BoxScale());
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


namespace {

// Lane i of a group of four corners' values moved to lane i - 1: the far end of each loop edge.
Lanes NextInLoop(Lanes v) {
    return Lanes{v[1], v[2], v[3], v[0]};
}

// Bounds grown four points at a time, only by the lanes of `take`.
struct LaneBounds {
    Lanes mMinX, mMinY, mMinZ, mMaxX, mMaxY, mMaxZ;

    LaneBounds() {
        constexpr float kLargest = 3.4e38f;
        mMinX = mMinY = mMinZ = Lanes{} + kLargest;
        mMaxX = mMaxY = mMaxZ = Lanes{} - kLargest;
    }
    __attribute__((always_inline)) void Grow(LaneMask take, Lanes x, Lanes y, Lanes z) {
        mMinX = TakeLess(take, x, mMinX);
        mMinY = TakeLess(take, y, mMinY);
        mMinZ = TakeLess(take, z, mMinZ);
        mMaxX = TakeGreater(take, x, mMaxX);
        mMaxY = TakeGreater(take, y, mMaxY);
        mMaxZ = TakeGreater(take, z, mMaxZ);
    }
};

float LaneLeast(Lanes v) {
    return std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
}

float LaneMost(Lanes v) {
    return std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
}

bool AnyLane(LaneMask m) {
    return LaneBits(m) != 0;
}

// The end of a prism intersection: false when no point was kept; `usable` false when the bounds are not
// finite (at the largest float or beyond they came from a line nothing stops, or from overflow).
bool StorePrismBounds(BoundingBox& out, const LaneBounds& bounds, LaneMask anyKept, bool& usable) {
    const float minX = LaneLeast(bounds.mMinX), minY = LaneLeast(bounds.mMinY),
                minZ = LaneLeast(bounds.mMinZ);
    const float maxX = LaneMost(bounds.mMaxX), maxY = LaneMost(bounds.mMaxY), maxZ = LaneMost(bounds.mMaxZ);
    if (!AnyLane(anyKept)) {
        usable = true;
        return false;
    }
    constexpr float kFar = 1e38f;
    if (!(std::fabs(minX) < kFar && std::fabs(minY) < kFar && std::fabs(minZ) < kFar &&
          std::fabs(maxX) < kFar && std::fabs(maxY) < kFar && std::fabs(maxZ) < kFar)) {
        usable = false;
        return false;
    }
    usable = true;
    Bounds grown(out);
    grown.Grow(minX, minY, minZ);
    grown.Grow(maxX, maxY, maxZ);
    grown.Store(out);
    return true;
}

// The cell's near loop and far loop edges (a to the next corner of its loop) cut to the planes whose
// distances at the corners `near` and `far` hold (four lanes each, per plane): grows `bounds` by the ends of
// what is left. kSlack keeps an edge that comes out reversed by rounding only.
struct LoopCuts {
    Lanes mIn[2], mOut[2];
    LaneMask mDead[2];

    LoopCuts() {
        for (int g = 0; g < 2; ++g) {
            mIn[g] = Lanes{};
            mOut[g] = Lanes{} + 1.0f;
            mDead[g] = LaneMask{};
        }
    }
    // One edge group (four edges) by one plane, from the distances at the edges' two ends.
    static void Cut(Lanes da, Lanes db, Lanes& sIn, Lanes& sOut, LaneMask& dead) {
        const LaneMask aIn = da >= 0.0f, bIn = db >= 0.0f;
        const LaneMask enter = ~aIn & bIn, leave = aIn & ~bIn;
        Lanes denominator = da - db;
        denominator = Pick(enter | leave, denominator, Lanes{} + 1.0f);
        const Lanes s = da / denominator;
        sIn = TakeGreater(enter, s, sIn);
        sOut = TakeLess(leave, s, sOut);
        dead |= ~aIn & ~bIn;
    }
    void Add(Lanes near, Lanes far) {
        Cut(near, NextInLoop(near), mIn[0], mOut[0], mDead[0]);
        Cut(far, NextInLoop(far), mIn[1], mOut[1], mDead[1]);
    }
    void Grow(const EightPoints& cell, LaneBounds& bounds, LaneMask& anyKept) const {
        constexpr float kSlack = 1e-5f;
        for (int g = 0; g < 2; ++g) {
            const LaneMask kept = ~mDead[g] & (mIn[g] <= mOut[g] + kSlack);
            anyKept |= kept;
            const Lanes ax = cell.mX[g], ay = cell.mY[g], az = cell.mZ[g];
            const Lanes ex = NextInLoop(ax) - ax, ey = NextInLoop(ay) - ay, ez = NextInLoop(az) - az;
            bounds.Grow(kept, ax + ex * mIn[g], ay + ey * mIn[g], az + ez * mIn[g]);
            bounds.Grow(kept, ax + ex * mOut[g], ay + ey * mOut[g], az + ez * mOut[g]);
        }
    }
};

// Grows [low, high] by the depths of one half (four lanes) of a prism's lines (depth qz + dz t at line
// parameter t), each kept where it runs from tIn to tOut, with `slack`; `any` gains the lines kept.
void GrowByLineDepths(const float* lineZ, int lineCount, float dz, int half, Lanes tIn, Lanes tOut, float slack,
                      Lanes& low, Lanes& high, LaneMask& any) {
    const LaneMask kept = (LaneMask{0, 1, 2, 3} + 4 * half < lineCount) & (tIn <= tOut + slack);
    any |= kept;
    Lanes qz;
    std::memcpy(&qz, lineZ + 4 * half, sizeof qz);
    const Lanes zIn = qz + dz * tIn, zOut = qz + dz * tOut;
    const Lanes zLow = zIn < zOut ? zIn : zOut, zHigh = zIn < zOut ? zOut : zIn;
    low = TakeLess(kept, zLow, low);
    high = TakeGreater(kept, zHigh, high);
}

}  // namespace

bool ShadowCasterVolume::_IntersectPrism(BoundingBox& out, const Vector3* corners, bool& usable) const {
    usable = false;
    if (!mbPrismEdges) return false;
    const EightPoints cell(corners);
    LaneBounds bounds;
    LaneMask anyKept = LaneMask{};

    // The cell's edges cut to the prism: the near loop, the far loop and the four corner rays, four at a
    // time, each as a + (b - a) s with s in [sIn, sOut]. A plane that keeps neither end leaves nothing of the
    // edge.
    {
        const Lanes ax[3] = {cell.mX[0], cell.mX[1], cell.mX[0]};
        const Lanes ay[3] = {cell.mY[0], cell.mY[1], cell.mY[0]};
        const Lanes az[3] = {cell.mZ[0], cell.mZ[1], cell.mZ[0]};
        const Lanes bx[3] = {NextInLoop(cell.mX[0]), NextInLoop(cell.mX[1]), cell.mX[1]};
        const Lanes by[3] = {NextInLoop(cell.mY[0]), NextInLoop(cell.mY[1]), cell.mY[1]};
        const Lanes bz[3] = {NextInLoop(cell.mZ[0]), NextInLoop(cell.mZ[1]), cell.mZ[1]};
        Lanes sIn[3], sOut[3];
        LaneMask dead[3];
        for (int g = 0; g < 3; ++g) {
            sIn[g] = Lanes{};
            sOut[g] = Lanes{} + 1.0f;
            dead[g] = LaneMask{};
        }
        for (int p = 0; p < mLanes.mCount; ++p) {
            const PlaneAtCorners at(mLanes, p, cell);
            const Lanes da[3] = {at.mNear, at.mFar, at.mNear};
            const Lanes db[3] = {NextInLoop(at.mNear), NextInLoop(at.mFar), at.mFar};
            for (int g = 0; g < 3; ++g) LoopCuts::Cut(da[g], db[g], sIn[g], sOut[g], dead[g]);
        }
        // An edge that meets the prism only where two of its planes cross may come out reversed by rounding
        // (sIn just above sOut): its ends are kept.
        constexpr float kSlack = 1e-5f;
        for (int g = 0; g < 3; ++g) {
            const LaneMask kept = ~dead[g] & (sIn[g] <= sOut[g] + kSlack);
            anyKept |= kept;
            const Lanes ex = bx[g] - ax[g], ey = by[g] - ay[g], ez = bz[g] - az[g];
            bounds.Grow(kept, ax[g] + ex * sIn[g], ay[g] + ey * sIn[g], az[g] + ez * sIn[g]);
            bounds.Grow(kept, ax[g] + ex * sOut[g], ay[g] + ey * sOut[g], az[g] + ez * sOut[g]);
        }
    }

    // The prism's edge lines cut to the cell: q + t d with t in [tIn, tOut], by each face of the cell (its
    // inward plane through the middle of its four corners).
    {
        static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        Vector3 centre(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 8; ++i) centre = centre + corners[i];
        centre = centre * 0.125f;
        const float slack = 1e-5f * std::max(_BoxScale(), CornerScale(corners));
        Lanes qx[2], qy[2], qz[2];
        for (int half = 0; half < 2; ++half) {
            std::memcpy(&qx[half], mLineX + 4 * half, sizeof(Lanes));
            std::memcpy(&qy[half], mLineY + 4 * half, sizeof(Lanes));
            std::memcpy(&qz[half], mLineZ + 4 * half, sizeof(Lanes));
        }
        constexpr float kLargest = 3.4e38f;
        Lanes tIn[2] = {Lanes{} - kLargest, Lanes{} - kLargest},
              tOut[2] = {Lanes{} + kLargest, Lanes{} + kLargest};
        LaneMask dead[2] = {LaneMask{}, LaneMask{}};
        for (const auto& face : kFaces) {
            const Vector3& a = corners[face[0]];
            const Vector3& b = corners[face[1]];
            const Vector3& c = corners[face[2]];
            const Vector3& e = corners[face[3]];
            Vector3 n = (c - a).Cross(e - b);
            const Vector3 middle = (a + b + c + e) * 0.25f;
            float offset = -n.Dot(middle);
            const float inside = n.Dot(centre) + offset;
            if (inside < 0.0f) {
                n = n * -1.0f;
                offset = -offset;
            }
            // A flat cell (or one not finite) has no inside to orient its faces by.
            if (!(std::fabs(inside) > 0.0f) || !std::isfinite(inside)) return false;
            const float along = n.Dot(mDirection);
            for (int half = 0; half < 2; ++half) {
                const Lanes distance = n.x * qx[half] + n.y * qy[half] + n.z * qz[half] + offset;
                if (along > 0.0f) {
                    const Lanes t = -distance / along;
                    tIn[half] = t > tIn[half] ? t : tIn[half];
                } else if (along < 0.0f) {
                    const Lanes t = -distance / along;
                    tOut[half] = t < tOut[half] ? t : tOut[half];
                } else {
                    dead[half] |= distance < 0.0f;
                }
            }
        }
        const LaneMask used[2] = {LaneMask{0, 1, 2, 3} < mLineCount, LaneMask{4, 5, 6, 7} < mLineCount};
        const Vector3& d = mDirection;
        for (int half = 0; half < 2; ++half) {
            const LaneMask kept = used[half] & ~dead[half] & (tIn[half] <= tOut[half] + slack);
            anyKept |= kept;
            bounds.Grow(kept, qx[half] + d.x * tIn[half], qy[half] + d.y * tIn[half],
                        qz[half] + d.z * tIn[half]);
            bounds.Grow(kept, qx[half] + d.x * tOut[half], qy[half] + d.y * tOut[half],
                        qz[half] + d.z * tOut[half]);
        }
    }

    return StorePrismBounds(out, bounds, anyKept, usable);
}

bool ShadowCasterVolume::_PrepareSide(PrismSide& side, int axis, float k) const {
    const Vector3& d = mDirection;
    const float along = (axis == 0 ? d.x : d.y) - k * d.z;
    if (!(along != 0.0f) || !std::isfinite(along)) return false;
    const float* across = axis == 0 ? mLineX : mLineY;
    LaneMask finite = LaneMask{} - 1;
    for (int half = 0; half < 2; ++half) {
        Lanes a, z;
        std::memcpy(&a, across + 4 * half, sizeof a);
        std::memcpy(&z, mLineZ + 4 * half, sizeof z);
        const Lanes t = -(a - k * z) / along;
        std::memcpy(side.mT + 4 * half, &t, sizeof t);
        // Finite: not NaN and below the largest float in size.
        const Lanes size = __builtin_bit_cast(Lanes, __builtin_bit_cast(LaneMask, t) & 0x7fffffff);
        finite &= size <= 3.4028235e38f;
    }
    side.mbFromBelow = along > 0.0f;
    return LaneBits(finite) == 15;
}

void ShadowCasterVolume::_PrepareBand(PrismBand& band, const PrismSide& low, const PrismSide& high) const {
    constexpr float kLargest = 3.4e38f;
    // The cell lies on the positive side of `low` and on the negative side of `high`; each side bounds t from
    // below or from above, four lines at a time, as std::max and std::min would (in < t ? t : in).
    for (int half = 0; half < 2; ++half) {
        Lanes a, b;
        std::memcpy(&a, low.mT + 4 * half, sizeof a);
        std::memcpy(&b, high.mT + 4 * half, sizeof b);
        Lanes in = Lanes{} - kLargest, out = Lanes{} + kLargest;
        if (low.mbFromBelow)
            in = in < a ? a : in;
        else
            out = a < out ? a : out;
        if (high.mbFromBelow)
            out = b < out ? b : out;
        else
            in = in < b ? b : in;
        std::memcpy(band.mIn + 4 * half, &in, sizeof in);
        std::memcpy(band.mOut + 4 * half, &out, sizeof out);
    }
}

void ShadowCasterVolume::_PrepareRays(PrismRay* rays, const float* kx, int count, float ky) const {
    for (int first = 0; first < count; first += 4) {
        const int lanes = std::min(4, count - first);
        const float kys[4] = {ky, ky, ky, ky};
        _PrepareRayList(rays + first, kx + first, kys, lanes);
    }
}

void ShadowCasterVolume::_PrepareRayList(PrismRay* rays, const float* kx, const float* ky, int count) const {
    constexpr float kLargest = 3.4e38f;
    for (int first = 0; first < count; first += 4) {
        Lanes x, y;
        for (int lane = 0; lane < 4; ++lane) {
            const int from = std::min(first + lane, count - 1);
            x[lane] = kx[from];
            y[lane] = ky[from];
        }
        Lanes zIn = Lanes{} - kLargest, zOut = Lanes{} + kLargest;
        LaneMask none = LaneMask{};
        // Along a ray a plane's distance is a z + b: it enters the plane's side where a > 0 and leaves it where
        // a < 0, at z = -b / a (the quotient of a lane where a is 0 or not a number is not used).
        for (int p = 0; p < mLanes.mCount; ++p) {
            const Lanes a = mLanes.mX[p] * x + (mLanes.mY[p] * y + mLanes.mZ[p]);
            const float b = mLanes.mD[p];
            const LaneMask rising = a > 0.0f, falling = a < 0.0f;
            const Lanes z = -b / a;
            zIn = TakeGreater(rising, z, zIn);
            zOut = TakeLess(falling, z, zOut);
            if (!(b >= 0.0f)) none |= ~(rising | falling);
        }
        zIn = Pick(none, Lanes{} + kLargest, zIn);
        zOut = Pick(none, Lanes{} - kLargest, zOut);
        for (int lane = 0; lane < 4 && first + lane < count; ++lane) {
            PrismRay& ray = rays[first + lane];
            ray.mKx = x[lane];
            ray.mKy = y[lane];
            ray.mZIn = zIn[lane];
            ray.mZOut = zOut[lane];
        }
    }
}

bool ShadowCasterVolume::_IntersectGridCell(BoundingBox& out, const Vector3* corners, const PrismBand& column,
                                            const PrismBand& row, const PrismRay* const* rays,
                                            bool& usable) const {
    usable = false;
    const float z0 = corners[0].z, z1 = corners[4].z;
    if (!(z1 > z0) || !(z1 < 3.4e38f)) return false;
    usable = true;
    const EightPoints cell(corners);
    LaneBounds bounds;
    LaneMask anyKept = LaneMask{};

    // The planes at the corners: a plane that keeps none leaves nothing; one that keeps all cuts nothing.
    LoopCuts loops;
    bool cut = false;
    for (int p = 0; p < mLanes.mCount; ++p) {
        const PlaneAtCorners at(mLanes, p, cell);
        if (!AnyLane(at.mAny)) return false;
        if (LaneBits(at.mAll) == 15) continue;
        cut = true;
        loops.Add(at.mNear, at.mFar);
    }
    if (!cut) {
        GrowByCellCorners(out, corners);
        return true;
    }
    loops.Grow(cell, bounds, anyKept);

    const float slack = 1e-5f * std::max(_BoxScale(), CornerScale(corners));

    // The corner rays between the cell's depths.
    {
        const Lanes kx = Lanes{rays[0]->mKx, rays[1]->mKx, rays[2]->mKx, rays[3]->mKx};
        const Lanes ky = Lanes{rays[0]->mKy, rays[1]->mKy, rays[2]->mKy, rays[3]->mKy};
        Lanes low = Lanes{rays[0]->mZIn, rays[1]->mZIn, rays[2]->mZIn, rays[3]->mZIn};
        Lanes high = Lanes{rays[0]->mZOut, rays[1]->mZOut, rays[2]->mZOut, rays[3]->mZOut};
        low = low > z0 ? low : Lanes{} + z0;
        high = high < z1 ? high : Lanes{} + z1;
        const LaneMask kept = low <= high + slack;
        anyKept |= kept;
        bounds.Grow(kept, kx * low, ky * low, low);
        bounds.Grow(kept, kx * high, ky * high, high);
    }

    // The prism's edge lines between the cell's depths and inside its four sides.
    {
        const Vector3& d = mDirection;
        const float inverse = 1.0f / d.z;
        const LaneMask used[2] = {LaneMask{0, 1, 2, 3} < mLineCount, LaneMask{4, 5, 6, 7} < mLineCount};
        for (int half = 0; half < 2; ++half) {
            Lanes qx, qy, qz;
            std::memcpy(&qx, mLineX + 4 * half, sizeof qx);
            std::memcpy(&qy, mLineY + 4 * half, sizeof qy);
            std::memcpy(&qz, mLineZ + 4 * half, sizeof qz);
            const Lanes tNear = (z0 - qz) * inverse, tFar = (z1 - qz) * inverse;
            Lanes tIn = tNear < tFar ? tNear : tFar, tOut = tNear < tFar ? tFar : tNear;
            for (const PrismBand* band : {&column, &row}) {
                Lanes in, out;
                std::memcpy(&in, band->mIn + 4 * half, sizeof in);
                std::memcpy(&out, band->mOut + 4 * half, sizeof out);
                tIn = in > tIn ? in : tIn;
                tOut = out < tOut ? out : tOut;
            }
            const LaneMask kept = used[half] & (tIn <= tOut + slack);
            anyKept |= kept;
            bounds.Grow(kept, qx + d.x * tIn, qy + d.y * tIn, qz + d.z * tIn);
            bounds.Grow(kept, qx + d.x * tOut, qy + d.y * tOut, qz + d.z * tOut);
        }
    }
    return StorePrismBounds(out, bounds, anyKept, usable);
}

bool ShadowCasterVolume::_ColumnDepths(const PrismBand& column, const PrismBand& row,
                                       const PrismRay* const* rays, float slack, float& zMin,
                                       float& zMax) const {
    constexpr float kLargest = 3.4e38f;
    Lanes low = Lanes{} + kLargest, high = Lanes{} - kLargest;
    LaneMask anyKept = LaneMask{};
    // The apex, when the prism holds it.
    if (mbHoldsOrigin) {
        low = Lanes{} + 0.0f;
        high = low;
        anyKept = LaneMask{} - 1;
    }
    // The corner rays from the apex on.
    {
        Lanes in = Lanes{rays[0]->mZIn, rays[1]->mZIn, rays[2]->mZIn, rays[3]->mZIn};
        const Lanes out = Lanes{rays[0]->mZOut, rays[1]->mZOut, rays[2]->mZOut, rays[3]->mZOut};
        in = in > 0.0f ? in : Lanes{};
        const LaneMask kept = in <= out + slack;
        anyKept |= kept;
        low = TakeLess(kept, in, low);
        high = TakeGreater(kept, out, high);
    }
    // The prism's lines inside the four sides.
    for (int half = 0; half < 2; ++half) {
        Lanes tIn, tOut, rowIn, rowOut;
        std::memcpy(&tIn, column.mIn + 4 * half, sizeof tIn);
        std::memcpy(&tOut, column.mOut + 4 * half, sizeof tOut);
        std::memcpy(&rowIn, row.mIn + 4 * half, sizeof rowIn);
        std::memcpy(&rowOut, row.mOut + 4 * half, sizeof rowOut);
        tIn = rowIn > tIn ? rowIn : tIn;
        tOut = rowOut < tOut ? rowOut : tOut;
        GrowByLineDepths(mLineZ, mLineCount, mDirection.z, half, tIn, tOut, slack, low, high, anyKept);
    }
    if (!AnyLane(anyKept)) return false;
    zMin = LaneLeast(low);
    zMax = LaneMost(high);
    return true;
}

bool ShadowCasterVolume::_RowSpansUsable(float slack) const {
    if (!mbPrismEdges || mbHoldsOrigin) return false;
    // The x axis (s, 0, 0) inside every plane, with the slack on the plane's side.
    float low = -3.4e38f, high = 3.4e38f;
    for (int p = 0; p < mPlaneCount; ++p) {
        const float a = mPlanes[p].mNormal.x, b = mPlanes[p].mD + slack;
        if (a > 0.0f)
            low = std::max(low, -b / a);
        else if (a < 0.0f)
            high = std::min(high, -b / a);
        else if (!(b >= 0.0f))
            return true;
    }
    // A margin of the slack again, so that a miss by rounding alone counts as reached.
    return !(low <= high + slack) && std::isfinite(low) && std::isfinite(high);
}

bool ShadowCasterVolume::_RowSpan(const PrismBand& row, float slack, float& uMin, float& uMax,
                                  RowDepths* depths) const {
    constexpr float kUnbounded = 1e30f, kLargest = 3.4e38f;
    const Vector3& d = mDirection;
    const float scale = _BoxScale();
    // Points nearer the view origin's depth than this give spans too wide to be of use.
    const float zFloor = 1e-3f * std::max(scale, 1.0f);
    // Where a line runs on inside the row, x / z goes to d.x / d.z; that is in front only on the side
    // where the line's depth grows.
    const float uAway = d.x / d.z;
    Lanes least = Lanes{} + kLargest, most = Lanes{} - kLargest, zLeast = Lanes{} + kLargest;
    LaneMask any = LaneMask{}, bad = LaneMask{};
    // The row's depths: each kept line's depths between its two cuts.
    Lanes depthLow = Lanes{} + kLargest, depthHigh = Lanes{} - kLargest;
    LaneMask depthAny = LaneMask{};
    const LaneMask used[2] = {LaneMask{0, 1, 2, 3} < mLineCount, LaneMask{4, 5, 6, 7} < mLineCount};
    for (int half = 0; half < 2 && 4 * half < mLineCount; ++half) {
        Lanes in, out, qx, qz;
        std::memcpy(&in, row.mIn + 4 * half, sizeof in);
        std::memcpy(&out, row.mOut + 4 * half, sizeof out);
        std::memcpy(&qx, mLineX + 4 * half, sizeof qx);
        std::memcpy(&qz, mLineZ + 4 * half, sizeof qz);
        const LaneMask kept = used[half] & (in <= out + 4.0f * slack);
        any |= kept;
        // Mostly every kept line is cut off on both sides: its ends are points.
        const LaneMask bounded = (in > -kUnbounded) & (out < kUnbounded);
        if (LaneBits(kept & ~bounded) == 0) {
            const Lanes zIn = qz + d.z * in, zOut = qz + d.z * out;
            {
                // GrowByLineDepths, from the same depths.
                const LaneMask inBand = used[half] & (in <= out + slack);
                depthAny |= inBand;
                const Lanes zLow = zIn < zOut ? zIn : zOut, zHigh = zIn < zOut ? zOut : zIn;
                depthLow = TakeLess(inBand, zLow, depthLow);
                depthHigh = TakeGreater(inBand, zHigh, depthHigh);
            }
            const Lanes one = Lanes{} + 1.0f;
            const Lanes uIn = (qx + d.x * in) / Pick(kept, zIn, one), uOut = (qx + d.x * out) / Pick(kept, zOut, one);
            bad |= kept & ~((zIn >= zFloor) & (zOut >= zFloor));
            const Lanes low = uIn < uOut ? uIn : uOut, high = uIn < uOut ? uOut : uIn;
            bad |= kept & ~((low > -kLargest) & (high < kLargest));
            least = TakeLess(kept, low, least);
            most = TakeGreater(kept, high, most);
            const Lanes z = zIn < zOut ? zIn : zOut;
            zLeast = TakeLess(kept, z, zLeast);
            continue;
        }
        GrowByLineDepths(mLineZ, mLineCount, d.z, half, in, out, slack, depthLow, depthHigh, depthAny);
        for (const Lanes t : {in, out}) {
            const LaneMask bounded = (t < kUnbounded) & (t > -kUnbounded);
            const LaneMask ahead = (t > 0.0f) ? LaneMask{} + (d.z > 0.0f ? -1 : 0) : LaneMask{} + (d.z < 0.0f ? -1 : 0);
            const Lanes z = qz + d.z * t;
            const Lanes u = bounded ? (qx + d.x * t) / (bounded ? z : Lanes{} + 1.0f) : Lanes{} + uAway;
            bad |= kept & (bounded ? ~(z >= zFloor) : ~ahead);
            bad |= kept & ~((u < kLargest) & (u > -kLargest));
            least = (kept & (u < least)) ? u : least;
            most = (kept & (u > most)) ? u : most;
            zLeast = (kept & bounded & (z < zLeast)) ? z : zLeast;
        }
    }
    if (!AnyLane(any) || AnyLane(bad)) return false;
    const float low = LaneLeast(least), high = LaneMost(most), zLow = LaneLeast(zLeast);
    if (!(zLow < kLargest)) return false;
    const float uSize = std::max(std::fabs(low), std::fabs(high));
    // A point moved by the slack moves x / z by about slack (1 + |x / z|) / z; far more than that is allowed.
    const float margin = 64.0f * (slack + 1e-6f * scale) * (1.0f + uSize) / zLow + 1e-5f * (1.0f + uSize);
    uMin = low - margin;
    uMax = high + margin;
    if (!(std::isfinite(uMin) && std::isfinite(uMax))) return false;
    if (depths) {
        depths->mbFound = AnyLane(depthAny);
        depths->mLow = LaneLeast(depthLow) - 4.0f * slack;
        depths->mHigh = LaneMost(depthHigh) + 4.0f * slack;
    }
    return true;
}
