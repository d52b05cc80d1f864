// Path finding over walk boxes: an A* search over the usable triangles from the start's triangle to the
// end's, the crossed edges as portals, then the shortest line through the portals (a funnel on the
// ground plane).
#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

#include "foundation/math/GeometryQueries.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"

namespace {

// Twice the signed area of (a, b, c) on the ground plane (x, z).
float Cross2(const Vector3& a, const Vector3& b, const Vector3& c) {
    return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

bool SameGroundPoint(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}

float GroundDistanceSquared(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// One crossed edge as the walker sees it: mLeft on its left, mRight on its right.
struct Portal {
    Vector3 mLeft;
    Vector3 mRight;
};

// The point of the portal where a walker from `from` to `to` through it goes shortest, on the ground plane:
// where the line from `from` to `to` (or to its mirror image, when both lie on the same side) meets the
// portal's line, kept on the portal. The length through the point is convex along the portal, so the kept
// point is the portal's best.
Vector3 PortalPointToward(const Vector3& from, const Vector3& to, const Portal& portal) {
    const Vector3& a = portal.mLeft;
    const Vector3& b = portal.mRight;
    const float ex = b.x - a.x, ez = b.z - a.z;
    const float span = ex * ex + ez * ez;
    if (!(span > 0.0f)) return a;
    // Signed distances (times the portal's length) of both ends from the portal's line.
    const float sideFrom = ex * (from.z - a.z) - ez * (from.x - a.x);
    float tx = to.x, tz = to.z;
    float sideTo = ex * (to.z - a.z) - ez * (to.x - a.x);
    if ((sideFrom > 0.0f) == (sideTo > 0.0f) && sideTo != 0.0f) {
        // Mirrored across the portal's line.
        const float k = 2.0f * sideTo / span;
        tx += k * ez;
        tz -= k * ex;
        sideTo = -sideTo;
    }
    float s = 0.5f;
    const float across = sideFrom - sideTo;
    if (std::fabs(across) > 1e-12f) {
        // Where the line from `from` to the (mirrored) end crosses the portal's line, along the portal.
        const float f = sideFrom / across;
        const float px = from.x + (tx - from.x) * f, pz = from.z + (tz - from.z) * f;
        s = ((px - a.x) * ex + (pz - a.z) * ez) / span;
    } else {
        s = ((from.x - a.x) * ex + (from.z - a.z) * ez) / span;
    }
    s = std::clamp(s, 0.0f, 1.0f);
    return a + (b - a) * s;
}

// The shortest line from portals.front() (a point) to portals.back() (a point) through the portals between.
std::vector<Vector3> Funnel(const std::vector<Portal>& portals) {
    std::vector<Vector3> points;
    Vector3 apex = portals.front().mLeft;
    Vector3 left = apex, right = apex;
    size_t apexIndex = 0, leftIndex = 0, rightIndex = 0;
    points.push_back(apex);
    for (size_t i = 1; i < portals.size(); ++i) {
        const Vector3& l = portals[i].mLeft;
        const Vector3& r = portals[i].mRight;
        // The right side moves in.
        if (Cross2(apex, right, r) >= 0.0f) {
            if (SameGroundPoint(apex, right) || Cross2(apex, left, r) < 0.0f) {
                right = r;
                rightIndex = i;
            } else {
                // It crossed the left side: the left corner is on the path.
                apex = left;
                apexIndex = leftIndex;
                if (!SameGroundPoint(points.back(), apex)) points.push_back(apex);
                left = right = apex;
                leftIndex = rightIndex = apexIndex;
                i = apexIndex;
                continue;
            }
        }
        // The left side moves in.
        if (Cross2(apex, left, l) <= 0.0f) {
            if (SameGroundPoint(apex, left) || Cross2(apex, right, l) > 0.0f) {
                left = l;
                leftIndex = i;
            } else {
                apex = right;
                apexIndex = rightIndex;
                if (!SameGroundPoint(points.back(), apex)) points.push_back(apex);
                left = right = apex;
                leftIndex = rightIndex = apexIndex;
                i = apexIndex;
                continue;
            }
        }
    }
    const Vector3& end = portals.back().mLeft;
    if (!SameGroundPoint(points.back(), end) || points.size() == 1) points.push_back(end);
    return points;
}

}  // namespace

Vector3 WalkBoxes::NearestPointOnTri(int tri, const Vector3& point) const {
    float height = 0.0f;
    if (Covers(tri, point.x, point.z, &height)) return Vector3(point.x, height, point.z);
    // The nearest point of the triangle's outline on the ground plane, at the outline's height.
    const Vector3 corners[3] = {GetTriVertex(tri, 0), GetTriVertex(tri, 1), GetTriVertex(tri, 2)};
    const Vector3 ground(point.x, 0.0f, point.z);
    Vector3 candidate;
    float edgeBest = INFINITY;
    for (int e = 0; e < 3; ++e) {
        const Vector3& p = corners[e];
        const Vector3& q = corners[(e + 1) % 3];
        const Vector3 flat = SegPointNearestPoint(Vector3(p.x, 0.0f, p.z), Vector3(q.x, 0.0f, q.z), ground);
        const float d = GroundDistanceSquared(flat, ground);
        if (d < edgeBest) {
            edgeBest = d;
            const float span = GroundDistanceSquared(p, q);
            const float f = span > 0.0f ? std::sqrt(GroundDistanceSquared(p, flat) / span) : 0.0f;
            candidate = p + (q - p) * f;
        }
    }
    return candidate;
}

template <class Accept>
int WalkBoxes::NearestPointOn(const Vector3& point, Accept accept, Vector3* out) const {
    int best = -1;
    float bestDistance = INFINITY;
    for (int t = 0; t < mTris.mSize; ++t) {
        if (!accept(t)) continue;
        const Vector3 candidate = NearestPointOnTri(t, point);
        const float distance = GroundDistanceSquared(candidate, point);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = t;
            *out = candidate;
        }
    }
    return best;
}

bool WalkBoxes::FindPath(const Vector3& from, const Vector3& to, float radius, WalkPath& out, PathRules) const {
    out.Clear();
    out.SetRequestedDestination(to);
    const int under = GetTriangleContainingPoint(from);
    if (under < 0) return false;

    // The start, clamped onto a usable triangle.
    Vector3 start;
    int startTri = -1;
    float height = 0.0f;
    if (IsUsable(under) && Covers(under, from.x, from.z, &height)) {
        start = Vector3(from.x, height, from.z);
        startTri = under;
    } else {
        startTri = NearestPointOn(from, [this](int t) { return IsUsable(t); }, &start);
    }
    if (startTri < 0) return false;

    // The triangles reachable from the start.
    const int count = mTris.mSize;
    std::vector<char> reachable(static_cast<size_t>(count), 0);
    std::vector<int> stack{startTri};
    reachable[static_cast<size_t>(startTri)] = 1;
    while (!stack.empty()) {
        const int t = stack.back();
        stack.pop_back();
        for (int e = 0; e < 3; ++e) {
            const int n = GetNeighbour(t, e);
            if (n >= 0 && !reachable[static_cast<size_t>(n)] && IsUsable(n)) {
                reachable[static_cast<size_t>(n)] = 1;
                stack.push_back(n);
            }
        }
    }

    // The end: over a reachable triangle when `to` is (the nearest such one vertically), else the nearest
    // reachable point.
    Vector3 end;
    int endTri = -1;
    float bestGap = INFINITY;
    int cx, cz;
    if (CellOf(to.x, to.z, cx, cz)) {
        const size_t cell = static_cast<size_t>(cz) * mCellsX + cx;
        for (int32_t i = mCellStart[cell]; i < mCellStart[cell + 1]; ++i) {
            const int t = mCellTris[static_cast<size_t>(i)];
            if (!reachable[static_cast<size_t>(t)] || !Covers(t, to.x, to.z, &height)) continue;
            const float gap = std::fabs(to.y - height);
            if (gap < bestGap) {
                bestGap = gap;
                endTri = t;
                end = Vector3(to.x, height, to.z);
            }
        }
    }
    if (endTri < 0) endTri = NearestPointOn(to, [&](int t) { return reachable[static_cast<size_t>(t)] != 0; }, &end);

    // Vertices on an open edge (no usable neighbour) keep `radius` from the walker.
    std::vector<char> openVertex;
    if (radius > 0.0f) {
        openVertex.assign(static_cast<size_t>(mVerts.mSize), 0);
        for (int t = 0; t < count; ++t) {
            if (!IsUsable(t)) continue;
            for (int e = 0; e < 3; ++e) {
                const int n = GetNeighbour(t, e);
                if (n >= 0 && IsUsable(n)) continue;
                openVertex[static_cast<size_t>(mTris[t].mVerts[e])] = 1;
                openVertex[static_cast<size_t>(mTris[t].mVerts[(e + 1) % 3])] = 1;
            }
        }
    }
    // The portal of edge e of triangle t, as seen leaving t; false when it is too narrow for the radius.
    auto portalOf = [&](int t, int e, Portal& portal) {
        const int32_t ia = mTris[t].mVerts[e];
        const int32_t ib = mTris[t].mVerts[(e + 1) % 3];
        Vector3 a = mVerts[ia].mPos;
        Vector3 b = mVerts[ib].mPos;
        if (radius > 0.0f) {
            const float width = std::sqrt(GroundDistanceSquared(a, b));
            const float inA = openVertex[static_cast<size_t>(ia)] ? radius : 0.0f;
            const float inB = openVertex[static_cast<size_t>(ib)] ? radius : 0.0f;
            if (inA + inB > 0.0f && width <= inA + inB) return false;
            const Vector3 along = width > 0.0f ? (b - a) * (1.0f / width) : Vector3();
            a = a + along * inA;
            b = b - along * inB;
        }
        // Leaving a triangle wound counter-clockwise on the ground plane, the edge's end is on the left.
        const bool ccw = Cross2(GetTriVertex(t, 0), GetTriVertex(t, 1), GetTriVertex(t, 2)) > 0.0f;
        portal.mLeft = ccw ? b : a;
        portal.mRight = ccw ? a : b;
        return true;
    };

    // A* over triangles; a triangle's point is where the search entered it: on the crossed edge, where a walk
    // from the last triangle's point on to the end would cross it shortest. (Edge middles would measure a
    // corridor by its zigzag and prefer long ways round over fine triangles.)
    std::vector<float> cost(static_cast<size_t>(count), INFINITY);
    std::vector<int> cameFrom(static_cast<size_t>(count), -1);
    std::vector<int> cameEdge(static_cast<size_t>(count), -1);
    std::vector<Vector3> entry(static_cast<size_t>(count));
    std::vector<char> closed(static_cast<size_t>(count), 0);
    using Item = std::pair<float, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> frontier;
    cost[static_cast<size_t>(startTri)] = 0.0f;
    entry[static_cast<size_t>(startTri)] = start;
    frontier.emplace((end - start).Length(), startTri);
    std::vector<int> explored;
    bool arrived = false;
    while (!frontier.empty()) {
        const int t = frontier.top().second;
        frontier.pop();
        if (closed[static_cast<size_t>(t)]) continue;
        closed[static_cast<size_t>(t)] = 1;
        explored.push_back(t);
        if (t == endTri) {
            arrived = true;
            break;
        }
        for (int e = 0; e < 3; ++e) {
            const int n = GetNeighbour(t, e);
            if (n < 0 || closed[static_cast<size_t>(n)] || !IsUsable(n)) continue;
            Portal portal;
            if (!portalOf(t, e, portal)) continue;
            const Vector3 through = PortalPointToward(entry[static_cast<size_t>(t)], end, portal);
            const float g = cost[static_cast<size_t>(t)] + (through - entry[static_cast<size_t>(t)]).Length();
            if (g >= cost[static_cast<size_t>(n)]) continue;
            cost[static_cast<size_t>(n)] = g;
            cameFrom[static_cast<size_t>(n)] = t;
            cameEdge[static_cast<size_t>(n)] = e;
            entry[static_cast<size_t>(n)] = through;
            frontier.emplace(g + (end - through).Length(), n);
        }
    }
    // With a radius, a narrow passage can cut the end off: walk to the reached triangle nearest to it.
    // Only the explored triangles are measured, in the order of their numbers (the first of equals wins).
    if (!arrived) {
        std::sort(explored.begin(), explored.end());
        int nearest = startTri;
        float nearestDistance = INFINITY;
        for (const int t : explored) {
            const Vector3 point = NearestPointOnTri(t, to);
            const float d = GroundDistanceSquared(point, to);
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = t;
                end = point;
            }
        }
        endTri = nearest;
    }

    // The corridor from the start's triangle to the end's, and its portals.
    std::vector<int> corridor;
    for (int t = endTri; t >= 0; t = cameFrom[static_cast<size_t>(t)]) corridor.push_back(t);
    std::reverse(corridor.begin(), corridor.end());
    std::vector<Portal> portals{{start, start}};
    for (size_t i = 1; i < corridor.size(); ++i) {
        Portal portal;
        portalOf(corridor[i - 1], cameEdge[static_cast<size_t>(corridor[i])], portal);
        portals.push_back(portal);
    }
    portals.push_back({end, end});

    const std::vector<Vector3> points = Funnel(portals);
    for (size_t i = 1; i < points.size(); ++i) {
        if ((points[i] - points[i - 1]).LengthSquared() == 0.0f) continue;
        out.AddSegment(new PathSegment(points[i - 1], points[i]));
    }
    for (int t : corridor) out.AddTriangle(t);
    return true;
}
