#include "foundation/math/GeometryQueries.h"

#include <cmath>

namespace {

// Nearest point of segment a-b to p with the end tests r >= |u|^2 and r > 0.
Vector3 NearestOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) {
    Vector3 u = b - a;
    float r = (p - a).Dot(u);
    float uu = u.LengthSquared();
    if (r >= uu) return b;
    if (r > 0.0f) return a + u * (r / uu);
    return a;
}

}  // namespace

float TriangleArea(const Vector2& a, const Vector2& b, const Vector2& c) {
    return ((a.y - b.y) * (c.x - a.x) + (c.y - a.y) * (b.x - a.x)) * 0.5f;
}

float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c) {
    return (b - a).Cross(c - a).Length() * 0.5f;
}

float TriangleAreaEdges(const Vector2& e1, const Vector2& e2) {
    return (e1.x * e2.y - e1.y * e2.x) * 0.5f;
}

Vector2 MultiplyIMT(const Vector2& v, const Vector3& m) {
    return Vector2(m.x * v.x + m.y * v.y, m.y * v.x + m.z * v.y);
}

float TriangleAreaIMT(const Vector2& a, const Vector2& b, const Vector2& c, const Vector3& m) {
    return TriangleAreaEdges(MultiplyIMT(b - a, m), MultiplyIMT(c - a, m));
}

float PointLineDist(const Vector3& a, const Vector3& b, const Vector3& p) {
    return std::sqrt((a - p).Cross(b - a).LengthSquared() / (b - a).LengthSquared());
}

Vector3 SegPointNearestPoint(const Vector3& a, const Vector3& b, const Vector3& p) {
    Vector3 u = b - a;
    float t = (p - a).Dot(u);
    if (t < 0.0f) return a;
    float uu = u.LengthSquared();
    if (t > uu) return b;
    return a + u * (t / uu);
}

Vector3 PointOnRayNearestPoint(const Vector3& origin, const Vector3& direction, const Vector3& p) {
    float t = (p - origin).Dot(direction);
    if (t >= 0.0f) return origin + direction * (t / direction.LengthSquared());
    return origin;
}

void SegSegNearestPoints(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                         Vector3* outA, Vector3* outB) {
    Vector3 u = a1 - a0;
    Vector3 v = b1 - b0;
    Vector3 w = b0 - a0;
    Vector3 n = u.Cross(v);
    float inv = 1.0f / n.LengthSquared();
    float s = w.Cross(v).Dot(n) * inv;
    float t = w.Cross(u).Dot(n) * inv;

    Vector3 pa;
    bool sClamped;
    if (s >= 1.0f) {
        pa = a1;
        sClamped = true;
    } else if (s > 0.0f) {
        pa = a0 + u * s;
        sClamped = false;
    } else {
        pa = a0;
        sClamped = true;
    }

    Vector3 pb;
    if (t >= 1.0f) {
        pb = b1;
        pa = NearestOnSegment(a0, a1, pb);
    } else if (t > 0.0f) {
        pb = b0 + v * t;
    } else {
        pb = b0;
        pa = NearestOnSegment(a0, a1, pb);
    }

    *outA = pa;
    if (outB) *outB = sClamped ? NearestOnSegment(b0, b1, pa) : pb;
}

bool SegSegIntersect(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, int& first,
                     int& second) {
    Vector3 uHat = (a1 - a0).Normalized();
    for (const Vector3* p : {&b0, &b1}) {
        Vector3 d = *p - a0;
        if (d.LengthSquared() > 0.001f && std::fabs(uHat.Dot(d.Normalized())) < 0.99999f) return false;
    }

    Vector3 v = b1 - b0;
    float vv = v.LengthSquared();
    float sA0 = (a0 - b0).Dot(v) / vv;
    float sA1 = (a1 - b0).Dot(v) / vv;
    if ((sA0 >= 0.99999f && sA1 >= 0.99999f) || (!(sA0 > 1e-5f) && !(sA1 > 1e-5f))) return false;

    Vector3 u = a1 - a0;
    float uu = u.LengthSquared();
    float sB0 = (b0 - a0).Dot(u) / uu;
    float sB1 = (b1 - a0).Dot(u) / uu;
    bool a0InB = sA0 >= 0.0f && sA0 <= 1.0f;
    bool a1InB = sA1 >= 0.0f && sA1 <= 1.0f;
    bool b0InA = sB0 >= 0.0f && sB0 <= 1.0f;
    bool b1InA = sB1 >= 0.0f && sB1 <= 1.0f;

    auto set = [&](int f, int s) {
        first = f;
        second = s;
        return true;
    };
    if (a0InB && a1InB) return set(0, 1);
    if (b0InA && b1InA) return set(2, 3);
    bool partial = !a0InB || !b1InA;
    if (partial && a1InB && b0InA) return set(2, 1);
    if (partial && (!b1InA || !a1InB) && b0InA && a0InB) return set(0, 2);
    if (partial && b1InA && a1InB) return set(1, 3);
    if (a0InB && b1InA) return set(0, 3);
    return false;
}

bool SegPlaneIntersect(const Vector3& a, const Vector3& b, const Plane& plane, Vector3* out) {
    Vector3 d = (b - a).Normalized();
    float k = d.Dot(plane.mNormal);
    if (k == 0.0f || std::isnan(k)) return false;
    float t = (plane.mNormal * -plane.mD - a).Dot(plane.mNormal) / k;
    if (!(t >= 0.0f)) return false;
    if (out) *out = a + d * t;
    return true;
}

bool IsPointOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 n = (b - a).Cross(c - b).Normalized();
    if (!((b - a).Cross(p - a).Dot(n) >= 0.0f)) return false;
    if (!((c - b).Cross(p - b).Dot(n) >= 0.0f)) return false;
    return (a - c).Cross(p - c).Dot(n) >= 0.0f;
}

Vector3 PointOnTriangleClosestTo(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 n = (b - a).Cross(c - a).Normalized();
    Vector3 onPlane = p - n * (n.Dot(p) - n.Dot(a));
    if (IsPointOnTriangle(onPlane, a, b, c)) return onPlane;
    Vector3 candidates[3] = {SegPointNearestPoint(a, b, onPlane), SegPointNearestPoint(b, c, onPlane),
                             SegPointNearestPoint(c, a, onPlane)};
    Vector3 best = candidates[0];
    float bestDist = (best - p).LengthSquared();
    for (int i = 1; i < 3; ++i) {
        float d = (candidates[i] - p).LengthSquared();
        if (d < bestDist) {
            best = candidates[i];
            bestDist = d;
        }
    }
    return best;
}
