#include "skeleton/WalkBoxes.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/GeometryQueries.h"
#include "foundation/math/Transform.h"

namespace {

// Points this close to a triangle's edge (on the ground plane) count as over it.
constexpr float kCoverTolerance = 1e-5f;
// A ray candidate this close to its meeting point ends the search.
constexpr float kExactHit = 1e-5f;
// The grid has about this many triangles per cell, and at most this many cells along an axis.
constexpr float kTrisPerCell = 2.0f;
constexpr int kMaxCellsPerAxis = 512;
constexpr int64_t kMaxEntriesPerTri = 16;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Twice the signed area of (a, b, c) on the ground plane, x and z taken as a right-handed pair.
float Cross2(float ax, float az, float bx, float bz, float cx, float cz) {
    return (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
}

uint64_t EdgeKey(int32_t a, int32_t b) {
    const uint32_t lo = static_cast<uint32_t>(std::min(a, b));
    const uint32_t hi = static_cast<uint32_t>(std::max(a, b));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

}  // namespace

WalkBoxes::WalkBoxes(const WalkBoxes& other) : mTris(other.mTris), mVerts(other.mVerts) { Rebuild(); }

WalkBoxes& WalkBoxes::operator=(const WalkBoxes& other) {
    if (this != &other) {
        mTris = other.mTris;
        mVerts = other.mVerts;
        Rebuild();
    }
    return *this;
}

bool WalkBoxes::Rebuild() {
    mNeighbours.clear();
    mCellStart.clear();
    mCellTris.clear();
    mCellsX = mCellsZ = 0;
    const int verts = mVerts.mSize;
    bool valid = true;
    for (int v = 0; v < verts && valid; ++v) valid = IsFinite(mVerts[v].mPos);
    for (int t = 0; t < mTris.mSize && valid; ++t)
        for (int c = 0; c < 3; ++c) valid = valid && mTris[t].mVerts[c] >= 0 && mTris[t].mVerts[c] < verts;
    if (!valid) {
        mTris.Clear(0);
        mVerts.Clear(0);
        return false;
    }

    // Neighbours: the two triangles of each shared edge see each other; a third user of an edge gets none.
    mNeighbours.assign(static_cast<size_t>(mTris.mSize) * 3, -1);
    std::unordered_map<uint64_t, int32_t> open;
    open.reserve(static_cast<size_t>(mTris.mSize) * 2);
    for (int t = 0; t < mTris.mSize; ++t) {
        for (int e = 0; e < 3; ++e) {
            const int32_t a = mTris[t].mVerts[e];
            const int32_t b = mTris[t].mVerts[(e + 1) % 3];
            if (a == b) continue;
            const int32_t here = t * 3 + e;
            auto [it, added] = open.try_emplace(EdgeKey(a, b), here);
            if (added) continue;
            const int32_t there = it->second;
            if (there >= 0 && there / 3 != t) {
                mNeighbours[static_cast<size_t>(there)] = t;
                mNeighbours[static_cast<size_t>(here)] = there / 3;
            }
            it->second = -1;
        }
    }
    BuildGrid();
    return true;
}

void WalkBoxes::BuildGrid() {
    if (mTris.mSize == 0) return;
    float minX = INFINITY, minZ = INFINITY, maxX = -INFINITY, maxZ = -INFINITY;
    for (int t = 0; t < mTris.mSize; ++t) {
        for (int c = 0; c < 3; ++c) {
            const Vector3& p = GetTriVertex(t, c);
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z);
            maxZ = std::max(maxZ, p.z);
        }
    }
    const float spanX = std::max(maxX - minX, 1e-3f);
    const float spanZ = std::max(maxZ - minZ, 1e-3f);
    // Square-ish cells, about kTrisPerCell triangles each.
    const float cellArea = spanX * spanZ * kTrisPerCell / static_cast<float>(mTris.mSize);
    const float side = std::sqrt(cellArea);
    auto cellsAlong = [side](float span) {
        const float cells = span / side;
        return cells >= 1.0f ? static_cast<int>(std::min(cells, static_cast<float>(kMaxCellsPerAxis))) : 1;
    };
    mCellsX = cellsAlong(spanX);
    mCellsZ = cellsAlong(spanZ);
    mGridMinX = minX;
    mGridMinZ = minZ;

    auto range = [&](int t, int& x0, int& z0, int& x1, int& z1) {
        float lx = INFINITY, lz = INFINITY, hx = -INFINITY, hz = -INFINITY;
        for (int c = 0; c < 3; ++c) {
            const Vector3& p = GetTriVertex(t, c);
            lx = std::min(lx, p.x);
            hx = std::max(hx, p.x);
            lz = std::min(lz, p.z);
            hz = std::max(hz, p.z);
        }
        auto cell = [](float v, float min, float size, int count) {
            const float f = (v - min) / size;
            return !(f > 0.0f) ? 0 : f >= static_cast<float>(count) ? count - 1 : static_cast<int>(f);
        };
        x0 = cell(lx - kCoverTolerance, mGridMinX, mCellSizeX, mCellsX);
        x1 = cell(hx + kCoverTolerance, mGridMinX, mCellSizeX, mCellsX);
        z0 = cell(lz - kCoverTolerance, mGridMinZ, mCellSizeZ, mCellsZ);
        z1 = cell(hz + kCoverTolerance, mGridMinZ, mCellSizeZ, mCellsZ);
    };
    // Large triangles over fine cells would make the lists grow with the product of both counts: coarser
    // cells until the lists hold at most kMaxEntriesPerTri entries per triangle.
    const int64_t entryLimit = static_cast<int64_t>(mTris.mSize) * kMaxEntriesPerTri;
    for (;;) {
        mCellSizeX = spanX / static_cast<float>(mCellsX);
        mCellSizeZ = spanZ / static_cast<float>(mCellsZ);
        int64_t entries = 0;
        for (int t = 0; t < mTris.mSize; ++t) {
            int x0, z0, x1, z1;
            range(t, x0, z0, x1, z1);
            entries += static_cast<int64_t>(x1 - x0 + 1) * (z1 - z0 + 1);
        }
        if (entries <= entryLimit || (mCellsX == 1 && mCellsZ == 1)) break;
        mCellsX = std::max(1, mCellsX / 2);
        mCellsZ = std::max(1, mCellsZ / 2);
    }

    // Two passes: count per cell, then fill.
    const size_t cells = static_cast<size_t>(mCellsX) * static_cast<size_t>(mCellsZ);
    mCellStart.assign(cells + 1, 0);
    for (int t = 0; t < mTris.mSize; ++t) {
        int x0, z0, x1, z1;
        range(t, x0, z0, x1, z1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) ++mCellStart[static_cast<size_t>(z) * mCellsX + x + 1];
    }
    for (size_t c = 0; c < cells; ++c) mCellStart[c + 1] += mCellStart[c];
    mCellTris.assign(static_cast<size_t>(mCellStart[cells]), 0);
    std::vector<int32_t> fill(mCellStart.begin(), mCellStart.end() - 1);
    for (int t = 0; t < mTris.mSize; ++t) {
        int x0, z0, x1, z1;
        range(t, x0, z0, x1, z1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) mCellTris[static_cast<size_t>(fill[static_cast<size_t>(z) * mCellsX + x]++)] = t;
    }
}

bool WalkBoxes::CellOf(float x, float z, int& cx, int& cz) const {
    if (mCellsX == 0) return false;
    const float fx = (x - mGridMinX) / mCellSizeX;
    const float fz = (z - mGridMinZ) / mCellSizeZ;
    const float slackX = kCoverTolerance / mCellSizeX;
    const float slackZ = kCoverTolerance / mCellSizeZ;
    if (!(fx >= -slackX && fx <= mCellsX + slackX && fz >= -slackZ && fz <= mCellsZ + slackZ)) return false;
    cx = std::clamp(static_cast<int>(fx), 0, mCellsX - 1);
    cz = std::clamp(static_cast<int>(fz), 0, mCellsZ - 1);
    return true;
}

bool WalkBoxes::Covers(int tri, float x, float z, float* height) const {
    const Vector3& a = GetTriVertex(tri, 0);
    const Vector3& b = GetTriVertex(tri, 1);
    const Vector3& c = GetTriVertex(tri, 2);
    const float area = Cross2(a.x, a.z, b.x, b.z, c.x, c.z);
    if (std::fabs(area) < 1e-12f) return false;
    // Barycentric weights. A negative weight is a point beyond the opposite edge; it still counts within
    // kCoverTolerance of that edge (a distance, so the edge's length scales it).
    const float wa = Cross2(b.x, b.z, c.x, c.z, x, z) / area;
    const float wb = Cross2(c.x, c.z, a.x, a.z, x, z) / area;
    const float wc = 1.0f - wa - wb;
    const float twiceArea = std::fabs(area);
    auto beyond = [twiceArea](float weight, const Vector3& p, const Vector3& q) {
        if (weight >= 0.0f) return false;
        const float dx = q.x - p.x, dz = q.z - p.z;
        return weight * twiceArea < -kCoverTolerance * std::sqrt(dx * dx + dz * dz);
    };
    if (beyond(wa, b, c) || beyond(wb, c, a) || beyond(wc, a, b)) return false;
    if (height != nullptr) *height = wa * a.y + wb * b.y + wc * c.y;
    return true;
}

int WalkBoxes::GetTriangleContainingPoint(const Vector3& point) const {
    int cx, cz;
    if (!CellOf(point.x, point.z, cx, cz)) return -1;
    const size_t cell = static_cast<size_t>(cz) * mCellsX + cx;
    int best = -1;
    float bestGap = INFINITY;
    for (int32_t i = mCellStart[cell]; i < mCellStart[cell + 1]; ++i) {
        const int t = mCellTris[static_cast<size_t>(i)];
        float height = 0.0f;
        if (!Covers(t, point.x, point.z, &height)) continue;
        const float gap = std::fabs(point.y - height);
        if (gap < bestGap) {
            bestGap = gap;
            best = t;
        }
    }
    return best;
}

bool WalkBoxes::GetPointOnTri(const Vector3& point, int tri, float tolerance, Vector3* out) const {
    if (tri < 0 || tri >= mTris.mSize) return false;
    const Vector3 nearest = PointOnTriangleClosestTo(point, GetTriVertex(tri, 0), GetTriVertex(tri, 1),
                                                     GetTriVertex(tri, 2));
    if (!((nearest - point).Length() <= tolerance)) return false;
    if (out != nullptr) *out = nearest;
    return true;
}

bool WalkBoxes::GetPointOnWalkBoxes(const Vector3& pos, float maxDist, Vector3* out, bool includeDisabled,
                                    float heightOffset) const {
    if (heightOffset != -1.0f)
        return IntersectsWalkBoxes(Vector3(pos.x, pos.y + heightOffset, pos.z), Vector3(0.0f, -1.0f, 0.0f), maxDist,
                                   out, includeDisabled, -1.0f);
    bool found = false;
    float bestDistance = INFINITY;
    for (int t = 0; t < mTris.mSize; ++t) {
        if (!includeDisabled && !IsUsable(t)) continue;
        const Vector3 a = GetTriVertex(t, 0);
        const Vector3 normal = (GetTriVertex(t, 1) - a).Cross(GetTriVertex(t, 2) - a);
        // A wall (or a degenerate triangle) has no point straight below or above pos.
        if (std::fabs(normal.y) < 1e-12f) continue;
        const float y = a.y - (normal.x * (pos.x - a.x) + normal.z * (pos.z - a.z)) / normal.y;
        Vector3 candidate;
        if (!GetPointOnTri(Vector3(pos.x, y, pos.z), t, maxDist, &candidate)) continue;
        const float distance = (candidate - pos).Length();
        if (distance < bestDistance) {
            bestDistance = distance;
            if (out != nullptr) *out = candidate;
            found = true;
        }
    }
    return found;
}

bool WalkBoxes::IntersectsWalkBoxes(const Vector3& origin, Vector3 direction, float tolerance, Vector3* out,
                                    bool includeDisabled, float heightLimit) const {
    const float length = direction.Length();
    if (!(length > 0.0f)) return false;
    direction = direction * (1.0f / length);
    bool found = false;
    float bestGap = INFINITY;
    for (int t = 0; t < mTris.mSize; ++t) {
        if (!includeDisabled && !IsUsable(t)) continue;
        const Vector3 a = GetTriVertex(t, 0);
        const Vector3 b = GetTriVertex(t, 1);
        const Vector3 c = GetTriVertex(t, 2);
        const Vector3 normal = (b - a).Cross(c - a);
        const float facing = normal.Dot(direction);
        if (std::fabs(facing) < 1e-12f) continue;
        const float along = normal.Dot(a - origin) / facing;
        if (along < 0.0f || (heightLimit >= 0.0f && along > heightLimit)) continue;
        const Vector3 meeting = origin + direction * along;
        const Vector3 nearest = PointOnTriangleClosestTo(meeting, a, b, c);
        const float gap = (nearest - meeting).Length();
        // A meeting point on the triangle is a hit whatever the tolerance: rounding leaves a gap of a few
        // millionths of a unit between it and the triangle's nearest point, so a tolerance of 0 (a click
        // on the floor) would otherwise never hit.
        if (!(gap <= std::max(tolerance, kExactHit)) || gap >= bestGap) continue;
        bestGap = gap;
        if (out != nullptr) *out = nearest;
        found = true;
        if (gap <= kExactHit) break;
    }
    return found;
}

void WalkBoxes::EnableAllTris() {
    for (int t = 0; t < mTris.mSize; ++t) mTris[t].mFlags.mFlags &= ~eDisabled;
}

void WalkBoxes::SetTriDisabled(int tri, bool disabled) {
    if (tri < 0 || tri >= mTris.mSize) return;
    if (disabled)
        mTris[tri].mFlags.mFlags |= eDisabled;
    else
        mTris[tri].mFlags.mFlags &= ~eDisabled;
}

void WalkBoxes::SetTrisIntersectingEnabled(const BoundingBox& box, const Transform& xform, bool enabled) {
    for (int t = 0; t < mTris.mSize; ++t) {
        const Vector3 a = xform.InverseTransformPoint(GetTriVertex(t, 0));
        const Vector3 b = xform.InverseTransformPoint(GetTriVertex(t, 1));
        const Vector3 c = xform.InverseTransformPoint(GetTriVertex(t, 2));
        if (box.CollideWithTriangle(a, b, c)) SetTriDisabled(t, !enabled);
    }
}

void WalkBoxes::SetVertexPos(int vert, const Vector3& pos) {
    if (vert < 0 || vert >= mVerts.mSize || !IsFinite(pos)) return;
    mVerts[vert].mPos = pos;
    // The grid's cells follow the triangles' extents.
    mCellStart.clear();
    mCellTris.clear();
    mCellsX = mCellsZ = 0;
    BuildGrid();
}
