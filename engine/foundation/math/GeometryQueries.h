#pragma once

#include "foundation/math/Vector.h"

// The points x with mNormal . x + mD = 0; the queries expect a unit normal.
struct Plane {
    Vector3 mNormal;
    float mD = 0.0f;
};

// Signed area: positive for a counter-clockwise triangle in a y-up plane.
float TriangleArea(const Vector2& a, const Vector2& b, const Vector2& c);
// Unsigned area.
float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c);
float TriangleAreaEdges(const Vector2& e1, const Vector2& e2);
// The symmetric 2x2 matrix [[m.x, m.y], [m.y, m.z]] times v.
Vector2 MultiplyIMT(const Vector2& v, const Vector3& m);
float TriangleAreaIMT(const Vector2& a, const Vector2& b, const Vector2& c, const Vector3& m);

// Distance from p to the infinite line through a and b (not a number for a = b).
float PointLineDist(const Vector3& a, const Vector3& b, const Vector3& p);
Vector3 SegPointNearestPoint(const Vector3& a, const Vector3& b, const Vector3& p);
Vector3 PointOnRayNearestPoint(const Vector3& origin, const Vector3& direction, const Vector3& p);
// outA is required; outB may be null.
void SegSegNearestPoints(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                         Vector3* outA, Vector3* outB);
// Overlap of two collinear segments: end points 0 = a0, 1 = a1, 2 = b0, 3 = b1 bound it.
bool SegSegIntersect(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, int& first,
                     int& second);
// Crossing of the ray from a through b with the plane (points beyond b are accepted).
bool SegPlaneIntersect(const Vector3& a, const Vector3& b, const Plane& plane, Vector3* out);
// Inside the infinite prism over the triangle, edges and corners included.
bool IsPointOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
Vector3 PointOnTriangleClosestTo(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
